// The instance's hand-overs to the editor's own controls (waveform and contour
// displays, region selector, envelope control, spectrograph display). The editor
// is not built yet, so with no such controls each hand-over does nothing and the
// reactions keep to the engine members; the editor fills these in.

#include "plugin/Zorvelt.h"

#include "analysis/FftBufferList.h"

// Contour display: attach the contour peak cache and mark it dirty.
void Zorvelt::ShowContourOnDisplay() {}

// Envelope control: its four nodes; false while there is none.
bool Zorvelt::ReadEnvelopeControlNodes(double nodes[8]) const
{
    (void)nodes;
    return false;
}

// Region selector: its selection start and end; false while there is none.
bool Zorvelt::ReadRegionSelection(double& start, double& end) const
{
    (void)start;
    (void)end;
    return false;
}

// The three views: apply the shared zoom.
void Zorvelt::ApplyZoomToViews() {}

// The three views: apply the shared scroll.
void Zorvelt::ApplyScrollToViews() {}

// Spectrograph display: the sample rate its frequency axis uses.
void Zorvelt::SetSpectrographDisplayRate(double rate) { (void)rate; }

// The instance's hand-overs to the editor's own controls (waveform and contour
// displays, region selector, envelope control, spectrograph display). The editor
// is not built yet, so with no such controls each hand-over does nothing and the
// reactions keep to the components; the editor fills these in, reading the analysis
// results through the job's read-only accessors under their own locks.

#include "plugin/Zorvelt.h"

// Contour display: attach the contour peak cache and mark it dirty.
void Zorvelt::ShowContourOnDisplay() {}

// Contour display: nothing to show while a new clip is analysed.
void Zorvelt::ClearContourDisplay()
{
    (void)mControls.contourDisplay;
}

// Waveform display: attach the waveform peak cache once the peak stage is complete.
void Zorvelt::AttachWaveformPeaks()
{
    (void)mControls.waveformDisplay;
}

// Spectrograph display: take the channel-0 frame list and the spectrograph data.
void Zorvelt::HandOverSpectrograph()
{
    (void)mControls.spectrographDisplay;
}

// Spectrograph display: redraw.
void Zorvelt::MarkSpectrographDirty()
{
    (void)mControls.spectrographDisplay;
}

// Waveform display: shade the region between the two fractions.
void Zorvelt::ShadeRegion(double start, double end)
{
    (void)mControls.waveformDisplay;
    (void)start;
    (void)end;
}

// Region selector: show the restored selection.
void Zorvelt::SetRegionSelection(double start, double end)
{
    (void)mControls.regionSelector;
    (void)start;
    (void)end;
}

// Envelope control: take the restored nodes.
void Zorvelt::CopyToEnvelopeControl(const double values[8])
{
    (void)mControls.envelopeControl;
    (void)values;
}

// Waveform and contour displays: cleared for the restored state's clip.
void Zorvelt::ClearClipDisplays()
{
    (void)mControls.waveformDisplay;
    (void)mControls.contourDisplay;
}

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

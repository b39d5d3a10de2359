// TEMPORARY stand-ins for instance functions whose owners have not published them
// yet, so the plug-in links and runs. Each owner deletes its functions from this file
// when the real ones land.

#include "plugin/Zorvelt.h"

#include "analysis/FftBufferList.h"

// Replaced by the waveform display (attach the contour peak cache, mark dirty).
void Zorvelt::ShowContourOnDisplay() {}

// Replaced by the volume envelope control (copies its four nodes).
bool Zorvelt::ReadEnvelopeControlNodes(double nodes[8]) const
{
    (void)nodes;
    return false;
}

// Replaced by the region selector (its selection start and end).
bool Zorvelt::ReadRegionSelection(double& start, double& end) const
{
    (void)start;
    (void)end;
    return false;
}

// Replaced by the view port displays.
void Zorvelt::ApplyZoomToViews() {}

// Replaced by the view port displays.
void Zorvelt::ApplyScrollToViews() {}

// Replaced by the spectrograph display.
void Zorvelt::SetSpectrographDisplayRate(double rate) { (void)rate; }

// TEMPORARY stand-ins for instance functions whose owners have not published them
// yet, so the plug-in links and runs. Each owner deletes its functions from this file
// when the real ones land.

#include "plugin/Zorvelt.h"

#include "analysis/FftBufferList.h"

// Replaced by the render path's implementation.
void Zorvelt::SetupFrames() {}

// Replaced by the render path's implementation (silence; with a clip, the host
// transport is followed as the render does).
void Zorvelt::RenderBlock(double* out0, double* out1, int n)
{
    (void)out0;
    (void)out1;
    (void)n;
    if (static_cast<int64_t>(mClips[mCurrentClip].length) <= 0) return;
    if (mTransport.hostPlaying != mTransport.hostPlayingBefore)
    {
        if (mTransport.hostPlaying)
        {
            mTransport.play = false;
            ApplyTransportRule();
        }
        RefreshTransportButtons();
    }
}

// Replaced by the render path's implementation.
void Zorvelt::AdvanceFrame() {}

// Replaced by the render path's implementation.
void Zorvelt::ResetPhases() {}

// Replaced by the render path's implementation.
void Zorvelt::ResetAfterJob() {}

// Replaced by the frame synthesis' implementation.
void Zorvelt::SynthesizeFrame(FftBufferList& frames, int32_t i, int32_t j, double* phaseAccumulator,
                              double* overlapAdd, double* outputHop)
{
    (void)frames;
    (void)i;
    (void)j;
    (void)phaseAccumulator;
    (void)overlapAdd;
    (void)outputHop;
}

// Replaced by the render path's implementation.
void Zorvelt::UpdatePositionMarker() {}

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

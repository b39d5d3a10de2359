// The transport: the state rule, the per-block host update, the Play / Pause
// buttons and the transport reactions. All under the instance lock.

#include "plugin/Parameters.h"

namespace
{
// Exactly 0.5 counts as off, and so does a NaN, since the comparison is then false.
bool On(double value)
{
    return value > 0.5;
}
} // namespace

// The state is derived, never set by hand: whatever changes pause, play, hostSync or hostPlaying
// calls this afterwards, or the renderer acts on a stale state.
void Zorvelt::ApplyTransportRule()
{
    mTransport.state = TransportState(mTransport);
}

void Zorvelt::UpdateHostPlaying()
{
    // Saved before the new reading, because RenderBlock compares the two to notice a host start,
    // which releases the play latch.
    mTransport.hostPlayingBefore = mTransport.hostPlaying;
    mTransport.hostPlaying = IsHostPlaying();
    ApplyTransportRule();
}

void Zorvelt::RefreshTransportButtons()
{
    if (!mEditor) return;
    const bool hostDrives = mTransport.hostSync && mTransport.hostPlaying;
    // While a synced host plays, the latch is not shown as play, even if it is set.
    mEditor->ShowTransport(hostDrives, !hostDrives && mTransport.play, mTransport.pause);
}

void Zorvelt::LeaveAuditionMode()
{
    mRenderer.SetPosition(0.0);
    mAudition = false;
    // Does nothing while a job runs; the job's end resets the phases then.
    ResetPhases();
    // Directly: no reaction runs for this change.
    if (IParam* param = GetParam(kAudition)) param->Set(0.0);
    if (mEditor) mEditor->ShowAuditionOff();
}

void Zorvelt::ReactPlay(const ParameterRow&, double value)
{
    // A restored state never starts playback by itself.
    mTransport.play = mRestoring ? false : On(value);
    ApplyTransportRule();
    if (!mRestoring) RefreshTransportButtons();
}

void Zorvelt::ReactPause(const ParameterRow&, double value)
{
    mTransport.pause = On(value);
    ApplyTransportRule();
    if (!mRestoring) RefreshTransportButtons();
}

void Zorvelt::ReactStop(const ParameterRow&, double value)
{
    if (mRestoring || !On(value)) return;
    // Pause is left alone, so a stop while paused still yields kPaused.
    mTransport.play = false;
    ApplyTransportRule();
    RefreshTransportButtons();
}

void Zorvelt::ReactHostSync(const ParameterRow&, double value)
{
    mTransport.hostSync = On(value);
    ApplyTransportRule();
    if (mTransport.hostSync)
    {
        // Turning sync on drops the latch, so from here only the host can start playback; turning
        // it off leaves the latch as it was.
        mTransport.play = false;
        ApplyTransportRule();
    }
    RefreshTransportButtons();
}

void Zorvelt::ReactPosBegin(const ParameterRow&, double value)
{
    if (mRestoring || !On(value)) return;
    if (mAnalysis.FrameCount() > 0) ResetPhases();
    mRenderer.SetPosition(mSettings.region.startFrame);
    UpdatePositionMarker();
}

void Zorvelt::ReactPosEnd(const ParameterRow&, double value)
{
    if (mRestoring || !On(value)) return;
    mRenderer.SetPosition(mSettings.region.endFrame);
    UpdatePositionMarker();
}

void Zorvelt::ReactPosRand(const ParameterRow&, double value)
{
    if (mRestoring || !On(value)) return;
    const double u = RandomUniform();
    const RegionIndices& region = mSettings.region;
    // Fractional frames are kept: start 10, end 30 and u = 0.25 give 15.0, and u = 1 lands on
    // endFrame itself.
    mRenderer.SetPosition(region.startFrame + u * (static_cast<double>(region.endFrame) - region.startFrame));
    UpdatePositionMarker();
}

void Zorvelt::ReactAudition(const ParameterRow&, double value)
{
    // Only a change of mode acts, so a repeated "on" does not rewind the clip.
    if (On(value) && !mAudition)
    {
        mAudition = true;
        mRenderer.SetPosition(0.0);
    }
    else if (!On(value) && mAudition)
    {
        LeaveAuditionMode();
    }
}

// The transport: the state rule, the per-block host update, the Play / Pause
// buttons and the transport reactions. All under the instance lock.

#include "plugin/Parameters.h"

#include "analysis/FftBufferList.h"

namespace
{
bool On(double value) { return value > 0.5; }
} // namespace

void Zorvelt::ApplyTransportRule()
{
    TransportRecord& t = mTransport;
    if (t.pause)
        t.state = kPaused;
    else if (t.play || (t.hostSync && t.hostPlaying))
        t.state = kPlaying;
    else
        t.state = kStopped;
}

void Zorvelt::UpdateHostPlaying()
{
    mTransport.hostPlayingBefore = mTransport.hostPlaying;
    mTransport.hostPlaying = IsHostPlaying();
    ApplyTransportRule();
}

void Zorvelt::RefreshTransportButtons()
{
    if (mPlaySwitch)
    {
        const bool hostDrives = mTransport.hostSync && mTransport.hostPlaying;
        mPlaySwitch->GrayOut(hostDrives);
        mPlaySwitch->SetValueFromPlug(hostDrives ? 0.0 : (mTransport.play ? 1.0 : 0.0));
        mPlaySwitch->SetDirty(false);
    }
    if (mPauseSwitch)
    {
        mPauseSwitch->SetValueFromPlug(mTransport.pause ? 1.0 : 0.0);
        mPauseSwitch->SetDirty(false);
    }
}

void Zorvelt::LeaveAuditionMode()
{
    mPlayPosition = 0.0;
    mAudition = false;
    ResetPhases();
    // Directly: no reaction runs for this change.
    if (IParam* param = GetParam(kAudition)) param->Set(0.0);
    if (mAuditionSwitch) mAuditionSwitch->SetValueFromPlug(0.0);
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
        mTransport.play = false;
        ApplyTransportRule();
    }
    RefreshTransportButtons();
}

void Zorvelt::ReactPosBegin(const ParameterRow&, double value)
{
    if (mRestoring || !On(value)) return;
    if (mFrameLists[0] && mFrameLists[0]->Count() > 0) ResetPhases();
    mPlayPosition = mRegionStartFrame;
    UpdatePositionMarker();
}

void Zorvelt::ReactPosEnd(const ParameterRow&, double value)
{
    if (mRestoring || !On(value)) return;
    mPlayPosition = mRegionEndFrame;
    UpdatePositionMarker();
}

void Zorvelt::ReactPosRand(const ParameterRow&, double value)
{
    if (mRestoring || !On(value)) return;
    const double u = RandomUniform();
    mPlayPosition = mRegionStartFrame + u * (static_cast<double>(mRegionEndFrame) - mRegionStartFrame);
    UpdatePositionMarker();
}

void Zorvelt::ReactAudition(const ParameterRow&, double value)
{
    if (On(value) && !mAudition)
    {
        mAudition = true;
        mPlayPosition = 0.0;
    }
    else if (!On(value) && mAudition)
    {
        LeaveAuditionMode();
    }
}

// The vendor-specific play report (plugin/PlayReport.h). Dispatcher thread, instance
// lock held. Reads the render state and predicts the next frame step on copies of the
// wander counter, travel direction and random generator, so nothing changes.

#include "plugin/PlayReport.h"

#include "analysis/FftBufferList.h"
#include "engine/RenderStep.h"
#include "plugin/Zorvelt.h"

intptr_t Zorvelt::OnVendorSpecific(int32_t index, intptr_t value, void* ptr, float)
{
    if (index != kPlayReportVendor || value != kPlayReportQuery || !ptr) return 0;
    PlayReport& report = *static_cast<PlayReport*>(ptr);
    if (report.size != static_cast<int32_t>(sizeof(PlayReport))) return 0;

    const int32_t frames = mFrameLists[0] ? mFrameLists[0]->Count() : 0;
    const int32_t s = mRegionStartFrame;
    const int32_t e = mRegionEndFrame;
    report.position = mPlayPosition;
    report.currentRate = mCurrentRate;
    report.jobProgress = mJob.overallProgress;
    report.jobBusy = mJob.busy ? 1 : 0;
    report.clipLength = mClipLength;
    report.frameCount = frames;
    report.regionStartFrame = s;
    report.regionEndFrame = e;
    report.playable =
        (mRegionEndSample >= mRegionStartSample && frames > 0 && s >= 0 && e > s && e <= frames) ? 1 : 0;
    const int32_t index0 = mHopReadIndex < kAnalysisSize - kHop || mHopReadIndex >= kAnalysisSize
                               ? kAnalysisSize - kHop
                               : mHopReadIndex;
    report.samplesToNextStep = kAnalysisSize - index0;
    report.travelDirection = mTravelDirection;
    report.direction = mDirection;

    // The next frame step's move, as AdvanceFrame makes it.
    int32_t counter = mWanderCounter;
    int32_t travel = mTravelDirection;
    uint32_t z = mRandomZ;
    uint32_t w = mRandomW;
    const WanderSettings wander{mWanderEnabled, mWanderFactor, mWanderTime, mWanderPreference};
    const int32_t move =
        ChooseMove(mDirection, travel, counter, wander, HopMilliseconds(GetSampleRate(), mEngineRate), z, w);
    double p = mPlayPosition;
    const bool wraps = report.playable && MovePosition(move, mCurrentRate, s, e, p, travel);
    report.nextMove = move;
    report.nextWraps = wraps ? 1 : 0;
    report.nextPosition = report.playable ? p : mPlayPosition;
    return 1;
}

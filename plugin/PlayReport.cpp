// The vendor-specific play report (plugin/PlayReport.h). Dispatcher thread, instance
// lock held. Reads the job's and the renderer's state and asks the renderer for the next
// frame step on copies of its state and of the random generator, so nothing changes.

#include "plugin/PlayReport.h"

#include "plugin/Zorvelt.h"

intptr_t Zorvelt::OnVendorSpecific(int32_t index, intptr_t value, void* ptr, float)
{
    if (index != kPlayReportVendor || value != kPlayReportQuery || !ptr) return 0;
    PlayReport& report = *static_cast<PlayReport*>(ptr);
    if (report.size != static_cast<int32_t>(sizeof(PlayReport))) return 0;

    const int32_t frames = mAnalysis.FrameCount();
    const RegionIndices& region = mSettings.region;
    report.position = mRenderer.Position();
    report.currentRate = mRenderer.CurrentRate();
    report.jobProgress = mAnalysis.Record().overallProgress;
    report.jobBusy = mAnalysis.Busy() ? 1 : 0;
    report.clipLength = mAnalysis.ClipLength();
    report.frameCount = frames;
    report.regionStartFrame = region.startFrame;
    report.regionEndFrame = region.endFrame;
    report.playable = region.Playable(frames) ? 1 : 0;
    report.samplesToNextStep = mRenderer.SamplesToNextStep();
    report.travelDirection = mRenderer.TravelDirection();
    report.direction = mSettings.direction;

    // The next frame step's move, as the renderer's frame step makes it.
    RenderSettings settings = mSettings;
    settings.hopMs = HopMilliseconds(GetSampleRate(), mEngineRate);
    const PredictedStep step = mRenderer.PredictStep(settings, mRandom, frames);
    report.nextMove = step.move;
    report.nextWraps = step.wraps ? 1 : 0;
    report.nextPosition = step.position;
    return 1;
}

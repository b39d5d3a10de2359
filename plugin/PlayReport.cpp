// The vendor-specific requests of our own host: the play report (contract/PlayReport.h)
// and the editor's picture (contract/EditorPicture.h). Dispatcher thread, instance lock
// held. The play report reads the job's and the renderer's state and asks the renderer
// for the next frame step on copies of its state and of the random generator, so nothing
// changes.

#include "contract/PlayReport.h"
#include "contract/EditorPicture.h"
#include "plugin/Zorvelt.h"

intptr_t Zorvelt::OnPrivateQuery(int32_t index, intptr_t value, void* ptr)
{
    if (index != kPlayReportVendor || !ptr) return 0;
    if (value == kPlayReportQuery) return ReportPlay(*static_cast<PlayReport*>(ptr));
    if (value == kEditorPictureQuery) return HandOverEditorPicture(*static_cast<EditorPicture*>(ptr));
    return 0;
}

intptr_t Zorvelt::ReportPlay(PlayReport& report)
{
    if (report.size != static_cast<int32_t>(sizeof(PlayReport))) return 0;

    const int32_t frames = mAnalysis.FrameCount();
    const RegionIndices& region = mSettings.region;
    report.position = mRenderer.Position();
    report.currentRate = mRenderer.CurrentRate();
    report.jobProgress = mAnalysis.Progress();
    report.jobBusy = mAnalysis.Busy() ? 1 : 0;
    report.clipLength = mAnalysis.ClipLength();
    report.frameCount = frames;
    report.regionStartFrame = region.startFrame;
    report.regionEndFrame = region.endFrame;
    report.playable = region.Playable(frames) ? 1 : 0;
    report.samplesToNextStep = mRenderer.SamplesToNextStep();
    report.travelDirection = mRenderer.TravelDirection();
    report.direction = mSettings.direction;
    report.hop = kHop;
    report.frameSize = kAnalysisSize;
    switch (mAnalysis.LastJobEnd())
    {
    case AnalysisJob::JobEnd::kComplete:
        report.jobEnd = kJobEndComplete;
        break;
    case AnalysisJob::JobEnd::kUnreadable:
        report.jobEnd = kJobEndUnreadable;
        break;
    case AnalysisJob::JobEnd::kNoMemory:
        report.jobEnd = kJobEndNoMemory;
        break;
    }

    // The next frame step's move, as the renderer's frame step makes it.
    RenderSettings settings = mSettings;
    settings.hopMs = HopMilliseconds(GetSampleRate(), mEngineRate);
    const PredictedStep step = mRenderer.PredictStep(settings, mRandom, frames);
    report.nextMove = step.move;
    report.nextWraps = step.wraps ? 1 : 0;
    report.nextPosition = step.position;
    return 1;
}

intptr_t Zorvelt::HandOverEditorPicture(EditorPicture& picture)
{
    return mEditor && mEditor->DrawPicture(picture) ? 1 : 0;
}

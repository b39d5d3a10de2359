// The load and analysis job: a file request, then one bounded step per process call
// (read the file into the spare slot, switch, peaks, frames with spectrograph columns,
// contour, spectrograph hand-over), then the job end in the process hook.
// Everything here runs under the instance lock: RequestLoad on the thread that asks for
// the file, the steps and the hook on the audio thread inside ProcessBlock.

#include "analysis/AnalysisJob.h"

#include "analysis/FftBufferList.h"
#include "analysis/FrameAnalysis.h"
#include "analysis/FramePool.h"
#include "analysis/PeakCache.h"
#include "analysis/SpectrographData.h"
#include "clip/ClipLoader.h"
#include "plugin/State.h"
#include "plugin/Zorvelt.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

FileNameLabelText FileNameLabel(const char* path)
{
    FileNameLabelText label{};
    if (!path) return label;
    const size_t length = std::strlen(path);
    if (length <= kFileNameLabelTail)
    {
        std::memcpy(label.text, path, length);
        return label;
    }
    std::memcpy(label.text, "...", 3);
    std::memcpy(label.text + 3, path + (length - kFileNameLabelTail), kFileNameLabelTail);
    return label;
}

namespace
{

// Display hand-overs. The display controls are only forward-declared in this build
// (their classes come with the editor), so their references stay null and there is
// nothing to hand over yet; the job calls these at the moments the displays expect.
void AttachWaveformPeaks(Zorvelt& plug)
{
    (void)plug.mWaveformDisplay;
}
void ClearContourDisplay(Zorvelt& plug)
{
    (void)plug.mContourDisplay;
}
void HandOverSpectrograph(Zorvelt& plug)
{
    (void)plug.mSpectrographDisplay;
}
void MarkSpectrographDirty(Zorvelt& plug)
{
    (void)plug.mSpectrographDisplay;
}

int32_t TruncatedLength(double length)
{
    if (!(length > 0.0)) return 0; // also a NaN
    if (length >= static_cast<double>(INT32_MAX)) return INT32_MAX;
    return static_cast<int32_t>(length);
}

// A job that ends before its last stage (rejected or unreadable file, stream error, no
// memory). Busy goes off and the process hook runs the job end as usual. The region
// indices follow the current clip's frames as they are now: normally those of the clip
// that kept playing, but a job abandoned after its switch leaves a clip with fewer frames
// than its region indices assumed.
void EndJobEarly(Zorvelt& plug)
{
    ComputeRegionIndices(plug);
    plug.mJob.busy = false;
}

void SwitchToLoadedClip(Zorvelt& plug)
{
    AudioFile* target = plug.mJob.target ? plug.mJob.target : &plug.mClips[(plug.mCurrentClip + 1) % 2];
    const int32_t targetIndex = target == &plug.mClips[1] ? 1 : 0;
    plug.mClipLength = TruncatedLength(target->length);
    if (targetIndex != plug.mCurrentClip) plug.mClips[plug.mCurrentClip].Clear();
    plug.mCurrentClip = targetIndex;
    try
    {
        plug.mFilePath = target->path.Get();
    }
    catch (...)
    {
        plug.mFilePath.clear(); // no memory for the text: the state then names no file
    }
    if (plug.mFileNameReadout) plug.mFileNameReadout->SetTextFromPlug(FileNameLabel(target->path.Get()).text);
}

void ResetAnalysisData(Zorvelt& plug)
{
    plug.mPlayPosition = 0.0;
    // Under the channel-0 list's lock, then the spectrograph data's: the editor's lock order.
    ReleaseFramesAndColumns(*plug.mFrameLists[0], *plug.mFrameLists[1], *plug.mSpectrograph);
    for (ChannelAnalysisState& state : plug.mAnalysisState) state.ResetForClip(kAnalysisSize, kHop);
    for (ResizableBuffer& phases : plug.mPhaseAccumulator) phases.Zero();
    plug.mSpectrographCursor = 0;
    ClearContourDisplay(plug);
}

void RunLoadStep(Zorvelt& plug)
{
    ClipLoader* loader = plug.mJob.loader;
    if (!loader || !loader->Step())
    {
        EndJobEarly(plug);
        return;
    }
    const double frameCount = static_cast<double>(loader->FrameCount());
    if (frameCount > 0.0) plug.mJob.load.progress = static_cast<double>(loader->FramesDecoded()) / frameCount;
    if (!loader->IsComplete()) return;
    if (frameCount == 0.0)
    {
        EndJobEarly(plug);
        return;
    }

    SwitchToLoadedClip(plug);
    ResetAnalysisData(plug);
    HandOverSpectrograph(plug); // the empty list and data: the display goes black
    plug.mJob.load.done = true;
}

void RunPeakStep(Zorvelt& plug)
{
    // A cache that could not grow stays empty: the display shows nothing, the job goes on.
    plug.mWaveformPeaks->BuildFromClip(plug.mClips[plug.mCurrentClip]);
    AttachWaveformPeaks(plug);
    plug.mJob.peaks.done = true;
}

void RunFrameStep(Zorvelt& plug)
{
    AnalysisContext context;
    context.tables = &plug.mFftTables;
    context.transform = &plug.mAnalysisTransform;
    context.window = &plug.mAnalysisWindow;
    context.size = kAnalysisSize;
    context.hop = kHop;

    const AudioFile& clip = plug.mClips[plug.mCurrentClip];
    if (AnalyseClipFrames(context, *plug.mFrameLists[0], plug.mAnalysisState[0], *plug.mFrameLists[1],
                          plug.mAnalysisState[1], clip, plug.mClipLength) == kAnalysisFailed)
    {
        EndJobEarly(plug); // no memory for a frame: the clip plays with the frames it has
        return;
    }
    // A column that could not be made is retried at the next step (the cursor stays on it).
    ConvertSpectrographColumns(*plug.mFrameLists[0], *plug.mSpectrograph, plug.mSpectrographCursor);

    const int32_t consumed = plug.mAnalysisState[0].input.consumed;
    const int32_t length = plug.mClipLength;
    plug.mJob.frames.progress =
        length > 0 ? static_cast<double>(consumed) / static_cast<double>(length) : 0.0;
    if (consumed < length) return;
    ComputeRegionIndices(plug);
    plug.mJob.frames.done = true;
}

void RunContourStep(Zorvelt& plug)
{
    // Without memory the contour stays empty and reads 0: rate and blur stay nominal.
    plug.mContour.BuildForClip(*plug.mFrameLists[0], kTopBin, *plug.mContourPeaks);
    plug.ShowContourOnDisplay();
    plug.mJob.contour.done = true;
}

void RunSpectrographStep(Zorvelt& plug)
{
    HandOverSpectrograph(plug); // brings the display's bin-to-row map up to date
    MarkSpectrographDirty(plug);
    plug.mJob.spectrograph.done = true;
}

} // namespace

void Zorvelt::RequestLoad(const char* path)
{
    if (!path || !*path) return;
    MutexLock lock(&mMutex); // callers hold it already; re-entrant

    // A running job is abandoned wherever it is; its loader referred to the slot reused below.
    delete mJob.loader;
    mJob.loader = nullptr;

    AudioFile* target = &mClips[(mCurrentClip + 1) % 2];
    mJob.busy = true;
    target->SetPath(path);
    mJob.target = target;
    target->left.Clear();
    target->right.Clear();
    target->left.Reserve(1);
    target->right.Reserve(1);

    // Without a loader (no memory) the first step ends the job like a rejected file.
    mJob.loader = new (std::nothrow) ClipLoader;
    if (mJob.loader) mJob.loader->Open(path, target, mEngineRate);

    for (JobStage* stage : {&mJob.load, &mJob.frames, &mJob.contour, &mJob.peaks, &mJob.spectrograph})
    {
        stage->progress = 0.0;
        stage->done = false;
    }
    mJob.overallProgress = 0.0;
}

void Zorvelt::RunJobStep()
{
    if (!mJob.busy) return;
    if (!mJob.load.done)
        RunLoadStep(*this);
    else if (!mJob.peaks.done)
        RunPeakStep(*this);
    else if (!mJob.frames.done)
        RunFrameStep(*this);
    else if (!mJob.contour.done)
        RunContourStep(*this);
    else if (!mJob.spectrograph.done)
        RunSpectrographStep(*this);
    else
        mJob.busy = false;
}

void Zorvelt::FinishJobStep(int nFrames)
{
    if (mJob.busy)
    {
        mDisplayCountdown -= nFrames > 0 ? nFrames : 0;
        if (mDisplayCountdown > 0) return;
        mDisplayCountdown = mDisplayInterval;
        double progress = 0.0;
        for (const JobStage* stage :
             {&mJob.load, &mJob.frames, &mJob.contour, &mJob.peaks, &mJob.spectrograph})
            progress += stage->weight * stage->progress;
        // Only the load and frame stages report progress, so the bar ends at 0.15 + 0.8; in
        // doubles that sum lands one step above 0.95.
        progress = std::min(progress, kMaxJobProgress);
        mJob.overallProgress = progress;
        if (mProgressBar)
        {
            mProgressBar->Hide(false);
            mProgressBar->SetValueFromPlug(progress);
        }
        MarkSpectrographDirty(*this); // the picture grows on screen during the frame stage
        return;
    }
    // The job ended in this very call; rendering starts with the next one.
    if (mProgressBar) mProgressBar->Hide(true);
    ResetAfterJob();
    mPlayPosition = mRegionStartFrame;
}

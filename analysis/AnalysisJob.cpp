// The load and analysis job: a file request, then one bounded step per process call
// (read the file into the spare slot, switch, peaks, frames with spectrograph columns,
// contour, spectrograph hand-over), then the job end in the process hook.
// No step passes over a whole long clip: the peaks and the contour are built in pieces
// of at most the job's pass bound, and the previous clip's samples and frames, retired
// at the switch, are given back a piece per step along the frame stage (its columns
// stay for the new clip's columns to reuse, SpectrographData).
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

// The pieces of the bounded passes, from the job's bound in channel-0 samples.
int32_t PassFrames(const JobRecord& job)
{
    return std::max(1, job.passSamples / kHop);
}
int32_t PassBlocks(const JobRecord& job)
{
    return std::max(1, job.passSamples / kSampleBlockSize);
}
int32_t PassPeakSamples(const JobRecord& job)
{
    constexpr int32_t kMeasure = PeakCache::kSamplesPerMeasure;
    return std::max(kMeasure, job.passSamples / kMeasure * kMeasure);
}

void NoteWork(int32_t& most, int32_t done)
{
    most = std::max(most, done);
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
    if (targetIndex != plug.mCurrentClip)
    {
        // The previous clip is cleared; its samples go back to its pools piece by piece
        // (ReleasePreviousClip), and nothing reads them meanwhile.
        AudioFile& previous = plug.mClips[plug.mCurrentClip];
        previous.path.Clear();
        previous.ClearFormat();
    }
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
    // The lists and the columns read empty from here on; ReleasePreviousClip gives back
    // the frames they held, the columns are reused.
    RetireFramesAndColumns(*plug.mFrameLists[0], *plug.mFrameLists[1], *plug.mSpectrograph);
    for (ChannelAnalysisState& state : plug.mAnalysisState) state.ResetForClip(kAnalysisSize, kHop);
    for (ResizableBuffer& phases : plug.mPhaseAccumulator) phases.Zero();
    plug.mSpectrographCursor = 0;
    ClearContourDisplay(plug);
}

// Gives back a bounded piece of what the previous clip left at the switch: its samples
// (the spare slot's blocks, to their pools) and its retired frames (to the frame pool).
// Runs in the switch step and in every frame step, so a clip whose data fit one piece is
// released at the switch and a long one along the frame stage. True when nothing is left.
bool ReleasePreviousClip(Zorvelt& plug)
{
    JobRecord& job = plug.mJob;
    AudioFile& previous = plug.mClips[1 - plug.mCurrentClip];
    const int32_t blocks = std::max(previous.left.BlockCount(), previous.right.BlockCount());
    const bool samplesGone = previous.ReleaseSamples(PassBlocks(job));
    NoteWork(job.work.samples,
             (blocks - std::max(previous.left.BlockCount(), previous.right.BlockCount())) * kSampleBlockSize);
    FftBufferList& list0 = *plug.mFrameLists[0];
    FftBufferList& list1 = *plug.mFrameLists[1];
    NoteWork(job.work.frames, list0.ReleaseRetired(PassFrames(job)));
    NoteWork(job.work.frames, list1.ReleaseRetired(PassFrames(job)));
    return samplesGone && list0.RetiredCount() == 0 && list1.RetiredCount() == 0;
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
    ReleasePreviousClip(plug);
    HandOverSpectrograph(plug); // the empty list and data: the display goes black
    plug.mJob.load.done = true;
}

void RunPeakStep(Zorvelt& plug)
{
    JobRecord& job = plug.mJob;
    PeakCache& peaks = *plug.mWaveformPeaks;
    // Channel 0 only, also for stereo clips.
    const ExtensibleSampleBuffer<double>& samples = plug.mClips[plug.mCurrentClip].left;
    const int32_t n = samples.Size();
    {
        // The lock over the whole step: a cache built in one piece is replaced at once.
        MutexLock lock(&peaks);
        if (job.peakSamples < 0)
        {
            job.peakSamples = 0;
            // A cache that could not grow stays empty: the display shows nothing, the job goes on.
            if (!peaks.Begin(PeakCache::kSamplesPerMeasure, PeakCache::MeasuresFor(n))) job.peakSamples = n;
        }
        const int32_t from = job.peakSamples;
        const int32_t end = n - from <= PassPeakSamples(job) ? n : from + PassPeakSamples(job);
        peaks.AppendSamples(samples, from, end);
        NoteWork(job.work.samples, end - from);
        job.peakSamples = end;
    }
    if (job.peakSamples < n) return;
    AttachWaveformPeaks(plug);
    job.peaks.done = true;
}

// The frame stage's own work: up to two frames per channel and their columns, and the
// stage's progress. False when the job ended (no memory for a frame).
bool AnalyseFrames(Zorvelt& plug)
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
        return false;
    }
    // A column that could not be made is retried at the next step (the cursor stays on it).
    ConvertSpectrographColumns(*plug.mFrameLists[0], *plug.mSpectrograph, plug.mSpectrographCursor);

    const int32_t consumed = plug.mAnalysisState[0].input.consumed;
    const int32_t length = plug.mClipLength;
    plug.mJob.frames.progress =
        length > 0 ? static_cast<double>(consumed) / static_cast<double>(length) : 0.0;
    return true;
}

void RunFrameStep(Zorvelt& plug)
{
    // First the previous clip's next piece: its frames feed the pool this step draws from.
    const bool released = ReleasePreviousClip(plug);
    if (plug.mAnalysisState[0].input.consumed < plug.mClipLength && !AnalyseFrames(plug)) return;
    if (plug.mAnalysisState[0].input.consumed < plug.mClipLength || !released) return;
    ComputeRegionIndices(plug);
    plug.mJob.frames.done = true;
}

void RunContourStep(Zorvelt& plug)
{
    JobRecord& job = plug.mJob;
    if (!job.contourBegun)
    {
        plug.mContour.BeginBuild(*plug.mFrameLists[0]);
        job.contourBegun = true;
    }
    // Without memory the contour stays empty and reads 0: rate and blur stay nominal.
    int32_t frames = 0;
    const bool complete = plug.mContour.ContinueBuild(*plug.mFrameLists[0], kTopBin, *plug.mContourPeaks,
                                                      PassFrames(job), frames);
    NoteWork(job.work.frames, frames);
    if (!complete) return;
    plug.ShowContourOnDisplay();
    job.contour.done = true;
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
    mJob.peakSamples = -1;
    mJob.contourBegun = false;
}

void Zorvelt::RunJobStep()
{
    if (!mJob.busy) return;
    mJob.work = JobWork{};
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

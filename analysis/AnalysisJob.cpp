// The load and analysis job: a file request, then the job's bounded steps on the worker
// (read the file into the spare slot, switch, peaks, frames with spectrograph columns,
// contour, spectrograph hand-over); the instance's process hook runs the job end.
// No step passes over a whole long clip: the peaks and the contour are built in pieces
// of at most the job's pass bound, and the previous clip's samples are given back a piece
// per step along the frame stage (its columns, retired at the switch, stay for the new
// clip's columns to reuse, SpectrographData). The bound is also how long a request or the
// instance's end waits for a running job to stop.

#include "analysis/AnalysisJob.h"

#include "clip/ClipLoader.h"
#include "engine/FloatMode.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <initializer_list>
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

// Only the load and frame stages report progress, so the bar ends at 0.15 + 0.8; in
// doubles that sum lands one step above 0.95 (the callers cut it there).
double WeightedProgress(const JobRecord& job)
{
    double progress = 0.0;
    for (const JobStage* stage : {&job.load, &job.frames, &job.contour, &job.peaks, &job.spectrograph})
        progress += stage->weight * stage->progress;
    return progress;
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

} // namespace

AnalysisJob::AnalysisJob()
    : mWaveformPeaks(std::make_unique<PeakCache>()), mContourPeaks(std::make_unique<PeakCache>()),
      mSpectrograph(std::make_unique<SpectrographData>())
{
}

AnalysisJob::~AnalysisJob()
{
    StopWorker();
    delete mJob.loader;
}

void AnalysisJob::Setup()
{
    mTransform.Setup();
    // The editor reads the bin count under the data's lock.
    MutexLock lock(mSpectrograph.get());
    mSpectrograph->SetBinCount(kBinCount);
}

void AnalysisJob::SetFrameCapacity(int32_t capacity)
{
    {
        std::lock_guard<std::mutex> lock(mWorkerLock);
        mFrameCapacity = capacity;
        // A job's work under way prepares the source at its end, for this capacity.
        if ((mJobDue || mWorking) && !mWorkDone.load(std::memory_order_relaxed)) return;
    }
    // The worker is parked and the instance lock keeps the audio thread out.
    if (capacity != mPreparedCapacity) PrepareFrameSource(capacity);
}

bool AnalysisJob::PrepareFrameSource(int32_t capacity)
{
    mPreparedCapacity = capacity;
    const AudioFile& clip = mClips[mCurrentClip];
    return mFrameSource.Prepare(&clip, mClipLength, FramesOfLength(mClipLength),
                                clip.channelCount > 1 ? 2 : 1, capacity);
}

AnalysisView AnalysisJob::View()
{
    AnalysisView view;
    const int32_t count = std::min(mFramesMade, mFrameSource.FrameCount());
    view.channels[0] = FrameView{mFrameSource.Frames(0), count};
    view.channels[1] = FrameView{mFrameSource.Frames(1), mFrameSource.ChannelCount() > 1 ? count : 0};
    view.source = &mFrameSource;
    const VariableLengthArray<double>& contour = mContour.Shaped();
    view.contour = contour.Data();
    view.contourCount = contour.Count();
    view.clipChannels = CurrentClip().channelCount;
    return view;
}

void AnalysisJob::AdjustContour(double trScale)
{
    mContour.Adjust(trScale, *mContourPeaks);
}

// A job that ends before its last stage (rejected or unreadable file, stream error, no
// memory). Busy goes off and the process hook runs the job end as usual. The region
// indices follow the current clip's frames as they are now: normally those of the clip
// that kept playing, but a job abandoned after its switch leaves a clip with fewer frames
// than its region indices assumed.
unsigned AnalysisJob::EndEarly(bool outOfMemory)
{
    mJob.busy = false;
    mJob.endedEarly = true;
    mJob.outOfMemory = outOfMemory;
    if (!mJob.load.done && mJob.target)
    {
        // Before the switch: the previous clip stays, and what the failed load took (the
        // samples read so far, the converters) goes back to the heap.
        delete mJob.loader;
        mJob.loader = nullptr;
        mJob.target->FreeSamples();
        mJob.target->ClearFormat();
        mJob.target->path.Clear();
    }
    return kJobRegionStale | (outOfMemory ? kJobOutOfMemory : 0u);
}

unsigned AnalysisJob::SwitchToLoadedClip()
{
    AudioFile* target = mJob.target ? mJob.target : &mClips[(mCurrentClip + 1) % 2];
    const int32_t targetIndex = target == &mClips[1] ? 1 : 0;
    mClipLength = TruncatedLength(target->length);
    if (targetIndex != mCurrentClip)
    {
        // The previous clip is cleared; its samples go back to its pools piece by piece
        // (ReleasePreviousClip), and nothing reads them meanwhile.
        AudioFile& previous = mClips[mCurrentClip];
        previous.path.Clear();
        previous.ClearFormat();
    }
    mCurrentClip = targetIndex;

    // The columns read empty from here on (the new clip's reuse them); the frame stage
    // starts at frame 0 and measures the contour aside.
    mSpectrograph->Retire();
    mFramesMade = 0;
    mContour.BeginMeasures(FramesOfLength(mClipLength));
    return kJobClipSwitched;
}

// Gives back a bounded piece of what the previous clip left at the switch: its samples
// (the spare slot's blocks, to their pools). Runs in the switch step and in every frame
// step, so a clip whose samples fit one piece is released at the switch and a long one
// along the frame stage. True when nothing is left.
bool AnalysisJob::ReleasePreviousClip()
{
    AudioFile& previous = mClips[1 - mCurrentClip];
    const int32_t blocks = std::max(previous.left.BlockCount(), previous.right.BlockCount());
    const bool samplesGone = previous.ReleaseSamples(PassBlocks(mJob));
    NoteWork(mJob.work.samples,
             (blocks - std::max(previous.left.BlockCount(), previous.right.BlockCount())) * kSampleBlockSize);
    return samplesGone;
}

unsigned AnalysisJob::RunLoadStep()
{
    if (!mJob.loader)
    {
        // The file is opened and its header walked in the first step. Without a loader
        // (no memory) the job ends like a file that cannot be read for memory.
        mJob.loader = new (std::nothrow) ClipLoader;
        if (mJob.loader) mJob.loader->Open(mPath.c_str(), mJob.target, mEngineRate);
    }
    ClipLoader* loader = mJob.loader;
    if (!loader) return EndEarly(true);
    if (!loader->Step()) return EndEarly(loader->OutOfMemory());
    const double frameCount = static_cast<double>(loader->FrameCount());
    if (frameCount > 0.0) mJob.load.progress = static_cast<double>(loader->FramesDecoded()) / frameCount;
    if (!loader->IsComplete()) return 0;
    if (frameCount == 0.0) return EndEarly(false);

    unsigned events = SwitchToLoadedClip();
    ReleasePreviousClip();
    mJob.load.done = true;
    // The frame source takes its storage now, before the frame stage's columns do, so that
    // a clip that fills memory still has the frames it plays (the end of the work finds
    // it sized).
    if (!PrepareFrameSource(FrameCapacityAskedFor())) events |= EndEarly(true);
    return events;
}

unsigned AnalysisJob::RunPeakStep()
{
    PeakCache& peaks = *mWaveformPeaks;
    // Channel 0 only, also for stereo clips.
    const ExtensibleSampleBuffer<double>& samples = mClips[mCurrentClip].left;
    const int32_t n = samples.Size();
    {
        // The lock over the whole step: a cache built in one piece is replaced at once.
        MutexLock lock(&peaks);
        if (mJob.peakSamples < 0)
        {
            mJob.peakSamples = 0;
            // A cache that could not grow stays empty: the display shows nothing, the job goes on.
            if (!peaks.Begin(PeakCache::kSamplesPerMeasure, PeakCache::MeasuresFor(n))) mJob.peakSamples = n;
        }
        const int32_t from = mJob.peakSamples;
        const int32_t end = n - from <= PassPeakSamples(mJob) ? n : from + PassPeakSamples(mJob);
        peaks.AppendSamples(samples, from, end);
        NoteWork(mJob.work.samples, end - from);
        mJob.peakSamples = end;
    }
    if (mJob.peakSamples < n) return 0;
    mJob.peaks.done = true;
    return kJobPeaksReady;
}

// The frame stage's own work: up to two channel-0 frames with their columns and contour
// measures, and the stage's progress.
unsigned AnalysisJob::AnalyseFrames()
{
    const AudioFile& clip = mClips[mCurrentClip];
    int32_t next = mFramesMade;
    const int32_t done =
        AnalyseChannelZero(mTransform, clip.left, mClipLength, next, 2, *mSpectrograph, mContour);
    mFramesMade = next;
    const double consumed =
        std::min(static_cast<double>(mFramesMade) * kHop, static_cast<double>(mClipLength));
    mJob.frames.progress = mClipLength > 0 ? consumed / static_cast<double>(mClipLength) : 0.0;
    // No memory for a column: the clip plays with the frames done (each has its column).
    return done == kAnalysisFailed ? EndEarly(true) : 0u;
}

unsigned AnalysisJob::RunFrameStep()
{
    const bool released = ReleasePreviousClip();
    const int32_t frames = FramesOfLength(mClipLength);
    if (mFramesMade < frames)
    {
        const unsigned events = AnalyseFrames();
        if (!mJob.busy) return events;
    }
    if (mFramesMade < frames || !released) return 0;
    mJob.frames.done = true;
    return kJobRegionStale;
}

unsigned AnalysisJob::RunContourStep()
{
    if (!mJob.contourBegun)
    {
        mContour.BeginBuild();
        mJob.contourBegun = true;
    }
    // Without memory the contour stays empty and reads 0: rate and blur stay nominal.
    int32_t frames = 0;
    const bool complete = mContour.ContinueBuild(*mContourPeaks, PassFrames(mJob), frames);
    NoteWork(mJob.work.frames, frames);
    if (!complete) return 0;
    mJob.contour.done = true;
    return kJobContourReady;
}

unsigned AnalysisJob::RunSpectrographStep()
{
    mJob.spectrograph.done = true;
    return kJobSpectrographReady;
}

void AnalysisJob::Request(const char* path, double engineRate)
{
    if (!mBusy)
    {
        // No job since the last one ended: the worker is between jobs. The counts the
        // instance reads while the new one runs, and a fresh record of what it does.
        mLengthBefore = mClipLength;
        mFramesBefore = mFramesMade;
        mEvents = 0;
    }
    mBusy = true;
    mProgress.store(0.0, std::memory_order_relaxed);
    mJob.overallProgress = 0.0; // the bar's value, the instance's own field

    bool started = false;
    {
        std::lock_guard<std::mutex> lock(mWorkerLock);
        try
        {
            mRequestedPath = path ? path : "";
            mRequestedRate = engineRate;
            started = StartWorker();
        }
        catch (...)
        {
            started = false;
        }
        if (started)
        {
            // A running job stops at the end of its step; the worker then starts this one.
            // Nothing here waits for it.
            mWorkDone.store(false, std::memory_order_relaxed);
            mCancel.store(mWorking, std::memory_order_relaxed);
            mJobDue = true;
        }
    }
    if (started)
    {
        mWake.notify_all();
        return;
    }
    // No memory for the path or no thread: the job ends at once, like a load that ran out
    // of memory, and the previous clip stays. (The worker has never run then: nothing of
    // the job's data is in use.)
    mJob.busy = false;
    mJob.endedEarly = true;
    mJob.outOfMemory = true;
    mEvents |= kJobRegionStale | kJobOutOfMemory;
    mWorkDone.store(true, std::memory_order_release);
}

bool AnalysisJob::StartWorker()
{
    if (mQuit) return false;
    if (mWorker.joinable()) return true;
    mWorker = std::thread(&AnalysisJob::WorkerLoop, this);
    return true;
}

void AnalysisJob::SetUpJob(const char* path, double engineRate)
{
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

    for (JobStage* stage : {&mJob.load, &mJob.frames, &mJob.contour, &mJob.peaks, &mJob.spectrograph})
    {
        stage->progress = 0.0;
        stage->done = false;
    }
    mJob.peakSamples = -1;
    mJob.contourBegun = false;
    mJob.endedEarly = false;
    mJob.outOfMemory = false;
    mPath.swap(mRunningPathScratch);
    mEngineRate = engineRate;
}

void AnalysisJob::StopWorker()
{
    {
        std::lock_guard<std::mutex> lock(mWorkerLock);
        mQuit = true;
        mJobDue = false;
        mCancel.store(true, std::memory_order_relaxed);
    }
    mWake.notify_all();
    if (mWorker.joinable()) mWorker.join();
}

void AnalysisJob::WaitForWork()
{
    std::unique_lock<std::mutex> lock(mWorkerLock);
    mIdle.wait(lock, [this] { return mWorkDone.load(std::memory_order_relaxed) || (!mJobDue && !mWorking); });
}

void AnalysisJob::WorkerLoop()
{
    for (;;)
    {
        double rate = 44100.0;
        {
            std::unique_lock<std::mutex> lock(mWorkerLock);
            mWake.wait(lock, [this] { return mJobDue || mQuit; });
            if (mQuit) return;
            mJobDue = false;
            mCancel.store(false, std::memory_order_relaxed);
            mWorking = true;
            // The request's path, taken without copying (a swap of two strings).
            mRunningPathScratch.swap(mRequestedPath);
            rate = mRequestedRate;
        }
        SetUpJob(mRunningPathScratch.c_str(), rate);
        RunJobOnWorker();
        {
            std::lock_guard<std::mutex> lock(mWorkerLock);
            mWorking = false;
        }
        mIdle.notify_all();
    }
}

void AnalysisJob::RunJobOnWorker()
{
    // The analysis computes in the process call's floating-point mode, so its results
    // are the same bits on this thread.
    ScopedFloatMode floatMode;
    while (mJob.busy)
    {
        if (!PassStepGate())
        {
            // Stopped: abandoned where it is, with the frame source for the clip it leaves
            // current, until the next job's switch replaces it. Not when the instance goes.
            const int32_t capacity = FrameCapacityAskedFor();
            if (capacity >= 0) mEvents |= PrepareFramesAtTheEnd(capacity, false);
            return;
        }
        unsigned events = RunStep();
        if (!mJob.busy) events |= PrepareFramesAtTheEnd(FrameCapacityAskedFor(), true);
        mEvents |= events;
        mProgress.store(std::min(WeightedProgress(mJob), kMaxJobProgress), std::memory_order_relaxed);
        if (events && mObserver) mObserver->OnJobStep(events);
        {
            // The step that ends the work says so with it, so whoever waits for steps sees
            // the job's work done the moment its last step is (unless a new job is due).
            std::unique_lock<std::mutex> lock(mWorkerLock);
            // A capacity asked for while the source was prepared: prepared again, until the
            // work ends with the one last asked for.
            while (!mJob.busy && mFrameCapacity != mPreparedCapacity)
            {
                const int32_t capacity = mFrameCapacity;
                lock.unlock();
                mEvents |= PrepareFramesAtTheEnd(capacity, true);
                lock.lock();
            }
            if (mStepCredits > 0) --mStepCredits;
            mStepsRun.fetch_add(1, std::memory_order_relaxed);
            if (!mJob.busy && !mJobDue) mWorkDone.store(true, std::memory_order_release);
        }
        mIdle.notify_all();
    }
    std::lock_guard<std::mutex> lock(mWorkerLock);
    if (!mJobDue) mWorkDone.store(true, std::memory_order_release); // also a job that ended before any step
}

int32_t AnalysisJob::FrameCapacityAskedFor()
{
    std::lock_guard<std::mutex> lock(mWorkerLock);
    return mQuit ? -1 : mFrameCapacity;
}

unsigned AnalysisJob::PrepareFramesAtTheEnd(int32_t capacity, bool opening)
{
    if (PrepareFrameSource(capacity))
    {
        // The frames playback from the clip's start reads first, a whole blur window at
        // the positions 0 and 1 (the first frame step moves before it reads), made here
        // rather than in the process call that ends the job or plays the first hop.
        const int32_t window = FrameSourceWindow(mFrameSource.Capacity()) + 1;
        const int32_t frames = std::min(mFramesMade, std::min(mFrameSource.FrameCount(), window));
        for (int c = 0; opening && frames > 0 && c < mFrameSource.ChannelCount(); ++c)
            mFrameSource.Ensure(c, 0, frames - 1);
        return 0;
    }
    // No memory for the source: the clip stays current but has no frames to play.
    mJob.endedEarly = true;
    mJob.outOfMemory = true;
    return kJobRegionStale | kJobOutOfMemory;
}

bool AnalysisJob::PassStepGate()
{
    std::unique_lock<std::mutex> lock(mWorkerLock);
    if (mStepCredits == 0)
    {
        mAtGate = true;
        mIdle.notify_all(); // a test waiting for its steps
        mWake.wait(lock, [this] { return mStepCredits != 0 || mCancel.load(std::memory_order_relaxed); });
        mAtGate = false;
    }
    return !mCancel.load(std::memory_order_relaxed);
}

void AnalysisJob::CloseStepGateForTests()
{
    std::lock_guard<std::mutex> lock(mWorkerLock);
    mStepCredits = 0;
}

void AnalysisJob::RunStepsForTests(int n)
{
    std::unique_lock<std::mutex> lock(mWorkerLock);
    const int64_t target = mStepsRun.load(std::memory_order_relaxed) + n;
    mStepCredits = n;
    mWake.notify_all();
    // Until the steps are done and the worker waits at the gate again (or has no job).
    mIdle.wait(lock,
               [&]
               {
                   const bool idle = !mJobDue && !mWorking;
                   return idle || mWorkDone.load(std::memory_order_relaxed) ||
                          (mStepsRun.load(std::memory_order_relaxed) >= target && mAtGate && !mJobDue);
               });
    mStepCredits = 0;
}

unsigned AnalysisJob::FinishJob()
{
    mBusy = false;
    mLastEnd = !mJob.endedEarly   ? JobEnd::kComplete
               : mJob.outOfMemory ? JobEnd::kNoMemory
                                  : JobEnd::kUnreadable;
    return mEvents;
}

unsigned AnalysisJob::RunStep()
{
    if (!mJob.busy) return 0;
    mJob.work = JobWork{};
    if (!mJob.load.done) return RunLoadStep();
    if (!mJob.peaks.done) return RunPeakStep();
    if (!mJob.frames.done) return RunFrameStep();
    if (!mJob.contour.done) return RunContourStep();
    if (!mJob.spectrograph.done) return RunSpectrographStep();
    mJob.busy = false;
    return 0;
}

double AnalysisJob::UpdateOverallProgress()
{
    mJob.overallProgress = mProgress.load(std::memory_order_relaxed);
    return mJob.overallProgress;
}

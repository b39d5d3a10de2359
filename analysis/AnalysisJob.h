#pragma once
// The load and analysis job as a component: it owns the two clip slots, the job record
// and its loader, the frame source the renderer plays from, the transient contour, the
// waveform and contour peak caches and the spectrograph data. A file request starts the
// job on a worker thread of the job's own, which runs it as a sequence of bounded steps
// (read the file into the spare slot, switch, peaks, frames with spectrograph columns
// and contour measures, contour, spectrograph hand-over) and
// tells an observer what each step did for the editor; the instance ends the job in the
// first process call after the worker finished (FinishJob) and follows up what the job
// did (the events of all its steps: the switch, the region).
//
// Threads and locks:
// - Request (a file request) and FinishJob run under the instance lock; Request on the
//   thread that asks for the file, FinishJob on the audio thread. Neither waits for the
//   worker: a request hands the file over (under the worker's small lock, held for a swap)
//   and a running job stops at the end of its current bounded step.
// - From Request until the worker has finished, the worker owns everything the job
//   touches: clips, frame source, contour, caches, spectrograph data. Nothing
//   else reads or writes them meanwhile, but for the editor (below) and the counts the
//   instance reads (FrameCount, ClipLength: those of before the job while it runs).
// - The process call polls WorkDone (an atomic) and never waits for the worker, except
//   at the offline process level, where it waits for the whole job (WaitForWork) so
//   that renders are deterministic.
// - The worker never takes the instance lock. The editor thread reads the peak caches and
//   the spectrograph data only under their own locks; the worker writes them under the same.
// - The frame stage keeps no spectra: it cuts channel 0 into frames for the spectrograph's
//   columns and the contour's measures. The worker sizes the frame source for the new clip
//   at the switch (before the columns take memory), and at the end of its work prepares
//   it again for the capacity the instance last asked for and makes the frames playback
//   from the clip's start reads first. When no job runs, the renderer reads the frames
//   (made by the source as a hop needs them) and the contour on the audio thread through
//   View(), under the instance lock.

#include "analysis/FrameAnalysis.h"
#include "analysis/PeakCache.h"
#include "analysis/SpectrographData.h"
#include "analysis/TransientContour.h"
#include "clip/SampleBlocks.h"
#include "engine/AnalysisView.h"
#include "engine/EngineSizes.h"
#include "engine/FrameSource.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class ClipLoader;

// The progress bar's last value: the weights of the load and frame stages, the only
// stages that report progress.
constexpr double kMaxJobProgress = 0.95;

// The file-name label shows at most this many trailing characters of a path, after "...".
constexpr size_t kFileNameLabelTail = 50;

struct FileNameLabelText
{
    char text[3 + kFileNameLabelTail + 1];
};

// The path as the file-name label shows it: unchanged up to 50 characters, otherwise
// "..." followed by its last 50 characters. A null path gives the empty text.
// Allocates nothing (it runs on the audio thread at the clip switch).
FileNameLabelText FileNameLabel(const char* path);

// Bound of one pass of a job step over the clip, in channel-0 samples: the waveform
// peaks, the previous clip's samples given back after the switch; the contour's two passes
// over its values take one frame per hop of it, 256. Clips of up to about 6 s at 44.1 kHz
// run each pass in one step.
constexpr int32_t kJobPassSamples = 1 << 18;

// The most one bounded pass did in the last job step, in channel-0 samples and frames.
struct JobWork
{
    int32_t samples = 0;
    int32_t frames = 0;
};

// One stage of the analysis job.
struct JobStage
{
    double weight = 0.0;
    double progress = 0.0;
    bool done = false;
};

struct JobRecord
{
    bool busy = false;
    JobStage load{0.15};
    JobStage frames{0.8};
    JobStage contour{0.04};
    JobStage peaks{0.005};
    JobStage spectrograph{0.005};
    ClipLoader* loader = nullptr; // owned by the job (deleted at the next request and with it)
    AudioFile* target = nullptr;
    double overallProgress = 0.0;
    int32_t passSamples = kJobPassSamples; // tests lower it to run long-clip paths on short clips
    int32_t peakSamples = -1;              // channel-0 samples the peak stage has summarised; -1 before it
    bool contourBegun = false;
    JobWork work;             // of the last step
    bool endedEarly = false;  // the last job ended before its clip was whole
    bool outOfMemory = false; // ... because memory ran out
};

// What a job step did that the instance follows up, as bits.
enum EJobEvent : unsigned
{
    kJobClipSwitched = 1u << 0,      // the loaded clip is current: path, file-name label, renderer reset
    kJobRegionStale = 1u << 1,       // the frames changed: the region indices are recomputed
    kJobPeaksReady = 1u << 2,        // the waveform peak cache is complete
    kJobContourReady = 1u << 3,      // the contour is complete and published
    kJobSpectrographReady = 1u << 4, // the spectrograph data is complete
    kJobOutOfMemory = 1u << 5,       // the job ended for lack of memory
};

// What the worker tells as it runs, after each step that did something: the EJobEvent
// bits of that step. Called on the worker thread, no instance lock held: the editor's
// hand-overs, which only write atomics or take the data's own locks.
class JobObserver
{
public:
    virtual ~JobObserver() = default;
    virtual void OnJobStep(unsigned events) = 0;
};

class AnalysisJob
{
public:
    AnalysisJob();
    // The worker is stopped first; then the loader.
    ~AnalysisJob();
    AnalysisJob(const AnalysisJob&) = delete;
    AnalysisJob& operator=(const AnalysisJob&) = delete;

    // Frame set-up (construction, "FFT_Size"), under the instance lock: the frame stage's
    // transform and analysis window made, the columns' bin count set.
    void Setup();
    // Instance lock held (construction, a sample-rate change): the frames the source keeps
    // per channel (FrameSourceCapacity of the hop's duration). With no job's work under
    // way the source is prepared again at once; otherwise the worker prepares it for this
    // capacity at the end of its work.
    void SetFrameCapacity(int32_t capacity);

    // Instance lock held, before any job: who hears of the worker's steps (or null).
    void SetObserver(JobObserver* observer) { mObserver = observer; }

    // A file request (instance lock held, any thread; never waits): a running job stops at
    // the end of its current step and is abandoned, and the worker starts this one: the
    // spare slot takes the file, the stages start again. What an abandoned job did (its
    // switch) stays among the events FinishJob returns.
    void Request(const char* path, double engineRate);
    // Instance lock held: a job has been requested and not yet ended by FinishJob.
    bool Busy() const { return mBusy; }
    // Audio thread, instance lock held: the worker has finished the job's work (acquire:
    // everything it wrote is visible). Never waits.
    bool WorkDone() const { return mWorkDone.load(std::memory_order_acquire); }
    // The offline process level (audio thread, instance lock held): waits until the
    // worker has finished the job's work.
    void WaitForWork();
    // Audio thread, instance lock held, once WorkDone: ends the job. Returns the EJobEvent
    // bits of all its steps, and of the jobs it replaced since the last end (the instance
    // follows up the switch and the region).
    unsigned FinishJob();
    // The stages' weighted progress as the worker last left it, at most kMaxJobProgress;
    // kept as the record's overall progress (the bar's value). Any thread.
    double UpdateOverallProgress();
    double Progress() const { return mProgress.load(std::memory_order_relaxed); }
    // How the last job that ended ended (instance lock held).
    enum class JobEnd
    {
        kComplete,
        kUnreadable,
        kNoMemory,
    };
    JobEnd LastJobEnd() const { return mLastEnd; }
    // Stops the worker for good (the instance goes): a running job is abandoned at the
    // end of its step. Instance lock held, or no other thread knows the job.
    void StopWorker();
    // Steps the worker has run since the job was made (any thread).
    int64_t StepsRun() const { return mStepsRun.load(std::memory_order_relaxed); }

    // For the job's tests: with the gate closed the worker runs a step only when one is
    // let through, so a test sees the job between steps. RunSteps lets n through and waits
    // until they are done (or the job's work is). Not for the product.
    void CloseStepGateForTests();
    void RunStepsForTests(int n);

    // What the renderer reads: both channels' frame tables and the source that fills them,
    // the shaped contour, the current clip's channel count. Valid until the next job step.
    AnalysisView View();

    AudioFile& CurrentClip() { return mClips[mCurrentClip]; }
    const AudioFile& CurrentClip() const { return mClips[mCurrentClip]; }
    AudioFile& Clip(int32_t slot) { return mClips[slot]; }
    const AudioFile& Clip(int32_t slot) const { return mClips[slot]; }
    int32_t CurrentClipIndex() const { return mCurrentClip; }
    // The current clip's length in samples and its channel-0 frame count, as the instance
    // reads them (instance lock held): while a job runs, those of before it.
    int32_t ClipLength() const { return mBusy ? mLengthBefore : mClipLength; }
    int32_t FrameCount() const { return mBusy ? mFramesBefore : mFramesMade; }

    // "TrScale" (no job running): the contour reshaped with the new exponent and published.
    void AdjustContour(double trScale);

    // Readers on the editor thread hold each object's own lock (MutexLock) while they read.
    const PeakCache& WaveformPeaks() const { return *mWaveformPeaks; }
    const PeakCache& ContourPeaks() const { return *mContourPeaks; }
    const SpectrographData& Spectrograph() const { return *mSpectrograph; }

    // The job's own pieces, for its tests and the instance's set-up.
    const JobRecord& Record() const { return mJob; }
    JobRecord& Record() { return mJob; }
    PeakCache& WaveformPeaks() { return *mWaveformPeaks; }
    PeakCache& ContourPeaks() { return *mContourPeaks; }
    SpectrographData& Spectrograph() { return *mSpectrograph; }
    TransientContour& Contour() { return mContour; }
    const TransientContour& Contour() const { return mContour; }
    FrameSource& Frames() { return mFrameSource; }
    const FrameSource& Frames() const { return mFrameSource; }
    // The channel-0 frames the current clip's frame stage has done so far (the worker's
    // count, also while a job runs: for tests between steps).
    int32_t FramesMade() const { return mFramesMade; }
    // For tests of what follows the frame count (zoom, region): the count set, no job running.
    void SetFrameCountForTests(int32_t frames) { mFramesMade = frames; }

private:
    // The worker thread's loop: parked until a job is due, then its steps until the job's
    // work is done or it is stopped.
    void WorkerLoop();
    void RunJobOnWorker();
    bool StartWorker();
    // The worker's set-up of a requested job.
    void SetUpJob(const char* path, double engineRate);
    // The worker's wait at the step gate; false when the job was stopped meanwhile.
    bool PassStepGate();
    // One bounded step of the stage that is due; returns the EJobEvent bits of what it did.
    unsigned RunStep();

    unsigned EndEarly(bool outOfMemory);
    // The frame source for the current clip and the capacity asked for; false without memory.
    bool PrepareFrameSource(int32_t capacity);
    // The worker at the end of a job's work: the source prepared, and with `opening` the
    // frames from the clip's start made; the EJobEvent bits of a source that found no memory.
    unsigned PrepareFramesAtTheEnd(int32_t capacity, bool opening);
    // The capacity last asked for; -1 once the worker is to quit.
    int32_t FrameCapacityAskedFor();
    unsigned SwitchToLoadedClip();
    bool ReleasePreviousClip();
    unsigned RunLoadStep();
    unsigned RunPeakStep();
    unsigned AnalyseFrames();
    unsigned RunFrameStep();
    unsigned RunContourStep();
    unsigned RunSpectrographStep();

    AudioFile mClips[2];
    int32_t mCurrentClip = 0;
    int32_t mClipLength = 0;
    JobRecord mJob;
    int32_t mFramesMade = 0; // channel-0 frames of the current clip done by the frame stage
    FrameSource mFrameSource;
    int32_t mPreparedCapacity = 0; // the capacity the source was last prepared for
    std::unique_ptr<PeakCache> mWaveformPeaks;
    std::unique_ptr<PeakCache> mContourPeaks;
    std::unique_ptr<SpectrographData> mSpectrograph;
    TransientContour mContour;
    FrameTransform mTransform; // the frame stage's

    // ---- the job as the instance sees it (instance lock) ----
    bool mBusy = false;
    int32_t mLengthBefore = 0;
    int32_t mFramesBefore = 0;
    JobObserver* mObserver = nullptr;
    JobEnd mLastEnd = JobEnd::kComplete;

    // ---- the worker ----
    std::string mPath; // the file of the running job (the worker's)
    double mEngineRate = 44100.0;
    std::string mRunningPathScratch; // the request's path on its way to mPath (the worker's)
    std::string mRequestedPath;      // guarded by mWorkerLock
    double mRequestedRate = 44100.0; // guarded by mWorkerLock
    unsigned mEvents = 0;            // the EJobEvent bits of the job's steps so far (worker's, until done)
    std::thread mWorker;
    std::mutex mWorkerLock;        // guards the fields below; never held for longer than a hand-over
    std::condition_variable mWake; // the worker waits for a job
    std::condition_variable mIdle; // requests and the offline level wait for the worker
    bool mJobDue = false;
    bool mWorking = false;
    int64_t mStepCredits = -1; // steps the gate lets through; -1: no gate
    bool mAtGate = false;      // the worker waits at the closed gate
    int32_t mFrameCapacity = 0; // what the instance last asked the source to keep
    bool mQuit = false;
    std::atomic<bool> mCancel{false};
    std::atomic<bool> mWorkDone{false};
    std::atomic<double> mProgress{0.0};
    std::atomic<int64_t> mStepsRun{0};
};

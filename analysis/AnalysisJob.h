#pragma once
// The load and analysis job as a component: it owns the two clip slots, the job record
// and its loader, the frame pool and the per-channel frame lists, the per-channel
// analysis state, the transient contour, the waveform and contour peak caches and the
// spectrograph data. A file request, then one bounded step per process call (read the
// file into the spare slot, switch, peaks, frames with spectrograph columns, contour,
// spectrograph hand-over); what a step did that the instance must follow up (the region,
// the editor's displays, the renderer's reset at the switch) comes back as events.
//
// Threads and locks: Request runs on the thread that asks for the file, the steps on the
// audio thread inside ProcessBlock, all under the instance lock. The renderer reads the
// frames and the contour on the audio thread through View(). The editor thread reads the
// peak caches, the channel-0 frame list and the spectrograph data only under their own
// locks, in the order instance, channel-0 frame list, spectrograph data.

#include "analysis/FftBufferList.h"
#include "analysis/FrameAnalysis.h"
#include "analysis/FramePool.h"
#include "analysis/PeakCache.h"
#include "analysis/SpectrographData.h"
#include "analysis/TransientContour.h"
#include "clip/SampleBlocks.h"
#include "engine/AnalysisView.h"
#include "engine/EngineSizes.h"
#include "engine/Fft.h"
#include "engine/Window.h"

#include <cstddef>
#include <cstdint>
#include <memory>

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
// peaks, the previous clip's samples given back after the switch; the passes over frames
// (the contour's three, the previous clip's frames given back) take one frame per hop of
// it, 256. Clips of up to about 6 s at 44.1 kHz run each pass in one step.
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
};

class AnalysisJob
{
public:
    AnalysisJob();
    ~AnalysisJob(); // the loader; the spare frames go first, then the lists hand theirs to the pool
    AnalysisJob(const AnalysisJob&) = delete;
    AnalysisJob& operator=(const AnalysisJob&) = delete;

    // Frame set-up (construction, "FFT_Size"), under the instance lock: the channel
    // states, the transform and the analysis window sized, the lists' and the columns'
    // sizes set, the input fill at the overlap.
    void Setup();

    // A file request: a running job is abandoned wherever it is, the spare slot takes
    // the file, the stages start again. Instance lock held.
    void Request(const char* path, double engineRate);
    // Audio thread, instance lock held: one bounded step of the stage that is due;
    // returns the EJobEvent bits of what it did.
    unsigned RunStep();
    bool Busy() const { return mJob.busy; }
    // The progress bar's value: the stages' weighted progress, at most kMaxJobProgress; kept.
    double UpdateOverallProgress();

    // Audio thread, instance lock held: spare frames back to the heap, a few at a time.
    void TrimPool(int32_t maxCount);

    // What the renderer reads: both channels' frames, the shaped contour, the current
    // clip's channel count. Valid until the next job step.
    AnalysisView View() const;

    AudioFile& CurrentClip() { return mClips[mCurrentClip]; }
    const AudioFile& CurrentClip() const { return mClips[mCurrentClip]; }
    AudioFile& Clip(int32_t slot) { return mClips[slot]; }
    const AudioFile& Clip(int32_t slot) const { return mClips[slot]; }
    int32_t CurrentClipIndex() const { return mCurrentClip; }
    int32_t ClipLength() const { return mClipLength; }
    int32_t FrameCount() const { return mFrameLists[0]->Count(); }

    // "TrScale": the contour reshaped with the new exponent and published.
    void AdjustContour(double trScale);

    // Readers on the editor thread hold each object's own lock (MutexLock) while they read.
    const PeakCache& WaveformPeaks() const { return *mWaveformPeaks; }
    const PeakCache& ContourPeaks() const { return *mContourPeaks; }
    const FftBufferList& FrameList(int c) const { return *mFrameLists[c]; }
    const SpectrographData& Spectrograph() const { return *mSpectrograph; }

    // The job's own pieces, for its tests and the instance's set-up.
    const JobRecord& Record() const { return mJob; }
    JobRecord& Record() { return mJob; }
    FramePool& Pool() { return *mFramePool; }
    FftBufferList& FrameList(int c) { return *mFrameLists[c]; }
    ChannelAnalysisState& ChannelState(int c) { return mAnalysisState[c]; }
    PeakCache& WaveformPeaks() { return *mWaveformPeaks; }
    PeakCache& ContourPeaks() { return *mContourPeaks; }
    SpectrographData& Spectrograph() { return *mSpectrograph; }
    TransientContour& Contour() { return mContour; }
    const TransientContour& Contour() const { return mContour; }
    // The transform tables, transform buffer and window the frame stage cuts frames with.
    AnalysisContext Context();

private:
    unsigned EndEarly(bool outOfMemory);
    unsigned SwitchToLoadedClip();
    bool ReleasePreviousClip();
    unsigned RunLoadStep();
    unsigned RunPeakStep();
    bool AnalyseFrames(unsigned& events);
    unsigned RunFrameStep();
    unsigned RunContourStep();
    unsigned RunSpectrographStep();

    AudioFile mClips[2];
    int32_t mCurrentClip = 0;
    int32_t mClipLength = 0;
    JobRecord mJob;
    // The pool is declared before the lists: they release into it when destroyed.
    std::unique_ptr<FramePool> mFramePool;
    std::unique_ptr<FftBufferList> mFrameLists[2];
    ChannelAnalysisState mAnalysisState[2];
    std::unique_ptr<PeakCache> mWaveformPeaks;
    std::unique_ptr<PeakCache> mContourPeaks;
    std::unique_ptr<SpectrographData> mSpectrograph;
    int32_t mSpectrographCursor = 0;
    TransientContour mContour;
    FftTables mTables;
    WdlFft mAnalysisTransform;
    Window mAnalysisWindow;
};

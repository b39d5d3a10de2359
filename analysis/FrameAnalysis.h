#pragma once
// Cutting a clip into analysis frames: 4096-sample windowed frames every 1024
// samples, each stored as per-bin {magnitude, phase increment since the channel's
// previous frame}. Frame i of a channel holds clip samples i*H - (N - H) ... i*H + H - 1,
// positions outside the clip reading as 0.

#include "analysis/FftBufferList.h"
#include "analysis/SpectrographData.h"
#include "clip/SampleBlocks.h"
#include "engine/Containers.h"
#include "engine/EngineSizes.h"
#include "engine/Fft.h"
#include "engine/Window.h"

#include <cstdint>

// Returned by the analysis calls when a frame or the frame list could not be allocated.
constexpr int32_t kAnalysisFailed = -1;

// The sliding window of samples being cut into frames.
struct AnalysisInputBuffer
{
    ResizableBuffer values; // room for N + 32
    int32_t fill = 0;       // values currently held
    int32_t consumed = 0;   // clip samples that have entered the buffer
};

// Per-channel analysis state, two of them in the instance.
struct ChannelAnalysisState
{
    AnalysisInputBuffer input;
    ResizableBuffer previousPhases; // bin phases of the channel's previous frame

    // Frame set-up: both arrays sized for n values (capacity n + 32) and zeroed;
    // fill and consumed 0. False when the heap failed.
    bool Setup(int32_t n);
    // New clip: both arrays zeroed over their capacity, fill = size - hop, consumed 0,
    // so the first frame starts with size - hop zeros.
    void ResetForClip(int32_t size, int32_t hop);
};

// The shared work objects of the analysis, owned by the instance.
struct AnalysisContext
{
    FftTables* tables = nullptr;
    WdlFft* transform = nullptr;    // at least size complex values
    const Window* window = nullptr; // the size-point analysis window
    int32_t size = kAnalysisSize;
    int32_t hop = kHop;
};

// Audio thread, instance lock held; bounded: at most two frames (two transforms of
// size points). Appends frames to the list (taking its lock for each append) while
// fewer than `length` clip samples have been consumed. Frames come from the list's
// pool. Returns the number of frames appended, or kAnalysisFailed when an allocation
// failed or the buffers are not set up for the context's size; no frame is lost then.
int32_t AnalyseChannel(const AnalysisContext& context, FftBufferList& list, ChannelAnalysisState& state,
                       const ExtensibleSampleBuffer<double>& samples, int32_t length);

// Audio thread, instance lock held. One frame-stage step of a clip: up to two
// frames of channel 0 and, when the clip has more than one channel, up to two of
// channel 1. Returns the channel-0 frames appended, or kAnalysisFailed.
int32_t AnalyseClipFrames(const AnalysisContext& context, FftBufferList& list0, ChannelAnalysisState& state0,
                          FftBufferList& list1, ChannelAnalysisState& state1, const AudioClip& clip,
                          int32_t length);

// Audio thread, instance lock held. The switch to a new clip: under channel 0's
// lock, both lists give their frames to the pool; nested inside, under the
// spectrograph data's lock, every column is deleted. Lock order: channel-0 list,
// channel-1 list (taken only by the audio thread), spectrograph data.
void ReleaseFramesAndColumns(FftBufferList& list0, FftBufferList& list1, SpectrographData& data);

// Audio thread, instance lock held. The job's switch, bounded for a clip of any length:
// both lists and the columns are retired at once (they read empty; the same lock order);
// the retired frames go to the pool in bounded pieces later (ReleaseRetired), the
// retired columns are reused for the next clip's columns.
void RetireFramesAndColumns(FftBufferList& list0, FftBufferList& list1, SpectrographData& data);

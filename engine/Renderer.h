#pragma once
// The render path as a component: it owns the render state (play position, frame index
// and fraction, travel direction, wander counter, current rate, hop read index, the
// per-channel hop, overlap-add and phase buffers, the synthesis work arrays and scratch,
// the synthesis window and transform tables, the start-up ramp and the meters) and
// renders from explicit inputs: a read-only view of the analysis frames and contour, the
// settings the parameter reactions derive, and the instance's one random generator. The
// frames a hop reads are made readable through the view's frame source just before it.
// Every entry point runs under the instance lock: on the audio thread inside
// ProcessBlock, or from a reaction or the job's switch on the thread that holds it.
// Nothing here allocates once Setup has sized the buffers.

#include "clip/SampleBlocks.h"
#include "engine/AnalysisView.h"
#include "engine/Containers.h"
#include "engine/EngineSizes.h"
#include "engine/Fft.h"
#include "engine/Random.h"
#include "engine/RenderStep.h"
#include "engine/Smoothers.h"
#include "engine/Synthesis.h"
#include "engine/Window.h"

#include <cstdint>

// The region in analysis frames and in clip samples.
struct RegionIndices
{
    int32_t startFrame = 0;
    int32_t endFrame = 0;
    int32_t startSample = 0;
    int32_t endSample = 0;

    // A region the frames can play: not empty, start and end in different frames (the
    // move would never come back otherwise), inside a list of frameCount frames.
    bool Playable(int32_t frameCount) const
    {
        return endSample >= startSample && frameCount > 0 && startFrame >= 0 && endFrame > startFrame &&
               endFrame <= frameCount;
    }
};

// What the parameter reactions derive for the render path.
struct RenderSettings
{
    double nominalRate = 1.0;
    double transientRate = 1.0;
    double blurNominal = 10.0; // ms
    double blurTransient = 10.0;
    bool pure = false;
    int32_t direction = kMoveForward; // playback direction, EMove
    WanderSettings wander;
    SynthesisVoice voices[3];
    RegionIndices region;
    double hopMs = 0.0; // one hop at the host's sample rate
};

// Transforms one process call spends on frames ahead of need (a frame's predecessor may
// add one): those the next hop reads, spread over the calls before it, then the kept ones.
// At block 64 a hop spans 16 calls, 96 transforms: a whole window of the longest blur for
// both channels at 44.1 or 48 kHz (2 x 44, 2 x 47).
constexpr int32_t kAheadTransformsPerCall = 6;
// The kept frames' pace: this many transforms for each hop's worth of a call's samples.
constexpr int32_t kKeptTransformsPerHop = 4;

// The next frame step as it would go, for the play report.
struct PredictedStep
{
    int32_t move = kMoveForward;
    bool wraps = false;
    double position = 0.0;
};

class Renderer
{
public:
    Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Construction or the "FFT_Size" reaction, instance lock held. Every buffer sized and zeroed, the
    // synthesis window made, position 0, hop read index at the overlap.
    void Setup();
    // Sample-rate change, instance lock held: the start-up ramp, the meters and the display interval.
    void SetEngineRate(double rate);

    // Audio thread, instance lock held; allocates nothing. Synthesised playback: n samples from the output
    // hops, a frame step after each hop's last sample. Draws from `random` (the wander's and the blur's
    // draws, in that order). Before each hop's samples, frames ahead of need (MakeAhead), at most
    // kAheadTransformsPerCall (and a predecessor) in the call.
    void RenderHops(const AnalysisView& view, const RenderSettings& settings, MwcRandom& random, double* out0,
                    double* out1, int n);
    // Audio thread, instance lock held. The audition block: raw clip samples from the position (a sample
    // index here). False when it ran past the clip's end (the rest of the block is silent).
    bool RenderAudition(const AudioClip& clip, double* out0, double* out1, int n);
    // Audio thread, instance lock held. One frame step: the move, the rate of the next step, one
    // hop per stored channel; then the frames where a wrap of the playback direction lands are
    // kept for the steps to come.
    void AdvanceFrame(const AnalysisView& view, const RenderSettings& settings, MwcRandom& random);
    // Audio thread, instance lock held; allocates nothing, draws nothing. Frames the source does
    // not have yet, made ahead of need in a call of `callSamples` samples, at most `budget`
    // transforms (a frame's predecessor may add one): first those the next frame step's hop reads
    // where PredictStep foresees it, this call's share of them spread over the calls left before
    // the step, then the kept ones at kKeptTransformsPerHop a hop's worth of samples. A wrong
    // guess (a setting or the position changed before the step) only costs the work. Returns
    // the transforms made.
    int32_t MakeAhead(const AnalysisView& view, const RenderSettings& settings, const MwcRandom& random,
                      int32_t budget, int callSamples);
    // Audio thread, instance lock held. Ramp x output gain x envelope gain on every sample (the ramp advances
    // once per sample, also on silence), and the meters fed with the result.
    void ApplyGainAndMeters(double* out0, double* out1, int n, double outputGain, double envelopeGain);

    // Instance lock held (a frame step, a jump, leaving audition). Phases restart from frame 0's increments
    // (a wrap, a bounce, a jump to the start).
    void ResetPhases(const AnalysisView& view);
    // Audio thread, instance lock held. The job's switch to a new clip: position 0, every phase accumulator
    // zeroed.
    void ResetForNewClip();
    // Audio thread, instance lock held. The job's end: phases from frame 0, position at the region start,
    // silent hops, hop read index at the overlap, the start-up ramp from 0.
    void ResetAfterJob(const AnalysisView& view, int32_t regionStartFrame);

    // Dispatcher thread (the play report), instance lock held. The next frame step's move and where it takes
    // the position, on copies of the render state and the generator: nothing changes.
    PredictedStep PredictStep(const RenderSettings& settings, const MwcRandom& random,
                              int32_t frameCount) const;

    // Audio thread, instance lock held. Display clocks, advanced by n samples: true (and the clock restarted)
    // when due.
    bool DisplayDue(int n);
    bool MeterDue(int n);
    // The displays' readouts: the play cursor's fraction, the rate needle, the meters.
    void UpdatePositionFraction(double denominator);
    double UpdateRateNeedle(bool extremeRange);
    void UpdateMeterReadings();

    double Position() const { return mPlayPosition; }
    void SetPosition(double position) { mPlayPosition = position; }
    double CurrentRate() const { return mCurrentRate; }
    void SetCurrentRate(double rate) { mCurrentRate = rate; }
    int32_t FrameIndex() const { return mFrameIndex; }
    double FrameFraction() const { return mFrameFraction; }
    double ContourValue() const { return mContourValue; }
    int32_t TravelDirection() const { return mTravelDirection; }
    void SetTravelDirection(int32_t direction) { mTravelDirection = direction; }
    int32_t WanderCounter() const { return mWanderCounter; }
    void SetWanderCounter(int32_t counter) { mWanderCounter = counter; }
    int32_t HopReadIndex() const { return mHopReadIndex; }
    // Output samples until the next frame step (1 ... hop).
    int32_t SamplesToNextStep() const;

    const ResizableBuffer& OutputHop(int c) const { return mOutputHop[c]; }
    const ResizableBuffer& OverlapAdd(int c) const { return mOverlapAdd[c]; }
    const ResizableBuffer& PhaseAccumulator(int c) const { return mPhaseAccumulator[c]; }
    ResizableBuffer& PhaseAccumulator(int c) { return mPhaseAccumulator[c]; }

    OnePoleRamp& StartupRamp() { return mStartupRamp; }
    const OnePoleRamp& StartupRamp() const { return mStartupRamp; }
    const MeterFollower& Meter(int c) const { return mMeters[c]; }
    double MeterReadingValue(int c) const { return mMeterReadings[c]; }
    double PositionFraction() const { return mPositionFraction; }
    double RateNeedleValue() const { return mRateNeedleValue; }
    int32_t DisplayInterval() const { return mDisplayInterval; }
    // Tests shorten the interval to see the displays after every block.
    void SetDisplayInterval(int32_t samples) { mDisplayInterval = samples; }
    int32_t DisplayCountdown() const { return mDisplayCountdown; }
    void SetDisplayCountdown(int32_t samples) { mDisplayCountdown = samples; }
    int32_t MeterInterval() const { return mMeterInterval; }

private:
    bool BuffersReady() const;
    // What a hop at `spot` with contour value `contour` reads besides the frames (the window
    // limit is the caller's): the frame step and the look-ahead both take it from here.
    static SynthesisSettings HopSettings(const RenderSettings& settings, const FrameSpot& spot,
                                         double contour);
    // The shaped contour at a spot (0 where the contour has no value).
    static double ContourAt(const AnalysisView& view, const FrameSpot& spot);
    void SynthesizeChannel(const AnalysisView& view, int c, SynthesisSettings synthesis, MwcRandom& random);
    void KeepWrapDestination(const AnalysisView& view, const RenderSettings& settings);

    double mPlayPosition = 0.0;
    double mCurrentRate = 1.0;
    int32_t mFrameIndex = 0;
    double mFrameFraction = 0.0;
    double mContourValue = 0.0;
    int32_t mTravelDirection = 0;
    int32_t mWanderCounter = 0;
    int32_t mHopReadIndex = kAnalysisSize - kHop;

    ResizableBuffer mOutputHop[2];
    ResizableBuffer mOverlapAdd[2];
    ResizableBuffer mPhaseAccumulator[2];
    VariableLengthArray<double> mWorkMagnitude;
    VariableLengthArray<double> mWorkFrequency;
    VariableLengthArray<double> mWorkSummedMagnitude;
    VariableLengthArray<double> mWorkChosenFrequency;
    VariableLengthArray<double> mWorkLoudestMagnitude;
    WdlFft mSynthesisSpectrum;
    WdlFft mInverseTransform;
    Window mSynthesisWindow;
    FftTables mTables;
    SynthesisScratch mSynthesisScratch;

    OnePoleRamp mStartupRamp;
    MeterFollower mMeters[2];
    int32_t mDisplayInterval = 32;
    int32_t mDisplayCountdown = 32;
    int32_t mMeterInterval = 32;
    int32_t mMeterCountdown = 32;
    // The play cursor fraction, rate needle value and meter readings last sent to the editor.
    double mPositionFraction = 0.0;
    double mRateNeedleValue = 0.0;
    double mMeterReadings[2] = {0.0, 0.0};
};

#include "engine/Renderer.h"

#include "engine/FrameSource.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <initializer_list>

namespace
{
constexpr int32_t N = kAnalysisSize;
constexpr int32_t H = kHop;
constexpr int32_t B = kTopBin;
// The read index runs from kOverlap up to N, so subtracting kOverlap gives the offset into a hop.
// With N = 8 and H = 2, indices 6 and 7 read hop samples 0 and 1.
constexpr int32_t kOverlap = N - H;

// Sizes a work array for n values (growing with the usual slack) and zeroes its capacity.
bool SizeAndZero(VariableLengthArray<double>& array, int32_t n)
{
    if (array.Capacity() < n && !array.Reserve(n)) return false;
    array.SetCount(n);
    if (array.Data()) std::memset(array.Data(), 0, sizeof(double) * static_cast<size_t>(array.Capacity()));
    return true;
}
} // namespace

Renderer::Renderer()
{
    // The records at 44100 until the instance sets its engine rate, the arrays' first reservation.
    mStartupRamp.Setup(0.5, 44100.0);
    for (MeterFollower& meter : mMeters) meter.Setup(44100.0);
    for (VariableLengthArray<double>* array : {&mWorkMagnitude, &mWorkFrequency, &mWorkSummedMagnitude,
                                               &mWorkChosenFrequency, &mWorkLoudestMagnitude})
        array->Reserve(0);
    mTables.Build();
}

// Allocation results are not looked at here: a buffer that stayed too small is caught by
// BuffersReady, which turns frame steps into silence. The minimum sizes in both methods must be
// changed together.
void Renderer::Setup()
{
    // Working buffers (a buffer too small is replaced with slack, then zeroed whole).
    for (int c = 0; c < 2; ++c)
    {
        mOverlapAdd[c].SizeAndZero(2 * N);
        mOutputHop[c].SizeAndZero(N);
        mPhaseAccumulator[c].SizeAndZero(N);
    }
    SizeAndZero(mWorkMagnitude, B + 1);
    SizeAndZero(mWorkFrequency, B + 1);
    SizeAndZero(mWorkSummedMagnitude, B + 2);
    SizeAndZero(mWorkChosenFrequency, B + 2);
    SizeAndZero(mWorkLoudestMagnitude, B + 2);
    mInverseTransform.Resize(N);
    mSynthesisSpectrum.Resize(N);

    // Periodic Hann scaled by 2 / (B * overlap factor).
    mSynthesisWindow.Make(N, Window::kHannPeriodic, 0.5);
    mSynthesisWindow.Scale(2.0 / (static_cast<double>(B) * kOverlapFactor));

    mPlayPosition = 0.0;
    mHopReadIndex = kOverlap;
}

void Renderer::SetEngineRate(double rate)
{
    mStartupRamp.Setup(mStartupRamp.time, rate);
    mStartupRamp.Setup(0.05, rate);

    // A tenth of a second in samples, 4410 at 44100. The cap avoids converting a double that does
    // not fit 32 bits.
    const double interval = std::trunc(0.1 * rate);
    mDisplayInterval = interval < static_cast<double>(INT32_MAX) ? static_cast<int32_t>(interval) : INT32_MAX;
    mDisplayCountdown = mDisplayInterval;

    for (MeterFollower& meter : mMeters) meter.Setup(rate);
}

// Gate for the raw pointers that SynthesizeChannel hands on without further tests. It compares
// capacities, because a failed reservation shows up there.
bool Renderer::BuffersReady() const
{
    for (int c = 0; c < 2; ++c)
        if (mOverlapAdd[c].capacity < 2 * N || mOutputHop[c].capacity < N ||
            mPhaseAccumulator[c].capacity < N)
            return false;
    return mWorkMagnitude.Capacity() >= B + 1 && mWorkFrequency.Capacity() >= B + 1 &&
           mWorkSummedMagnitude.Capacity() >= B + 2 && mWorkChosenFrequency.Capacity() >= B + 2 &&
           mWorkLoudestMagnitude.Capacity() >= B + 2 && mSynthesisSpectrum.Count() >= N &&
           mInverseTransform.Count() >= N && mSynthesisWindow.Length() >= N && mSynthesisWindow.Samples();
}

void Renderer::RenderHops(const AnalysisView& view, const RenderSettings& settings, MwcRandom& random,
                          double* out0, double* out1, int n)
{
    if (mHopReadIndex < kOverlap || mHopReadIndex >= N) mHopReadIndex = kOverlap;
    int32_t ahead = kAheadTransformsPerCall;
    int k = 0;
    while (k < n)
    {
        const double* hop0 = mOutputHop[0].data;
        const double* hop1 = mOutputHop[1].data;
        if (!hop0 || !hop1) return;
        if (ahead > 0) ahead -= MakeAhead(view, settings, random, ahead, n);
        // The rest of the current hop, or of the block, whichever ends first.
        const int available = N - mHopReadIndex;
        const int count = n - k < available ? n - k : available;
        const int from = mHopReadIndex - kOverlap;
        std::memcpy(out0 + k, hop0 + from, sizeof(double) * static_cast<size_t>(count));
        std::memcpy(out1 + k, hop1 + from, sizeof(double) * static_cast<size_t>(count));
        k += count;
        mHopReadIndex += count;
        if (mHopReadIndex >= N)
        {
            mHopReadIndex = kOverlap;
            AdvanceFrame(view, settings, random);
        }
    }
}

// Returns false once a channel with samples runs past its end; the rest of that channel's block is
// zero. A channel without samples is skipped and its output left untouched.
bool Renderer::RenderAudition(const AudioClip& clip, double* out0, double* out1, int n)
{
    const double lengthValue = std::trunc(clip.length);
    const int64_t length = lengthValue > 0.0 && lengthValue < 9.0e18 ? static_cast<int64_t>(lengthValue) : 0;
    const double start = std::trunc(mPlayPosition);
    // A negative or NaN position starts at sample 0, and the upper limit keeps the conversion
    // within 64 bits.
    const int64_t first = start > 0.0 && start < 9.0e18 ? static_cast<int64_t>(start) : 0;

    bool inside = true;
    const ExtensibleSampleBuffer<double>* buffers[2] = {&clip.left, &clip.right};
    double* outs[2] = {out0, out1};
    for (int c = 0; c < 2; ++c)
    {
        const ExtensibleSampleBuffer<double>& samples = *buffers[c];
        if (samples.Size() <= 0) continue;
        // Samples past the clip's length, or past what the buffer holds, end the audition.
        const int64_t end = length < samples.Size() ? length : samples.Size();
        int64_t i = first;
        double* out = outs[c];
        for (int k = 0; k < n; ++k)
        {
            if (i < end)
            {
                out[k] = samples[static_cast<int32_t>(i)];
                ++i;
            }
            else
            {
                out[k] = 0.0;
                inside = false;
            }
        }
    }

    mPlayPosition += n;
    // One length at most is taken off: position 900 plus 200 in a clip of 1000 gives 100. The
    // output does not loop along with it; samples past the end stay zero.
    if (mPlayPosition >= lengthValue) mPlayPosition -= lengthValue;
    return inside;
}

void Renderer::AdvanceFrame(const AnalysisView& view, const RenderSettings& settings, MwcRandom& random)
{
    const FrameView& list0 = view.channels[0];
    const int32_t frameCount = list0.count;

    // Nothing to play: a silent hop, the position stays where it is, nothing is drawn.
    if (!settings.region.Playable(frameCount) || !BuffersReady())
    {
        for (ResizableBuffer& hop : mOutputHop) hop.Zero();
        return;
    }
    const int32_t s = settings.region.startFrame;
    const int32_t e = settings.region.endFrame;

    // The move: a running excursion, a new one, or the playback direction.
    const int32_t move = ChooseMove(settings.direction, mTravelDirection, mWanderCounter, settings.wander,
                                    settings.hopMs, random.z, random.w);

    // Move by the rate of the previous step; a wrap or a bounce restarts the phases.
    double p = mPlayPosition;
    if (MovePosition(move, mCurrentRate, s, e, p, mTravelDirection)) ResetPhases(view);
    if (!std::isfinite(p)) p = s;
    mPlayPosition = p;

    // Frame index and fraction, inside the list, and the shaped contour there.
    const FrameSpot spot = LocateFrame(p, frameCount);
    mFrameIndex = spot.i;
    mFrameFraction = spot.f;
    mContourValue = ContourAt(view, spot);

    // The rate of the next step.
    mCurrentRate = settings.nominalRate + mContourValue * (settings.transientRate - settings.nominalRate);

    // One hop per stored channel.
    const SynthesisSettings synthesis = HopSettings(settings, spot, mContourValue);
    SynthesizeChannel(view, 0, synthesis, random);
    if (view.clipChannels > 1) SynthesizeChannel(view, 1, synthesis, random);
    if (view.source) KeepWrapDestination(view, settings);
}

double Renderer::ContourAt(const AnalysisView& view, const FrameSpot& spot)
{
    const int32_t contourCount = view.contourCount;
    if (contourCount <= 0 || !view.contour) return 0.0;
    const int32_t ci = spot.i < contourCount ? spot.i : contourCount - 1;
    const int32_t cj = spot.j < contourCount ? spot.j : contourCount - 1;
    return (1.0 - spot.f) * view.contour[ci] + spot.f * view.contour[cj];
}

SynthesisSettings Renderer::HopSettings(const RenderSettings& settings, const FrameSpot& spot, double contour)
{
    SynthesisSettings synthesis;
    synthesis.i = spot.i;
    synthesis.j = spot.j;
    synthesis.f = spot.f;
    synthesis.contour = contour;
    synthesis.blurNominal = settings.blurNominal;
    synthesis.blurTransient = settings.blurTransient;
    synthesis.hopMs = settings.hopMs;
    synthesis.pure = settings.pure;
    for (int v = 0; v < 3; ++v) synthesis.voices[v] = settings.voices[v];
    return synthesis;
}

void Renderer::KeepWrapDestination(const AnalysisView& view, const RenderSettings& settings)
{
    // Where a wrap of the playback direction lands: forward (and bouncing, whose turns stay
    // beside the position) at the region's start, in reverse in the frame before its end.
    // The frames a hop reads there, the longer of the two blurs wide, are kept and made
    // ahead of need (MakeAhead), so that the hop that wraps finds them made instead of
    // making a whole window at once. A window at the end that the clip's end cuts so short
    // that one call's look-ahead makes it is not worth keeping: the start's stays kept
    // then, whose frames every backward pass ends on. The end's is kept only where the
    // source holds a whole window of the longest blur beside it (host rates up to about
    // 393 kHz): above, a hop's window can reach the room the kept frames leave, and which
    // frames are kept must not change what plays.
    FrameSource& source = *view.source;
    const RegionIndices& region = settings.region;
    const int32_t frameCount = view.channels[0].count;
    const int channels = view.clipChannels > 1 ? 2 : 1;
    auto windowAt = [&](int32_t i)
    {
        FrameSpot at;
        at.i = i;
        at.j = i + 1;
        SynthesisSettings wrap = HopSettings(settings, at, 0.0);
        wrap.blurNominal = wrap.blurTransient =
            settings.blurNominal > settings.blurTransient ? settings.blurNominal : settings.blurTransient;
        wrap.windowLimit = FrameSourceWindow(source.Capacity());
        return HopFrameRange(wrap, frameCount);
    };
    HopFrames range = windowAt(region.startFrame);
    const bool roomy = BlurFrameCount(kMaxBlurMilliseconds, settings.hopMs, INT32_MAX) <=
                       FrameSourceWindow(source.Capacity());
    if (settings.direction == kMoveReverse && roomy)
    {
        const HopFrames end = windowAt(region.endFrame - 1);
        // Its frames and the first one's predecessor, for every channel.
        const int32_t transforms = (end.last - end.first + 2) * channels;
        if (transforms > kAheadTransformsPerCall) range = end;
    }
    source.Keep(range.first, range.last);
}

int32_t Renderer::MakeAhead(const AnalysisView& view, const RenderSettings& settings, const MwcRandom& random,
                            int32_t budget, int callSamples)
{
    FrameSource* source = view.source;
    const int32_t frameCount = view.channels[0].count;
    if (!source || budget <= 0 || !settings.region.Playable(frameCount) || !BuffersReady()) return 0;
    const int channels = view.clipChannels > 1 ? 2 : 1;

    // Where the next frame step goes, and what its hop reads there, as the step finds it.
    const PredictedStep step = PredictStep(settings, random, frameCount);
    const double p = std::isfinite(step.position) ? step.position : settings.region.startFrame;
    const FrameSpot spot = LocateFrame(p, frameCount);
    SynthesisSettings next = HopSettings(settings, spot, ContourAt(view, spot));
    next.windowLimit = source->WindowLimit();
    HopFrames ranges[2];
    int32_t missing = 0;
    for (int c = 0; c < channels; ++c)
    {
        ranges[c] = HopFrameRange(next, view.channels[c].count);
        missing += source->TransformsMissing(c, ranges[c].first, ranges[c].last);
    }

    // This call's share of them: spread over the calls left before the step, this one included.
    const int32_t samples = SamplesToNextStep();
    const int32_t calls = callSamples > 0 ? (samples + callSamples - 1) / callSamples : 1;
    int32_t share = (missing + calls - 1) / calls;
    if (share > budget) share = budget;
    int32_t made = 0;
    // Every channel's range is marked used, so that what follows forgets older frames first.
    for (int c = 0; c < channels; ++c)
        made += source->MakeAhead(c, ranges[c].first, ranges[c].last, share - made);

    // The kept frames at their own pace, from what is left.
    const int64_t pace =
        (static_cast<int64_t>(kKeptTransformsPerHop) * (callSamples > 0 ? callSamples : 1) + H - 1) / H;
    int32_t kept = budget - made;
    if (kept > pace) kept = static_cast<int32_t>(pace);
    for (int c = 0; c < channels && kept > 0; ++c)
    {
        const int32_t k = source->MakeKept(c, kept);
        kept -= k;
        made += k;
    }
    return made;
}

void Renderer::SynthesizeChannel(const AnalysisView& view, int c, SynthesisSettings synthesis,
                                 MwcRandom& random)
{
    const FrameView& frames = view.channels[c];

    // The frames the hop reads, made readable first (a source that cannot holds none of
    // them: the kernel then plays a silent source spectrum).
    if (view.source)
    {
        synthesis.windowLimit = view.source->WindowLimit();
        const HopFrames range = HopFrameRange(synthesis, frames.count);
        if (range.first <= range.last) view.source->Ensure(c, range.first, range.last);
    }

    SynthesisWork work;
    work.magnitude = mWorkMagnitude.Data();
    work.frequency = mWorkFrequency.Data();
    work.summedMagnitude = mWorkSummedMagnitude.Data();
    work.chosenFrequency = mWorkChosenFrequency.Data();
    work.loudestMagnitude = mWorkLoudestMagnitude.Data();
    work.spectrum = mSynthesisSpectrum.Data();
    work.inverse = mInverseTransform.Data();
    work.window = mSynthesisWindow.Samples();
    work.tables = &mTables;
    work.scratch = &mSynthesisScratch;

    const SynthesisChannel channel{mPhaseAccumulator[c].data, mOverlapAdd[c].data, mOutputHop[c].data};
    SynthesizeHop(frames.frames, frames.count, synthesis, work, channel, random.z, random.w);
}

void Renderer::ApplyGainAndMeters(double* out0, double* out1, int n, double outputGain, double envelopeGain)
{
    // Both channels in one loop: the ramp and each follower are chains of dependent
    // multiply-adds, and chains side by side run in parallel. The ramp is worked on as a
    // local copy so that it stays in a register while the outputs are stored.
    OnePoleRamp ramp = mStartupRamp;
    MeterFollower& meter0 = mMeters[0];
    MeterFollower& meter1 = mMeters[1];
    for (int k = 0; k < n; ++k)
    {
        const double gain = ramp.Advance() * outputGain * envelopeGain;
        const double y0 = out0[k] * gain;
        const double y1 = out1[k] * gain;
        out0[k] = y0;
        out1[k] = y1;
        // The meters follow the signal after gain, fade and envelope.
        meter0.Feed(y0);
        meter1.Feed(y1);
    }
    // Without this write-back the fade would start each block from the same point.
    mStartupRamp.value = ramp.value;
}

void Renderer::ResetPhases(const AnalysisView& view)
{
    for (int c = 0; c < 2; ++c)
    {
        const FrameView& list = view.channels[c];
        if (!list.frames || list.count <= 0)
        {
            if (c == 0) return;
            continue;
        }
        if (view.source && !view.source->Ensure(c, 0, 0)) continue;
        const WdlFft* first = list.frames[0];
        double* phase = mPhaseAccumulator[c].data;
        if (!first || !first->Data() || !phase || mPhaseAccumulator[c].capacity < B) continue;
        // Frame 0's increments are its own phases; bin B keeps its accumulator.
        const int32_t bins = first->Count() < B ? first->Count() : B;
        for (int32_t k = 0; k < bins; ++k) phase[k] = first->Data()[k].im;
    }
}

// Takes no analysis, so the phases go to zero instead of being loaded from frame 0.
void Renderer::ResetForNewClip()
{
    mPlayPosition = 0.0;
    for (ResizableBuffer& phases : mPhaseAccumulator) phases.Zero();
}

// Zeroed hops with the read index at their start give one hop of silence before the first frame
// step, and the ramp fades in again.
void Renderer::ResetAfterJob(const AnalysisView& view, int32_t regionStartFrame)
{
    ResetPhases(view);
    mPlayPosition = regionStartFrame;
    for (ResizableBuffer& hop : mOutputHop) hop.Zero();
    mHopReadIndex = kOverlap;
    mStartupRamp.Reset();
}

// Runs the same choice and move as AdvanceFrame on copies, so asking changes neither playback nor
// the random stream. The answer holds as long as settings, state and stream are the same when the
// step comes.
PredictedStep Renderer::PredictStep(const RenderSettings& settings, const MwcRandom& random,
                                    int32_t frameCount) const
{
    int32_t counter = mWanderCounter;
    int32_t travel = mTravelDirection;
    MwcRandom copy = random;
    PredictedStep step;
    step.move =
        ChooseMove(settings.direction, travel, counter, settings.wander, settings.hopMs, copy.z, copy.w);
    double p = mPlayPosition;
    const bool playable = settings.region.Playable(frameCount);
    // An unplayable region skips the move, and the reported position is the current one.
    step.wraps = playable && MovePosition(step.move, mCurrentRate, settings.region.startFrame,
                                          settings.region.endFrame, p, travel);
    step.position = playable ? p : mPlayPosition;
    return step;
}

// Applies the same index restart as RenderHops, so the result lies between 1 and H. A block at
// least this long triggers a step.
int32_t Renderer::SamplesToNextStep() const
{
    const int32_t index = mHopReadIndex < kOverlap || mHopReadIndex >= N ? kOverlap : mHopReadIndex;
    return N - index;
}

bool Renderer::DisplayDue(int n)
{
    mDisplayCountdown -= n;
    if (mDisplayCountdown > 0) return false;
    // Restarts from the full interval without carrying the overshoot: at 4410 samples and blocks
    // of 512, it is due on the ninth block, after 4608.
    mDisplayCountdown = mDisplayInterval;
    return true;
}

// Has its own countdown, so meters and display can run at different intervals.
bool Renderer::MeterDue(int n)
{
    mMeterCountdown -= n;
    if (mMeterCountdown > 0) return false;
    mMeterCountdown = mMeterInterval;
    return true;
}

// The denominator must be in the position's current unit: frame count in synthesis, clip length in
// audition.
void Renderer::UpdatePositionFraction(double denominator)
{
    mPositionFraction = denominator > 0.0 ? mPlayPosition / denominator : 0.0;
}

double Renderer::UpdateRateNeedle(bool extremeRange)
{
    // After a frame step this is already the rate of the next move.
    mRateNeedleValue = RateNeedle(mCurrentRate, extremeRange);
    return mRateNeedleValue;
}

void Renderer::UpdateMeterReadings()
{
    mMeterReadings[0] = MeterReading(mMeters[0].meanSquare);
    mMeterReadings[1] = MeterReading(mMeters[1].meanSquare);
}

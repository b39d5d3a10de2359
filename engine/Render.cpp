// The render path: frame set-up, the per-block render with its hop reader, the frame
// step, the phase reset and the reset after a job. Audio thread, instance lock held
// (SetupFrames also runs from the constructor and the "FFT_Size" reaction, under the
// same lock). Nothing here allocates once SetupFrames has sized the buffers.

#include "plugin/Zorvelt.h"

#include "analysis/FftBufferList.h"
#include "analysis/FramePool.h"
#include "analysis/SpectrographData.h"
#include "engine/RenderStep.h"
#include "engine/Synthesis.h"

#include <cmath>
#include <cstring>

static_assert(kAnalysisSize == kSynthesisSize && kHop == kSynthesisHop && kTopBin == kSynthesisTopBin,
              "the render path and the synthesis kernel share their sizes");

namespace
{
constexpr int32_t N = kAnalysisSize;
constexpr int32_t H = kHop;
constexpr int32_t B = kTopBin;
constexpr int32_t kOverlap = N - H;
constexpr int32_t kPoolTrimPerBlock = 10;

// Sizes a work array for n values (growing with the usual slack) and zeroes its capacity.
bool SizeAndZero(VariableLengthArray<double>& array, int32_t n)
{
    if (array.Capacity() < n && !array.Reserve(n)) return false;
    array.SetCount(n);
    if (array.Data()) std::memset(array.Data(), 0, sizeof(double) * static_cast<size_t>(array.Capacity()));
    return true;
}

AudioFile& CurrentClip(Zorvelt& z) { return z.mClips[z.mCurrentClip == 1 ? 1 : 0]; }

bool RenderBuffersReady(const Zorvelt& z)
{
    for (int c = 0; c < 2; ++c)
        if (z.mOverlapAdd[c].capacity < 2 * N || z.mOutputHop[c].capacity < N || z.mPhaseAccumulator[c].capacity < N)
            return false;
    return z.mWorkMagnitude.Capacity() >= B + 1 && z.mWorkFrequency.Capacity() >= B + 1 &&
           z.mWorkSummedMagnitude.Capacity() >= B + 2 && z.mWorkChosenFrequency.Capacity() >= B + 2 &&
           z.mWorkLoudestMagnitude.Capacity() >= B + 2 && z.mSynthesisSpectrum.Count() >= N &&
           z.mInverseTransform.Count() >= N && z.mSynthesisWindow.Length() >= N && z.mSynthesisWindow.Samples();
}

bool RegionPlayable(const Zorvelt& z, int32_t frameCount)
{
    // Empty region: its end lies before its start.
    if (z.mRegionEndSample < z.mRegionStartSample) return false;
    // Regions the frame list cannot play: no frames, start and end in the same frame (the
    // move would never come back into the region), or frames the list does not have.
    const int32_t s = z.mRegionStartFrame;
    const int32_t e = z.mRegionEndFrame;
    return frameCount > 0 && s >= 0 && e > s && e <= frameCount;
}

// The hop reader: n samples from the output hops; a frame step after each hop's last sample.
void ReadHops(Zorvelt& z, double* out0, double* out1, int n)
{
    if (z.mHopReadIndex < kOverlap || z.mHopReadIndex >= N) z.mHopReadIndex = kOverlap;
    int k = 0;
    while (k < n)
    {
        const double* hop0 = z.mOutputHop[0].data;
        const double* hop1 = z.mOutputHop[1].data;
        if (!hop0 || !hop1) return;
        // The rest of the current hop, or of the block, whichever ends first.
        const int available = N - z.mHopReadIndex;
        const int count = n - k < available ? n - k : available;
        const int from = z.mHopReadIndex - kOverlap;
        std::memcpy(out0 + k, hop0 + from, sizeof(double) * static_cast<size_t>(count));
        std::memcpy(out1 + k, hop1 + from, sizeof(double) * static_cast<size_t>(count));
        k += count;
        z.mHopReadIndex += count;
        if (z.mHopReadIndex >= N)
        {
            z.mHopReadIndex = kOverlap;
            z.AdvanceFrame();
        }
    }
}

// The audition block: raw clip samples from the position (a sample index here).
void RenderAudition(Zorvelt& z, double* out0, double* out1, int n)
{
    AudioFile& clip = CurrentClip(z);
    const double lengthValue = std::trunc(clip.length);
    const int64_t length = lengthValue > 0.0 && lengthValue < 9.0e18 ? static_cast<int64_t>(lengthValue) : 0;
    const double start = std::trunc(z.mPlayPosition);
    const int64_t first = start > 0.0 && start < 9.0e18 ? static_cast<int64_t>(start) : 0;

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
                z.mAudition = false;
            }
        }
    }

    z.mPlayPosition += n;
    if (z.mPlayPosition >= lengthValue) z.mPlayPosition -= lengthValue;
}
} // namespace

void Zorvelt::SetupFrames()
{
    // Constants: N, H, B and the overlap factor are compile-time; the bin widths follow the engine rate.
    mBinWidth = mEngineRate / N;
    mInverseBinWidth = N / mEngineRate;

    // Working buffers (a buffer too small is replaced with slack, then zeroed whole).
    for (ChannelAnalysisState& state : mAnalysisState) state.Setup(N);
    for (int c = 0; c < 2; ++c)
    {
        mOverlapAdd[c].SizeAndZero(2 * N);
        mOutputHop[c].SizeAndZero(N);
        mPhaseAccumulator[c].SizeAndZero(N);
    }
    mAnalysisTransform.Resize(N);
    SizeAndZero(mWorkMagnitude, B + 1);
    SizeAndZero(mWorkFrequency, B + 1);
    SizeAndZero(mWorkSummedMagnitude, B + 2);
    SizeAndZero(mWorkChosenFrequency, B + 2);
    SizeAndZero(mWorkLoudestMagnitude, B + 2);
    for (auto& list : mFrameLists)
        if (list) list->SetSizes(N, B + 1);
    if (mSpectrograph) mSpectrograph->SetBinCount(B + 1);
    mInverseTransform.Resize(N);
    mSynthesisSpectrum.Resize(N);

    // Windows: periodic Hann for both; the synthesis one scaled by 2 / (B * overlap factor).
    mAnalysisWindow.Make(N, Window::kHannPeriodic, 0.5);
    mSynthesisWindow.Make(N, Window::kHannPeriodic, 0.5);
    mSynthesisWindow.Scale(2.0 / (static_cast<double>(B) * kOverlapFactor));

    // Position and read indices.
    mPlayPosition = 0.0;
    for (ChannelAnalysisState& state : mAnalysisState) state.input.fill = kOverlap;
    mHopReadIndex = kOverlap;
}

void Zorvelt::RenderBlock(double* out0, double* out1, int n)
{
    if (!out0 || !out1 || n <= 0) return;

    // The envelope gain at the position while playing, one value per block; 1 otherwise.
    double envelopeGain = 1.0;

    AudioFile& clip = CurrentClip(*this);
    if (std::trunc(clip.length) > 0.0)
    {
        // Spare frames go back to the heap a few at a time.
        if (mFramePool) mFramePool->Trim(kPoolTrimPerBlock);

        // A host that has just started releases the play latch; any change refreshes the buttons.
        if (mTransport.hostPlaying != mTransport.hostPlayingBefore)
        {
            if (mTransport.hostPlaying)
            {
                mTransport.play = false;
                ApplyTransportRule();
            }
            RefreshTransportButtons();
        }

        if (mAudition)
        {
            // Raw clip samples; leaving audition mode when the clip end was reached.
            RenderAudition(*this, out0, out1, n);
            if (!mAudition) LeaveAuditionMode();
        }
        else if (mTransport.state == kPlaying)
        {
            // Synthesised hops, the mono copy and the envelope gain at the position.
            ReadHops(*this, out0, out1, n);
            if (clip.channelCount == 1) std::memcpy(out1, out0, sizeof(double) * static_cast<size_t>(n));
            const int32_t frames = mFrameLists[0] ? mFrameLists[0]->Count() : 0;
            if (frames > 0) envelopeGain = mEnvelope.Evaluate(mPlayPosition / frames, mEnvelopeCache);
        }
        // Paused or stopped: silence, position and hop state held.
    }

    // Gain and meters, per sample: the start-up ramp advances once per sample (also on the
    // zeros of a stopped block), so its fade lasts 50 ms whatever the block size; each
    // sample is scaled by ramp x output gain x envelope gain. Both channels in one loop:
    // the ramp and each follower are chains of dependent multiply-adds, and chains side by
    // side run in parallel. The ramp is worked on as a local copy so that it stays in a
    // register while the outputs are stored.
    OnePoleRamp ramp = mStartupRamp;
    const double outputGain = mOutputGain;
    MeterFollower& meter0 = mMeters[0];
    MeterFollower& meter1 = mMeters[1];
    for (int k = 0; k < n; ++k)
    {
        const double gain = ramp.Advance() * outputGain * envelopeGain;
        const double y0 = out0[k] * gain;
        const double y1 = out1[k] * gain;
        out0[k] = y0;
        out1[k] = y1;
        meter0.Feed(y0);
        meter1.Feed(y1);
    }
    mStartupRamp.value = ramp.value;

    // Position marker and rate needle, every display interval.
    mDisplayCountdown -= n;
    if (mDisplayCountdown <= 0)
    {
        mDisplayCountdown = mDisplayInterval;
        UpdatePositionMarker();
        mRateNeedleValue = RateNeedle(mCurrentRate, mExtremeRange);
        if (mRateNeedle) mRateNeedle->SetValueFromPlug(mRateNeedleValue);
    }

    // Meter readings, every meter interval.
    mMeterCountdown -= n;
    if (mMeterCountdown <= 0)
    {
        mMeterCountdown = mMeterInterval;
        mMeterReadings[0] = MeterReading(mMeters[0].meanSquare);
        mMeterReadings[1] = MeterReading(mMeters[1].meanSquare);
        if (mMeterLeft) mMeterLeft->SetValueFromPlug(mMeterReadings[0]);
        if (mMeterRight) mMeterRight->SetValueFromPlug(mMeterReadings[1]);
    }
}

void Zorvelt::AdvanceFrame()
{
    FftBufferList* list0 = mFrameLists[0].get();
    const int32_t frameCount = list0 ? list0->Count() : 0;

    // Nothing to play: a silent hop, the position stays where it is, nothing is drawn.
    if (!RegionPlayable(*this, frameCount) || !RenderBuffersReady(*this))
    {
        for (ResizableBuffer& hop : mOutputHop) hop.Zero();
        return;
    }
    const int32_t s = mRegionStartFrame;
    const int32_t e = mRegionEndFrame;
    const double hopMs = HopMilliseconds(GetSampleRate(), mEngineRate);

    // The move: a running excursion, a new one, or the playback direction.
    WanderSettings wander;
    wander.enabled = mWanderEnabled;
    wander.factor = mWanderFactor;
    wander.timeMs = mWanderTime;
    wander.preference = mWanderPreference;
    const int32_t move = ChooseMove(mDirection, mTravelDirection, mWanderCounter, wander, hopMs, mRandomZ, mRandomW);

    // Move by the rate of the previous step; a wrap or a bounce restarts the phases.
    double p = mPlayPosition;
    if (MovePosition(move, mCurrentRate, s, e, p, mTravelDirection)) ResetPhases();
    if (!std::isfinite(p)) p = s;
    mPlayPosition = p;

    // Frame index and fraction, inside the list.
    const FrameSpot spot = LocateFrame(p, frameCount);
    mFrameIndex = spot.i;
    mFrameFraction = spot.f;

    // The shaped contour at the position (0 where the contour has no value).
    const VariableLengthArray<double>& contour = mContour.Shaped();
    const int32_t contourCount = contour.Count();
    if (contourCount > 0)
    {
        const int32_t ci = spot.i < contourCount ? spot.i : contourCount - 1;
        const int32_t cj = spot.j < contourCount ? spot.j : contourCount - 1;
        mContourValue = (1.0 - spot.f) * contour[ci] + spot.f * contour[cj];
    }
    else
    {
        mContourValue = 0.0;
    }

    // The rate of the next step.
    mCurrentRate = mNominalRate + mContourValue * (mTransientRate - mNominalRate);

    // One hop per stored channel.
    SynthesizeFrame(*list0, spot.i, spot.j, mPhaseAccumulator[0].data, mOverlapAdd[0].data, mOutputHop[0].data);
    if (CurrentClip(*this).channelCount > 1 && mFrameLists[1])
        SynthesizeFrame(*mFrameLists[1], spot.i, spot.j, mPhaseAccumulator[1].data, mOverlapAdd[1].data,
                        mOutputHop[1].data);
}

void Zorvelt::ResetPhases()
{
    for (int c = 0; c < 2; ++c)
    {
        const FftBufferList* list = mFrameLists[c].get();
        if (!list || list->Count() <= 0)
        {
            if (c == 0) return;
            continue;
        }
        const WdlFft* first = list->Frame(0);
        double* phase = mPhaseAccumulator[c].data;
        if (!first || !first->Data() || !phase || mPhaseAccumulator[c].capacity < B) continue;
        // Frame 0's increments are its own phases; bin B keeps its accumulator.
        const int32_t bins = first->Count() < B ? first->Count() : B;
        for (int32_t k = 0; k < bins; ++k) phase[k] = first->Data()[k].im;
    }
}

void Zorvelt::ResetAfterJob()
{
    ResetPhases();
    mPlayPosition = mRegionStartFrame;
    for (ResizableBuffer& hop : mOutputHop) hop.Zero();
    mHopReadIndex = kOverlap;
    mStartupRamp.Reset();
}

void Zorvelt::UpdatePositionMarker()
{
    const double denominator = mAudition ? std::trunc(CurrentClip(*this).length)
                                         : (mFrameLists[0] ? mFrameLists[0]->Count() : 0);
    mPositionFraction = denominator > 0.0 ? mPlayPosition / denominator : 0.0;
    // The waveform display takes the fraction as its play cursor once the editor exists;
    // until then the fraction is only kept.
}

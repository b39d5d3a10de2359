// The render path on a real instance (null host callback) with clips analysed by the
// analysis functions: level, frame steps, wander, transport, audition, envelope,
// frame pool, displays, and the regions the frame list cannot play.
#include "analysis/FftBufferList.h"
#include "analysis/FrameAnalysis.h"
#include "analysis/FramePool.h"
#include "analysis/PeakCache.h"
#include "analysis/SpectrographData.h"
#include "engine/RenderStep.h"
#include "engine/Synthesis.h"
#include "plugin/Zorvelt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <ostream>
#include <vector>

namespace
{
constexpr double kPi = 3.14159265358979323846;
constexpr int32_t N = kAnalysisSize;
constexpr int32_t H = kHop;
constexpr int32_t B = kTopBin;

class RenderPlug : public Zorvelt
{
public:
    RenderPlug() : Zorvelt(IPlugInstanceInfo{}) {}
    bool IsHostPlaying() override { return hostPlaying; }
    bool hostPlaying = false;
};

std::vector<double> Sine(int32_t length, int32_t bin, double amplitude, double phase = 0.3)
{
    std::vector<double> x(static_cast<size_t>(length));
    for (int32_t n = 0; n < length; ++n) x[static_cast<size_t>(n)] = amplitude * std::cos(2 * kPi * bin * n / N + phase);
    return x;
}

// A clip with a transient every few hops, so the contour is not flat.
std::vector<double> Clicks(int32_t length)
{
    std::vector<double> x = Sine(length, 40, 0.2);
    for (int32_t n = 0; n < length; n += 5 * H)
        for (int32_t m = 0; m < 64 && n + m < length; ++m) x[static_cast<size_t>(n + m)] += (m % 2 ? 0.8 : -0.8);
    return x;
}

// An opened instance and what a finished job leaves it with.
struct Rig
{
    Rig() { plug.OnHostOpen(); }

    void Set(int idx, double value)
    {
        plug.GetParam(idx)->Set(value);
        plug.OnParameterChange(idx);
    }

    // The clip current, its frames and contour, the region applied, the render reset.
    void LoadClip(const std::vector<double>& l, const std::vector<double>* r = nullptr, double start = 0.0,
                  double end = 1.0)
    {
        const int32_t length = static_cast<int32_t>(l.size());
        AudioFile& clip = plug.mClips[plug.mCurrentClip];
        clip.Clear();
        clip.left.Append(l.data(), length);
        if (r) clip.right.Append(r->data(), length);
        clip.channelCount = r ? 2 : 1;
        clip.sampleRate = clip.sourceRate = 44100.0;
        clip.length = clip.sourceLength = length;
        plug.mClipLength = length;

        AnalysisContext context;
        context.tables = &plug.mFftTables;
        context.transform = &plug.mAnalysisTransform;
        context.window = &plug.mAnalysisWindow;
        FftBufferList& list0 = *plug.mFrameLists[0];
        FftBufferList& list1 = *plug.mFrameLists[1];
        ReleaseFramesAndColumns(list0, list1, *plug.mSpectrograph);
        for (ChannelAnalysisState& state : plug.mAnalysisState) state.ResetForClip(N, H);
        while (plug.mAnalysisState[0].input.consumed < length)
            ASSERT_GE(AnalyseClipFrames(context, list0, plug.mAnalysisState[0], list1, plug.mAnalysisState[1], clip,
                                        length),
                      0);
        ASSERT_TRUE(plug.mContour.BuildForClip(list0, N / 2, *plug.mContourPeaks));
        SetRegion(start, end);
        plug.ResetAfterJob();
    }
    void SetRegion(double start, double end)
    {
        plug.GetParam(kRegionStart)->Set(start);
        plug.GetParam(kRegionEnd)->Set(end);
        plug.ApplyRegion();
    }
    int32_t Frames() const { return plug.mFrameLists[0]->Count(); }

    // One process call of n samples; the outputs land in out0 / out1.
    void Block(int n)
    {
        out0.assign(static_cast<size_t>(n), 0.25);
        out1.assign(static_cast<size_t>(n), 0.25);
        std::vector<double> in(static_cast<size_t>(n), 0.0);
        double* inputs[2] = {in.data(), in.data()};
        double* outputs[2] = {out0.data(), out1.data()};
        plug.ProcessBlock(inputs, outputs, n);
    }
    // Blocks of `block` samples until `total`; both channels appended, with the gain of every
    // sample: the start-up ramp advanced once per sample, times the output gain.
    void Render(int total, int block)
    {
        for (int done = 0; done < total; done += block)
        {
            OnePoleRamp ramp = plug.mStartupRamp;
            for (int k = 0; k < block; ++k) gains.push_back(ramp.Advance() * plug.mOutputGain);
            Block(block);
            left.insert(left.end(), out0.begin(), out0.end());
            right.insert(right.end(), out1.begin(), out1.end());
        }
    }
    // A start-up ramp that reaches 1 within a few blocks, so outputs compare across runs.
    void FastRamp() { plug.mStartupRamp.Setup(0.0, 44100.0); }
    // The play position moving by `rate` frames per step, with no transient slide.
    void FixRate(double rate)
    {
        plug.mNominalRate = plug.mTransientRate = plug.mCurrentRate = rate;
    }
    bool Silent() const
    {
        for (double v : out0)
            if (v != 0.0) return false;
        for (double v : out1)
            if (v != 0.0) return false;
        return true;
    }

    RenderPlug plug;
    std::vector<double> out0, out1, left, right, gains;
};

double Energy(const std::vector<double>& x, size_t from = 0)
{
    double e = 0.0;
    for (size_t n = from; n < x.size(); ++n) e += x[n] * x[n];
    return e;
}

// ---------------------------------------------------------------------------
// Level and timing

TEST(RenderLevel, SteadySineComesOutAtThreeQuartersOfItsAmplitudeTimesTheGain)
{
    Rig rig;
    constexpr int32_t k0 = 93; // a bin centre: 93 * 44100 / 4096 Hz
    const std::vector<double> x = Sine(40 * H, k0, 0.5);
    rig.LoadClip(x);
    rig.Set(kBlurPure, 1.0);
    // The default "Level" is unity up to the rounding of its ln(10)/20 constant (1.4e-14).
    EXPECT_NEAR(rig.plug.mOutputGain, 1.0, 1e-13) << "\"Level\" at its default is unity gain";
    rig.Set(kPlay, 1.0);
    constexpr int kBlock = 512;
    rig.Render(24 * H, kBlock);

    // Output sample t is clip sample t - 3H (one silent hop, then the hop after frame m
    // holds samples (m - 3) H ...); from 6H on, the four overlapping frames are steady.
    double worst = 0.0;
    for (int32_t t = 6 * H; t < 24 * H; ++t)
    {
        const size_t at = static_cast<size_t>(t);
        const double expected = 0.75 * x[at - 3 * H] * rig.gains[at];
        worst = std::max(worst, std::fabs(rig.left[at] - expected));
        ASSERT_EQ(rig.right[at], rig.left[at]) << "a mono clip plays on both outputs";
    }
    // Rounding of the transforms and the phase sums: ~1e-15 per value. 1e-10 is far below
    // a level error (1 % of 0.375 would be 3.75e-3).
    EXPECT_LT(worst, 1e-10);
}

TEST(RenderTiming, AfterAJobTheFirstHopIsSilentAndTheGainRampsUpFromZero)
{
    Rig rig;
    rig.LoadClip(Sine(20 * H, 50, 0.5));
    rig.Set(kPlay, 1.0);
    rig.Block(H);
    EXPECT_TRUE(rig.Silent());
    // One advance per sample from 0: 1 - c^H after the first hop (about 0.96 at 44.1 kHz).
    const double c = rig.plug.mStartupRamp.coefficient;
    EXPECT_NEAR(rig.plug.mStartupRamp.value, 1.0 - std::pow(c, H), 1e-12);
    rig.Block(H);
    EXPECT_GT(Energy(rig.out0), 0.0);
}

// The start-up fade lasts its 50 ms whatever the host's block size: after a job end the
// ramp advances once per sample of every render call, silent stopped ones included, so
// 3 x 2205 samples on (ramp at 1 - 1e-9) every sample is within 0.1 % of what the same
// render gives at full gain. Advanced once per block it would still be at 28 % (blocks of
// 64), 2 % (1024) or 0.3 % (8192) there.
struct FadeCase
{
    const char* name;
    int block;
    bool stoppedFirst; // the samples after the job end are silent stopped blocks, then Play
};

void PrintTo(const FadeCase& row, std::ostream* out)
{
    *out << row.name;
}

class RenderStartUpFade : public ::testing::TestWithParam<FadeCase>
{
};

TEST_P(RenderStartUpFade, ReachesFullLevelWithinThreeTimesItsLengthAtAnyBlockSize)
{
    const FadeCase& row = GetParam();
    constexpr int kFade = 2205; // 50 ms at 44.1 kHz
    const std::vector<double> x = Clicks(40 * H);
    Rig fading, full;
    for (Rig* rig : {&fading, &full})
    {
        rig->LoadClip(x);
        rig->Set(kBlurPure, 1.0); // no random draws: both renders read the same frames
        if (row.stoppedFirst) rig->Render(3 * kFade, row.block);
    }
    EXPECT_EQ(Energy(fading.left), 0.0) << "stopped blocks are silent";
    for (Rig* rig : {&fading, &full})
    {
        rig->left.clear();
        rig->Set(kPlay, 1.0);
    }
    full.plug.mStartupRamp.coefficient = 0.0; // value 1 from the first sample on
    full.plug.mStartupRamp.step = 1.0;

    fading.Render(3 * kFade + 2 * 8192, row.block);
    full.Render(3 * kFade + 2 * 8192, row.block);
    const size_t from = row.stoppedFirst ? 0 : 3 * kFade;
    double reference = 0.0;
    for (size_t t = from; t < full.left.size(); ++t)
    {
        ASSERT_NEAR(fading.left[t], full.left[t], 1e-3 * std::fabs(full.left[t]) + 1e-15) << "sample " << t;
        reference = std::max(reference, std::fabs(full.left[t]));
    }
    EXPECT_GT(reference, 0.1) << "the comparison covers sound, not only silence";
    EXPECT_GT(fading.plug.mStartupRamp.value, 0.999);
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, RenderStartUpFade,
    ::testing::Values(FadeCase{"Playing64", 64, false}, FadeCase{"Playing1024", 1024, false},
                      FadeCase{"Playing8192", 8192, false}, FadeCase{"StoppedFirst64", 64, true},
                      FadeCase{"StoppedFirst1024", 1024, true}, FadeCase{"StoppedFirst8192", 8192, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RenderTiming, StopAndRestartResumeInsideTheSameHop)
{
    const std::vector<double> x = Clicks(30 * H);
    Rig reference, paused;
    for (Rig* rig : {&reference, &paused})
    {
        rig->LoadClip(x);
        rig->FastRamp();
        rig->Set(kPlay, 1.0);
    }
    reference.Render(3000, 100);

    paused.Render(1500, 100);
    const double position = paused.plug.mPlayPosition;
    const int32_t readIndex = paused.plug.mHopReadIndex;
    EXPECT_NE(readIndex, N - H) << "stopped in the middle of a hop";
    paused.Set(kStop, 1.0);
    for (int b = 0; b < 5; ++b)
    {
        paused.Block(100);
        ASSERT_TRUE(paused.Silent());
    }
    EXPECT_EQ(paused.plug.mPlayPosition, position);
    EXPECT_EQ(paused.plug.mHopReadIndex, readIndex);
    paused.Set(kPlay, 1.0);
    paused.Render(1500, 100);

    ASSERT_EQ(paused.left.size(), reference.left.size());
    // The ramp has reached 1 in both runs up to rounding of the gain (1e-16 relative).
    for (size_t n = 0; n < reference.left.size(); ++n)
        ASSERT_NEAR(paused.left[n], reference.left[n], 1e-12) << "sample " << n;
    EXPECT_GT(Energy(reference.left, 1500), 1e-3);
}

// ---------------------------------------------------------------------------
// The frame step on the instance

// 20 frames; region 0.25 ... 0.75 gives s = 5, e = 15.
struct StepRig : Rig
{
    StepRig()
    {
        LoadClip(Clicks(20 * H), nullptr, 0.25, 0.75);
        EXPECT_EQ(Frames(), 20);
        EXPECT_EQ(plug.mRegionStartFrame, 5);
        EXPECT_EQ(plug.mRegionEndFrame, 15);
    }
    void ScramblePhases()
    {
        for (int c = 0; c < 2; ++c)
            for (int32_t k = 0; k <= B; ++k) plug.mPhaseAccumulator[c][k] = 1e5 + k;
    }
    // After a reset each accumulator is frame 0's phase plus one wrapped advance.
    bool PhasesRestarted() const
    {
        const Complex* first = plug.mFrameLists[0]->Frame(0)->Data();
        for (int32_t k = 0; k < B; ++k)
            if (std::fabs(plug.mPhaseAccumulator[0][k] - first[k].im) > kPi + 1e-9) return false;
        return true;
    }
};

TEST(RenderFrameStep, CrossingTheRegionEndCarriesTheOvershootAndRestartsThePhases)
{
    StepRig rig;
    rig.FixRate(0.5);
    rig.plug.mPlayPosition = 14.8;
    rig.ScramblePhases();
    rig.plug.AdvanceFrame();
    EXPECT_NEAR(rig.plug.mPlayPosition, 5.3, 1e-12);
    EXPECT_EQ(rig.plug.mFrameIndex, 5);
    EXPECT_NEAR(rig.plug.mFrameFraction, 0.3, 1e-12);
    EXPECT_TRUE(rig.PhasesRestarted());

    rig.ScramblePhases();
    rig.plug.AdvanceFrame(); // 5.8: inside, no restart
    EXPECT_NEAR(rig.plug.mPlayPosition, 5.8, 1e-12);
    EXPECT_FALSE(rig.PhasesRestarted());
}

TEST(RenderFrameStep, ForwardReverseTurnsAtExactlyOneFrameBeforeTheEnd)
{
    StepRig rig;
    rig.Set(kDir, 2.0);
    rig.FixRate(0.5);
    rig.plug.mPlayPosition = 14.8;
    rig.ScramblePhases();
    rig.plug.AdvanceFrame();
    EXPECT_EQ(rig.plug.mPlayPosition, 14.0);
    EXPECT_EQ(rig.plug.mTravelDirection, 1);
    EXPECT_TRUE(rig.PhasesRestarted());
    rig.plug.AdvanceFrame();
    EXPECT_EQ(rig.plug.mPlayPosition, 13.5) << "now travelling backward";
}

TEST(RenderFrameStep, ContourAtTheNewPositionSetsTheRateOfTheNextStep)
{
    StepRig rig;
    rig.plug.mNominalRate = 1.0;
    rig.plug.mTransientRate = 0.1;
    rig.plug.mCurrentRate = 0.75;
    rig.plug.mPlayPosition = 7.0;
    rig.plug.AdvanceFrame();
    // The move used the previous rate; the contour is read at the new position.
    EXPECT_DOUBLE_EQ(rig.plug.mPlayPosition, 7.75);
    const VariableLengthArray<double>& c = rig.plug.mContour.Shaped();
    ASSERT_EQ(c.Count(), 20);
    const double expected = 0.25 * c[7] + 0.75 * c[8];
    EXPECT_DOUBLE_EQ(rig.plug.mContourValue, expected);
    EXPECT_DOUBLE_EQ(rig.plug.mCurrentRate, 1.0 + expected * (0.1 - 1.0));
    bool varies = false;
    for (int32_t i = 1; i < 20; ++i) varies = varies || c[i] != c[0];
    EXPECT_TRUE(varies) << "the clip's contour is not flat, so the rate check means something";
}

TEST(RenderFrameStep, WanderFactorOneAndTimeZeroChoosesEveryStepAnew)
{
    StepRig rig;
    rig.Set(kBlurPure, 1.0); // the wander's draws are the only ones
    rig.Set(kWEnab, 1.0);
    rig.Set(kWander, 1.0);
    rig.Set(kWStay, 0.0);
    rig.Set(kWPref, 0.4);
    rig.FixRate(0.25);
    rig.plug.mPlayPosition = 10.0;
    for (int step = 0; step < 200; ++step)
    {
        uint32_t z = rig.plug.mRandomZ, w = rig.plug.mRandomW;
        MwcUniform(z, w);
        const bool forward = MwcUniform(z, w) <= 0.4;
        const double before = rig.plug.mPlayPosition;
        rig.plug.AdvanceFrame();
        ASSERT_EQ(rig.plug.mWanderCounter, 0);
        ASSERT_EQ(rig.plug.mRandomZ, z) << "two draws per step";
        ASSERT_EQ(rig.plug.mRandomW, w);
        double moved = rig.plug.mPlayPosition - before;
        if (moved > 5.0) moved -= 10.0; // a wrap over the region of 10 frames
        if (moved < -5.0) moved += 10.0;
        ASSERT_NEAR(moved, forward ? 0.25 : -0.25, 1e-9) << "step " << step;
    }
}

TEST(RenderFrameStep, WanderTimeOfOneHopGivesTwoStepExcursionsAndTurningWanderOffStopsOne)
{
    StepRig rig;
    rig.Set(kBlurPure, 1.0);
    rig.Set(kWEnab, 1.0);
    rig.Set(kWander, 1.0);
    rig.plug.mWanderTime = H * 1000.0 / 44100.0;
    rig.FixRate(0.25);
    rig.plug.mPlayPosition = 10.0;
    rig.plug.AdvanceFrame();
    EXPECT_EQ(rig.plug.mWanderCounter, 1);
    const int32_t travel = rig.plug.mTravelDirection;
    const uint32_t z = rig.plug.mRandomZ;
    rig.plug.AdvanceFrame();
    EXPECT_EQ(rig.plug.mWanderCounter, 0);
    EXPECT_EQ(rig.plug.mTravelDirection, travel);
    EXPECT_EQ(rig.plug.mRandomZ, z) << "the second step of an excursion draws nothing";

    rig.plug.mWanderCounter = 5;
    rig.plug.mTravelDirection = 1;
    rig.Set(kWEnab, 0.0);
    EXPECT_EQ(rig.plug.mWanderCounter, 0);
    const double before = rig.plug.mPlayPosition;
    rig.plug.AdvanceFrame();
    EXPECT_DOUBLE_EQ(rig.plug.mPlayPosition, before + 0.25) << "back to the playback direction (forward)";
}

TEST(RenderFrameStep, ResetPhasesTakesFrameZeroOfEachChannelAndLeavesTheTopBin)
{
    Rig rig;
    const std::vector<double> l = Clicks(8 * H), r = Sine(8 * H, 300, 0.4);
    rig.LoadClip(l, &r);
    for (int c = 0; c < 2; ++c)
        for (int32_t k = 0; k <= B; ++k) rig.plug.mPhaseAccumulator[c][k] = 77.0;
    rig.plug.ResetPhases();
    for (int c = 0; c < 2; ++c)
    {
        const Complex* first = rig.plug.mFrameLists[c]->Frame(0)->Data();
        for (int32_t k = 0; k < B; ++k) ASSERT_EQ(rig.plug.mPhaseAccumulator[c][k], first[k].im);
        EXPECT_EQ(rig.plug.mPhaseAccumulator[c][B], 77.0);
    }
}

// ---------------------------------------------------------------------------
// Regions and lists that cannot be played: silence, the position held, nothing drawn.

struct UnplayableCase
{
    const char* name;
    double start, end;   // region fractions
    int32_t endFrameSet; // > 0: the end frame afterwards (a clip with fewer frames than the region)
    bool dropFrames;     // the frame lists emptied while the clip stays
};

class RenderUnplayable : public ::testing::TestWithParam<UnplayableCase>
{
};

TEST_P(RenderUnplayable, PlaysSilenceWithThePositionHeld)
{
    const UnplayableCase& c = GetParam();
    Rig rig;
    rig.LoadClip(Clicks(20 * H), nullptr, c.start, c.end);
    if (c.endFrameSet > 0) rig.plug.mRegionEndFrame = c.endFrameSet;
    if (c.dropFrames)
        ReleaseFramesAndColumns(*rig.plug.mFrameLists[0], *rig.plug.mFrameLists[1], *rig.plug.mSpectrograph);
    rig.Set(kPlay, 1.0);
    rig.plug.mPlayPosition = 12.5;
    const uint32_t z = rig.plug.mRandomZ;
    for (int b = 0; b < 12; ++b)
    {
        rig.Block(512);
        ASSERT_TRUE(rig.Silent()) << "block " << b;
    }
    EXPECT_EQ(rig.plug.mPlayPosition, 12.5);
    EXPECT_EQ(rig.plug.mRandomZ, z);
    EXPECT_TRUE(std::isfinite(rig.plug.mPositionFraction));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RenderUnplayable,
    ::testing::Values(UnplayableCase{"EndBeforeStart", 0.6, 0.4, 0, false},
                      // Both ends inside frame 10: the move could never come back into the region.
                      UnplayableCase{"StartAndEndInOneFrame", 0.51, 0.52, 0, false},
                      UnplayableCase{"RegionPastTheFrames", 0.0, 1.0, 25, false},
                      UnplayableCase{"NoFrames", 0.0, 1.0, 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RenderUnplayableRegion, PlaybackResumesWhenTheRegionChanges)
{
    Rig rig;
    rig.LoadClip(Clicks(20 * H), nullptr, 0.6, 0.4);
    rig.Set(kPlay, 1.0);
    rig.Render(4 * H, 512);
    EXPECT_EQ(Energy(rig.left), 0.0);
    rig.SetRegion(0.0, 1.0);
    rig.left.clear();
    rig.Render(4 * H, 512);
    EXPECT_GT(Energy(rig.left), 0.0);
}

// ---------------------------------------------------------------------------
// Audition, envelope, channels

TEST(RenderAudition, ReachingTheClipEndInsideABlockSilencesTheRestAndLeavesAudition)
{
    Rig rig;
    std::vector<double> x(5000);
    for (size_t n = 0; n < x.size(); ++n) x[n] = 0.1 + n / 10000.0;
    rig.LoadClip(x); // the job end: the start-up ramp at 0
    rig.Set(kAudition, 1.0);
    EXPECT_TRUE(rig.plug.mAudition);
    rig.plug.mPlayPosition = 4900.0;
    // The audition is scaled like the render: the ramp advanced once per sample, times the
    // output gain (no envelope).
    OnePoleRamp ramp = rig.plug.mStartupRamp;
    rig.Block(256);
    for (int n = 0; n < 100; ++n)
        ASSERT_EQ(rig.out0[n], x[static_cast<size_t>(4900 + n)] * (ramp.Advance() * rig.plug.mOutputGain))
            << n;
    for (int n = 100; n < 256; ++n) ASSERT_EQ(rig.out0[n], 0.0);
    for (double v : rig.out1) ASSERT_EQ(v, 0.0) << "a one-channel audition sounds on output 0 only";
    EXPECT_FALSE(rig.plug.mAudition);
    EXPECT_EQ(rig.plug.mPlayPosition, 0.0);
    EXPECT_EQ(rig.plug.GetParam(kAudition)->Value(), 0.0);
}

TEST(RenderAudition, StereoClipPlaysBothChannelsAndWrapsThePosition)
{
    Rig rig;
    std::vector<double> l(3000, 0.5), r(3000, -0.25);
    rig.LoadClip(l, &r);
    rig.Set(kAudition, 1.0);
    rig.Block(1000);
    ASSERT_GT(rig.out0[999], 0.0);
    EXPECT_DOUBLE_EQ(rig.out1[999] / rig.out0[999], -0.5) << "each output from its own channel";
    EXPECT_EQ(rig.plug.mPlayPosition, 1000.0);
    rig.Block(1000);
    rig.Block(1000);
    EXPECT_EQ(rig.plug.mPlayPosition, 0.0) << "3000 samples on: wrapped by the clip length";
    EXPECT_TRUE(rig.plug.mAudition) << "the block ended exactly at the clip end";
}

TEST(RenderEnvelope, GainIsConstantWithinABlockAndTakenAtThePosition)
{
    const std::vector<double> x = Clicks(30 * H);
    Rig flat, faded;
    for (Rig* rig : {&flat, &faded})
    {
        rig->LoadClip(x);
        rig->Set(kPlay, 1.0);
    }
    const double fadeIn[8] = {0.0, 0.0, 1.0, 1.0, 1.0, 1.0, 1.0, 0.0}; // 0 -> 1 over the clip
    faded.plug.mEnvelope.SetNodes(fadeIn);
    int checkedBlocks = 0;
    for (int b = 0; b < 40; ++b)
    {
        flat.Block(700);
        faded.Block(700);
        const double expected = faded.plug.mPlayPosition / faded.Frames();
        double ratio = std::nan("");
        for (int n = 0; n < 700; ++n)
        {
            if (std::fabs(flat.out0[n]) < 1e-6) continue;
            const double r = faded.out0[n] / flat.out0[n];
            if (std::isnan(ratio)) ratio = r;
            ASSERT_NEAR(r, ratio, 1e-12) << "block " << b << " sample " << n;
        }
        if (!std::isnan(ratio))
        {
            EXPECT_NEAR(ratio, expected, 1e-12) << "block " << b;
            ++checkedBlocks;
        }
    }
    EXPECT_GT(checkedBlocks, 30);
}

TEST(RenderChannels, StereoClipRendersEachChannelFromItsOwnFrames)
{
    Rig rig;
    const std::vector<double> l = Sine(20 * H, 60, 0.5), r = Sine(20 * H, 200, 0.5);
    rig.LoadClip(l, &r);
    rig.FastRamp();
    rig.Set(kBlurPure, 1.0);
    rig.Set(kPlay, 1.0);
    rig.Render(12 * H, 1024);
    double difference = 0.0;
    for (size_t n = 6 * H; n < rig.left.size(); ++n) difference += std::fabs(rig.left[n] - rig.right[n]);
    EXPECT_GT(difference, 1.0);
    EXPECT_GT(Energy(rig.right, 6 * H), 1.0);
}

// ---------------------------------------------------------------------------
// Frame pool, displays, frame set-up

TEST(RenderHousekeeping, FramePoolLosesAtMostTenSpareFramesPerBlock)
{
    Rig rig;
    rig.LoadClip(Clicks(4 * H));
    for (int f = 0; f < 25; ++f) rig.plug.mFramePool->Give(new WdlFft);
    const int32_t spare = rig.plug.mFramePool->Count();
    ASSERT_EQ(spare, 25);
    for (int32_t expected : {15, 5, 0})
    {
        rig.Block(64);
        EXPECT_EQ(rig.plug.mFramePool->Count(), expected);
    }
}

TEST(RenderHousekeeping, WithoutAClipThePoolIsKeptAndTheMetersStillRun)
{
    Rig rig;
    rig.plug.mFramePool->Give(new WdlFft);
    rig.plug.mMeters[0].meanSquare = 0.5;
    rig.Block(64);
    EXPECT_EQ(rig.plug.mFramePool->Count(), 1);
    EXPECT_LT(rig.plug.mMeters[0].meanSquare, 0.5) << "fed with the zeros of the block";
    EXPECT_DOUBLE_EQ(rig.plug.mMeterReadings[0], MeterReading(rig.plug.mMeters[0].meanSquare));
}

TEST(RenderHousekeeping, DisplaysAndMetersFollowTheirIntervals)
{
    Rig rig;
    rig.LoadClip(Clicks(30 * H));
    rig.Set(kRateSame, 1.0); // no slide on transients: the rate stays nominal
    rig.Set(kRateNom, 0.5);  // nominal rate 10^-1.5
    rig.Set(kPlay, 1.0);
    const int32_t interval = rig.plug.mDisplayInterval;
    ASSERT_EQ(interval, 4410);
    rig.plug.mPositionFraction = -1.0;
    rig.Render(4096, 1024);
    EXPECT_EQ(rig.plug.mPositionFraction, -1.0) << "4096 samples: no display update yet";
    rig.Block(1024);
    EXPECT_DOUBLE_EQ(rig.plug.mPositionFraction, rig.plug.mPlayPosition / rig.Frames());
    EXPECT_DOUBLE_EQ(rig.plug.mRateNeedleValue, RateNeedle(rig.plug.mCurrentRate, false));
    EXPECT_NEAR(rig.plug.mRateNeedleValue, 0.5, 1e-12) << "10^-1.5 on the normal range";
    EXPECT_EQ(rig.plug.mDisplayCountdown, interval);
    EXPECT_DOUBLE_EQ(rig.plug.mMeterReadings[0], MeterReading(rig.plug.mMeters[0].meanSquare));
    EXPECT_GT(rig.plug.mMeterReadings[0], 0.0);
}

TEST(RenderHousekeeping, FrameSetUpOnALoadedClipRestartsFromFrameZeroWithEmptyBuffers)
{
    Rig rig;
    rig.LoadClip(Clicks(20 * H));
    rig.Set(kPlay, 1.0);
    rig.Render(5 * H + 100, 512);
    ASSERT_GT(rig.plug.mPlayPosition, 1.0);
    rig.Set(kFftSize, 2.0);
    EXPECT_EQ(rig.plug.mPlayPosition, 0.0);
    EXPECT_EQ(rig.plug.mHopReadIndex, N - H);
    for (int c = 0; c < 2; ++c)
        for (int32_t n = 0; n < N; ++n)
        {
            ASSERT_EQ(rig.plug.mOutputHop[c][n], 0.0);
            ASSERT_EQ(rig.plug.mOverlapAdd[c][n], 0.0);
            ASSERT_EQ(rig.plug.mPhaseAccumulator[c][n], 0.0);
        }
    EXPECT_EQ(rig.Frames(), 20) << "the frames stay";
    rig.Render(3 * H, 512);
    EXPECT_GT(Energy(rig.left), 0.0);
}
} // namespace

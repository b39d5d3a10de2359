// The render path on a real instance (null host callback) with clips loaded through the
// job: level, timing, transport, audition, envelope, channels, the frames it makes,
// displays.
#include "RenderSignals.h"
#include "analysis/PeakCache.h"
#include "analysis/SpectrographData.h"
#include "engine/FrameSource.h"
#include "engine/RenderStep.h"
#include "engine/Synthesis.h"
#include "plugin/Zorvelt.h"
#include "support/InstanceClips.h"
#include "support/InstanceEditor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <ostream>
#include <vector>

namespace
{
using rendersignals::Clicks;
using rendersignals::Sine;

constexpr double kPi = 3.14159265358979323846;
constexpr int32_t N = kAnalysisSize;
constexpr int32_t H = kHop;
constexpr int32_t B = kTopBin;

class RenderPlug : public Zorvelt
{
public:
    RenderPlug() : Zorvelt(&ZorveltEditor::Create) {}
    bool IsHostPlaying() override { return hostPlaying; }
    bool hostPlaying = false;
};

// An opened instance and what a finished job leaves it with.
struct Rig
{
    Rig() { plug.OnHostOpen(); }

    void Set(int idx, double value)
    {
        plug.GetParam(idx)->Set(value);
        plug.OnParameterChange(idx);
    }

    // The clip loaded through the job (its frames and contour), the region applied, the
    // render reset.
    void LoadClip(const std::vector<double>& l, const std::vector<double>* r = nullptr, double start = 0.0,
                  double end = 1.0)
    {
        ASSERT_GT(instanceclips::Load(plug, l, r), 0);
        SetRegion(start, end);
        plug.ResetAfterJob();
    }
    void SetRegion(double start, double end)
    {
        plug.GetParam(kRegionStart)->Set(start);
        plug.GetParam(kRegionEnd)->Set(end);
        plug.ApplyRegion();
    }
    int32_t Frames() const { return plug.Analysis().FrameCount(); }
    int64_t Transforms() const { return plug.Analysis().Frames().TransformCount(); }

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
            OnePoleRamp ramp = plug.GetRenderer().StartupRamp();
            for (int k = 0; k < block; ++k) gains.push_back(ramp.Advance() * plug.OutputGain());
            Block(block);
            left.insert(left.end(), out0.begin(), out0.end());
            right.insert(right.end(), out1.begin(), out1.end());
        }
    }
    // A start-up ramp that reaches 1 within a few blocks, so outputs compare across runs.
    void FastRamp() { plug.GetRenderer().StartupRamp().Setup(0.0, 44100.0); }
    bool Silent() const { return rendersignals::Silent(out0, out1); }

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
    EXPECT_NEAR(rig.plug.OutputGain(), 1.0, 1e-13) << "\"Level\" at its default is unity gain";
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
    const double c = rig.plug.GetRenderer().StartupRamp().coefficient;
    EXPECT_NEAR(rig.plug.GetRenderer().StartupRamp().value, 1.0 - std::pow(c, H), 1e-12);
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
    full.plug.GetRenderer().StartupRamp().coefficient = 0.0; // value 1 from the first sample on
    full.plug.GetRenderer().StartupRamp().step = 1.0;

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
    EXPECT_GT(fading.plug.GetRenderer().StartupRamp().value, 0.999);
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
    const double position = paused.plug.GetRenderer().Position();
    const int32_t readIndex = paused.plug.GetRenderer().HopReadIndex();
    EXPECT_NE(readIndex, N - H) << "stopped in the middle of a hop";
    paused.Set(kStop, 1.0);
    for (int b = 0; b < 5; ++b)
    {
        paused.Block(100);
        ASSERT_TRUE(paused.Silent());
    }
    EXPECT_EQ(paused.plug.GetRenderer().Position(), position);
    EXPECT_EQ(paused.plug.GetRenderer().HopReadIndex(), readIndex);
    paused.Set(kPlay, 1.0);
    paused.Render(1500, 100);

    ASSERT_EQ(paused.left.size(), reference.left.size());
    // The ramp has reached 1 in both runs up to rounding of the gain (1e-16 relative).
    for (size_t n = 0; n < reference.left.size(); ++n)
        ASSERT_NEAR(paused.left[n], reference.left[n], 1e-12) << "sample " << n;
    EXPECT_GT(Energy(reference.left, 1500), 1e-3);
}

// ---------------------------------------------------------------------------
// Regions the frames cannot play (the frame step itself: tests/engine/RendererTest.cpp)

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
    EXPECT_TRUE(rig.plug.Auditioning());
    rig.plug.GetRenderer().SetPosition(4900.0);
    // The audition is scaled like the render: the ramp advanced once per sample, times the
    // output gain (no envelope).
    OnePoleRamp ramp = rig.plug.GetRenderer().StartupRamp();
    rig.Block(256);
    for (int n = 0; n < 100; ++n)
        ASSERT_EQ(rig.out0[n], x[static_cast<size_t>(4900 + n)] * (ramp.Advance() * rig.plug.OutputGain()))
            << n;
    for (int n = 100; n < 256; ++n) ASSERT_EQ(rig.out0[n], 0.0);
    for (double v : rig.out1) ASSERT_EQ(v, 0.0) << "a one-channel audition sounds on output 0 only";
    EXPECT_FALSE(rig.plug.Auditioning());
    EXPECT_EQ(rig.plug.GetRenderer().Position(), 0.0);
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
    EXPECT_EQ(rig.plug.GetRenderer().Position(), 1000.0);
    rig.Block(1000);
    rig.Block(1000);
    EXPECT_EQ(rig.plug.GetRenderer().Position(), 0.0) << "3000 samples on: wrapped by the clip length";
    EXPECT_TRUE(rig.plug.Auditioning()) << "the block ended exactly at the clip end";
}

TEST(RenderEnvelope, GainIsConstantWithinABlockAndTakenAtThePosition)
{
    const std::vector<double> x = Clicks(30 * H);
    Rig flat, faded;
    // The envelope comes with a restored state; a block ends the restore in both rigs.
    const double fadeIn[8] = {0.0, 0.0, 1.0, 1.0, 1.0, 1.0, 1.0, 0.0}; // 0 -> 1 over the clip
    ASSERT_TRUE(instanceclips::Restore(faded.plug, std::string(), fadeIn));
    ASSERT_TRUE(instanceclips::Restore(flat.plug));
    for (Rig* rig : {&flat, &faded})
    {
        rig->Block(64);
        rig->LoadClip(x);
        rig->Set(kPlay, 1.0);
    }
    int checkedBlocks = 0;
    for (int b = 0; b < 40; ++b)
    {
        flat.Block(700);
        faded.Block(700);
        const double expected = faded.plug.GetRenderer().Position() / faded.Frames();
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
// The frames playback makes, displays, frame set-up

// At normal speed each hop reads a window one frame further on: one new frame per hop and
// channel (its predecessor is kept), whatever the blur; slowed down the window moves a
// frame in many hops; a region the source can keep whole is made once, then only played.
// The regions start in the middle of the clip, away from the frames the job made at its
// start.
TEST(RenderHousekeeping, PlaybackMakesOnlyTheFramesItDoesNotKeep)
{
    struct Row
    {
        const char* name;
        double rateNom;     // "RateNom": 0 is normal speed, 1/3 ten times slower
        double blur;        // ms
        double regionEnd;   // fraction of the clip; the region starts at frame 150
        int64_t firstPass;  // transforms over the frame steps 3 ... 42
        int64_t secondPass; // over the steps 43 ... 82
    };
    // 300 frames per channel; blur 1000 ms spans 43 of them at 44.1 kHz. Step k plays
    // position 150 + k (150 + k / 10 ten times slower). The region's start is kept and
    // complete from the first step on (tested below), so the 30-frame region's wrap at
    // step 30 makes nothing; after the first pass everything is kept.
    const Row rows[] = {
        {"normal speed, short blur", 0.0, 10.0, 1.0, 2 * 40, 2 * 40},
        {"normal speed, longest blur", 0.0, 1000.0, 1.0, 2 * 40, 2 * 40},
        {"ten times slower, short blur", 1.0 / 3.0, 10.0, 1.0, 2 * 4, 2 * 4},
        {"a region of 30 frames, kept whole", 0.0, 10.0, 0.6, 2 * 27, 0},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        Rig rig;
        const std::vector<double> l = Sine(300 * H, 60, 0.5), r = Sine(300 * H, 90, 0.5);
        rig.LoadClip(l, &r, 0.5, row.regionEnd);
        rig.Set(kRateSame, 1.0);
        rig.Set(kRateNom, row.rateNom);
        rig.Set(kBlurSame, 1.0);
        rig.Set(kBlurNom, row.blur);
        rig.Set(kPlay, 1.0);
        rig.Render(2 * H, H); // frame steps 1 and 2
        const int64_t start = rig.Transforms();
        rig.Render(40 * H, H);
        EXPECT_EQ(rig.Transforms() - start, row.firstPass);
        const int64_t middle = rig.Transforms();
        rig.Render(40 * H, H);
        EXPECT_EQ(rig.Transforms() - middle, row.secondPass);
    }
}

// The job makes the frames playback from the clip's start reads first (a whole blur
// window at the positions 0 and 1, since the first frame step moves before it reads), so
// neither the call that ends the job nor the first hop makes any.
TEST(RenderHousekeeping, PlaybackFromTheStartFindsItsFramesMade)
{
    Rig rig;
    const std::vector<double> l = Sine(100 * H, 60, 0.5), r = Sine(100 * H, 90, 0.5);
    ASSERT_GT(instanceclips::Load(rig.plug, l, &r), 0);
    const int64_t made = rig.Transforms();
    EXPECT_EQ(made, 2 * (FrameSourceWindow(rig.plug.Analysis().Frames().Capacity()) + 1));
    EXPECT_EQ(made, 2 * 44);
    rig.Set(kBlurSame, 1.0);
    rig.Set(kBlurNom, 1000.0);
    rig.Set(kPlay, 1.0);
    rig.Render(H, H); // the first frame step: the window at position 1
    EXPECT_EQ(rig.Transforms(), made);
}

// A stereo clip of 300 frames whose region, frames 120 ... 270, is longer than the frames
// the source keeps; normal speed and the longest blur (1000 ms).
void LoadALongRegionAtTheLongestBlur(Rig& rig)
{
    const std::vector<double> l = Sine(300 * H, 60, 0.5), r = Sine(300 * H, 90, 0.5);
    rig.LoadClip(l, &r, 0.4, 0.9);
    rig.Set(kRateSame, 1.0);
    rig.Set(kRateNom, 0.0);
    rig.Set(kBlurSame, 1.0);
    rig.Set(kBlurNom, 1000.0);
}

// Forward playback of a region longer than the frames the source keeps: the frames at
// the region's start are kept and made a few at a time ahead of the wrap, so no hop makes
// more than its own new frame and those, not even the one that wraps back to a whole
// window of the longest blur (44 frames per channel made at once otherwise).
TEST(RenderHousekeeping, AWrapToTheRegionsStartFindsItsFramesMade)
{
    Rig rig;
    LoadALongRegionAtTheLongestBlur(rig);
    ASSERT_GT(150, rig.plug.Analysis().Frames().Capacity());
    rig.Set(kPlay, 1.0);
    rig.Render(2 * H, H); // the first window, made at once
    int64_t most = 0;
    int wraps = 0;
    for (int hop = 0; hop < 320; ++hop)
    {
        const double before = rig.plug.GetRenderer().Position();
        const int64_t made = rig.Transforms();
        rig.Render(H, H);
        most = std::max(most, rig.Transforms() - made);
        wraps += rig.plug.GetRenderer().Position() < before ? 1 : 0;
    }
    EXPECT_EQ(wraps, 2);
    EXPECT_LE(most, 2 * (1 + 2 + 1)) << "per channel: its new frame, the kept ones' budget and a predecessor";
}

// Where a jump lands on frames not at hand, the calls before the hop that reads there make
// them a few at a time (at most kAheadTransformsPerCall and a predecessor each), so that no
// call makes more, not even the hop's: a wrap to the region's end in reverse (kept ahead
// like the start's), the reverse wraps of wander going forward (foreseen a hop ahead), and
// a "Jump to ..." pressed right after a frame step (16 calls before the hop at block 64).
// The longest blur: a window of 43 frames and a predecessor per channel.
TEST(RenderHousekeeping, AJumpsFramesAreMadeAFewACallBeforeTheHopThatReadsThem)
{
    enum Press
    {
        kNone,
        kRandom,
        kEnd,
        kBeginning
    };
    struct Row
    {
        const char* name;
        double direction; // "Dir"
        bool wander;
        Press press; // pressed after every twelfth frame step
        int block;
        int minJumps; // frame steps that land more than a frame away, at the least
    };
    const Row rows[] = {
        {"reverse through the region, at block 64", 1.0, false, kNone, 64, 2},
        {"reverse through the region, at a hop's block", 1.0, false, kNone, H, 2},
        {"wander at its largest, forward", 0.0, true, kNone, 64, 2},
        {"Jump to Random", 0.0, false, kRandom, 64, 20},
        {"Jump to End in reverse, at a hop's block", 1.0, false, kEnd, H, 20},
        {"Jump to Beginning, at a hop's block", 0.0, false, kBeginning, H, 20},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        Rig rig;
        LoadALongRegionAtTheLongestBlur(rig);
        ASSERT_GT(150, rig.plug.Analysis().Frames().Capacity());
        rig.Set(kDir, row.direction);
        if (row.wander)
        {
            rig.Set(kWEnab, 1.0);
            rig.Set(kWander, 1.0);
            rig.Set(kWStay, 0.0);
        }
        rig.Set(kPlay, 1.0);
        rig.Render(4 * H, row.block); // the first windows, made as playback starts

        const Renderer& renderer = rig.plug.GetRenderer();
        int64_t most = 0;
        int jumps = 0, steps = 0, notAtHand = 0;
        for (int call = 0; call < 300 * H / row.block; ++call)
        {
            const double before = renderer.Position();
            const bool stepped = renderer.SamplesToNextStep() == H;
            steps += stepped ? 1 : 0;
            if (row.press != kNone && stepped && steps % 12 == 6)
            {
                const int param = row.press == kRandom ? kPosRand : row.press == kEnd ? kPosEnd : kPosBegin;
                rig.Set(param, 1.0);
                rig.Set(param, 0.0);
                // Where the next step's hop reads (rate 1: one frame on, forward), when it is in reach.
                const auto i = static_cast<int32_t>(renderer.Position()) + 1;
                if (row.press == kRandom && i + 43 <= rig.Frames())
                    notAtHand += rig.plug.Analysis().Frames().TransformsMissing(0, i, i + 42) > 40 ? 1 : 0;
            }
            const int64_t made = rig.Transforms();
            rig.Block(row.block);
            most = std::max(most, rig.Transforms() - made);
            jumps += std::fabs(renderer.Position() - before) > 1.5 ? 1 : 0;
        }
        EXPECT_GE(jumps, row.minJumps);
        if (row.press == kRandom)
        {
            EXPECT_GE(notAtHand, 5) << "jumps that land where almost none of the window is at hand";
        }
        EXPECT_LE(most, kAheadTransformsPerCall + 1);
    }
}

// The frames kept are those a wrap of the playback direction lands on: the region's start
// forward and bouncing, before its end in reverse; in reverse the start's stay kept where
// the clip's end cuts the end's window to what one call makes anyway, and where the source
// holds no whole window of the longest blur beside the kept ones (a host above 393 kHz).
TEST(RenderHousekeeping, TheFramesKeptAreWhereAWrapOfTheDirectionLands)
{
    struct Row
    {
        const char* name;
        double direction;
        double regionEnd;
        double hostRate;
        int32_t keptFirst;
        int32_t keptLast;
    };
    // 300 frames; the region starts at frame 60. The longest blur spans 43 frames at 44.1 kHz
    // and, at 400 kHz, 384 (the most a source holds), cut at the clip's end.
    const Row rows[] = {
        {"forward", 0.0, 0.9, 44100.0, 60, 102},
        {"bouncing", 2.0, 0.9, 44100.0, 60, 102},
        {"reverse", 1.0, 0.9, 44100.0, 269, 299},
        {"reverse, the region's end 30 frames before the clip's", 1.0, 0.8, 44100.0, 239, 281},
        {"reverse, to the clip's end", 1.0, 1.0, 44100.0, 60, 102},
        {"reverse, a host at 400 kHz", 1.0, 0.9, 400000.0, 60, 299},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        Rig rig;
        rig.LoadClip(Sine(300 * H, 60, 0.5), nullptr, 0.2, row.regionEnd);
        rig.plug.SetSampleRateFromHost(row.hostRate);
        rig.Set(kBlurSame, 1.0);
        rig.Set(kBlurNom, 1000.0);
        rig.Set(kDir, row.direction);
        rig.Set(kPlay, 1.0);
        rig.Render(2 * H, 512);
        const FrameSource& source = rig.plug.Analysis().Frames();
        EXPECT_EQ(source.KeptFirst(), row.keptFirst);
        EXPECT_EQ(source.KeptLast(), row.keptLast);
    }
}

// What plays does not depend on which frames are at hand, made ahead, kept or forgotten:
// the default source against one that holds every frame of the clip, bit for bit, through
// wraps, wander, jumps and changes of direction, blur and "Pure", at blocks small and odd.
TEST(RenderHousekeeping, WhatPlaysDoesNotDependOnTheFramesAtHand)
{
    const std::vector<double> l = Sine(200 * H, 60, 0.5), r = Clicks(200 * H);
    Rig small, whole;
    for (Rig* rig : {&small, &whole})
    {
        rig->LoadClip(l, &r, 0.3, 0.8);
        rig->FastRamp();
    }
    whole.plug.Analysis().SetFrameCapacity(whole.Frames() + 2);
    whole.plug.ResetAfterJob();
    small.plug.ResetAfterJob();
    ASSERT_LT(small.plug.Analysis().Frames().Capacity(), 100);
    struct Change
    {
        int at; // the call before which it comes
        int param;
        double value;
    };
    const Change changes[] = {
        {0, kBlurNom, 1000.0},  {0, kWEnab, 1.0},     {0, kWander, 0.4},       {0, kWStay, 0.05},
        {0, kPlay, 1.0},        {300, kPosRand, 1.0}, {301, kPosRand, 0.0},    {500, kDir, 1.0},
        {900, kPosRand, 1.0},   {901, kPosRand, 0.0}, {1200, kBlurNom, 300.0}, {1400, kDir, 2.0},
        {1700, kBlurPure, 1.0}, {1900, kPosEnd, 1.0}, {1901, kPosEnd, 0.0},    {2100, kBlurPure, 0.0},
        {2100, kDir, 0.0},      {2300, kWander, 1.0}, {2300, kWStay, 0.0},
    };
    for (int call = 0; call < 2600; ++call)
    {
        for (const Change& change : changes)
            if (change.at == call)
                for (Rig* rig : {&small, &whole}) rig->Set(change.param, change.value);
        const int n = call % 3 == 0 ? 64 : 37 + (call * 53) % 700;
        for (Rig* rig : {&small, &whole}) rig->Block(n);
        for (int k = 0; k < n; ++k)
        {
            ASSERT_EQ(small.out0[k], whole.out0[k]) << "call " << call << " sample " << k;
            ASSERT_EQ(small.out1[k], whole.out1[k]) << "call " << call << " sample " << k;
        }
        small.left.insert(small.left.end(), small.out0.begin(), small.out0.end());
    }
    EXPECT_GT(Energy(small.left), 1.0);
    EXPECT_GT(small.Transforms(), whole.Transforms() + 200) << "the default source forgot and made again";
}

TEST(RenderHousekeeping, WithoutAClipTheMetersStillRun)
{
    Rig rig;
    double one[1] = {1.0}, other[1] = {1.0};
    rig.plug.GetRenderer().ApplyGainAndMeters(one, other, 1, 1.0, 1.0); // a level on the meters
    const double level = rig.plug.GetRenderer().Meter(0).meanSquare;
    ASSERT_GT(level, 0.0);
    rig.Block(64);
    EXPECT_LT(rig.plug.GetRenderer().Meter(0).meanSquare, level) << "fed with the zeros of the block";
    EXPECT_DOUBLE_EQ(rig.plug.GetRenderer().MeterReadingValue(0),
                     MeterReading(rig.plug.GetRenderer().Meter(0).meanSquare));
}

TEST(RenderHousekeeping, DisplaysAndMetersFollowTheirIntervals)
{
    Rig rig;
    rig.LoadClip(Clicks(30 * H));
    rig.Set(kRateSame, 1.0); // no slide on transients: the rate stays nominal
    rig.Set(kRateNom, 0.5);  // nominal rate 10^-1.5
    rig.Set(kPlay, 1.0);
    const int32_t interval = rig.plug.GetRenderer().DisplayInterval();
    ASSERT_EQ(interval, 4410);
    rig.plug.GetRenderer().SetDisplayCountdown(interval); // the job's blocks counted down too
    const double fraction = rig.plug.GetRenderer().PositionFraction();
    rig.Render(4096, 1024);
    ASSERT_GT(rig.plug.GetRenderer().Position(), 0.0);
    EXPECT_EQ(rig.plug.GetRenderer().PositionFraction(), fraction) << "4096 samples: no display update yet";
    rig.Block(1024);
    EXPECT_DOUBLE_EQ(rig.plug.GetRenderer().PositionFraction(),
                     rig.plug.GetRenderer().Position() / rig.Frames());
    EXPECT_DOUBLE_EQ(rig.plug.GetRenderer().RateNeedleValue(),
                     RateNeedle(rig.plug.GetRenderer().CurrentRate(), false));
    EXPECT_NEAR(rig.plug.GetRenderer().RateNeedleValue(), 0.5, 1e-12) << "10^-1.5 on the normal range";
    EXPECT_EQ(rig.plug.GetRenderer().DisplayCountdown(), interval);
    EXPECT_DOUBLE_EQ(rig.plug.GetRenderer().MeterReadingValue(0),
                     MeterReading(rig.plug.GetRenderer().Meter(0).meanSquare));
    EXPECT_GT(rig.plug.GetRenderer().MeterReadingValue(0), 0.0);
}

TEST(RenderHousekeeping, FrameSetUpOnALoadedClipRestartsFromFrameZeroWithEmptyBuffers)
{
    Rig rig;
    rig.LoadClip(Clicks(20 * H));
    rig.Set(kPlay, 1.0);
    rig.Render(5 * H + 100, 512);
    ASSERT_GT(rig.plug.GetRenderer().Position(), 1.0);
    rig.Set(kFftSize, 2.0);
    EXPECT_EQ(rig.plug.GetRenderer().Position(), 0.0);
    EXPECT_EQ(rig.plug.GetRenderer().HopReadIndex(), N - H);
    for (int c = 0; c < 2; ++c)
        for (int32_t n = 0; n < N; ++n)
        {
            ASSERT_EQ(rig.plug.GetRenderer().OutputHop(c)[n], 0.0);
            ASSERT_EQ(rig.plug.GetRenderer().OverlapAdd(c)[n], 0.0);
            ASSERT_EQ(rig.plug.GetRenderer().PhaseAccumulator(c)[n], 0.0);
        }
    EXPECT_EQ(rig.Frames(), 20) << "the frames stay";
    rig.Render(3 * H, 512);
    EXPECT_GT(Energy(rig.left), 0.0);
}
} // namespace

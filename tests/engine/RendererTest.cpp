// The renderer on its own: frames (a frame source of the clip) and a contour made by the
// analysis functions, the settings and the random generator handed over as the instance
// hands them: the frame step (moves, wraps, bounces, wander, contour, phases) and the
// regions it cannot play.
#include "engine/Renderer.h"
#include "RenderSignals.h"
#include "analysis/AnalysisRig.h"
#include "analysis/PeakCache.h"
#include "analysis/TransientContour.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
using rendersignals::Clicks;
using rendersignals::Sine;

constexpr double kPi = 3.14159265358979323846;
constexpr int32_t N = kAnalysisSize;
constexpr int32_t H = kHop;
constexpr int32_t B = kTopBin;

// A renderer, the analysis of one clip as the job leaves it, and the settings, generator
// and output blocks the instance would pass.
struct RendererRig
{
    RendererRig()
    {
        renderer.Setup();
        renderer.SetEngineRate(44100.0);
        settings.hopMs = HopMilliseconds(44100.0, 44100.0);
    }

    // The clip's frames and contour, the region from its fractions, the job end's reset.
    void Load(const std::vector<double>& l, const std::vector<double>* r = nullptr, double start = 0.0,
              double end = 1.0)
    {
        rig::MakeClip(clip, l, r ? *r : std::vector<double>());
        ASSERT_GT(analysis.RunFrameStage(clip), 0);
        ASSERT_TRUE(analysis.BuildContour(contourPeaks));
        ASSERT_TRUE(analysis.PrepareSource(clip));
        frameCount = analysis.frames;
        const double frames = Frames();
        const double length = static_cast<double>(l.size());
        settings.region =
            RegionIndices{static_cast<int32_t>(start * frames), static_cast<int32_t>(end * frames),
                          static_cast<int32_t>(start * length), static_cast<int32_t>(end * length)};
        renderer.ResetAfterJob(View(), settings.region.startFrame);
    }
    AnalysisView View()
    {
        AnalysisView view;
        view.channels[0] = FrameView{analysis.source.Frames(0), frameCount};
        view.channels[1] = FrameView{analysis.source.Frames(1), clip.channelCount > 1 ? frameCount : 0};
        view.source = &analysis.source;
        view.contour = contour.Shaped().Data();
        view.contourCount = contour.Shaped().Count();
        view.clipChannels = clip.channelCount;
        return view;
    }
    // Frame 0 of channel c, as the source makes it.
    const Complex* FrameZero(int c) { return analysis.Frame(c, 0)->Data(); }
    int32_t Frames() const { return frameCount; }
    void Step() { renderer.AdvanceFrame(View(), settings, random); }
    // The play position moving by `rate` frames per step, with no transient slide.
    void FixRate(double rate)
    {
        settings.nominalRate = settings.transientRate = rate;
        renderer.SetCurrentRate(rate);
    }
    // One playing block of n samples, as the instance renders it (unity gain, no envelope).
    void Block(int n)
    {
        out0.assign(static_cast<size_t>(n), 0.0);
        out1.assign(static_cast<size_t>(n), 0.0);
        renderer.RenderHops(View(), settings, random, out0.data(), out1.data(), n);
        renderer.ApplyGainAndMeters(out0.data(), out1.data(), n, 1.0, 1.0);
        if (renderer.DisplayDue(n)) renderer.UpdatePositionFraction(Frames());
    }
    bool Silent() const { return rendersignals::Silent(out0, out1); }

    rig::AnalysisRig analysis;
    AudioClip clip;
    int32_t frameCount = 0; // the frames the view offers
    const TransientContour& contour = analysis.contour;
    PeakCache contourPeaks;
    Renderer renderer;
    RenderSettings settings;
    MwcRandom random;
    std::vector<double> out0, out1;
};

// 20 frames; region 0.25 ... 0.75 gives s = 5, e = 15.
struct StepRig : RendererRig
{
    StepRig()
    {
        Load(Clicks(20 * H), nullptr, 0.25, 0.75);
        EXPECT_EQ(Frames(), 20);
        EXPECT_EQ(settings.region.startFrame, 5);
        EXPECT_EQ(settings.region.endFrame, 15);
    }
    void ScramblePhases()
    {
        for (int c = 0; c < 2; ++c)
            for (int32_t k = 0; k <= B; ++k) renderer.PhaseAccumulator(c)[k] = 1e5 + k;
    }
    // After a reset each accumulator is frame 0's phase plus one wrapped advance.
    bool PhasesRestarted()
    {
        const Complex* first = FrameZero(0);
        for (int32_t k = 0; k < B; ++k)
            if (std::fabs(renderer.PhaseAccumulator(0)[k] - first[k].im) > kPi + 1e-9) return false;
        return true;
    }
};

TEST(RendererFrameStep, CrossingTheRegionEndCarriesTheOvershootAndRestartsThePhases)
{
    StepRig rig;
    rig.FixRate(0.5);
    rig.renderer.SetPosition(14.8);
    rig.ScramblePhases();
    rig.Step();
    EXPECT_NEAR(rig.renderer.Position(), 5.3, 1e-12);
    EXPECT_EQ(rig.renderer.FrameIndex(), 5);
    EXPECT_NEAR(rig.renderer.FrameFraction(), 0.3, 1e-12);
    EXPECT_TRUE(rig.PhasesRestarted());

    rig.ScramblePhases();
    rig.Step(); // 5.8: inside, no restart
    EXPECT_NEAR(rig.renderer.Position(), 5.8, 1e-12);
    EXPECT_FALSE(rig.PhasesRestarted());
}

TEST(RendererFrameStep, ForwardReverseTurnsAtExactlyOneFrameBeforeTheEnd)
{
    StepRig rig;
    rig.settings.direction = kMoveForwardReverse;
    rig.FixRate(0.5);
    rig.renderer.SetPosition(14.8);
    rig.ScramblePhases();
    rig.Step();
    EXPECT_EQ(rig.renderer.Position(), 14.0);
    EXPECT_EQ(rig.renderer.TravelDirection(), 1);
    EXPECT_TRUE(rig.PhasesRestarted());
    rig.Step();
    EXPECT_EQ(rig.renderer.Position(), 13.5) << "now travelling backward";
}

TEST(RendererFrameStep, ContourAtTheNewPositionSetsTheRateOfTheNextStep)
{
    StepRig rig;
    rig.settings.nominalRate = 1.0;
    rig.settings.transientRate = 0.1;
    rig.renderer.SetCurrentRate(0.75);
    rig.renderer.SetPosition(7.0);
    rig.Step();
    // The move used the previous rate; the contour is read at the new position.
    EXPECT_DOUBLE_EQ(rig.renderer.Position(), 7.75);
    const VariableLengthArray<double>& c = rig.contour.Shaped();
    ASSERT_EQ(c.Count(), 20);
    const double expected = 0.25 * c[7] + 0.75 * c[8];
    EXPECT_DOUBLE_EQ(rig.renderer.ContourValue(), expected);
    EXPECT_DOUBLE_EQ(rig.renderer.CurrentRate(), 1.0 + expected * (0.1 - 1.0));
    bool varies = false;
    for (int32_t i = 1; i < 20; ++i) varies = varies || c[i] != c[0];
    EXPECT_TRUE(varies) << "the clip's contour is not flat, so the rate check means something";
}

TEST(RendererFrameStep, WanderFactorOneAndTimeZeroChoosesEveryStepAnew)
{
    StepRig rig;
    rig.settings.pure = true; // the wander's draws are the only ones
    rig.settings.wander.enabled = true;
    rig.settings.wander.factor = 1.0;
    rig.settings.wander.timeMs = 0.0;
    rig.settings.wander.preference = 0.4;
    rig.FixRate(0.25);
    rig.renderer.SetPosition(10.0);
    for (int step = 0; step < 200; ++step)
    {
        uint32_t z = rig.random.z, w = rig.random.w;
        MwcUniform(z, w);
        const bool forward = MwcUniform(z, w) <= 0.4;
        const double before = rig.renderer.Position();
        rig.Step();
        ASSERT_EQ(rig.renderer.WanderCounter(), 0);
        ASSERT_EQ(rig.random.z, z) << "two draws per step";
        ASSERT_EQ(rig.random.w, w);
        double moved = rig.renderer.Position() - before;
        if (moved > 5.0) moved -= 10.0; // a wrap over the region of 10 frames
        if (moved < -5.0) moved += 10.0;
        ASSERT_NEAR(moved, forward ? 0.25 : -0.25, 1e-9) << "step " << step;
    }
}

TEST(RendererFrameStep, WanderTimeOfOneHopGivesTwoStepExcursionsAndTurningWanderOffStopsOne)
{
    StepRig rig;
    rig.settings.pure = true;
    rig.settings.wander.enabled = true;
    rig.settings.wander.factor = 1.0;
    rig.settings.wander.timeMs = H * 1000.0 / 44100.0;
    rig.FixRate(0.25);
    rig.renderer.SetPosition(10.0);
    rig.Step();
    EXPECT_EQ(rig.renderer.WanderCounter(), 1);
    const int32_t travel = rig.renderer.TravelDirection();
    const uint32_t z = rig.random.z;
    rig.Step();
    EXPECT_EQ(rig.renderer.WanderCounter(), 0);
    EXPECT_EQ(rig.renderer.TravelDirection(), travel);
    EXPECT_EQ(rig.random.z, z) << "the second step of an excursion draws nothing";

    rig.renderer.SetWanderCounter(5);
    rig.renderer.SetTravelDirection(1);
    rig.settings.wander.enabled = false; // and what the "W.Enab" reaction does:
    rig.renderer.SetWanderCounter(0);
    EXPECT_EQ(rig.renderer.WanderCounter(), 0);
    const double before = rig.renderer.Position();
    rig.Step();
    EXPECT_DOUBLE_EQ(rig.renderer.Position(), before + 0.25) << "back to the playback direction (forward)";
}

TEST(RendererFrameStep, ResetPhasesTakesFrameZeroOfEachChannelAndLeavesTheTopBin)
{
    RendererRig rig;
    const std::vector<double> l = Clicks(8 * H), r = Sine(8 * H, 300, 0.4);
    rig.Load(l, &r);
    for (int c = 0; c < 2; ++c)
        for (int32_t k = 0; k <= B; ++k) rig.renderer.PhaseAccumulator(c)[k] = 77.0;
    rig.renderer.ResetPhases(rig.View());
    for (int c = 0; c < 2; ++c)
    {
        const Complex* first = rig.FrameZero(c);
        for (int32_t k = 0; k < B; ++k) ASSERT_EQ(rig.renderer.PhaseAccumulator(c)[k], first[k].im);
        EXPECT_EQ(rig.renderer.PhaseAccumulator(c)[B], 77.0);
    }
}

// ---------------------------------------------------------------------------
// Regions and lists that cannot be played: silence, the position held, nothing drawn.

struct UnplayableCase
{
    const char* name;
    double start, end;   // region fractions
    int32_t endFrameSet; // > 0: the end frame afterwards (a clip with fewer frames than the region)
    bool dropFrames;     // no frames offered while the clip stays
};

class RendererUnplayable : public ::testing::TestWithParam<UnplayableCase>
{
};

TEST_P(RendererUnplayable, PlaysSilenceWithThePositionHeld)
{
    const UnplayableCase& c = GetParam();
    RendererRig rig;
    rig.Load(Clicks(20 * H), nullptr, c.start, c.end);
    if (c.endFrameSet > 0) rig.settings.region.endFrame = c.endFrameSet;
    if (c.dropFrames) rig.frameCount = 0;
    rig.renderer.SetPosition(12.5);
    const uint32_t z = rig.random.z;
    for (int b = 0; b < 12; ++b)
    {
        rig.Block(512);
        ASSERT_TRUE(rig.Silent()) << "block " << b;
    }
    EXPECT_EQ(rig.renderer.Position(), 12.5);
    EXPECT_EQ(rig.random.z, z);
    EXPECT_TRUE(std::isfinite(rig.renderer.PositionFraction()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RendererUnplayable,
    ::testing::Values(UnplayableCase{"EndBeforeStart", 0.6, 0.4, 0, false},
                      // Both ends inside frame 10: the move could never come back into the region.
                      UnplayableCase{"StartAndEndInOneFrame", 0.51, 0.52, 0, false},
                      UnplayableCase{"RegionPastTheFrames", 0.0, 1.0, 25, false},
                      UnplayableCase{"NoFrames", 0.0, 1.0, 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

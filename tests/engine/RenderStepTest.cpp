// The frame step's position logic: moves with wraps and bounces, the wander choice,
// and the frame index kept inside the list.
#include "engine/RenderStep.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// One hop of 1024 samples at 44100 Hz, about 23.22 ms.
constexpr double kHopMs = 1024 * 1000.0 / 44100.0;

// One call of MovePosition: position and travel direction before, then both after it. Travel is 0
// going forward and 1 going back, and the reset flag reports a wrap or a turn.
struct MoveCase
{
    const char* name;
    int32_t move;
    int32_t travelBefore;
    double p;
    double rate;
    double expectedP;
    int32_t expectedTravel;
    bool expectedReset;
};

class PositionMoves : public ::testing::TestWithParam<MoveCase>
{
};

// Region s = 10, e = 20 throughout.
TEST_P(PositionMoves, MoveWrapAndBounce)
{
    const MoveCase& c = GetParam();
    double p = c.p;
    int32_t travel = c.travelBefore;
    // Position and travel are updated in place, so the locals start as inputs and hold the results
    // afterwards.
    const bool reset = MovePosition(c.move, c.rate, 10, 20, p, travel);
    EXPECT_DOUBLE_EQ(p, c.expectedP);
    EXPECT_EQ(travel, c.expectedTravel);
    EXPECT_EQ(reset, c.expectedReset);
}

INSTANTIATE_TEST_SUITE_P(
    Region10To20, PositionMoves,
    ::testing::Values(
        MoveCase{"ForwardInside", kMoveForward, 1, 12.0, 0.5, 12.5, 0, false},
        // Crossing the end at e + 0.3 continues at s + 0.3, phases restarted.
        MoveCase{"ForwardWrapCarriesTheOvershoot", kMoveForward, 0, 19.8, 0.5, 10.3, 0, true},
        MoveCase{"ForwardExactlyAtTheEndWraps", kMoveForward, 0, 19.0, 1.0, 10.0, 0, true},
        MoveCase{"ReverseInside", kMoveReverse, 0, 12.0, 0.5, 11.5, 1, false},
        MoveCase{"ReverseExactlyAtTheStartStays", kMoveReverse, 0, 11.0, 1.0, 10.0, 1, false},
        MoveCase{"ReverseWrap", kMoveReverse, 0, 10.2, 0.5, 19.7, 1, true},
        // Forward-reverse turns at exactly e - 1 and s + 1.
        MoveCase{"BounceAtTheEnd", kMoveForwardReverse, 0, 19.8, 0.5, 19.0, 1, true},
        MoveCase{"BounceAtTheStart", kMoveForwardReverse, 1, 10.2, 0.5, 11.0, 0, true},
        MoveCase{"ForwardReverseTravellingBack", kMoveForwardReverse, 1, 15.0, 0.25, 14.75, 1, false},
        MoveCase{"ForwardReverseTravellingOn", kMoveForwardReverse, 0, 15.0, 0.25, 15.25, 0, false},
        MoveCase{"UnknownMoveHolds", 7, 1, 15.0, 0.25, 15.0, 1, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WanderChoice, DisabledDrawsNothingAndFollowsTheDirection)
{
    uint32_t z = 1, w = 2;
    int32_t counter = 0;
    WanderSettings wander;
    // A factor of 1 would let the wander act if it were enabled, so the untouched generator state
    // shows that the enabled flag is tested before any draw.
    wander.factor = 1.0;
    for (int32_t direction : {0, 1, 2}) EXPECT_EQ(ChooseMove(direction, 0, counter, wander, kHopMs, z, w), direction);
    EXPECT_EQ(z, 1u);
    EXPECT_EQ(w, 2u);
}

TEST(WanderChoice, FactorOneAndTimeZeroChoosesAnewEveryStep)
{
    // Counter stays 0, two draws per step; forward exactly when the second draw <= preference.
    WanderSettings wander{true, 1.0, 0.0, 0.3};
    uint32_t z = 0xFFFFEDCB, w = 0x1234;
    // A second copy of the generator state replays the expected draws beside the code under test.
    uint32_t rz = z, rw = w;
    int32_t counter = 0;
    int forward = 0;
    for (int step = 0; step < 2000; ++step)
    {
        const int32_t m = ChooseMove(2, 0, counter, wander, kHopMs, z, w);
        EXPECT_EQ(counter, 0);
        // The first draw decides whether to wander at all. With factor 1 its value does not
        // matter, but it has to be consumed to stay in step.
        MwcUniform(rz, rw);
        const double u2 = MwcUniform(rz, rw);
        ASSERT_EQ(m, u2 <= 0.3 ? kMoveForward : kMoveReverse);
        forward += m == kMoveForward;
    }
    // Equal state after 2000 steps means that no step drew more or fewer than two numbers.
    EXPECT_EQ(z, rz);
    // 2000 steps at probability 0.3: 600 expected, standard deviation 20.5; +-100 is ~5 sigma.
    EXPECT_NEAR(forward, 600, 100);
}

TEST(WanderChoice, OneHopOfTimeGivesTwoStepExcursions)
{
    // The fields are enabled, factor, time in milliseconds and forward preference. One hop of time
    // leaves one further step after the choice, so the counter alternates between 1 and 0.
    WanderSettings wander{true, 1.0, kHopMs, 0.5};
    uint32_t z = 0xFFFFEDCB, w = 0x1234;
    int32_t counter = 0;
    int32_t travel = 0;
    for (int excursion = 0; excursion < 50; ++excursion)
    {
        const int32_t first = ChooseMove(2, travel, counter, wander, kHopMs, z, w);
        EXPECT_EQ(counter, 1);
        travel = first; // the move sets the travel direction
        const uint32_t zBefore = z;
        // The counter is 1 whichever way the first step went, so the direction can only come from
        // travel. That is why travel must be updated between the calls.
        const int32_t second = ChooseMove(2, travel, counter, wander, kHopMs, z, w);
        EXPECT_EQ(second, first);
        EXPECT_EQ(counter, 0);
        EXPECT_EQ(z, zBefore) << "the excursion's second step draws nothing";
    }
}

TEST(WanderChoice, FactorBelowTheDrawKeepsTheDirectionAfterOneDraw)
{
    // With factor 0 the first draw fails, so the direction 1 is returned as given. No second
    // number is drawn and the 100 ms excursion never starts.
    WanderSettings wander{true, 0.0, 100.0, 0.5};
    uint32_t z = 5, w = 6;
    uint32_t rz = z, rw = w;
    int32_t counter = 0;
    EXPECT_EQ(ChooseMove(1, 0, counter, wander, kHopMs, z, w), 1);
    MwcUniform(rz, rw);
    EXPECT_EQ(z, rz);
    EXPECT_EQ(counter, 0);
}

TEST(WanderChoice, StepsAreTheTimeInHopsRoundedHalfUp)
{
    EXPECT_EQ(WanderSteps(0.0, kHopMs), 0);
    EXPECT_EQ(WanderSteps(kHopMs, kHopMs), 1);
    EXPECT_EQ(WanderSteps(1.49 * kHopMs, kHopMs), 1);
    EXPECT_EQ(WanderSteps(1.501 * kHopMs, kHopMs), 2);
    // A hop of 1.0 makes the quotient exactly 0.5; a multiple of kHopMs might round to either side
    // of the half.
    EXPECT_EQ(WanderSteps(0.5, 1.0), 1) << "exactly half rounds up";
    EXPECT_EQ(WanderSteps(5000.0, kHopMs), 215); // 5000 / 23.22 = 215.3
    // A zero hop and a NaN time both give 0 steps, as neither quotient could be converted to an
    // integer.
    EXPECT_EQ(WanderSteps(100.0, 0.0), 0);
    EXPECT_EQ(WanderSteps(std::nan(""), kHopMs), 0);
}

TEST(FrameLocation, IndexAndNextFrameStayInsideTheList)
{
    // i is the whole part of p, j the frame after it and f the fraction between them, for a list
    // of 10. At 9.5 the fraction stays 0.5 but j repeats frame 9, so blending the two is harmless.
    // Positions outside the list and NaN give j = i and f = 0.
    struct Row
    {
        double p;
        int32_t i, j;
        double f;
    } rows[] = {
        {0.0, 0, 1, 0.0},   {3.25, 3, 4, 0.25}, {9.5, 9, 9, 0.5}, // last frame: j = i
        {10.0, 9, 9, 0.0},  {57.0, 9, 9, 0.0},                    // past the list: the last frame
        {-0.5, 0, 0, 0.0},  {std::nan(""), 0, 0, 0.0},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.p);
        const FrameSpot spot = LocateFrame(r.p, 10);
        EXPECT_EQ(spot.i, r.i);
        EXPECT_EQ(spot.j, r.j);
        EXPECT_DOUBLE_EQ(spot.f, r.f);
    }
    // With one frame there is no next one, so j must stay at 0 even for a fractional position.
    const FrameSpot single = LocateFrame(0.7, 1);
    EXPECT_EQ(single.i, 0);
    EXPECT_EQ(single.j, 0);
}

TEST(HopDuration, HostRateFirstThenEngineRate)
{
    // A positive host rate wins over the engine rate: 1024 samples at 48000 Hz last 21.33 ms. With
    // both rates zero the result is 0 and not a division by zero, and WanderSteps accepts that
    // value.
    EXPECT_DOUBLE_EQ(HopMilliseconds(48000.0, 44100.0), 1024 * 1000.0 / 48000.0);
    EXPECT_DOUBLE_EQ(HopMilliseconds(0.0, 44100.0), kHopMs);
    EXPECT_EQ(HopMilliseconds(0.0, 0.0), 0.0);
}
} // namespace

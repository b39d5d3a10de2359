/*
 * Pins down the numeric behaviour of the engine's growable buffers, smoothers and level
 * conversions. The container tests fix the slack of 32 elements added on growth, when storage is
 * reused, and what survives a growth or a refused request. The smoother tests run Setup before
 * feeding samples and compare the state with the closed exponential form. A meter follower's mean
 * square then goes through MeterReading, which links the smoothing tests to the level tables.
 */
#include "engine/Containers.h"
#include "engine/Smoothers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Growth allocates the request plus 32: 4096 gives 4128 and 4129 gives 4161. A request that fits
// keeps both pointer and capacity, yet SizeAndZero still clears old contents, as the 5.0 at index
// 10 shows.
TEST(ResizableBufferTest, GrowsWithSlackAndKeepsLargerCapacity)
{
    ResizableBuffer b;
    EXPECT_EQ(b.capacity, 0);
    EXPECT_EQ(b.data, nullptr);
    ASSERT_TRUE(b.SizeAndZero(4096));
    EXPECT_EQ(b.capacity, 4128);
    const double* storage = b.data;
    for (int32_t i = 0; i < 4128; ++i) ASSERT_EQ(b[i], 0.0);
    b[10] = 5.0;
    ASSERT_TRUE(b.SizeAndZero(4000));
    EXPECT_EQ(b.capacity, 4128);
    EXPECT_EQ(b.data, storage);
    EXPECT_EQ(b[10], 0.0);
    ASSERT_TRUE(b.Reserve(4128));
    EXPECT_EQ(b.data, storage);
    ASSERT_TRUE(b.Reserve(4129));
    EXPECT_EQ(b.capacity, 4161);
}

TEST(ContainersTest, SizesWhoseCapacityWouldOverflowAreRefused)
{
    ResizableBuffer b;
    ASSERT_TRUE(b.Reserve(10));
    const double* storage = b.data;
    // INT32_MAX - 31 is the smallest refused size, since adding 32 passes INT32_MAX by one.
    for (int32_t s : {INT32_MAX, INT32_MAX - 31})
    {
        SCOPED_TRACE(s);
        EXPECT_FALSE(b.Reserve(s));
        EXPECT_EQ(b.capacity, 42);
        EXPECT_EQ(b.data, storage);
    }

    VariableLengthArray<int> a;
    ASSERT_TRUE(a.Resize(3));
    a[0] = 7;
    EXPECT_FALSE(a.Reserve(INT32_MAX));
    EXPECT_FALSE(a.Resize(INT32_MAX - 1));
    EXPECT_EQ(a.Capacity(), 35);
    // A successful Reserve resets the count, but a refused one must leave count, capacity and
    // elements as they were.
    EXPECT_EQ(a.Count(), 3);
    EXPECT_EQ(a[0], 7);
}

TEST(VariableLengthArrayTest, ReserveKeepsValuesButResetsCount)
{
    VariableLengthArray<double> a;
    ASSERT_TRUE(a.Reserve(0));
    EXPECT_EQ(a.Capacity(), 32);
    EXPECT_EQ(a.Count(), 0);
    a.SetCount(10);
    for (int32_t i = 0; i < 10; ++i) a[i] = 1.5 * i;

    // The ten counted values are copied into the new storage and the remaining slots are zeroed,
    // although the count drops to 0. A caller has to set the count again after reserving.
    ASSERT_TRUE(a.Reserve(100));
    EXPECT_EQ(a.Capacity(), 132);
    EXPECT_EQ(a.Count(), 0);
    for (int32_t i = 0; i < 10; ++i) EXPECT_EQ(a[i], 1.5 * i) << i;
    for (int32_t i = 10; i < 132; ++i) ASSERT_EQ(a[i], 0.0) << i;
}

TEST(VariableLengthArrayTest, ResizeGrowsOnlyPastCapacityAndKeepsElements)
{
    VariableLengthArray<int> a;
    ASSERT_TRUE(a.Resize(5));
    EXPECT_EQ(a.Capacity(), 37);
    for (int i = 0; i < 5; ++i) a[i] = i + 1;
    const int* storage = a.Data();
    // 37 equals the capacity left by Resize(5), so this is the largest size that fits without
    // moving the storage.
    ASSERT_TRUE(a.Resize(37));
    EXPECT_EQ(a.Data(), storage);
    EXPECT_EQ(a.Count(), 37);
    ASSERT_TRUE(a.Resize(3));
    ASSERT_TRUE(a.Resize(60)); // grows: only the current 3 elements carry over
    EXPECT_EQ(a.Count(), 60);
    EXPECT_EQ(a.Capacity(), 92);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(a[i], i + 1);
    // Index 3 held 4 before the array shrank to 3. It lay outside the count when the array grew,
    // so it was not copied and reads 0.
    EXPECT_EQ(a[3], 0);
}

TEST(VariableLengthArrayTest, SetCountStaysWithinCapacityAndReleaseEmpties)
{
    VariableLengthArray<unsigned char> a;
    // Without storage the capacity is 0, so the count is clamped to 0.
    a.SetCount(5);
    EXPECT_EQ(a.Count(), 0);
    ASSERT_TRUE(a.Reserve(0));
    a.SetCount(100);
    EXPECT_EQ(a.Count(), 32);
    a.SetCount(-1);
    EXPECT_EQ(a.Count(), 0);
    a.Release();
    EXPECT_EQ(a.Capacity(), 0);
    EXPECT_EQ(a.Data(), nullptr);
}

TEST(OnePoleRampTest, StartUpRampAt44100)
{
    OnePoleRamp ramp;
    ramp.Setup(ramp.time, 44100.0);
    // A second Setup replaces the first. 0.05 s at 44100 is 2205 samples, so the coefficient is
    // e^(-6.91/2205), and the value stays at 0 until Advance.
    ramp.Setup(0.05, 44100.0);
    EXPECT_NEAR(ramp.coefficient, std::exp(-6.91 / 2205.0), 1e-16);
    EXPECT_NEAR(ramp.coefficient, 0.99687, 1e-5);
    EXPECT_EQ(ramp.value, 0.0);
    ramp.Advance();
    EXPECT_EQ(ramp.value, ramp.step);
    EXPECT_NEAR(ramp.value, 0.00313, 1e-5);
    // Starts at 1 because one Advance has already run, making 2205 in total, the full ramp length.
    for (int i = 1; i < 2205; ++i) ramp.Advance();
    // 1 - e^-6.91 = 0.999003; 2205 rounded updates cannot move that by 1e-9.
    EXPECT_NEAR(ramp.value, 1.0 - std::exp(-6.91), 1e-9);
    EXPECT_NEAR(ramp.value, 0.999, 1e-4);
    ramp.Reset();
    EXPECT_EQ(ramp.value, 0.0);
}

TEST(OnePoleRampTest, NonPositiveLengthUsesOneSample)
{
    struct Row
    {
        double seconds;
        double rate;
    };
    // Either factor can make the length zero or negative. It then counts as one sample, so a
    // single Advance covers 0.999 of the way to 1.
    for (const Row& row : {Row{0.0, 44100.0}, Row{-1.0, 44100.0}, Row{0.05, 0.0}, Row{0.05, -48000.0}})
    {
        SCOPED_TRACE(testing::Message() << row.seconds << " s at " << row.rate);
        OnePoleRamp ramp;
        ramp.Setup(row.seconds, row.rate);
        EXPECT_NEAR(ramp.coefficient, std::exp(-6.91), 1e-16);
        EXPECT_NEAR(ramp.coefficient, 0.001, 1e-5);
        ramp.Advance();
        EXPECT_NEAR(ramp.value, 0.999, 1e-5);
    }
}

TEST(MeterFollowerTest, CoefficientAndFeed)
{
    MeterFollower f;
    f.Setup(44100.0);
    // 13230 samples are 0.3 s at 44100.
    EXPECT_NEAR(f.coefficient, std::exp(-6.91 / 13230.0), 1e-16);
    EXPECT_NEAR(f.coefficient, 0.99948, 1e-5);
    EXPECT_EQ(f.meanSquare, 0.0);
    f.Feed(0.5);
    // The first feed adds the squared input, 0.25, weighted by 1 - coefficient to a mean square of
    // 0.
    EXPECT_NEAR(f.meanSquare, (1.0 - f.coefficient) * 0.25, 1e-18);
    // A steady full-scale square wave settles at mean square 1, reading 1.
    for (int i = 0; i < 200000; ++i) f.Feed(i % 2 ? 1.0 : -1.0);
    EXPECT_NEAR(f.meanSquare, 1.0, 1e-12);
    EXPECT_NEAR(MeterReading(f.meanSquare), 1.0, 1e-12);
}

TEST(MeterReadingTest, Levels)
{
    struct Row
    {
        double meanSquare;
        double reading;
    };
    // The upper rows fit 1 + dB/60 with dB = 10 log10(meanSquare): 0.001 is -30 dB and reads 0.5,
    // while 10 is +10 dB and reads 7/6, so there is no cap at 1. At 1e-6 the formula reaches 0,
    // but readings are held at 0.02 down to 1e-8, and 1e-9 reads 0.
    const Row rows[] = {
        {1.0, 1.0},     {0.001, 0.5},   {1e-6, 0.02},    {1e-7, 0.02}, {1e-8, 0.02}, {1e-9, 0.0},
        {1e-10, 0.0},   {0.0, 0.0},     {-1.0, 0.0},    {10.0, 7.0 / 6.0},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.meanSquare);
        EXPECT_NEAR(MeterReading(r.meanSquare), r.reading, 1e-12);
    }
    // NaN fails ordinary comparisons, so it needs its own check that it reads as 0.
    EXPECT_EQ(MeterReading(std::nan("")), 0.0);
}

TEST(RateNeedleTest, Ranges)
{
    EXPECT_EQ(RateNeedle(1.0, false), 0.0);
    EXPECT_EQ(RateNeedle(1.0, true), 0.0);
    EXPECT_NEAR(RateNeedle(0.001, false), 1.0, 1e-12);
    // The flag widens the range from three decades to nine, so 0.001 moves the needle 3/9 of the
    // way instead of fully.
    EXPECT_NEAR(RateNeedle(0.001, true), 1.0 / 3.0, 1e-12);
    EXPECT_NEAR(RateNeedle(1e-9, true), 1.0, 1e-12);
}

TEST(DecibelGainTest, SixDecibelsByDefault)
{
    DecibelGain g;
    EXPECT_EQ(g.decibels, 6.0);
    // The gain must match the default decibels before any Set call.
    EXPECT_NEAR(g.gain, std::pow(10.0, 6.0 / 20.0), 1e-12);
    EXPECT_NEAR(g.gain, 1.99526, 1e-5);
    g.Set(-20.0);
    EXPECT_NEAR(g.gain, 0.1, 1e-12);
}
} // namespace

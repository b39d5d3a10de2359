// Spectrograph columns: level mapping, bin scaling, one column per channel-0 frame.

#include "AnalysisRig.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace rig;

namespace
{

TEST(SpectrographLevel, MapsMinus120To0DecibelsOnto0To255)
{
    struct Row
    {
        double decibels;
        int byte;
    } rows[] = {
        {-480.0, 0},    {-120.0, 0}, {-119.0, 2}, {-60.0, 127},
        {-6.0206, 242}, {-0.1, 254}, {0.0, 255},  {6.0, 255},
    };
    for (const Row& row : rows) EXPECT_EQ(SpectrographLevel(row.decibels), row.byte) << row.decibels;
    EXPECT_EQ(SpectrographLevel(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(SpectrographLevel(-std::numeric_limits<double>::infinity()), 0);
    EXPECT_EQ(SpectrographLevel(std::numeric_limits<double>::infinity()), 255);
}

// Data set up like the engine's, with the columns of hand-made magnitudes.
struct HandMadeFrames
{
    SpectrographData data;
    HandMadeFrames() { data.SetBinCount(kBins); }
    bool Add(const std::vector<std::pair<int32_t, double>>& magnitudes)
    {
        std::vector<double> m(kBins, 0.0);
        for (const auto& [bin, value] : magnitudes) m[static_cast<size_t>(bin)] = value;
        return AppendSpectrographColumn(m.data(), data);
    }
};

TEST(SpectrographColumns, BinZeroIsScaledByOneOverNAndTheOthersByTwoOverN)
{
    HandMadeFrames f;
    const double n = kN;
    ASSERT_TRUE(f.Add({{0, n / 2},        // 1/N: 0.5 = -6.02 dB
                       {1, n / 2},        // 2/N: 1 = full scale
                       {2, 0.0},          // -480 dB, clamped
                       {3, 1e-3 * n / 2}, // -60 dB
                       {4, 4.0 * n},      // above full scale
                       {5, 1e-6 * n / 2}, // -120 dB
                       {kHalf, 0.0}}));
    MutexLock lock(&f.data);
    ASSERT_EQ(f.data.Count(), 1);
    const SpectrographColumn& column = *f.data.Column(0);
    ASSERT_EQ(column.Count(), kBins);
    EXPECT_EQ(column[0], 242);
    EXPECT_EQ(column[1], 255);
    EXPECT_EQ(column[2], 0);
    EXPECT_EQ(column[3], 127);
    EXPECT_EQ(column[4], 255);
    EXPECT_EQ(column[5], 0);
    EXPECT_EQ(column[6], 0);
    EXPECT_EQ(column[kHalf], 0);
}

// The frame stage makes at most two columns per step, one per frame in frame order.
TEST(SpectrographColumns, AtMostTwoPerStepAndOnePerFrame)
{
    AnalysisRig r;
    AudioClip clip;
    // A tone on bin 300 that grows louder hop by hop: each frame reaches a louder hop.
    std::vector<double> samples = BinCosine(5 * kHop, 300);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] *= 0.1 * static_cast<double>(i / kHop + 1);
    MakeClip(clip, samples);
    for (int32_t expected : {2, 4, 5, 5})
    {
        ASSERT_NE(r.Step(clip), kAnalysisFailed);
        EXPECT_EQ(r.spectrograph.Count(), expected);
    }
    // Column i comes from frame i: the tone's level rises frame by frame.
    for (int32_t i = 1; i < 5; ++i)
        EXPECT_GT((*r.spectrograph.Column(i))[300], (*r.spectrograph.Column(i - 1))[300]) << i;
}

TEST(SpectrographColumns, WithoutMemoryNothingIsAppended)
{
    HandMadeFrames f;
    ASSERT_TRUE(f.Add({{1, 10.0}}));
    bool added = true;
    {
        testsupport::ScopedNothrowAllocationFailure exhausted;
        added = f.Add({{1, 20.0}});
    }
    EXPECT_FALSE(added);
    EXPECT_EQ(f.data.Count(), 1);
}

// Column i of both data, byte for byte.
void ExpectSameColumn(const SpectrographData& a, const SpectrographData& b, int32_t i)
{
    const SpectrographColumn& x = *a.Column(i);
    const SpectrographColumn& y = *b.Column(i);
    ASSERT_EQ(x.Count(), y.Count()) << "column " << i;
    for (int32_t k = 0; k < x.Count(); ++k) ASSERT_EQ(x[k], y[k]) << "column " << i << " bin " << k;
}

struct ClipRow
{
    const char* name;
    int32_t length;
};

class SpectrographOfClip : public ::testing::TestWithParam<ClipRow>
{
};

TEST_P(SpectrographOfClip, EndsWithOneColumnPerFrameAndTheSameColumnsForMonoAndStereo)
{
    const int32_t length = GetParam().length;
    const std::vector<double> left = Noise(length, 0.8, 61u);

    AnalysisRig mono;
    AudioClip monoClip;
    MakeClip(monoClip, left);
    ASSERT_GE(mono.RunFrameStage(monoClip), 1);

    AnalysisRig stereo;
    AudioClip stereoClip;
    MakeClip(stereoClip, left, Impulses(length, {length / 2}));
    ASSERT_GE(stereo.RunFrameStage(stereoClip), 1);

    const int32_t frames = (length + kHop - 1) / kHop;
    ASSERT_EQ(mono.frames, frames);
    ASSERT_EQ(mono.spectrograph.Count(), frames);
    ASSERT_EQ(stereo.spectrograph.Count(), frames);
    for (int32_t i = 0; i < frames; ++i)
    {
        ASSERT_EQ(mono.spectrograph.Column(i)->Count(), kBins);
        ExpectSameColumn(mono.spectrograph, stereo.spectrograph, i);
        EXPECT_EQ((*mono.spectrograph.Column(i))[kHalf], 0) << "column " << i;
    }
    // The noise is loud: the columns are not blank, so the comparison above means something.
    EXPECT_GT((*mono.spectrograph.Column(frames - 1))[100], 100);
}

INSTANTIATE_TEST_SUITE_P(Lengths, SpectrographOfClip,
                         ::testing::Values(ClipRow{"OneFrame", 300}, ClipRow{"TwoFrames", 2048},
                                           ClipRow{"OddFrames", 5 * 1024 - 7},
                                           ClipRow{"EvenFrames", 12 * 1024}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SpectrographColumns, ASwitchClearsTheColumnsAndKeepsTheBinCount)
{
    AnalysisRig r;
    AudioClip clip;
    MakeClip(clip, Noise(4000, 0.5, 71u));
    ASSERT_GT(r.RunFrameStage(clip), 0);
    ASSERT_EQ(r.spectrograph.Count(), 4);

    r.ResetForClip();
    EXPECT_EQ(r.spectrograph.Count(), 0);
    EXPECT_EQ(r.spectrograph.BinCount(), kBins);
    EXPECT_EQ(r.frames, 0);

    MakeClip(clip, Noise(1500, 0.5, 72u));
    ASSERT_GT(r.RunFrameStage(clip), 0);
    EXPECT_EQ(r.spectrograph.Count(), 2);
}

// At a switch the columns are retired, not deleted: the data reads empty at once and the
// next clip's columns are written into them, byte for byte what new ones would hold.
// A longer clip gets new columns past the retired ones; a shorter one leaves the rest
// retired until Clear (the sanitizer build's leak checker sees any column lost).
TEST(SpectrographColumns, RetiredColumnsAreReusedForTheNextClip)
{
    AnalysisRig r;
    AudioClip clip;
    MakeClip(clip, Noise(6000, 0.5, 73u));
    ASSERT_GT(r.RunFrameStage(clip), 0);
    ASSERT_EQ(r.spectrograph.Count(), 6);
    std::vector<const SpectrographColumn*> old;
    for (int32_t i = 0; i < 6; ++i) old.push_back(r.spectrograph.Column(i));

    for (const int32_t length : {3000, 9000})
    {
        SCOPED_TRACE(length);
        r.RetireForClip();
        EXPECT_EQ(r.spectrograph.Count(), 0);
        ASSERT_EQ(r.spectrograph.RetiredCount(), 6);

        MakeClip(clip, Noise(length, 0.5, 74u));
        ASSERT_GT(r.RunFrameStage(clip), 0);
        AnalysisRig fresh;
        ASSERT_GT(fresh.RunFrameStage(clip), 0);
        const int32_t frames = (length + kHop - 1) / kHop;
        ASSERT_EQ(r.spectrograph.Count(), frames);
        for (int32_t i = 0; i < frames; ++i)
        {
            if (i < static_cast<int32_t>(old.size()))
            {
                EXPECT_EQ(r.spectrograph.Column(i), old[static_cast<size_t>(i)])
                    << "column " << i << " reused";
            }
            ExpectSameColumn(r.spectrograph, fresh.spectrograph, i);
        }
        // A slot keeps its column from clip to clip: the first clip's six stay in use.
        EXPECT_EQ(r.spectrograph.RetiredCount(), std::max(0, 6 - frames));
    }
    r.spectrograph.Clear();
    EXPECT_EQ(r.spectrograph.RetiredCount(), 0);
}

TEST(SpectrographColumns, AFullScaleToneOnABinIsMinusSixDecibels)
{
    // A cosine of amplitude 1 on bin k: Hann-windowed its bin holds N / 4, so 2 m / N = 0.5,
    // -6.02 dB, byte 242; its neighbours hold half that (-12.04 dB, byte 229).
    AnalysisRig r;
    AudioClip clip;
    MakeClip(clip, BinCosine(8 * kHop, 300, 1.0));
    ASSERT_GT(r.RunFrameStage(clip), 0);
    const SpectrographColumn& column = *r.spectrograph.Column(5); // wholly inside the tone
    EXPECT_EQ(column[300], 242);
    EXPECT_EQ(column[299], 229);
    EXPECT_EQ(column[301], 229);
    EXPECT_LT(column[310], 60); // far from the tone only rounding remains
}

} // namespace

// The transient contour: detection, normalisation, shaping by "TrScale", publishing.

#include "AnalysisRig.h"

#include "analysis/PeakCache.h"
#include "analysis/TransientContour.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace rig;

namespace
{

const double kScales[] = {0.0, 0.1, 0.25, 0.5, 0.5001, 0.75, 0.9, 1.0};

// Analyses a clip to the end of its frame stage, which measures the contour, and builds
// the contour at TrScale 0.5.
struct ContourRig
{
    AnalysisRig analysis;
    TransientContour& contour = analysis.contour;
    PeakCache cache;

    explicit ContourRig(const AudioClip& clip)
    {
        EXPECT_GE(analysis.RunFrameStage(clip), 0);
        EXPECT_TRUE(analysis.BuildContour(cache));
    }
};

void ExpectPublished(const TransientContour& contour, PeakCache& cache)
{
    MutexLock lock(&cache);
    EXPECT_EQ(cache.SamplesPerMeasure(), 1);
    ASSERT_EQ(cache.Count(), contour.Count());
    for (int32_t i = 0; i < cache.Count(); ++i)
    {
        EXPECT_EQ(cache.Measure(i).min, 0.0);
        EXPECT_EQ(cache.Measure(i).max, contour.Shaped()[i]);
    }
}

// Clicks at samples 3072, 11264, 19456 sit at the centres of frames 4, 12 and 20
// (frame i spans i*H - 3072 ... i*H + 1023, centre i*H - 1024).
AudioClip& ClickTrain(AudioClip& clip)
{
    MakeClip(clip, Impulses(24 * kHop, {3072, 11264, 19456}, 0.8));
    return clip;
}

TEST(ContourExponent, FollowsTheScaleOnBothSidesOfOneHalf)
{
    struct Row
    {
        double scale, exponent;
    } rows[] = {{0.0, 8.0}, {0.25, 4.5}, {0.5, 1.0}, {0.75, -4.5}, {1.0, -8.0}};
    for (const Row& row : rows)
        EXPECT_DOUBLE_EQ(TransientContour::ExponentFromScale(row.scale), row.exponent) << row.scale;
    EXPECT_NEAR(TransientContour::ExponentFromScale(0.5000001), -1.0, 1e-5);
}

TEST(ContourDetection, AClickTrainPeaksAtTheClicks)
{
    AudioClip clip;
    ContourRig r(ClickTrain(clip));
    const VariableLengthArray<double>& raw = r.contour.Raw();
    ASSERT_EQ(raw.Count(), 24);
    // An impulse has a flat magnitude equal to the window value at its place, so a
    // frame's content is the square of that value: 1 at the centre, 0.25 one hop away
    // (window 0.5) and 0 two hops away (window 0). Frames without a click are exactly 0.
    for (int32_t i = 0; i < raw.Count(); ++i)
    {
        const int32_t d = std::min({std::abs(i - 4), std::abs(i - 12), std::abs(i - 20)});
        const double expected = d == 0 ? 1.0 : d == 1 ? 0.25 : 0.0;
        // FFT rounding relative to the clip's largest value, far below 1e-9.
        EXPECT_NEAR(raw[i], expected, 1e-9) << "frame " << i;
    }
    EXPECT_EQ(raw[0], 0.0);
    EXPECT_EQ(raw[8], 0.0);
}

TEST(ContourDetection, BinsBelowTwoDoNotCountAndEachBinWeighsByItsIndex)
{
    // Eight hops each of equal-amplitude tones on bins 1, 20 and 200.
    std::vector<double> samples;
    for (int32_t bin : {1, 20, 200})
    {
        const std::vector<double> tone = BinCosine(8 * kHop, bin, 0.5);
        samples.insert(samples.end(), tone.begin(), tone.end());
    }
    AudioClip clip;
    MakeClip(clip, samples);
    ContourRig r(clip);
    const VariableLengthArray<double>& raw = r.contour.Raw();
    ASSERT_EQ(raw.Count(), 24);
    // Frames 3 ... 7, 11 ... 15 and 19 ... 23 lie wholly in one tone. A Hann-windowed tone
    // on bin k has magnitude m in bin k and m / 2 in bins k - 1 and k + 1, so its content
    // is proportional to k^2 + ((k - 1)^2 + (k + 1)^2) / 4, counting only bins from 2 on:
    // the bin-1 tone reaches the sum only through bin 2. Differences of normalised values
    // keep these ratios whatever the clip's minimum and maximum are.
    auto content = [](double k)
    {
        const double lower = k - 1.0 >= 2.0 ? (k - 1.0) * (k - 1.0) / 4.0 : 0.0;
        const double centre = k >= 2.0 ? k * k : 0.0;
        return lower + centre + (k + 1.0) * (k + 1.0) / 4.0;
    };
    const double expected = (content(20) - content(1)) / (content(200) - content(1));
    // 1e-9: transform rounding relative to the largest content.
    for (int32_t a : {3, 5, 7})
        for (int32_t b : {11, 13, 15})
            for (int32_t c : {19, 21, 23})
                EXPECT_NEAR((raw[b] - raw[a]) / (raw[c] - raw[a]), expected, 1e-9)
                    << a << " " << b << " " << c;
    EXPECT_NEAR(raw[21], 1.0, 1e-9);
}

TEST(ContourShape, SilenceIsZeroForEveryScale)
{
    AudioClip clip;
    MakeClip(clip, std::vector<double>(6000, 0.0));
    ContourRig r(clip);
    ASSERT_EQ(r.contour.Count(), 6);
    for (double scale : kScales)
    {
        SCOPED_TRACE(scale);
        ASSERT_TRUE(r.contour.Adjust(scale, r.cache));
        for (int32_t i = 0; i < r.contour.Count(); ++i)
        {
            EXPECT_EQ(r.contour.Raw()[i], 0.0);
            EXPECT_EQ(r.contour.Shaped()[i], 0.0);
        }
        ExpectPublished(r.contour, r.cache);
    }
}

TEST(ContourShape, ScaleBendsTheRawContour)
{
    AudioClip clip;
    MakeClip(clip, Noise(30000, 0.7, 21u));
    ContourRig r(clip);
    const int32_t n = r.contour.Count();
    ASSERT_EQ(n, 30);
    const VariableLengthArray<double>& raw = r.contour.Raw();
    const VariableLengthArray<double>& shaped = r.contour.Shaped();

    // Guard against a vacuous pass: the noise gives values strictly inside (0, 1).
    int32_t inside = 0;
    for (int32_t i = 0; i < n; ++i) inside += raw[i] > 0.01 && raw[i] < 0.99;
    ASSERT_GT(inside, 5);

    ASSERT_TRUE(r.contour.Adjust(0.5, r.cache));
    for (int32_t i = 0; i < n; ++i) EXPECT_EQ(shaped[i], raw[i]) << i;

    // 1e-12: one pow call against the same pow call written out differently.
    ASSERT_TRUE(r.contour.Adjust(0.0, r.cache));
    for (int32_t i = 0; i < n; ++i) EXPECT_NEAR(shaped[i], std::pow(raw[i], 8.0), 1e-12) << i;
    ExpectPublished(r.contour, r.cache);

    ASSERT_TRUE(r.contour.Adjust(1.0, r.cache));
    for (int32_t i = 0; i < n; ++i) EXPECT_NEAR(shaped[i], 1.0 - std::pow(1.0 - raw[i], 8.0), 1e-12) << i;
    ExpectPublished(r.contour, r.cache);

    // Positive exponents press values down, negative ones lift them.
    ASSERT_TRUE(r.contour.Adjust(0.25, r.cache));
    for (int32_t i = 0; i < n; ++i) EXPECT_LE(shaped[i], raw[i]);
    ASSERT_TRUE(r.contour.Adjust(0.75, r.cache));
    for (int32_t i = 0; i < n; ++i) EXPECT_GE(shaped[i], raw[i]);
}

TEST(ContourShape, ZeroAndOneStayFixedForEveryScale)
{
    AudioClip clip;
    ContourRig r(ClickTrain(clip));
    const VariableLengthArray<double>& raw = r.contour.Raw();
    // Frames far from the clicks are exactly 0, the frames on them the maximum, exactly 1.
    ASSERT_EQ(raw[0], 0.0);
    ASSERT_EQ(raw[12], 1.0);
    for (double scale : kScales)
    {
        SCOPED_TRACE(scale);
        ASSERT_TRUE(r.contour.Adjust(scale, r.cache));
        for (int32_t i = 0; i < raw.Count(); ++i)
        {
            if (raw[i] == 0.0)
            {
                EXPECT_EQ(r.contour.Shaped()[i], 0.0) << i;
            }
            if (raw[i] == 1.0)
            {
                EXPECT_EQ(r.contour.Shaped()[i], 1.0) << i;
            }
        }
    }
}

// Without normalisation (every frame has the same content, as in a one-frame clip) the
// content itself would be the contour: a few hundred for the moderate row, so a positive
// exponent would give huge values and a negative one a NaN. The raw values are clamped to
// [0, 1]. (The loud row's content exceeds the minimum's start value of 999999, so it is
// normalised against that and lands at 1; the quiet row's content is below 1.)
TEST(ContourShape, AContourThatCannotBeNormalisedStaysFiniteWithinZeroAndOne)
{
    struct Row
    {
        const char* name;
        double amplitude;
    } rows[] = {{"Loud", 0.9}, {"Moderate", 0.003}, {"Quiet", 1e-7}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        AudioClip clip;
        MakeClip(clip, Noise(700, row.amplitude, 31u));
        ContourRig r(clip);
        ASSERT_EQ(r.contour.Count(), 1);
        EXPECT_GT(r.contour.Raw()[0], 0.0);
        EXPECT_LE(r.contour.Raw()[0], 1.0);
        for (double scale : kScales)
        {
            SCOPED_TRACE(scale);
            ASSERT_TRUE(r.contour.Adjust(scale, r.cache));
            const double s = r.contour.Shaped()[0];
            EXPECT_TRUE(std::isfinite(s));
            EXPECT_GE(s, 0.0);
            EXPECT_LE(s, 1.0);
            ExpectPublished(r.contour, r.cache);
        }
    }
}

TEST(ContourShape, AOneFrameClipIsClampedOrNormalisedAgainstTheStartValue)
{
    struct Row
    {
        const char* name;
        double amplitude;
        double raw;
    } rows[] = {{"Loud", 0.9, 1.0}, {"Moderate", 0.003, 1.0}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        AudioClip clip;
        MakeClip(clip, Noise(700, row.amplitude, 31u));
        ContourRig r(clip);
        EXPECT_EQ(r.contour.Raw()[0], row.raw);
    }
}

TEST(ContourChannels, AStereoClipGivesTheContourOfItsLeftChannel)
{
    AudioClip clicks;
    ClickTrain(clicks);
    std::vector<double> left(static_cast<size_t>(clicks.length));
    for (size_t i = 0; i < left.size(); ++i) left[i] = clicks.left[static_cast<int32_t>(i)];

    AudioClip mono;
    MakeClip(mono, left);
    AudioClip stereo;
    MakeClip(stereo, left, Noise(static_cast<int32_t>(left.size()), 1.0, 41u));
    ContourRig fromMono(mono);
    ContourRig fromStereo(stereo);
    ASSERT_EQ(fromStereo.analysis.frames, fromMono.contour.Count());
    ASSERT_EQ(fromStereo.contour.Count(), fromMono.contour.Count());
    for (int32_t i = 0; i < fromMono.contour.Count(); ++i)
        EXPECT_EQ(fromStereo.contour.Shaped()[i], fromMono.contour.Shaped()[i]) << i;
}

TEST(ContourStage, NoFramesGiveAnEmptyContourAndCache)
{
    AudioClip clip;
    ContourRig r(ClickTrain(clip));
    ASSERT_EQ(r.cache.Count(), 24);

    r.contour.BeginMeasures(0); // a clip without frames
    ASSERT_TRUE(r.contour.BuildFromMeasures(r.cache));
    EXPECT_EQ(r.contour.Raw().Count(), 0);
    EXPECT_EQ(r.contour.Count(), 0);
    EXPECT_EQ(r.cache.Count(), 0);
    EXPECT_EQ(r.contour.Read(3.5), 0.0);
}

TEST(ContourStage, AdjustingKeepsTheCountAndTheStorageAndTheNextStageReplacesEverything)
{
    AudioClip first;
    ContourRig r(ClickTrain(first));
    ASSERT_TRUE(r.contour.Adjust(0.2, r.cache));
    const double* storage = r.contour.Shaped().Data();
    ASSERT_TRUE(r.contour.Adjust(0.9, r.cache));
    EXPECT_EQ(r.contour.Shaped().Data(), storage);
    EXPECT_EQ(r.contour.Count(), 24);
    EXPECT_DOUBLE_EQ(r.contour.Exponent(), TransientContour::ExponentFromScale(0.9));

    // A new clip: the exponent stays, everything else follows the new frames.
    r.analysis.ResetForClip();
    AudioClip second;
    MakeClip(second, Noise(5000, 0.5, 51u));
    ASSERT_GT(r.analysis.RunFrameStage(second), 0);
    ASSERT_TRUE(r.analysis.BuildContour(r.cache));
    EXPECT_EQ(r.contour.Raw().Count(), 5);
    EXPECT_EQ(r.contour.Count(), 5);
    EXPECT_DOUBLE_EQ(r.contour.Exponent(), TransientContour::ExponentFromScale(0.9));
    ExpectPublished(r.contour, r.cache);
}

void ExpectSameContour(const TransientContour& a, const TransientContour& b)
{
    ASSERT_EQ(a.Raw().Count(), b.Raw().Count());
    ASSERT_EQ(a.Count(), b.Count());
    for (int32_t i = 0; i < a.Count(); ++i)
    {
        ASSERT_EQ(a.Raw()[i], b.Raw()[i]) << i;
        ASSERT_EQ(a.Shaped()[i], b.Shaped()[i]) << i;
    }
}

// Runs ContinueBuild in pieces of `piece` frames to the end; returns the number of calls.
int ContinueToTheEnd(TransientContour& contour, PeakCache& cache, int32_t piece)
{
    int calls = 0;
    for (bool complete = false; !complete; ++calls)
    {
        int32_t work = 0;
        complete = contour.ContinueBuild(cache, piece, work);
        EXPECT_LE(work, piece);
        EXPECT_GT(work, 0);
    }
    return calls;
}

// The contour stage of a long clip runs in pieces, one per job step: each of its two
// passes takes at most `piece` frames per call, the second starts in the call that ends
// the first (so 2 ceil(F / piece) - 1 calls, one when F fits a piece), and the contour,
// its shaped values and its publication are the whole build's, value for value.
TEST(ContourStage, BuiltInPiecesItIsTheWholeBuildValueForValue)
{
    AudioClip clip;
    MakeClip(clip, Noise(30 * kHop, 0.7, 23u));
    ContourRig whole(clip);
    ASSERT_TRUE(whole.contour.Adjust(0.3, whole.cache));
    ASSERT_EQ(whole.contour.Count(), 30);
    for (const int32_t piece : {1, 4, 7, 30, 1000})
    {
        SCOPED_TRACE(piece);
        AnalysisRig measured;
        ASSERT_GT(measured.RunFrameStage(clip), 0);
        TransientContour& contour = measured.contour;
        contour.SetExponent(TransientContour::ExponentFromScale(0.3));
        PeakCache cache;
        contour.BeginBuild();
        const int32_t pieces = (30 + piece - 1) / piece;
        EXPECT_EQ(ContinueToTheEnd(contour, cache, piece), 2 * pieces - 1);
        ExpectSameContour(contour, whole.contour);
        ExpectPublished(contour, cache);
    }
}

// A "TrScale" change while the stage runs in pieces reshapes a whole contour: the
// previous clip's while the new one is measured (by the frame stage) and normalised
// aside, the new one (all of it) once it has taken its place; the stage's later pieces
// then agree with it.
TEST(ContourStage, ATrScaleChangeBetweenPiecesReshapesAWholeContour)
{
    AudioClip first;
    ContourRig r(ClickTrain(first)); // 24 frames in use
    AudioClip second;
    MakeClip(second, Noise(30 * kHop, 0.7, 24u));
    r.analysis.ResetForClip();
    ASSERT_GT(r.analysis.RunFrameStage(second), 0);
    ASSERT_TRUE(r.contour.Adjust(0.3, r.cache));
    EXPECT_EQ(r.contour.Raw().Count(), 24) << "measuring leaves the contour in use as it is";

    r.contour.BeginBuild();
    int32_t work = 0;
    ASSERT_FALSE(r.contour.ContinueBuild(r.cache, 4, work));
    ASSERT_TRUE(r.contour.Adjust(0.2, r.cache));
    EXPECT_EQ(r.contour.Raw().Count(), 24) << "still the previous clip's contour";
    ExpectPublished(r.contour, r.cache);

    while (r.contour.Raw().Count() != 30) ASSERT_FALSE(r.contour.ContinueBuild(r.cache, 4, work));
    {
        MutexLock lock(&r.cache);
        EXPECT_EQ(r.cache.Count(), 4) << "the shaped pass publishes as it goes";
    }
    ASSERT_TRUE(r.contour.Adjust(0.8, r.cache));
    ExpectPublished(r.contour, r.cache);
    ContinueToTheEnd(r.contour, r.cache, 4);

    AnalysisRig whole;
    ASSERT_GT(whole.RunFrameStage(second), 0);
    PeakCache wholeCache;
    whole.contour.SetExponent(TransientContour::ExponentFromScale(0.8));
    ASSERT_TRUE(whole.BuildContour(wholeCache));
    ExpectSameContour(r.contour, whole.contour);
    ExpectPublished(r.contour, r.cache);
}

TEST(ContourStage, WithoutMemoryTheContourAndItsCacheAreEmpty)
{
    AudioClip clip;
    ContourRig r(ClickTrain(clip));
    {
        // The clip measured again: its retired columns take the frames, the measures find
        // no memory.
        testsupport::ScopedNothrowAllocationFailure exhausted;
        r.analysis.RetireForClip();
        ASSERT_GT(r.analysis.RunFrameStage(clip), 0);
    }
    EXPECT_FALSE(r.contour.BuildFromMeasures(r.cache));
    EXPECT_EQ(r.contour.Raw().Count(), 0);
    EXPECT_EQ(r.contour.Count(), 0);
    EXPECT_EQ(r.cache.Count(), 0);
    EXPECT_EQ(r.contour.Read(2.0), 0.0) << "rate and blur stay nominal";
}

TEST(ContourRead, InterpolatesBetweenFramesAndHoldsTheEnds)
{
    AudioClip clip;
    ContourRig r(ClickTrain(clip));
    const VariableLengthArray<double>& c = r.contour.Shaped();
    EXPECT_EQ(r.contour.Read(12.0), c[12]);
    EXPECT_NEAR(r.contour.Read(11.5), 0.5 * c[11] + 0.5 * c[12], 1e-15);
    EXPECT_NEAR(r.contour.Read(12.25), 0.75 * c[12] + 0.25 * c[13], 1e-15);
    EXPECT_EQ(r.contour.Read(23.0), c[23]);
    EXPECT_EQ(r.contour.Read(23.7), c[23]); // past the last frame j = i
    EXPECT_EQ(r.contour.Read(500.0), c[23]);
    EXPECT_EQ(r.contour.Read(-3.0), c[0]);
}

} // namespace

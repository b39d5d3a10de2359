// Waveform and contour peak caches: measure boundaries, start values, channels, refills.

#include "AnalysisRig.h"

#include "analysis/PeakCache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace rig;

namespace
{

// Peak caches are filled from samples, clips and plain values, whole or in pieces, and their
// stored minima and maxima are compared with values worked out in the tests. The table of rows
// drives one parameterised test, while the other tests use seeded noise or short literals. A fill
// in one call replaces the old content; a fill in pieces needs Begin first, after which the count
// follows what has been written.
struct PeakRow
{
    const char* name;
    std::vector<double> samples;
    std::vector<PeakMeasure> expected;
};

// Each value comes from its index, not from a running sum, so the last of 128 is computed just
// like the rows' expected from + 127 * step and can be compared exactly even for a step of 0.001.
// With a positive step the first value is the minimum and the last the maximum.
std::vector<double> Ramp(int32_t n, double from, double step)
{
    std::vector<double> v(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) v[static_cast<size_t>(i)] = from + step * i;
    return v;
}

// Appending 0.9 to a ramp that ends at 0.4921875 gives a value that would raise the first
// measure's maximum if it were counted there.
std::vector<double> WithLast(std::vector<double> v, double last)
{
    v.push_back(last);
    return v;
}

std::vector<PeakRow> PeakRows()
{
    // An empty input expects no measure at all, not one of zeros. The 300 silent samples make
    // three measures: 128, 128 and 44. The negative ramp peaks at about -0.773, so a maximum that
    // started from 0 would show up.
    return {
        {"Empty", {}, {}},
        {"OneSample", {-0.25}, {{-0.25, -0.25}}},
        {"ExactlyOneMeasure", Ramp(128, -0.5, 0.0078125), {{-0.5, -0.5 + 127 * 0.0078125}}},
        // The 129th sample is a measure of its own.
        {"OneBeyondAMeasure",
         WithLast(Ramp(128, -0.5, 0.0078125), 0.9),
         {{-0.5, -0.5 + 127 * 0.0078125}, {0.9, 0.9}}},
        {"Silence", std::vector<double>(300, 0.0), {{0, 0}, {0, 0}, {0, 0}}},
        // All-positive samples keep a positive minimum: nothing is clamped towards 0.
        {"AllPositive", Ramp(128, 0.25, 0.001), {{0.25, 0.25 + 127 * 0.001}}},
        {"AllNegative", Ramp(128, -0.9, 0.001), {{-0.9, -0.9 + 127 * 0.001}}},
    };
}

class PeakBuild : public ::testing::TestWithParam<PeakRow>
{
};

TEST_P(PeakBuild, SummarisesEach128SamplesAndTheRest)
{
    const PeakRow& row = GetParam();
    ExtensibleSampleBuffer<double> samples;
    Fill(samples, row.samples);
    PeakCache cache;
    ASSERT_TRUE(cache.BuildFromSamples(samples));

    MutexLock lock(&cache);
    EXPECT_EQ(cache.SamplesPerMeasure(), 128);
    // This must stop the test on a mismatch, because the loop runs to the cache's count and
    // indexes the expected list with it.
    ASSERT_EQ(cache.Count(), static_cast<int32_t>(row.expected.size()));
    for (int32_t i = 0; i < cache.Count(); ++i)
    {
        // Exact: a measure stores sample values as they are.
        EXPECT_EQ(cache.Measure(i).min, row.expected[static_cast<size_t>(i)].min) << "measure " << i;
        EXPECT_EQ(cache.Measure(i).max, row.expected[static_cast<size_t>(i)].max) << "measure " << i;
    }
}

// The row names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Inputs, PeakBuild, ::testing::ValuesIn(PeakRows()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PeakCacheBuild, LongNoiseMatchesTheMinAndMaxOfEveryBlock)
{
    const std::vector<double> noise = Noise(100000, 1.0, 77u);
    ExtensibleSampleBuffer<double> samples;
    Fill(samples, noise);
    PeakCache cache;
    ASSERT_TRUE(cache.BuildFromSamples(samples));
    MutexLock lock(&cache);
    // 100000 samples are 781 full blocks and a rest of 32, so 782 measures.
    ASSERT_EQ(cache.Count(), (100000 + 127) / 128);
    for (int32_t i = 0; i < cache.Count(); ++i)
    {
        const auto first = noise.begin() + i * 128;
        // The last block starts at 99968, and a full 128 from there would run past the end of the
        // noise.
        const auto last = i * 128 + 128 < 100000 ? first + 128 : noise.end();
        ASSERT_EQ(cache.Measure(i).min, *std::min_element(first, last)) << i;
        ASSERT_EQ(cache.Measure(i).max, *std::max_element(first, last)) << i;
    }
}

TEST(PeakCacheBuild, AStereoClipGivesTheCacheOfItsLeftChannel)
{
    const std::vector<double> left = Noise(1000, 0.4, 8u);
    AudioClip mono;
    MakeClip(mono, left);
    AudioClip stereo;
    // The right channel is different noise, so mixing it in would change the extremes.
    MakeClip(stereo, left, Noise(1000, 1.0, 9u));

    PeakCache fromMono;
    PeakCache fromStereo;
    ASSERT_TRUE(fromMono.BuildFromClip(mono));
    ASSERT_TRUE(fromStereo.BuildFromClip(stereo));
    ASSERT_EQ(fromStereo.Count(), fromMono.Count());
    // 1000 samples are seven full measures and one of 104.
    ASSERT_EQ(fromStereo.Count(), 8);
    for (int32_t i = 0; i < fromMono.Count(); ++i)
    {
        EXPECT_EQ(fromStereo.Measure(i).min, fromMono.Measure(i).min);
        EXPECT_EQ(fromStereo.Measure(i).max, fromMono.Measure(i).max);
    }
}

TEST(PeakCacheBuild, ARebuildReplacesTheWholeContent)
{
    ExtensibleSampleBuffer<double> samples;
    Fill(samples, Noise(5000, 1.0, 10u));
    PeakCache cache;
    ASSERT_TRUE(cache.FillFromValues(std::vector<double>(3, 0.5).data(), 3));
    ASSERT_TRUE(cache.BuildFromSamples(samples));
    // 5000 samples are 39 full measures and one of 8; nothing of the three earlier values may add
    // to the count.
    EXPECT_EQ(cache.Count(), 40);
    const int32_t capacity = cache.Capacity();

    Fill(samples, {0.125, -0.125});
    ASSERT_TRUE(cache.BuildFromSamples(samples));
    ASSERT_EQ(cache.Count(), 1);
    EXPECT_EQ(cache.Measure(0).min, -0.125);
    EXPECT_EQ(cache.Measure(0).max, 0.125);
    EXPECT_EQ(cache.Capacity(), capacity); // shrinking keeps the storage
}

// A long channel's cache is built over several job steps: in between, the cache holds
// the measures made so far, and the end result is the whole build's, value for value,
// whatever the pieces (multiples of 128; the last one ends at the buffer's end).
TEST(PeakCacheBuild, BuiltInPiecesItShowsItsStartMeanwhileAndEndsAsTheWholeBuild)
{
    // 78 full measures and a rest of 93 samples make 79, so the final piece ends in a partial
    // measure.
    const int32_t n = 10000 + 77;
    ExtensibleSampleBuffer<double> samples;
    Fill(samples, Noise(n, 1.0, 78u));
    PeakCache whole;
    ASSERT_TRUE(whole.BuildFromSamples(samples));
    // The sizes run from one measure per append to a piece longer than the whole buffer, which is
    // then built in a single append.
    for (const int32_t piece : {128, 1280, 4096, 1 << 18})
    {
        SCOPED_TRACE(piece);
        PeakCache cache;
        // The old content has 200 measures, more than the 79 to come, so a leftover would show in
        // the count.
        ASSERT_TRUE(cache.FillFromValues(std::vector<double>(200, 0.5).data(), 200)); // an old content
        ASSERT_TRUE(cache.Begin(PeakCache::kSamplesPerMeasure, PeakCache::MeasuresFor(n)));
        EXPECT_EQ(cache.Count(), 0);
        EXPECT_EQ(cache.SamplesPerMeasure(), 128);
        for (int32_t from = 0; from < n; from += piece)
        {
            const int32_t to = std::min(n, from + piece);
            cache.AppendSamples(samples, from, to);
            // With pieces of 4096 the count goes 32, 64, 79.
            ASSERT_EQ(cache.Count(), PeakCache::MeasuresFor(to));
        }
        ASSERT_EQ(cache.Count(), whole.Count());
        for (int32_t i = 0; i < cache.Count(); ++i)
        {
            ASSERT_EQ(cache.Measure(i).min, whole.Measure(i).min) << i;
            ASSERT_EQ(cache.Measure(i).max, whole.Measure(i).max) << i;
        }
    }
}

TEST(PeakCacheFill, OneMeasurePerValueFromZero)
{
    PeakCache cache;
    EXPECT_EQ(cache.Count(), 0);
    EXPECT_EQ(cache.SamplesPerMeasure(), 0);

    const std::vector<double> values = {0.0, 0.25, 1.0, 0.5};
    ASSERT_TRUE(cache.FillFromValues(values.data(), 4));
    // The lock stays held to the end of the test, so the later fills run on a thread that already
    // owns it.
    MutexLock lock(&cache);
    EXPECT_EQ(cache.SamplesPerMeasure(), 1);
    ASSERT_EQ(cache.Count(), 4);
    for (int32_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(cache.Measure(i).min, 0.0);
        EXPECT_EQ(cache.Measure(i).max, values[static_cast<size_t>(i)]);
    }
    // A null pointer is accepted with a count of zero, and the call empties the cache.
    ASSERT_TRUE(cache.FillFromValues(nullptr, 0));
    EXPECT_EQ(cache.Count(), 0);

    // In pieces, the count covers the measures written; a piece written again keeps it.
    ASSERT_TRUE(cache.Begin(1, 4));
    // The two numbers are a half-open range that indexes both the source array and the cache, so
    // every call passes the start of the array.
    cache.WriteValues(values.data(), 0, 2);
    EXPECT_EQ(cache.Count(), 2);
    cache.WriteValues(values.data(), 2, 4);
    // Rewriting measures 0 and 1 last must not pull the count back from 4 to 2.
    cache.WriteValues(values.data(), 0, 2);
    ASSERT_EQ(cache.Count(), 4);
    EXPECT_EQ(cache.Measure(3).max, 0.5);
}

} // namespace

// The hand-over to the editor thread: what a reader holding the locks may see while
// the analysis cuts frames into columns and switches clips.

#include "AnalysisRig.h"

#include "analysis/PeakCache.h"
#include "analysis/TransientContour.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <utility>
#include <vector>

using namespace rig;

namespace
{

// The reader holds the spectrograph data's lock. Whatever the interleaving, it must
// never see more columns than the clip being cut has frames (a switch clears or retires
// them all at once), never a column of the wrong size or with a top bin that is not 0,
// and the run must not deadlock. Every other switch retires, so new columns are written
// into retired ones.
TEST(AnalysisLocking, AReaderHoldingTheDatasLockSeesWholeColumnsOfTheClip)
{
    AnalysisRig r;
    AudioClip clips[2];
    MakeClip(clips[0], Noise(7 * kHop, 0.5, 81u), Noise(7 * kHop, 0.5, 82u));
    MakeClip(clips[1], Noise(4 * kHop + 5, 0.5, 83u));

    std::atomic<bool> done{false};
    std::atomic<int> violations{0};
    std::atomic<long> reads{0};
    std::thread reader(
        [&]
        {
            while (!done.load())
            {
                MutexLock columns(&r.spectrograph);
                const int32_t c = r.spectrograph.Count();
                if (c > 7) ++violations; // the longer clip's frames
                for (int32_t i = 0; i < c; ++i)
                {
                    const SpectrographColumn* column = r.spectrograph.Column(i);
                    if (!column || column->Count() != r.spectrograph.BinCount() || (*column)[kHalf] != 0)
                        ++violations;
                }
                ++reads;
            }
        });

    for (int round = 0; round < 40; ++round)
    {
        if (round % 4 < 2)
            r.ResetForClip();
        else
            r.RetireForClip();
        ASSERT_GT(r.RunFrameStage(clips[round % 2]), 0);
    }
    // Let the reader see at least one finished state before stopping it.
    while (reads.load() == 0) std::this_thread::yield();
    done = true;
    reader.join();
    EXPECT_EQ(violations.load(), 0);
    EXPECT_EQ(r.spectrograph.Count(), r.frames);
}

// A waveform cache built in pieces (a long clip, over several job steps): a reader sees
// the old content whole, or the start of the new one, never a mixture of the two.
TEST(AnalysisLocking, AWaveformReaderSeesTheOldPeaksOrTheStartOfTheNewOnes)
{
    ExtensibleSampleBuffer<double> oldSamples;
    ExtensibleSampleBuffer<double> newSamples;
    Fill(oldSamples, Noise(300 * 128, 0.3, 85u));
    Fill(newSamples, Noise(500 * 128 + 9, 0.9, 86u));
    PeakCache oldPeaks;
    PeakCache newPeaks;
    ASSERT_TRUE(oldPeaks.BuildFromSamples(oldSamples));
    ASSERT_TRUE(newPeaks.BuildFromSamples(newSamples));
    PeakCache cache;

    std::atomic<bool> done{false};
    std::atomic<int> violations{0};
    std::atomic<long> reads{0};
    auto same = [](const PeakCache& a, const PeakCache& b, int32_t count)
    {
        for (int32_t i = 0; i < count; ++i)
            if (a.Measure(i).min != b.Measure(i).min || a.Measure(i).max != b.Measure(i).max) return false;
        return true;
    };
    std::thread reader(
        [&]
        {
            while (!done.load())
            {
                MutexLock lock(&cache);
                const int32_t n = cache.Count();
                const bool old = n == oldPeaks.Count() && same(cache, oldPeaks, n);
                const bool start = n <= newPeaks.Count() && same(cache, newPeaks, n);
                if (!old && !start) ++violations;
                ++reads;
            }
        });
    for (int round = 0; round < 200; ++round)
    {
        ASSERT_TRUE(cache.BuildFromSamples(oldSamples));
        ASSERT_TRUE(cache.Begin(PeakCache::kSamplesPerMeasure, newPeaks.Count()));
        for (int32_t from = 0; from < newSamples.Size(); from += 50 * 128)
            cache.AppendSamples(newSamples, from, std::min(newSamples.Size(), from + 50 * 128));
    }
    while (reads.load() == 0) std::this_thread::yield();
    done = true;
    reader.join();
    EXPECT_EQ(violations.load(), 0);
}

// A contour reader sees whole publications only: the values it reads in one locked
// pass belong to the same shape.
TEST(AnalysisLocking, AContourCacheReaderSeesOnePublicationAtATime)
{
    AnalysisRig analysis;
    AudioClip clip;
    MakeClip(clip, Impulses(16 * kHop, {3072, 11264}, 0.8));
    ASSERT_GT(analysis.RunFrameStage(clip), 0);
    TransientContour& contour = analysis.contour;
    PeakCache cache;
    ASSERT_TRUE(contour.BuildFromMeasures(cache));

    // The values each publication gives frames 3 and 11 (one hop from a click each).
    std::vector<std::pair<double, double>> publications;
    for (int i = 0; i < 11; ++i)
    {
        ASSERT_TRUE(contour.Adjust(i / 10.0, cache));
        publications.emplace_back(contour.Shaped()[3], contour.Shaped()[11]);
    }
    // Guard: the publications differ, so a torn read would be seen.
    ASSERT_NE(publications.front().first, publications.back().first);

    std::atomic<bool> done{false};
    std::atomic<int> violations{0};
    std::thread reader(
        [&]
        {
            while (!done.load())
            {
                MutexLock lock(&cache);
                if (cache.Count() != 16)
                {
                    ++violations;
                    continue;
                }
                const std::pair<double, double> seen{cache.Measure(3).max, cache.Measure(11).max};
                if (std::find(publications.begin(), publications.end(), seen) == publications.end())
                    ++violations;
            }
        });
    for (int i = 0; i < 2000; ++i) ASSERT_TRUE(contour.Adjust((i % 11) / 10.0, cache));
    done = true;
    reader.join();
    EXPECT_EQ(violations.load(), 0);
}

} // namespace

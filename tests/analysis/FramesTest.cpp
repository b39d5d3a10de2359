// Cutting clips into analysis frames: timing, contents, channels and frame reuse.

#include "AnalysisRig.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace rig;

namespace
{

// First sample of frame i's span: frames start N - H samples before their hop.
int32_t SpanStart(int32_t frame)
{
    return frame * kHop - (kN - kHop);
}

// An impulse transforms to a flat magnitude and a linear phase, so each frame's
// bins show exactly where the impulse sat in it; the radix-2 rounding over 12
// stages stays below 1e-12 of full scale, and 1e-9 leaves room for it.
constexpr double kImpulseTolerance = 1e-9;

struct LengthRow
{
    const char* name;
    int32_t length;
    int32_t frames;
};

class FrameCount : public ::testing::TestWithParam<LengthRow>
{
};

TEST_P(FrameCount, OneFramePerHopStartedWithTheLastPadded)
{
    const LengthRow row = GetParam();
    AnalysisRig r;
    AudioClip clip;
    // The clip's last sample is an impulse: it must land in the last frame at its span offset.
    MakeClip(clip, Impulses(row.length, {row.length - 1}));

    int32_t steps = 0;
    while (r.state0.input.consumed < row.length)
    {
        const int32_t made = r.Step(clip);
        ASSERT_GE(made, 1);
        ASSERT_LE(made, 2);
        ++steps;
    }
    ASSERT_EQ(r.list0.Count(), row.frames);
    EXPECT_EQ(steps, (row.frames + 1) / 2);
    EXPECT_EQ(r.state0.input.consumed, row.length);

    // Further calls add nothing once the clip is consumed.
    EXPECT_EQ(r.Step(clip), 0);
    EXPECT_EQ(r.list0.Count(), row.frames);

    const int32_t last = row.frames - 1;
    const int32_t offset = row.length - 1 - SpanStart(last);
    ASSERT_GE(offset, 0);
    ASSERT_LT(offset, kN);
    const double expected = r.window.Samples()[offset];
    for (int32_t k : {0, 1, 500, kHalf - 1})
        EXPECT_NEAR(r.list0.Frame(last)->Data()[k].re, expected, kImpulseTolerance) << "bin " << k;
}

INSTANTIATE_TEST_SUITE_P(Lengths, FrameCount,
                         ::testing::Values(LengthRow{"L1", 1, 1}, LengthRow{"L2", 2, 1},
                                           LengthRow{"L1023", 1023, 1}, LengthRow{"L1024", 1024, 1},
                                           LengthRow{"L1025", 1025, 2}, LengthRow{"L2048", 2048, 2},
                                           LengthRow{"L2049", 2049, 3}, LengthRow{"L3073", 3073, 4},
                                           LengthRow{"L10000", 10000, 10}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FrameTiming, EachFrameHoldsItsOwnSampleSpan)
{
    constexpr int32_t kLength = 20000;
    for (int32_t position : {0, 1, 1023, 1024, 1500, 3071, 4095, 9999, kLength - 1})
    {
        SCOPED_TRACE("impulse at " + std::to_string(position));
        AnalysisRig r;
        AudioClip clip;
        MakeClip(clip, Impulses(kLength, {position}));
        ASSERT_GT(r.RunFrameStage(clip), 0);
        ASSERT_EQ(r.list0.Count(), (kLength + kHop - 1) / kHop);

        bool seen = false;
        for (int32_t i = 0; i < r.list0.Count(); ++i)
        {
            const int32_t offset = position - SpanStart(i);
            const bool inside = offset >= 0 && offset < kN;
            const double expected = inside ? r.window.Samples()[offset] : 0.0;
            const Complex* pairs = r.list0.Frame(i)->Data();
            for (int32_t k : {0, 1, 333, kHalf - 1})
                ASSERT_NEAR(pairs[k].re, expected, kImpulseTolerance) << "frame " << i << " bin " << k;
            if (inside && !seen && expected > 0.0)
            {
                // The first frame that sees the impulse follows frames of zeros, so its
                // increment is its own phase: -2 pi k offset / N, which fixes the offset's sign.
                seen = true;
                for (int32_t k : {1, 7})
                    EXPECT_LT(AngleDistance(pairs[k].im, -2.0 * kPi * k * offset / kN), kImpulseTolerance)
                        << "frame " << i << " bin " << k;
            }
        }
        EXPECT_TRUE(seen);
    }
}

struct SineRow
{
    const char* name;
    int32_t bin;
};

class SteadySine : public ::testing::TestWithParam<SineRow>
{
};

// A cosine on bin k advances k * 2 pi H / N = k pi / 2 per hop.
TEST_P(SteadySine, IncrementIsTheBinsAdvancePerHop)
{
    const int32_t k = GetParam().bin;
    constexpr int32_t kLength = 16 * kHop;
    AnalysisRig r;
    AudioClip clip;
    MakeClip(clip, BinCosine(kLength, k, 0.5));
    ASSERT_GT(r.RunFrameStage(clip), 0);
    ASSERT_EQ(r.list0.Count(), 16);

    const double advance = PhaseWrap(k * kPi / 2.0);
    // An increment compares a frame with its predecessor. Where both spans lie wholly in
    // the clip, each sees the steady tone alone: the periodic Hann window separates the
    // tone from its mirror image exactly, so only rounding remains (the tone's magnitude
    // is N / 8 here; 1e-9 rad is far above the rounding). Frames 1 ... 3 reach back to a
    // span that crosses the clip start, where the zeros cut the tone and its mirror leaks
    // into bin k (by up to 0.3 rad next to the top bin), so they are not held to it.
    int32_t checked = 0;
    for (int32_t i = 1; i < r.list0.Count(); ++i)
    {
        const bool whole = SpanStart(i - 1) >= 0 && SpanStart(i) + kN <= kLength;
        if (!whole) continue;
        EXPECT_LT(AngleDistance(r.list0.Frame(i)->Data()[k].im, advance), 1e-9) << "frame " << i;
        ++checked;
    }
    EXPECT_EQ(checked, 12); // frames 4 ... 15
}

INSTANTIATE_TEST_SUITE_P(Bins, SteadySine,
                         ::testing::Values(SineRow{"Bin1", 1}, SineRow{"Bin2", 2}, SineRow{"Bin3", 3},
                                           SineRow{"Bin4", 4}, SineRow{"Bin100", 100},
                                           SineRow{"Bin1023", 1023}, SineRow{"Bin2047", 2047}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FrameContents, TopBinIsZeroAndIncrementsAreWrapped)
{
    AnalysisRig r;
    AudioClip clip;
    MakeClip(clip, Noise(9000, 0.9));
    ASSERT_GT(r.RunFrameStage(clip), 0);
    ASSERT_EQ(r.list0.Count(), 9);
    for (int32_t i = 0; i < r.list0.Count(); ++i)
    {
        const WdlFft* frame = r.list0.Frame(i);
        ASSERT_EQ(frame->Count(), kBins);
        EXPECT_EQ(frame->Data()[kHalf].re, 0.0) << "frame " << i;
        EXPECT_EQ(frame->Data()[kHalf].im, 0.0) << "frame " << i;
        for (int32_t k = 0; k < kHalf; ++k)
        {
            ASSERT_GE(frame->Data()[k].re, 0.0);
            ASSERT_LE(std::fabs(frame->Data()[k].im), kPi) << "frame " << i << " bin " << k;
        }
    }
}

TEST(FrameChannels, MonoFillsOnlyChannelZeroAndStereoKeepsChannelsApart)
{
    const std::vector<double> left = Noise(5000, 0.5, 1u);
    const std::vector<double> right = Impulses(5000, {100, 2500});

    AnalysisRig mono;
    AudioClip monoClip;
    MakeClip(monoClip, left);
    ASSERT_GT(mono.RunFrameStage(monoClip), 0);
    EXPECT_EQ(mono.list0.Count(), 5);
    EXPECT_EQ(mono.list1.Count(), 0);

    AnalysisRig stereo;
    AudioClip stereoClip;
    MakeClip(stereoClip, left, right);
    ASSERT_GT(stereo.RunFrameStage(stereoClip), 0);
    ASSERT_EQ(stereo.list0.Count(), 5);
    ASSERT_EQ(stereo.list1.Count(), 5);

    for (int32_t i = 0; i < 5; ++i)
        for (int32_t k = 0; k < kBins; ++k)
        {
            ASSERT_EQ(stereo.list0.Frame(i)->Data()[k].re, mono.list0.Frame(i)->Data()[k].re);
            ASSERT_EQ(stereo.list0.Frame(i)->Data()[k].im, mono.list0.Frame(i)->Data()[k].im);
        }
    // Channel 1 is the impulses, not a copy of channel 0: frame 0 sees the one at 100.
    EXPECT_NEAR(stereo.list1.Frame(0)->Data()[5].re, stereo.window.Samples()[100 + 3072], kImpulseTolerance);
}

TEST(FrameReuse, FramesReleasedAtASwitchComeBackInReleaseOrderBeforeNewOnes)
{
    AnalysisRig r;
    AudioClip first;
    MakeClip(first, Noise(5000, 0.5, 2u), Noise(5000, 0.5, 3u));
    ASSERT_GT(r.RunFrameStage(first), 0);
    ASSERT_EQ(r.list0.Count(), 5);
    ASSERT_EQ(r.list1.Count(), 5);
    const int64_t createdByFirst = r.pool.CreatedCount();
    EXPECT_EQ(createdByFirst, 10);

    std::vector<WdlFft*> released;
    std::vector<const Complex*> storage;
    for (const FftBufferList* list : {&r.list0, &r.list1})
        for (int32_t i = 0; i < list->Count(); ++i)
        {
            released.push_back(list->Frame(i));
            storage.push_back(list->Frame(i)->Data());
        }

    r.ResetForClip();
    EXPECT_EQ(r.list0.Count(), 0);
    EXPECT_EQ(r.list1.Count(), 0);
    EXPECT_EQ(r.spectrograph.Count(), 0);
    EXPECT_EQ(r.pool.Count(), 10);
    EXPECT_EQ(r.pool.Head(), released.front());
    EXPECT_EQ(r.pool.Tail(), released.back());

    // The second clip needs 16 frames: the 10 spare ones first, in release order, then 6 new.
    AudioClip second;
    MakeClip(second, Noise(8000, 0.5, 4u), Noise(8000, 0.5, 5u));
    std::vector<WdlFft*> acquired;
    while (r.state0.input.consumed < 8000)
    {
        const int32_t before0 = r.list0.Count();
        const int32_t before1 = r.list1.Count();
        ASSERT_NE(r.Step(second), kAnalysisFailed);
        for (int32_t i = before0; i < r.list0.Count(); ++i) acquired.push_back(r.list0.Frame(i));
        for (int32_t i = before1; i < r.list1.Count(); ++i) acquired.push_back(r.list1.Frame(i));
        const int64_t reused = static_cast<int64_t>(acquired.size()) < 10 ? acquired.size() : 10;
        EXPECT_EQ(r.pool.CreatedCount() - createdByFirst, static_cast<int64_t>(acquired.size()) - reused);
    }
    ASSERT_EQ(acquired.size(), 16u);
    for (size_t i = 0; i < released.size(); ++i)
    {
        EXPECT_EQ(acquired[i], released[i]) << "acquisition " << i;
        EXPECT_EQ(acquired[i]->Data(), storage[i]) << "a frame of the right size keeps its storage";
    }
    EXPECT_EQ(r.pool.Count(), 0);
    EXPECT_EQ(r.pool.CreatedCount(), createdByFirst + 6);
}

TEST(FramePoolTrim, DeletesAtMostTheGivenCountFromTheHead)
{
    FramePool pool;
    std::vector<WdlFft*> frames;
    for (int i = 0; i < 25; ++i) frames.push_back(pool.Acquire());
    EXPECT_EQ(pool.CreatedCount(), 25);
    for (WdlFft* f : frames) pool.Give(f);
    ASSERT_EQ(pool.Count(), 25);

    for (int expected : {15, 5, 0})
    {
        pool.Trim(10);
        EXPECT_EQ(pool.Count(), expected);
    }
    EXPECT_EQ(pool.Trim(10), 0);
    EXPECT_EQ(pool.Head(), nullptr);
    EXPECT_EQ(pool.Tail(), nullptr);

    // An empty pool makes a fresh, empty frame.
    WdlFft* fresh = pool.Acquire();
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->Count(), 0);
    EXPECT_EQ(fresh->next, nullptr);
    EXPECT_EQ(fresh->previous, nullptr);
    pool.Give(fresh); // deleted with the pool
}

TEST(FramePoolOrder, TrimKeepsTheNewestFrames)
{
    FramePool pool;
    std::vector<WdlFft*> frames;
    for (int i = 0; i < 4; ++i) frames.push_back(pool.Acquire());
    for (WdlFft* f : frames) pool.Give(f);
    EXPECT_EQ(pool.Trim(3), 3);
    EXPECT_EQ(pool.Head(), frames[3]);
    EXPECT_EQ(pool.Acquire(), frames[3]);
    delete frames[3];
}

TEST(FrameList, GrowsKeepingEveryFrameAndReleasesToThePoolInListOrder)
{
    FramePool pool;
    FftBufferList list(&pool);
    EXPECT_EQ(list.Capacity(), 24); // a reservation for 16 at construction
    EXPECT_EQ(list.AnalysisSize(), 2048);
    EXPECT_EQ(list.BinCount(), 1025);

    std::vector<WdlFft*> frames;
    for (int i = 0; i < 100; ++i)
    {
        frames.push_back(pool.Acquire());
        ASSERT_TRUE(list.Append(frames.back()));
    }
    ASSERT_EQ(list.Count(), 100);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(list.Frame(i), frames[static_cast<size_t>(i)]);

    list.ReleaseAll();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Frames()[0], nullptr);
    ASSERT_EQ(pool.Count(), 100);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(pool.Acquire(), frames[static_cast<size_t>(i)]);
    for (WdlFft* f : frames) pool.Give(f);
}

// At a clip switch the list reads empty at once; its frames go to the pool a piece at a
// time, the last first, or when an append needs their slot; growth keeps them.
TEST(FrameList, RetiredFramesAreUnseenAndGoToThePoolInPiecesOrWhenTheirSlotIsTaken)
{
    FramePool pool;
    FftBufferList list(&pool);
    std::vector<WdlFft*> frames;
    for (int i = 0; i < 10; ++i)
    {
        frames.push_back(pool.Acquire());
        ASSERT_TRUE(list.Append(frames.back()));
    }
    list.Retire();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.RetiredCount(), 10);
    EXPECT_EQ(pool.Count(), 0);

    EXPECT_EQ(list.ReleaseRetired(3), 3);
    EXPECT_EQ(list.RetiredCount(), 7);
    ASSERT_EQ(pool.Count(), 3);
    EXPECT_EQ(pool.Head(), frames[9]);
    EXPECT_EQ(pool.Tail(), frames[7]);

    // Slot 0 still holds a retired frame: the append gives it to the pool first.
    WdlFft* fresh = new WdlFft;
    ASSERT_TRUE(list.Append(fresh));
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Frame(0), fresh);
    EXPECT_EQ(list.RetiredCount(), 6);
    EXPECT_EQ(pool.Tail(), frames[0]);

    ASSERT_TRUE(list.Reserve(list.Capacity() + 100));
    EXPECT_EQ(list.RetiredCount(), 6) << "growth keeps the retired frames";
    EXPECT_EQ(list.ReleaseRetired(100), 6);
    EXPECT_EQ(list.RetiredCount(), 0);
    EXPECT_EQ(pool.Count(), 10);
    EXPECT_EQ(pool.Tail(), frames[1]);

    // An append into a retired slot, a second retire, then ReleaseAll takes the retired too.
    list.Retire();
    ASSERT_TRUE(list.Append(pool.Acquire()));
    list.Retire();
    EXPECT_EQ(list.RetiredCount(), 1);
    list.ReleaseAll();
    EXPECT_EQ(list.RetiredCount(), 0);
    EXPECT_EQ(pool.Count(), 11);
}

TEST(FrameList, WithoutAPoolReleaseDeletesTheFrames)
{
    FftBufferList list;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(list.Append(new WdlFft));
    list.ReleaseAll(); // the leak checker of the sanitizer build sees any frame left behind
    EXPECT_EQ(list.Count(), 0);
    ASSERT_TRUE(list.Append(new WdlFft)); // and the destructor deletes what is still listed
}

TEST(FrameAnalysisFailure, BuffersNotSetUpLeaveTheChannelUntouched)
{
    AnalysisRig r;
    AudioClip clip;
    MakeClip(clip, Noise(3000, 0.5));
    ChannelAnalysisState bare; // never set up: no room for a frame's samples
    EXPECT_EQ(AnalyseChannel(r.Context(), r.list0, bare, clip.left, 3000), kAnalysisFailed);
    EXPECT_EQ(r.list0.Count(), 0);
    EXPECT_EQ(bare.input.consumed, 0);

    AnalysisContext noWindow = r.Context();
    noWindow.window = nullptr;
    EXPECT_EQ(AnalyseChannel(noWindow, r.list0, r.state0, clip.left, 3000), kAnalysisFailed);
    EXPECT_EQ(r.state0.input.consumed, 0);
    EXPECT_EQ(r.pool.Count(), 0);
}

TEST(FrameAnalysisInput, AnEmptyClipGivesNoFrames)
{
    AnalysisRig r;
    AudioClip clip;
    MakeClip(clip, {});
    EXPECT_EQ(r.Step(clip), 0);
    EXPECT_EQ(r.list0.Count(), 0);
    EXPECT_EQ(r.spectrograph.Count(), 0);
    EXPECT_EQ(r.pool.CreatedCount(), 0);
}

TEST(FrameAnalysisInput, AClipLengthBeyondTheSamplesReadsZeros)
{
    // A caller whose length disagrees with the buffer must not read past its blocks.
    AnalysisRig r;
    AudioClip clip;
    MakeClip(clip, Impulses(100, {50}));
    EXPECT_EQ(AnalyseChannel(r.Context(), r.list0, r.state0, clip.left, 5000), 2);
    EXPECT_NEAR(r.list0.Frame(0)->Data()[3].re, r.window.Samples()[50 + 3072], kImpulseTolerance);
    EXPECT_NEAR(r.list0.Frame(1)->Data()[3].re, r.window.Samples()[50 + 2048], kImpulseTolerance);
}

} // namespace

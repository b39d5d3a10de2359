// Cutting clips into analysis frames: how many, their timing and contents, channels, and
// the frame source that makes them when a hop needs them (the same bits in any order,
// the work it does, the frames it keeps, its storage).

#include "AnalysisRig.h"

#include "engine/FloatMode.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64)
#include <xmmintrin.h>
#endif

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

// Every frame of a channel, copied, made in order by a source that keeps them all.
std::vector<std::vector<Complex>> FramesInOrder(const AudioClip& clip, int c)
{
    AnalysisRig r;
    const int32_t frames = FramesOfLength(static_cast<int32_t>(clip.length));
    EXPECT_TRUE(r.PrepareSource(clip, frames + 1));
    std::vector<std::vector<Complex>> copies;
    for (int32_t x = 0; x < frames; ++x)
    {
        const WdlFft* frame = r.Frame(c, x);
        EXPECT_NE(frame, nullptr) << x;
        if (!frame) break;
        copies.emplace_back(frame->Data(), frame->Data() + frame->Count());
    }
    return copies;
}

bool SameBits(const WdlFft* frame, const std::vector<Complex>& expected)
{
    return frame && frame->Count() == static_cast<int32_t>(expected.size()) &&
           std::memcmp(frame->Data(), expected.data(), sizeof(Complex) * expected.size()) == 0;
}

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
    EXPECT_EQ(FramesOfLength(row.length), row.frames);
    AnalysisRig r;
    AudioClip clip;
    // The clip's last sample is an impulse: it must land in the last frame at its span offset.
    MakeClip(clip, Impulses(row.length, {row.length - 1}));

    int32_t steps = 0;
    while (r.frames < row.frames)
    {
        const int32_t made = r.Step(clip);
        ASSERT_GE(made, 1);
        ASSERT_LE(made, 2);
        ++steps;
    }
    EXPECT_EQ(steps, (row.frames + 1) / 2);
    EXPECT_EQ(r.spectrograph.Count(), row.frames);
    EXPECT_EQ(r.contour.MeasuredCount(), row.frames);
    // Further calls add nothing once the clip is done.
    EXPECT_EQ(r.Step(clip), 0);
    EXPECT_EQ(r.spectrograph.Count(), row.frames);

    ASSERT_TRUE(r.PrepareSource(clip));
    ASSERT_EQ(r.source.FrameCount(), row.frames);
    const int32_t last = row.frames - 1;
    const int32_t offset = row.length - 1 - SpanStart(last);
    ASSERT_GE(offset, 0);
    ASSERT_LT(offset, kN);
    const double expected = r.transform.AnalysisWindow().Samples()[offset];
    const WdlFft* frame = r.Frame(0, last);
    ASSERT_NE(frame, nullptr);
    for (int32_t k : {0, 1, 500, kHalf - 1})
        EXPECT_NEAR(frame->Data()[k].re, expected, kImpulseTolerance) << "bin " << k;
    EXPECT_EQ(r.Frame(0, row.frames), nullptr) << "no frame past the clip";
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
        ASSERT_TRUE(r.PrepareSource(clip));
        ASSERT_EQ(r.source.FrameCount(), (kLength + kHop - 1) / kHop);

        bool seen = false;
        for (int32_t i = 0; i < r.source.FrameCount(); ++i)
        {
            const int32_t offset = position - SpanStart(i);
            const bool inside = offset >= 0 && offset < kN;
            const double expected = inside ? r.transform.AnalysisWindow().Samples()[offset] : 0.0;
            const WdlFft* frame = r.Frame(0, i);
            ASSERT_NE(frame, nullptr);
            const Complex* pairs = frame->Data();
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
    ASSERT_TRUE(r.PrepareSource(clip));
    ASSERT_EQ(r.source.FrameCount(), 16);

    const double advance = PhaseWrap(k * kPi / 2.0);
    // An increment compares a frame with its predecessor. Where both spans lie wholly in
    // the clip, each sees the steady tone alone: the periodic Hann window separates the
    // tone from its mirror image exactly, so only rounding remains (the tone's magnitude
    // is N / 8 here; 1e-9 rad is far above the rounding). Frames 1 ... 3 reach back to a
    // span that crosses the clip start, where the zeros cut the tone and its mirror leaks
    // into bin k (by up to 0.3 rad next to the top bin), so they are not held to it.
    int32_t checked = 0;
    for (int32_t i = 1; i < r.source.FrameCount(); ++i)
    {
        const bool whole = SpanStart(i - 1) >= 0 && SpanStart(i) + kN <= kLength;
        if (!whole) continue;
        const WdlFft* frame = r.Frame(0, i);
        ASSERT_NE(frame, nullptr);
        EXPECT_LT(AngleDistance(frame->Data()[k].im, advance), 1e-9) << "frame " << i;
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
    ASSERT_TRUE(r.PrepareSource(clip));
    ASSERT_EQ(r.source.FrameCount(), 9);
    for (int32_t i = 0; i < r.source.FrameCount(); ++i)
    {
        const WdlFft* frame = r.Frame(0, i);
        ASSERT_NE(frame, nullptr);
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

// The frame stage keeps only magnitudes; they are the frames' own, bit for bit.
TEST(FrameContents, TheFrameStagesMagnitudesAreTheFramesMagnitudes)
{
    AudioClip clip;
    MakeClip(clip, Noise(7000, 0.8, 9u));
    AnalysisRig r;
    ASSERT_TRUE(r.PrepareSource(clip));
    double magnitudes[kBins];
    for (int32_t x = 0; x < r.source.FrameCount(); ++x)
    {
        FrameMagnitudes(r.transform.Transform(clip.left, 7000, x), magnitudes);
        const WdlFft* frame = r.Frame(0, x);
        ASSERT_NE(frame, nullptr);
        for (int32_t k = 0; k < kBins; ++k) ASSERT_EQ(magnitudes[k], frame->Data()[k].re) << x << " " << k;
    }
}

TEST(FrameChannels, MonoHasOnlyChannelZeroAndStereoKeepsChannelsApart)
{
    const std::vector<double> left = Noise(5000, 0.5, 1u);
    const std::vector<double> right = Impulses(5000, {100, 2500});

    AnalysisRig mono;
    AudioClip monoClip;
    MakeClip(monoClip, left);
    ASSERT_TRUE(mono.PrepareSource(monoClip));
    EXPECT_EQ(mono.source.FrameCount(), 5);
    EXPECT_EQ(mono.source.ChannelCount(), 1);
    EXPECT_EQ(mono.source.Frames(1), nullptr);
    EXPECT_FALSE(mono.source.Ensure(1, 0, 0));

    AnalysisRig stereo;
    AudioClip stereoClip;
    MakeClip(stereoClip, left, right);
    ASSERT_TRUE(stereo.PrepareSource(stereoClip));
    ASSERT_EQ(stereo.source.FrameCount(), 5);
    ASSERT_EQ(stereo.source.ChannelCount(), 2);

    for (int32_t i = 0; i < 5; ++i)
    {
        const WdlFft* a = stereo.Frame(0, i);
        const WdlFft* b = mono.Frame(0, i);
        ASSERT_TRUE(a && b);
        ASSERT_EQ(std::memcmp(a->Data(), b->Data(), sizeof(Complex) * kBins), 0) << "frame " << i;
    }
    // Channel 1 is the impulses, not a copy of channel 0: frame 0 sees the one at 100.
    const WdlFft* right0 = stereo.Frame(1, 0);
    ASSERT_NE(right0, nullptr);
    EXPECT_NEAR(right0->Data()[5].re, stereo.transform.AnalysisWindow().Samples()[100 + 3072],
                kImpulseTolerance);
}

// Whatever the order a hop asks for frames and whatever the source has forgotten, each
// frame comes out with the bits it has when the frames are made one after another.
TEST(FrameSourceOrder, EveryOrderOfAccessGivesTheSameBits)
{
    AudioClip clip;
    MakeClip(clip, Noise(40 * kHop + 77, 0.6, 17u), Noise(40 * kHop + 77, 0.6, 18u));
    const std::vector<std::vector<Complex>> reference[2] = {FramesInOrder(clip, 0), FramesInOrder(clip, 1)};
    const auto frames = static_cast<int32_t>(reference[0].size());
    ASSERT_EQ(frames, 41);

    struct Window
    {
        int32_t first, last;
    };
    struct Row
    {
        const char* name;
        int32_t capacity;
        std::vector<Window> windows;
    };
    std::vector<Window> backward, jumps, sliding;
    for (int32_t x = frames - 1; x >= 0; --x) backward.push_back({x, x});
    for (int32_t x = 0; x < 30; ++x)
    {
        const int32_t first = (x * 17) % (frames - 4);
        jumps.push_back({first, first + (x % 4)});
    }
    for (int32_t x = 0; x + 5 < frames; x += 2) sliding.push_back({x, x + 5});
    const Row rows[] = {
        {"backward, three kept", 3, backward},
        {"jumps, five kept", 5, jumps},
        {"a six-frame window sliding by two, seven kept", 7, sliding},
        {"the whole clip at once", frames + 1, {{0, frames - 1}}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        AnalysisRig r;
        ASSERT_TRUE(r.PrepareSource(clip, row.capacity));
        for (const Window& w : row.windows)
            for (int c = 0; c < 2; ++c)
            {
                ASSERT_TRUE(r.source.Ensure(c, w.first, w.last)) << w.first << " ... " << w.last;
                for (int32_t x = w.first; x <= w.last; ++x)
                    ASSERT_TRUE(SameBits(r.source.Frames(c)[x], reference[c][static_cast<size_t>(x)]))
                        << "channel " << c << " frame " << x;
            }
    }
}

// The source computes in the process call's floating-point mode whatever thread asks (a
// reaction resets the phases on the host's thread): a clip of denormal samples transforms
// to zeros there, and to denormal spectra in the ordinary mode.
TEST(FrameSourceOrder, FramesHaveTheProcessCallsBitsOnAnyThread)
{
#if defined(__SSE2__) || defined(_M_X64)
    std::vector<double> tiny(3000);
    for (size_t i = 0; i < tiny.size(); ++i) tiny[i] = (i % 7 == 3 ? 3.0 : -2.0) * 1e-310;
    AudioClip clip;
    MakeClip(clip, tiny);

    const unsigned saved = _mm_getcsr();
    _mm_setcsr(saved & ~0x8040u); // denormals kept and read as they are
    FrameTransform ordinary;
    ordinary.Setup();
    const Complex* plain = ordinary.Transform(clip.left, 3000, 1);
    bool denormal = false;
    for (int32_t k = 0; k < kN; ++k) denormal = denormal || plain[k].re != 0.0 || plain[k].im != 0.0;
    AnalysisRig r;
    ASSERT_TRUE(r.PrepareSource(clip));
    const WdlFft* frame = r.Frame(0, 1);
    _mm_setcsr(saved);
    ASSERT_TRUE(denormal) << "the ordinary mode must see the samples, or the test proves nothing";

    ScopedFloatMode mode;
    FrameTransform audio;
    audio.Setup();
    WdlFft expected;
    ASSERT_TRUE(expected.Resize(kBins));
    std::memcpy(expected.Data(), audio.Transform(clip.left, 3000, 1), sizeof(Complex) * kHalf);
    expected.ToPolar();
    ASSERT_NE(frame, nullptr);
    for (int32_t k = 0; k < kBins; ++k) ASSERT_EQ(frame->Data()[k].re, expected.Data()[k].re) << k;
#else
    GTEST_SKIP() << "no SSE control register";
#endif
}

// The work a hop costs: frames kept are not made again; a window moving forward makes
// its new frame from its predecessor's phases, one moving backward its new frame's
// predecessor (whose magnitudes the next step then finds kept); a still window, none.
TEST(FrameSourceWork, EachHopMakesOnlyTheFramesItDoesNotKeep)
{
    AudioClip clip;
    MakeClip(clip, Noise(60 * kHop, 0.5, 3u));
    struct Row
    {
        const char* name;
        int32_t first; // the first window
        int32_t step;  // how far the window moves per hop
        int32_t width;
        int64_t made;   // transforms of the first window
        int64_t perHop; // transforms of every later one
    };
    const Row rows[] = {
        {"from frame 0", 0, 1, 5, 5, 1},
        {"forward", 20, 1, 5, 6, 1},
        {"forward, Pure's pair", 20, 1, 2, 3, 1},
        {"backward", 40, -1, 5, 6, 1},
        {"still, the longest blur at 44.1 kHz", 10, 0, 43, 44, 0},
        {"two frames a hop forward", 10, 2, 5, 6, 2},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        AnalysisRig r;
        ASSERT_TRUE(r.PrepareSource(clip));
        ASSERT_TRUE(r.source.Ensure(0, row.first, row.first + row.width - 1));
        EXPECT_EQ(r.source.TransformCount(), row.made);
        for (int hop = 1; hop <= 8; ++hop)
        {
            const int64_t before = r.source.TransformCount();
            const int32_t first = row.first + hop * row.step;
            ASSERT_TRUE(r.source.Ensure(0, first, first + row.width - 1));
            EXPECT_EQ(r.source.TransformCount() - before, row.perHop) << "hop " << hop;
        }
    }
}

// The least recently used frames are forgotten first, and a forgotten frame's entry in
// the table reads null; the frames of the range asked for are never among them.
TEST(FrameSourceWork, TheLeastRecentlyUsedFramesAreForgotten)
{
    AudioClip clip;
    MakeClip(clip, Noise(30 * kHop, 0.5, 4u));
    AnalysisRig r;
    ASSERT_TRUE(r.PrepareSource(clip, 4)); // three readable at once, and a predecessor
    const WdlFft* const* table = r.source.Frames(0);
    ASSERT_TRUE(r.source.Ensure(0, 0, 2));   // 0, 1, 2
    ASSERT_TRUE(r.source.Ensure(0, 10, 10)); // 10 in the free place, 9's phases in 0's
    ASSERT_TRUE(r.source.Ensure(0, 1, 1));   // 1 used again
    ASSERT_TRUE(r.source.Ensure(0, 20, 20)); // 20 in 2's place, 19's phases in 9's
    EXPECT_EQ(r.source.TransformCount(), 3 + 2 + 2);
    EXPECT_EQ(table[0], nullptr);
    EXPECT_EQ(table[2], nullptr);
    for (int32_t x : {1, 10, 20}) EXPECT_NE(table[x], nullptr) << x;

    // 9 in 1's place, 8's phases in 19's, 11 in 20's; 10 is kept and used.
    const int64_t before = r.source.TransformCount();
    ASSERT_TRUE(r.source.Ensure(0, 9, 11));
    EXPECT_EQ(r.source.TransformCount() - before, 3);
    EXPECT_EQ(table[1], nullptr);
    EXPECT_EQ(table[20], nullptr);
    for (int32_t x = 9; x <= 11; ++x) EXPECT_NE(table[x], nullptr) << x;
}

TEST(FrameSourceWork, RangesItDoesNotHaveOrCannotHoldAreRefused)
{
    AudioClip clip;
    MakeClip(clip, Noise(10 * kHop, 0.5, 5u));
    AnalysisRig r;
    EXPECT_FALSE(r.source.Ensure(0, 0, 0)) << "no clip yet";
    ASSERT_TRUE(r.PrepareSource(clip, 6));
    EXPECT_EQ(r.source.WindowLimit(), 5);
    struct Row
    {
        const char* name;
        int c;
        int32_t first, last;
    } rows[] = {
        {"before the clip", 0, -1, 2},
        {"past its end", 0, 8, 10},
        {"reversed", 0, 4, 3},
        {"wider than the source holds", 0, 0, 5},
        {"channel 1 of a mono clip", 1, 0, 0},
        {"no such channel", 2, 0, 0},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(r.source.Ensure(row.c, row.first, row.last));
        EXPECT_EQ(r.source.TransformCount(), 0);
    }
    EXPECT_TRUE(r.source.Ensure(0, 5, 9)) << "as wide as it holds";
}

TEST(FrameSourceStorage, ANewClipOfTheSameShapeKeepsTheStorageAndForgetsTheFrames)
{
    AudioClip first;
    MakeClip(first, Noise(12 * kHop, 0.5, 6u), Noise(12 * kHop, 0.5, 7u));
    AudioClip second;
    MakeClip(second, Impulses(12 * kHop, {5000}), Noise(12 * kHop, 0.5, 8u));
    AnalysisRig r;
    ASSERT_TRUE(r.PrepareSource(first));
    ASSERT_TRUE(r.source.Ensure(0, 0, 11));
    ASSERT_TRUE(r.source.Ensure(1, 0, 11));
    const WdlFft* const* table = r.source.Frames(0);
    {
        testsupport::ScopedAllocationCount count;
        ASSERT_TRUE(r.PrepareSource(second));
        EXPECT_EQ(count.Count(), 0) << "tables and frames of the right sizes are kept";
    }
    EXPECT_EQ(r.source.Frames(0), table);
    for (int32_t x = 0; x < 12; ++x) EXPECT_EQ(table[x], nullptr) << x;
    // The second clip's frames, not the first's.
    const WdlFft* frame = r.Frame(0, 4);
    ASSERT_NE(frame, nullptr);
    const int32_t offset = 5000 - SpanStart(4);
    EXPECT_NEAR(frame->Data()[9].re, r.transform.AnalysisWindow().Samples()[offset], kImpulseTolerance);

    // A clip of another length has tables of its own; no clip gives everything back.
    AudioClip longer;
    MakeClip(longer, Noise(20 * kHop, 0.5, 9u));
    ASSERT_TRUE(r.PrepareSource(longer));
    EXPECT_EQ(r.source.FrameCount(), 20);
    EXPECT_EQ(r.source.ChannelCount(), 1);
    ASSERT_TRUE(r.source.Prepare(nullptr, 0, 0, 1, 10));
    EXPECT_EQ(r.source.FrameCount(), 0);
    EXPECT_EQ(r.source.Capacity(), 0);
    EXPECT_EQ(r.source.Frames(0), nullptr);
}

TEST(FrameSourceStorage, WithoutMemoryTheSourceHasNoFrames)
{
    AudioClip clip;
    MakeClip(clip, Noise(8 * kHop, 0.5, 10u));
    AnalysisRig r;
    bool prepared = true;
    {
        testsupport::ScopedNothrowAllocationFailure exhausted;
        prepared = r.PrepareSource(clip);
    }
    EXPECT_FALSE(prepared);
    EXPECT_EQ(r.source.FrameCount(), 0);
    EXPECT_EQ(r.source.Frames(0), nullptr);
    EXPECT_FALSE(r.source.Ensure(0, 0, 0));
    ASSERT_TRUE(r.PrepareSource(clip)) << "and has them once memory is back";
    EXPECT_NE(r.Frame(0, 7), nullptr);
}

// Twice a whole blur window of the longest blur at the host's rate (the two frames of
// "Pure" at least) with its first frame's predecessor, frame 0 and four more; above about
// 393 kHz the window stops at 384 frames.
TEST(FrameSourceStorage, CapacityCoversTheLongestBlurAtTheHostsRateTwice)
{
    struct Row
    {
        double rate;
        int32_t window;
    } rows[] = {{44100.0, 43}, {48000.0, 46}, {96000.0, 93}, {192000.0, 187},
                {1.0e6, 384},  {1000.0, 2},   {0.0, 2}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.rate);
        const int32_t capacity = FrameSourceCapacity(HopMilliseconds(row.rate, 0.0));
        EXPECT_EQ(capacity, 2 * (row.window + 1) + 1 + 4);
        EXPECT_EQ(FrameSourceWindow(capacity), row.window);
    }
}

// Kept frames (a range, its first frame's predecessor and frame 0) stay whatever else a
// hop reads, and are made a budget at a time without forgetting the last hop's frames;
// while they are kept the widest range a hop may read is narrower by their number.
TEST(FrameSourceWork, KeptFramesStayAndAreMadeABudgetAtATime)
{
    AudioClip clip;
    MakeClip(clip, Noise(100 * kHop, 0.5, 11u));
    AnalysisRig r;
    ASSERT_TRUE(r.PrepareSource(clip, 20));
    const WdlFft* const* table = r.source.Frames(0);
    r.source.Keep(50, 55); // 49 ... 55 and frame 0
    EXPECT_EQ(r.source.KeptCount(), 8);
    EXPECT_EQ(r.source.WindowLimit(), 20 - 1 - 8);
    ASSERT_TRUE(r.source.Ensure(0, 10, 12));
    const int64_t before = r.source.TransformCount();
    EXPECT_EQ(r.source.MakeKept(0, 2), 3) << "frame 0, then 50, which takes 49 with it";
    EXPECT_EQ(r.source.MakeKept(0, 2), 2); // 51, 52
    int rounds = 0;
    while (r.source.MakeKept(0, 2) > 0) ++rounds;
    EXPECT_EQ(r.source.TransformCount() - before, 8);
    EXPECT_EQ(rounds, 2);
    for (int32_t x : {0, 50, 51, 52, 53, 54, 55}) EXPECT_NE(table[x], nullptr) << x;
    for (int32_t x = 10; x <= 12; ++x) EXPECT_NE(table[x], nullptr) << "the last hop's " << x;

    // A hop reading frames all over the clip forgets none of them.
    for (int32_t first = 60; first + 10 < 100; first += 11)
        ASSERT_TRUE(r.source.Ensure(0, first, first + 10));
    const int64_t made = r.source.TransformCount();
    ASSERT_TRUE(r.source.Ensure(0, 50, 55));
    ASSERT_TRUE(r.source.Ensure(0, 0, 0));
    EXPECT_EQ(r.source.TransformCount(), made);

    // Too many to keep: nothing is; an empty range: nothing is.
    r.source.Keep(10, 20);
    EXPECT_EQ(r.source.KeptCount(), 0);
    EXPECT_EQ(r.source.WindowLimit(), 19);
    r.source.Keep(5, 4);
    EXPECT_EQ(r.source.KeptCount(), 0);
    EXPECT_EQ(r.source.MakeKept(0, 2), 0);
}

// Frames made ahead of a hop: a budget at a time (a frame may take its predecessor with
// it), each call making exactly what TransformsMissing counted less what is left, until the
// hop's Ensure finds nothing to make; the frames come out with the bits of frames made in
// order, whatever was at hand before.
TEST(FrameSourceAhead, FramesComeABudgetAtATimeUntilTheHopFindsThemMade)
{
    AudioClip clip;
    MakeClip(clip, Noise(60 * kHop + 300, 0.5, 21u), Noise(60 * kHop + 300, 0.5, 22u));
    const std::vector<std::vector<Complex>> reference[2] = {FramesInOrder(clip, 0), FramesInOrder(clip, 1)};
    struct Row
    {
        const char* name;
        int32_t first, last;
        int32_t budget;
        std::vector<std::pair<int32_t, int32_t>> before; // ranges made readable first
        int64_t transforms;                              // what the range takes in all
    };
    const Row rows[] = {
        {"from frame 0", 0, 9, 3, {}, 10},
        {"inside the clip, with the first one's predecessor", 30, 40, 4, {}, 12},
        {"a budget of one takes a predecessor with its frame", 30, 35, 1, {}, 7},
        {"half of it at hand", 20, 31, 2, {{20, 25}}, 6},
        {"a hole in the middle, its end's predecessor at hand", 10, 20, 5, {{10, 12}, {17, 20}}, 3},
        {"at hand already", 5, 8, 6, {{4, 9}}, 0},
        {"the last frames", 52, 59, 6, {}, 9},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        AnalysisRig r;
        ASSERT_TRUE(r.PrepareSource(clip));
        for (int c = 0; c < 2; ++c)
        {
            for (const auto& range : row.before) ASSERT_TRUE(r.source.Ensure(c, range.first, range.second));
            const int64_t start = r.source.TransformCount();
            EXPECT_EQ(r.source.TransformsMissing(c, row.first, row.last), row.transforms);
            for (int call = 0; call < 100; ++call)
            {
                const int32_t missing = r.source.TransformsMissing(c, row.first, row.last);
                const int32_t made = r.source.MakeAhead(c, row.first, row.last, row.budget);
                ASSERT_LE(made, row.budget + 1) << "call " << call;
                ASSERT_EQ(r.source.TransformsMissing(c, row.first, row.last), missing - made)
                    << "call " << call;
                if (made == 0) break;
            }
            EXPECT_EQ(r.source.TransformsMissing(c, row.first, row.last), 0);
            EXPECT_EQ(r.source.TransformCount() - start, row.transforms);
            ASSERT_TRUE(r.source.Ensure(c, row.first, row.last));
            EXPECT_EQ(r.source.TransformCount() - start, row.transforms) << "the hop makes none";
            for (int32_t x = row.first; x <= row.last; ++x)
                ASSERT_TRUE(SameBits(r.source.Frames(c)[x], reference[c][static_cast<size_t>(x)]))
                    << "channel " << c << " frame " << x;
        }
    }
}

TEST(FrameSourceAhead, RangesEnsureWouldRefuseAreLeftAlone)
{
    AudioClip clip;
    MakeClip(clip, Noise(10 * kHop, 0.5, 23u));
    AnalysisRig r;
    ASSERT_TRUE(r.PrepareSource(clip, 6));
    struct Row
    {
        const char* name;
        int c;
        int32_t first, last, budget;
    } rows[] = {
        {"before the clip", 0, -1, 2, 6},
        {"past its end", 0, 8, 10, 6},
        {"reversed", 0, 4, 3, 6},
        {"wider than the source holds", 0, 0, 5, 6},
        {"channel 1 of a mono clip", 1, 0, 0, 6},
        {"no budget", 0, 2, 3, 0},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(r.source.MakeAhead(row.c, row.first, row.last, row.budget), 0);
        EXPECT_EQ(r.source.TransformCount(), 0);
    }
    EXPECT_EQ(r.source.TransformsMissing(0, 0, 5), 0) << "wider than it holds: nothing it could make";
    EXPECT_EQ(r.source.TransformsMissing(0, 5, 9), 6);
}

// The room a source is sized for: beside the kept frames (a whole window of the longest
// blur at the host's rate, its predecessor and frame 0) a whole window more is made ahead
// of a hop that jumps there, taking the entries of the last hop's frames, which the jump
// leaves behind; nothing the look-ahead made before is forgotten by what it makes after,
// nor by the kept frames' making between its calls, so the hop finds all of it at hand.
TEST(FrameSourceAhead, AWholeWindowAheadFitsBesideTheKeptOnes)
{
    for (const double rate : {44100.0, 48000.0, 96000.0, 192000.0})
    {
        SCOPED_TRACE(rate);
        const int32_t capacity = FrameSourceCapacity(HopMilliseconds(rate, 0.0));
        const int32_t w = FrameSourceWindow(capacity);
        ASSERT_EQ(w, BlurFrameCount(kMaxBlurMilliseconds, HopMilliseconds(rate, 0.0), 1000));
        AudioClip clip;
        MakeClip(clip, Noise((4 * w + 20) * kHop, 0.5, 24u));
        AnalysisRig r;
        ASSERT_TRUE(r.PrepareSource(clip, capacity));
        const WdlFft* const* table = r.source.Frames(0);

        const int32_t kept = 5, hop = w + 10, ahead = 3 * w + 15;
        r.source.Keep(kept, kept + w - 1);
        ASSERT_GE(r.source.WindowLimit(), w) << "a whole window still fits a hop";
        ASSERT_TRUE(r.source.Ensure(0, hop, hop + w - 1)); // the last hop
        // The kept ones half made, the rest made between the look-ahead's calls.
        for (int32_t made = 0; made < w / 2;) made += r.source.MakeKept(0, 6);

        int32_t highest = ahead - 1; // the frames of the window made so far: ahead ... highest
        for (int call = 0; call < 1000; ++call)
        {
            const int32_t made = r.source.MakeAhead(0, ahead, ahead + w - 1, 6);
            r.source.MakeKept(0, 4);
            if (made == 0) break;
            while (highest + 1 < ahead + w && table[highest + 1]) ++highest;
            for (int32_t x = ahead; x <= highest; ++x)
                ASSERT_NE(table[x], nullptr) << "call " << call << ", " << x;
        }
        while (r.source.MakeKept(0, 4) > 0)
        {
        }
        for (int32_t x = ahead; x < ahead + w; ++x) ASSERT_NE(table[x], nullptr) << x;
        ASSERT_NE(table[0], nullptr);
        for (int32_t x = kept; x < kept + w; ++x) ASSERT_NE(table[x], nullptr) << "kept " << x;
        bool forgotten = false;
        for (int32_t x = hop; x < hop + w; ++x) forgotten = forgotten || !table[x];
        EXPECT_TRUE(forgotten) << "three windows do not fit: the last hop's frames made the room";

        const int64_t before = r.source.TransformCount();
        ASSERT_TRUE(r.source.Ensure(0, ahead, ahead + w - 1));
        EXPECT_EQ(r.source.TransformCount(), before) << "the hop that jumps makes none";
    }
}

// What a channel's last Ensure made readable stays while the kept frames are made, even
// when the other channel was asked for frames since and the kept range grew past the room
// left beside it: the kept ones then wait.
TEST(FrameSourceAhead, EachChannelsLastRangeStaysWhileTheKeptOnesAreMade)
{
    AudioClip clip;
    MakeClip(clip, Noise(80 * kHop, 0.5, 25u), Noise(80 * kHop, 0.5, 26u));
    AnalysisRig r;
    ASSERT_TRUE(r.PrepareSource(clip, 12));
    ASSERT_TRUE(r.source.Ensure(0, 30, 37)); // 8 and a predecessor
    ASSERT_TRUE(r.source.Ensure(1, 30, 37));
    r.source.Keep(50, 52); // 49 ... 52 and frame 0
    ASSERT_EQ(r.source.KeptCount(), 5);
    EXPECT_EQ(r.source.MakeKept(0, 100), 3) << "frame 0, 49 and 50 in the three entries left";
    for (int32_t x = 30; x <= 37; ++x) EXPECT_NE(r.source.Frames(0)[x], nullptr) << x;
    for (int32_t x = 30; x <= 37; ++x) EXPECT_NE(r.source.Frames(1)[x], nullptr) << x;
}

TEST(FrameAnalysisInput, AnEmptyClipGivesNoFrames)
{
    AnalysisRig r;
    AudioClip clip;
    MakeClip(clip, {});
    EXPECT_EQ(FramesOfLength(0), 0);
    EXPECT_EQ(r.Step(clip), 0);
    EXPECT_EQ(r.spectrograph.Count(), 0);
    EXPECT_EQ(r.contour.MeasuredCount(), 0);
    EXPECT_TRUE(r.PrepareSource(clip));
    EXPECT_EQ(r.source.FrameCount(), 0);
    EXPECT_FALSE(r.source.Ensure(0, 0, 0));
}

TEST(FrameAnalysisInput, AClipLengthBeyondTheSamplesReadsZeros)
{
    // A caller whose length disagrees with the buffer must not read past its blocks.
    AnalysisRig r;
    AudioClip clip;
    MakeClip(clip, Impulses(100, {50}));
    ASSERT_TRUE(r.source.Prepare(&clip, 5000, FramesOfLength(5000), 1, DefaultCapacity()));
    ASSERT_TRUE(r.source.Ensure(0, 0, 4));
    EXPECT_NEAR(r.source.Frames(0)[0]->Data()[3].re, r.transform.AnalysisWindow().Samples()[50 + 3072],
                kImpulseTolerance);
    EXPECT_NEAR(r.source.Frames(0)[1]->Data()[3].re, r.transform.AnalysisWindow().Samples()[50 + 2048],
                kImpulseTolerance);
    EXPECT_EQ(r.source.Frames(0)[4]->Data()[3].re, 0.0);
    int32_t next = 0;
    EXPECT_EQ(AnalyseChannelZero(r.transform, clip.left, 5000, next, 10, r.spectrograph, r.contour), 5);
}

} // namespace

// The render's arithmetic without the plug-in: pass lengths, the slow-down for a duration,
// the part of an input handed over for a region, the memory estimate and --set values.

#include "tools/zorvelt/RenderPlan.h"
#include "contract/ParameterIds.h"
#include "tools/zorvelt/Failure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{

using namespace zorvelt;

// The engine's geometry, and another one: the arithmetic takes whatever the plug-in reports.
const FrameGeometry kEngine{1024, 4096};
const FrameGeometry kSmall{256, 2048};

TEST(RenderPlan, PassLengthsFollowTheSlowdownAndTheGeometry)
{
    struct Row
    {
        const char* name;
        FrameGeometry geometry;
        double slowdown, frames;
        int direction;
        bool trim;
        double samples;
    };
    const Row rows[] = {
        // Forward and trimmed at 1x: the region itself, m hops.
        {"forward 1x", kEngine, 1.0, 100.0, 0, true, 100.0 * 1024},
        {"forward 1x, small frames", kSmall, 1.0, 100.0, 0, true, (99.0 + 7) * 256 - 1024},
        // m - 1 steps at 8 hops each, the tail, less half a frame.
        {"forward 8x", kEngine, 8.0, 100.0, 0, true, (99.0 * 8 + 3) * 1024 - 2048},
        // Untrimmed: the lead-in to the first frame step stays, nothing is subtracted.
        {"forward 8x untrimmed", kEngine, 8.0, 100.0, 0, false, (100.0 * 8 - 1 + 3) * 1024},
        {"reverse 8x", kEngine, 8.0, 100.0, 1, true, (100.0 * 8 + 3) * 1024 - 2048},
        {"bounce 2x", kEngine, 2.0, 10.0, 2, true, (18.0 + 1 + 18 + 3) * 1024 - 2048},
        // However short the region, a pass makes at least one step.
        {"one frame", kEngine, 1.0, 1.0, 0, true, 4.0 * 1024 - 2048},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        EXPECT_DOUBLE_EQ(PassSamples(row.slowdown, row.frames, row.direction, row.trim, row.geometry),
                         row.samples);
    }
}

TEST(RenderPlan, DurationGivesTheSlowdownWhosePassLastsIt)
{
    for (const int direction : {0, 1, 2})
        for (const double seconds : {10.0, 60.0, 3600.0})
        {
            SCOPED_TRACE(std::to_string(direction) + " " + std::to_string(seconds));
            const double want = seconds * 44100.0, frames = 200.0;
            const std::optional<double> slowdown =
                SlowdownForDuration(want, frames, direction, true, kEngine, 1e9);
            ASSERT_TRUE(slowdown);
            // Pass lengths move in whole hops: the closest one is within a hop.
            EXPECT_NEAR(PassSamples(*slowdown, frames, direction, true, kEngine), want, 1024.0);
        }
    // Shorter than the pass at normal speed (by more than a hop): no slow-down gives it.
    EXPECT_FALSE(SlowdownForDuration(100.0 * 1024 - 2000, 100.0, 0, true, kEngine, 1e9));
}

TEST(RenderPlan, ExcerptHoldsTheRegionAndTheFramesAroundIt)
{
    struct Row
    {
        const char* name;
        int64_t frames;
        double inputRate, engineRate, start, end;
    };
    const Row rows[] = {
        {"a tenth of ten minutes", 600 * 44100, 44100.0, 44100.0, 0.4, 0.5},
        {"the start", 600 * 44100, 44100.0, 44100.0, 0.0, 0.1},
        {"the end", 600 * 44100, 44100.0, 44100.0, 0.9, 1.0},
        {"converted rate", 600 * 48000, 48000.0, 44100.0, 0.4, 0.5},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const Excerpt x =
            ExcerptFor(row.frames, row.inputRate, row.engineRate, row.start, row.end, kEngine, true, false);
        const double startSample = row.start * static_cast<double>(row.frames);
        const double endSample = row.end * static_cast<double>(row.frames);
        const double hopInInput = 1024.0 * row.inputRate / row.engineRate;
        // Inside the file; at most four hops (and a hop of rounding) before the region, at
        // least a second after its end unless the file ends first.
        EXPECT_GE(x.first, 0);
        EXPECT_LE(x.first + x.count, row.frames);
        EXPECT_LE(static_cast<double>(x.first), startSample);
        EXPECT_GE(static_cast<double>(x.first), startSample - 5 * hopInInput);
        EXPECT_GE(static_cast<double>(x.first + x.count),
                  std::min<double>(static_cast<double>(row.frames), endSample + row.inputRate));
        // The region's fractions inside the excerpt point back at the same input samples
        // (within a hop: regions start and end on frames).
        const double count = static_cast<double>(x.count);
        EXPECT_NEAR(static_cast<double>(x.first) + x.start * count, startSample, 1.5 * hopInInput);
        if (x.end < 1.0)
        {
            EXPECT_NEAR(static_cast<double>(x.first) + x.end * count, endSample, 1.5 * hopInInput);
        }
        EXPECT_LT(x.start, x.end);
    }
}

TEST(RenderPlan, ExactPassLengthsAreTheRegionTimesTheSlowdown)
{
    struct Row
    {
        const char* name;
        int64_t frames;
        double start, end, slowdown, inputRate, outputRate;
        int64_t samples;
    };
    const Row rows[] = {
        {"whole clip 8x", 132300, 0.0, 1.0, 8.0, 44100.0, 44100.0, 1058400},
        {"a region 1000x", 13230, 0.2, 0.7, 1000.0, 44100.0, 44100.0, 6615000},
        {"region ends rounded", 1001, 0.25, 0.75, 3.0, 44100.0, 44100.0, (751 - 250) * 3},
        {"another output rate", 132300, 0.0, 1.0, 8.0, 44100.0, 48000.0, 1152000},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ExactPassSamples(RegionSamples(row.frames, row.start, row.end), row.slowdown, row.inputRate,
                                   row.outputRate),
                  row.samples);
    }
}

TEST(RenderPlan, OnlyConstantForwardStatesPlayExactPasses)
{
    std::array<double, statechunk::kValueCount> values{};
    values[kRateNom] = std::log10(8.0) / 3.0;
    values[kRateTran] = 0.0;
    values[kRateSame] = 1.0; // "Disabled": the transients keep the nominal rate
    ASSERT_TRUE(ConstantForwardSlowdown(values));
    EXPECT_NEAR(*ConstantForwardSlowdown(values), 8.0, 1e-12);

    struct Row
    {
        const char* name;
        int index;
        double value;
        bool exact;
    };
    const Row rows[] = {
        {"extreme range", kRateXtrm, 1.0, true}, // then 10^(9 x value)
        {"transients slide", kRateSame, 0.0, false},
        {"reverse", kDir, 1.0, false},
        {"bounce", kDir, 2.0, false},
        {"wander", kWEnab, 1.0, false},
        {"audition", kAudition, 1.0, false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        std::array<double, statechunk::kValueCount> changed = values;
        changed[static_cast<size_t>(row.index)] = row.value;
        EXPECT_EQ(ConstantForwardSlowdown(changed).has_value(), row.exact);
    }
    values[kRateXtrm] = 1.0;
    EXPECT_NEAR(*ConstantForwardSlowdown(values), 512.0, 1e-9);
    // Transients that slide to the nominal rate itself: constant too.
    values[kRateSame] = 0.0;
    values[kRateTran] = values[kRateNom];
    EXPECT_TRUE(ConstantForwardSlowdown(values));
}

// An exact pass needs the frames after the region that sound at its end: from the clip when
// it has them (nothing copied), else silence after a copy; the region's start stays on its frame.
TEST(RenderPlan, ExactPassesGetTheFramesAfterTheRegion)
{
    const int64_t frames = 132300; // 3 s: 130 frames of 1024
    const Excerpt middle = ExcerptFor(frames, 44100.0, 44100.0, 0.2, 0.5, kEngine, false, true);
    EXPECT_EQ(middle.pad, 0);
    EXPECT_EQ(middle.first, 0);
    EXPECT_EQ(middle.count, frames);
    const double clipFrames = std::ceil(static_cast<double>(frames) / 1024.0);
    const double end = std::trunc(0.5 * clipFrames);
    // The region's last sample is the centre of a frame one hop on; four more frames sound there.
    EXPECT_GE(std::trunc(middle.endExact * clipFrames), end + 4);
    EXPECT_EQ(std::trunc(middle.start * clipFrames), std::trunc(0.2 * clipFrames));
    EXPECT_EQ(std::trunc(middle.end * clipFrames), end);

    const Excerpt whole = ExcerptFor(frames, 44100.0, 44100.0, 0.0, 1.0, kEngine, false, true);
    EXPECT_GT(whole.pad, 4 * 1024);
    const double padded = std::ceil(static_cast<double>(whole.count + whole.pad) / 1024.0);
    EXPECT_EQ(std::trunc(whole.end * padded), clipFrames); // the region as given ends where the clip does
    EXPECT_GE(std::trunc(whole.endExact * padded), clipFrames + 4);
    EXPECT_LE(whole.endExact, 1.0);
    EXPECT_EQ(std::trunc(whole.start * padded), 0);
}

TEST(RenderPlan, MemoryEstimateMatchesTheMeasuredFigure)
{
    // Measured through the plug-in at 44.1 kHz: about 48 MB per stereo minute and 23 per mono
    // minute, and about 9 MB of frames kept at hand for stereo (4.6 per channel).
    const double minute = 60.0 * 44100.0;
    auto perMinute = [&](int channels)
    {
        return (EstimateBytes(10 * minute, channels, kEngine, 44100.0) -
                EstimateBytes(minute, channels, kEngine, 44100.0)) /
               9e6;
    };
    EXPECT_NEAR(perMinute(2), 48.0, 3.0);
    EXPECT_NEAR(perMinute(1), 25.0, 3.0);
    EXPECT_NEAR((EstimateBytes(minute, 2, kEngine, 44100.0) - 60.0 * perMinute(2) * 1e6 / 60.0) / 1e6, 9.5,
                1.5);
    // The plug-in stores two channels at most.
    EXPECT_EQ(EstimateBytes(minute, 6, kEngine, 44100.0), EstimateBytes(minute, 2, kEngine, 44100.0));
}

TEST(RenderPlan, SetValuesByNumberOrTextAndRefusals)
{
    std::vector<ParamInfo> catalog(2);
    catalog[0].index = 7;
    catalog[0].name = "Rev";
    catalog[0].minimum = 0.0;
    catalog[0].maximum = 1.0;
    catalog[0].labels = {"off", "on"};
    catalog[1].index = 12;
    catalog[1].name = "BlurNom";
    catalog[1].minimum = 0.0;
    catalog[1].maximum = 1000.0;

    struct Row
    {
        const char* name;
        const char* text;
        int index;    // -1: refused
        double value; // when taken
    };
    const Row rows[] = {
        {"Rev", "on", 7, 1.0},     {"Rev", "0", 7, 0.0},      {"BlurNom", "250", 12, 250.0},
        {"Rev", "maybe", -1, 0.0}, {"Rev", "0.5", -1, 0.0},   {"BlurNom", "1001", -1, 0.0},
        {"BlurNom", "x", -1, 0.0}, {"Nothing", "1", -1, 0.0},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::string(row.name) + "=" + row.text);
        if (row.index >= 0)
        {
            const auto [index, value] = ValueForSet(catalog, row.name, row.text);
            EXPECT_EQ(index, row.index);
            EXPECT_EQ(value, row.value);
            continue;
        }
        try
        {
            ValueForSet(catalog, row.name, row.text);
            ADD_FAILURE() << "taken";
        }
        catch (const Failure& e)
        {
            EXPECT_EQ(e.exitCode, 2); // a bad command line
            EXPECT_EQ(std::string(e.what()).rfind(std::string("--set ") + row.name, 0), 0u) << e.what();
        }
    }
}

} // namespace

// The render's arithmetic without the plug-in: pass lengths, the slow-down for a duration,
// the part of an input handed over for a region, the memory estimate and --set values.

#include "tools/zorvelt/RenderPlan.h"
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

TEST(RenderPlan, MemoryEstimateMatchesTheMeasuredFigure)
{
    // Measured through the plug-in: about 220 MB per stereo minute at 44.1 kHz, half for mono.
    const double minute = 60.0 * 44100.0;
    EXPECT_NEAR(EstimateBytes(minute, 2, kEngine) / 1e6, 220.0, 10.0);
    EXPECT_NEAR(EstimateBytes(minute, 1, kEngine) / EstimateBytes(minute, 2, kEngine), 0.5, 0.02);
    // The plug-in stores two channels at most.
    EXPECT_EQ(EstimateBytes(minute, 6, kEngine), EstimateBytes(minute, 2, kEngine));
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

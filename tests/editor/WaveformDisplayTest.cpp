// The waveform and contour displays, pixel by pixel on the offscreen surface: the empty
// view, the column walk over a peak cache, both traces, the region shading, the play
// cursor and the greyed colours; and what the instance's calls mark for redrawing.
#include "editor/controls/WaveformDisplay.h"
#include "ControlRig.h"
#include "analysis/PeakCache.h"
#include "editor/controls/WaveformNavigator.h"

#include <gtest/gtest.h>
#include <vector>

namespace
{

using namespace controlrig;

// The "Sample Waveform" display as the layout makes it: (100, 32)-(600, 102), inner
// (101, 33)-(599, 101), W = 498, H = 68, centre row 67.
constexpr int kInnerL = 101, kInnerT = 33, kInnerB = 101, kW = 498, kMid = 67;

class WaveformDisplayTest : public ::testing::Test
{
protected:
    WaveformDisplayTest() { display = CreateSampleWaveform(editor.ctx); }
    uint32_t At(int x, int y) const { return editor.Pixel(x, y); }
    // Rows of pixel column i (0 ... W - 1) in the trace colour, top to bottom.
    std::vector<int> TraceRows(int i, const IColor& trace = kWhite) const
    {
        std::vector<int> rows;
        for (int y = kInnerT; y < kInnerB; ++y)
            if (At(kInnerL + i, y) == Argb(trace)) rows.push_back(y);
        return rows;
    }
    // The pixel columns whose contour bar reaches the inner top (a measure of value 1).
    std::vector<int> FullColumns() const
    {
        std::vector<int> columns;
        for (int i = 0; i < kW; ++i)
            if (At(kInnerL + i, kInnerT) == Argb(kWhite)) columns.push_back(i);
        return columns;
    }

    Editor editor;
    WaveformDisplay* display = nullptr;
    PeakCache cache;
};

TEST_F(WaveformDisplayTest, EmptyViewShowsBackgroundBorderAndCentreLine)
{
    editor.Redraw();
    EXPECT_EQ(At(100, 32), Argb(kGrey));
    EXPECT_EQ(At(599, 101), Argb(kGrey));
    EXPECT_EQ(At(350, 32), Argb(kGrey));
    for (int i : {0, 250, kW - 1})
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(TraceRows(i), (std::vector<int>{kMid - 1, kMid}));
        EXPECT_EQ(At(kInnerL + i, kInnerT), Argb(kBlack));
    }
    // An attached but empty cache is the same empty view; contour mode draws no trace at all.
    display->AttachCache(&cache);
    editor.Redraw();
    EXPECT_EQ(TraceRows(10), (std::vector<int>{kMid - 1, kMid}));
    display->SetMode(WaveformDisplay::kContourMode);
    editor.Redraw();
    EXPECT_TRUE(TraceRows(10).empty());
}

TEST_F(WaveformDisplayTest, WaveformColumnsShowMaxAboveAndMinMagnitudeBelow)
{
    // up = max(1, trunc(min(|max|, 1) x 34)), down = max(1, trunc(min(|min|, 1) x 34)).
    struct Case
    {
        const char* name;
        PeakMeasure measure;
        int up, down;
    };
    const Case cases[] = {
        {"Silence", {0.0, 0.0}, 1, 1},
        {"Symmetric", {-0.5, 0.5}, 17, 17},
        {"AllPositiveStillGoesBelow", {0.5, 0.9}, 30, 17},
        {"AllNegativeStillGoesAbove", {-0.2, -0.1}, 3, 6},
        {"BeyondFullScaleFillsTheHeight", {-3.0, 2.0}, 34, 34},
        {"Tiny", {-0.01, 0.02}, 1, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FillCache(cache, std::vector<PeakMeasure>(kW, c.measure));
        display->AttachCache(&cache);
        editor.Redraw();
        std::vector<int> expected;
        for (int y = kMid - c.up; y < kMid + c.down; ++y) expected.push_back(y);
        EXPECT_EQ(TraceRows(0), expected);
        EXPECT_EQ(TraceRows(kW - 1), expected);
    }
}

TEST_F(WaveformDisplayTest, ContourBarsRiseFromTheBottom)
{
    struct Case
    {
        const char* name;
        double value;
        int height; // trunc(68 x min(|v|, 1))
    };
    const Case cases[] = {{"Zero", 0.0, 0},
                          {"Half", 0.5, 34},
                          {"NegativeCountsAsItsSize", -0.7, 47},
                          {"Full", 1.0, 68},
                          {"AboveOne", 2.0, 68}};
    display->SetMode(WaveformDisplay::kContourMode);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::vector<double> values(kW, c.value);
        cache.FillFromValues(values.data(), kW);
        display->AttachCache(&cache);
        editor.Redraw();
        const std::vector<int> rows = TraceRows(7);
        ASSERT_EQ(static_cast<int>(rows.size()), c.height);
        if (c.height > 0)
        {
            EXPECT_EQ(rows.front(), kInnerB - c.height);
            EXPECT_EQ(rows.back(), kInnerB - 1);
        }
    }
}

TEST_F(WaveformDisplayTest, ColumnWalkShowsEveryVisibleMeasureExactlyOnce)
{
    // One measure of value 1 among zeros, at every position in turn: it must show in
    // one run of neighbouring columns (one column when several measures share a column),
    // runs never go backwards, and with more measures than columns each column covers
    // base or base + 1 of them.
    struct Case
    {
        const char* name;
        int32_t measures;
        double zoom, scroll;
        int32_t first, length;
    };
    const Case cases[] = {
        {"MoreMeasuresThanColumns", 1096, 0.0, 0.0, 0, 1096},
        {"FewerMeasuresThanColumns", 100, 0.0, 0.0, 0, 100},
        {"HalfAtTheEnd", 1000, 0.5, 1.0, 500, 500},
        {"ExactlyOnePerColumn", 498, 0.0, 0.0, 0, 498},
    };
    display->SetMode(WaveformDisplay::kContourMode);
    display->SetShowRegion(false);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        display->SetZoom(c.zoom);
        display->SetScroll(c.scroll);
        int previousLast = -1;
        std::vector<int> perColumn(kW, 0);
        for (int32_t j = 0; j < c.measures; ++j)
        {
            std::vector<double> values(static_cast<size_t>(c.measures), 0.0);
            values[static_cast<size_t>(j)] = 1.0;
            cache.FillFromValues(values.data(), c.measures);
            display->AttachCache(&cache);
            editor.gui->RedrawDirtyControls();
            const std::vector<int> columns = FullColumns();
            if (j < c.first || j >= c.first + c.length)
            {
                EXPECT_TRUE(columns.empty()) << "measure " << j << " lies outside the view";
                continue;
            }
            ASSERT_FALSE(columns.empty()) << "measure " << j << " was not drawn";
            EXPECT_EQ(columns.back() - columns.front() + 1, static_cast<int>(columns.size())) << j;
            EXPECT_GE(columns.front(), previousLast) << j;
            if (c.length > kW)
            {
                EXPECT_EQ(columns.size(), 1u) << j;
            }
            previousLast = columns.back();
            for (int i : columns) ++perColumn[static_cast<size_t>(i)];
        }
        EXPECT_EQ(previousLast, kW - 1); // the last visible measure ends at the right edge
        for (int i = 0; i < kW; ++i)
        {
            if (c.length > kW)
            {
                const int base = c.length / kW;
                EXPECT_TRUE(perColumn[static_cast<size_t>(i)] == base ||
                            perColumn[static_cast<size_t>(i)] == base + 1)
                    << "column " << i << " covers " << perColumn[static_cast<size_t>(i)];
            }
            else
            {
                EXPECT_GE(perColumn[static_cast<size_t>(i)], 1) << "column " << i << " shows nothing";
            }
        }
    }
}

TEST_F(WaveformDisplayTest, RegionShadesTheVisiblePartOfTheRegion)
{
    // 1000 silent measures; view items 500 ... 1000 (zoom 0.5, scroll 1) unless stated.
    struct Case
    {
        const char* name;
        double start, end;
        double scroll;
        int from, to; // shaded pixel columns [from, to) of the inner area; from == to: none
    };
    const Case cases[] = {
        {"WhollyBeforeTheView", 0.1, 0.4, 1.0, 0, 0},   {"WhollyAfterTheView", 0.6, 0.9, 0.0, 0, 0},
        {"CoversTheWholeView", 0.0, 1.0, 1.0, 0, kW},   {"StartInsideEndAfter", 0.75, 1.0, 1.0, 249, kW},
        {"StartBeforeEndInside", 0.2, 0.6, 1.0, 0, 99}, {"BothInside", 0.6, 0.8, 1.0, 99, 298},
        {"EndBeforeStart", 0.8, 0.6, 1.0, 0, 0},        {"StartAfterEndInside", 0.9, 0.3, 0.0, 0, 0},
    };
    FillCache(cache, std::vector<PeakMeasure>(1000, PeakMeasure{0.0, 0.0}));
    display->AttachCache(&cache);
    display->SetZoom(0.5);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        display->SetScroll(c.scroll);
        display->SetRegion(c.start, c.end);
        editor.Redraw();
        const uint32_t shaded = Over(Argb(kBlack), kRegion);
        for (int i = 0; i < kW; ++i)
        {
            const bool inside = i >= c.from && i < c.to;
            ASSERT_EQ(At(kInnerL + i, kInnerT), inside ? shaded : Argb(kBlack)) << "column " << i;
            ASSERT_EQ(At(kInnerL + i, kInnerB - 1), inside ? shaded : Argb(kBlack)) << "column " << i;
        }
        EXPECT_EQ(At(kInnerL, kInnerT - 1), Argb(kGrey)); // the outline goes over the shading
    }
    // Without region shading nothing is shaded, whatever the region.
    display->SetShowRegion(false);
    display->SetRegion(0.0, 1.0);
    editor.Redraw();
    EXPECT_EQ(At(kInnerL + 10, kInnerT), Argb(kBlack));
}

TEST_F(WaveformDisplayTest, CursorDrawsInsideTheViewOnly)
{
    // 1000 measures, view items 500 ... 1000.
    struct Case
    {
        const char* name;
        double position, length;
        int x; // pixel column of the inner area; -1: not drawn
    };
    const Case cases[] = {
        {"AtTheViewStart", 500.0, 1000.0, 0},
        {"JustBeforeTheEnd", 999.0, 1000.0, 497},
        {"AtTheRightEdgeIsNotDrawn", 1000.0, 1000.0, -1},
        {"BeforeTheView", 250.0, 1000.0, -1},
        {"AuditionInSamples", 44100.0 * 0.75, 44100.0, 249},
        {"NoLengthMeansClipStart", 600.0, 0.0, -1},
    };
    FillCache(cache, std::vector<PeakMeasure>(1000, PeakMeasure{-1.0, 1.0}));
    display->AttachCache(&cache);
    display->SetZoom(0.5);
    display->SetScroll(1.0);
    editor.Redraw();
    for (int i = 0; i < kW; ++i) ASSERT_NE(At(kInnerL + i, 32), Argb(kRed)) << "a cursor before any report";
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        display->ReportPlayPosition(c.position, c.length);
        EXPECT_TRUE(display->ShowsCursor());
        editor.Redraw();
        for (int i = 0; i < kW; ++i)
        {
            const bool cursor = i == c.x;
            // The cursor covers the whole target rectangle, outline rows included.
            ASSERT_EQ(At(kInnerL + i, 32) == Argb(kRed), cursor) << "column " << i;
            ASSERT_EQ(At(kInnerL + i, 101) == Argb(kRed), cursor) << "column " << i;
            ASSERT_EQ(At(kInnerL + i, kMid) == Argb(kRed), cursor) << "column " << i;
        }
    }
    EXPECT_EQ(display->CursorPosition(), 0.0); // a length of 0 gives the fraction 0
}

TEST_F(WaveformDisplayTest, GreyedOutDrawsBorderAndTraceInGrey)
{
    FillCache(cache, std::vector<PeakMeasure>(kW, PeakMeasure{-0.5, 0.5}));
    display->AttachCache(&cache);
    display->SetColors(WaveformDisplay::Colors{}); // white border and trace
    display->GrayOut(true);
    editor.Redraw();
    EXPECT_EQ(At(100, 32), Argb(kGrey));
    EXPECT_EQ(TraceRows(40, kGrey).size(), 34u);
    EXPECT_TRUE(TraceRows(40, kWhite).empty());
    display->GrayOut(false);
    editor.Redraw();
    EXPECT_EQ(At(100, 32), Argb(kWhite));
    EXPECT_EQ(TraceRows(40, kWhite).size(), 34u);
}

TEST_F(WaveformDisplayTest, InstanceCallsMarkDisplayAndNavigatorWithoutReporting)
{
    WaveformNavigator* navigator =
        CreateWaveformNavigator(editor.ctx, kNavigatorRect, kScroll, "Scroll", display);
    const struct
    {
        const char* name;
        void (*call)(WaveformDisplay*, PeakCache*);
    } calls[] = {
        {"AttachCache", [](WaveformDisplay* d, PeakCache* c) { d->AttachCache(c); }},
        {"SetRegion", [](WaveformDisplay* d, PeakCache*) { d->SetRegion(0.2, 0.4); }},
        {"ReportPlayPosition", [](WaveformDisplay* d, PeakCache*) { d->ReportPlayPosition(3.0, 10.0); }},
    };
    for (const auto& c : calls)
    {
        SCOPED_TRACE(c.name);
        editor.Redraw();
        ASSERT_FALSE(display->IsDirty());
        ASSERT_FALSE(navigator->IsDirty());
        c.call(display, &cache);
        EXPECT_TRUE(display->IsDirty());
        EXPECT_TRUE(navigator->IsDirty());
    }
    EXPECT_TRUE(editor.plug.changes.empty());
    EXPECT_EQ(display->Cache(), &cache);
    EXPECT_EQ(display->RegionStart(), 0.2);
    EXPECT_EQ(display->RegionEnd(), 0.4);
    EXPECT_DOUBLE_EQ(display->CursorPosition(), 0.3);
}

} // namespace

// The spectrograph display: the bin-to-row map, what a hand-over leaves it with, the
// colour rule, the per-pixel decibel averaging, sampled columns over the shared view,
// and drawing without allocating once it has grown.
#include "editor/controls/SpectrographDisplay.h"
#include "ControlRig.h"
#include "analysis/SpectrographData.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>
#include <vector>

namespace
{

using namespace controlrig;

// Draws the spectrograph display in a test editor and reads the pixels back. A test appends byte
// columns to the fixture's data, hands the data to the display and redraws; the hand-over builds
// the bin-to-row map and marks the display dirty, so it comes before the redraw. At() reads a
// pixel by column and row, counted from the bottom, and Expected() gives the colour that row
// should have at a brightness. The map, the hand-over and the colour rule are also tested
// directly, without looking at pixels.
constexpr int32_t kBins = 2049;
// The field covers pixels 102 ... 597 across and 408 ... 623 down, inside the grey outline.
constexpr int kRows = 216, kColumns = 496;
constexpr int kLeft = 102, kBottom = 623; // pixel of row r: kBottom - r

class SpectrographTest : public ::testing::Test
{
protected:
    SpectrographTest()
    {
        display = CreateSpectrographDisplay(editor.ctx, kSpectrographRect, "Spectrograph");
        // Zoom 0 shows all columns; tests that need a part of them set their own zoom and scroll.
        display->SetZoom(0.0);
        display->SetScroll(0.0);
        data.SetBinCount(kBins);
    }
    // A column of these bytes, bins beyond the list 0.
    void Append(const std::vector<uint8_t>& bytes)
    {
        // Append() takes over the pointer and the fixture keeps none.
        auto* column = new SpectrographColumn;
        column->Resize(kBins);
        for (int32_t k = 0; k < kBins; ++k)
            (*column)[k] = k < static_cast<int32_t>(bytes.size()) ? bytes[k] : 0;
        data.Append(column);
    }
    void AppendFlat(uint8_t byte) { Append(std::vector<uint8_t>(kBins, byte)); }
    void HandOver()
    {
        // 4096 / 2 + 1 = 2049 bins. The sizes live only for this call, whereas the display goes on
        // pointing at the data, which therefore has to stay alive while it is drawn.
        const SpectrographDisplay::FrameListSizes sizes{4096, kBins};
        display->HandOver(&sizes, &data);
    }
    static uint32_t Expected(int row, int brightness)
    {
        // Truncated, not rounded: row 100 gives 98.1 and so hue 98, and the top row 215 gives 211.
        const int hue = static_cast<int>(static_cast<double>(row) / kRows * 212.0);
        return Argb(SpectrographDisplay::HueBrightnessColor(hue, brightness));
    }
    uint32_t At(int x, int row) const { return editor.Pixel(kLeft + x, kBottom - row); }

    Editor editor;
    SpectrographDisplay* display = nullptr;
    SpectrographData data;
};

TEST_F(SpectrographTest, MapPutsBinsOnALogarithmicAxis)
{
    struct Case
    {
        int32_t bin, row;
    };
    // The rows fit 216 * log2(bin) / 11 cut to an integer, where 11 is log2(2048): bin 2 gives
    // 19.6 and so 19, bin 1024 gives 196.4 and so 196. Bin 0 has no logarithm and shares row 0
    // with bin 1. Bin 2048 lands on 216, one above the last row drawn.
    const Case cases[] = {{0, 0},   {1, 0},     {2, 19},     {3, 31},     {4, 39},
                          {16, 78}, {100, 130}, {1024, 196}, {2047, 215}, {2048, 216}};
    // The rate cancels out of the map.
    for (const double rate : {44100.0, 48000.0, 96000.0})
    {
        SCOPED_TRACE(rate);
        Editor other;
        SpectrographDisplay* d = CreateSpectrographDisplay(other.ctx, kSpectrographRect, "Spectrograph");
        d->SetSampleRate(rate);
        // The data has a bin count but no columns, which is enough to build the map.
        d->HandOver(nullptr, &data);
        ASSERT_EQ(d->MapCount(), kBins);
        for (const Case& c : cases) EXPECT_EQ(d->RowOfBin(c.bin), c.row) << "bin " << c.bin;
    }
}

TEST_F(SpectrographTest, HandOverBuildsTheMapFromTheListThenFromTheData)
{
    struct Case
    {
        const char* name;
        bool list;
        SpectrographDisplay::FrameListSizes sizes;
        bool withData;
        int32_t dataBins;
        int32_t mapCount;
    };
    // Where list and data disagree the data's bin count wins: a list of 1025 with data of 2049
    // ends at 2049, and a list without data ends at 0.
    const Case cases[] = {
        {"NothingGivesAnEmptyMap", false, {}, false, 0, 0},
        {"TheDataHasTheLastWord", true, {4096, 1025}, true, kBins, kBins},
        {"NoDataEmptiesTheListsMap", true, {4096, kBins}, false, 0, 0},
        {"DataWithoutBinsEmptiesIt", true, {4096, kBins}, true, 0, 0},
        {"ListWithoutAnalysisSize", true, {0, 1025}, true, 1025, 1025},
        {"DataAlone", false, {}, true, 513, 513},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Editor other;
        SpectrographDisplay* d = CreateSpectrographDisplay(other.ctx, kSpectrographRect, "Spectrograph");
        SpectrographData given;
        given.SetBinCount(c.dataBins);
        // Clears the dirty flag left from creation, so that the check after the hand-over can only
        // see a flag the hand-over set.
        other.Redraw();
        ASSERT_FALSE(d->IsDirty());
        d->HandOver(c.list ? &c.sizes : nullptr, c.withData ? &given : nullptr);
        EXPECT_EQ(d->MapCount(), c.mapCount);
        EXPECT_EQ(d->Data(), c.withData ? &given : nullptr);
        EXPECT_TRUE(d->IsDirty());
        // A hand-over is not an edit: no parameter change may reach the plug.
        EXPECT_TRUE(other.plug.changes.empty());
    }
}

TEST_F(SpectrographTest, ColourRuleIsIntegerHueAndBrightness)
{
    struct Case
    {
        int hue, brightness;
        IColor colour;
    };
    // In the lit rows the largest channel equals the brightness and the smallest is just under
    // half of it, such as 99 for 200. The values are exact because the rule works in integers.
    const Case cases[] = {
        {0, 255, {255, 255, 127, 126}},   // bottom row: red
        {50, 200, {255, 182, 200, 99}},   // sector 1
        {100, 128, {255, 63, 128, 86}},   // sector 2
        {150, 255, {255, 126, 188, 255}}, // sector 3
        {211, 255, {255, 248, 126, 255}}, // top row: violet
        {255, 255, {255, 255, 126, 129}}, // sector 5, never drawn
        {120, 0, {255, 0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.hue);
        EXPECT_EQ(SpectrographDisplay::HueBrightnessColor(c.hue, c.brightness), c.colour);
    }
}

TEST_F(SpectrographTest, NoClipIsABlackFieldWithAGreyOutline)
{
    editor.Redraw();
    EXPECT_EQ(editor.Pixel(100, 405), Argb(kGrey));
    EXPECT_EQ(editor.Pixel(599, 624), Argb(kGrey));
    EXPECT_EQ(editor.Pixel(350, 624), Argb(kGrey));
    for (int x = 0; x < kColumns; x += 5)
        for (int r = 0; r < kRows; r += 5) ASSERT_EQ(At(x, r), Argb(kBlack));
    HandOver(); // data without columns: still black
    editor.Redraw();
    EXPECT_EQ(At(200, 100), Argb(kBlack));
}

TEST_F(SpectrographTest, FlatColumnsDrawEveryRowInItsHue)
{
    struct Case
    {
        const char* name;
        uint8_t byte;
        int brightness; // trunc(255 (1 + dB / 96)), 0 below -96 dB
    };
    // Byte 51 is 51 / 255 x 120 - 120 = -96 dB, where the brightness just reaches 0; byte 0 is
    // -120 dB and would be negative without the cut at 0.
    const Case cases[] = {
        {"FullScaleIsFullBrightness", 255, 255},
        {"SilenceIsBlack", 0, 0},
        {"MinusFortyEightDecibels", 153, 127}, // 153 / 255 x 120 - 120 = -48 dB: v = 0.5
        {"AtMinusNinetySixIsBlack", 51, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        data.Clear();
        AppendFlat(c.byte);
        HandOver();
        editor.Redraw();
        for (int r = 0; r < kRows; ++r)
        {
            // One column is stretched over the whole width, so the first and last pixel columns
            // have to match.
            ASSERT_EQ(At(0, r), Expected(r, c.brightness)) << "row " << r;
            ASSERT_EQ(At(kColumns - 1, r), Expected(r, c.brightness)) << "row " << r;
        }
    }
}

TEST_F(SpectrographTest, RowsAverageTheirBinsInDecibelsAndEmptyRowsRepeatTheRowBelow)
{
    // Bins 0 and 1 share row 0; bin 2 is row 19, bin 3 row 31; rows 1 ... 18 and 20 ... 30
    // have no bins of their own.
    std::vector<uint8_t> bytes(kBins, 0);
    bytes[0] = 255; // 0 dB
    bytes[1] = 0;   // -120 dB: row 0 averages to -60 dB
    bytes[2] = 255; // row 19 at full scale
    bytes[3] = 0;
    Append(bytes);
    HandOver();
    editor.Redraw();
    // The mean is taken over decibels: (0 - 120) / 2 = -60 dB. Averaging the powers instead would
    // give about -3 dB and a brightness near 247.
    const int rowZero = static_cast<int>(255 * (1.0 - 60.0 / 96.0)); // 95
    for (int r = 0; r < 19; ++r) EXPECT_EQ(At(10, r), Expected(r, rowZero)) << "row " << r;
    for (int r = 19; r < 31; ++r) EXPECT_EQ(At(10, r), Expected(r, 255)) << "row " << r;
    // Row 31 has a bin of its own, at zero, so the repeated full scale of row 19 ends here.
    EXPECT_EQ(At(10, 31), Argb(kBlack));
}

TEST_F(SpectrographTest, PixelColumnsSampleTheVisibleColumns)
{
    struct Case
    {
        const char* name;
        int32_t columns;
        int32_t bright; // the one column at full scale (or every multiple of `every`)
        int32_t every;
        double zoom, scroll;
        int litPixels; // pixel columns at full brightness
    };
    // Pixels pick a column and do not average: with 992 columns, pixel x shows column 2x, so lit
    // odd columns vanish altogether. With 100 columns at zoom 0.5 and scroll 1, columns 50 ... 99
    // share 496 pixels at 9.92 each: column 50 gets pixels 0 ... 9 and column 99 pixels 487 ...
    // 495.
    const Case cases[] = {
        {"EverySecondOfTwiceTheWidth", 2 * kColumns, 0, 2, 0.0, 0.0, kColumns},
        {"SkippedColumnsAreNotShown", 2 * kColumns, 1, 2, 0.0, 0.0, 0},
        {"EveryFourthOfFourTimes", 4 * kColumns, 0, 4, 0.0, 0.0, kColumns},
        {"FewerColumnsRepeat", 100, 50, 0, 0.5, 1.0, 10}, // 50 visible: ~9.9 pixels each
        {"BeforeTheViewIsNotShown", 100, 49, 0, 0.5, 1.0, 0},
        {"LastVisibleColumnAtTheRightEdge", 100, 99, 0, 0.5, 1.0, 9},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        data.Clear();
        for (int32_t i = 0; i < c.columns; ++i)
        {
            const bool lit = c.every > 0 ? (i - c.bright) % c.every == 0 && i >= c.bright : i == c.bright;
            AppendFlat(lit ? 255 : 0);
        }
        display->SetZoom(c.zoom);
        display->SetScroll(c.scroll);
        HandOver();
        editor.Redraw();
        int lit = 0;
        for (int x = 0; x < kColumns; ++x) lit += At(x, 100) == Expected(100, 255) ? 1 : 0;
        EXPECT_EQ(lit, c.litPixels);
        // Holds for the last case only; the count alone would not show that the lit pixels reach
        // the right edge.
        if (c.litPixels > 0 && c.litPixels < kColumns && c.bright == 99)
        {
            EXPECT_EQ(At(kColumns - 1, 100), Expected(100, 255));
        }
    }
}

TEST_F(SpectrographTest, DrawingAllocatesNothingOnceGrown)
{
    for (int i = 0; i < 3000; ++i) AppendFlat(static_cast<uint8_t>(i % 256));
    HandOver();
    {
        // The first draw grows the accumulators (and shows that allocations are seen).
        testsupport::ScopedAllocationCount first;
        // Calls the display's own Draw() and not a redraw of the editor, so that nothing else is
        // counted.
        display->Draw(editor.gui);
        EXPECT_GE(first.Count(), 1);
    }
    testsupport::ScopedAllocationCount count;
    for (int i = 0; i < 3; ++i) display->Draw(editor.gui);
    EXPECT_EQ(count.Count(), 0);
}

} // namespace

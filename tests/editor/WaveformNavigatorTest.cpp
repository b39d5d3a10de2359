// The navigator: its thumb from the target's view, the value a press or a drag reports
// (from the thumb of the last draw), the cursor line, and the right button's prompt.
#include "editor/controls/WaveformNavigator.h"
#include "ControlRig.h"
#include "analysis/PeakCache.h"
#include "editor/controls/WaveformDisplay.h"

#include <gtest/gtest.h>
#include <vector>

namespace
{

using namespace controlrig;

// Pairs a navigator with the display it follows, both built on one offscreen editor, so a test can
// change the display or its cache and read the result from the navigator's pixels. Both controls
// are held as plain pointers that the fixture does not delete.
class NavigatorTest : public ::testing::Test
{
protected:
    NavigatorTest()
    {
        display = CreateSampleWaveform(editor.ctx);
        navigator = CreateWaveformNavigator(editor.ctx, kNavigatorRect, kScroll, "Scroll", display);
    }
    // The navigator reads only the measure count.
    void Load(int32_t measures)
    {
        const std::vector<double> values(static_cast<size_t>(measures), 0.5);
        cache.FillFromValues(values.data(), measures);
        // Attaching comes after the fill and is repeated for a cache that is already attached,
        // because AttachCache is the call that marks the display and the navigator for redrawing.
        display->AttachCache(&cache);
    }
    double Scroll() const { return editor.plug.GetParam(kScroll)->Value(); }

    Editor editor;
    WaveformDisplay* display = nullptr;
    WaveformNavigator* navigator = nullptr;
    PeakCache cache;
};

TEST_F(NavigatorTest, ThumbShowsTheVisibleShareWhereItStarts)
{
    struct Case
    {
        const char* name;
        int32_t measures; // 0: no clip
        double zoom, scroll;
        IRECT thumb;
    };
    // In HalfInTheMiddle v is 0.5 and s, the start of the view, is 0.25: w = trunc(22.25) = 22 and
    // o = 12, so the thumb runs from 509 + 12 = 521 to 543. In the last row o would be 47 but is
    // held to 47 - 4 = 43, giving 552.
    const Case cases[] = {
        // w = trunc(v (48 + 0.5) - 2), at least 4; o = trunc(48 s), at least 1, at most 47 - w.
        {"NoClipFillsTheBar", 0, 0.5, 0.5, IRECT(510, 115, 556, 122)},
        {"ZoomZero", 1000, 0.0, 0.0, IRECT(510, 115, 556, 122)},
        {"HalfInTheMiddle", 1000, 0.5, 0.5, IRECT(521, 115, 543, 122)},
        {"HalfAtTheEnd", 1000, 0.5, 1.0, IRECT(533, 115, 555, 122)},
        {"DeepZoomAtTheStart", 100000, 0.999999, 0.0, IRECT(510, 115, 514, 122)},
        {"DeepZoomAtTheEndStaysInside", 100000, 0.999999, 1.0, IRECT(552, 115, 556, 122)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The row without a clip has to stay first: once a later row has loaded measures, nothing
        // detaches the cache again.
        if (c.measures > 0) Load(c.measures);
        display->SetZoom(c.zoom);
        display->SetScroll(c.scroll);
        editor.Redraw();
        EXPECT_EQ(navigator->ThumbRECT(), c.thumb);
        EXPECT_EQ(editor.Pixel(c.thumb.L, c.thumb.T), Argb(kGrey));
        EXPECT_EQ(editor.Pixel(c.thumb.R - 1, c.thumb.B - 1), Argb(kGrey));
        // R and B are exclusive, so column R is already background. Even the widest thumb, ending
        // at 556, leaves one black column before the outline at 557.
        EXPECT_EQ(editor.Pixel(c.thumb.R, c.thumb.T), Argb(kBlack));
        EXPECT_EQ(editor.Pixel(c.thumb.L, c.thumb.T - 1), Argb(kBlack));
        EXPECT_EQ(editor.Pixel(508, 112), Argb(kGrey)); // outline
        EXPECT_EQ(editor.Pixel(557, 123), Argb(kGrey));
    }
}

TEST_F(NavigatorTest, PressOrDragSetsScrollFromTheLastThumb)
{
    // value = (x - half - 509) / (48 - half), clamped to 0 ... 1.
    struct Case
    {
        const char* name;
        bool drawnFirst; // half = 23 after a draw at zoom 0; 24 (the inner rectangle) before
        int x;
        double value;
    };
    const Case cases[] = {
        {"BeforeTheFirstDraw", false, 533, 0.0},    {"BeforeTheFirstDrawRightEdge", false, 557, 1.0},
        {"LeftEndAfterADraw", true, 532, 0.0},      {"RightEdgeAfterADraw", true, 557, 1.0},
        {"Middle", true, 544, 12.0 / 25.0},         {"LeftOfTheEndIsClamped", true, 515, 0.0},
        {"RightOfTheEndIsClamped", true, 570, 1.0},
    };
    Load(1000);
    // With a thumb of 46 pixels half is 23, so x = 544 gives (544 - 23 - 509) / 25 = 12/25.
    // Undrawn, half is 24 and x = 533 gives exactly 0.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new editor for each row keeps an earlier draw from leaving its thumb behind, which
        // would spoil the rows that press before the first draw.
        Editor fresh;
        WaveformDisplay* target = CreateWaveformDisplay(fresh.ctx, 32, 70, "Sample Waveform");
        target->SetZoom(0.0);
        target->AttachCache(&cache);
        WaveformNavigator* nav =
            CreateWaveformNavigator(fresh.ctx, kNavigatorRect, kScroll, "Scroll", target);
        // Starting from 0.5, which no row expects, shows that the press itself wrote the value.
        // This direct Set is not counted as a change, as the count of 1 below confirms.
        fresh.plug.GetParam(kScroll)->Set(0.5);
        if (c.drawnFirst) fresh.Redraw();
        nav->OnMouseDown(c.x, 118, IMouseMod{true, false, false, false, false});
        EXPECT_DOUBLE_EQ(fresh.plug.GetParam(kScroll)->Value(), c.value);
        ASSERT_EQ(fresh.plug.ChangesOf(kScroll), 1);

        // A drag reports the same way, from wherever the pointer is.
        fresh.plug.GetParam(kScroll)->Set(0.5);
        // The y of 200 lies far below the bar, and the result must still match the press because
        // only x enters the value.
        nav->OnMouseDrag(c.x, 200, 3, 80, IMouseMod{true, false, false, false, false});
        EXPECT_DOUBLE_EQ(fresh.plug.GetParam(kScroll)->Value(), c.value);
        EXPECT_EQ(fresh.plug.ChangesOf(kScroll), 2);
    }
}

TEST_F(NavigatorTest, CursorLineFollowsTheTargetsCursor)
{
    Load(1000);
    struct Case
    {
        const char* name;
        bool report;
        double position;
        int x; // trunc(48 x fraction) + 509
    };
    // Reports persist on the display, so the row without one must come first. The navigator then
    // draws its line at the left end, although the display itself shows no cursor before a report.
    // ThreeQuarters gives trunc(48 x 0.75) + 509 = 545.
    const Case cases[] = {
        {"LeftEndBeforeAnyReport", false, 0.0, 509},
        {"Half", true, 500.0, 533},
        {"ThreeQuarters", true, 750.0, 545},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (c.report) display->ReportPlayPosition(c.position, 1000.0);
        editor.Redraw();
        for (int y = 115; y < 121; ++y) EXPECT_EQ(editor.Pixel(c.x, y), Argb(kRed)) << y;
        // The line is one pixel wide and stops a row above the thumb's bottom row, 121.
        EXPECT_NE(editor.Pixel(c.x, 121), Argb(kRed));
        EXPECT_NE(editor.Pixel(c.x + 1, 118), Argb(kRed));
    }
}

TEST_F(NavigatorTest, RightButtonOpensThePromptAndChangesNothing)
{
    Load(1000);
    editor.plug.GetParam(kScroll)->Set(0.25);
    // The control keeps its own value beside the parameter's, so both are set to 0.25 before the
    // mouse calls; the prompt text and the final GetValue check rely on it.
    navigator->SetValueFromPlug(0.25);
    editor.Redraw();
    IMouseMod right;
    right.R = true;
    editor.gui->OnMouseDown(540, 118, right);
    // A move with the right button held must not scroll the way a left drag does.
    editor.gui->OnMouseDrag(550, 118, right);
    editor.gui->OnMouseUp(550, 118, right);
    // Press, drag and release together open a single prompt.
    EXPECT_EQ(editor.backend.ValuePrompts(), 1);
    EXPECT_TRUE(editor.backend.ValuePromptOpen());
    EXPECT_EQ(editor.backend.ValuePromptRect(), kNavigatorRect);
    EXPECT_EQ(editor.backend.ValuePromptText(), "0.25");
    EXPECT_TRUE(editor.plug.changes.empty());
    EXPECT_EQ(navigator->GetValue(), 0.25);
    // Return in the prompt sets the parameter; the views follow through the reaction.
    editor.plug.views.push_back(display);
    editor.gui->OnValuePromptDone("0.75");
    EXPECT_EQ(editor.plug.GetParam(kScroll)->Value(), 0.75);
    // Nothing here hands 0.75 to the display directly, so this checks that the parameter change
    // was passed on to it.
    EXPECT_EQ(display->Scroll(), 0.75);
}

} // namespace

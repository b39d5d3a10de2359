// The region selector: marker geometry over the zoomed view, which marker a press takes,
// drag steps with zoom and the fine-adjust keys, the wheel, what reaches the instance
// through "Select" (on every drag event), the restore path and the right button.
#include "editor/controls/RegionSelector.h"
#include "ControlRig.h"
#include "editor/controls/WaveformDisplay.h"

#include <gtest/gtest.h>
#include <vector>

namespace
{

using namespace controlrig;
using Target = RegionSelector::DragTarget;

// Inner area (101, 17)-(599, 29): R' - L' = 498; the line is row 22.
constexpr int kLineRow = 22;
// A double, so that pixel distances divided by it give clip fractions: 10 pixels at zoom 0 are 10
// / 498, about 0.02 of the clip.
constexpr double kSpan = 498.0;

// Puts the display and the selector into a fresh editor for each test and links both to the plug,
// so mouse events sent to the IGraphics object end in entries of the plug's change list. The two
// control pointers are not deleted here.
class RegionSelectorTest : public ::testing::Test
{
protected:
    RegionSelectorTest()
    {
        display = CreateSampleWaveform(editor.ctx);
        // The display has to exist first, since the selector is created with it and takes zoom and
        // scroll from it.
        selector =
            CreateRegionSelector(editor.ctx, kSelectorRect, kSelect, 136, 137, "Region Select", display);
        selector->SetOutline(false);
        // Without these two links the "Select" reaction would still record a change, but with
        // start and end left at 0 and no region shaded.
        editor.plug.selector = selector;
        editor.plug.display = display;
    }
    // Changes the display alone; the selector's rectangles catch up at the next draw, so call this
    // before Region. With zoom z the view is w = 1 - z wide and begins at v = scroll x (1 - w):
    // zoom 0.75 and scroll 0.4 show the clip from 0.3 to 0.55.
    void View(double zoom, double scroll)
    {
        display->SetZoom(zoom);
        display->SetScroll(scroll);
    }
    // A region as state restore sets it, with the geometry brought up to date by a draw.
    void Region(double s, double e)
    {
        selector->SetSelection(s, e);
        editor.Redraw();
    }
    // Left button unless mod asks for the right one. It sends no release, so the caller must do
    // that before the next gesture.
    void Press(int x, int y = 20, IMouseMod mod = {})
    {
        mod.L = !mod.R;
        editor.gui->OnMouseDown(x, y, mod);
    }
    // Covers the whole distance in one drag event and releases at the same point, so the release
    // adds no movement. On a marker or the region this makes two "Select" changes, one for the
    // drag and one for the release.
    void DragBy(int fromX, int dx, IMouseMod mod = {})
    {
        mod.L = true;
        editor.gui->OnMouseDown(fromX, 20, mod);
        editor.gui->OnMouseDrag(fromX + dx, 20, mod);
        editor.gui->OnMouseUp(fromX + dx, 20, mod);
    }
    // Counts from the start of the test, as the change list is not cleared between cases.
    int Selects() const { return editor.plug.ChangesOf(kSelect); }

    Editor editor;
    WaveformDisplay* display = nullptr;
    RegionSelector* selector = nullptr;
};

// Nothing is drawn first, so the geometry must be right from creation: the control's rectangle
// less one pixel on each side, with a 12 pixel marker at either end.
TEST_F(RegionSelectorTest, StartsWithTheWholeClipSelected)
{
    EXPECT_EQ(selector->SelectionStart(), 0.0);
    EXPECT_EQ(selector->SelectionEnd(), 1.0);
    EXPECT_EQ(selector->InnerRECT(), IRECT(101, 17, 599, 29));
    EXPECT_EQ(selector->StartMarkerRECT(), IRECT(101, 17, 113, 29));
    EXPECT_EQ(selector->EndMarkerRECT(), IRECT(587, 17, 599, 29));
    EXPECT_EQ(selector->LineRECT(), IRECT(101, 17, 599, 29));
    EXPECT_EQ(selector->ParamIdx(), kSelect);
    EXPECT_STREQ(selector->GetTooltip(), "Region Select");
}

TEST_F(RegionSelectorTest, GeometryFollowsTheViewWithPinnedMarkers)
{
    struct Case
    {
        const char* name;
        double s, e, zoom, scroll;
        // Unclipped edges; the markers' other edges follow from their width of 12.
        int startL, endR;
        bool startShown, endShown, lineShown;
        int lineFrom, lineTo; // the grey line drawn on row 22: [from, to)
    };
    // A fraction f falls at 101 + (f - v) / w x 498, truncated: at zoom 0, 0.25 gives 225.5, so
    // 225. The start marker's left edge goes no further right than 587 and the end marker's right
    // edge no further left than 113. In the other directions nothing is pinned, hence -297 and
    // 997, and the marker is hidden once it is wholly outside the strip.
    const Case cases[] = {
        {"WholeClip", 0.0, 1.0, 0.0, 0.0, 101, 599, true, true, true, 101, 599},
        {"Middle", 0.25, 0.75, 0.0, 0.0, 225, 474, true, true, true, 225, 474},
        {"StartAtTheClipEndIsPinnedRight", 1.0, 1.0, 0.0, 0.0, 587, 599, true, true, true, 587, 599},
        {"EndAtTheClipStartIsPinnedLeft", 0.0, 0.0, 0.0, 0.0, 101, 113, true, true, true, 101, 113},
        // v = 0.5, w = 0.5: xs = 101 + (0.1 - 0.5) / 0.5 x 498 = -297.4 -> -297.
        {"StartFarLeftOfTheViewIsHidden", 0.1, 0.75, 0.5, 1.0, -297, 350, false, true, true, 101, 350},
        // xs = trunc(101 - 5.5) = 95: still reaches into the strip.
        {"StartWithinOneMarkerOfTheView", 0.5 - 5.5 / kSpan * 0.5, 0.75, 0.5, 1.0, 95, 350, true, true, true,
         101, 350},
        {"EndLeftOfTheViewPinsToTheLeft", 0.1, 0.2, 0.5, 1.0, -297, 113, false, true, true, 101, 113},
        // v = 0, w = 0.5: the start (xs = 897) pins to the right end, the end is beyond it.
        {"RegionAfterTheView", 0.8, 0.9, 0.5, 0.0, 587, 997, true, false, true, 587, 599},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        View(c.zoom, c.scroll);
        Region(c.s, c.e);
        EXPECT_EQ(selector->StartMarkerRECT().L, c.startL);
        EXPECT_EQ(selector->StartMarkerRECT().W(), 12);
        EXPECT_EQ(selector->EndMarkerRECT().R, c.endR);
        EXPECT_EQ(selector->EndMarkerRECT().W(), 12);
        EXPECT_EQ(selector->LineRECT().L, selector->StartMarkerRECT().L);
        EXPECT_EQ(selector->LineRECT().R, selector->EndMarkerRECT().R);
        EXPECT_EQ(selector->StartMarkerShown(), c.startShown);
        EXPECT_EQ(selector->EndMarkerShown(), c.endShown);
        EXPECT_EQ(selector->LineShown(), c.lineShown);
        // The scan takes in one column beyond the inner area on each side, 100 and 599, where no
        // line may appear.
        for (int x = 100; x < 600; ++x)
        {
            const bool line = x >= c.lineFrom && x < c.lineTo;
            // A hidden marker excuses no pixels, so the line is still checked where its rectangle
            // would be.
            const bool marker = (c.startShown && selector->StartMarkerRECT().Contains(x, kLineRow)) ||
                                (c.endShown && selector->EndMarkerRECT().Contains(x, kLineRow));
            if (marker) continue; // the marker images lie over the line
            // Comparing the two bools checks both that the line is there and that it is absent
            // elsewhere. ASSERT ends the test at the first wrong pixel instead of reporting
            // hundreds.
            ASSERT_EQ(editor.Pixel(x, kLineRow) == Argb(kGrey), line) << "x " << x;
            ASSERT_NE(editor.Pixel(x, kLineRow + 1), Argb(kGrey)) << "x " << x; // one pixel high
        }
    }
}

// Markers stop at each other, so where they overlap the press must take the one that can still
// move outwards. The start marker's room is its left edge minus 101, the end marker's is 599 minus
// its right edge: 99 against 394 for (0.2, 0.21), so the end marker wins.
TEST_F(RegionSelectorTest, PressPicksTheMarkerWithMoreRoomOnOverlap)
{
    struct Case
    {
        const char* name;
        double s, e;
        int x;
        Target target;
    };
    // The halves in the equal-room case keep both edges half a pixel away from a whole number, so
    // rounding in the division cannot move the truncated result.
    const Case cases[] = {
        // (0.2, 0.21): start [200, 212), end [193, 205); nearer the left edge.
        {"OverlapNearTheLeftTakesTheEnd", 0.2, 0.21, 202, Target::kEndMarker},
        {"StartAlone", 0.2, 0.21, 210, Target::kStartMarker},
        {"EndAlone", 0.2, 0.21, 194, Target::kEndMarker},
        // (0.8, 0.81): start [499, 511), end [492, 504); nearer the right edge.
        {"OverlapNearTheRightTakesTheStart", 0.8, 0.81, 500, Target::kStartMarker},
        // Start [346, 358), end [342, 354): 245 pixels of room on either side go to the end marker.
        {"EqualRoomTakesTheEnd", 245.5 / kSpan, 253.5 / kSpan, 350, Target::kEndMarker},
        {"BetweenTheMarkersTakesTheRegion", 0.25, 0.75, 300, Target::kRegion},
        {"RightEdgesAreOutside", 0.25, 0.75, 474, Target::kNone},
        {"OutsideTheLine", 0.25, 0.75, 500, Target::kNone},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Region(c.s, c.e);
        Press(c.x);
        EXPECT_EQ(selector->Target(), c.target);
        editor.gui->OnMouseUp(c.x, 20, IMouseMod{});
        EXPECT_EQ(selector->Target(), Target::kNone);
    }
}

TEST_F(RegionSelectorTest, DragStepsFollowTheZoomAndTheFineKeys)
{
    // w = 0.25 (zoom 0.75), v = 0.3 (scroll 0.4): region (0.3, 0.5) has its start marker
    // at [101, 113) and its end marker at [487, 499).
    const double step = 0.25 * 10.0 / kSpan;
    IMouseMod shift, ctrl;
    shift.S = true;
    ctrl.C = true;
    struct Case
    {
        const char* name;
        int x;
        IMouseMod mod;
        double s, e;
    };
    // Ten pixels with a quarter of the clip in view are 0.25 x 10 / 498, about 0.00502 of the
    // clip, and Shift or Ctrl cuts that to a tenth.
    const Case cases[] = {
        {"StartMarker", 105, {}, 0.3 + step, 0.5},
        {"StartMarkerWithShift", 105, shift, 0.3 + step / 10.0, 0.5},
        {"EndMarkerWithCtrl", 490, ctrl, 0.3, 0.5 + step / 10.0},
        {"EndMarker", 490, {}, 0.3, 0.5 + step},
        {"WholeRegion", 300, {}, 0.3 + step, 0.5 + step},
        {"WholeRegionWithShift", 300, shift, 0.3 + step / 10.0, 0.5 + step / 10.0},
    };
    View(0.75, 0.4);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case starts again from the same region, otherwise the steps would add up.
        Region(0.3, 0.5);
        DragBy(c.x, 10, c.mod);
        // The tolerance leaves room for a few double roundings but not for a fraction kept as a
        // float.
        EXPECT_NEAR(selector->SelectionStart(), c.s, 1e-15);
        EXPECT_NEAR(selector->SelectionEnd(), c.e, 1e-15);
    }
}

TEST_F(RegionSelectorTest, DragsStopAtTheOtherMarkerAndTheClipEnds)
{
    struct Case
    {
        const char* name;
        double s, e;
        int x, dx;
        double expectS, expectE;
    };
    // Moving the whole region limits the shift, not each end: from (0.2, 0.4) a shift of 1.0 is
    // cut to 0.6, giving (0.8, 1.0).
    const Case cases[] = {
        // 498 pixels at zoom 0 move a marker by the whole clip.
        {"StartPastTheEndStopsAtTheEnd", 0.2, 0.4, 205, 300, 0.4, 0.4},
        {"EndPastTheStartStopsAtTheStart", 0.2, 0.4, 290, -300, 0.2, 0.2},
        {"StartBelowZero", 0.2, 0.4, 205, -200, 0.0, 0.4},
        {"EndAboveOne", 0.2, 0.4, 290, 400, 0.2, 1.0},
        {"RegionAgainstTheEndKeepsItsLength", 0.2, 0.4, 250, 498, 0.8, 1.0},
        {"RegionAgainstTheStartKeepsItsLength", 0.2, 0.4, 250, -498, 0.0, 0.2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Region(c.s, c.e);
        // Some of these drags end outside the strip, one even at x = -248, and must still reach
        // the selector that took the press.
        DragBy(c.x, c.dx);
        EXPECT_NEAR(selector->SelectionStart(), c.expectS, 1e-12);
        EXPECT_NEAR(selector->SelectionEnd(), c.expectE, 1e-12);
    }
}

TEST_F(RegionSelectorTest, EveryDragEventReportsTheSelectionLive)
{
    Region(0.2, 0.4); // start marker [200, 212)
    IMouseMod left;
    left.L = true;
    editor.gui->OnMouseDown(205, 20, left);
    EXPECT_EQ(Selects(), 0);
    for (int i = 1; i <= 3; ++i)
    {
        editor.gui->OnMouseDrag(205 + 10 * i, 20, left);
        // ASSERT, because back() below needs a change to be there.
        ASSERT_EQ(Selects(), i);
        const Plug::Change& last = editor.plug.changes.back();
        EXPECT_NEAR(last.start, 0.2 + 10.0 * i / kSpan, 1e-15);
        EXPECT_EQ(last.end, 0.4);
        // The reaction shades the region on the waveform display as it goes.
        EXPECT_EQ(display->RegionStart(), last.start);
    }
    editor.gui->OnMouseUp(235, 20, left);
    EXPECT_EQ(Selects(), 4); // the release reports once more

    // Without a target a drag still reports, the release does not.
    Region(0.2, 0.4);
    // The end marker's right edge is at 300, so this press hits nothing.
    editor.gui->OnMouseDown(400, 20, left);
    editor.gui->OnMouseDrag(420, 20, left);
    editor.gui->OnMouseUp(420, 20, left);
    EXPECT_EQ(Selects(), 5);
    EXPECT_EQ(selector->SelectionStart(), 0.2);
    EXPECT_EQ(selector->SelectionEnd(), 0.4);
}

TEST_F(RegionSelectorTest, WheelMovesTheWholeRegion)
{
    IMouseMod shift, ctrl;
    shift.S = true;
    ctrl.C = true;
    struct Case
    {
        const char* name;
        double s, e, zoom;
        IMouseMod mod;
        int notches;
        double expectS, expectE;
    };
    // A notch is 0.01 of the clip, or 0.001 with a fine key, whatever the zoom. Near a clip end
    // the shift shrinks for both ends: (0.95, 0.999) can move by just 0.001.
    const Case cases[] = {
        {"OneNotch", 0.3, 0.5, 0.0, {}, 1, 0.31, 0.51},
        {"OneNotchIsNotScaledByTheZoom", 0.3, 0.5, 0.75, {}, 1, 0.31, 0.51},
        {"OneNotchWithShift", 0.3, 0.5, 0.0, shift, 1, 0.301, 0.501},
        {"TwoNotchesBackWithCtrl", 0.3, 0.5, 0.0, ctrl, -2, 0.298, 0.498},
        {"AgainstTheEndKeepsTheLength", 0.95, 0.999, 0.0, {}, 1, 0.951, 1.0},
        {"AgainstTheStartKeepsTheLength", 0.005, 0.2, 0.0, {}, -1, 0.0, 0.195},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        View(c.zoom, 0.0);
        Region(c.s, c.e);
        const int before = Selects();
        // The pointer need not be on the region; in the last two cases x = 300 lies outside it.
        // Two notches in one event still make one report.
        editor.gui->OnMouseWheel(300, 20, c.mod, c.notches);
        EXPECT_NEAR(selector->SelectionStart(), c.expectS, 1e-12);
        EXPECT_NEAR(selector->SelectionEnd(), c.expectE, 1e-12);
        EXPECT_EQ(Selects(), before + 1);
    }
}

TEST_F(RegionSelectorTest, RestoreSetsTheFractionsWithoutReporting)
{
    editor.Redraw();
    selector->SetSelection(0.25, 0.75);
    EXPECT_TRUE(selector->IsDirty());
    EXPECT_EQ(Selects(), 0);
    EXPECT_EQ(selector->SelectionStart(), 0.25);
    EXPECT_EQ(selector->SelectionEnd(), 0.75);
    // Draws by dirty flag, so the new marker positions show that SetSelection's flag led to a
    // redraw.
    editor.gui->RedrawDirtyControls();
    EXPECT_EQ(selector->StartMarkerRECT().L, 225);
    EXPECT_EQ(selector->EndMarkerRECT().R, 474);
    // While restoring, the reaction does not read the control (the instance's rule).
    editor.plug.restoring = true;
    // The drag moves the region and still records changes, but their start keeps its initial 0.0;
    // had the reaction read the selector it would be about 0.27.
    DragBy(300, 10);
    EXPECT_EQ(editor.plug.changes.back().start, 0.0);
}

TEST_F(RegionSelectorTest, RightButtonOpensThePromptAndChangesNothing)
{
    Region(0.2, 0.4);
    IMouseMod right;
    right.R = true;
    editor.gui->OnMouseDown(205, 20, right); // on the start marker
    EXPECT_EQ(selector->Target(), Target::kNone);
    editor.gui->OnMouseUp(205, 20, right);
    EXPECT_EQ(editor.backend.ValuePrompts(), 1);
    EXPECT_EQ(editor.backend.ValuePromptRect(), kSelectorRect);
    // The prompt shows the parameter's own value, 0.5 from the plug's constructor, which is not
    // derived from the selection.
    EXPECT_EQ(editor.backend.ValuePromptText(), "0.50");
    // Stricter than counting "Select" changes: no parameter at all may have been reported.
    EXPECT_TRUE(editor.plug.changes.empty());
    EXPECT_EQ(selector->SelectionStart(), 0.2);
    EXPECT_EQ(selector->SelectionEnd(), 0.4);
    // Escape: nothing happens at all.
    editor.gui->OnValuePromptCancelled();
    EXPECT_TRUE(editor.plug.changes.empty());
}

} // namespace

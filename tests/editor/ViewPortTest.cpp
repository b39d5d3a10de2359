// The shared view: which items a view of T items shows for a zoom and scroll, where an
// item lands in pixels, and the start and end fractions the overlays read.
#include "editor/controls/ViewPort.h"

#include <gtest/gtest.h>

namespace
{

// Checks the view arithmetic on plain numbers, with no editor or drawing. Zoom is the hidden
// fraction of the clip and scroll says how much of that hidden part lies before the view. The
// tests cover the same view as whole items, as pixels and as fractions.
TEST(ViewPort, VisibleRangeOfZoomAndScroll)
{
    struct Case
    {
        const char* name;
        double zoom, scroll;
        int32_t items;
        int32_t first, length;
    };
    // The first item is scroll * zoom * items cut to an integer: 0.5 * 0.5 * 1000 = 250. The
    // length never falls below one item: zoom 0.75 of 3 items leaves 0.75 of an item, shown as 1,
    // from item 2 (2.25 cut).
    const Case cases[] = {
        {"ZoomZeroShowsAll", 0.0, 0.0, 1000, 0, 1000},
        {"ZoomZeroIgnoresScroll", 0.0, 0.7, 1000, 0, 1000},
        {"HalfAtTheEnd", 0.5, 1.0, 1000, 500, 500},
        {"HalfInTheMiddle", 0.5, 0.5, 1000, 250, 500},
        {"DeepestZoomShowsOne", 0.999999, 0.0, 1000, 0, 1},
        {"DeepestZoomAtTheEnd", 0.999999, 1.0, 1000, 999, 1},
        {"FewerItemsThanOne", 0.75, 1.0, 3, 2, 1},
        {"OneItem", 0.999999, 0.5, 1, 0, 1},
        {"SpanEndsByT", 0.3, 1.0, 10, 3, 7},
        {"ShortClipWideView", 0.0, 0.0, 7, 0, 7},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ViewPort view;
        view.SetZoom(c.zoom);
        view.SetScroll(c.scroll);
        const VisibleSpan span = view.VisibleRange(c.items);
        EXPECT_EQ(span.first, c.first);
        EXPECT_EQ(span.length, c.length);
    }
}

TEST(ViewPort, PixelOfCountsFromTheFirstVisibleItem)
{
    ViewPort view;
    view.SetZoom(0.5);
    view.SetScroll(1.0); // items 500 ... 999 of 1000
    EXPECT_EQ(view.PixelOf(500, 1000, 498), 0);
    EXPECT_EQ(view.PixelOf(1000, 1000, 498), 498);
    EXPECT_EQ(view.PixelOf(750, 1000, 498), 249);
    EXPECT_EQ(view.PixelOf(501, 1000, 498), 0); // 0.996 cut toward zero
    EXPECT_EQ(view.PixelOf(499, 1000, 498), 0); // -0.996 cut toward zero
    // (498 - 500) * 498 / 500 = -1.992, cut to -1. Cutting toward zero means that item 499, just
    // before the view, also gives pixel 0.
    EXPECT_EQ(view.PixelOf(498, 1000, 498), -1);
}

TEST(ViewPort, StartAndEndFollowZoomAndScroll)
{
    struct Case
    {
        const char* name;
        double zoom, scroll;
        double start, end;
    };
    // The start is scroll * zoom and the end lies 1 - zoom further: 0.5 * 0.75 = 0.375, then
    // 0.625.
    const Case cases[] = {
        {"Whole", 0.0, 0.3, 0.0, 1.0},
        {"HalfAtTheEnd", 0.5, 1.0, 0.5, 1.0},
        {"QuarterInside", 0.75, 0.5, 0.375, 0.625},
        {"FullZoomHasNoWidth", 1.0, 0.4, 0.4, 0.4},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Setting zoom and scroll in either order has to give the same view.
        ViewPort zoomFirst, scrollFirst;
        zoomFirst.SetZoom(c.zoom);
        zoomFirst.SetScroll(c.scroll);
        scrollFirst.SetScroll(c.scroll);
        scrollFirst.SetZoom(c.zoom);
        for (const ViewPort* view : {&zoomFirst, &scrollFirst})
        {
            EXPECT_DOUBLE_EQ(view->Start(), c.start);
            EXPECT_DOUBLE_EQ(view->End(), c.end);
            EXPECT_EQ(view->Zoom(), c.zoom);
            EXPECT_EQ(view->Scroll(), c.scroll);
        }
    }
    const ViewPort fresh;
    EXPECT_EQ(fresh.Start(), 0.0);
    EXPECT_EQ(fresh.End(), 0.0); // all four are 0 until the first zoom or scroll
}

} // namespace

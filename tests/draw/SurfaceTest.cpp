// The drawing operations: exact channel values, the pixels each operation covers,
// clipping to the surface and to the redraw rectangle, and golden pictures.
#include "host/draw/Surface.h"
#include "Golden.h"
#include "host/draw/Bitmap.h"
#include "host/draw/Blend.h"
#include "support/TestImages.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <set>
#include <utility>

namespace
{

// Packs an opaque pixel as 0xAARRGGBB: (200, 100, 0) gives 0xFFC86400. The channels are not
// masked, so each must be within 0 to 255 or it spills into its neighbours.
constexpr uint32_t Argb(int r, int g, int b)
{
    return 0xFF000000u | (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b);
}

const IColor kWhite(255, 255, 255, 255);
const IColor kRed(255, 255, 0, 0);

// The pixels of the surface that differ from the colour it was filled with.
std::set<std::pair<int, int>> Changed(const Surface& s, uint32_t background)
{
    // A pixel painted in exactly the background colour does not count as changed, so the tests
    // draw in colours that differ from it.
    std::set<std::pair<int, int>> changed;
    for (int y = 0; y < s.Height(); ++y)
        for (int x = 0; x < s.Width(); ++x)
            if (s.Pixel(x, y) != background) changed.insert({x, y});
    return changed;
}

// Right and bottom are exclusive, as in the rectangles given to the surface. An empty or inverted
// rectangle gives an empty set because the loops never start.
std::set<std::pair<int, int>> RectPixels(int l, int t, int r, int b)
{
    std::set<std::pair<int, int>> pixels;
    for (int y = t; y < b; ++y)
        for (int x = l; x < r; ++x) pixels.insert({x, y});
    return pixels;
}

TEST(Surface, FillBlendsWithTheColoursAlpha)
{
    struct Case
    {
        const char* name;
        IColor colour;
        uint32_t under;
        uint32_t expected;
    };
    // The blended values fit a weight of (alpha + 1) / 256, rounded to nearest. Alpha 127 is then
    // exactly half: 255 over 0 gives 127.5, so 128. Alpha 64 gives 255 x 65 / 256 = 64.75, so 65.
    // Alpha 0 stands apart, since 1 / 256 of white would already lift a channel from 1 to 2.
    const Case cases[] = {
        {"OpaqueOverwrites", IColor(255, 200, 100, 0), Argb(0, 50, 255), Argb(200, 100, 0)},
        {"Alpha127IsHalf", IColor(127, 200, 100, 0), Argb(0, 50, 255), Argb(100, 75, 128)},
        {"Alpha127WhiteOverBlack", IColor(127, 255, 255, 255), Argb(0, 0, 0), Argb(128, 128, 128)},
        {"Alpha127BlackOverWhite", IColor(127, 0, 0, 0), Argb(255, 255, 255), Argb(128, 128, 128)},
        {"Alpha127RegionShade", IColor(127, 40, 123, 155), Argb(0, 0, 0), Argb(20, 62, 78)},
        {"Alpha64IsAQuarter", IColor(64, 255, 0, 0), Argb(0, 0, 0), Argb(65, 0, 0)},
        {"Alpha0LeavesThePixel", IColor(0, 255, 255, 255), Argb(1, 2, 3), Argb(1, 2, 3)},
        {"ChannelsOutOfRangeAreLimited", IColor(300, -20, 999, 128), Argb(9, 9, 9), Argb(0, 255, 128)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Surface s(4, 4);
        // The background is unpacked with alpha 255, so the first fill stores exactly c.under and
        // the second one blends over a known colour.
        const IColor under(255, (c.under >> 16) & 255, (c.under >> 8) & 255, c.under & 255);
        s.FillRect(under, IRECT(0, 0, 4, 4));
        s.FillRect(c.colour, IRECT(1, 1, 3, 3));
        EXPECT_EQ(s.Pixel(1, 1), c.expected);
        EXPECT_EQ(s.Pixel(2, 2), c.expected);
        EXPECT_EQ(s.Pixel(3, 3), c.under) << "right and bottom are exclusive";
        EXPECT_EQ(s.Pixel(0, 0), c.under);
    }
}

TEST(Surface, OutlineCoversTheRectanglesBorderPixelsOnce)
{
    struct Case
    {
        const char* name;
        IRECT rect;
        std::set<std::pair<int, int>> pixels;
    };
    // Takes the inner rectangle away from the full one. The box (2, 3, 8, 7) has 6 x 4 = 24 pixels
    // and an inside of 4 x 2 = 8, which leaves 16.
    auto border = [](int l, int t, int r, int b)
    {
        auto all = RectPixels(l, t, r, b);
        for (const auto& p : RectPixels(l + 1, t + 1, r - 1, b - 1)) all.erase(p);
        return all;
    };
    // A rectangle one or two pixels thick has no inside, so its border is the whole rectangle.
    const Case cases[] = {
        {"Box", IRECT(2, 3, 8, 7), border(2, 3, 8, 7)},
        {"OneWide", IRECT(4, 1, 5, 6), RectPixels(4, 1, 5, 6)},
        {"OneHigh", IRECT(1, 4, 9, 5), RectPixels(1, 4, 9, 5)},
        {"TwoByTwo", IRECT(0, 0, 2, 2), RectPixels(0, 0, 2, 2)},
        {"Empty", IRECT(5, 5, 5, 9), {}},
        {"Inverted", IRECT(6, 6, 2, 2), {}},
        {"CutAtTheEdges", IRECT(-3, -3, 5, 12), border(-3, -3, 5, 12)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Surface s(10, 10);
        s.OutlineRect(kWhite, c.rect);
        std::set<std::pair<int, int>> expected;
        // The expected set is cut to the surface here, so the cases can state whole borders. Of
        // the border of (-3, -3, 5, 12) only column 4 stays, rows 0 to 9; the other three sides
        // lie outside.
        for (const auto& p : c.pixels)
            if (p.first >= 0 && p.second >= 0 && p.first < 10 && p.second < 10) expected.insert(p);
        EXPECT_EQ(Changed(s, draw::kOpaque), expected);
    }
    // Blended once: corners are not darker than edges.
    Surface s(10, 10);
    // White at alpha 127 over black gives 128 when blended once. A corner drawn by two sides would
    // be blended twice and come out near 192.
    s.OutlineRect(IColor(127, 255, 255, 255), IRECT(1, 1, 9, 9));
    EXPECT_EQ(s.Pixel(1, 1), Argb(128, 128, 128));
    EXPECT_EQ(s.Pixel(5, 1), Argb(128, 128, 128));
    EXPECT_EQ(s.Pixel(8, 8), Argb(128, 128, 128));
}

TEST(Surface, SetPixelWritesWithoutBlendingAndDropsPixelsOffTheSurface)
{
    Surface s(8, 8);
    s.SetPixel(IColor(10, 255, 128, 1), 3, 4);
    EXPECT_EQ(s.Pixel(3, 4), Argb(255, 128, 1)) << "no blending, whatever the alpha";
    // One point beyond each edge, then the extreme int values. Without a range check, a row-major
    // index would turn (8, 0) into pixel (0, 1) on a surface 8 wide, and the extreme values would
    // overflow it.
    const std::pair<int, int> outside[] = {{-1, 0},
                                           {0, -1},
                                           {8, 0},
                                           {0, 8},
                                           {std::numeric_limits<int>::min(), 3},
                                           {3, std::numeric_limits<int>::max()}};
    for (const auto& [x, y] : outside) s.SetPixel(kWhite, x, y);
    EXPECT_EQ(Changed(s, draw::kOpaque), (std::set<std::pair<int, int>>{{3, 4}}));
}

TEST(Surface, LinesRunBetweenThePixelsOfTheirEnds)
{
    struct Case
    {
        const char* name;
        float x1, y1, x2, y2;
        std::set<std::pair<int, int>> pixels;
    };
    // Both end pixels belong to the line, so x from 1 to 5 covers five pixels and the exclusive
    // right side is 6. In the shallow slope y is x / 3 rounded to nearest: x = 2 gives 0.67, so
    // row 1, and x = 5 gives 1.67, so row 2. Converting a NaN or an infinity to int is undefined
    // in C++, so a line with such an end must draw nothing at all.
    const Case cases[] = {
        {"Horizontal", 1, 2, 5, 2, RectPixels(1, 2, 6, 3)},
        {"VerticalUpwards", 3, 7, 3, 1, RectPixels(3, 1, 4, 8)},
        {"Diagonal", 0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
        {"OnePoint", 4, 4, 4, 4, {{4, 4}}},
        {"FractionsCutTowardZero", 1.9f, 1.2f, 4.99f, 1.7f, RectPixels(1, 1, 5, 2)},
        {"ShallowSlope", 0, 0, 6, 2, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}, {5, 2}, {6, 2}}},
        {"CutAtTheEdge", -5, 3, 20, 3, RectPixels(0, 3, 8, 4)},
        {"FarOffEnds", -1e9f, 5, 1e9f, 5, RectPixels(0, 5, 8, 6)},
        {"WhollyOutside", -5, -5, -1, -1, {}},
        {"NotANumber", std::nanf(""), 0, 3, 3, {}},
        {"Infinite", 0, 0, std::numeric_limits<float>::infinity(), 3, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Surface s(8, 8);
        s.DrawLine(kWhite, c.x1, c.y1, c.x2, c.y2);
        // The whole set is compared, so a gap in the line fails just as a stray pixel does.
        EXPECT_EQ(Changed(s, draw::kOpaque), c.pixels);
    }
    Surface s(8, 8);
    s.DrawLine(IColor(127, 255, 255, 255), 0, 5, 7, 5);
    EXPECT_EQ(s.Pixel(7, 5), Argb(128, 128, 128)) << "lines blend like fills";
}

// A bitmap (at most 4 x 10) whose pixel (x, y) is coloured (25 y, 60 x, 255 - 25 y), so a
// drawn pixel tells where it came from.
uint32_t Coded(int x, int y)
{
    // The factors keep the channels in range for the sizes allowed: the last row, y = 9, gives red
    // 225 and blue 30, and the last column, x = 3, gives green 180. From row 11 on, red would pass
    // 255 and no longer name its row.
    return Argb(25 * y, 60 * x, 255 - 25 * y);
}
// The pixels are appended row by row, the same order in which the golden check fills its images.
Bitmap RowCoded(int w, int h)
{
    Image image;
    image.width = w;
    image.height = h;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image.argb.push_back(Coded(x, y));
    return Bitmap(image);
}

TEST(Surface, BitmapFramesStartAtTheRoundedOffset)
{
    // 10 rows in 3 frames: frame k starts at trunc(10 (k - 1) / 3 + 0.5) = 0, 3, 7.
    const Bitmap bitmap = RowCoded(2, 10);
    struct Case
    {
        const char* name;
        int frame;
        IRECT dest;
        int firstRow;
        int rowsDrawn;
    };
    // Frame numbers start at 1 and are limited to 1 to 3. The rectangle's height does not stretch
    // the picture: the third frame starts at row 7 of 10, so a rectangle 8 high still gets three
    // rows and the surface below them stays as it was.
    const Case cases[] = {
        {"First", 1, IRECT(0, 0, 2, 3), 0, 3},
        {"Second", 2, IRECT(0, 0, 2, 3), 3, 3},
        {"Third", 3, IRECT(0, 0, 2, 3), 7, 3},
        {"BelowOneIsTheFirst", 0, IRECT(0, 0, 2, 3), 0, 3},
        {"BeyondTheLastIsTheLast", 9, IRECT(0, 0, 2, 3), 7, 3},
        {"ATallerRectangleStopsAtTheBitmapsEnd", 3, IRECT(0, 0, 2, 8), 7, 3},
        {"AtAnOffset", 2, IRECT(3, 2, 5, 5), 3, 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Surface s(8, 8);
        s.DrawBitmapFrame(bitmap, 3, c.dest, c.frame);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
            {
                // Position within the destination; adding firstRow to the row gives the bitmap row
                // that should show there.
                const int row = y - c.dest.T, column = x - c.dest.L;
                const bool inside = row >= 0 && row < c.rowsDrawn && column >= 0 && column < 2;
                const uint32_t expected = inside ? Coded(column, c.firstRow + row) : draw::kOpaque;
                // An assertion that ends the test at the first wrong pixel, since a wrong offset
                // would otherwise report nearly every one of them.
                ASSERT_EQ(s.Pixel(x, y), expected) << x << ", " << y;
            }
    }
}

TEST(Surface, BitmapsCompositeWithTheirAlphaAndWeight)
{
    // Straight colour (200, 100, 0) at alpha 128 over (0, 0, 200).
    const Bitmap bitmap(testimages::FlatFrames(1, 1, {0x80C86400u}));
    // One pixel for each draw, so the three results do not mix.
    Surface s(3, 1);
    s.FillRect(IColor(255, 0, 0, 200), IRECT(0, 0, 3, 1));
    s.DrawBitmapFrame(bitmap, 1, IRECT(0, 0, 1, 1), 1);
    s.DrawBitmapFrame(bitmap, 1, IRECT(1, 0, 2, 1), 1, 0);
    const Bitmap opaque(testimages::FlatFrames(1, 1, {0xFFC86400u}));
    // Bitmaps are weighted by value / 255, unlike fills. At weight 90 green is 100 x 90 / 255 =
    // 35.3, so 35, where the fills' (90 + 1) / 256 would give 36. Blue keeps 200 x 165 / 255 =
    // 129.4, so 129.
    s.DrawBitmapFrame(opaque, 1, IRECT(2, 0, 3, 1), 1, 90);
    EXPECT_EQ(s.Pixel(0, 0), Argb(100, 50, 100)) << "premultiplied (100, 50, 0) + (0, 0, 200) x 127 / 255";
    EXPECT_EQ(s.Pixel(1, 0), Argb(0, 0, 200)) << "weight 0 draws nothing";
    EXPECT_EQ(s.Pixel(2, 0), Argb(71, 35, 129)) << "opaque at weight 90: 90 / 255 of it over the rest";
}

TEST(Surface, EveryOperationStaysInsideTheClip)
{
    const Bitmap bitmap(testimages::FlatFrames(10, 10, {0xFF00FF00u}));
    Surface s(10, 10);
    s.SetClip(IRECT(3, 3, 6, 6));
    // Covers the whole surface, so each pixel inside the clip is certain to change. The set
    // comparison below then proves both that nothing leaked out and that the clip was not cut too
    // small.
    s.FillRect(kRed, IRECT(0, 0, 10, 10));
    s.OutlineRect(kWhite, IRECT(0, 0, 10, 10));
    // This border crosses the clip: its right column and bottom row, both 4, lie inside, while
    // column 2 and row 2 lie outside.
    s.OutlineRect(kWhite, IRECT(2, 2, 5, 5));
    s.SetPixel(kWhite, 1, 1);
    s.DrawLine(kWhite, 0, 9, 9, 0);
    s.DrawBitmapFrame(bitmap, 1, IRECT(4, 4, 14, 14), 1);
    const uint8_t mask[4] = {255, 255, 255, 255};
    s.BlendMask(mask, 2, 2, 2, 5, 5, kWhite, IRECT(0, 0, 10, 10));
    EXPECT_EQ(Changed(s, draw::kOpaque), RectPixels(3, 3, 6, 6));
    s.SetClip(IRECT(20, 20, 30, 30));
    EXPECT_EQ(s.Clip(), IRECT()) << "a clip off the surface leaves nothing to draw";
    s.FillRect(kWhite, IRECT(0, 0, 10, 10));
    // Pixel (0, 0) was outside the first clip too, so it still has its initial colour unless this
    // last fill reached it.
    EXPECT_EQ(s.Pixel(0, 0), draw::kOpaque);
    // Without the reset the empty clip would still hold, and the huge rectangles below would draw
    // nothing whether or not they were cut properly.
    s.ResetClip();
    // The width of such a rectangle, big - small, does not fit in an int. The fill must cover the
    // surface, but the bitmap starts at the far corner and the outline runs along the far edges,
    // so neither may show: green or red at (9, 9) would mean a wrapped coordinate.
    const int big = std::numeric_limits<int>::max(), small = std::numeric_limits<int>::min();
    s.FillRect(kWhite, IRECT(small, small, big, big));
    s.DrawBitmapFrame(bitmap, 1, IRECT(small, small, big, big), 1);
    s.OutlineRect(kRed, IRECT(small, small, big, big));
    EXPECT_EQ(s.Pixel(9, 9), Argb(255, 255, 255)) << "huge rectangles are cut, not overflowed";
}

TEST(Surface, GoldenPictures)
{
    // Fills at alpha 255, 127 and 64 across four stripes.
    Surface fills(48, 24);
    const IColor stripes[] = {IColor(255, 255, 255, 255), IColor(255, 0, 0, 0), IColor(255, 40, 123, 155),
                              IColor(255, 250, 200, 20)};
    // Four stripes of 12 pixels fill the width of 48. The three bands drawn next leave a margin
    // and single rows between them, so the bare stripes stay visible for comparison.
    for (int i = 0; i < 4; ++i) fills.FillRect(stripes[i], IRECT(12 * i, 0, 12 * i + 12, 24));
    fills.FillRect(IColor(255, 220, 40, 40), IRECT(2, 2, 46, 8));
    fills.FillRect(IColor(127, 30, 60, 230), IRECT(2, 9, 46, 15));
    fills.FillRect(IColor(64, 20, 230, 60), IRECT(2, 16, 46, 22));
    EXPECT_TRUE(golden::Matches(fills, IRECT(0, 0, 48, 24), "fill-alpha"));

    // Outlines, and lines out of the centre to 16 points round a circle, one cut at the edge.
    Surface lines(40, 40);
    lines.OutlineRect(IColor(255, 127, 127, 127), IRECT(0, 0, 40, 40));
    lines.OutlineRect(IColor(255, 255, 0, 0), IRECT(3, 3, 12, 9));
    lines.FillRect(IColor(255, 40, 40, 120), IRECT(26, 28, 37, 37));
    lines.OutlineRect(IColor(127, 255, 255, 255), IRECT(26, 28, 37, 37));
    for (int i = 0; i < 16; ++i)
    {
        // Steps of pi / 8 make 16 a full turn. With the centre at 20.5 and a radius of 15, the
        // ends lie between 5.5 and 35.5, inside the surface.
        const double a = i * 3.14159265358979 / 8;
        lines.DrawLine(IColor(255, 255, 255, 255), 20.5f, 20.5f, static_cast<float>(20.5 + 15 * std::cos(a)),
                       static_cast<float>(20.5 + 15 * std::sin(a)));
    }
    // Both ends lie off the surface: the line comes in through the bottom edge and leaves at the
    // right, so cutting it must not change its slope.
    lines.DrawLine(IColor(255, 0, 255, 0), -30.0f, 45.0f, 70.0f, 30.0f);
    lines.SetPixel(IColor(255, 255, 255, 0), 39, 0);
    EXPECT_TRUE(golden::Matches(lines, IRECT(0, 0, 40, 40), "outline-line-pixel"));

    // The three frames of a 10-row bitmap, a translucent image at full and greyed weight.
    Surface frames(30, 16);
    frames.FillRect(IColor(255, 60, 60, 60), IRECT(0, 0, 30, 16));
    const Bitmap coded = RowCoded(4, 10);
    // The frames are 4 x 3 pixels and placed 5 apart, at x = 1, 6 and 11, with one column of
    // background between them.
    for (int k = 1; k <= 3; ++k)
        frames.DrawBitmapFrame(coded, 3, IRECT(1 + 5 * (k - 1), 1, 5 + 5 * (k - 1), 4), k);
    Image disc;
    disc.width = disc.height = 7;
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 7; ++x)
        {
            const double d = std::hypot(x - 3.0, y - 3.0);
            // Full alpha up to 2.5 from the centre, then a linear fall to 0 at 3.5: the pixel (3,
            // 0) is 3 away and gets 255 x 0.5, cut to 127. The test for d > 3.5 comes first
            // because converting a negative double to an unsigned type is undefined.
            const uint32_t a = d > 3.5 ? 0 : static_cast<uint32_t>(255 * std::fmin(1.0, 3.5 - d));
            disc.argb.push_back((a << 24) | 0xF4927Cu);
        }
    const Bitmap discBitmap(disc);
    frames.DrawBitmapFrame(discBitmap, 1, IRECT(16, 6, 23, 13), 1);
    frames.DrawBitmapFrame(discBitmap, 1, IRECT(23, 6, 30, 13), 1, 90);
    EXPECT_TRUE(golden::Matches(frames, IRECT(0, 0, 30, 16), "bitmap-frames"));
}

} // namespace

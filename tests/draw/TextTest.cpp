// Text: alignment in the rectangle, the line height, cutting at the rectangle, colour
// blending, styles, and a golden picture.
#include "host/draw/Text.h"
#include "Golden.h"
#include "host/draw/Blend.h"
#include "host/draw/Surface.h"

#include <gtest/gtest.h>

namespace
{

// The smallest box round the drawn pixels. It starts inside out, so the first pixel found replaces
// all four sides, and right stays at -1 when there is none. As the sides are inclusive, a height
// is bottom - top + 1.
struct InkBox
{
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1; // inclusive
    bool Empty() const { return right < 0; }
};

// Counts each pixel that is not draw::kOpaque, so it works on surfaces that have had nothing but
// text drawn on them; a filled background would count as ink.
InkBox Ink(const Surface& s)
{
    InkBox box;
    for (int y = 0; y < s.Height(); ++y)
        for (int x = 0; x < s.Width(); ++x)
            if (s.Pixel(x, y) != draw::kOpaque)
            {
                box.left = std::min(box.left, x);
                box.top = std::min(box.top, y);
                box.right = std::max(box.right, x);
                box.bottom = std::max(box.bottom, y);
            }
    return box;
}

// White is the colour that stands out most from the black surface, so faint edge pixels count as
// ink as well. The font keeps its default.
IText Style(int size, IText::EAlign align, IText::EStyle style = IText::kStyleNormal)
{
    IText text;
    text.mSize = size;
    text.mColor = IColor(255, 255, 255, 255);
    text.mAlign = align;
    text.mStyle = style;
    return text;
}

TEST(Text, TheFontIsEmbedded)
{
    TextRenderer renderer;
    EXPECT_TRUE(renderer.Ready());
    EXPECT_GT(renderer.MeasureWidth(Style(14, IText::kAlignNear), "Zorvelt"), 30);
}

TEST(Text, AlignsWithinTheRectangle)
{
    // "Zorvelt" at 14 pixels in a 100-pixel rectangle from x = 10.
    struct Case
    {
        const char* name;
        IText::EAlign align;
    };
    for (const Case c : {Case{"Left", IText::kAlignNear}, Case{"Centre", IText::kAlignCenter},
                         Case{"Right", IText::kAlignFar}})
    {
        SCOPED_TRACE(c.name);
        TextRenderer renderer;
        Surface s(120, 16);
        const IText text = Style(14, c.align);
        const int width = renderer.MeasureWidth(text, "Zorvelt");
        // The rectangle is 100 wide and the surface goes on for 10 pixels on either side, so text
        // placed outside the rectangle would be seen and not lost at the surface's edge.
        renderer.Draw(s, text, "Zorvelt", IRECT(10, 0, 110, 16));
        const InkBox ink = Ink(s);
        ASSERT_FALSE(ink.Empty());
        // The ink lies within the pen's advance, give or take the side bearings (a pixel).
        const int penLeft = c.align == IText::kAlignNear
                                ? 10
                                : (c.align == IText::kAlignFar ? 110 - width : 10 + (100 - width) / 2);
        // Were the text 50 wide, the pen would start at 10, 35 or 60 for left, centre and right.
        // The ink may begin up to two pixels after the pen and end up to three before the end of
        // the advance.
        EXPECT_GE(ink.left, penLeft);
        EXPECT_LE(ink.left, penLeft + 2);
        EXPECT_LE(ink.right, penLeft + width);
        EXPECT_GE(ink.right, penLeft + width - 3);
        // The bound above would still allow column 110, which is the exclusive right side.
        if (c.align == IText::kAlignFar)
        {
            EXPECT_LE(ink.right, 109);
        }
    }
}

TEST(Text, SizeIsTheLineHeight)
{
    TextRenderer renderer;
    for (const int size : {10, 14, 16, 24})
    {
        SCOPED_TRACE(size);
        Surface s(200, size);
        // Capitals reach the ascent, "gjpy" the descent: together they span nearly the line.
        renderer.Draw(s, Style(size, IText::kAlignNear), "Hgjpy", IRECT(0, 0, 200, size));
        const InkBox ink = Ink(s);
        ASSERT_FALSE(ink.Empty());
        EXPECT_GE(ink.top, 0);
        EXPECT_LE(ink.bottom, size - 1);
        // Integer arithmetic: the least height is 7 rows for size 10 and 18 for size 24.
        EXPECT_GE(ink.bottom - ink.top + 1, size * 3 / 4);
    }
    // Twice the size, twice the capital height.
    auto capital = [&renderer](int size)
    {
        // Twice as high as the line, so the letter is measured whole and not cut by the surface.
        Surface s(100, 2 * size);
        renderer.Draw(s, Style(size, IText::kAlignNear), "H", IRECT(0, 0, 100, 2 * size));
        const InkBox ink = Ink(s);
        return ink.bottom - ink.top + 1;
    };
    // Each height is a whole number of rows, so doubling can be off by one.
    EXPECT_NEAR(capital(28), 2 * capital(14), 1);
}

TEST(Text, LineIsCentredVerticallyAndCutAtTheRectangle)
{
    TextRenderer renderer;
    Surface s(60, 40);
    // The text is far wider than the 40 pixels of the rectangle, so it must be cut at the right.
    // The line takes rows 12 to 27.
    renderer.Draw(s, Style(16, IText::kAlignNear), "Hgjpy WWWWWWWWWWWW", IRECT(5, 10, 45, 30));
    const InkBox ink = Ink(s);
    EXPECT_GE(ink.left, 5);
    EXPECT_LE(ink.right, 44) << "cut at the right edge";
    EXPECT_GE(ink.top, 12) << "a 16-pixel line in a 20-pixel rectangle starts 2 rows down";
    EXPECT_LE(ink.bottom, 27);

    Surface tiny(60, 20);
    // Here the line is higher than the rectangle: centring puts it at 8 + (4 - 16) / 2 = 2, rows 2
    // to 17, of which only 8 to 11 may be drawn.
    renderer.Draw(tiny, Style(16, IText::kAlignNear), "Hgjpy", IRECT(0, 8, 60, 12));
    const InkBox cut = Ink(tiny);
    EXPECT_GE(cut.top, 8);
    EXPECT_LE(cut.bottom, 11);
}

TEST(Text, GlyphsBlendTheColourOverTheSurface)
{
    TextRenderer renderer;
    Surface s(80, 40);
    // Large enough for the stem to be wider than one pixel, so that some pixels are covered
    // completely.
    IText text = Style(40, IText::kAlignNear);
    text.mColor = IColor(255, 255, 200, 0);
    renderer.Draw(s, text, "l", IRECT(0, 0, 80, 40));
    bool solid = false, partial = false;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 80; ++x)
        {
            const uint32_t p = s.Pixel(x, y);
            if (p == draw::kOpaque) continue;
            // The text colour (255, 200, 0) itself, which a pixel reaches at full coverage.
            if (p == 0xFFFFC800u)
                solid = true;
            else
                partial = true;
            // Every pixel is a mix of black and the colour: red at 255 / 200 of green, no blue.
            const int r = (p >> 16) & 255, g = (p >> 8) & 255;
            // At half coverage red is 128 and green 128 x 200 / 255 = 100. The tolerance of 1
            // allows for each channel being rounded by itself.
            EXPECT_NEAR(g, r * 200 / 255, 1);
            EXPECT_EQ(p & 255, 0u);
        }
    EXPECT_TRUE(solid) << "the stem's middle is fully covered";
    EXPECT_TRUE(partial) << "its edges are antialiased";

    Surface half(80, 40);
    text.mColor = IColor(127, 255, 255, 255);
    renderer.Draw(half, text, "l", IRECT(0, 0, 80, 40));
    uint32_t brightest = 0;
    // The text is white on black, so blue alone stands for the brightness. Full coverage at alpha
    // 127 gives half of 255, as with fills.
    for (const uint32_t p : half.Pixels()) brightest = std::max(brightest, p & 255);
    EXPECT_NEAR(static_cast<int>(brightest), 128, 1) << "the colour's alpha scales the coverage";
}

TEST(Text, StylesAndOddInput)
{
    TextRenderer renderer;
    const int normal = renderer.MeasureWidth(Style(14, IText::kAlignNear), "Blurred");
    EXPECT_GT(renderer.MeasureWidth(Style(14, IText::kAlignNear, IText::kStyleBold), "Blurred"), normal);
    // Slanting the letters must not move the pen, while bold makes the advance wider.
    EXPECT_EQ(renderer.MeasureWidth(Style(14, IText::kAlignNear, IText::kStyleItalic), "Blurred"), normal);
    EXPECT_GT(renderer.MeasureWidth(Style(14, IText::kAlignNear), "\xC3\xA9t\xC3\xA9"), 0) << "UTF-8";
    // Three faults in one string: a byte that UTF-8 never uses, a lead byte followed by a plain
    // bracket, and a three-byte sequence that ends too soon.
    EXPECT_GT(renderer.MeasureWidth(Style(14, IText::kAlignNear), "\xFF\xC3(\xE2\x82"), 0)
        << "broken UTF-8 as Latin-1";
    EXPECT_EQ(renderer.MeasureWidth(Style(14, IText::kAlignNear), ""), 0);
    EXPECT_EQ(renderer.MeasureWidth(Style(14, IText::kAlignNear), nullptr), 0);
    EXPECT_EQ(renderer.MeasureWidth(Style(0, IText::kAlignNear), "x"), 0);
    // Nothing to draw, or nothing of it on the surface: no pixel written, no crash.
    Surface s(20, 20);
    renderer.Draw(s, Style(14, IText::kAlignNear), nullptr, IRECT(0, 0, 20, 20));
    renderer.Draw(s, Style(-3, IText::kAlignNear), "x", IRECT(0, 0, 20, 20));
    renderer.Draw(s, Style(14, IText::kAlignNear), "x", IRECT(10, 10, 0, 0));
    // Right-aligned close to x = 1000000, so even a glyph this big stays far from the surface. The
    // next call has a rectangle whose width overflows an int and whose rows begin at 30, below the
    // 20 of the surface.
    renderer.Draw(s, Style(100000, IText::kAlignFar), "W", IRECT(-1000000, -1000000, 1000000, 1000000));
    renderer.Draw(s, Style(14, IText::kAlignCenter), "x", IRECT(-2147483647, 30, 2147483647, 50));
    EXPECT_TRUE(Ink(s).Empty());
}

TEST(Text, GoldenPicture)
{
    TextRenderer renderer;
    Surface s(130, 108);
    s.FillRect(IColor(255, 30, 32, 36), IRECT(0, 0, 130, 108));
    struct Row
    {
        const char* text;
        IText style;
    };
    IText salmon = Style(14, IText::kAlignCenter);
    salmon.mColor = IColor(255, 244, 146, 124);
    IText black = Style(14, IText::kAlignCenter);
    black.mColor = IColor(255, 0, 0, 0);
    const Row rows[] = {
        {"1.00 x", Style(14, IText::kAlignNear)},
        {"-oo  dB", Style(14, IText::kAlignCenter)},
        {"-6.04 dB", Style(14, IText::kAlignFar)},
        {"demo.wav", Style(16, IText::kAlignNear)},
        {"Bold Italic", Style(14, IText::kAlignNear, IText::kStyleBold)},
        {"Bold Italic", Style(14, IText::kAlignFar, IText::kStyleItalic)},
    };
    int y = 2;
    for (const Row& row : rows)
    {
        const IRECT r(4, y, 126, y + 16);
        s.OutlineRect(IColor(255, 80, 84, 92), r);
        renderer.Draw(s, row.style, row.text, r);
        // One row more than the box height, which leaves a line of background between the boxes.
        y += 17;
    }
    // After six rows y is 2 + 6 x 17 = 104, so both strips span rows 99 to 104. They are drawn
    // last and lie over the lower part of the final box. Six rows are too few for a 14-pixel line,
    // so the picture also records how text is cut at the top and bottom.
    s.FillRect(IColor(255, 230, 230, 230), IRECT(4, y - 5, 64, y + 1));
    renderer.Draw(s, black, "Arial", IRECT(4, y - 5, 64, y + 1));
    renderer.Draw(s, salmon, "cut", IRECT(66, y - 5, 126, y + 1));
    EXPECT_TRUE(golden::Matches(s, IRECT(0, 0, 130, 108), "text"));
}

} // namespace

// The editor's embedded images: every image of the layout's table is in the binary
// with its size and frame count, and the background carries its captions where the
// layout puts them.
#include "host/draw/Resources.h"
#include "editor/ControlFactory.h"
#include "host/IGraphics.h"
#include "host/IPlugBase.h"
#include "host/draw/Bitmap.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace
{

// Holds the editor's embedded images to a table of expected values and then to their actual
// pixels. The first test walks that table against the layout's own table, the embedded resources,
// the PNG decoder and the bitmap loader; the second feeds the decoder damaged data. The last two
// decode images and sample single pixels to see that frames and captions lie where they should.
// Frames are stacked downwards in a strip, so row y of frame k is read at k times the frame height
// plus y.
struct ImageRow
{
    int id;
    const char* name;
    int frames;
    int width, height; // of one frame
};

// The order counts as well as the values: row i is compared with row i of kBitmapTable, so a new
// image has to go in at the same place in both.
const ImageRow kImages[] = {
    {100, "img/Zorvelt-bg.png", 1, 720, 650},
    {101, "img/load-file-button.png", 2, 30, 20},
    {102, "img/horiz-fader-handle-eye.png", 1, 24, 24},
    {103, "img/on-off-14x14.png", 2, 14, 14},
    {105, "img/listen-button.png", 2, 24, 24},
    {106, "img/progress-bar-analyzing-v2.png", 101, 164, 40},
    {107, "img/rate-meter-needle.png", 400, 400, 8},
    {108, "img/plain-knob.png", 101, 32, 32},
    {112, "img/ring-marker-2.png", 1, 12, 12},
    {113, "img/enable-disable.png", 2, 14, 14},
    {116, "img/vertical-fader-handle-eye-smaller.png", 1, 18, 18},
    {117, "img/play-24x24-v2.png", 2, 24, 24},
    {118, "img/pause-24x24-v2.png", 2, 24, 24},
    {119, "img/stop-24x24-v2.png", 2, 24, 24},
    {120, "img/begin-24x24-v2.png", 2, 24, 24},
    {121, "img/end-24x24-v2.png", 2, 24, 24},
    {122, "img/random-24x24-v2.png", 2, 24, 24},
    {123, "img/sync-24x24-v3.png", 2, 24, 24},
    {124, "img/forward-30x24x.png", 2, 30, 24},
    {125, "img/reverse-30x24x.png", 2, 30, 24},
    {126, "img/forward-reverse-30x24x.png", 2, 30, 24},
    {127, "img/magnitude-gradient-12x24.png", 50, 4, 8},
    {128, "img/plain-knob-24x24.png", 101, 24, 24},
    {129, "img/plain-knob-24x24-bipolar.png", 101, 24, 24},
    {130, "img/on-off-12x12.png", 2, 12, 12},
    {131, "img/knob-40x101.png", 101, 40, 40},
    {132, "img/on-off-led-12x12.png", 2, 12, 12},
    {133, "img/small-plus.png", 2, 12, 12},
    {134, "img/small-minus.png", 2, 12, 12},
    {135, "img/zoom-bar-v2.png", 101, 10, 12},
    {136, "img/tri-point-right-12x12.png", 1, 12, 12},
    {137, "img/tri-point-left-12x12.png", 1, 12, 12},
    {138, "img/bypass-indicator.png", 2, 86, 32},
};

TEST(Resources, EveryImageIsEmbeddedWithItsSizeAndFrameCount)
{
    IPlugBase plug(1, "2-2", 1, "Test", "Test", "Test", 1, 1, 1, 0, false, false, true);
    IGraphics gui(&plug, 720, 650);
    // Stops the test on a mismatch, since the loop below indexes kBitmapTable by this table's
    // length and would read past the end of a shorter one.
    ASSERT_EQ(kBitmapTableRows, static_cast<int>(std::size(kImages)));
    int embeddedImages = 0;
    // A font is embedded too, so only names under img/ are counted. As each row is also looked up
    // by name below, an equal count leaves no room for an extra image.
    for (int i = 0; i < NEmbeddedResources(); ++i)
        if (std::strncmp(EmbeddedResourceAt(i)->name, "img/", 4) == 0) ++embeddedImages;
    EXPECT_EQ(embeddedImages, static_cast<int>(std::size(kImages))) << "no image beyond the table's";
    for (size_t i = 0; i < std::size(kImages); ++i)
    {
        const ImageRow& row = kImages[i];
        SCOPED_TRACE(row.name);
        EXPECT_EQ(kBitmapTable[i].id, row.id);
        EXPECT_STREQ(kBitmapTable[i].fileName, row.name);
        EXPECT_EQ(kBitmapTable[i].frames, row.frames);
        const EmbeddedResource* resource = FindEmbeddedResource(row.name);
        ASSERT_NE(resource, nullptr);
        Image image;
        ASSERT_TRUE(DecodePng(resource->data, resource->size, image));
        EXPECT_EQ(image.width, row.width);
        // The decoded height is the whole strip: two frames of 20 make img/load-file-button.png 40
        // pixels high, while FrameHeight() below has to give 20.
        EXPECT_EQ(image.height, row.height * row.frames);
        const IBitmap bitmap = gui.LoadIBitmap(row.id, row.name, row.frames);
        EXPECT_NE(bitmap.mData, nullptr);
        EXPECT_EQ(bitmap.W, row.width);
        EXPECT_EQ(bitmap.FrameHeight(), row.height);
        EXPECT_EQ(bitmap.N, row.frames);
    }
    EXPECT_NE(FindEmbeddedResource("fonts/LiberationSans-Regular.ttf"), nullptr);
    EXPECT_EQ(FindEmbeddedResource("img/none.png"), nullptr);
    EXPECT_EQ(FindEmbeddedResource(nullptr), nullptr);
    EXPECT_EQ(EmbeddedResourceAt(-1), nullptr);
    EXPECT_EQ(EmbeddedResourceAt(NEmbeddedResources()), nullptr);
    // An unknown image still yields a bitmap object, with no data and width 0, but the frame count
    // passed in is kept.
    const IBitmap missing = gui.LoadIBitmap(999, "img/none.png", 3);
    EXPECT_EQ(missing.mData, nullptr);
    EXPECT_EQ(missing.W, 0);
    EXPECT_EQ(missing.N, 3);
}

TEST(Resources, BrokenPngsAreRefused)
{
    const EmbeddedResource* knob = FindEmbeddedResource("img/plain-knob.png");
    ASSERT_NE(knob, nullptr);
    Image image;
    // A PNG's signature and header chunk take 8 + 25 = 33 bytes, so 40 bytes hold a complete
    // header and break off inside the next chunk.
    EXPECT_FALSE(DecodePng(knob->data, 40, image)) << "cut short";
    EXPECT_TRUE(image.argb.empty());
    std::string corrupt(reinterpret_cast<const char*>(knob->data), knob->size);
    // XOR with a nonzero value changes the byte whatever it was, so the copy is sure to differ
    // from the embedded image.
    corrupt[corrupt.size() / 2] ^= 0x5A;
    EXPECT_FALSE(DecodePng(corrupt.data(), corrupt.size(), image)) << "a damaged data stream";
    EXPECT_FALSE(DecodePng("not a png", 9, image));
    EXPECT_FALSE(DecodePng(nullptr, 0, image));
}

// Reports nothing itself when the name is unknown or decoding fails; the first test makes those
// checks for the same images.
Image Decoded(const char* name)
{
    Image image;
    const EmbeddedResource* resource = FindEmbeddedResource(name);
    if (resource) DecodePng(resource->data, resource->size, image);
    return image;
}

// Pixels are packed as 0xAARRGGBB, which puts red in bits 16 to 23 and green in bits 8 to 15.
int Red(uint32_t p)
{
    return (p >> 16) & 255;
}
int Green(uint32_t p)
{
    return (p >> 8) & 255;
}

TEST(Resources, StripsShowWhatTheirFramesStandFor)
{
    // Rate needle: frame k marks pixel column k with its one white column.
    const Image needle = Decoded("img/rate-meter-needle.png");
    // Also keeps the sampling in bounds: the last row read is 8 * 399 + 4 = 3196 of 3200.
    ASSERT_EQ(needle.height, 400 * 8);
    for (int k = 0; k < 400; ++k)
    {
        int white = -1, count = 0;
        // The whole pixel is compared as one number, so alpha decides first and then red:
        // 0xFFEFFFFF is not white here. Counting the hits catches a second white column, which the
        // position alone would miss.
        for (int x = 0; x < 400; ++x)
            if (needle.At(x, 8 * k + 4) >= 0xFFF0F0F0u) white = x, ++count;
        ASSERT_EQ(count, 1) << "frame " << k;
        ASSERT_EQ(white, k) << "frame " << k;
    }
    // Meter: dark at 0, then green, yellow, red.
    const Image meter = Decoded("img/magnitude-gradient-12x24.png");
    auto lamp = [&meter](int k) { return meter.At(2, 8 * k + 4); };
    EXPECT_LT(Green(lamp(0)), 100) << "unlit";
    EXPECT_GT(Green(lamp(1)), 2 * Red(lamp(1))) << "green";
    EXPECT_NEAR(Red(lamp(29)), Green(lamp(29)), 40) << "yellow";
    EXPECT_GT(Red(lamp(49)), 3 * Green(lamp(49))) << "red";
    // Progress bar: frame k filled k percent (the fill ends within a pixel of it).
    const Image progress = Decoded("img/progress-bar-analyzing-v2.png");
    for (const int k : {0, 25, 50, 100})
    {
        // The end is one past the last bright pixel, and 10 stands for no fill at all, within a
        // pixel of the 11 expected at frame 0. For frame 25 the expected end is 11 + 142 * 25 /
        // 100 = 46, in integer division.
        int end = 10;
        for (int x = 11; x < 154; ++x)
            if (Red(progress.At(x, 40 * k + 28)) > 150) end = x + 1;
        EXPECT_NEAR(end, 11 + 142 * k / 100, 1) << "frame " << k;
    }
    // Knobs: frame 50 of every knob points straight up; the bipolar one is at rest there.
    for (const char* name : {"img/plain-knob.png", "img/plain-knob-24x24.png",
                             "img/plain-knob-24x24-bipolar.png", "img/knob-40x101.png"})
    {
        SCOPED_TRACE(name);
        const Image knob = Decoded(name);
        const int size = knob.width, c = size / 2;
        auto brightest = [&knob, size, c](int frame, int y)
        {
            int best = 0, at = -1;
            for (int x = 0; x < size; ++x)
            {
                const int v = Green(knob.At(x, frame * size + y)); // the white pointer, not the arc
                if (v > best) best = v, at = x;
            }
            return at;
        };
        // For a 32-pixel knob the centre is 16: frame 50 is probed at row 8, above the centre, and
        // frames 0 and 100 at row 21, below it, where the pointer lies to one side.
        EXPECT_NEAR(brightest(50, c - size / 4), c, 1);
        EXPECT_LT(brightest(0, c + size / 6), c) << "0 points down to the left";
        EXPECT_GT(brightest(100, c + size / 6), c) << "1 points down to the right";
    }
}

// The background's captions: where each one's ink starts (its top-left pixel).
TEST(Resources, BackgroundCaptionsStartAtTheirPositions)
{
    struct Caption
    {
        const char* text;
        int x, y;
    };
    const Caption captions[] = {
        {"Load", 13, 27},
        {"Level", 658, 95},
        {"Playback Rate", 19, 145},
        {"Normal (1x)", 123, 137},
        {"Slow", 483, 138},
        {"Extreme", 545, 139},
        {"Nominal", 59, 160},
        {"Transient", 56, 190},
        {"Contour", 47, 220},
        {"Blur Amount", 35, 329},
        {"Clear", 123, 323},
        {"Pure", 189, 319},
        {"Blurred", 485, 325},
        {"Nominal", 60, 347},
        {"Transient", 56, 377},
        {"Semi", 7, 406},
        {"Pitch", 27, 455},
        {"-12", 9, 611},
        {"0", 42, 611},
        {"+12", 60, 610},
        {"Tooltips", 653, 591},
        {"Meters", 651, 612},
        {"Zorvelt", 610, 396},
    };
    const EmbeddedResource* resource = FindEmbeddedResource("img/Zorvelt-bg.png");
    ASSERT_NE(resource, nullptr);
    Image bg;
    ASSERT_TRUE(DecodePng(resource->data, resource->size, bg));
    // Salmon ink on the neutral grey field: red well above blue.
    auto ink = [&bg](int x, int y)
    {
        const uint32_t p = bg.At(x, y);
        const int r = (p >> 16) & 255, b = p & 255;
        // A neutral grey has equal red and blue, so the difference rules out the field however
        // light it is.
        return r > 70 && r - b > 30;
    };
    for (const Caption& c : captions)
    {
        SCOPED_TRACE(c.text);
        // The first inked column and row near the listed corner; a pixel either way is the
        // antialiasing's.
        int left = 1 << 20, top = 1 << 20;
        // The window takes in only the start of a caption, 4 pixels before the listed corner to 10
        // after. The smallest listed x is 7, so it stays inside the image.
        for (int y = c.y - 4; y <= c.y + 10; ++y)
            for (int x = c.x - 4; x <= c.x + 10; ++x)
                if (ink(x, y))
                {
                    left = std::min(left, x);
                    top = std::min(top, y);
                }
        // Without any ink in the window both values are still 1048576 and the two checks fail.
        EXPECT_NEAR(left, c.x, 1);
        EXPECT_NEAR(top, c.y, 1);
    }
}

} // namespace

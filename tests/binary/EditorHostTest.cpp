// The editor as a host sees it through the built binary: has-editor, the rectangle
// before and after the open call, and the picture the plug-in hands over (the
// vendor-specific editor picture request, contract/EditorPicture.h): every image of the
// default editor at its place with the frame its value shows, in creation order, and the
// readouts' texts where the layout puts them. The expected picture is composed here from
// the same images and font with the drawing layer.
#include "HostSupport.h"

#include "host/draw/Bitmap.h"
#include "host/draw/Resources.h"
#include "host/draw/Surface.h"
#include "host/draw/Text.h"
#include "support/TestWav.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

namespace
{

using hosting::HostedPlugin;

constexpr int kWidth = 720;
constexpr int kHeight = 650;

// The default editor's image controls in creation order: image, its file and frame count,
// position, and the parameter whose value picks the frame (-1: the value 0 the control
// starts with; -2: on, the editor-only "Tooltips" default).
struct ImageRow
{
    const char* file;
    int frames;
    int x, y;
    int param;
};
const ImageRow kImages[] = {
    {"img/knob-40x101.png", 101, 653, 48, 0},
    {"img/magnitude-gradient-12x24.png", 50, 624, 96, -1},
    {"img/magnitude-gradient-12x24.png", 50, 632, 96, -1},
    {"img/on-off-14x14.png", 2, 626, 610, 19},
    {"img/on-off-14x14.png", 2, 626, 588, -2},
    {"img/load-file-button.png", 2, 12, 40, -1},
    {"img/listen-button.png", 2, 60, 40, 14},
    {"img/plain-knob.png", 101, 53, 236, 15},
    {"img/enable-disable.png", 2, 34, 187, 5},
    {"img/on-off-14x14.png", 2, 526, 136, 6},
    {"img/rate-meter-needle.png", 400, 120, 175, -1},
    {"img/on-off-14x14.png", 2, 170, 315, 18},
    {"img/enable-disable.png", 2, 34, 374, 9},
    {"img/plain-knob.png", 101, 26, 420, 16},
    {"img/on-off-12x12.png", 2, 10, 420, 38},
    {"img/on-off-led-12x12.png", 2, 381, 289, 39},
    {"img/plain-knob-24x24.png", 101, 398, 290, 17},
    {"img/plain-knob-24x24.png", 101, 435, 290, 20},
    {"img/plain-knob-24x24-bipolar.png", 101, 474, 290, 21},
    {"img/play-24x24-v2.png", 2, 104, 278, 31},
    {"img/pause-24x24-v2.png", 2, 134, 278, 33},
    {"img/stop-24x24-v2.png", 2, 164, 278, 32},
    {"img/sync-24x24-v3.png", 2, 214, 278, 37},
    {"img/begin-24x24-v2.png", 2, 519, 278, 34},
    {"img/random-24x24-v2.png", 2, 547, 278, 36},
    {"img/end-24x24-v2.png", 2, 575, 278, 35},
    {"img/reverse-30x24x.png", 2, 266, 278, 41},
    {"img/forward-reverse-30x24x.png", 2, 298, 278, 42},
    {"img/forward-30x24x.png", 2, 330, 278, 40},
    {"img/on-off-12x12.png", 2, 12, 480, 22},
    {"img/on-off-12x12.png", 2, 37, 480, 23},
    {"img/on-off-12x12.png", 2, 62, 480, 24},
    {"img/small-plus.png", 2, 562, 112, -1},
    {"img/zoom-bar-v2.png", 101, 578, 112, -1},
    {"img/small-minus.png", 2, 592, 112, -1},
};

// The readouts of the default editor: rectangle, style (size 14, white; right-aligned for
// the level), text.
struct TextRow
{
    IRECT rect;
    bool right;
    const char* text;
};
const TextRow kTexts[] = {
    {{639, 112, 699, 128}, true, "-0.00 dB"}, {{560, 156, 640, 172}, false, "1.00 x"},
    {{560, 186, 640, 202}, false, "1.00 x"},  {{560, 344, 640, 360}, false, "10.0 ms"},
    {{560, 374, 640, 390}, false, "10.0 ms"}, {{64, 420, 144, 436}, false, "0.00"},
};

// What the drawing layer does not draw from a plain image here: the faders' handles (their
// own geometry), the program's own controls, and the part of the pitch readout over the
// spectrograph. Left out of the comparison.
const IRECT kOtherControls[] = {
    {120, 152, 544, 176}, {120, 182, 544, 206}, {120, 340, 544, 364}, {120, 370, 544, 394},
    {10, 502, 28, 620},   {34, 502, 52, 620},   {58, 502, 76, 620},   {94, 16, 606, 108},
    {100, 216, 600, 266}, {100, 405, 600, 625}, {508, 112, 558, 124},
};

std::unique_ptr<Bitmap> Image(const char* name)
{
    const EmbeddedResource* resource = FindEmbeddedResource(name);
    ::Image image;
    if (!resource || !DecodePng(resource->data, resource->size, image)) return nullptr;
    return std::make_unique<Bitmap>(image);
}

bool Masked(int x, int y)
{
    for (const IRECT& r : kOtherControls)
        if (r.Contains(x, y)) return true;
    return false;
}

void WriteArgbPng(const std::string& path, const std::vector<uint32_t>& pixels)
{
    ::Image image;
    image.width = kWidth;
    image.height = kHeight;
    image.argb = pixels;
    WritePngFile(path.c_str(), image, false);
}

TEST(EditorHost, HasAnEditorOf720By650BeforeAndAfterTheOpenCall)
{
    std::unique_ptr<HostedPlugin> plugin = hosttest::LoadPlugin();
    ASSERT_NE(plugin, nullptr);
    EXPECT_NE(plugin->Flags() & vst2::Flag::HasEditor, 0);
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round == 0 ? "before effOpen" : "after effOpen");
        VstRectRecord* rect = nullptr;
        plugin->Dispatch(vst2::Op::EditGetRect, 0, 0, &rect);
        ASSERT_NE(rect, nullptr);
        EXPECT_EQ(rect->top, 0);
        EXPECT_EQ(rect->left, 0);
        EXPECT_EQ(rect->bottom, 650);
        EXPECT_EQ(rect->right, 720);
        plugin->Open();
    }
}

TEST(EditorHost, PictureRequestsWithOtherDimensionsAreRefused)
{
    std::unique_ptr<HostedPlugin> plugin = hosttest::LoadReadyPlugin();
    ASSERT_NE(plugin, nullptr);
    EXPECT_TRUE(plugin->QueryEditorPicture(650, 720).empty());
    EXPECT_TRUE(plugin->QueryEditorPicture(720, 649).empty());
    EditorPicture wrongSize;
    std::vector<uint32_t> pixels(static_cast<size_t>(kWidth) * kHeight, 7u);
    wrongSize.pixels = pixels.data();
    wrongSize.size = static_cast<int32_t>(sizeof(EditorPicture)) - 4;
    wrongSize.width = kWidth;
    wrongSize.height = kHeight;
    EXPECT_EQ(plugin->Dispatch(vst2::Op::VendorSpecific, kPlayReportVendor, kEditorPictureQuery, &wrongSize),
              0);
    EXPECT_EQ(pixels[0], 7u) << "nothing written";
    EXPECT_EQ(plugin->QueryEditorPicture(kWidth, kHeight).size(), pixels.size());
}

TEST(EditorHost, DefaultPictureShowsEveryImageAtItsPlaceAndTheReadoutsTexts)
{
    std::unique_ptr<HostedPlugin> plugin = hosttest::LoadReadyPlugin();
    ASSERT_NE(plugin, nullptr);
    const std::vector<uint32_t> picture = plugin->QueryEditorPicture(kWidth, kHeight);
    ASSERT_EQ(picture.size(), static_cast<size_t>(kWidth) * kHeight);

    // Background, the images in creation order with the frame each value shows, the texts.
    Surface expected(kWidth, kHeight);
    std::unique_ptr<Bitmap> background = Image("img/Zorvelt-bg.png");
    ASSERT_NE(background, nullptr);
    expected.DrawBitmapFrame(*background, 1, IRECT(0, 0, kWidth, kHeight), 1);
    const std::vector<uint32_t> bare = expected.Pixels();
    for (const ImageRow& row : kImages)
    {
        SCOPED_TRACE(row.file);
        std::unique_ptr<Bitmap> image = Image(row.file);
        ASSERT_NE(image, nullptr);
        const double value = row.param >= 0 ? plugin->GetParameter(row.param) : row.param == -2 ? 1.0 : 0.0;
        const int frame = static_cast<int>(std::floor(value * (row.frames - 1) + 0.5));
        const IRECT dest(row.x, row.y, row.x + image->Width(), row.y + image->Height() / row.frames);
        expected.DrawBitmapFrame(*image, row.frames, dest, frame + 1);
    }
    TextRenderer text;
    ASSERT_TRUE(text.Ready());
    for (const TextRow& row : kTexts)
    {
        IText style;
        style.mSize = 14;
        style.mColor = IColor(255, 255, 255, 255);
        style.mAlign = row.right ? IText::kAlignFar : IText::kAlignNear;
        text.Draw(expected, style, row.text, row.rect);
    }

    int compared = 0, differing = 0, showing = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
        {
            if (Masked(x, y)) continue;
            const size_t i = static_cast<size_t>(y) * kWidth + static_cast<size_t>(x);
            ++compared;
            if (picture[i] != expected.Pixels()[i]) ++differing;
            if (expected.Pixels()[i] != bare[i]) ++showing;
        }
    EXPECT_EQ(differing, 0) << "of " << compared << " pixels";
    EXPECT_GT(showing, 10000) << "the images and texts cover the background";
    // Each readout's text is there: its rectangle differs from the background.
    for (const TextRow& row : kTexts)
    {
        int lit = 0;
        const int right = row.rect.L < 100 ? 100 : row.rect.R; // the pitch readout: left of the spectrograph
        for (int y = row.rect.T; y < row.rect.B; ++y)
            for (int x = row.rect.L; x < right; ++x)
                lit += picture[static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)] !=
                       bare[static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)];
        EXPECT_GT(lit, 20) << row.text;
    }
    // For a person to look at (and, after a failure, what was expected).
    const std::string dir = testwav::WorkDir(ZORVELT_TEST_WORK_DIR, "EditorHost");
    WriteArgbPng(dir + "/editor-default.png", picture);
    if (differing > 0) WriteArgbPng(dir + "/editor-default.expected.png", expected.Pixels());
}

} // namespace

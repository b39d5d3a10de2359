// The editor's images shared by every instance: two editors draw from the same decoded
// pixels and make the same picture, an editor's images stay valid after the other
// instance is gone, names that are no image give the empty bitmap, and instances made,
// drawn and destroyed on several threads at once all draw the one picture.
#include "host/IControl.h"
#include "host/IGraphics.h"
#include "host/IPlugBase.h"
#include "plugin/Zorvelt.h"
#include "support/InstanceEditor.h"

#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>

namespace
{

std::unique_ptr<Zorvelt> OpenedInstance()
{
    auto plug = std::make_unique<Zorvelt>(&ZorveltEditor::Create);
    plug->OnHostOpen(); // the reactions fill the readouts and set the buttons
    return plug;
}

// The whole editor drawn.
std::vector<uint32_t> Picture(Zorvelt& plug)
{
    IGraphics* gui = plug.GetGUI();
    if (!gui) return {};
    gui->RedrawAll();
    return gui->GetSurface().Pixels();
}

// The pixels each control draws from, in attachment order (null for controls without a bitmap).
std::vector<const void*> BitmapPixels(Zorvelt& plug)
{
    std::vector<const void*> pixels;
    IGraphics* gui = plug.GetGUI();
    for (int i = 0; gui && i < gui->NControls(); ++i)
    {
        const auto* control = dynamic_cast<const IBitmapControl*>(gui->GetControl(i));
        pixels.push_back(control ? control->Bitmap().mData : nullptr);
    }
    return pixels;
}

TEST(SharedImages, TwoInstancesDrawTheSamePictureFromTheSamePixels)
{
    auto first = OpenedInstance();
    auto second = OpenedInstance();
    ASSERT_NE(first->GetGUI(), nullptr);
    ASSERT_NE(first->GetGUI(), second->GetGUI());

    const std::vector<const void*> a = BitmapPixels(*first);
    const std::vector<const void*> b = BitmapPixels(*second);
    ASSERT_EQ(a, b) << "every control of both editors draws from the same Bitmap";
    ASSERT_NE(a.at(0), nullptr) << "the background";
    int withImages = 0;
    for (const void* p : a) withImages += p != nullptr;
    EXPECT_GT(withImages, 20);

    const std::vector<uint32_t> picture = Picture(*first);
    ASSERT_EQ(picture.size(), 720u * 650u);
    EXPECT_EQ(Picture(*second), picture);
    EXPECT_NE(picture, std::vector<uint32_t>(picture.size(), picture[0])) << "not a flat picture";

    // The first instance goes; the second still draws the same picture from its images.
    first.reset();
    EXPECT_EQ(Picture(*second), picture);
    // And an instance made afterwards gets the very same images again.
    auto third = OpenedInstance();
    EXPECT_EQ(BitmapPixels(*third), b);
    EXPECT_EQ(Picture(*third), picture);
}

TEST(SharedImages, NamesThatAreNoImageGiveTheEmptyBitmapWhichDrawsNothing)
{
    struct Case
    {
        const char* name;
        int frames;
        int expectedFrames;
    };
    const Case cases[] = {
        {"img/none.png", 3, 3},                     // no such resource
        {nullptr, 2, 2},                            // no name
        {"", 1, 1},                                 // empty name
        {"fonts/LiberationSans-Regular.ttf", 1, 1}, // embedded, but does not decode as a PNG
        {"img/none.png", 0, 1},                     // no frame count: one frame
        {"fonts/LiberationSans-Regular.ttf", -4, 1},
    };
    IPlugBase plug(0, "2-2", 1, "Test", "Test", "Test", 1, 1, 1, 0, false, false, true);
    IGraphics gui(&plug, 40, 30);
    const IBitmap knob = gui.LoadIBitmap(131, "img/knob-40x101.png", 101);
    ASSERT_NE(knob.mData, nullptr);
    gui.FillIRect(IColor(255, 10, 20, 30), IRECT(0, 0, 40, 30));
    const std::vector<uint32_t> before = gui.GetSurface().Pixels();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        const IBitmap bitmap = gui.LoadIBitmap(999, c.name, c.frames);
        EXPECT_EQ(bitmap.mData, nullptr);
        EXPECT_EQ(bitmap.W, 0);
        EXPECT_EQ(bitmap.H, 0);
        EXPECT_EQ(bitmap.N, c.expectedFrames);
        gui.DrawBitmap(bitmap, IRECT(0, 0, 40, 30), 1);
        EXPECT_EQ(gui.GetSurface().Pixels(), before) << "draws nothing";
    }
    // The image loaded before is unharmed, and loading it again gives the same pixels.
    const IBitmap again = gui.LoadIBitmap(131, "img/knob-40x101.png", 101);
    EXPECT_EQ(again.mData, knob.mData);
    EXPECT_EQ(again.W, knob.W);
    EXPECT_EQ(again.H, knob.H);
}

TEST(SharedImages, InstancesMadeDrawnAndDestroyedOnSeveralThreadsAtOnce)
{
    // As hosts do when they load a project: instances made on several threads at once. Each
    // thread makes, opens, draws and destroys instances in turn while the others do the same.
    // Run on its own, the threads meet images nobody has decoded yet. Every picture must be
    // the one an instance made afterwards draws, from the same pixels.
    constexpr int kThreads = 4;
    constexpr int kRounds = 3;
    struct Drawn
    {
        std::vector<const void*> pixels;
        std::vector<uint32_t> picture;
    };
    std::vector<std::vector<Drawn>> drawn(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(
            [&drawn, t]
            {
                for (int round = 0; round < kRounds; ++round)
                {
                    auto plug = OpenedInstance();
                    drawn[t].push_back({BitmapPixels(*plug), Picture(*plug)});
                }
            });
    for (std::thread& thread : threads) thread.join();

    auto reference = OpenedInstance();
    const std::vector<uint32_t> picture = Picture(*reference);
    const std::vector<const void*> pixels = BitmapPixels(*reference);
    ASSERT_NE(pixels.at(0), nullptr);
    for (int t = 0; t < kThreads; ++t)
    {
        ASSERT_EQ(drawn[t].size(), static_cast<size_t>(kRounds));
        for (int round = 0; round < kRounds; ++round)
        {
            SCOPED_TRACE(testing::Message() << "thread " << t << ", round " << round);
            EXPECT_EQ(drawn[t][round].pixels, pixels);
            EXPECT_TRUE(drawn[t][round].picture == picture);
        }
    }
}

} // namespace

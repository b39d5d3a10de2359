// The built VST 3 plug-in's editor in a real window, as a VST 3 host shows it: our host's
// top-level window (X11 under an X server of the test's own, Win32 under wine) is the parent
// of the view; on Linux the view runs on the frame's run loop (its X connection's descriptor
// and a timer), elsewhere on its window's own timer. What the window shows is read back from
// the window system and compared with the picture the plug-in draws offscreen; a click
// reaches the host as an edit.
#include "Vst3Support.h"

#include "tools/hosting/HostWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#ifndef _WIN32
#include "support/VirtualDisplay.h"
#endif

namespace
{

using namespace vst3;
using hosting::HostedVst3;
using hosting::WindowPicture;
using Call = hosting::vst3host::ComponentHandler::Call;

constexpr int kWidth = 720;
constexpr int kHeight = 650;
constexpr int kBlankX = 700; // the background: no control, no tooltip
constexpr int kBlankY = 640;

#ifdef _WIN32
constexpr const char* kPlatform = kPlatformTypeHWND;
struct WindowSystem
{
    bool Ready() const { return true; }
    std::string Why() const { return std::string(); }
};
#else
constexpr const char* kPlatform = kPlatformTypeX11EmbedWindowID;
struct WindowSystem
{
    testsupport::VirtualDisplay xserver;
    bool Ready() const { return xserver.Running(); }
    std::string Why() const { return xserver.Error(); }
};
#endif

int Differences(const WindowPicture& picture, const std::vector<uint32_t>& pixels)
{
    if (picture.width != kWidth || picture.height != kHeight || pixels.size() != picture.pixels.size())
        return -1;
    int differ = 0;
    for (size_t i = 0; i < pixels.size(); ++i)
        if ((picture.pixels[i] & 0xFFFFFF) != (pixels[i] & 0xFFFFFF)) ++differ;
    return differ;
}

class Vst3EditorWindow : public WindowSystem, public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!Ready()) GTEST_SKIP() << Why();
        std::string error;
        host = hosting::HostWindow::Create(kWidth, kHeight, &error);
        if (!host) GTEST_SKIP() << error;
        plugin = vst3test::LoadReadyVst3(512);
        ASSERT_NE(plugin, nullptr);
        // The host's round: its run loop, then a block of audio (on this thread, so the
        // host object is used by one thread).
        host->SetIdle(
            [this]
            {
                plugin->RunLoop();
                plugin->Process(out.channels, 512);
            });
        // Two display intervals (0.1 s each) processed: the play cursor has had its first
        // report, so the offscreen picture and the window's agree from the start.
        for (int call = 0; call < 2 * 4410 / 512 + 2; ++call) plugin->Process(out.channels, 512);
    }

    void TearDown() override
    {
        if (plugin) plugin->CloseEditor();
        plugin.reset();
        host.reset();
    }

    void Open()
    {
        ASSERT_TRUE(plugin->OpenEditor(host->ParentHandle()));
        ASSERT_NE(host->EditorHandle(), nullptr);
        ASSERT_TRUE(host->PumpUntil([&] { return host->IsShown(host->EditorHandle()); }));
    }

    WindowPicture Capture()
    {
        WindowPicture picture;
        EXPECT_TRUE(host->Capture(host->EditorHandle(), &picture));
        return picture;
    }

    std::unique_ptr<hosting::HostWindow> host;
    std::unique_ptr<HostedVst3> plugin;
    hosttest::StereoBuffer<float> out{512};
};

TEST_F(Vst3EditorWindow, ShowsTheEditorsPictureInTheHostsWindow)
{
    const std::vector<uint32_t> offscreen = plugin->QueryEditorPicture(kWidth, kHeight);
    ASSERT_EQ(offscreen.size(), static_cast<size_t>(kWidth) * kHeight);
    Open();
    int width = 0, height = 0;
    ASSERT_TRUE(plugin->EditorSize(&width, &height));
    EXPECT_EQ(width, kWidth);
    EXPECT_EQ(height, kHeight);
    EXPECT_EQ(plugin->View()->canResize(), kResultFalse);
    ViewRect larger{0, 0, 800, 700};
    EXPECT_EQ(plugin->View()->checkSizeConstraint(&larger), kResultTrue);
    EXPECT_EQ(larger.right, kWidth) << "held at the editor's size";
    EXPECT_EQ(larger.bottom, kHeight);
    EXPECT_EQ(plugin->View()->isPlatformTypeSupported(kPlatform), kResultTrue);
    EXPECT_EQ(plugin->View()->isPlatformTypeSupported("NSView"), kResultFalse);
#ifndef _WIN32
    // Driven by the host's run loop: the X connection and the timer.
    EXPECT_EQ(plugin->Frame().handlers.size(), 1u);
    ASSERT_EQ(plugin->Frame().timers.size(), 1u);
    EXPECT_LE(plugin->Frame().timers[0].milliseconds, 1000u / 24)
        << "at least as often as the editor's ticks";
#endif

    host->MoveMouse(kBlankX, kBlankY);
    WindowPicture picture;
    EXPECT_TRUE(host->PumpUntil(
        [&]
        {
            picture = Capture();
            return Differences(picture, offscreen) == 0;
        }))
        << Differences(picture, offscreen) << " pixels differ";
#ifndef _WIN32
    EXPECT_GT(plugin->Frame().fdCalls, 0) << "the window's events came through the run loop";
    EXPECT_TRUE(host->PumpUntil([&] { return plugin->Frame().timerCalls > 0; })) << "and its timer";
#endif
    EXPECT_TRUE(plugin->QueryEditorPicture(kWidth, kHeight).empty())
        << "the window's thread owns the surface";

    plugin->CloseEditor();
    EXPECT_TRUE(plugin->Frame().handlers.empty()) << "nothing left registered";
    EXPECT_TRUE(plugin->Frame().timers.empty());
    EXPECT_EQ(plugin->QueryEditorPicture(kWidth, kHeight), offscreen);
    Open();
    EXPECT_TRUE(host->PumpUntil([&] { return Differences(Capture(), offscreen) == 0; }));
}

TEST_F(Vst3EditorWindow, AClickReachesTheHostAsOneEdit)
{
    plugin->Handler().forwardToProcessor = true; // the host hands its edits to the processor
    Open();
    host->MoveMouse(kBlankX, kBlankY);
    host->Settle();
    ASSERT_DOUBLE_EQ(plugin->GetNormalized(kMeters), 1.0);
    host->Click(633, 617); // "Meters"
    auto edited = [&]
    {
        const std::vector<Call>& calls = plugin->Handler().calls;
        return std::count(calls.begin(), calls.end(), Call{Call::End, ParamID(kMeters), 0.0}) > 0;
    };
    ASSERT_TRUE(host->PumpUntil(edited));
    const std::vector<Call> expected = {
        {Call::Begin, kMeters, 0.0}, {Call::Perform, kMeters, 0.0}, {Call::End, kMeters, 0.0}};
    std::vector<Call> meters;
    for (const Call& call : plugin->Handler().calls)
        if (call.id == ParamID(kMeters)) meters.push_back(call);
    EXPECT_EQ(meters, expected);
    EXPECT_EQ(plugin->Handler().open, 0);
    host->Settle(10);
    EXPECT_DOUBLE_EQ(plugin->GetNormalized(kMeters), 0.0);
    EXPECT_DOUBLE_EQ(chunktest::Param(plugin->GetState(), kMeters), 0.0) << "in the state the host saves";
}

TEST_F(Vst3EditorWindow, ASecondViewTakesTheWindowAndTheFirstLetsItBe)
{
    IEditController* controller = plugin->Controller();
    IPlugView* first = controller->createView(kEditorViewType);
    IPlugView* second = controller->createView(kEditorViewType);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    for (IPlugView* view : {first, second})
    {
        ASSERT_EQ(view->setFrame(&plugin->Frame()), kResultOk);
        ASSERT_EQ(view->attached(host->ParentHandle(), kPlatform), kResultOk);
    }
    host->Settle();
    void* window = host->EditorHandle();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(first->removed(), kResultOk) << "the first one no longer has a window";
    host->Settle();
    EXPECT_EQ(host->EditorHandle(), window) << "the second one's window stays";
    EXPECT_TRUE(host->IsShown(window));
    EXPECT_EQ(second->removed(), kResultOk);
    EXPECT_EQ(host->EditorHandle(), nullptr);
    EXPECT_EQ(second->attached(nullptr, kPlatform), kResultFalse) << "no parent";
    EXPECT_EQ(second->attached(host->ParentHandle(), "NSView"), kResultFalse);
    first->release();
    second->release();
#ifndef _WIN32
    EXPECT_TRUE(plugin->Frame().handlers.empty());
    EXPECT_TRUE(plugin->Frame().timers.empty());
#endif
}

#ifndef _WIN32
TEST_F(Vst3EditorWindow, OnLinuxNoViewOpensWithoutTheFramesRunLoop)
{
    plugin->Frame().offerRunLoop = false;
    EXPECT_FALSE(plugin->OpenEditor(host->ParentHandle()));
    EXPECT_EQ(host->EditorHandle(), nullptr);
    plugin->Frame().offerRunLoop = true;
    Open();
}
#endif

} // namespace

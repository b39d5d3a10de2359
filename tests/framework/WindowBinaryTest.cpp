// The editor across a plug-in binary's boundary: the test instance built as a module
// (tests/framework/module), loaded by our VST 2 host (tools/hosting) as a host loads a
// plug-in, its editor opened in a host window of ours. The binary's picture is compared
// with an offscreen twin of the same editor in this process.
#include "WindowFixture.h"
#include "tools/hosting/VstHost.h"

#ifndef _WIN32
#include "support/VirtualDisplay.h"
#endif

namespace
{

#ifndef _WIN32
struct DisplayForWindows
{
    testsupport::VirtualDisplay xserver;
    bool Ready() const { return xserver.Running(); }
    std::string Why() const { return xserver.Error(); }
};
#else
struct DisplayForWindows
{
    bool Ready() const { return true; }
    std::string Why() const { return std::string(); }
};
#endif

class WindowBinary : public DisplayForWindows, public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!Ready()) GTEST_SKIP() << Why();
        std::string error;
        host = hosting::HostWindow::Create(720, 650, &error);
        if (!host) GTEST_SKIP() << error;
        plugin = hosting::HostedPlugin::Load(ZORVELT_TEST_PLUG_MODULE, &error);
        ASSERT_TRUE(plugin) << error;
        plugin->Open();
        host->SetIdle([this] { plugin->Dispatch(Op::EditIdle); });
        BuildTestEditor(twin);
        twinBackend = std::make_unique<OffscreenBackend>(twin.GetGUI());
        twin.GetGUI()->RedrawAll();
    }
    void TearDown() override
    {
        twinBackend.reset();
        plugin.reset(); // closes the instance (its editor still open in one test) and unloads the binary
        host.reset();
    }
    void OpenEditor()
    {
        ASSERT_EQ(plugin->Dispatch(Op::EditOpen, 0, 0, host->ParentHandle()), 1);
        ASSERT_NE(host->EditorHandle(), nullptr);
        ASSERT_TRUE(host->PumpUntil([&] { return host->IsShown(host->EditorHandle()); }));
    }
    // Pumps until the binary's window shows what the twin shows.
    bool ShowsWhatTheTwinShows()
    {
        twin.GetGUI()->RedrawDirtyControls();
        return host->PumpUntil(
            [&]
            {
                WindowPicture picture;
                return host->Capture(host->EditorHandle(), &picture) &&
                       Differences(picture, twin.GetGUI()->GetSurface()) == 0;
            });
    }

    std::unique_ptr<hosting::HostWindow> host;
    std::unique_ptr<hosting::HostedPlugin> plugin;
    TestHost testHost; // the twin's host
    TestPlug twin{3};
    std::unique_ptr<OffscreenBackend> twinBackend;
};

TEST_F(WindowBinary, OpensShowsTakesClicksAndClosesAgainAndAgain)
{
    EXPECT_NE(plugin->Flags() & vst2::Flag::HasEditor, 0);
    int width = 0, height = 0;
    ASSERT_TRUE(plugin->EditorRect(&width, &height));
    EXPECT_EQ(width, 720);
    EXPECT_EQ(height, 650);

    OpenEditor();
    EXPECT_TRUE(ShowsWhatTheTwinShows());
    host->Click(632, 616);
    ASSERT_TRUE(host->PumpUntil([&] { return plugin->GetParameter(kSwitch) == 1.0f; }));
    twin.GetGUI()->OnMouseDown(632, 616, IMouseMod());
    EXPECT_TRUE(ShowsWhatTheTwinShows());
    ASSERT_FALSE(plugin->Automations().empty());
    EXPECT_EQ(plugin->Automations().back().index, kSwitch);

    for (int round = 0; round < 20; ++round)
    {
        SCOPED_TRACE(round);
        EXPECT_EQ(plugin->Dispatch(Op::EditClose), 1);
        EXPECT_EQ(host->EditorHandle(), nullptr);
        OpenEditor();
    }
    EXPECT_TRUE(ShowsWhatTheTwinShows()) << "the reopened window shows the state it had";
}

TEST_F(WindowBinary, AHostMayCloseTheInstanceWithItsEditorOpen)
{
    OpenEditor();
    host->MouseButton(673, 68, 1, true); // mid-drag
    host->MoveMouse(673, 50);
    host->Settle();
    plugin->Close();
    host->MouseButton(673, 50, 1, false);
    host->Settle();
    EXPECT_EQ(host->EditorHandle(), nullptr);
}

} // namespace

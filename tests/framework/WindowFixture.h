#pragma once
// What the window suites share: the test editor opened through the VST 2 dispatcher in
// a host window of ours, an offscreen twin of the same editor that gets the same input
// directly, and the mouse scenario both platforms' windows must pass alike.

#include "TestEditor.h"
#include "host/draw/Bitmap.h"
#include "host/platform/PlatformWindow.h"
#include "host/platform/offscreen/OffscreenBackend.h"
#include "tools/hosting/HostWindow.h"

#include <cmath>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace fs = std::filesystem;
namespace Op = vst2::Op;
using hosting::Key;
using hosting::KeyModifiers;
using hosting::WindowPicture;

inline fs::path FreshWorkDir(const std::string& suite, const std::string& name)
{
    const fs::path dir = fs::path(ZORVELT_TEST_WORK_DIR) / suite / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

inline bool WritePicture(const WindowPicture& picture, const fs::path& path)
{
    Image image;
    image.width = picture.width;
    image.height = picture.height;
    image.argb = picture.pixels;
    return WritePngFile(path.string().c_str(), image, false);
}

// The window's picture against a surface: the count of pixels whose colour differs.
inline int Differences(const WindowPicture& picture, const Surface& surface)
{
    if (picture.width != surface.Width() || picture.height != surface.Height()) return -1;
    int differ = 0;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            if ((picture.pixels[static_cast<size_t>(y) * picture.width + x] & 0xFFFFFF) !=
                (surface.Pixel(x, y) & 0xFFFFFF))
                ++differ;
    return differ;
}

class EditorWindowFixture : public ::testing::Test
{
protected:
    void SetUpEditor()
    {
        std::string error;
        host = hosting::HostWindow::Create(720, 650, &error);
        if (!host) GTEST_SKIP() << error;
        plug = new TestPlug(3);
        controls = BuildTestEditor(*plug);
        gui = plug->GetGUI();
        host->SetIdle([this] { plug->Dispatch(Op::EditIdle); });
        OpenEditorWindow();
        // The twin: the same editor offscreen, given the same input directly.
        twinControls = BuildTestEditor(twin);
        twinBackend = std::make_unique<OffscreenBackend>(twin.GetGUI());
        twin.GetGUI()->RedrawAll();
    }

    void TearDown() override
    {
        twinBackend.reset();
        if (plug)
        {
            plug->Dispatch(Op::EditClose);
            plug->Dispatch(Op::Close);
        }
    }

    // Opens the editor in the host window (the platform suite keeps its window object).
    virtual void OpenEditorWindow() { OpenEditor(); }
    void OpenEditor()
    {
        ASSERT_EQ(plug->Dispatch(Op::EditOpen, 0, 0, host->ParentHandle()), 1);
        ASSERT_NE(gui->GetWindow(), nullptr);
        ASSERT_EQ(host->EditorHandle(), gui->GetWindow()->Handle());
        ASSERT_TRUE(host->PumpUntil([&] { return host->IsShown(gui->GetWindow()->Handle()); }));
    }

    // Pumps until the editor has drawn what its controls hold (no control dirty), then a
    // little more so the window has shown it.
    void Drawn()
    {
        ASSERT_TRUE(host->PumpUntil(
            [&]
            {
                for (int i = 0; i < gui->NControls(); ++i)
                    if (gui->GetControl(i)->IsDirty()) return false;
                return true;
            }));
        host->Settle();
    }

    int WindowAgainstTwin()
    {
        WindowPicture picture;
        if (!host->Capture(gui->GetWindow()->Handle(), &picture)) return -2;
        twin.GetGUI()->RedrawDirtyControls();
        return Differences(picture, twin.GetGUI()->GetSurface());
    }

    static IMouseMod Left(bool shift = false)
    {
        IMouseMod mod;
        mod.L = true;
        mod.S = shift;
        return mod;
    }

    // A click on the switch, drags of the fader (plain and fine) and of the knob, the
    // wheel with and without Ctrl, a double-click: the parameters and the picture end as
    // the twin's, which got the same input directly.
    void MouseDrivesTheControlsAsTheTwinSays()
    {
        Drawn();
        EXPECT_EQ(WindowAgainstTwin(), 0) << "the whole editor at open";
        IGraphics& other = *twin.GetGUI();

        host->Click(632, 616); // the switch
        other.OnMouseDown(632, 616, Left());
        other.OnMouseUp(632, 616, Left());
        ASSERT_TRUE(host->PumpUntil([&] { return plug->GetParam(kSwitch)->Value() == 1.0; }));

        host->Drag(300, 164, 420, 160, 6); // the fader's handle to the pointer, then along
        other.OnMouseDown(300, 164, Left());
        other.OnMouseDrag(420, 160, Left());
        other.OnMouseUp(420, 160, Left());

        host->Drag(673, 70, 675, 30, 5); // the knob, 40 pixels up: a quarter turn at gearing 4
        other.OnMouseDown(673, 70, Left());
        other.OnMouseDrag(675, 30, Left());
        other.OnMouseUp(675, 30, Left());

        host->Drag(240, 164, 340, 164, 4, KeyModifiers{true, false}); // fine drag with Shift
        other.OnMouseDown(240, 164, Left(true));
        other.OnMouseDrag(340, 164, Left(true));
        other.OnMouseUp(340, 164, Left(true));

        host->Wheel(40, 436, 3); // the prompt knob (pitch): three notches up
        other.OnMouseWheel(40, 436, IMouseMod(), 3);
        host->Wheel(40, 436, -1, KeyModifiers{false, true}); // one fine notch down with Ctrl
        IMouseMod ctrl;
        ctrl.C = true;
        other.OnMouseWheel(40, 436, ctrl, -1);

        // A fine drag adds a tenth of each motion the server reports, and the server may merge
        // motions: the sums agree to rounding.
        const auto same = [&](int param)
        { return std::abs(plug->GetParam(param)->Value() - twin.GetParam(param)->Value()) < 1e-12; };
        ASSERT_TRUE(host->PumpUntil([&] { return same(kPitch) && same(kRate) && same(kLevel); }))
            << "rate " << plug->GetParam(kRate)->Value() << " / " << twin.GetParam(kRate)->Value()
            << ", level " << plug->GetParam(kLevel)->Value() << " / " << twin.GetParam(kLevel)->Value()
            << ", pitch " << plug->GetParam(kPitch)->Value() << " / " << twin.GetParam(kPitch)->Value();
        // The changes went to the host as a user's would.
        EXPECT_NEAR(plug->GetParam(kLevel)->Value(), 0.75, 1e-9);
        EXPECT_GT(plug->GetParam(kPitch)->Value(), 0.0);
        EXPECT_GT(plug->GetParam(kRate)->Value(), 0.0);
        EXPECT_FALSE(testHost.automations.empty());

        // A double-click puts the knob back to its default.
        host->Click(673, 68);
        host->Click(673, 68);
        other.OnMouseDown(673, 68, Left());
        other.OnMouseUp(673, 68, Left());
        other.OnMouseDblClick(673, 68, Left());
        other.OnMouseUp(673, 68, Left());
        ASSERT_TRUE(host->PumpUntil([&] { return plug->GetParam(kLevel)->Value() == 0.5; }));

        Drawn();
        EXPECT_EQ(WindowAgainstTwin(), 0) << "the redrawn rectangles reached the window";
    }

    // The prompting knob's value prompt (a right-button press), answered by keys: typing
    // replaces the selection, Backspace, Home, Delete, End and Left edit, Return applies,
    // Escape and a click elsewhere cancel. `entry`: the platform's entry window once it is
    // shown (null before), `entryText`: the text it holds.
    void ValuePromptTakesTypedKeys(const std::function<void*()>& entry,
                                   const std::function<std::string()>& entryText)
    {
        struct Row
        {
            const char* name;
            std::function<void(hosting::HostWindow&)> type;
            bool applies;
            double pitch;
        };
        const std::vector<Row> rows = {
            {"TypingReplacesTheSelectionReturnApplies",
             [](hosting::HostWindow& h)
             {
                 h.TypeText("0.5");
                 h.PressKey(Key::Return);
             },
             true, 0.5},
            {"BackspaceAndCursorKeys",
             [](hosting::HostWindow& h)
             {
                 h.TypeText("-0.75");
                 h.PressKey(Key::BackSpace); // -0.7
                 h.PressKey(Key::Home);
                 h.PressKey(Key::Delete); // 0.7
                 h.PressKey(Key::End);
                 h.PressKey(Key::Left);
                 h.TypeText("2"); // 0.27
                 h.PressKey(Key::Return);
             },
             true, 0.27},
            {"EscapeCancels",
             [](hosting::HostWindow& h)
             {
                 h.TypeText("0.9");
                 h.PressKey(Key::Escape);
             },
             false, 0.0},
            {"AClickElsewhereCancels",
             [](hosting::HostWindow& h)
             {
                 h.TypeText("0.9");
                 h.Click(400, 500);
             },
             false, 0.0},
        };
        int x = 30;
        for (const Row& row : rows)
        {
            SCOPED_TRACE(row.name);
            const double before = plug->GetParam(kPitch)->Value();
            host->Click(x, 436, 3);
            x += 8; // presses apart, so no two make a double-click
            ASSERT_TRUE(host->PumpUntil([&] { return entry() && host->IsShown(entry()); }));
            EXPECT_EQ(entryText(), plug->GetParam(kPitch)->GetDisplayForHost());
            row.type(*host);
            ASSERT_TRUE(host->PumpUntil([&] { return !gui->ValuePromptOpen(); }));
            EXPECT_EQ(entry(), nullptr);
            if (row.applies)
                EXPECT_NEAR(plug->GetParam(kPitch)->Value(), row.pitch, 1e-9);
            else
                EXPECT_EQ(plug->GetParam(kPitch)->Value(), before);
        }
    }

    // Fifty rounds of open and close, each closed while the user is doing something: in
    // the middle of a drag on the knob, with the value prompt open, or in one of the
    // platform's own `states`, in turn. Nothing stays open and nothing changes.
    void OpensAndClosesFiftyTimes(const std::vector<std::function<void()>>& states)
    {
        const size_t kinds = states.size() + 2;
        for (int round = 0; round < 50; ++round)
        {
            SCOPED_TRACE(round);
            const size_t kind = static_cast<size_t>(round) % kinds;
            if (kind == 0)
            {
                host->MoveMouse(673, 68);
                host->MouseButton(673, 68, 1, true);
                host->MoveMouse(673, 60);
            }
            else if (kind == 1)
            {
                // Presses of successive rounds apart, so that no two make a double-click.
                host->Click((round / static_cast<int>(kinds)) % 2 ? 34 : 46, 436, 3);
                // Win32 delivers the click at once, and another program's window taking the
                // focus may end the prompt right after (wine runs the Windows suites side by
                // side on one desktop): that it opened is what this round needs.
                ASSERT_TRUE(gui->ValuePromptOpen() ||
                            host->PumpUntil([&] { return gui->ValuePromptOpen(); }));
            }
            else
            {
                states[kind - 2]();
            }
            host->Settle(1);
            ASSERT_EQ(plug->Dispatch(Op::EditClose), 1);
            EXPECT_FALSE(gui->WindowIsOpen());
            EXPECT_FALSE(gui->ValuePromptOpen());
            EXPECT_EQ(host->EditorHandle(), nullptr);
            if (kind == 0) host->MouseButton(673, 60, 1, false);
            OpenEditorWindow();
        }
        Drawn();
        EXPECT_EQ(plug->GetParam(kPitch)->Value(), 0.0) << "cancelled prompts changed nothing";
    }

    std::unique_ptr<hosting::HostWindow> host;
    TestHost testHost;
    TestPlug* plug = nullptr;
    IGraphics* gui = nullptr;
    TestEditorControls controls;
    TestPlug twin{3};
    TestEditorControls twinControls;
    std::unique_ptr<OffscreenBackend> twinBackend;
};

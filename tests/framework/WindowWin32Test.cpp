// The Win32 editor window (under wine in our runs): a host window of ours is the
// parent, the editor opens through the VST 2 dispatcher, and the user's input arrives
// as the window messages the system sends. Modal dialogs (the message box, the
// open-file dialog) are read and answered by a watcher thread, as a user would answer
// them while the editor's thread waits inside them.
#include "WindowFixture.h"
#include "host/platform/win32/Win32Window.h"
#include "support/Win32Dialogs.h"

#include <windows.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

namespace
{

fs::path WorkDir(const std::string& name)
{
    return FreshWorkDir("win32-window", name);
}

using winsupport::AnswerNextDialog;
using winsupport::EscapeNextDialog;
using winsupport::PumpUntilDone;
using winsupport::SeenDialog;
using winsupport::WindowsName;

class Win32Window : public EditorWindowFixture
{
protected:
    void SetUp() override { SetUpEditor(); }
    void Open()
    {
        OpenEditor();
        window = dynamic_cast<win32::Win32EditorWindow*>(gui->GetWindow());
        ASSERT_NE(window, nullptr);
    }
    void OpenEditorWindow() override { Open(); }
    win32::Win32EditorWindow* window = nullptr;
};

TEST_F(Win32Window, ShowsTheSurfaceAndFollowsTheMouseAsTheTwinSays)
{
    EXPECT_NE(plug->Effect()->flags & vst2::Flag::HasEditor, 0);
    EXPECT_EQ(GetParent(static_cast<HWND>(window->Handle())), static_cast<HWND>(host->ParentHandle()));
    EXPECT_NE(GetWindowLongA(static_cast<HWND>(window->Handle()), GWL_EXSTYLE) & WS_EX_ACCEPTFILES, 0);
    MouseDrivesTheControlsAsTheTwinSays();
    WindowPicture picture;
    ASSERT_TRUE(host->Capture(window->Handle(), &picture));
    EXPECT_TRUE(WritePicture(picture, WorkDir("screenshot") / "win32-editor.png"));
}

TEST_F(Win32Window, OneDroppedFileLoadsSeveralShowTheMessage)
{
    const std::string one = "C:\\clips\\a clip's #1.wav";
    EXPECT_TRUE(host->DropFiles(300, 300, {one}));
    EXPECT_EQ(plug->droppedFiles, (std::vector<std::string>{one}));

    SeenDialog seen;
    std::thread watcher = AnswerNextDialog(&seen);
    EXPECT_TRUE(host->DropFiles(300, 300, {one, "C:\\clips\\b.wav"}));
    watcher.join();
    EXPECT_EQ(plug->droppedFiles.size(), 1u) << "two files load nothing";
    EXPECT_EQ(seen.text, "Dropping multiple files is not supported.");
    EXPECT_EQ(seen.caption, "") << "no caption";
    EXPECT_TRUE(seen.errorIcon);

    gui->EnableFileDrops(false);
    plug->Dispatch(Op::EditClose);
    Open();
    EXPECT_FALSE(host->DropFiles(300, 300, {one})) << "a window that takes no drops";
}

// A dropped file the editor cannot hand on says why in the message box and loads nothing:
// a path past the 259 characters a drop takes, and a name with a letter the ANSI code
// page (the one the build's file calls use) has no exact form for, which the system's
// best-fit conversion would turn into another file's name or a '?'.
TEST_F(Win32Window, ADroppedFileThatCannotBeOpenedSaysWhy)
{
    if (GetACP() != 1252) GTEST_SKIP() << "the names are chosen for code page 1252, wine's default";
    const char* const notInTheCodePage = "The dropped file's name has letters that cannot be opened here.";
    struct Row
    {
        const char* name;
        std::string path;
        const char* message;
    };
    const std::vector<Row> rows = {
        {"APathTooLong", "C:\\clips\\" + std::string(300, 'p') + ".wav",
         "The dropped file's path is too long (at most 259 characters)."},
        {"ALetterWithNoAnsiForm", "C:\\clips\\\xD0\x96.wav", notInTheCodePage},             // Cyrillic Zhe
        {"ALetterThatWouldBestFitToAnother", "C:\\clips\\a\xC4\x81.wav", notInTheCodePage}, // a, a macron
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        SeenDialog seen;
        std::thread watcher = AnswerNextDialog(&seen);
        EXPECT_TRUE(host->DropFiles(300, 300, {row.path}));
        watcher.join();
        EXPECT_EQ(seen.text, row.message);
        EXPECT_EQ(seen.caption, "");
        EXPECT_TRUE(seen.errorIcon);
        EXPECT_EQ(plug->droppedFiles, std::vector<std::string>());
    }
    // A letter the code page has goes on in it, as before.
    EXPECT_TRUE(host->DropFiles(300, 300, {"C:\\clips\\caf\xC3\xA9.wav"}));
    EXPECT_EQ(plug->droppedFiles, (std::vector<std::string>{"C:\\clips\\caf\xE9.wav"}));
}

TEST_F(Win32Window, ValuePromptIsAnEditControlWithTheFocus)
{
    ValuePromptTakesTypedKeys(
        [&]
        {
            void* edit = window->ValuePromptWindow();
            // Typed keys go where the focus is: the edit control has it while it is open.
            if (edit)
            {
                EXPECT_EQ(GetFocus(), static_cast<HWND>(edit));
            }
            return edit;
        },
        [&]
        {
            char text[64] = {};
            GetWindowTextA(static_cast<HWND>(window->ValuePromptWindow()), text, sizeof text);
            return std::string(text);
        });
}

TEST_F(Win32Window, TooltipFollowsTheControlUnderThePointer)
{
    host->MoveMouse(670, 60);
    EXPECT_EQ(window->TooltipText(), "Level");
    host->MoveMouse(132, 164);
    EXPECT_EQ(window->TooltipText(), "Playback Rate Nominal");
    gui->EnableTooltips(false);
    ASSERT_TRUE(host->PumpUntil([&] { return window->TooltipText().empty(); }))
        << "tooltips off stop at once, the pointer still";
}

TEST_F(Win32Window, TheOpenFileDialogGivesTheChosenFile)
{
    const fs::path dir = WorkDir("dialog");
    const fs::path chosen = dir / "my clip's copy #2.wav";
    std::ofstream(chosen) << "RIFF";
    SeenDialog seen;
    std::thread watcher = AnswerNextDialog(&seen, WindowsName(chosen));
    plug->ClearLog();
    host->Click(20, 50);
    // The dialog opens from the window's queue: the host keeps pumping meanwhile.
    PumpUntilDone(seen, [&] { host->Pump(); });
    watcher.join();
    EXPECT_FALSE(seen.stuck);
    ASSERT_TRUE(host->PumpUntil([&] { return !gui->FilePromptOpen(); }));
    EXPECT_EQ(controls.fileSelector->GetLastSelectedFileForPlug(), WindowsName(chosen));
    EXPECT_EQ(plug->log, (std::vector<std::string>{"change 6"}));
}

// A host that embeds the editor from another process (LMMS's remote host under wine)
// shows no dialog opened inside the button press, with its capture held, and owned by
// the child window: the dialog comes after the press, the mouse free, owned by the
// top-level window, and the editor goes on working after it.
TEST_F(Win32Window, TheOpenFileDialogIsOwnedByTheTopLevelWindowWithTheMouseFree)
{
    const fs::path dir = WorkDir("dialog-owner");
    const fs::path chosen = dir / "chosen.wav";
    std::ofstream(chosen) << "RIFF";
    struct Row
    {
        const char* name;
        bool heldWhileItOpens; // the button comes up only after the dialog has gone
        bool escape;
        std::string expected;
    };
    const Row rows[] = {
        {"clicked, Escape", false, true, ""},
        {"held down while it opens, Escape", true, true, ""},
        {"held down while it opens, a file chosen", true, false, WindowsName(chosen)},
        {"clicked, a file chosen", false, false, WindowsName(chosen)},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        SeenDialog seen;
        std::thread watcher = row.escape ? EscapeNextDialog(&seen) : AnswerNextDialog(&seen, row.expected);
        host->MouseButton(20, 50, 1, true);
        if (!row.heldWhileItOpens) host->MouseButton(20, 50, 1, false);
        PumpUntilDone(seen, [&] { host->Pump(); });
        watcher.join();
        if (row.heldWhileItOpens) host->MouseButton(20, 50, 1, false);
        ASSERT_TRUE(seen.shown);
        EXPECT_FALSE(seen.stuck);
        EXPECT_TRUE(seen.topLevel);
        EXPECT_EQ(seen.owner, GetAncestor(static_cast<HWND>(window->Handle()), GA_ROOT));
        EXPECT_EQ(seen.owner, host->ParentHandle());
        EXPECT_EQ(seen.capture, nullptr) << "the mouse is free while the dialog is open";
        ASSERT_TRUE(host->PumpUntil([&] { return !gui->FilePromptOpen(); }));
        EXPECT_EQ(GetCapture(), nullptr);
        EXPECT_EQ(controls.fileSelector->GetLastSelectedFileForPlug(), row.expected);
    }
}

TEST_F(Win32Window, ClosedBeforeTheDialogOpensTheLoadIsAnsweredAndNoDialogShows)
{
    {
        // Cancels a dialog opened inside the click (which would wait for a hand).
        SeenDialog early;
        std::thread watcher = EscapeNextDialog(&early, std::chrono::seconds(2));
        host->Click(20, 50); // the dialog is posted, not yet open
        EXPECT_TRUE(gui->FilePromptOpen());
        plug->Dispatch(Op::EditClose);
        EXPECT_FALSE(gui->FilePromptOpen()) << "answered as the window closing answers it";
        EXPECT_EQ(controls.fileSelector->GetLastSelectedFileForPlug(), "");
        PumpUntilDone(early, [&] { host->Pump(); });
        watcher.join();
        EXPECT_FALSE(early.shown) << "no dialog after the window has gone";
    }
    Open();
    SeenDialog seen;
    std::thread watcher = EscapeNextDialog(&seen);
    host->Click(20, 50);
    PumpUntilDone(seen, [&] { host->Pump(); });
    watcher.join();
    EXPECT_TRUE(seen.shown) << "the reopened editor's Load opens the dialog";
    EXPECT_FALSE(seen.stuck);
    EXPECT_TRUE(host->PumpUntil([&] { return !gui->FilePromptOpen(); }));
}

TEST_F(Win32Window, OpensAndClosesFiftyTimesFromAnyState)
{
    OpensAndClosesFiftyTimes({[&] { host->MoveMouse(632, 616); }});
    EXPECT_EQ(plug->Dispatch(Op::EditOpen, 0, 0, reinterpret_cast<void*>(uintptr_t{0x1234})), 0)
        << "no such window";
}

} // namespace

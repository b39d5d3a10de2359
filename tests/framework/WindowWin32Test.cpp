// The Win32 editor window (under wine in our runs): a host window of ours is the
// parent, the editor opens through the VST 2 dispatcher, and the user's input arrives
// as the window messages the system sends. Modal dialogs (the message box, the
// open-file dialog) are read and answered by a watcher thread, as a user would answer
// them while the editor's thread waits inside them.
#include "WindowFixture.h"
#include "host/platform/win32/Win32Window.h"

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

BOOL CALLBACK FindOurDialog(HWND hwnd, LPARAM data)
{
    DWORD process = 0;
    GetWindowThreadProcessId(hwnd, &process);
    char name[16] = {};
    GetClassNameA(hwnd, name, sizeof name);
    if (process != GetCurrentProcessId() || std::string(name) != "#32770" || !IsWindowVisible(hwnd))
        return TRUE;
    *reinterpret_cast<HWND*>(data) = hwnd;
    return FALSE;
}

// The first dialog window (#32770) of this process that appears within ten seconds.
HWND WaitForDialog()
{
    for (int i = 0; i < 10000; ++i)
    {
        HWND found = nullptr;
        EnumWindows(FindOurDialog, reinterpret_cast<LPARAM>(&found));
        if (found) return found;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return nullptr;
}

// What a watcher saw of a dialog it answered.
struct SeenDialog
{
    std::string caption;
    std::string text; // a message box's message
    bool errorIcon = false;
    bool stuck = false; // the answer was refused and the dialog cancelled
};

// A path of this machine as Windows programs under wine name it (drive Z: is the root).
std::string WindowsName(const fs::path& path)
{
    std::string name = "Z:" + path.generic_string();
    for (char& c : name)
        if (c == '/') c = '\\';
    return name;
}

// Answers the next dialog with OK; a file name is typed into an open-file dialog first.
std::thread AnswerNextDialog(SeenDialog* seen, std::string fileName = std::string())
{
    return std::thread(
        [seen, fileName]
        {
            HWND dialog = WaitForDialog();
            if (!dialog) return;
            char text[512] = {};
            GetWindowTextA(dialog, text, sizeof text);
            seen->caption = text;
            text[0] = '\0';
            GetDlgItemTextA(dialog, 0xFFFF, text, sizeof text); // a message box's static text
            seen->text = text;
            // A message box shows its icon in a static control of the icon style.
            for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
                if ((GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) seen->errorIcon = true;
            if (!fileName.empty())
            {
                // The name box of the open-file dialog (a combo box, or an edit box in older styles).
                if (!SetDlgItemTextA(dialog, 0x47C, fileName.c_str()))
                    SetDlgItemTextA(dialog, 0x480, fileName.c_str());
            }
            PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                         reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
            // A dialog still there after that (the name refused) is cancelled, with whatever
            // it opened over itself, so a failing test ends instead of waiting for a hand.
            for (int i = 0; i < 3000 && IsWindow(dialog); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            while (IsWindow(dialog))
            {
                seen->stuck = true;
                if (HWND top = WaitForDialog()) PostMessageA(top, WM_COMMAND, IDCANCEL, 0);
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
}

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
    watcher.join();
    EXPECT_FALSE(seen.stuck);
    ASSERT_TRUE(host->PumpUntil([&] { return !gui->FilePromptOpen(); }));
    EXPECT_EQ(controls.fileSelector->GetLastSelectedFileForPlug(), WindowsName(chosen));
    EXPECT_EQ(plug->log, (std::vector<std::string>{"change 6"}));
}

TEST_F(Win32Window, OpensAndClosesFiftyTimesFromAnyState)
{
    OpensAndClosesFiftyTimes({[&] { host->MoveMouse(632, 616); }});
    EXPECT_EQ(plug->Dispatch(Op::EditOpen, 0, 0, reinterpret_cast<void*>(uintptr_t{0x1234})), 0)
        << "no such window";
}

} // namespace

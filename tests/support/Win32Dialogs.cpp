#ifdef _WIN32
#include "Win32Dialogs.h"

#include <windows.h>

#include <chrono>

namespace winsupport
{

namespace
{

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

// The first dialog window (#32770) of this process that appears within `wait`.
HWND WaitForDialog(std::chrono::milliseconds wait = std::chrono::seconds(10))
{
    const auto until = std::chrono::steady_clock::now() + wait;
    do
    {
        HWND found = nullptr;
        EnumWindows(FindOurDialog, reinterpret_cast<LPARAM>(&found));
        if (found) return found;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (std::chrono::steady_clock::now() < until);
    return nullptr;
}

} // namespace

std::string WindowsName(const std::filesystem::path& path)
{
    std::string name = "Z:" + path.generic_string();
    for (char& c : name)
        if (c == '/') c = '\\';
    return name;
}

namespace
{

// What the dialog shows of itself, read while it is up.
void Read(HWND dialog, SeenDialog* seen)
{
    seen->shown = true;
    char text[512] = {};
    GetWindowTextA(dialog, text, sizeof text);
    seen->caption = text;
    text[0] = '\0';
    GetDlgItemTextA(dialog, 0xFFFF, text, sizeof text); // a message box's static text
    seen->text = text;
    // A message box shows its icon in a static control of the icon style.
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        if ((GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) seen->errorIcon = true;
    seen->topLevel = GetAncestor(dialog, GA_PARENT) == GetDesktopWindow();
    seen->owner = GetWindow(dialog, GW_OWNER);
    GUITHREADINFO thread{};
    thread.cbSize = sizeof thread;
    if (GetGUIThreadInfo(GetWindowThreadProcessId(dialog, nullptr), &thread))
        seen->capture = thread.hwndCapture;
}

// A dialog still there a few seconds after its answer (the answer refused) is cancelled,
// with whatever it opened over itself, so a failing test ends instead of waiting for a hand.
void CancelWhileThere(HWND dialog, SeenDialog* seen)
{
    for (int i = 0; i < 3000 && IsWindow(dialog); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    while (IsWindow(dialog))
    {
        seen->stuck = true;
        if (HWND top = WaitForDialog()) PostMessageA(top, WM_COMMAND, IDCANCEL, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

} // namespace

std::thread AnswerNextDialog(SeenDialog* seen, std::string fileName)
{
    return std::thread(
        [seen, fileName]
        {
            HWND dialog = WaitForDialog();
            if (dialog)
            {
                Read(dialog, seen);
                if (!fileName.empty())
                {
                    // The name box of the open-file dialog (a combo box, or an edit box in older styles).
                    if (!SetDlgItemTextA(dialog, 0x47C, fileName.c_str()))
                        SetDlgItemTextA(dialog, 0x480, fileName.c_str());
                }
                PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                             reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
                CancelWhileThere(dialog, seen);
            }
            seen->done = true;
        });
}

std::thread EscapeNextDialog(SeenDialog* seen, std::chrono::milliseconds wait)
{
    return std::thread(
        [seen, wait]
        {
            HWND dialog = WaitForDialog(wait);
            if (dialog)
            {
                Read(dialog, seen);
                GUITHREADINFO thread{};
                thread.cbSize = sizeof thread;
                HWND focus = dialog;
                if (GetGUIThreadInfo(GetWindowThreadProcessId(dialog, nullptr), &thread) && thread.hwndFocus)
                    focus = thread.hwndFocus;
                // As the keyboard delivers it: into the dialog's message loop, which turns it
                // into the dialog's Cancel.
                PostMessageA(focus, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
                PostMessageA(focus, WM_KEYUP, VK_ESCAPE, static_cast<LPARAM>(0xC0010001u));
                CancelWhileThere(dialog, seen);
            }
            seen->done = true;
        });
}

} // namespace winsupport

#endif

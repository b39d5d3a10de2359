#include "host/platform/win32/Win32Window.h"

#include <windows.h>
// After windows.h, which they build on.
#include <commctrl.h>
#include <windowsx.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace win32
{

namespace
{

const char kClassName[] = "ZorveltEditorWindow";
constexpr UINT_PTR kTimerId = 1;
// Posted by the value prompt's edit control: the prompt ends (wParam 1: applied).
constexpr UINT kPromptEnded = WM_APP + 1;
// Posted by PromptForFile: the open-file dialog opens once the click that asked for it
// has been handled.
constexpr UINT kOpenFileDialog = WM_APP + 2;
// The classic open-file dialog's buffer: paths of up to 255 characters.
constexpr DWORD kPathBuffer = 256;

int gWindows = 0; // windows of this module alive (user-interface thread)
// Zero while the class is unregistered; the windows share one registration.
ATOM gClass = 0;

HINSTANCE ThisModule()
{
    HMODULE module = nullptr;
    // Looked up from an address inside this code, because a null module name would give the host's
    // executable when this is built into a DLL. The reference count is left alone, so nothing has
    // to be freed.
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&ThisModule), &module);
    return module;
}

const char* const kNoAnsiNameMessage = "The dropped file's name has letters that cannot be opened here.";

// A dropped name in the ANSI code page, which the file calls take. False when a letter has
// no exact form there: the system's own conversion would put a '?' or a look-alike letter
// in its place, naming no file or another one.
bool AnsiName(const std::wstring& wide, std::string* ansi)
{
    ansi->clear();
    if (wide.empty()) return true;
    // A UTF-8 code page has every letter; it takes no best-fit flag and no default-char flag.
    const bool utf8 = GetACP() == CP_UTF8;
    const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    BOOL usedDefault = FALSE;
    const int size = static_cast<int>(wide.size());
    const int length = WideCharToMultiByte(CP_ACP, flags, wide.data(), size, nullptr, 0, nullptr,
                                           utf8 ? nullptr : &usedDefault);
    if (length <= 0 || usedDefault) return false;
    ansi->assign(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_ACP, flags, wide.data(), size, ansi->data(), length, nullptr, nullptr);
    return true;
}

int64_t Now()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

IMouseMod Modifiers(WPARAM keys)
{
    IMouseMod mod;
    mod.S = (keys & MK_SHIFT) != 0;
    mod.C = (keys & MK_CONTROL) != 0;
    // The message's key flags cover Shift and Ctrl but not Alt, which is read from the key state;
    // negative means held.
    mod.A = GetKeyState(VK_MENU) < 0;
    return mod;
}

LRESULT CALLBACK EditorWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE)
    {
        const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        // The object passed as the last argument of CreateWindowExA is stored here; until then,
        // and after Destroy has cleared it, messages get the default handling.
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* window = reinterpret_cast<Win32EditorWindow*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (window)
    {
        bool handled = false;
        const intptr_t result = window->HandleMessage(message, wParam, lParam, &handled);
        if (handled) return result;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

// The value prompt's edit control: Return applies, Escape cancels, losing the focus (a
// click elsewhere) cancels. The end is posted to the editor window, so the edit control
// is never destroyed inside its own message.
LRESULT CALLBACK PromptEditProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR)
{
    switch (message)
    {
    case WM_GETDLGCODE:
        // A host that runs a dialog-style message loop would otherwise take Return and Escape for
        // itself before they reach the edit control.
        return DLGC_WANTALLKEYS | DefSubclassProc(hwnd, message, wParam, lParam);
    case WM_KEYDOWN:
        if (wParam == VK_RETURN || wParam == VK_ESCAPE)
        {
            PostMessageA(GetParent(hwnd), kPromptEnded, wParam == VK_RETURN ? 1 : 0, 0);
            return 0;
        }
        break;
    case WM_CHAR:
        if (wParam == '\r' || wParam == 27) return 0; // no beep for the keys handled above
        break;
    case WM_KILLFOCUS:
        // The message still goes on to the edit control, which has its own work to do when it
        // loses the focus.
        PostMessageA(GetParent(hwnd), kPromptEnded, 0, 0);
        break;
    default:
        break;
    }
    return DefSubclassProc(hwnd, message, wParam, lParam);
}

bool RegisterEditorClass()
{
    if (gClass) return true;
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    // Without this style the second press of a double click would arrive as an ordinary
    // button-down.
    windowClass.style = CS_DBLCLKS;
    windowClass.lpfnWndProc = EditorWindowProc;
    windowClass.hInstance = ThisModule();
    windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
    windowClass.lpszClassName = kClassName;
    gClass = RegisterClassExA(&windowClass);
    return gClass != 0;
}

} // namespace

Win32EditorWindow* Win32EditorWindow::Open(IGraphics* gui, void* parent)
{
    HWND parentWindow = static_cast<HWND>(parent);
    if (!gui || !IsWindow(parentWindow) || !RegisterEditorClass()) return nullptr;
    auto* window = new Win32EditorWindow(gui);
    HWND hwnd = CreateWindowExA(0, kClassName, "", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0,
                                gui->Width(), gui->Height(), parentWindow, nullptr, ThisModule(), window);
    if (!hwnd)
    {
        // No window is attached yet, so this just deletes the object, and with it the class
        // registration if no other object is left.
        window->Destroy();
        return nullptr;
    }
    // Until this is set, HandleMessage declines what it is sent, so messages sent during creation
    // get the default handling.
    window->mWindow = hwnd;
    INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    HWND tooltip = CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr,
                                   WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT, CW_USEDEFAULT,
                                   CW_USEDEFAULT, CW_USEDEFAULT, hwnd, nullptr, ThisModule(), nullptr);
    if (tooltip)
    {
        // One tool over the whole window; its text follows the control under the pointer.
        TOOLINFOA tool{};
        tool.cbSize = sizeof tool;
        // The tooltip watches the window's mouse messages itself, so none have to be relayed to
        // it.
        tool.uFlags = TTF_SUBCLASS;
        tool.hwnd = hwnd;
        tool.uId = 1;
        tool.rect = RECT{0, 0, gui->Width(), gui->Height()};
        tool.lpszText = const_cast<char*>("");
        SendMessageA(tooltip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
        // It starts inactive because its text is empty; UpdateTooltip activates it once there is
        // something to show.
        SendMessageA(tooltip, TTM_ACTIVATE, FALSE, 0);
        // Setting a maximum width also lets a tip run over several lines.
        SendMessageA(tooltip, TTM_SETMAXTIPWIDTH, 0, 400);
        window->mTooltip = tooltip;
    }
    DragAcceptFiles(hwnd, gui->FileDropsEnabled() ? TRUE : FALSE);
    // At 24 ticks a second this is 41 ms, just under the true period of 41.67; a message that
    // comes early finds no tick due and the schedule keeps the rate.
    SetTimer(hwnd, kTimerId, static_cast<UINT>(1000 / gui->FPS()), nullptr);
    window->mTimer.Start(Now());
    return window;
}

Win32EditorWindow::Win32EditorWindow(IGraphics* gui) : mGui(gui), mTimer(gui->FPS())
{
    ++gWindows;
}

Win32EditorWindow::~Win32EditorWindow()
{
    // Windows does not unregister a DLL's classes when it is unloaded, and the class points at a
    // procedure in this module, so it is removed with the last object.
    if (--gWindows == 0 && gClass)
    {
        UnregisterClassA(kClassName, ThisModule());
        gClass = 0;
    }
}

void Win32EditorWindow::Destroy()
{
    if (mGui)
    {
        // What is open is answered as the window closing answers it. A modal dialog still
        // on the stack answers nothing more once it returns (mGui is cleared below).
        if (mEdit)
        {
            CloseValuePrompt();
            mGui->OnValuePromptCancelled();
        }
        if ((mModalDepth > 0 || mFileDialogPending) && mGui->FilePromptOpen())
            mGui->OnFilePromptDone(std::string());
    }
    mGui = nullptr;
    mFileDialogPending = false; // its posted message goes with the window
    if (mWindow)
    {
        KillTimer(static_cast<HWND>(mWindow), kTimerId);
        HWND hwnd = static_cast<HWND>(mWindow);
        mWindow = nullptr;
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
        // The tooltip is a pop-up: its owner is the host's top-level window (a child window
        // cannot own one), so it does not go with ours. The edit control, a child, does.
        if (mTooltip) DestroyWindow(static_cast<HWND>(mTooltip));
        DestroyWindow(hwnd);
        mTooltip = nullptr;
        mEdit = nullptr;
    }
    if (mModalDepth > 0)
    {
        mDeletePending = true; // deleted when the dialog returns
        return;
    }
    delete this;
}

// Callers must not touch a member after this, since the object may be gone. With two dialogs
// nested, the first to return lowers the depth to 1 and the deletion waits for the other.
void Win32EditorWindow::EndModal()
{
    --mModalDepth;
    if (mModalDepth == 0 && mDeletePending) delete this;
}

void Win32EditorWindow::RunDueTicks()
{
    // Due marks the ticks as done when it reports them: if an idle call takes three, a timer
    // message right after it gets none.
    for (int due = mTimer.Due(Now()); due > 0 && mGui; --due) mGui->OnTimerTick();
    // Tooltips switched off stop at once, not at the next move of the pointer.
    if (mGui && !mGui->TooltipsEnabled() && !mTooltipText.empty()) UpdateTooltip(-1, -1);
}

void Win32EditorWindow::Idle()
{
    RunDueTicks();
}

void Win32EditorWindow::Paint(void* dc, const IRECT& rect)
{
    if (!mGui) return;
    const Surface& surface = mGui->GetSurface();
    // Cut to the surface, because the rectangle also serves as the source area in the pixel array.
    const IRECT r(std::max(rect.L, 0), std::max(rect.T, 0), std::min(rect.R, surface.Width()),
                  std::min(rect.B, surface.Height()));
    if (r.R <= r.L || r.B <= r.T) return;
    // The surface's 0xAARRGGBB words are a top-down 32-bit DIB as they are.
    BITMAPINFO info{};
    // In this format the top byte of each pixel is ignored, so the alpha does no harm.
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = surface.Width();
    info.bmiHeader.biHeight = -surface.Height();
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    // A top-down DIB's scan lines count from the top: draw rows T ... B - 1.
    SetDIBitsToDevice(static_cast<HDC>(dc), r.L, r.T, static_cast<DWORD>(r.W()), static_cast<DWORD>(r.H()),
                      r.L, surface.Height() - r.B, 0, static_cast<UINT>(surface.Height()),
                      surface.Pixels().data(), &info, DIB_RGB_COLORS);
}

void Win32EditorWindow::SurfaceUpdated(const IRECT& rect)
{
    if (!mWindow) return;
    // Drawn at once instead of invalidating the window, so the change does not wait for a paint
    // message.
    HDC dc = GetDC(static_cast<HWND>(mWindow));
    if (!dc) return;
    Paint(dc, rect);
    ReleaseDC(static_cast<HWND>(mWindow), dc);
}

void Win32EditorWindow::UpdateTooltip(int x, int y)
{
    if (!mTooltip || !mGui) return;
    // No tip is wanted while a button is held or a value is being typed.
    const char* tip = mGui->TooltipsEnabled() && mButtons == 0 && !mEdit ? mGui->TooltipAt(x, y) : nullptr;
    const std::string text = tip ? tip : "";
    // Without this check every mouse move over the same control would hide the tip and restart its
    // delay.
    if (text == mTooltipText) return;
    mTooltipText = text;
    TOOLINFOA tool{};
    tool.cbSize = sizeof tool;
    tool.hwnd = static_cast<HWND>(mWindow);
    // The window and this id together name the tool added in Open, so both must match it.
    tool.uId = 1;
    tool.lpszText = const_cast<char*>(mTooltipText.c_str());
    SendMessageA(static_cast<HWND>(mTooltip), TTM_POP, 0, 0);
    SendMessageA(static_cast<HWND>(mTooltip), TTM_UPDATETIPTEXTA, 0, reinterpret_cast<LPARAM>(&tool));
    SendMessageA(static_cast<HWND>(mTooltip), TTM_ACTIVATE, mTooltipText.empty() ? FALSE : TRUE, 0);
}

intptr_t Win32EditorWindow::HandleMessage(unsigned message, uintptr_t wParam, intptr_t lParam, bool* handled)
{
    *handled = true;
    HWND hwnd = static_cast<HWND>(mWindow);
    if (!mGui || !hwnd)
    {
        *handled = false;
        return 0;
    }
    const int x = GET_X_LPARAM(lParam);
    const int y = GET_Y_LPARAM(lParam);
    switch (message)
    {
    case WM_PAINT:
    {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(hwnd, &paint);
        Paint(dc, IRECT(paint.rcPaint.left, paint.rcPaint.top, paint.rcPaint.right, paint.rcPaint.bottom));
        EndPaint(hwnd, &paint);
        return 0;
    }
    case WM_PRINTCLIENT:
        Paint(reinterpret_cast<HDC>(wParam), IRECT(0, 0, mGui->Width(), mGui->Height()));
        return 0;
    case WM_ERASEBKGND:
        return 1; // the surface covers every pixel
    case WM_TIMER:
        if (wParam == kTimerId) RunDueTicks();
        return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
    {
        UpdateTooltip(-1, -1);
        if (mEdit)
        {
            // A click beside the value prompt cancels it and goes no further.
            CloseValuePrompt();
            mGui->OnValuePromptCancelled();
            return 0;
        }
        const bool left = message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK;
        IMouseMod mod = Modifiers(wParam);
        mod.L = left;
        mod.R = !left;
        if (mButtons == 0) SetCapture(hwnd);
        mButtons |= left ? 1u : 4u;
        if (message == WM_LBUTTONDBLCLK || message == WM_RBUTTONDBLCLK)
            mGui->OnMouseDblClick(x, y, mod);
        else
            mGui->OnMouseDown(x, y, mod);
        return 0;
    }
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    {
        const unsigned bit = message == WM_LBUTTONUP ? 1u : 4u;
        if ((mButtons & bit) == 0) return 0;
        mButtons &= ~bit;
        if (mButtons == 0) ReleaseCapture();
        IMouseMod mod = Modifiers(wParam);
        mod.L = bit == 1u;
        mod.R = bit == 4u;
        mGui->OnMouseUp(x, y, mod);
        return 0;
    }
    case WM_CAPTURECHANGED:
        // Capture taken away mid-drag (by the host or the system): the press ends there.
        if (reinterpret_cast<HWND>(lParam) != hwnd) EndPress();
        return 0;
    case WM_MOUSEMOVE:
    {
        IMouseMod mod = Modifiers(wParam);
        if (mButtons != 0)
        {
            mod.L = (mButtons & 1u) != 0;
            mod.R = (mButtons & 4u) != 0;
            mGui->OnMouseDrag(x, y, mod);
            return 0;
        }
        if (!mTracking)
        {
            TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, hwnd, 0};
            mTracking = TrackMouseEvent(&track) != FALSE;
        }
        mGui->OnMouseOver(x, y, mod);
        UpdateTooltip(x, y);
        return 0;
    }
    case WM_MOUSELEAVE:
        mTracking = false;
        UpdateTooltip(-1, -1);
        if (mButtons == 0) mGui->OnMouseOut();
        return 0;
    case WM_MOUSEWHEEL:
    {
        POINT p{x, y}; // screen coordinates for the wheel
        ScreenToClient(hwnd, &p);
        mWheelRemainder += GET_WHEEL_DELTA_WPARAM(wParam);
        const int notches = mWheelRemainder / WHEEL_DELTA;
        mWheelRemainder -= notches * WHEEL_DELTA;
        if (notches != 0) mGui->OnMouseWheel(p.x, p.y, Modifiers(GET_KEYSTATE_WPARAM(wParam)), notches);
        return 0;
    }
    case WM_DROPFILES:
    {
        HDROP drop = reinterpret_cast<HDROP>(wParam);
        const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
        std::vector<std::string> paths;
        bool named = true;
        for (UINT i = 0; i < count; ++i)
        {
            const UINT length = DragQueryFileW(drop, i, nullptr, 0);
            std::wstring wide(length, L'\0');
            DragQueryFileW(drop, i, wide.data(), length + 1);
            std::string path;
            named = AnsiName(wide, &path) && named;
            paths.push_back(path);
        }
        DragFinish(drop);
        if (paths.size() == 1 && !named && mGui->FileDropsEnabled())
        {
            mGui->ShowMessageBox(kNoAnsiNameMessage);
            return 0;
        }
        mGui->OnFilesDropped(paths);
        return 0;
    }
    case kOpenFileDialog:
        if (mFileDialogPending)
        {
            mFileDialogPending = false;
            RunFileDialog();
        }
        return 0;
    case kPromptEnded:
        if (mEdit)
        {
            const bool applied = wParam == 1;
            std::string text(static_cast<size_t>(GetWindowTextLengthA(static_cast<HWND>(mEdit))), '\0');
            GetWindowTextA(static_cast<HWND>(mEdit), text.data(), static_cast<int>(text.size() + 1));
            CloseValuePrompt();
            if (applied)
                mGui->OnValuePromptDone(text.c_str());
            else
                mGui->OnValuePromptCancelled();
        }
        return 0;
    default:
        *handled = false;
        return 0;
    }
}

void Win32EditorWindow::ShowMessageBox(const char* text)
{
    // The error icon, no caption, no owner window; modal on this thread.
    ++mModalDepth;
    // This runs its own message loop, in which the window may be closed; the depth raised above
    // keeps the object alive meanwhile.
    MessageBoxA(nullptr, text ? text : "", "", MB_OK | MB_ICONERROR);
    EndModal();
}

void Win32EditorWindow::EndPress()
{
    if (mButtons == 0 || !mGui || !mWindow) return;
    mButtons = 0;
    POINT p;
    GetCursorPos(&p);
    ScreenToClient(static_cast<HWND>(mWindow), &p);
    mGui->OnMouseUp(p.x, p.y, IMouseMod());
}

void Win32EditorWindow::PromptForFile(int action)
{
    (void)action; // open mode is the only one the editor uses
    // Not from inside the button press that asked for it: a modal dialog run there runs
    // with the press's mouse capture held, and under wine in a host that embeds the editor
    // from another process the dialog never shows and the pointer stays held.
    if (mFileDialogPending) return;
    mFileDialogPending = mWindow && PostMessageA(static_cast<HWND>(mWindow), kOpenFileDialog, 0, 0);
    if (!mFileDialogPending) mGui->OnFilePromptFailed();
}

void Win32EditorWindow::RunFileDialog()
{
    HWND hwnd = static_cast<HWND>(mWindow);
    // The press ends here if its button is still down (WM_CAPTURECHANGED reports it), and
    // whatever window of this thread holds the capture lets the mouse go.
    if (GetCapture()) ReleaseCapture();
    EndPress();
    if (!mGui) return; // closed by what the press's end did (answered then)
    char folder[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, folder, MAX_PATH);
    if (length > 0 && length < MAX_PATH)
    {
        char* slash = strrchr(folder, '\\');
        if (slash) *slash = '\0';
    }
    char path[kPathBuffer] = {};
    OPENFILENAMEA dialog{};
    dialog.lStructSize = sizeof dialog;
    // Owned by the top-level window the editor sits in: a child window cannot own a
    // pop-up, and the modal dialog disables its owner, which has to be that window.
    dialog.hwndOwner = GetAncestor(hwnd, GA_ROOT);
    dialog.lpstrFile = path;
    dialog.nMaxFile = kPathBuffer;
    dialog.lpstrInitialDir = folder;
    dialog.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_EXPLORER | OFN_NOCHANGEDIR;
    ++mModalDepth;
    const BOOL chosen = GetOpenFileNameA(&dialog);
    IGraphics* gui = mGui; // null if the window was closed meanwhile (answered then)
    EndModal();
    if (gui) gui->OnFilePromptDone(chosen ? std::string(path) : std::string());
}

void Win32EditorWindow::PromptForValue(const IRECT& rect, const char* text)
{
    // A prompt still open is replaced without a cancel being reported.
    CloseValuePrompt();
    UpdateTooltip(-1, -1);
    // In a 400 x 300 editor, a 30 x 14 rectangle at (380, 290) grows to 60 x 20. Left is limited
    // to 340, and top, centred at 287, to 280. Capping the size at the editor's keeps the upper
    // limits below from going negative.
    const int width = std::min(std::max(rect.W(), 60), mGui->Width());
    const int height = std::min(std::max(rect.H(), 20), mGui->Height());
    const int left = std::clamp(rect.L, 0, mGui->Width() - width);
    const int top = std::clamp(rect.T + (rect.H() - height) / 2, 0, mGui->Height() - height);
    HWND edit =
        CreateWindowExA(0, "EDIT", text ? text : "", WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, left,
                        top, width, height, static_cast<HWND>(mWindow), nullptr, ThisModule(), nullptr);
    if (!edit)
    {
        mGui->OnValuePromptCancelled();
        return;
    }
    SendMessageA(edit, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
    SendMessageA(edit, EM_LIMITTEXT, 64, 0);
    SetWindowSubclass(edit, PromptEditProc, 1, 0);
    mEdit = edit;
    SetFocus(edit);
    // The whole text is selected, so typing replaces the old value.
    SendMessageA(edit, EM_SETSEL, 0, -1);
}

// Does not tell the editor; a caller that has to report a result does so itself. With no prompt
// open it does nothing.
void Win32EditorWindow::CloseValuePrompt()
{
    if (!mEdit) return;
    HWND edit = static_cast<HWND>(mEdit);
    mEdit = nullptr; // first: losing the focus below posts an end that finds nothing open
    RemoveWindowSubclass(edit, PromptEditProc, 1);
    DestroyWindow(edit);
    // A prompt end posted before is dropped with it.
    MSG pending;
    // Left in the queue, it would end the next prompt as soon as that one opened.
    while (PeekMessageA(&pending, static_cast<HWND>(mWindow), kPromptEnded, kPromptEnded, PM_REMOVE))
    {
    }
}

void Win32EditorWindow::CancelValuePrompt()
{
    // The request comes from the editor, so nothing is reported back to it.
    CloseValuePrompt();
}

} // namespace win32

namespace platform
{

bool WindowsAvailable()
{
    return true;
}

IPlatformWindow* OpenEditorWindow(IGraphics* gui, void* parent)
{
    return win32::Win32EditorWindow::Open(gui, parent);
}

} // namespace platform

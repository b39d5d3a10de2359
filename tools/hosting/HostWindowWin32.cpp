// The host window on Windows: a top-level window of ours; the user's hand as the window
// messages the system sends the editor's child window (with the double-click the
// system would make of two quick presses), drops as WM_DROPFILES with a drop handle of
// ours (wide names), pictures copied from the window's device context.
#include "tools/hosting/HostWindow.h"

#include <windows.h>
// After windows.h, which they build on.
#include <shellapi.h>
#include <shlobj.h>

#include <cstring>
#include <string>
#include <vector>

namespace hosting
{

namespace
{

const char kHostClass[] = "ZorveltTestHostWindow";

// The held buttons come as MouseButton keeps them, 1 for left and 4 for right, and leave as the
// MK_ flags of a mouse message: left held with Shift gives MK_LBUTTON | MK_SHIFT.
WPARAM KeyState(KeyModifiers mods, unsigned buttons)
{
    WPARAM keys = 0;
    if (buttons & 1u) keys |= MK_LBUTTON;
    if (buttons & 4u) keys |= MK_RBUTTON;
    if (mods.shift) keys |= MK_SHIFT;
    if (mods.control) keys |= MK_CONTROL;
    return keys;
}

// Input goes out through SendMessageA, so the editor's window procedure has run by the time a
// method returns. The real cursor and keyboard state stay as they are; only the messages tell of
// buttons and modifiers.
class Win32HostWindow : public HostWindow
{
public:
    explicit Win32HostWindow(HWND window) : mWindow(window) {}
    // Takes the child windows along, so an editor still open loses its window here. Must run on
    // the thread that made the window.
    ~Win32HostWindow() override { DestroyWindow(mWindow); }

    void* ParentHandle() const override { return mWindow; }
    // Asked afresh for each input, since the editor's window comes and goes with effEditOpen and
    // its closing.
    void* EditorHandle() const override { return GetWindow(mWindow, GW_CHILD); }

    void MoveMouse(int x, int y, KeyModifiers mods) override
    {
        HWND editor = static_cast<HWND>(EditorHandle());
        if (!editor) return;
        SendMessageA(editor, WM_MOUSEMOVE, KeyState(mods, mButtons), MAKELPARAM(x, y));
    }

    void MouseButton(int x, int y, int button, bool down, KeyModifiers mods) override
    {
        HWND editor = static_cast<HWND>(EditorHandle());
        // The middle button is dropped without a message; only left and right are delivered.
        if (!editor || (button != 1 && button != 3)) return;
        const bool left = button == 1;
        const unsigned bit = left ? 1u : 4u;
        UINT message = 0;
        if (down)
        {
            // Updated before the message is built, so a left press carries MK_LBUTTON and its
            // release no longer does, as with real input.
            mButtons |= bit;
            // Two presses of a button close in time and place make a double-click, as the
            // system makes them for a window class that asks for them.
            const DWORD now = GetTickCount();
            // The unsigned difference of the tick counts stays right when the counter wraps to
            // zero. The system's metrics span the whole rectangle, so half counts to each side: a
            // width of 4 allows 2 pixels left or right.
            const bool dbl = (GetClassLongA(editor, GCL_STYLE) & CS_DBLCLKS) && editor == mLastWindow &&
                             button == mLastButton && now - mLastTime <= GetDoubleClickTime() &&
                             std::abs(x - mLastX) <= GetSystemMetrics(SM_CXDOUBLECLK) / 2 &&
                             std::abs(y - mLastY) <= GetSystemMetrics(SM_CYDOUBLECLK) / 2;
            // A double-click uses up its first press: three quick presses give down, double-click,
            // down, not two double-clicks in a row.
            mLastButton = dbl ? 0 : button;
            mLastWindow = editor;
            mLastTime = now;
            mLastX = x;
            mLastY = y;
            message =
                left ? (dbl ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN) : (dbl ? WM_RBUTTONDBLCLK : WM_RBUTTONDOWN);
        }
        else
        {
            mButtons &= ~bit;
            message = left ? WM_LBUTTONUP : WM_RBUTTONUP;
        }
        SendMessageA(editor, message, KeyState(mods, mButtons), MAKELPARAM(x, y));
    }

    void Wheel(int x, int y, int notches, KeyModifiers mods) override
    {
        HWND editor = static_cast<HWND>(EditorHandle());
        if (!editor) return;
        // Unlike the other mouse messages, WM_MOUSEWHEEL carries screen coordinates.
        POINT p{x, y};
        ClientToScreen(editor, &p);
        // One message carries all the notches in its signed high word: 2 notches give 240, -1
        // gives -120. More than 273 either way would not fit.
        SendMessageA(editor, WM_MOUSEWHEEL, MAKEWPARAM(KeyState(mods, mButtons), notches * WHEEL_DELTA),
                     MAKELPARAM(p.x, p.y));
    }

    void TypeText(const std::string& text) override
    {
        for (const char c : text)
        {
            // Asked again for each character, because handling one may move the focus. GetFocus
            // sees only windows of the calling thread, so with the focus elsewhere the character
            // is skipped.
            HWND focus = GetFocus();
            if (focus) SendMessageA(focus, WM_CHAR, static_cast<WPARAM>(static_cast<unsigned char>(c)), 1);
        }
    }

    void PressKey(Key key) override
    {
        WPARAM vk = VK_RETURN;
        switch (key)
        {
        case Key::Return:
            vk = VK_RETURN;
            break;
        case Key::Escape:
            vk = VK_ESCAPE;
            break;
        case Key::BackSpace:
            vk = VK_BACK;
            break;
        case Key::Delete:
            vk = VK_DELETE;
            break;
        case Key::Left:
            vk = VK_LEFT;
            break;
        case Key::Right:
            vk = VK_RIGHT;
            break;
        case Key::Home:
            vk = VK_HOME;
            break;
        case Key::End:
            vk = VK_END;
            break;
        }
        // Keys go to the focused window, which may be a text field inside the editor rather than
        // the editor itself.
        HWND focus = GetFocus();
        if (!focus) return;
        SendMessageA(focus, WM_KEYDOWN, vk, 1);
        // The character the system's translation makes of Backspace.
        if (vk == VK_BACK && IsWindow(focus)) SendMessageA(focus, WM_CHAR, '\b', 1);
        // Handling the key press may have destroyed the window, as when Return or Escape closes a
        // text field; then there is nothing left to send the release to.
        if (IsWindow(focus)) SendMessageA(focus, WM_KEYUP, vk, 0xC0000001);
    }

    // True means that the editor accepts files and the drop message was delivered; the message
    // brings back no word of what the editor did with the files.
    bool DropFiles(int x, int y, const std::vector<std::string>& paths) override
    {
        HWND editor = static_cast<HWND>(EditorHandle());
        // The system drops only on windows that accept files.
        if (!editor || (GetWindowLongA(editor, GWL_EXSTYLE) & WS_EX_ACCEPTFILES) == 0) return false;
        // Wide names, as the system's shell hands them over (the paths are UTF-8).
        std::vector<std::wstring> names;
        // The header and the empty name that ends the list; each path adds its length and a null.
        // One path "a.wav" takes 20 + 2 + 12 = 34 bytes.
        size_t bytes = sizeof(DROPFILES) + sizeof(wchar_t);
        for (const std::string& path : paths)
        {
            // The first call measures and the second converts. With the length given explicitly no
            // terminator is counted, so the string holds just the name.
            const int length =
                MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), nullptr, 0);
            std::wstring name(static_cast<size_t>(length), L'\0');
            MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), name.data(), length);
            bytes += (name.size() + 1) * sizeof(wchar_t);
            names.push_back(std::move(name));
        }
        // GHND zeroes the block, and the list's closing null relies on that: nothing below writes
        // it.
        HGLOBAL memory = GlobalAlloc(GHND, bytes);
        if (!memory) return false;
        auto* files = static_cast<DROPFILES*>(GlobalLock(memory));
        // The offset in bytes from the start of the block to the first name.
        files->pFiles = sizeof(DROPFILES);
        // With fNC false the point is in client coordinates of the editor, so x and y need no
        // translation.
        files->pt = POINT{x, y};
        files->fNC = FALSE;
        files->fWide = TRUE;
        auto* next = reinterpret_cast<wchar_t*>(reinterpret_cast<char*>(files) + sizeof(DROPFILES));
        for (const std::wstring& name : names)
        {
            // Each name is copied with its null, which separates it from the next one.
            std::memcpy(next, name.c_str(), (name.size() + 1) * sizeof(wchar_t));
            next += name.size() + 1;
        }
        GlobalUnlock(memory);
        // The receiver finishes the drop, which frees the handle.
        SendMessageA(editor, WM_DROPFILES, reinterpret_cast<WPARAM>(memory), 0);
        return true;
    }

    // Copies the client area into a 32-bit bitmap whose memory is read directly. The picture is
    // left untouched when the copy fails.
    bool Capture(void* window, WindowPicture* picture) override
    {
        HWND hwnd = static_cast<HWND>(window);
        RECT client;
        if (!hwnd || !GetClientRect(hwnd, &client)) return false;
        const int width = client.right, height = client.bottom;
        HDC dc = GetDC(hwnd);
        HDC memory = CreateCompatibleDC(dc);
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = width;
        // A negative height makes the rows run from the top down, as WindowPicture wants them; a
        // positive one would turn the picture upside down.
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        HGDIOBJ old = SelectObject(memory, bitmap);
        const bool copied = BitBlt(memory, 0, 0, width, height, dc, 0, 0, SRCCOPY) != FALSE;
        // GDI may batch its drawing, so it must be flushed before the bitmap's memory is read.
        GdiFlush();
        if (copied)
        {
            picture->width = width;
            picture->height = height;
            // Rows of 32-bit pixels need no padding, so the whole picture is one run of width *
            // height values.
            picture->pixels.assign(static_cast<const uint32_t*>(bits),
                                   static_cast<const uint32_t*>(bits) + static_cast<size_t>(width) * height);
            // The copy gives no dependable top byte; setting it makes 0x00102030 into 0xFF102030.
            for (uint32_t& p : picture->pixels) p |= 0xFF000000u;
        }
        // The bitmap has to leave the memory context before it can be deleted.
        SelectObject(memory, old);
        DeleteObject(bitmap);
        DeleteDC(memory);
        ReleaseDC(hwnd, dc);
        return copied;
    }

    // A visible window inside a hidden parent counts as not shown.
    bool IsShown(void* window) override { return window && IsWindowVisible(static_cast<HWND>(window)); }

    void Pump() override
    {
        MSG message;
        // The null window takes the messages of all windows of this thread, so the editor and its
        // pop-ups are served along with the host's window.
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
        {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        RunIdle();
    }

private:
    HWND mWindow;
    // Buttons held now, as bits: 1 left, 4 right.
    unsigned mButtons = 0;
    // 0 when no earlier press can become the first half of a double-click.
    int mLastButton = 0;
    HWND mLastWindow = nullptr; // a double-click needs both presses on one window
    DWORD mLastTime = 0;
    int mLastX = 0, mLastY = 0;
};

} // namespace

std::unique_ptr<HostWindow> HostWindow::Create(int width, int height, std::string* error)
{
    // The class is registered once per process, at the first call, and the outcome kept:
    // registering the same name again would fail.
    static const bool registered = []
    {
        WNDCLASSEXA windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = DefWindowProcA;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
        windowClass.lpszClassName = kHostClass;
        return RegisterClassExA(&windowClass) != 0;
    }();
    // Grown by the borders and title bar so that the client area, not the whole window, measures
    // width x height. The left and top edges turn negative, hence the differences below.
    RECT frame{0, 0, width, height};
    const DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
    AdjustWindowRect(&frame, style, FALSE);
    HWND window = registered ? CreateWindowExA(0, kHostClass, "Zorvelt test host", style, 0, 0,
                                               frame.right - frame.left, frame.bottom - frame.top, nullptr,
                                               nullptr, GetModuleHandleA(nullptr), nullptr)
                             : nullptr;
    if (!window)
    {
        if (error)
            *error = "no window could be made (under wine: no X display; cmake/run-under-wine.sh starts one)";
        return nullptr;
    }
    ShowWindow(window, SW_SHOWNORMAL);
    UpdateWindow(window);
    return std::make_unique<Win32HostWindow>(window);
}

} // namespace hosting

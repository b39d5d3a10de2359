#pragma once
// The editor's window on Windows: a child HWND of the window a host passes to
// effEditOpen, with a window class registered once per module (and unregistered when
// the last window of the module goes). The surface is shown with SetDIBitsToDevice for
// the rectangles each redraw pass changed; SetTimer drives the 24 Hz timer (the ticks
// are counted by the clock, and the host's idle calls run any that are due). Mouse
// buttons, drags, double-clicks and the wheel (with Shift / Ctrl) go to the editor;
// tooltips come from a tooltip control, files from WM_DROPFILES, the open-file dialog
// from GetOpenFileName (posted, so it opens after the click, owned by the top-level
// window the editor sits in, with the mouse released), the message box from MessageBox and the value prompt
// is an EDIT control. User-interface thread only (the thread that made the window); no lock held.

#include "host/platform/PlatformWindow.h"
#include "host/platform/TickSchedule.h"

#include <string>

namespace win32
{

class Win32EditorWindow : public IPlatformWindow
{
public:
    // Null when `parent` is no window.
    static Win32EditorWindow* Open(IGraphics* gui, void* parent);

    void* Handle() const override { return mWindow; }
    void Idle() override;
    void Destroy() override;

    void PromptForFile(int action) override;
    void ShowMessageBox(const char* text) override;
    void SurfaceUpdated(const IRECT& rect) override;
    void PromptForValue(const IRECT& rect, const char* text) override;
    void CancelValuePrompt() override;

    // ---- for tests ----
    void* ValuePromptWindow() const { return mEdit; }
    const std::string& TooltipText() const { return mTooltipText; }
    void* TooltipWindow() const { return mTooltip; }

    // What the window procedure hands on: one message for the editor window. `handled`
    // false: the default processing applies.
    intptr_t HandleMessage(unsigned message, uintptr_t wParam, intptr_t lParam, bool* handled);

    Win32EditorWindow(const Win32EditorWindow&) = delete;
    Win32EditorWindow& operator=(const Win32EditorWindow&) = delete;

private:
    explicit Win32EditorWindow(IGraphics* gui);
    ~Win32EditorWindow() override;
    void Paint(void* dc, const IRECT& r);
    void RunDueTicks();
    void UpdateTooltip(int x, int y);
    void CloseValuePrompt();
    void EndModal();
    void EndPress(); // a press still held ends at the pointer's position
    void RunFileDialog();

    IGraphics* mGui; // null once the window was destroyed while a modal dialog ran
    void* mWindow = nullptr;
    void* mTooltip = nullptr;
    void* mEdit = nullptr;
    TickSchedule mTimer;
    unsigned mButtons = 0; // bit 0 left, bit 2 right
    bool mTracking = false;
    std::string mTooltipText;
    int mModalDepth = 0;             // modal dialogs running on the stack
    bool mFileDialogPending = false; // posted, not yet opened
    bool mDeletePending = false;
    int mWheelRemainder = 0;
};

} // namespace win32

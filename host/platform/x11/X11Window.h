#pragma once
// The editor's window on Linux: a child X11 window of the window a host passes to
// effEditOpen, on a connection of its own to the X server. The host's idle calls
// (effEditIdle) drive it: each one handles the events waiting and runs the timer ticks
// due by the clock (24 a second however often the host idles). The surface is shown
// with XPutImage (MIT-SHM when the server offers it) for the rectangles each redraw
// pass changed. Mouse buttons, drags, double-clicks and the wheel (with Shift / Ctrl)
// go to the editor; tooltips, the message box and the value prompt are small windows of
// its own; files come in by XDND; the open-file dialog runs without blocking.
// User-interface thread only; no lock held, none taken.

#include "host/draw/Text.h"
#include "host/platform/PlatformWindow.h"
#include "host/platform/TickSchedule.h"

#include <memory>
#include <string>

struct _XDisplay;
union _XEvent;

namespace x11
{

class FileChooser;
class MessageBox;
class PopupWindow;
class Presenter;
class TextEntry;
class XdndTarget;

class X11EditorWindow : public IPlatformWindow
{
public:
    // Null when there is no X server or `parent` is no window on it.
    static X11EditorWindow* Open(IGraphics* gui, unsigned long parent);

    void* Handle() const override;
    void Idle() override;
    int EventFd() const override;
    void Destroy() override;

    void PromptForFile(int action) override;
    void ShowMessageBox(const char* text) override;
    void SurfaceUpdated(const IRECT& rect) override;
    void PromptForValue(const IRECT& rect, const char* text) override;
    void CancelValuePrompt() override;

    // ---- what the window shows, for tests ----
    unsigned long WindowId() const { return mWindow; }
    bool UsesShm() const;
    // The open message box's text and window (0 for none).
    std::string MessageText() const;
    unsigned long MessageWindow() const;
    // The tooltip shown (empty for none) and its window.
    const std::string& TooltipText() const { return mTooltipText; }
    unsigned long TooltipWindow() const;
    // The picture the tooltip window is to show (null for none).
    const Surface* TooltipPicture() const;
    // The value prompt's window (0 for none) and its text.
    unsigned long ValuePromptWindow() const;
    std::string ValuePromptText() const;
    bool FileDialogRunning() const;

    X11EditorWindow(const X11EditorWindow&) = delete;
    X11EditorWindow& operator=(const X11EditorWindow&) = delete;

private:
    X11EditorWindow(IGraphics* gui, _XDisplay* display);
    ~X11EditorWindow() override;
    bool Create(unsigned long parent);
    void HandleEvent(_XEvent& event);
    void HandleEditorEvent(_XEvent& event);
    void UpdateTooltip(int64_t now);
    void HideTooltip();
    void CloseValuePrompt();
    void PollFileDialog();

    IGraphics* mGui;
    _XDisplay* mDisplay;
    unsigned long mWindow = 0;
    bool mWindowGone = false; // the host destroyed it (with its parent) before closing us
    std::unique_ptr<Presenter> mPresenter;
    std::unique_ptr<XdndTarget> mDrop;
    TextRenderer mText;
    TickSchedule mTimer;
    IRECT mExposed;

    // Mouse state: buttons held (bit 0 left, 1 middle, 2 right), the last press for
    // double-clicks.
    unsigned mButtons = 0;
    unsigned mLastPressButton = 0;
    unsigned long mLastPressTime = 0;
    int mLastPressX = 0, mLastPressY = 0;

    // Tooltip: where the pointer rests since when, and what is shown.
    bool mPointerInside = false;
    int mPointerX = 0, mPointerY = 0, mPointerRootX = 0, mPointerRootY = 0;
    int64_t mPointerSince = 0;
    std::string mTooltipText;
    std::unique_ptr<PopupWindow> mTooltip;

    std::unique_ptr<MessageBox> mMessage;
    std::unique_ptr<TextEntry> mEntry;
    unsigned long mFocusBeforeEntry = 0;
    std::unique_ptr<FileChooser> mChooser;
};

} // namespace x11

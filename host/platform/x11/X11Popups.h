#pragma once
// The editor window's pop-ups on X11, drawn with the editor's own drawing layer: the
// tooltip (a small override-redirect window), the message box (a small window of its
// own with the error icon, no caption and an OK button) and the one-line text entry of
// the value prompt. User-interface thread.

#include "host/draw/Surface.h"
#include "host/draw/Text.h"
#include "host/platform/x11/X11Support.h"

#include <memory>
#include <string>

namespace x11
{

// What the user has typed into the value prompt and where the cursor is. The text is
// UTF-8; typing adds printable ASCII characters; the cursor moves by whole characters.
class TextEntryModel
{
public:
    enum class Outcome
    {
        Editing,
        Done,     // Return
        Cancelled // Escape
    };
    static constexpr size_t kMaxLength = 64;

    // Starts with `text`, all of it selected (the first character typed replaces it).
    void Reset(const std::string& text);
    Outcome Key(KeySym key, const char* typed, int typedLength);
    // Puts the cursor at a character boundary (byte offset), ending the selection.
    void SetCursor(size_t offset);
    const std::string& Text() const { return mText; }
    size_t Cursor() const { return mCursor; }
    bool AllSelected() const { return mAllSelected; }

private:
    size_t Previous(size_t offset) const;
    size_t Next(size_t offset) const;
    std::string mText;
    size_t mCursor = 0;
    bool mAllSelected = false;
};

// A window of ours with a surface of its size, shown by a presenter.
class PopupWindow
{
public:
    PopupWindow(Display* display, Window parent, int x, int y, int width, int height, bool overrideRedirect,
                long eventMask);
    ~PopupWindow();
    PopupWindow(const PopupWindow&) = delete;
    PopupWindow& operator=(const PopupWindow&) = delete;
    Window Id() const { return mWindow; }
    Surface& Pixels() { return mSurface; }
    void Present() { mPresenter->Show(mSurface, IRECT(0, 0, mSurface.Width(), mSurface.Height())); }

private:
    Display* mDisplay;
    Window mWindow;
    Surface mSurface;
    std::unique_ptr<Presenter> mPresenter;
};

// The tooltip text at root position (x, y), in a window that takes no input.
std::unique_ptr<PopupWindow> ShowTooltip(Display* display, TextRenderer& text, const char* tooltip, int x,
                                         int y);

// The message box's picture: a surface of MessageBoxSize(text, message) with the error
// icon, the message and the OK button (MessageBoxButton), as the box shows it.
void MessageBoxSize(TextRenderer& text, const std::string& message, int* width, int* height);
IRECT MessageBoxButton(int width);
void DrawMessageBox(Surface& surface, TextRenderer& text, const std::string& message);

// The message box: centred on (centreX, centreY) of the root window, closed by its button,
// Return, Escape, space or the window manager's close.
class MessageBox
{
public:
    MessageBox(Display* display, TextRenderer& text, const std::string& message, int centreX, int centreY);
    // Handles an event for its window; false once the box is to close.
    bool Handle(const XEvent& event);
    Window Id() const { return mWindow.Id(); }
    const std::string& Message() const { return mMessage; }
    // The OK button in window coordinates.
    IRECT Button() const;

private:
    std::string mMessage;
    PopupWindow mWindow;
    Atom mDeleteWindow;
};

// The value prompt's entry: a child of the editor window over `rect`.
class TextEntry
{
public:
    TextEntry(Display* display, Window editor, TextRenderer& text, const IRECT& rect,
              const std::string& initial);
    // Handles an event for its window; the outcome once the user applied or cancelled.
    TextEntryModel::Outcome Handle(const XEvent& event);
    Window Id() const { return mWindow.Id(); }
    const std::string& Text() const { return mModel.Text(); }
    const IRECT& Rect() const { return mRect; }

private:
    void Draw();
    TextRenderer& mTextRenderer;
    IRECT mRect;
    PopupWindow mWindow;
    TextEntryModel mModel;
};

} // namespace x11

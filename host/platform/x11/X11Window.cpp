/*
 * Puts the editor's drawing surface in a child window of the host's window and turns X events into
 * calls on IGraphics. Open builds the object on its own display connection; Destroy tears it down
 * and deletes it. In between, the code relies on repeated calls to Idle, which drains the event
 * queue, repaints exposed areas, runs timer ticks, polls the file dialog and updates the tooltip.
 * HandleEvent sorts events by window id among the editor, value prompt, tooltip and message box.
 * Button state, the pointer's rest time and mWindowGone carry over from events to those later
 * steps.
 */
#include "host/platform/x11/X11Window.h"

#include "host/platform/x11/FileChooser.h"
#include "host/platform/x11/X11Popups.h"
#include "host/platform/x11/X11Support.h"
#include "host/platform/x11/XdndTarget.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>

namespace x11
{

namespace
{

constexpr unsigned long kDoubleClickMilliseconds = 400;
constexpr int kDoubleClickDistance = 4;
constexpr int64_t kTooltipDelay = 500000000; // nanoseconds the pointer rests before a tooltip shows
const char* const kNoChooserMessage =
    "No file chooser is available: install zenity or kdialog, or run a desktop portal.";

// Why a dropped list that names no local file loads nothing.
const char* RefusalMessage(UriRefusal refusal)
{
    switch (refusal)
    {
    case UriRefusal::NotAFile:
        return "Only files can be dropped here.";
    case UriRefusal::OtherHost:
        return "Only files on this computer can be loaded.";
    case UriRefusal::NotRefused: // a list of no entries at all
    case UriRefusal::UnreadableName:
        break;
    }
    return "The dropped file name could not be read.";
}

// Monotonic nanoseconds, so a change of the wall clock neither stalls the timer nor distorts the
// tooltip delay. Server event times are on another clock and must not be mixed with these.
int64_t Now()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Translates the keyboard part of an X state mask only; callers fill in L and R, because the mouse
// handlers take those from the button number or from mButtons.
IMouseMod Modifiers(unsigned state)
{
    IMouseMod mod;
    mod.S = (state & ShiftMask) != 0;
    mod.C = (state & ControlMask) != 0;
    mod.A = (state & Mod1Mask) != 0;
    return mod;
}

// An empty `a` gives way to `b`, so a cleared mExposed doesn't stretch the result to the origin.
// `b` itself isn't checked for being empty.
IRECT Union(const IRECT& a, const IRECT& b)
{
    if (a.W() <= 0 || a.H() <= 0) return b;
    return IRECT(std::min(a.L, b.L), std::min(a.T, b.T), std::max(a.R, b.R), std::max(a.B, b.B));
}

} // namespace

// Returns null when there is no gui, parent or display, or when the window can't be made. A failed
// Create still goes through Destroy, which copes with members that were never set.
X11EditorWindow* X11EditorWindow::Open(IGraphics* gui, unsigned long parent)
{
    if (!gui || parent == 0) return nullptr;
    Display* display = OpenDisplay();
    if (!display) return nullptr;
    auto* window = new X11EditorWindow(gui, display);
    if (!window->Create(parent))
    {
        window->Destroy();
        return nullptr;
    }
    return window;
}

X11EditorWindow::X11EditorWindow(IGraphics* gui, Display* display)
    : mGui(gui), mDisplay(display), mTimer(gui->FPS())
{
}

// The body runs before the members are destroyed, so whatever still needs the display has to be
// released by then. Destroy does that before deleting the object.
X11EditorWindow::~X11EditorWindow()
{
    CloseDisplay(mDisplay);
}

bool X11EditorWindow::Create(unsigned long parent)
{
    ErrorTrap trap(mDisplay);
    XWindowAttributes parentAttributes{};
    // The parent id comes from the host and may be stale, so both the call's result and the trap
    // are checked before the attributes are used.
    if (!XGetWindowAttributes(mDisplay, parent, &parentAttributes) || trap.Failed()) return false;
    const int screen = DefaultScreen(mDisplay);
    Visual* visual = DefaultVisual(mDisplay, screen);
    int depth = DefaultDepth(mDisplay, screen);
    Colormap colormap = DefaultColormap(mDisplay, screen);
    if (parentAttributes.c_class == InputOutput && parentAttributes.visual)
    {
        // The parent's visual, so the child needs no colormap or depth of its own.
        visual = parentAttributes.visual;
        depth = parentAttributes.depth;
        if (parentAttributes.colormap != None) colormap = parentAttributes.colormap;
    }
    XSetWindowAttributes attributes{};
    attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                            EnterWindowMask | LeaveWindowMask | KeyPressMask | StructureNotifyMask;
    // X refuses a window whose depth differs from its parent's if the border is left to be copied
    // from the parent; an explicit border pixel avoids that. The colormap likewise has to belong
    // to the chosen visual.
    attributes.border_pixel = 0;
    attributes.colormap = colormap;
    attributes.background_pixmap = None; // the surface covers every pixel: no flash of a background
    mWindow = XCreateWindow(mDisplay, parent, 0, 0, static_cast<unsigned>(mGui->Width()),
                            static_cast<unsigned>(mGui->Height()), 0, depth, InputOutput, visual,
                            CWEventMask | CWBorderPixel | CWColormap | CWBackPixmap, &attributes);
    // XCreateWindow hands out an id before the server has judged the request, so a nonzero id
    // proves nothing. Failed waits for the server's answer.
    if (trap.Failed() || mWindow == 0) return false;
    mPresenter =
        std::make_unique<Presenter>(mDisplay, mWindow, visual, depth, mGui->Width(), mGui->Height(), true);
    mDrop = std::make_unique<XdndTarget>(mDisplay, mWindow);
    // A host that embeds the window through a toolkit's socket sizes it to its own allocation
    // unless the window says its size is fixed (LV2 hosts' X11 wrappers read these hints).
    if (XSizeHints* hints = XAllocSizeHints())
    {
        hints->flags = PMinSize | PMaxSize | PBaseSize;
        hints->min_width = hints->max_width = hints->base_width = mGui->Width();
        hints->min_height = hints->max_height = hints->base_height = mGui->Height();
        XSetWMNormalHints(mDisplay, mWindow, hints);
        XFree(hints);
    }
    XMapWindow(mDisplay, mWindow);
    if (trap.Failed()) return false;
    mTimer.Start(Now());
    return true;
}

void* X11EditorWindow::Handle() const
{
    // The window id travels as a pointer-sized value; it is not an address and must not be
    // dereferenced.
    return reinterpret_cast<void*>(static_cast<uintptr_t>(mWindow));
}

int X11EditorWindow::EventFd() const
{
    // Becomes readable when the server sends something. Events Xlib has already read into its own
    // queue don't make it readable, which is one reason Idle empties that queue completely.
    return ConnectionNumber(mDisplay);
}

bool X11EditorWindow::UsesShm() const
{
    return mPresenter && mPresenter->UsesShm();
}

std::string X11EditorWindow::MessageText() const
{
    return mMessage ? mMessage->Message() : std::string();
}

unsigned long X11EditorWindow::MessageWindow() const
{
    return mMessage ? mMessage->Id() : 0;
}

unsigned long X11EditorWindow::TooltipWindow() const
{
    return mTooltip ? mTooltip->Id() : 0;
}

// The pointer belongs to the tooltip and dangles once HideTooltip runs, which many events cause.
const Surface* X11EditorWindow::TooltipPicture() const
{
    return mTooltip ? &mTooltip->Pixels() : nullptr;
}

unsigned long X11EditorWindow::ValuePromptWindow() const
{
    return mEntry ? mEntry->Id() : 0;
}

std::string X11EditorWindow::ValuePromptText() const
{
    return mEntry ? mEntry->Text() : std::string();
}

bool X11EditorWindow::FileDialogRunning() const
{
    return mChooser && mChooser->Running();
}

// Ends the object: the pointer is invalid afterwards. The gui must still be alive, as it may be
// told here that an open prompt was cancelled.
void X11EditorWindow::Destroy()
{
    {
        // This block ends before `delete this` because the trap's destructor still talks to the
        // display, which the window's destructor closes.
        ErrorTrap trap(mDisplay);
        // Whatever is open is answered as the window closing answers it.
        if (mChooser && mChooser->Running())
        {
            mChooser->Cancel();
            mGui->OnFilePromptDone(std::string());
        }
        if (mEntry)
        {
            CloseValuePrompt();
            mGui->OnValuePromptCancelled();
        }
        mChooser.reset();
        HideTooltip();
        mMessage.reset();
        mDrop.reset();
        mPresenter.reset();
        // The pop-ups, drop target and presenter are released first, while the window they were
        // made for still exists. A window already destroyed from outside is not destroyed again.
        if (mWindow != 0 && !mWindowGone) XDestroyWindow(mDisplay, mWindow);
    }
    delete this;
}

void X11EditorWindow::Idle()
{
    ErrorTrap trap(mDisplay);
    while (XPending(mDisplay) > 0)
    {
        XEvent event;
        XNextEvent(mDisplay, &event);
        HandleEvent(event);
    }
    // The exposures of the whole batch were merged into one rectangle, so they cost one transfer
    // here, after the events' handlers have run.
    if (mExposed.W() > 0 && mExposed.H() > 0 && !mWindowGone)
    {
        mPresenter->Show(mGui->GetSurface(), mExposed);
        mExposed = IRECT();
    }
    const int64_t now = Now();
    // Due is asked once and its answer counted down, so after a late call several ticks may run in
    // a row.
    for (int due = mTimer.Due(now); due > 0; --due) mGui->OnTimerTick();
    PollFileDialog();
    UpdateTooltip(now);
    XFlush(mDisplay);
}

// Events whose window matches nothing open are dropped. That covers ones still queued for a pop-up
// that has just been closed.
void X11EditorWindow::HandleEvent(XEvent& event)
{
    const Window target = event.xany.window;
    if (target == mWindow)
    {
        HandleEditorEvent(event);
        return;
    }
    if (mEntry && target == mEntry->Id())
    {
        TextEntryModel::Outcome outcome = mEntry->Handle(event);
        // Focus taken away (another window, the host) counts as a click elsewhere.
        if (event.type == FocusOut && event.xfocus.mode == NotifyNormal &&
            event.xfocus.detail != NotifyInferior && event.xfocus.detail != NotifyPointer)
            outcome = TextEntryModel::Outcome::Cancelled;
        if (outcome == TextEntryModel::Outcome::Done)
        {
            // A copy is needed because CloseValuePrompt destroys the entry that owns the text.
            // Closing comes before the callback, so the gui may open a new prompt from within it.
            const std::string typed = mEntry->Text();
            CloseValuePrompt();
            mGui->OnValuePromptDone(typed.c_str());
        }
        else if (outcome == TextEntryModel::Outcome::Cancelled)
        {
            CloseValuePrompt();
            mGui->OnValuePromptCancelled();
        }
        return;
    }
    if (mTooltip && target == mTooltip->Id())
    {
        // The tooltip has no background of its own: its picture goes up whenever the
        // server shows (or uncovers) the window.
        if (event.type == Expose && event.xexpose.count == 0) mTooltip->Present();
        return;
    }
    if (mMessage && target == mMessage->Id() && !mMessage->Handle(event)) mMessage.reset();
}

void X11EditorWindow::HandleEditorEvent(XEvent& event)
{
    switch (event.type)
    {
    case Expose:
        mExposed =
            Union(mExposed, IRECT(event.xexpose.x, event.xexpose.y, event.xexpose.x + event.xexpose.width,
                                  event.xexpose.y + event.xexpose.height));
        break;
    case ButtonPress:
    {
        const XButtonEvent& press = event.xbutton;
        HideTooltip();
        mPointerSince = Now();
        if (mEntry)
        {
            // A click beside the value prompt cancels it and goes no further.
            CloseValuePrompt();
            mGui->OnValuePromptCancelled();
            break;
        }
        IMouseMod mod = Modifiers(press.state);
        // X reports wheel steps as presses of buttons 4 and 5. They never enter mButtons, and
        // their releases are ignored below.
        if (press.button == Button4 || press.button == Button5)
        {
            mGui->OnMouseWheel(press.x, press.y, mod, press.button == Button4 ? 1 : -1);
            break;
        }
        if (press.button < Button1 || press.button > Button3) break;
        mod.L = press.button == Button1;
        mod.R = press.button == Button3;
        // Example: a press at time 1000 at (100, 100) and the same button at 1300 at (103, 98) are
        // 300 ms, 3 and 2 pixels apart, so they make a double click. Any other button held down
        // rules it out.
        const bool doubleClick = mButtons == 0 && press.button == mLastPressButton &&
                                 press.time - mLastPressTime <= kDoubleClickMilliseconds &&
                                 std::abs(press.x - mLastPressX) <= kDoubleClickDistance &&
                                 std::abs(press.y - mLastPressY) <= kDoubleClickDistance;
        // Button1 sets bit 1, Button2 bit 2 and Button3 bit 4; the drag code below tests 1 for
        // left and 4 for right.
        mButtons |= 1u << (press.button - Button1);
        if (doubleClick)
        {
            // No press that gets this far has button 0, so the next one can't count as another
            // double click.
            mLastPressButton = 0; // a third press starts over
            mGui->OnMouseDblClick(press.x, press.y, mod);
        }
        else
        {
            mLastPressButton = press.button;
            mLastPressTime = press.time;
            mLastPressX = press.x;
            mLastPressY = press.y;
            mGui->OnMouseDown(press.x, press.y, mod);
        }
        break;
    }
    case ButtonRelease:
    {
        const XButtonEvent& release = event.xbutton;
        if (release.button < Button1 || release.button > Button3) break;
        const unsigned bit = 1u << (release.button - Button1);
        // A release whose press was not passed on is swallowed too, such as that of the click that
        // cancelled the value prompt.
        if ((mButtons & bit) == 0) break;
        mButtons &= ~bit;
        IMouseMod mod = Modifiers(release.state);
        mod.L = release.button == Button1;
        mod.R = release.button == Button3;
        mGui->OnMouseUp(release.x, release.y, mod);
        break;
    }
    case MotionNotify:
    {
        // Only the newest position of a run of motions matters (up to the next other event).
        while (XEventsQueued(mDisplay, QueuedAlready) > 0)
        {
            XEvent next;
            XPeekEvent(mDisplay, &next);
            // Peeking leaves the event in the queue, so a press or release between two motions is
            // still handled in its proper order.
            if (next.type != MotionNotify || next.xany.window != mWindow) break;
            XNextEvent(mDisplay, &event);
        }
        const XMotionEvent& motion = event.xmotion;
        mPointerInside = true;
        mPointerX = motion.x;
        mPointerY = motion.y;
        mPointerRootX = motion.x_root;
        mPointerRootY = motion.y_root;
        IMouseMod mod = Modifiers(motion.state);
        if (mButtons != 0)
        {
            mod.L = (mButtons & 1) != 0;
            mod.R = (mButtons & 4) != 0;
            mGui->OnMouseDrag(motion.x, motion.y, mod);
            break;
        }
        mGui->OnMouseOver(motion.x, motion.y, mod);
        const char* tooltip = mGui->TooltipAt(motion.x, motion.y);
        // The texts are compared, not the pointers. Moving within an area of the same text keeps
        // the tooltip up; without one, each motion restarts the delay.
        if (mTooltip && (!tooltip || mTooltipText != tooltip)) HideTooltip();
        if (!mTooltip) mPointerSince = Now();
        break;
    }
    case EnterNotify:
        mPointerInside = true;
        mPointerX = event.xcrossing.x;
        mPointerY = event.xcrossing.y;
        mPointerRootX = event.xcrossing.x_root;
        mPointerRootY = event.xcrossing.y_root;
        mPointerSince = Now();
        break;
    case LeaveNotify:
        // Crossings caused by a grab starting or ending don't mean the pointer really left.
        if (event.xcrossing.mode != NotifyNormal) break;
        mPointerInside = false;
        HideTooltip();
        // During a drag the gui isn't told, since X keeps sending motions to the window while a
        // button is held.
        if (mButtons == 0) mGui->OnMouseOut();
        break;
    case ClientMessage:
    case SelectionNotify:
    {
        XdndTarget::Drop drop;
        if (!mDrop->Handle(event, mGui->FileDropsEnabled(), &drop)) break;
        if (drop.paths.empty())
        {
            // The source hears the drop failed, the user why.
            mDrop->Finish(false);
            ShowMessageBox(RefusalMessage(drop.read ? drop.refusal : UriRefusal::UnreadableName));
            break;
        }
        // The multi-file message is the editor's answer to a list it read: taken, for the source.
        mDrop->Finish(mGui->OnFilesDropped(drop.paths) != IGraphics::DropResult::Refused);
        break;
    }
    case DestroyNotify:
        // From here on Idle, SurfaceUpdated, UpdateTooltip and Destroy leave the window id alone.
        if (event.xdestroywindow.window == mWindow) mWindowGone = true;
        break;
    default:
        break;
    }
}

void X11EditorWindow::UpdateTooltip(int64_t now)
{
    if (!mGui->TooltipsEnabled() || !mPointerInside || mButtons != 0 || mEntry || mWindowGone)
    {
        HideTooltip();
        return;
    }
    const char* tooltip = mGui->TooltipAt(mPointerX, mPointerY);
    if (!tooltip)
    {
        HideTooltip();
        return;
    }
    // With mPointerSince at 1.0 s, the first Idle at 1.5 s or later shows the tooltip.
    if (mTooltip || now - mPointerSince < kTooltipDelay) return;
    mTooltipText = tooltip;
    mTooltip = ShowTooltip(mDisplay, mText, tooltip, mPointerRootX, mPointerRootY);
}

void X11EditorWindow::HideTooltip()
{
    mTooltip.reset();
    mTooltipText.clear();
}

void X11EditorWindow::SurfaceUpdated(const IRECT& rect)
{
    // The gui can report changes when there is nothing to draw on: before Create has made the
    // presenter or after the window is gone.
    if (!mPresenter || mWindowGone) return;
    ErrorTrap trap(mDisplay);
    mPresenter->Show(mGui->GetSurface(), rect);
}

void X11EditorWindow::ShowMessageBox(const char* text)
{
    ErrorTrap trap(mDisplay);
    int centreX = 0, centreY = 0;
    Window child = 0;
    const Window root = RootWindow(mDisplay, DefaultScreen(mDisplay));
    XTranslateCoordinates(mDisplay, mWindow, root, mGui->Width() / 2, mGui->Height() / 2, &centreX, &centreY,
                          &child);
    // Removes the old box before the new one is built, so two are never on screen together.
    mMessage.reset();
    mMessage = std::make_unique<MessageBox>(mDisplay, mText, text ? text : "", centreX, centreY);
}

void X11EditorWindow::PromptForValue(const IRECT& rect, const char* text)
{
    ErrorTrap trap(mDisplay);
    // An earlier prompt is closed first, without telling the gui, so the focus read below is the
    // one from before it and not the old entry's.
    CloseValuePrompt();
    HideTooltip();
    // At least wide and tall enough to type a value into, inside the editor.
    const int width = std::min(std::max(rect.W(), 60), mGui->Width());
    const int height = std::min(std::max(rect.H(), 20), mGui->Height());
    // Example: in a 400 by 300 editor, a 40 by 12 rectangle at (380, 100) becomes 60 by 20; left
    // is clamped to 340 and top is 100 - 4 = 96. Limiting the size to the editor's first keeps the
    // clamp's upper bound from going negative.
    const int left = std::clamp(rect.L, 0, mGui->Width() - width);
    const int top = std::clamp(rect.T + (rect.H() - height) / 2, 0, mGui->Height() - height);
    int revert = 0;
    Window focus = 0;
    XGetInputFocus(mDisplay, &focus, &revert);
    mFocusBeforeEntry = focus;
    mEntry = std::make_unique<TextEntry>(mDisplay, mWindow, mText,
                                         IRECT(left, top, left + width, top + height), text ? text : "");
    XSetInputFocus(mDisplay, mEntry->Id(), RevertToParent, CurrentTime);
}

void X11EditorWindow::CloseValuePrompt()
{
    if (!mEntry) return;
    ErrorTrap trap(mDisplay);
    // With mEntry null, a FocusOut still queued for the old entry matches no window, so it can't
    // cancel a second time.
    mEntry.reset();
    // Focus goes back where it was (a window that is gone meanwhile only raises a trapped error).
    XSetInputFocus(mDisplay, mFocusBeforeEntry, RevertToParent, CurrentTime);
    mFocusBeforeEntry = 0;
}

// Unlike the other ways of cancelling, this doesn't call OnValuePromptCancelled.
void X11EditorWindow::CancelValuePrompt()
{
    CloseValuePrompt();
}

void X11EditorWindow::PromptForFile(int action)
{
    (void)action; // open mode is the only one the editor uses
    ErrorTrap trap(mDisplay);
    if (!mChooser) mChooser = std::make_unique<FileChooser>();
    mChooser->Start(mWindow, HostProgramFolder());
    // While the chooser runs, the answer comes later through PollFileDialog; otherwise the gui
    // hears of the failure before this returns.
    if (mChooser->Running()) return;
    ShowMessageBox(kNoChooserMessage);
    mGui->OnFilePromptFailed();
}

// Called from Idle. Each finished result leads to one gui call, with an empty path standing for a
// cancelled dialog.
void X11EditorWindow::PollFileDialog()
{
    if (!mChooser || !mChooser->Running()) return;
    std::string path;
    switch (mChooser->Poll(&path))
    {
    case FileChooser::Result::Pending:
        return;
    case FileChooser::Result::Chosen:
        mGui->OnFilePromptDone(path);
        return;
    case FileChooser::Result::Cancelled:
        mGui->OnFilePromptDone(std::string());
        return;
    case FileChooser::Result::Unavailable:
        ShowMessageBox(kNoChooserMessage);
        mGui->OnFilePromptFailed();
        return;
    }
}

} // namespace x11

namespace platform
{

bool WindowsAvailable()
{
    return true;
}

// `parent` carries an X window id in a pointer. Null turns into 0, which Open answers with null.
IPlatformWindow* OpenEditorWindow(IGraphics* gui, void* parent)
{
    return x11::X11EditorWindow::Open(gui, static_cast<unsigned long>(reinterpret_cast<uintptr_t>(parent)));
}

} // namespace platform

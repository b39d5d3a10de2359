#pragma once
// The editor's platform window: X11 on Linux (host/platform/x11), Win32 on Windows
// (host/platform/win32). It shows the editor's surface in a child of the host's window,
// turns the system's mouse, keyboard and drop events into the editor's, runs the 24 Hz
// timer and answers the dialogs as the editor's back end. Every call comes on the host's
// user-interface thread (the one calling effEditOpen / effEditIdle / effEditClose) with no
// lock held; the window never takes the instance lock except through the editor's own
// calls that take it briefly (a parameter change, a dropped file).

#include "host/IGraphics.h"

class IPlatformWindow : public IGraphicsBackend
{
public:
    // The system's handle of the child window (an X11 window id, or an HWND).
    virtual void* Handle() const = 0;
    // The host's idle call (effEditIdle): events waiting are handled and the timer ticks due
    // by the clock are run.
    virtual void Idle() = 0;
    // A descriptor that becomes readable when the window has events waiting (the X
    // connection's), for a host whose own event loop drives the window through Idle;
    // -1 when the system delivers the window's events through the host's message loop.
    virtual int EventFd() const { return -1; }
    // Closes the window from any state and deletes the object: an open value prompt is
    // answered as cancelled, an open file dialog ends as cancelled, pop-ups go with it.
    // (On Windows a modal dialog may still be on the stack: the object is deleted when it
    // returns.)
    virtual void Destroy() = 0;
};

namespace platform
{

// True when this build has a window back end.
bool WindowsAvailable();
// A window for gui inside the host's parent window; null when none can be made.
IPlatformWindow* OpenEditorWindow(IGraphics* gui, void* parent);

} // namespace platform

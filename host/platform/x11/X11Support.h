#pragma once
// Pieces of the X11 window shared by the editor window and its pop-ups: an error trap
// that keeps a bad window id (a host's, or one the host destroyed first) from ending
// the host, and the presenter that puts surface pixels on a window. User-interface
// thread; takes no lock but the registry's own while a display opens or closes.

#include "host/IPlugStructs.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

class Surface;

namespace x11
{

// Our own connection to the X server of $DISPLAY, known to the error trap; null when
// there is none.
Display* OpenDisplay();
void CloseDisplay(Display* display);

// While one lives, X errors on our displays are counted instead of reaching the
// process's handler (Xlib's default ends the process); errors on other displays go to the
// handler that was there. The destructor waits for the server (XSync) so every error of
// the calls made meanwhile arrives under the trap, then puts the old handler back.
class ErrorTrap
{
public:
    explicit ErrorTrap(Display* display);
    ~ErrorTrap();
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;
    // Waits for the server; true when an error arrived for this display since the trap was set.
    bool Failed();

private:
    Display* mDisplay;
    XErrorHandler mPrevious;
    unsigned long mErrorsBefore;
};

// Puts pixels of a surface the window's size on the window: through a shared-memory
// image when the server offers MIT-SHM (and the visual takes the surface's pixels as they
// are), else with XPutImage, converting for visuals other than 24-bit true colour.
class Presenter
{
public:
    Presenter(Display* display, Window window, Visual* visual, int depth, int width, int height, bool tryShm);
    ~Presenter();
    Presenter(const Presenter&) = delete;
    Presenter& operator=(const Presenter&) = delete;
    // Shows rectangle r of the surface at the same place in the window.
    void Show(const Surface& surface, const IRECT& r);
    bool UsesShm() const { return mShmImage != nullptr; }

private:
    bool AttachShm();
    void ShowConverted(const Surface& surface, const IRECT& r);

    Display* mDisplay;
    Window mWindow;
    Visual* mVisual;
    int mDepth;
    int mWidth;
    int mHeight;
    GC mGC;
    bool mDirect = false; // the visual takes 0x00RRGGBB words in the host's byte order
    XShmSegmentInfo mShm{};
    XImage* mShmImage = nullptr;
    XImage* mConverted = nullptr; // for other visuals
};

} // namespace x11

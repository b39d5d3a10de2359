/*
 * Opens the plug-in's single editor window inside the host's parent window and keeps it running
 * until the host detaches it. The host calls setFrame, then attached, which opens the window and
 * starts a timer, plus a descriptor watch on Linux. Each callback ends in Pump, which lets the
 * editor work and then sends its changes to the host. The plug-in records which view is attached,
 * so a newer view can take the window from an older one. StopDriving undoes the registrations and
 * is shared by removed, LoseWindow and a failed attach.
 */
#include "host/vst3/Vst3View.h"

#include "host/IGraphics.h"
#include "host/platform/PlatformWindow.h"
#include "host/vst3/Vst3Binding.h"

#include <cstring>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

namespace vst3
{

namespace
{

#ifdef _WIN32
constexpr const char* kPlatformType = kPlatformTypeHWND;

// The view's timer on the editor's window (its id is the view; the window's own timer has
// a small id), delivered by the host's message loop.
void CALLBACK HandOverTimer(HWND, UINT, UINT_PTR id, DWORD)
{
    // The timer id is the view's address, so the timer must be killed before the view is deleted.
    reinterpret_cast<Vst3View*>(id)->Pump();
}
#else
constexpr const char* kPlatformType = kPlatformTypeX11EmbedWindowID;
#endif

} // namespace

Vst3View::Vst3View(Vst3Plugin* plugin) : mPlugin(plugin)
{
    mPlugin->addRef();
}

Vst3View::~Vst3View()
{
    // Detaching uses mPlugin, so the reference taken in the constructor is dropped last.
    removed();
    mPlugin->release();
}

tresult VST3_CALL Vst3View::queryInterface(const char* iid, void** object)
{
    if (!object) return kInvalidArgument;
    *object = nullptr;
    if (!iid) return kInvalidArgument;
    // FUnknown is a base of all three interfaces, so one fixed path through IPlugView gives the
    // same identity pointer each time.
    if (SameUid(iid, FUnknown::iid) || SameUid(iid, IPlugView::iid))
        *object = static_cast<IPlugView*>(this);
    else if (SameUid(iid, IEventHandler::iid))
        *object = static_cast<IEventHandler*>(this);
    else if (SameUid(iid, ITimerHandler::iid))
        *object = static_cast<ITimerHandler*>(this);
    else
        return kNoInterface;
    addRef();
    return kResultOk;
}

uint32_t VST3_CALL Vst3View::addRef()
{
    return mRefs.fetch_add(1, std::memory_order_relaxed) + 1;
}

uint32_t VST3_CALL Vst3View::release()
{
    // The count is kept in a local because no member may be read after the delete.
    const uint32_t left = mRefs.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
}

tresult VST3_CALL Vst3View::isPlatformTypeSupported(FIDString type)
{
    return type && std::strcmp(type, kPlatformType) == 0 ? kResultTrue : kResultFalse;
}

tresult VST3_CALL Vst3View::attached(void* parent, FIDString type)
{
    try
    {
        if (!parent || isPlatformTypeSupported(type) != kResultTrue || mPlugin->Terminated())
            return kResultFalse;
        IGraphics* gui = mPlugin->Plug().GetGUI();
        if (!gui || !gui->CanOpenWindow()) return kResultFalse;
        if (mOwnsWindow) removed(); // attached twice: the old window goes first
#ifndef _WIN32
        // Linux hosts run a view through their frame's run loop; without one nothing would
        // ever handle the window's events.
        void* runLoop = nullptr;
        // A successful query hands over a counted run loop, which StopDriving releases.
        if (!mFrame || mFrame->queryInterface(UidBytes(IRunLoop::iid), &runLoop) != kResultOk || !runLoop)
            return kResultFalse;
        mRunLoop = static_cast<IRunLoop*>(runLoop);
#endif
        // One window per editor: a view that had it open loses it.
        if (Vst3View* other = mPlugin->AttachedView(); other && other != this) other->LoseWindow();
        void* window = gui->OpenWindow(parent);
        if (!window)
        {
            // mWindow is not set for this attempt yet, so this matters on Linux, where it gives
            // the run loop back.
            StopDriving();
            return kResultFalse;
        }
        mWindow = window;
        mOwnsWindow = true;
        mPlugin->SetAttachedView(this);
#ifdef _WIN32
        SetTimer(static_cast<HWND>(window), reinterpret_cast<UINT_PTR>(this), kTimerMilliseconds,
                 &HandOverTimer);
#else
        const IPlatformWindow* platformWindow = gui->GetWindow();
        const int fd = platformWindow ? platformWindow->EventFd() : -1;
        // Without a descriptor the timer alone drives the editor. Both flags record what the run
        // loop accepted, so that StopDriving unregisters just that.
        if (fd >= 0)
            mEventHandlerRegistered =
                mRunLoop->registerEventHandler(static_cast<IEventHandler*>(this), fd) == kResultOk;
        mTimerRegistered =
            mRunLoop->registerTimer(static_cast<ITimerHandler*>(this), kTimerMilliseconds) == kResultOk;
#endif
        return kResultOk;
    }
    catch (...)
    {
        return kInternalError;
    }
}

void Vst3View::StopDriving()
{
#ifdef _WIN32
    if (mWindow) KillTimer(static_cast<HWND>(mWindow), reinterpret_cast<UINT_PTR>(this));
#else
    if (mRunLoop)
    {
        if (mEventHandlerRegistered) mRunLoop->unregisterEventHandler(static_cast<IEventHandler*>(this));
        if (mTimerRegistered) mRunLoop->unregisterTimer(static_cast<ITimerHandler*>(this));
        mRunLoop->release();
    }
    mRunLoop = nullptr;
    mEventHandlerRegistered = false;
    mTimerRegistered = false;
#endif
}

tresult VST3_CALL Vst3View::removed()
{
    try
    {
        // Comes first because the Windows timer is killed through mWindow, which is cleared below.
        StopDriving();
        if (mOwnsWindow)
        {
            // Cleared before closing, so a Pump arriving meanwhile returns at once and a second
            // removed() does not close the window again.
            mOwnsWindow = false;
            if (mPlugin->AttachedView() == this) mPlugin->SetAttachedView(nullptr);
            if (IGraphics* gui = mPlugin->Plug().GetGUI()) gui->CloseWindow();
            // What closing ended (a drag let go where it was) reaches the host too.
            mPlugin->FlushReports();
        }
        mWindow = nullptr;
        return kResultOk;
    }
    catch (...)
    {
        return kInternalError;
    }
}

// Leaves the window itself alone, since the new owner is about to open it. With ownership gone, a
// later removed() on this view cannot close the other view's window.
void Vst3View::LoseWindow()
{
    StopDriving();
    mOwnsWindow = false;
    mWindow = nullptr;
    if (mPlugin->AttachedView() == this) mPlugin->SetAttachedView(nullptr);
}

void Vst3View::Pump()
{
    try
    {
        if (!mOwnsWindow) return;
        // Editor work runs before the flush, so changes it makes reach the host in the same call.
        if (IGraphics* gui = mPlugin->Plug().GetGUI()) gui->OnIdle();
        mPlugin->FlushReports();
    }
    catch (...)
    {
    }
}

void VST3_CALL Vst3View::onFDIsSet(int fd)
{
    (void)fd;
    Pump();
}

void VST3_CALL Vst3View::onTimer()
{
    Pump();
}

tresult VST3_CALL Vst3View::onWheel(float distance)
{
    (void)distance; // the window takes the wheel from the system itself
    return kResultFalse;
}

tresult VST3_CALL Vst3View::onKeyDown(TChar key, int16_t keyCode, int16_t modifiers)
{
    (void)key;
    (void)keyCode;
    (void)modifiers;
    return kResultFalse;
}

tresult VST3_CALL Vst3View::onKeyUp(TChar key, int16_t keyCode, int16_t modifiers)
{
    (void)key;
    (void)keyCode;
    (void)modifiers;
    return kResultFalse;
}

tresult VST3_CALL Vst3View::getSize(ViewRect* size)
{
    if (!size) return kInvalidArgument;
    IGraphics* gui = mPlugin->Plug().GetGUI();
    if (!gui) return kResultFalse;
    *size = ViewRect{0, 0, gui->Width(), gui->Height()};
    return kResultOk;
}

// Compares extents, not position: with a 720 x 650 editor, 10, 20, 730, 670 is accepted.
tresult VST3_CALL Vst3View::onSize(ViewRect* newSize)
{
    if (!newSize) return kInvalidArgument;
    IGraphics* gui = mPlugin->Plug().GetGUI();
    if (!gui) return kResultFalse;
    // The editor has one size.
    return newSize->right - newSize->left == gui->Width() && newSize->bottom - newSize->top == gui->Height()
               ? kResultOk
               : kResultFalse;
}

tresult VST3_CALL Vst3View::onFocus(TBool state)
{
    (void)state;
    return kResultOk;
}

tresult VST3_CALL Vst3View::setFrame(IPlugFrame* frame)
{
    // On Linux this must precede attached, which gets the run loop from the frame.
    mFrame = frame;
    return kResultOk;
}

tresult VST3_CALL Vst3View::canResize()
{
    return kResultFalse;
}

tresult VST3_CALL Vst3View::checkSizeConstraint(ViewRect* rect)
{
    if (!rect) return kInvalidArgument;
    IGraphics* gui = mPlugin->Plug().GetGUI();
    if (!gui) return kResultFalse;
    // The top left corner stays and the far edges move: left 100, top 50 gives right 820, bottom
    // 700 for a 720 x 650 editor.
    rect->right = rect->left + gui->Width();
    rect->bottom = rect->top + gui->Height();
    return kResultTrue;
}

} // namespace vst3

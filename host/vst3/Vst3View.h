#pragma once
// The editor's view for VST 3 hosts: the instance's editor window inside the host's
// parent (an X11 window id on Linux, an HWND on Windows), 720 x 650, not resizable. On
// Linux the host's frame runs it: the X connection's descriptor and a timer are registered
// with the frame's run loop, and each of their calls handles the window's events and runs
// the 24 Hz ticks due by the clock. On Windows the window has its own timer; a timer of the
// view hands the editor's changes to the host. Every call comes on the host's
// user-interface thread with no lock held.

#include "host/vst3/Vst3Interface.h"

#include <atomic>

namespace vst3
{

class Vst3Plugin;

class Vst3View final : public IPlugView, public IEventHandler, public ITimerHandler
{
public:
    // Milliseconds between the run loop's timer calls: twice the editor's tick rate, so a
    // tick runs within half a period of its time.
    static constexpr uint64_t kTimerMilliseconds = 20;

    // Holds a reference to the plug-in for its life.
    explicit Vst3View(Vst3Plugin* plugin);
    Vst3View(const Vst3View&) = delete;
    Vst3View& operator=(const Vst3View&) = delete;

    tresult VST3_CALL queryInterface(const char* iid, void** object) override;
    uint32_t VST3_CALL addRef() override;
    uint32_t VST3_CALL release() override;

    tresult VST3_CALL isPlatformTypeSupported(FIDString type) override;
    tresult VST3_CALL attached(void* parent, FIDString type) override;
    tresult VST3_CALL removed() override;
    tresult VST3_CALL onWheel(float distance) override;
    tresult VST3_CALL onKeyDown(TChar key, int16_t keyCode, int16_t modifiers) override;
    tresult VST3_CALL onKeyUp(TChar key, int16_t keyCode, int16_t modifiers) override;
    tresult VST3_CALL getSize(ViewRect* size) override;
    tresult VST3_CALL onSize(ViewRect* newSize) override;
    tresult VST3_CALL onFocus(TBool state) override;
    tresult VST3_CALL setFrame(IPlugFrame* frame) override;
    tresult VST3_CALL canResize() override;
    tresult VST3_CALL checkSizeConstraint(ViewRect* rect) override;

    // The run loop's calls (Linux).
    void VST3_CALL onFDIsSet(int fd) override;
    void VST3_CALL onTimer() override;

    // The window's events handled, the ticks due run, the editor's changes sent to the host.
    void Pump();
    // Another view opened the editor's window: this one no longer owns it.
    void LoseWindow();

private:
    ~Vst3View();
    void StopDriving();

    std::atomic<uint32_t> mRefs{1};
    Vst3Plugin* mPlugin;
    IPlugFrame* mFrame = nullptr; // the host's, not counted: it outlives the view's attachment
    IRunLoop* mRunLoop = nullptr; // counted while the handlers are registered
    bool mEventHandlerRegistered = false;
    bool mTimerRegistered = false;
    bool mOwnsWindow = false;
    void* mWindow = nullptr; // the editor's window while this view owns it
};

} // namespace vst3

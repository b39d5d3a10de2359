#pragma once
// The LV2 editor binding: the instance's own editor (IGraphics) opened as a child window
// of the host's ui:parent, reached through instance access, as in VST 2. Every call comes
// on the host's user-interface thread; none holds the instance lock while the window
// works. The host's idle calls drive the window (events and the 24 Hz timer, as
// effEditIdle does); after each, what the editor changed (and what the instance changed
// itself: a reaction, a restored state) goes to the host through write_function, so the
// host shows and records it; port_event moves the editor's control when the host changes
// a port.

#include <lv2/core/lv2.h>
#include <lv2/ui/ui.h>

#include <cstddef>
#include <cstdint>
#include <vector>

class IGraphics;
class Lv2Binding;

class Lv2UiBinding
{
public:
    // Null when the host offers no parent window or no instance access to an instance of
    // ours for that plug-in, when another editor of the instance is open, or when no
    // window could be made. *widget: the editor's X11 window.
    static Lv2UiBinding* Create(const char* pluginUri, LV2UI_Write_Function write,
                                LV2UI_Controller controller, LV2UI_Widget* widget,
                                const LV2_Feature* const* features);
    ~Lv2UiBinding(); // closes the window and leaves the instance
    Lv2UiBinding(const Lv2UiBinding&) = delete;
    Lv2UiBinding& operator=(const Lv2UiBinding&) = delete;

    // A port's value as the host holds it (format 0: one float).
    void PortEvent(uint32_t port, uint32_t bufferSize, uint32_t format, const void* buffer);
    // The host's idle call: 0 while the editor stays open, 1 once its window is gone.
    int Idle();
    // Called by the binding as the instance goes: nothing is touched after it.
    void OnBindingGone();

private:
    Lv2UiBinding(Lv2Binding* binding, LV2UI_Write_Function write, LV2UI_Controller controller);
    // Sends the host what changed on the instance's side since the last call.
    void SyncHost();
    void Write(size_t control, float value);

    Lv2Binding* mBinding;
    IGraphics* mGraphics = nullptr;
    LV2UI_Write_Function mWrite;
    LV2UI_Controller mController;
    std::vector<float> mHostValue; // per control port: the host's value as far as we know (NaN: unknown)
    std::vector<float> mParamSeen; // per control port: the parameter's value at the last sync
    std::vector<uint8_t> mChanged; // scratch of SyncHost
};

/*
 * Bridges LV2's C function tables to two C++ objects, one for the plug-in and one for its editor.
 * Asking for a descriptor stores the module and returns a static table; Instantiate then builds an
 * instance from that module, and later callbacks recover the binding from the host's handle and
 * forward to it. The editor's callbacks do the same with their own handle and do not touch the
 * stored module. State and idle support are reached through the extension-data lookups.
 */
#include "host/lv2/Lv2Descriptors.h"

#include "host/IPlugBase.h"
#include "host/lv2/Lv2Binding.h"
#include "host/lv2/Lv2UiBinding.h"

#include <lv2/state/state.h>

#include <cstring>

namespace
{

// Not owned. Both descriptor functions set it before they return, so it is in place before a host
// can reach Instantiate, its one reader.
const Lv2Module* gModule = nullptr;

LV2_Handle Instantiate(const LV2_Descriptor* descriptor, double sampleRate, const char* bundlePath,
                       const LV2_Feature* const* features)
{
    (void)descriptor;
    (void)bundlePath;
    try
    {
        if (!gModule || !gModule->createInstance || !gModule->info) return nullptr;
        Lv2Binding* binding =
            Lv2Binding::Create(gModule->createInstance(), *gModule->info, sampleRate, features);
        // The host gets what HostHandle() returns, which need not be the binding's address, so
        // callbacks must go through Lv2Binding::Of and not cast the handle.
        return binding ? binding->HostHandle() : nullptr;
    }
    catch (...)
    {
        return nullptr;
    }
}

void ConnectPort(LV2_Handle instance, uint32_t port, void* data)
{
    if (Lv2Binding* binding = Lv2Binding::Of(instance)) binding->ConnectPort(port, data);
}

void Activate(LV2_Handle instance)
{
    if (Lv2Binding* binding = Lv2Binding::Of(instance)) binding->Activate();
}

void Run(LV2_Handle instance, uint32_t frames)
{
    Lv2Binding* binding = Lv2Binding::Of(instance);
    if (!binding) return;
    // The callback returns void, so an exception can only be dropped here; it must not unwind into
    // the host's C code.
    try
    {
        binding->Run(frames);
    }
    catch (...)
    {
    }
}

void Deactivate(LV2_Handle instance)
{
    if (Lv2Binding* binding = Lv2Binding::Of(instance)) binding->Deactivate();
}

void Cleanup(LV2_Handle instance)
{
    // Deleting null does nothing, so a null from Of needs no check.
    delete Lv2Binding::Of(instance);
}

LV2_State_Status Save(LV2_Handle instance, LV2_State_Store_Function store, LV2_State_Handle handle,
                      uint32_t flags, const LV2_Feature* const* features)
{
    Lv2Binding* binding = Lv2Binding::Of(instance);
    if (!binding) return LV2_STATE_ERR_UNKNOWN;
    try
    {
        return binding->Save(store, handle, flags, features);
    }
    catch (...)
    {
        return LV2_STATE_ERR_UNKNOWN;
    }
}

LV2_State_Status Restore(LV2_Handle instance, LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle,
                         uint32_t flags, const LV2_Feature* const* features)
{
    Lv2Binding* binding = Lv2Binding::Of(instance);
    if (!binding) return LV2_STATE_ERR_UNKNOWN;
    try
    {
        return binding->Restore(retrieve, handle, flags, features);
    }
    catch (...)
    {
        return LV2_STATE_ERR_UNKNOWN;
    }
}

// Handed out by address, so it must live as long as the module is loaded.
const LV2_State_Interface kStateInterface = {&Save, &Restore};

const void* ExtensionData(const char* uri)
{
    if (uri && std::strcmp(uri, LV2_STATE__interface) == 0) return &kStateInterface;
    return nullptr;
}

LV2UI_Handle InstantiateUi(const LV2UI_Descriptor* descriptor, const char* pluginUri, const char* bundlePath,
                           LV2UI_Write_Function write, LV2UI_Controller controller, LV2UI_Widget* widget,
                           const LV2_Feature* const* features)
{
    (void)descriptor;
    (void)bundlePath;
    try
    {
        return Lv2UiBinding::Create(pluginUri, write, controller, widget, features);
    }
    catch (...)
    {
        return nullptr;
    }
}

void CleanupUi(LV2UI_Handle handle)
{
    delete static_cast<Lv2UiBinding*>(handle);
}

void PortEvent(LV2UI_Handle handle, uint32_t port, uint32_t bufferSize, uint32_t format, const void* buffer)
{
    if (!handle) return;
    try
    {
        static_cast<Lv2UiBinding*>(handle)->PortEvent(port, bufferSize, format, buffer);
    }
    catch (...)
    {
    }
}

int Idle(LV2UI_Handle handle)
{
    // Nonzero tells the host that the editor is closed, so a null handle or an exception reports
    // that too.
    if (!handle) return 1;
    try
    {
        return static_cast<Lv2UiBinding*>(handle)->Idle();
    }
    catch (...)
    {
        return 1;
    }
}

const LV2UI_Idle_Interface kIdleInterface = {&Idle};

const void* UiExtensionData(const char* uri)
{
    if (uri && std::strcmp(uri, LV2_UI__idleInterface) == 0) return &kIdleInterface;
    return nullptr;
}

} // namespace

const LV2_Descriptor* Lv2PluginDescriptor(const Lv2Module& module)
{
    gModule = &module;
    // Filled once, on the first call, in the field order of LV2_Descriptor; module.info must not
    // be null here.
    static const LV2_Descriptor descriptor = {module.info->uri, &Instantiate, &ConnectPort,  &Activate, &Run,
                                              &Deactivate,      &Cleanup,     &ExtensionData};
    return &descriptor;
}

const LV2UI_Descriptor* Lv2UiDescriptor(const Lv2Module& module)
{
    gModule = &module;
    static const LV2UI_Descriptor descriptor = {module.info->uiUri, &InstantiateUi, &CleanupUi, &PortEvent,
                                                &UiExtensionData};
    return &descriptor;
}

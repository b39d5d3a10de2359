#pragma once
// The descriptors an LV2 module hands its host: one plug-in (LV2_Descriptor) and its
// editor (LV2UI_Descriptor), whose functions turn the host's calls into Lv2Binding and
// Lv2UiBinding calls. Nothing escapes into the host: a failure is a null handle or an
// error status. The module's entry file (module/Lv2Entry.cpp) gives the instance factory
// and the plug-in's facts once, before the host's first call.

#include "host/lv2/Lv2Ports.h"

#include <lv2/core/lv2.h>
#include <lv2/ui/ui.h>

#include <memory>

class IPlugBase;

struct Lv2Module
{
    // A new instance with its editor; null when none could be made.
    std::unique_ptr<IPlugBase> (*createInstance)() = nullptr;
    const Lv2PluginInfo* info = nullptr;
};

// The descriptors for `module` (which must outlive them; a static of the entry file).
const LV2_Descriptor* Lv2PluginDescriptor(const Lv2Module& module);
const LV2UI_Descriptor* Lv2UiDescriptor(const Lv2Module& module);

// The LV2 module entry: lv2_descriptor hands the host the plug-in, lv2ui_descriptor its
// editor, both in this one binary (the editor reaches its instance through instance
// access). These are the only symbols the module exports; everything else is built with
// hidden visibility.

#include "host/lv2/Lv2Descriptors.h"
#include "module/Lv2Plugin.h"
#include "module/ZorveltModule.h"

#include <memory>

namespace
{

std::unique_ptr<IPlugBase> CreateInstance()
{
    return CreateZorvelt(); // null on failure; nothing escapes
}

const Lv2Module& Module()
{
    static const Lv2Module module = {&CreateInstance, &ZorveltLv2Info()};
    return module;
}

} // namespace

extern "C" __attribute__((visibility("default"))) const LV2_Descriptor* lv2_descriptor(uint32_t index)
{
    return index == 0 ? Lv2PluginDescriptor(Module()) : nullptr;
}

extern "C" __attribute__((visibility("default"))) const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index)
{
    return index == 0 ? Lv2UiDescriptor(Module()) : nullptr;
}

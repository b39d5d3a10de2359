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

#if defined(__GLIBCXX__)
// The C++ run-time linked into this module allocates an emergency pool for exceptions
// thrown when the heap is exhausted (about 70 KB) as it loads, and never frees it. Hosts
// load and unload a plug-in again and again (a plug-in scan does): the pool goes back
// to the heap when the module is unloaded, after every other destructor of the module.
namespace __gnu_cxx
{
void __freeres() noexcept; // the run-time's own release call (no header declares it)
}
namespace
{
__attribute__((destructor)) void ReleaseRunTimePool()
{
    __gnu_cxx::__freeres();
}
} // namespace
#endif

// The VST 2 module entry: VSTPluginMain (and "main", the name older hosts look up)
// create one instance with its editor and hand its binding's effect record to the host.
// These are the only symbols the module exports; everything else is built with hidden
// visibility.

#include "host/vst2/VstBinding.h"
#include "module/ZorveltModule.h"

#if defined(_WIN32)
#define ZORVELT_EXPORT extern "C" __declspec(dllexport)
#define ZORVELT_CALL __cdecl
#else
#define ZORVELT_EXPORT extern "C" __attribute__((visibility("default")))
#define ZORVELT_CALL
#endif

namespace
{

VstEffectRecord* CreateInstance(VstHostCallback hostCallback)
{
    try
    {
        return VstBinding::Create(CreateZorvelt(), hostCallback);
    }
    catch (...)
    {
        return nullptr; // nothing may escape into the host
    }
}

} // namespace

ZORVELT_EXPORT VstEffectRecord* ZORVELT_CALL VSTPluginMain(VstHostCallback hostCallback)
{
    return CreateInstance(hostCallback);
}

// Older hosts look the entry up as "main": the same function under a second name.
// On Windows a linker directive exports it (both arches; on 32-bit the C name is decorated
// and an asm-labelled dllexport could not be found). Elsewhere an alias carries the symbol
// "main"; its C++ name differs so the rules for ::main do not apply.
#if defined(_WIN32)
__asm__(".section .drectve\n\t.ascii \" -export:main=VSTPluginMain\"\n\t.text");
#else
extern "C" __attribute__((visibility("default"), alias("VSTPluginMain"))) VstEffectRecord*
LegacyMain(VstHostCallback hostCallback) __asm__("main");
#endif

// The module entry: VSTPluginMain (and "main", the name older hosts look up)
// create one instance and hand its effect record to the host. These are the only
// symbols the module exports; everything else is built with hidden visibility.

#include "host/Lockable.h"
#include "plugin/Zorvelt.h"

#include <new>

#if defined(_WIN32)
#define ZORVELT_EXPORT extern "C" __declspec(dllexport)
#define ZORVELT_CALL __cdecl
#else
#define ZORVELT_EXPORT extern "C" __attribute__((visibility("default")))
#define ZORVELT_CALL
#endif

namespace
{

// Serialises instance creation across the process; made on first use and
// destroyed when the module unloads.
CriticalSection& CreationLock()
{
    static CriticalSection section;
    return section;
}

VstEffectRecord* CreateInstance(VstHostCallback hostCallback)
{
    MutexLock lock(&CreationLock());
    Zorvelt* plug = nullptr;
    try
    {
        IPlugInstanceInfo info;
        info.mHostCallback = hostCallback;
        plug = new Zorvelt(info);
    }
    catch (...)
    {
        return nullptr; // nothing may escape into the host
    }
    plug->EnsureDefaultPreset();
    return plug->GetEffectRecord();
}

} // namespace

ZORVELT_EXPORT VstEffectRecord* ZORVELT_CALL VSTPluginMain(VstHostCallback hostCallback)
{
    return CreateInstance(hostCallback);
}

// Older hosts look the entry up as "main". The C++ name differs so that the rules for
// ::main do not apply; the symbol the linker sees is "main".
#if defined(_WIN32) && (defined(__i386__) || defined(_M_IX86))
// 32-bit Windows decorates C names with "_": the symbol is "_main", exported undecorated
// as "main" (a dllexport of an asm-labelled name would look for "__main").
extern "C" VstEffectRecord* ZORVELT_CALL LegacyMain(VstHostCallback hostCallback) __asm__("_main");
__asm__(".section .drectve\n\t.ascii \" -export:main\"\n\t.text");
#else
ZORVELT_EXPORT VstEffectRecord* ZORVELT_CALL LegacyMain(VstHostCallback hostCallback) __asm__("main");
#endif

VstEffectRecord* ZORVELT_CALL LegacyMain(VstHostCallback hostCallback) { return CreateInstance(hostCallback); }

#if defined(_WIN32)
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) gZorveltModuleHandle = instance;
    return TRUE;
}
#endif

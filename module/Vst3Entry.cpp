// The VST 3 module entry: GetPluginFactory hands out the factory of the one class, whose
// objects are made with CreateZorvelt; ModuleEntry / ModuleExit (Linux) and InitDll /
// ExitDll (Windows) are the load and unload calls hosts make. These are the only symbols
// the module exports; everything else is built with hidden visibility.

#include "host/vst3/Vst3Factory.h"
#include "module/ZorveltModule.h"

#if defined(_WIN32)
#include <windows.h>
#define ZORVELT_EXPORT extern "C" __declspec(dllexport)
#else
#define ZORVELT_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace
{

std::unique_ptr<IPlugBase> MakeInstance()
{
    return CreateZorvelt(); // null when it could not be made; nothing escapes
}

// The class id hosts derive from the VST 2 plug-in (unique ID 'Zvlt', name "zorvelt"):
// "VST", the unique ID, the name's first nine characters in lower case. Hosts that move a
// project from the VST 2 plug-in to a VST 3 one look for this id.
constexpr vst3::Uid kClassId = vst3::MakeUid(0x5653545A, 0x766C747A, 0x6F727665, 0x6C740000);

// Names and version as the VST 2 plug-in gives them (effect name, vendor, version 0.5.5).
const vst3::ClassDescription kDescription{
    kClassId, "Zorvelt", "Veldtrane", "", "", "0.5.5", "Instrument|Sampler", &MakeInstance,
};

} // namespace

ZORVELT_EXPORT vst3::IPluginFactory* VST3_CALL GetPluginFactory()
{
    try
    {
        vst3::Vst3Factory* factory = vst3::Vst3Factory::Get(kDescription);
        factory->addRef();
        return factory;
    }
    catch (...)
    {
        return nullptr;
    }
}

#if defined(_WIN32)
ZORVELT_EXPORT bool VST3_CALL InitDll()
{
    return true;
}

ZORVELT_EXPORT bool VST3_CALL ExitDll()
{
    return true;
}

#else
ZORVELT_EXPORT bool ModuleEntry(void* sharedLibraryHandle)
{
    (void)sharedLibraryHandle;
    return true;
}

ZORVELT_EXPORT bool ModuleExit()
{
    return true;
}
#endif

// A plug-in binary of the framework's test instance with the test editor: what the
// window suites load through our VST 2 host, as a host loads a plug-in, to drive the
// editor across the binary's boundary. Exports VSTPluginMain only.
#include "../TestEditor.h"

#if defined(_WIN32)
#define TEST_PLUG_EXPORT extern "C" __declspec(dllexport)
#else
#define TEST_PLUG_EXPORT extern "C" __attribute__((visibility("default")))
#endif

TEST_PLUG_EXPORT VstEffectRecord* VSTPluginMain(VstHostCallback host)
{
    auto* plug = new TestPlug(3, true, "1-1 2-2", host);
    BuildTestEditor(*plug);
    return plug->Effect();
}

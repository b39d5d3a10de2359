#include "module/ZorveltModule.h"

#include "base/Lockable.h"
#include "editor/ZorveltEditor.h"

namespace
{

// Serialises instance creation across the process; made on first use and destroyed when
// the module unloads.
CriticalSection& CreationLock()
{
    static CriticalSection section;
    return section;
}

} // namespace

std::unique_ptr<Zorvelt> CreateZorvelt()
{
    MutexLock lock(&CreationLock());
    try
    {
        auto plug = std::make_unique<Zorvelt>(&ZorveltEditor::Create);
        plug->EnsureDefaultPreset();
        return plug;
    }
    catch (...)
    {
        return nullptr; // nothing may escape into the host
    }
}

#if defined(_WIN32)
// Every plug-in binary's module handle, for the editor's image resources.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) gZorveltModuleHandle = instance;
    return TRUE;
}
#endif

#if !defined(_WIN32) && defined(__GLIBCXX__)
// The C++ run-time linked into each plug-in binary allocates an emergency pool for
// exceptions thrown when the heap is exhausted (about 70 KB) as it loads, and never frees
// it. Hosts load and unload a plug-in again and again (a plug-in scan does): the pool goes
// back to the heap when the module is unloaded, after every other destructor of the module.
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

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

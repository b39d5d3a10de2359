/*
 * Loads plug-in binaries, looks up their exported symbols and unloads them, with one set of
 * functions per platform chosen at compile time. The module travels as an opaque void*, so callers
 * need no platform types.
 */
#include "tools/hosting/ModuleLoader.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace hosting
{

#ifdef _WIN32

void* OpenModule(const std::string& path, std::string* error)
{
    HMODULE module = LoadLibraryA(path.c_str());
    if (!module && error) *error = "cannot load " + path + " (error " + std::to_string(GetLastError()) + ")";
    return reinterpret_cast<void*>(module);
}

void* FindSymbol(void* module, const char* name)
{
    if (!module) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

void CloseModule(void* module)
{
    if (module) FreeLibrary(static_cast<HMODULE>(module));
}

#else

void* OpenModule(const std::string& path, std::string* error)
{
    // Local symbols, resolved now: a plug-in must not leak its names into the host.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module && error)
    {
        // Read once and kept, because dlerror clears its message when read; it may also return
        // null, which must not reach the string concatenation.
        const char* reason = dlerror();
        *error = "cannot load " + path + ": " + (reason ? reason : "unknown error");
    }
    return module;
}

void* FindSymbol(void* module, const char* name)
{
    // On Linux a null handle equals RTLD_DEFAULT, so dlsym would search the host's own symbols.
    if (!module) return nullptr;
    return dlsym(module, name);
}

void CloseModule(void* module)
{
    if (module) dlclose(module);
}

#endif

} // namespace hosting

#pragma once
// Loading a plug-in binary and finding its entry point: the one platform-specific
// piece of the hosting library (dlopen on Linux, LoadLibrary under Windows).

#include <string>

namespace hosting
{

// Opens the binary at path; null with a message in *error on failure.
void* OpenModule(const std::string& path, std::string* error);
// The address of an exported symbol, or null.
void* FindSymbol(void* module, const char* name);
void CloseModule(void* module);

} // namespace hosting

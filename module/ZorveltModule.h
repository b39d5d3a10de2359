#pragma once
// Where the plug-in binary is put together: the instance with its editor, made the same way
// for every plug-in format's entry point (module/Vst2Entry.cpp ...).

#include "plugin/Zorvelt.h"

#include <memory>

// A new instance with its editor, or null when it could not be made (nothing escapes).
// Instances are made one at a time across the process.
std::unique_ptr<Zorvelt> CreateZorvelt();

#pragma once
// The framework's locks live below every layer (base/Lockable.h); this name stays for the
// framework's own sources.

#include "base/Lockable.h"

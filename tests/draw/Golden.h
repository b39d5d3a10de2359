#pragma once
// Golden pictures: a rectangle of the surface compared pixel for pixel with
// tests/draw/golden/<name>.png. With ZORVELT_UPDATE_GOLDEN=1 in the environment the
// picture is written as the new golden instead (and the check passes); a mismatch
// writes <name>.actual.png beside the golden and names the first pixel that differs.

#include "host/IPlugStructs.h"

#include <gtest/gtest.h>
#include <string>

class Surface;

namespace golden
{

::testing::AssertionResult Matches(const Surface& surface, const IRECT& r, const std::string& name);

} // namespace golden

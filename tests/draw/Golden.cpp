/*
 * Copies a rectangle of a surface into an image, then either stores that image as the golden or
 * compares it with the stored one, depending on the environment. The comparison gathers its
 * verdict in one string: empty means equal, and other text is the reason for the failure. A pass
 * also deletes the .actual.png that an earlier mismatch may have left.
 */
#include "Golden.h"

#include "host/draw/Bitmap.h"
#include "host/draw/Surface.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace golden
{

namespace
{

std::string Folder()
{
    return std::string(ZORVELT_SOURCE_DIR) + "/tests/draw/golden/";
}

bool Updating()
{
    const char* flag = std::getenv("ZORVELT_UPDATE_GOLDEN");
    // A value other than exactly "1", such as "true", leaves the comparison on.
    return flag && std::strcmp(flag, "1") == 0;
}

std::string Hex(uint32_t v)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(v));
    return text;
}

} // namespace

::testing::AssertionResult Matches(const Surface& surface, const IRECT& r, const std::string& name)
{
    Image actual;
    actual.width = r.W();
    actual.height = r.H();
    // Row by row from the rectangle's own corner, so a reported position is relative to r: index
    // 50 at width 48 is pixel (2, 1).
    for (int y = r.T; y < r.B; ++y)
        for (int x = r.L; x < r.R; ++x) actual.argb.push_back(surface.Pixel(x, y));
    const std::string expectedPath = Folder() + name + ".png";
    const std::string actualPath = Folder() + name + ".actual.png";
    if (Updating())
    {
        if (!WritePngFile(expectedPath.c_str(), actual, false))
            return ::testing::AssertionFailure() << "cannot write " << expectedPath;
        std::remove(actualPath.c_str());
        return ::testing::AssertionSuccess();
    }
    Image expected;
    // The sizes are compared before the pixels, so one index is valid in both images and means the
    // same position.
    std::string difference;
    if (!ReadPngFile(expectedPath.c_str(), expected))
        difference = "no golden " + expectedPath + " (ZORVELT_UPDATE_GOLDEN=1 writes it)";
    else if (expected.width != actual.width || expected.height != actual.height)
        difference = "size " + std::to_string(actual.width) + " x " + std::to_string(actual.height) +
                     ", golden " + std::to_string(expected.width) + " x " + std::to_string(expected.height);
    else
        for (size_t i = 0; i < actual.argb.size() && difference.empty(); ++i)
            if (actual.argb[i] != expected.argb[i])
                difference = "pixel (" + std::to_string(i % actual.width) + ", " +
                             std::to_string(i / actual.width) + ") is " + Hex(actual.argb[i]) + ", golden " +
                             Hex(expected.argb[i]);
    if (difference.empty())
    {
        std::remove(actualPath.c_str());
        return ::testing::AssertionSuccess();
    }
    WritePngFile(actualPath.c_str(), actual, false);
    return ::testing::AssertionFailure()
           << name << ": " << difference << "; the picture drawn is " << actualPath;
}

} // namespace golden

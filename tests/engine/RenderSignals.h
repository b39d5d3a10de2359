#pragma once
// Test clips of the render suites (a cosine on a bin centre, a clip with clicks) and the
// check of a silent block.

#include "engine/EngineSizes.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace rendersignals
{

inline std::vector<double> Sine(int32_t length, int32_t bin, double amplitude, double phase = 0.3)
{
    constexpr double kPi = 3.14159265358979323846;
    std::vector<double> x(static_cast<size_t>(length));
    for (int32_t n = 0; n < length; ++n)
        x[static_cast<size_t>(n)] = amplitude * std::cos(2 * kPi * bin * n / kAnalysisSize + phase);
    return x;
}

// A clip with a transient every few hops, so the contour is not flat.
inline std::vector<double> Clicks(int32_t length)
{
    std::vector<double> x = Sine(length, 40, 0.2);
    for (int32_t n = 0; n < length; n += 5 * kHop)
        for (int32_t m = 0; m < 64 && n + m < length; ++m)
            x[static_cast<size_t>(n + m)] += (m % 2 ? 0.8 : -0.8);
    return x;
}

// Both outputs of a block all zeros.
inline bool Silent(const std::vector<double>& out0, const std::vector<double>& out1)
{
    for (double v : out0)
        if (v != 0.0) return false;
    for (double v : out1)
        if (v != 0.0) return false;
    return true;
}

} // namespace rendersignals

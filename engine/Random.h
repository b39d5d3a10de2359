#pragma once
// The instance's one random generator: a multiply-with-carry generator on two 32-bit
// words. The blur's frame choice, the wander's excursions and the random jump all draw
// from the same stream, in the order they run.

#include <cstdint>

// The double nearest 1 / (2^32 - 1): a result times it is uniform in [0, 1], both ends possible.
constexpr double kMwcUniformScale = 1.0 / 4294967295.0;

// The step on the two state words (kernels keep them in registers over a loop).
inline uint32_t MwcNext(uint32_t& z, uint32_t& w)
{
    z = 36969u * (z & 0xFFFFu) + (z >> 16);
    w = 18000u * (w & 0xFFFFu) + (w >> 16);
    return (z << 16) + w;
}

inline double MwcUniform(uint32_t& z, uint32_t& w)
{
    return static_cast<double>(MwcNext(z, w)) * kMwcUniformScale;
}

struct MwcRandom
{
    uint32_t z = 0xFFFFEDCB;
    uint32_t w = 0x00001234;

    uint32_t Next() { return MwcNext(z, w); }
    double Uniform() { return MwcUniform(z, w); }
};

#pragma once
// Pixel arithmetic shared by the surface and the text renderer. Pixels are
// 0xAARRGGBB; bitmaps hold premultiplied alpha, the surface is opaque.

#include <cstdint>

namespace draw
{

constexpr uint32_t kOpaque = 0xFF000000u;

constexpr int ClampChannel(int v)
{
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

// a * b / 255, rounded to nearest, for a, b in 0 ... 255.
constexpr uint32_t Mul255(uint32_t a, uint32_t b)
{
    const uint32_t t = a * b + 128u;
    return (t + (t >> 8)) >> 8;
}

// An alpha of 0 ... 255 as a mixing weight of 0 ... 256 (alpha x 256 / 255 rounded up),
// so that 255 replaces the pixel outright and 127 mixes exactly half and half.
constexpr uint32_t AlphaToWeight(int alpha)
{
    return (static_cast<uint32_t>(alpha) * 256u + 254u) / 255u;
}

// Mixes an opaque colour into an opaque pixel with weight w (0 ... 256):
// (src * w + dst * (256 - w) + 128) / 256 per channel.
constexpr uint32_t Mix(uint32_t dst, uint32_t src, uint32_t w)
{
    const uint32_t iw = 256u - w;
    const uint32_t r = (((src >> 16) & 0xFFu) * w + ((dst >> 16) & 0xFFu) * iw + 128u) >> 8;
    const uint32_t g = (((src >> 8) & 0xFFu) * w + ((dst >> 8) & 0xFFu) * iw + 128u) >> 8;
    const uint32_t b = ((src & 0xFFu) * w + (dst & 0xFFu) * iw + 128u) >> 8;
    return kOpaque | (r << 16) | (g << 8) | b;
}

// Premultiplied source over an opaque pixel.
constexpr uint32_t Over(uint32_t dst, uint32_t src)
{
    const uint32_t inv = 255u - (src >> 24);
    const uint32_t r = ((src >> 16) & 0xFFu) + Mul255((dst >> 16) & 0xFFu, inv);
    const uint32_t g = ((src >> 8) & 0xFFu) + Mul255((dst >> 8) & 0xFFu, inv);
    const uint32_t b = (src & 0xFFu) + Mul255(dst & 0xFFu, inv);
    return kOpaque | (r << 16) | (g << 8) | b;
}

// A premultiplied pixel with its opacity scaled by k (0 ... 255).
constexpr uint32_t Scale(uint32_t p, uint32_t k)
{
    return (Mul255(p >> 24, k) << 24) | (Mul255((p >> 16) & 0xFFu, k) << 16) |
           (Mul255((p >> 8) & 0xFFu, k) << 8) | Mul255(p & 0xFFu, k);
}

} // namespace draw

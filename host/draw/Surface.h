#pragma once
// The editor's drawing surface: width x height opaque pixels 0xAARRGGBB (alpha
// always 255) and the drawing operations the controls use. Every operation writes
// only inside the surface and inside the current clip rectangle, whatever
// coordinates it is given (set pixel included: a pixel off the surface is dropped).
// User-interface thread only; it takes no lock.

#include "host/IPlugStructs.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class Bitmap;

class Surface
{
public:
    Surface(int width, int height);

    int Width() const { return mWidth; }
    int Height() const { return mHeight; }
    uint32_t Pixel(int x, int y) const; // 0 off the surface
    const std::vector<uint32_t>& Pixels() const { return mPixels; }

    // Drawing stays inside r (cut to the surface) until the next SetClip or ResetClip.
    void SetClip(const IRECT& r);
    void ResetClip() { mClip = IRECT(0, 0, mWidth, mHeight); }
    const IRECT& Clip() const { return mClip; }

    // Fills r (right and bottom exclusive); alpha 255 overwrites, 127 mixes half and half
    // ((colour + pixel + 1) / 2 per channel), 0 leaves the pixels.
    void FillRect(const IColor& c, const IRECT& r);
    // One-pixel outline along the border of r: rows T and B - 1 from L to R - 1, columns L and
    // R - 1 from T to B - 1, each pixel blended once.
    void OutlineRect(const IColor& c, const IRECT& r);
    // Writes one pixel in the colour, without blending.
    void SetPixel(const IColor& c, int x, int y);
    // The same for a colour already in the surface's format (0x..RRGGBB; the pixel is opaque).
    void SetPixelArgb(uint32_t argb, int x, int y)
    {
        if (x < mClip.L || x >= mClip.R || y < mClip.T || y >= mClip.B) return;
        MutableRow(y)[x] = argb | 0xFF000000u;
    }
    // One-pixel line between the pixels that hold the two points (coordinates cut toward
    // zero), both ends included, without antialiasing; blended with the colour's alpha.
    void DrawLine(const IColor& c, float x1, float y1, float x2, float y2);
    // Draws frame `frame` (1-based, limited to 1 ... frames) of a bitmap of `frames` stacked
    // frames at the top-left of dest: the source rows start at trunc(height * (frame - 1) /
    // frames + 0.5); at most dest's size and what the bitmap holds from there are copied,
    // composited over the surface with the bitmap's alpha, its opacity scaled by weight
    // (255: as it is).
    void DrawBitmapFrame(const Bitmap& bitmap, int frames, const IRECT& dest, int frame, int weight = 255);
    // Blends the colour through an 8-bit coverage mask (w x h, `pitch` bytes a row) whose
    // top-left lands at (x, y), inside `bounds` as well as the clip.
    void BlendMask(const uint8_t* mask, int pitch, int w, int h, int x, int y, const IColor& c,
                   const IRECT& bounds);

private:
    // r cut to the clip rectangle; empty when nothing is left.
    IRECT Clipped(const IRECT& r) const;
    const uint32_t* Row(int y) const { return mPixels.data() + static_cast<size_t>(y) * mWidth; }
    uint32_t* MutableRow(int y) { return mPixels.data() + static_cast<size_t>(y) * mWidth; }
    // Blends or writes one pixel that may lie anywhere.
    void PlotClipped(int x, int y, uint32_t colour, uint32_t weight);

    int mWidth;
    int mHeight;
    IRECT mClip;
    std::vector<uint32_t> mPixels;
};

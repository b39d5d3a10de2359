#pragma once
// Decoded images: pixels in memory, PNG decoding and writing with libpng.

#include <cstddef>
#include <cstdint>
#include <vector>

// Pixels 0xAARRGGBB, row by row, with straight (not premultiplied) alpha: what a PNG holds.
struct Image
{
    int width = 0;
    int height = 0;
    std::vector<uint32_t> argb;

    uint32_t At(int x, int y) const { return argb[static_cast<size_t>(y) * width + x]; }
};

// Decodes a PNG held in memory; false (and an empty image) for anything that is not a
// readable PNG or is larger than 16384 pixels on a side.
bool DecodePng(const void* data, size_t size, Image& out);
bool ReadPngFile(const char* path, Image& out);
// Writes the image as an 8-bit RGBA PNG (RGB when withAlpha is false). False on failure.
bool WritePngFile(const char* path, const Image& image, bool withAlpha = true);

// An image ready to draw: premultiplied alpha, frames stacked vertically (the frame
// count belongs to whoever draws it). Immutable once made, so the editor thread reads it
// without a lock.
class Bitmap
{
public:
    Bitmap() = default;
    explicit Bitmap(const Image& image);

    int Width() const { return mWidth; }
    int Height() const { return mHeight; }
    const uint32_t* Row(int y) const { return mPixels.data() + static_cast<size_t>(y) * mWidth; }
    // True when no pixel is translucent: drawn at full weight it is a plain copy.
    bool Opaque() const { return mOpaque; }

private:
    int mWidth = 0;
    int mHeight = 0;
    bool mOpaque = true;
    std::vector<uint32_t> mPixels;
};

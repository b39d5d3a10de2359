/*
 * Converts between PNG data, straight-alpha Image pixels and the premultiplied pixels of a Bitmap,
 * using libpng's simplified API. Both readers prepare a png_image, let libpng parse the header and
 * hand over to FinishRead, which checks the size and unpacks the pixels. A failed read leaves the
 * caller with an empty Image. Writing runs the other way, from Image to packed bytes to file.
 */
#include "host/draw/Bitmap.h"

#include "host/draw/Blend.h"

#include <cstring>
#include <png.h>

namespace
{

constexpr png_uint_32 kMaxSide = 16384;

// Expects a png whose begin_read call succeeded, so libpng holds reader state that must be
// released on each way out.
bool FinishRead(png_image& png, Image& out)
{
    out = Image();
    // Checked before anything is allocated: at the limit the RGBA buffer is 16384 x 16384 x 4
    // bytes, 1 GiB.
    if (png.width == 0 || png.height == 0 || png.width > kMaxSide || png.height > kMaxSide)
    {
        png_image_free(&png);
        return false;
    }
    // Must be set before PNG_IMAGE_SIZE, which derives the byte count from the format.
    png.format = PNG_FORMAT_RGBA;
    std::vector<unsigned char> bytes(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, bytes.data(), 0, nullptr))
    {
        png_image_free(&png);
        return false;
    }
    out.width = static_cast<int>(png.width);
    out.height = static_cast<int>(png.height);
    out.argb.resize(static_cast<size_t>(out.width) * out.height);
    const unsigned char* p = bytes.data();
    for (uint32_t& pixel : out.argb)
    {
        // Bytes arrive as R, G, B, A: 10 20 30 80 (hex) becomes 0x80102030.
        pixel = (uint32_t{p[3]} << 24) | (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
        p += 4;
    }
    return true;
}

} // namespace

bool DecodePng(const void* data, size_t size, Image& out)
{
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!data || size == 0 || !png_image_begin_read_from_memory(&png, data, size))
    {
        out = Image();
        return false;
    }
    return FinishRead(png, out);
}

bool ReadPngFile(const char* path, Image& out)
{
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!path || !png_image_begin_read_from_file(&png, path))
    {
        out = Image();
        return false;
    }
    return FinishRead(png, out);
}

bool WritePngFile(const char* path, const Image& image, bool withAlpha)
{
    // libpng reads width x height pixels from a buffer sized by argb, so a mismatch would run past
    // its end.
    if (!path || image.width <= 0 || image.height <= 0 ||
        image.argb.size() != static_cast<size_t>(image.width) * image.height)
        return false;
    const int channels = withAlpha ? 4 : 3;
    std::vector<unsigned char> bytes(image.argb.size() * channels);
    unsigned char* p = bytes.data();
    for (const uint32_t pixel : image.argb)
    {
        *p++ = static_cast<unsigned char>(pixel >> 16);
        *p++ = static_cast<unsigned char>(pixel >> 8);
        *p++ = static_cast<unsigned char>(pixel);
        if (withAlpha) *p++ = static_cast<unsigned char>(pixel >> 24);
    }
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    png.format = withAlpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    const bool ok = png_image_write_to_file(&png, path, 0, bytes.data(), 0, nullptr) != 0;
    png_image_free(&png);
    return ok;
}

// Row() steps by width, so image.argb must hold width x height pixels.
Bitmap::Bitmap(const Image& image) : mWidth(image.width), mHeight(image.height), mPixels(image.argb.size())
{
    for (size_t i = 0; i < mPixels.size(); ++i)
    {
        const uint32_t p = image.argb[i];
        const uint32_t a = p >> 24;
        if (a != 255) mOpaque = false;
        // Half-transparent red 0x80FF0000 is stored as 0x80800000.
        mPixels[i] = (a << 24) | (draw::Mul255((p >> 16) & 0xFFu, a) << 16) |
                     (draw::Mul255((p >> 8) & 0xFFu, a) << 8) | draw::Mul255(p & 0xFFu, a);
    }
}

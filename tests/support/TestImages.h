#pragma once
// Images made inside the tests: stacked frames of flat colours, and the framework's
// bitmap record over a decoded bitmap. Header-only, for the suites that link the
// drawing layer.

#include "host/IPlugStructs.h"
#include "host/draw/Bitmap.h"

#include <cstdint>
#include <vector>

namespace testimages
{

// frames.size() frames of w x h, frame i filled with frames[i] (0xAARRGGBB, straight alpha).
inline Image FlatFrames(int w, int h, const std::vector<uint32_t>& frames)
{
    Image image;
    image.width = w;
    image.height = h * static_cast<int>(frames.size());
    for (const uint32_t colour : frames)
        image.argb.insert(image.argb.end(), static_cast<size_t>(w) * h, colour);
    return image;
}

// The framework's record of a bitmap of `frames` frames; the bitmap must outlive it.
inline IBitmap Record(const Bitmap& bitmap, int frames)
{
    IBitmap record;
    record.mData = const_cast<Bitmap*>(&bitmap);
    record.W = bitmap.Width();
    record.H = bitmap.Height();
    record.N = frames;
    return record;
}

} // namespace testimages

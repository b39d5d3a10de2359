/*
 * Draws rectangles, lines, bitmap frames and coverage masks in software into a buffer of opaque
 * pixels. SetClip keeps the clip rectangle inside the surface, and the drawing methods cut their
 * area, or test each pixel, against it before touching a row; that is what keeps the inner loops
 * in bounds. Colours are clamped and split into an opaque colour and a mixing weight, while
 * bitmaps arrive premultiplied and go through Over instead.
 */
#include "host/draw/Surface.h"

#include "host/draw/Bitmap.h"
#include "host/draw/Blend.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace
{

uint32_t OpaqueColour(const IColor& c)
{
    return draw::kOpaque | (static_cast<uint32_t>(draw::ClampChannel(c.R)) << 16) |
           (static_cast<uint32_t>(draw::ClampChannel(c.G)) << 8) |
           static_cast<uint32_t>(draw::ClampChannel(c.B));
}

// Alpha 255 gives 256, the value the callers test for to overwrite a pixel without mixing.
uint32_t Weight(const IColor& c)
{
    return draw::AlphaToWeight(draw::ClampChannel(c.A));
}

// Inverted rectangles count as empty too, so an intersection of disjoint areas needs no separate
// test.
bool Empty(const IRECT& r)
{
    return r.R <= r.L || r.B <= r.T;
}

// Cuts the segment to the square [-limit, limit]^2 (Liang-Barsky); false when nothing is left.
bool CutSegment(double& ax, double& ay, double& bx, double& by, double limit)
{
    // A point at t lies inside border i when p[i] * t <= q[i]. Negative p raises the entry t0,
    // positive p lowers the exit t1. With limit 100, a line from (-200, 0) to (200, 0) gets t0 =
    // 0.25 and t1 = 0.75, so it ends up running from -100 to 100.
    const double dx = bx - ax, dy = by - ay;
    double t0 = 0.0, t1 = 1.0;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {ax + limit, limit - ax, ay + limit, limit - ay};
    for (int i = 0; i < 4; ++i)
    {
        if (p[i] == 0.0)
        {
            // Parallel to this border: either wholly outside it, or not limited by it.
            if (q[i] < 0.0) return false;
            continue;
        }
        const double r = q[i] / p[i];
        if (p[i] < 0.0)
            t0 = std::max(t0, r);
        else
            t1 = std::min(t1, r);
        if (t0 > t1) return false;
    }
    // The far end is computed first because it needs ax and ay before they move.
    bx = ax + t1 * dx;
    by = ay + t1 * dy;
    ax += t0 * dx;
    ay += t0 * dy;
    return true;
}

} // namespace

Surface::Surface(int width, int height)
    : mWidth(std::max(width, 0)), mHeight(std::max(height, 0)), mClip(0, 0, mWidth, mHeight),
      mPixels(static_cast<size_t>(mWidth) * mHeight, draw::kOpaque)
{
}

uint32_t Surface::Pixel(int x, int y) const
{
    // Outside the surface the result is 0, which differs from drawn pixels because those carry
    // alpha 255.
    if (x < 0 || y < 0 || x >= mWidth || y >= mHeight) return 0;
    return Row(y)[x];
}

void Surface::SetClip(const IRECT& r)
{
    // Replaces the previous clip rather than intersecting with it. An empty result becomes all
    // zeros, which rejects all later drawing.
    mClip = IRECT(std::max(r.L, 0), std::max(r.T, 0), std::min(r.R, mWidth), std::min(r.B, mHeight));
    if (Empty(mClip)) mClip = IRECT();
}

IRECT Surface::Clipped(const IRECT& r) const
{
    const IRECT c(std::max(r.L, mClip.L), std::max(r.T, mClip.T), std::min(r.R, mClip.R),
                  std::min(r.B, mClip.B));
    return Empty(c) ? IRECT() : c;
}

void Surface::FillRect(const IColor& c, const IRECT& r)
{
    const IRECT area = Clipped(r);
    const uint32_t w = Weight(c);
    if (Empty(area) || w == 0) return;
    const uint32_t colour = OpaqueColour(c);
    for (int y = area.T; y < area.B; ++y)
    {
        uint32_t* row = MutableRow(y);
        if (w == 256)
            std::fill(row + area.L, row + area.R, colour);
        else
            for (int x = area.L; x < area.R; ++x) row[x] = draw::Mix(row[x], colour, w);
    }
}

// The four edges never overlap, since a translucent colour would otherwise be mixed twice at the
// corners. A 4 x 3 rectangle gets 4 pixels on top, 4 at the bottom and one on each side; a single
// row or column is drawn once.
void Surface::OutlineRect(const IColor& c, const IRECT& r)
{
    if (Empty(r)) return;
    FillRect(c, IRECT(r.L, r.T, r.R, r.T + 1));
    if (r.B - 1 > r.T) FillRect(c, IRECT(r.L, r.B - 1, r.R, r.B));
    if (r.B - 2 > r.T)
    {
        FillRect(c, IRECT(r.L, r.T + 1, r.L + 1, r.B - 1));
        if (r.R - 1 > r.L) FillRect(c, IRECT(r.R - 1, r.T + 1, r.R, r.B - 1));
    }
}

// Ignores the alpha of c: the pixel is replaced outright.
void Surface::SetPixel(const IColor& c, int x, int y)
{
    PlotClipped(x, y, OpaqueColour(c), 256);
}

void Surface::PlotClipped(int x, int y, uint32_t colour, uint32_t weight)
{
    if (x < mClip.L || x >= mClip.R || y < mClip.T || y >= mClip.B) return;
    uint32_t& pixel = MutableRow(y)[x];
    pixel = weight == 256 ? colour : draw::Mix(pixel, colour, weight);
}

void Surface::DrawLine(const IColor& c, float x1, float y1, float x2, float y2)
{
    const uint32_t w = Weight(c);
    if (w == 0 || Empty(mClip)) return;
    // Converting a NaN or infinity to int below would be undefined.
    if (!std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2) || !std::isfinite(y2)) return;
    double ax = x1, ay = y1, bx = x2, by = y2;
    // Far-off ends are first brought into a square well beyond any surface, so the integer
    // walk below stays short and in range.
    constexpr double kLimit = 65536.0;
    if (std::max({std::fabs(ax), std::fabs(ay), std::fabs(bx), std::fabs(by)}) > kLimit &&
        !CutSegment(ax, ay, bx, by, kLimit))
        return;
    // Coordinates are truncated toward zero, not rounded: 2.9 becomes 2 and -0.5 becomes 0.
    int x = static_cast<int>(ax), y = static_cast<int>(ay);
    const int xEnd = static_cast<int>(bx), yEnd = static_cast<int>(by);
    if (std::max(x, xEnd) < mClip.L || std::min(x, xEnd) >= mClip.R || std::max(y, yEnd) < mClip.T ||
        std::min(y, yEnd) >= mClip.B)
        return;
    const uint32_t colour = OpaqueColour(c);
    // Bresenham walk with dy kept negative, so one error term serves all directions. From (0, 0)
    // to (3, 1), err starts at 2 and the pixels are (0, 0), (1, 0), (2, 1), (3, 1). Both ends are
    // drawn.
    const int dx = std::abs(xEnd - x), dy = -std::abs(yEnd - y);
    const int sx = x < xEnd ? 1 : -1, sy = y < yEnd ? 1 : -1;
    int err = dx + dy;
    for (;;)
    {
        PlotClipped(x, y, colour, w);
        if (x == xEnd && y == yEnd) break;
        const int e2 = 2 * err;
        if (e2 >= dy)
        {
            err += dy;
            x += sx;
        }
        if (e2 <= dx)
        {
            err += dx;
            y += sy;
        }
    }
}

// Copies without scaling, anchored at the top left of dest. Frames count from 1, and out-of-range
// frame numbers are clamped to the nearest one.
void Surface::DrawBitmapFrame(const Bitmap& bitmap, int frames, const IRECT& dest, int frame, int weight)
{
    const int bw = bitmap.Width(), bh = bitmap.Height();
    weight = draw::ClampChannel(weight);
    if (bw <= 0 || bh <= 0 || weight == 0 || dest.L >= mClip.R || dest.T >= mClip.B) return;
    frames = std::max(frames, 1);
    frame = std::clamp(frame, 1, frames);
    // Rounds the frame's first row, for heights that don't divide evenly: 100 rows in 3 frames
    // start at 0, 33 and 67.
    const int srcY = static_cast<int>(static_cast<double>(bh) * (frame - 1) / frames + 0.5);
    const int64_t w = std::min<int64_t>(int64_t{dest.R} - dest.L, bw);
    // Bounded by the rows left below srcY, not by a frame height, so dest decides where the frame
    // ends. The 64-bit difference cannot overflow for extreme rectangles.
    const int64_t h = std::min<int64_t>(int64_t{dest.B} - dest.T, bh - srcY);
    if (w <= 0 || h <= 0) return;
    const IRECT area =
        Clipped(IRECT(dest.L, dest.T, static_cast<int>(dest.L + w), static_cast<int>(dest.T + h)));
    if (Empty(area)) return;
    const bool copy = weight == 255 && bitmap.Opaque();
    const int n = area.R - area.L;
    for (int y = area.T; y < area.B; ++y)
    {
        // Skips the source rows and columns that the clip cut off at the top and left.
        const uint32_t* src = bitmap.Row(srcY + (y - dest.T)) + (area.L - dest.L);
        uint32_t* dst = MutableRow(y) + area.L;
        if (copy)
        {
            std::memcpy(dst, src, static_cast<size_t>(n) * sizeof(uint32_t));
            continue;
        }
        for (int x = 0; x < n; ++x)
        {
            uint32_t p = src[x];
            // Colours shrink along with alpha, as premultiplied pixels require. This weight runs
            // to 255, unlike the 0 ... 256 weights of Mix.
            if (weight != 255) p = draw::Scale(p, static_cast<uint32_t>(weight));
            const uint32_t a = p >> 24;
            if (a == 255)
                dst[x] = p;
            else if (a != 0)
                dst[x] = draw::Over(dst[x], p);
        }
    }
}

// The mask holds one coverage byte per pixel, rows pitch bytes apart, with its top left at (x, y).
// Drawing is limited to where mask, bounds and clip overlap.
void Surface::BlendMask(const uint8_t* mask, int pitch, int w, int h, int x, int y, const IColor& c,
                        const IRECT& bounds)
{
    const uint32_t alpha = static_cast<uint32_t>(draw::ClampChannel(c.A));
    if (!mask || w <= 0 || h <= 0 || alpha == 0) return;
    IRECT area = Clipped(bounds);
    const int64_t right = int64_t{x} + w, bottom = int64_t{y} + h;
    // The right and bottom edges are formed in 64 bits, so a mask placed near the int limit cannot
    // wrap. The second Clipped call turns an inverted overlap into an empty one.
    area = Clipped(IRECT(std::max(area.L, x), std::max(area.T, y),
                         static_cast<int>(std::min<int64_t>(area.R, right)),
                         static_cast<int>(std::min<int64_t>(area.B, bottom))));
    if (Empty(area)) return;
    const uint32_t colour = OpaqueColour(c);
    for (int py = area.T; py < area.B; ++py)
    {
        const uint8_t* m = mask + static_cast<size_t>(py - y) * pitch + (area.L - x);
        uint32_t* dst = MutableRow(py);
        for (int px = area.L; px < area.R; ++px, ++m)
        {
            if (*m == 0) continue;
            // Coverage and colour alpha multiply: 128 with alpha 128 gives 64, which becomes a
            // weight of 65 out of 256.
            const uint32_t coverage = alpha == 255 ? *m : draw::Mul255(*m, alpha);
            dst[px] = draw::Mix(dst[px], colour, draw::AlphaToWeight(static_cast<int>(coverage)));
        }
    }
}

#pragma once
// The zoom and scroll every clip view shares, and the arithmetic that turns them into
// the items a view shows and into pixel positions.
//
// Threads: SetZoom and SetScroll are called by the instance's zoom and scroll reactions
// and by state restore (instance lock held, any thread); the editor thread reads the
// values while it draws and handles the mouse. Each value is an atomic written and read
// without ordering (relaxed): a reader never sees a half-written value, though a draw
// may combine a new zoom with an old scroll for one picture.

#include <atomic>
#include <cstdint>

// A double cut toward zero into an int, held within +-2^30 so pixel sums cannot overflow
// (a NaN gives 0). Values the views compute stay far inside that range.
inline int32_t TruncToInt(double v)
{
    constexpr double kLimit = 1073741824.0;
    if (!(v == v)) return 0;
    if (v > kLimit) return static_cast<int32_t>(kLimit);
    if (v < -kLimit) return -static_cast<int32_t>(kLimit);
    return static_cast<int32_t>(v);
}

// The items [first, first + length) of T that a view shows.
struct VisibleSpan
{
    int32_t first = 0;
    int32_t length = 1;
};

class ViewPort
{
public:
    ViewPort() = default;
    ViewPort(const ViewPort&) = delete;
    ViewPort& operator=(const ViewPort&) = delete;

    // 0: the whole clip; towards 1: zoomed in (the visible share is 1 - zoom).
    double Zoom() const { return mZoom.load(std::memory_order_relaxed); }
    // 0 ... 1: where the visible part lies within the part that can be scrolled.
    double Scroll() const { return mScroll.load(std::memory_order_relaxed); }
    // First and last visible clip fraction: zoom x scroll, start + (1 - zoom).
    double Start() const { return mStart.load(std::memory_order_relaxed); }
    double End() const { return mEnd.load(std::memory_order_relaxed); }

    // Store the value, then recompute start and end.
    void SetZoom(double zoom);
    void SetScroll(double scroll);

    // For a view of T items: length = trunc(T (1 - zoom)), at least 1 and at most T;
    // first = trunc(zoom T scroll), moved back so the span ends by T, and not below 0.
    VisibleSpan VisibleRange(int32_t items) const;
    // Pixel offset from the inner left edge of item position p in a view `width` pixels
    // wide: trunc((p - first) / length x width).
    int32_t PixelOf(double p, int32_t items, int32_t width) const
    {
        return PixelOf(p, VisibleRange(items), width);
    }
    // The same for a span computed once per draw, so one picture uses one view.
    static int32_t PixelOf(double p, const VisibleSpan& span, int32_t width)
    {
        return TruncToInt((p - span.first) / span.length * width);
    }

private:
    void UpdateEnds(double zoom, double scroll);

    std::atomic<double> mZoom{0.0};
    std::atomic<double> mScroll{0.0};
    std::atomic<double> mStart{0.0};
    std::atomic<double> mEnd{0.0};
};

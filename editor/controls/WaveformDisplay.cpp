/*
 * Maps everything it draws through one visible span. The setters only store relaxed atomics and
 * ask for a redraw; Draw then loads the cache pointer, locks the cache, picks an item count and
 * derives the span that region, trace and cursor share, so the three line up. Region and cursor
 * are kept as fractions and become item indices, then pixels, at draw time, so a new zoom or cache
 * needs no update of them.
 */
#include "editor/controls/WaveformDisplay.h"

#include "analysis/PeakCache.h"
#include "host/IGraphics.h"

#include <algorithm>
#include <cmath>

namespace
{

// Border and trace of a greyed-out display.
const IColor kGrayed(255, 127, 127, 127);

enum class Side
{
    kBefore,
    kInside,
    kAfter
};

// Both limits count as inside: with first 100 and last 200, 200 gives kInside and 201 gives
// kAfter.
Side Classify(int32_t p, int32_t first, int32_t last)
{
    return p < first ? Side::kBefore : (p > last ? Side::kAfter : Side::kInside);
}

} // namespace

WaveformDisplay::WaveformDisplay(IPlugBase* plug, IRECT rect)
    : IControl(plug, rect), mInnerWidth(rect.W() - 2 * kMargin),
      mInner(rect.L + kMargin, rect.T + kMargin, rect.R - kMargin, rect.B - kMargin)
{
}

void WaveformDisplay::MarkWithNavigator()
{
    SetDirty(false);
    // The navigator is bound to the scroll parameter, so false matters here: a new cache, region
    // or cursor must not be reported as a scroll.
    if (mNavigator) mNavigator->SetDirty(false);
}

void WaveformDisplay::AttachCache(const PeakCache* cache)
{
    mCache.store(cache, std::memory_order_relaxed);
    MarkWithNavigator();
}

void WaveformDisplay::SetRegion(double start, double end)
{
    mRegionStart.store(start, std::memory_order_relaxed);
    mRegionEnd.store(end, std::memory_order_relaxed);
    MarkWithNavigator();
}

void WaveformDisplay::ReportPlayPosition(double position, double length)
{
    // Not clamped: a position past length gives a fraction above 1, and Draw's pixel range check
    // decides whether the line appears.
    mCursor.store(length > 0.0 ? position / length : 0.0, std::memory_order_relaxed);
    mShowCursor.store(true, std::memory_order_relaxed);
    MarkWithNavigator();
}

bool WaveformDisplay::Draw(IGraphics* graphics)
{
    graphics->FillIRect(mColors.background, mRECT);
    const PeakCache* cache = Cache();
    MutexLock lock(cache);
    const int32_t count = cache ? cache->Count() : 0;
    // With no measures the inner width stands in as the item count, so region and cursor still
    // have a scale to be placed on.
    const int32_t items = count >= 1 ? count : mInnerWidth;
    const VisibleSpan span = VisibleRange(items);

    // The region goes down before the trace, which would otherwise be covered by the shading.
    if (mShowRegion) DrawRegion(graphics, items, span);
    const bool grayed = IsGrayed();
    graphics->DrawRect(grayed ? kGrayed : mColors.border, mRECT);
    DrawTrace(graphics, count >= 1 ? cache : nullptr, span, grayed ? kGrayed : mColors.trace);

    if (ShowsCursor())
    {
        const int32_t x = PixelOf(TruncToInt(CursorPosition() * items), span, mInnerWidth);
        if (x >= 0 && x < mInnerWidth)
            graphics->FillIRect(mColors.cursor,
                                IRECT(mInner.L + x, mTargetRECT.T, mInner.L + x + 1, mTargetRECT.B));
    }
    return true;
}

void WaveformDisplay::DrawRegion(IGraphics* graphics, int32_t items, const VisibleSpan& span)
{
    // Adding 0.5 rounds to the nearest item: of 1000 items, 0.2506 gives 251.1 and so 251.
    const int32_t rs = TruncToInt(items * RegionStart() + 0.5);
    const int32_t re = TruncToInt(items * RegionEnd() + 0.5);
    const int32_t first = span.first;
    // One past the last visible item, so a region ending exactly at the view's edge still counts
    // as inside.
    const int32_t last = span.first + span.length;
    const Side a = Classify(rs, first, last);
    const Side b = Classify(re, first, last);
    if (a == b && a != Side::kInside) return; // wholly before or wholly after the view
    // Clips the region to the view: with first 100 and last 200, a region from 50 to 150 fills 100
    // to 150, and one from 50 to 250 fills 100 to 200.
    int32_t from = 0, to = 0;
    if (a == Side::kInside && b == Side::kInside)
        from = rs, to = re;
    else if (a == Side::kBefore && b == Side::kInside)
        from = first, to = re;
    else if (a == Side::kBefore && b == Side::kAfter)
        from = first, to = last;
    else if (a == Side::kInside && b == Side::kAfter)
        from = rs, to = last;
    else
        return; // an end before the start
    graphics->FillIRect(mColors.region, IRECT(mInner.L + PixelOf(from, span, mInnerWidth), mInner.T,
                                              mInner.L + PixelOf(to, span, mInnerWidth), mInner.B));
}

// The column walk: pixel column i summarises `base` or `base + 1` measures, so a whole
// draw uses exactly the span's measures; closer in than one measure a column, columns
// repeat the measure at the walk's position. Without a usable cache every column is empty.
void WaveformDisplay::DrawTrace(IGraphics* graphics, const PeakCache* cache, const VisibleSpan& span,
                                const IColor& trace)
{
    const int32_t width = mInnerWidth;
    const int32_t height = mInner.B - mInner.T;
    const int32_t mid = mInner.T + height / 2;
    const PeakMeasure* measures = cache ? cache->Measures() : nullptr;
    const int32_t count = cache ? cache->Count() : 0;
    // A span of 10 over 4 columns gives ratio 2.5, base 2 and frac 0.5; the columns take 2, 3, 2
    // and 3 measures, 10 in all.
    const double ratio = static_cast<double>(span.length) / width;
    const int32_t base = static_cast<int32_t>(ratio);
    const double frac = ratio - base;
    double acc = 0.0;
    int32_t cursor = span.first;
    for (int32_t i = 0; i < width; ++i)
    {
        double lo = 0.0, hi = 0.0;
        if (measures)
        {
            acc += frac;
            int32_t n = base;
            if (i == width - 1)
            {
                // The last column takes what is left: rounding may leave acc just below 1, so the
                // test is above 0. A whole ratio keeps acc at 0 and adds nothing.
                if (acc > 0.0) ++n;
            }
            else if (acc >= 1.0)
            {
                acc -= 1.0;
                ++n;
            }
            n = std::min(n, span.length);
            // Rounding in the accumulator can ask for one measure past the last: it is not read.
            const int32_t from = std::min(cursor, count - 1);
            // Even with n at 0 one measure is read, and the position stays put: 2 measures over 4
            // columns show 0, 0, 1, 1.
            const int32_t to = n >= 1 ? std::max(from + 1, std::min(cursor + n, count)) : from + 1;
            lo = measures[from].min;
            hi = measures[from].max;
            for (int32_t j = from + 1; j < to; ++j)
            {
                lo = std::min(lo, measures[j].min);
                hi = std::max(hi, measures[j].max);
            }
            if (n >= 1) cursor += n;
        }
        const int32_t x = mInner.L + i;
        if (mMode == kWaveformMode)
        {
            const double below = std::min(std::fabs(lo), 1.0);
            const double above = std::min(std::fabs(hi), 1.0);
            // At least one pixel each way, so silence still draws a line. For height 100, a peak
            // of 0.5 reaches 25 pixels up.
            const int32_t up = std::max(1, TruncToInt(above * 0.5 * height));
            const int32_t down = std::max(1, TruncToInt(below * 0.5 * height));
            graphics->FillIRect(trace, IRECT(x, mid - up, x + 1, mid + down));
        }
        else
        {
            // Bars use the full height, so 0.25 of 100 is 25 pixels; unlike the waveform, a zero
            // level draws nothing.
            const int32_t bar = TruncToInt(height * std::min(std::fabs(hi), 1.0));
            if (bar > 0) graphics->FillIRect(trace, IRECT(x, mInner.B - bar, x + 1, mInner.B));
        }
    }
}

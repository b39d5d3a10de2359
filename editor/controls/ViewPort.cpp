/*
 * Keeps the start and end fractions in step with zoom and scroll on each set, and computes item
 * spans afresh from zoom and scroll.
 */
#include "editor/controls/ViewPort.h"

void ViewPort::SetZoom(double zoom)
{
    mZoom.store(zoom, std::memory_order_relaxed);
    UpdateEnds(zoom, Scroll());
}

void ViewPort::SetScroll(double scroll)
{
    mScroll.store(scroll, std::memory_order_relaxed);
    UpdateEnds(Zoom(), scroll);
}

void ViewPort::UpdateEnds(double zoom, double scroll)
{
    const double start = zoom * scroll;
    const double visible = 1.0 - zoom;
    mStart.store(start, std::memory_order_relaxed);
    mEnd.store(visible > 0.0 ? start + visible : start, std::memory_order_relaxed);
}

VisibleSpan ViewPort::VisibleRange(int32_t items) const
{
    const double zoom = Zoom();
    const double scroll = Scroll();
    VisibleSpan span;
    span.length = TruncToInt(items * (1.0 - zoom));
    if (span.length <= 0) span.length = 1;
    // Only a zoom below 0, which no reaction sets, could ask for more than there is.
    if (items >= 1 && span.length > items) span.length = items;
    span.first = TruncToInt(zoom * (items * scroll));
    // At zoom 1 and scroll 1, 10 items give a length of 0 raised to 1 and first 10; this moves
    // first back to 9. With no items it gives -1, hence the next line.
    if (items < span.length + span.first) span.first = items - span.length;
    if (span.first < 0) span.first = 0;
    return span;
}

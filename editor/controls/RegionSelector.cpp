/*
 * Keeps a selected part of a clip as two fractions and turns mouse movement into changes to them.
 * UpdateGeometry is the link between fractions and pixels: it maps the selection through the
 * current zoom and start of the view into marker and line rectangles, which Draw paints and
 * OnMouseDown tests. A press picks a target, drags move it by relative steps, and the release
 * clears it. Drag and wheel handlers store the fractions first, then refresh the rectangles, then
 * report, so a later press meets current positions.
 */
#include "editor/controls/RegionSelector.h"

#include "editor/controls/ViewPort.h"
#include "host/IGraphics.h"
#include "host/IPlugBase.h"

#include <algorithm>

namespace
{
const IColor kOutline(255, 255, 255, 255);
const IColor kBackground(255, 0, 0, 0);
const IColor kLine(255, 127, 127, 127);

bool Fine(const IMouseMod& mod)
{
    return mod.S || mod.C;
}

// Hidden only when it lies wholly outside the inner area.
bool Shown(int32_t left, int32_t right, const IRECT& inner)
{
    // Touching counts as shown: a rectangle whose right edge equals inner.L still passes.
    return !(right < inner.L || left > inner.R);
}
} // namespace

RegionSelector::RegionSelector(IPlugBase* plug, IRECT rect, int paramIdx, const IBitmap& startMarker,
                               const IBitmap& endMarker, const ViewPort* view)
    : IControl(plug, rect, paramIdx), mView(view), mInner(rect.L + 1, rect.T + 1, rect.R - 1, rect.B - 1),
      mStartBitmap(startMarker), mEndBitmap(endMarker)
{
    // These rectangles match the region (0, 1) seen without zoom, so they are usable for hit tests
    // even before the first UpdateGeometry.
    mStartMarker = IRECT(mInner.L, mInner.T, mInner.L + kMarkerWidth, mInner.B);
    mEndMarker = IRECT(mInner.R - kMarkerWidth, mInner.T, mInner.R, mInner.B);
    mLine = mInner;
}

void RegionSelector::Report()
{
    if (mReporter)
        mReporter(SelectionStart(), SelectionEnd(), MarkDirtyForReport());
    else
        SetDirty(true);
}

void RegionSelector::SetSelection(double start, double end)
{
    mStart.store(start, std::memory_order_relaxed);
    mEnd.store(end, std::memory_order_relaxed);
    SetDirty(false);
}

double RegionSelector::VisibleFraction() const
{
    // The floor keeps the divisions in UpdateGeometry finite at full zoom. Quotients can then be
    // huge, but TruncToInt caps them at 2^30, which leaves room to add the marker width.
    const double w = 1.0 - (mView ? mView->Zoom() : 0.0);
    return w > 0.0 ? w : 1e-10;
}

double RegionSelector::ViewStart() const
{
    return mView ? mView->Start() : 0.0;
}

void RegionSelector::UpdateGeometry()
{
    const double w = VisibleFraction();
    const double v = ViewStart();
    const double span = mInner.R - mInner.L;

    // The start marker's left edge and the end marker's right edge sit on the selection. With
    // mInner from 1 to 201, no zoom and a start of 0.25, xs is 1 + 0.25 * 200 = 51 and the marker
    // covers 51 to 63.
    const int32_t xs = TruncToInt(mInner.L + (SelectionStart() - v) / w * span);
    mStartMarker = IRECT(xs, mInner.T, xs + kMarkerWidth, mInner.B);
    // A start of 1.0 would put the marker wholly beyond the right edge, so it is pinned inside.
    // The end marker is pinned at the left edge in the same way.
    if (xs + kMarkerWidth >= mInner.R)
        mStartMarker = IRECT(mInner.R - kMarkerWidth, mInner.T, mInner.R, mInner.B);

    const int32_t xe = TruncToInt(mInner.L + (SelectionEnd() - v) / w * span);
    mEndMarker = IRECT(xe - kMarkerWidth, mInner.T, xe, mInner.B);
    if (xe - kMarkerWidth < mInner.L)
        mEndMarker = IRECT(mInner.L, mInner.T, mInner.L + kMarkerWidth, mInner.B);

    mLine = IRECT(mStartMarker.L, mInner.T, mEndMarker.R, mInner.B);
    mStartShown = Shown(mStartMarker.L, mStartMarker.R, mInner);
    mEndShown = Shown(mEndMarker.L, mEndMarker.R, mInner);
    mLineShown = Shown(mLine.L, mLine.R, mInner);
}

void RegionSelector::OnMouseDown(int x, int y, const IMouseMod& mod)
{
    if (mod.R)
    {
        if (IGraphics* graphics = mPlug ? mPlug->GetGUI() : nullptr) graphics->PromptUserInput(this);
        return;
    }
    const bool inStart = mStartShown && mStartMarker.Contains(x, y);
    const bool inEnd = mEndShown && mEndMarker.Contains(x, y);
    // With both markers on one spot at the left edge, the start has 0 pixels of room and the end
    // has plenty, so the end is taken. At the right edge the start is taken. A collapsed region
    // can therefore be opened again.
    if (inStart && inEnd)
    {
        // The marker with more room to move wins.
        const bool end = (mStartMarker.L - mInner.L) <= (mInner.R - mEndMarker.R);
        mTarget = end ? DragTarget::kEndMarker : DragTarget::kStartMarker;
    }
    else if (inStart)
        mTarget = DragTarget::kStartMarker;
    else if (inEnd)
        mTarget = DragTarget::kEndMarker;
    else if (mLineShown && mLine.Contains(x, y))
        mTarget = DragTarget::kRegion;
}

void RegionSelector::OnMouseUp(int x, int y, const IMouseMod& mod)
{
    (void)x;
    (void)y;
    (void)mod;
    if (mTarget == DragTarget::kNone) return;
    mTarget = DragTarget::kNone;
    Report();
}

void RegionSelector::MoveRegion(double step)
{
    double s = SelectionStart() + step;
    double e = SelectionEnd() + step;
    // An overshoot is taken off both ends, so the region keeps its length: 0.7 to 0.9 moved by 0.2
    // becomes 0.9 to 1.1, then 0.8 to 1.0.
    if (e > 1.0)
    {
        s -= e - 1.0;
        e = 1.0;
    }
    if (s < 0.0)
    {
        e += -s;
        s = 0.0;
    }
    mStart.store(s, std::memory_order_relaxed);
    mEnd.store(e, std::memory_order_relaxed);
}

void RegionSelector::OnMouseDrag(int x, int y, int dx, int dy, const IMouseMod& mod)
{
    (void)x;
    (void)y;
    (void)dy;
    // Pixels become a clip fraction: 20 pixels of a 200 pixel wide area at zoom 0.5 give 0.1 * 0.5
    // = 0.05, so the target keeps pace with the pointer.
    double step = static_cast<double>(dx) / (mInner.R - mInner.L);
    if (Fine(mod)) step /= 10.0;
    step *= VisibleFraction();
    switch (mTarget)
    {
    case DragTarget::kStartMarker:
    {
        const double s = std::clamp(SelectionStart() + step, 0.0, 1.0);
        // The start stops at the end instead of pushing it; the end marker case mirrors this. That
        // keeps start <= end.
        mStart.store(std::min(s, SelectionEnd()), std::memory_order_relaxed);
        break;
    }
    case DragTarget::kEndMarker:
    {
        const double e = std::clamp(SelectionEnd() + step, 0.0, 1.0);
        mEnd.store(std::max(e, SelectionStart()), std::memory_order_relaxed);
        break;
    }
    case DragTarget::kRegion:
        MoveRegion(step);
        break;
    case DragTarget::kNone:
        break;
    }
    UpdateGeometry();
    Report();
}

void RegionSelector::OnMouseWheel(int x, int y, const IMouseMod& mod, int d)
{
    (void)x;
    (void)y;
    // Unlike a drag, this step is not scaled by the zoom.
    MoveRegion(d * (Fine(mod) ? 0.001 : 0.01));
    UpdateGeometry();
    Report();
}

bool RegionSelector::Draw(IGraphics* graphics)
{
    graphics->FillIRect(kBackground, mRECT);
    // SetSelection and view changes leave the rectangles alone, so they are recomputed here before
    // use.
    UpdateGeometry();
    if (mLineShown)
    {
        const int32_t m = (mInner.T + mInner.B) / 2;
        // The line may reach far outside a zoomed view, so its ends are cut to the inner area.
        graphics->FillIRect(kLine, IRECT(std::max(mLine.L, mInner.L), m - 1, std::min(mLine.R, mInner.R), m));
    }
    if (mStartShown) graphics->DrawBitmap(mStartBitmap, mStartMarker, 1);
    if (mEndShown) graphics->DrawBitmap(mEndBitmap, mEndMarker, 1);
    if (mOutline) graphics->DrawRect(kOutline, mRECT);
    return true;
}

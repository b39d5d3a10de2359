/*
 * Edits and draws a four-node envelope over a clip. The node coordinates are the lasting state,
 * while the marker rectangles are derived from them on every Draw and serve the next press and
 * drag. A drag works the other way round: it moves a rectangle, and NodeFromMarker converts its
 * centre back into a node. The owner hears of the result on release, when the value flips and
 * GetNodes copies the nodes for the reporter.
 */
#include "editor/controls/VolumeEnvelopeControl.h"

#include "editor/controls/ViewPort.h"
#include "host/IGraphics.h"
#include "host/IPlugBase.h"

#include <algorithm>

namespace
{
const IColor kSegment(255, 127, 127, 127);
// Markers are tested for a press in this order (nodes 2, 3, 4, 1).
constexpr int kHitOrder[VolumeEnvelopeControl::kNodes] = {1, 2, 3, 0};
} // namespace

// mArea is computed from mMarkerW and mMarkerH, so those members must stay declared before it.
VolumeEnvelopeControl::VolumeEnvelopeControl(IPlugBase* plug, IRECT rect, int paramIdx, const IBitmap& marker)
    : IControl(plug, rect, paramIdx), mMarker(marker), mMarkerW(marker.W), mMarkerH(marker.FrameHeight()),
      mArea(rect.L + mMarkerW / 2, rect.T + mMarkerH / 2, rect.R - mMarkerW / 2, rect.B - mMarkerH / 2)
{
    mMarkers[0] = IRECT(rect.L, rect.B - mMarkerH, rect.L + mMarkerW, rect.B);
    mMarkers[1] = IRECT(rect.L, rect.T, rect.L + mMarkerW, rect.T + mMarkerH);
    mMarkers[2] = IRECT(rect.R - mMarkerW, rect.T, rect.R, rect.T + mMarkerH);
    mMarkers[3] = IRECT(rect.R - mMarkerW, rect.B - mMarkerH, rect.R, rect.B);
    for (auto& value : mNodes) value.store(0.0, std::memory_order_relaxed);
    // No view port is attached yet, so this view is the whole clip. With an even marker width such
    // as 10, the right-hand markers have their centre at rect.R - 5, which is mArea.R, so x is
    // exactly 1.
    const View view = CurrentView();
    for (int node = 0; node < kNodes; ++node) NodeFromMarker(view, node);
}

void VolumeEnvelopeControl::GetNodes(double values[8]) const
{
    for (int i = 0; i < 2 * kNodes; ++i) values[i] = mNodes[i].load(std::memory_order_relaxed);
}

void VolumeEnvelopeControl::SetNodes(const double values[8])
{
    // Only the nodes change here. The marker rectangles belong to the editor thread and follow at
    // the next Draw.
    for (int i = 0; i < 2 * kNodes; ++i) mNodes[i].store(values[i], std::memory_order_relaxed);
    SetDirty(false);
}

VolumeEnvelopeControl::View VolumeEnvelopeControl::CurrentView() const
{
    if (!mView) return View{false, 0.0, 1.0, 1.0};
    // Read once into a View so that one draw or drag step works with one set of values. The lower
    // limit on the visible share keeps PixelOf from dividing by zero.
    const double visible = 1.0 - mView->Zoom();
    return View{true, mView->Start(), mView->End(), visible > 0.0 ? visible : 1e-10};
}

VolumeEnvelopeControl::Pixel VolumeEnvelopeControl::PixelOf(const View& view, double x, double y) const
{
    const double width = mArea.R - mArea.L;
    // With mArea from 5 to 205, a view starting at 0.5 and showing 0.25 of the clip, x = 0.6 lands
    // at 5 + 0.1 / 0.25 * 200 = 85. Positions outside the view give pixels outside the area;
    // callers do the clipping.
    const double px = view.clipped ? mArea.L + (x - view.start) / view.visible * width : mArea.L + x * width;
    return Pixel{px, mArea.B - y * (mArea.B - mArea.T)};
}

IRECT VolumeEnvelopeControl::MarkerAt(const Pixel& p) const
{
    // Uses the same integer halves as NodeFromMarker, so the two conversions agree on where a
    // marker's centre is.
    const int32_t left = TruncToInt(p.x) - mMarkerW / 2;
    const int32_t top = TruncToInt(p.y) - mMarkerH / 2;
    return IRECT(left, top, left + mMarkerW, top + mMarkerH);
}

void VolumeEnvelopeControl::NodeFromMarker(const View& view, int node)
{
    const IRECT& r = mMarkers[node];
    const double cx = r.L + mMarkerW / 2;
    const double cy = r.T + mMarkerH / 2;
    const double across = (cx - mArea.L) / (mArea.R - mArea.L);
    const double x = view.clipped ? view.start + across * view.visible : across;
    mNodes[2 * node].store(x, std::memory_order_relaxed);
    mNodes[2 * node + 1].store((mArea.B - cy) / (mArea.B - mArea.T), std::memory_order_relaxed);
}

void VolumeEnvelopeControl::OnMouseDown(int x, int y, const IMouseMod& mod)
{
    // Cleared first, so a press that hits no marker leaves nothing to drag. OnMouseUp does not
    // clear it.
    mTarget = -1;
    mRightPress = mod.R;
    if (mRightPress)
    {
        if (IGraphics* graphics = mPlug ? mPlug->GetGUI() : nullptr) graphics->PromptUserInput(this);
        return;
    }
    for (const int node : kHitOrder)
    {
        if (mMarkers[node].Contains(x, y))
        {
            mTarget = node;
            return;
        }
    }
}

void VolumeEnvelopeControl::OnMouseUp(int x, int y, const IMouseMod& mod)
{
    (void)x;
    (void)y;
    (void)mod;
    // The flag set by the press is what identifies this release; without it, closing the prompt's
    // click would flip the value.
    if (mRightPress)
    {
        mRightPress = false;
        return;
    }
    // The flip gives the parameter a different value on each edit, 0 to 1 and then 1 to 0, even
    // though the nodes themselves are not part of that value.
    StoreValue(1.0 - GetValue());
    if (mReporter)
    {
        double nodes[8];
        GetNodes(nodes);
        mReporter(nodes, MarkDirtyForReport());
    }
    else
        SetDirty(true);
}

void VolumeEnvelopeControl::OnMouseDrag(int x, int y, int dx, int dy, const IMouseMod& mod)
{
    (void)dx;
    (void)dy;
    (void)mod;
    if (mTarget < 0) return;
    // Centres the marker on the pointer, then holds it inside the control's rectangle.
    int32_t left = std::max(std::min(x - mMarkerW / 2, mRECT.R - mMarkerW), mRECT.L);
    // Each marker stays between its neighbours' markers.
    if (mTarget > 0) left = std::max(left, mMarkers[mTarget - 1].L);
    // Comparing left edges is enough because the markers share one width. Equal edges are allowed,
    // which makes a vertical segment. The index tests keep the first and last node from looking
    // past the array.
    if (mTarget < kNodes - 1) left = std::min(left, mMarkers[mTarget + 1].L);
    const int32_t top = std::max(std::min(y - mMarkerH / 2, mRECT.B - mMarkerH), mRECT.T);
    mMarkers[mTarget] = IRECT(left, top, left + mMarkerW, top + mMarkerH);
    // Only the dragged node is rewritten, so the others do not pick up rounding from their pixel
    // positions.
    NodeFromMarker(CurrentView(), mTarget);
    SetDirty(false);
}

void VolumeEnvelopeControl::DrawSegment(IGraphics* graphics, const View& view, double px, double py,
                                        double qx, double qy) const
{
    const Pixel p = PixelOf(view, px, py);
    const Pixel q = PixelOf(view, qx, qy);
    if (!view.clipped)
    {
        graphics->DrawLine(kSegment, static_cast<float>(p.x), static_cast<float>(p.y),
                           static_cast<float>(q.x), static_cast<float>(q.y));
        return;
    }
    const auto inside = [&](double x) { return view.start <= x && x <= view.end; };
    // The segment's level at v, as a pixel row.
    const auto rowAt = [&](double v)
    {
        // Linear interpolation between the two ends. It is used only when an end lies outside the
        // view and the segment crosses an edge, so qx differs from px. A segment from (0, 0) to
        // (1, 1) cut at 0.5 has level 0.5 there.
        const double level = py + (qy - py) / (qx - px) * (v - px);
        return mArea.B - level * (mArea.B - mArea.T);
    };
    Pixel a{}, b{};
    // These cases expect px <= qx, the order in which dragging keeps the nodes: an end outside the
    // view is then past the right edge if the other end is px, and past the left edge if it is qx.
    if (inside(px) && inside(qx))
        a = p, b = q;
    else if (inside(px))
        a = p, b = Pixel{static_cast<double>(mArea.R), rowAt(view.end)};
    else if (inside(qx))
        a = Pixel{static_cast<double>(mArea.L), rowAt(view.start)}, b = q;
    else if (px < view.start && qx > view.end)
        a = Pixel{static_cast<double>(mArea.L), rowAt(view.start)},
        b = Pixel{static_cast<double>(mArea.R), rowAt(view.end)};
    else
        return;
    graphics->DrawLine(kSegment, static_cast<float>(a.x), static_cast<float>(a.y), static_cast<float>(b.x),
                       static_cast<float>(b.y));
}

bool VolumeEnvelopeControl::Draw(IGraphics* graphics)
{
    const View view = CurrentView();
    // The nodes are framed by the fixed points (0, 0) and (1, 0), giving six points and five
    // segments. Working from these copies keeps lines and markers in step if SetNodes runs
    // meanwhile.
    double xs[kNodes + 2], ys[kNodes + 2];
    xs[0] = 0.0, ys[0] = 0.0;
    for (int node = 0; node < kNodes; ++node) xs[node + 1] = NodeX(node), ys[node + 1] = NodeY(node);
    xs[kNodes + 1] = 1.0, ys[kNodes + 1] = 0.0;
    for (int i = 0; i <= kNodes; ++i) DrawSegment(graphics, view, xs[i], ys[i], xs[i + 1], ys[i + 1]);

    // Rectangles are refreshed for hidden markers too, since a drag uses its neighbours'
    // rectangles as limits.
    for (int node = 0; node < kNodes; ++node)
        mMarkers[node] = MarkerAt(PixelOf(view, xs[node + 1], ys[node + 1]));
    for (int node = 0; node < kNodes; ++node)
    {
        const double x = xs[node + 1];
        if (!view.clipped || (view.start <= x && x <= view.end))
            graphics->DrawBitmap(mMarker, mMarkers[node], 1);
    }
    return true;
}

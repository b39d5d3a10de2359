/*
 * Converts the target's view into a thumb, and the pointer's x into a scroll value. The two meet
 * in mThumb: Draw stores the rectangle it drew, and the mouse path uses half its width to centre
 * the thumb on the pointer. A press does not move the thumb itself; the next draw places it from
 * the target's scroll.
 */
#include "editor/controls/WaveformNavigator.h"

#include "analysis/PeakCache.h"
#include "editor/controls/WaveformDisplay.h"
#include "host/IGraphics.h"
#include "host/IPlugBase.h"

#include <algorithm>

namespace
{
const IColor kOutline(255, 127, 127, 127);
const IColor kBackground(255, 0, 0, 0);
const IColor kThumb(255, 127, 127, 127);
const IColor kCursor(255, 255, 0, 0);
constexpr int32_t kMinThumbWidth = 4;
} // namespace

WaveformNavigator::WaveformNavigator(IPlugBase* plug, IRECT rect, int paramIdx, WaveformDisplay* target)
    : IControl(plug, rect, paramIdx), mTarget(target), mInner(rect.L + 1, rect.T + 1, rect.R - 1, rect.B - 1),
      mThumb(mInner)
{
    Clamp(0.0, 1.0);
}

void WaveformNavigator::OnMouseDown(int x, int y, const IMouseMod& mod)
{
    (void)y;
    if (mod.R)
    {
        if (IGraphics* graphics = mPlug ? mPlug->GetGUI() : nullptr) graphics->PromptUserInput(this);
        return;
    }
    SetValueFromX(x);
}

void WaveformNavigator::OnMouseDrag(int x, int y, int dx, int dy, const IMouseMod& mod)
{
    (void)y;
    (void)dx;
    (void)dy;
    if (mod.R) return;
    SetValueFromX(x);
}

void WaveformNavigator::SetValueFromX(int x)
{
    const int32_t width = mInner.W();
    const int32_t half = mThumb.W() / 2;
    // With inner left 11, width 200 and a thumb of 40, x = 31 gives 0, 121 gives 0.5 and 211 gives
    // 1.
    StoreValue(static_cast<double>(x - half - mInner.L) / static_cast<double>(width - half));
    SetDirty(true);
}

bool WaveformNavigator::Draw(IGraphics* graphics)
{
    graphics->FillIRect(kBackground, mRECT);
    if (mTarget)
    {
        const int32_t width = mInner.W();
        const double start = mTarget->Zoom() * mTarget->Scroll();
        double visible = 1.0;
        {
            const PeakCache* cache = mTarget->Cache();
            MutexLock lock(cache);
            const int32_t items = cache ? cache->Count() : 0;
            // Without measures visible stays 1, which also avoids dividing by zero.
            if (items > 0) visible = static_cast<double>(mTarget->VisibleRange(items).length) / items;
        }
        // For width 200, a quarter visible gives 48 pixels; all visible gives 198, leaving one
        // free at each end.
        const int32_t thumb = std::max(kMinThumbWidth, TruncToInt(visible * (width + 0.5) - 2.0));
        int32_t offset = std::max(1, TruncToInt(width * start));
        // Keeps the right end inside: offset 180 with thumb 48 becomes 151.
        if (offset + thumb > width - 1) offset = width - 1 - thumb;
        mThumb = IRECT(mInner.L + offset, mInner.T + 2, mInner.L + offset + thumb, mInner.B - 1);
        graphics->FillIRect(kThumb, mThumb);

        const int32_t c = TruncToInt(width * mTarget->CursorPosition()) + mInner.L;
        graphics->FillIRect(kCursor, IRECT(c, mInner.T + 2, c + 1, mInner.B - 2));
    }
    graphics->DrawRect(kOutline, mRECT);
    return true;
}

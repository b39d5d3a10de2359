#pragma once
// A view of a peak cache over the shared zoom and scroll: in waveform mode each pixel
// column shows the largest maximum above the centre line and the magnitude of the
// smallest minimum below it; in contour mode a bar from the bottom as high as the
// largest maximum. Optionally it shades the region and draws the play cursor. Bound to
// no parameter; mouse and keyboard are the framework's defaults (nothing).
//
// Threads and locks:
// - The layout sets the mode, the colours, the region switch and the navigator link
//   while it builds the editor, before any other thread uses the display.
// - AttachCache, SetRegion, ReportPlayPosition and the view port's SetZoom / SetScroll
//   are called by the instance (reactions, the analysis job, the render path, state
//   restore: instance lock held, any thread). They store atomics (relaxed) and mark the
//   display (and the navigator) dirty; none of them takes the cache's lock.
// - Draw runs on the editor thread and holds only the attached cache's lock, from the
//   first read of the cache to the end of the draw.

#include "editor/controls/ViewPort.h"
#include "host/IControl.h"

#include <atomic>
#include <cstdint>

class PeakCache;

class WaveformDisplay : public IControl, public ViewPort
{
public:
    enum EMode
    {
        kContourMode = 0,
        kWaveformMode = 1
    };
    struct Colors
    {
        IColor background{255, 0, 0, 0};
        IColor border{255, 255, 255, 255};
        IColor cursor{255, 255, 0, 0};
        IColor region{255, 127, 127, 127};
        IColor trace{255, 255, 255, 255};
    };
    static constexpr int kMargin = 1;

    WaveformDisplay(IPlugBase* plug, IRECT rect);
    ~WaveformDisplay() override = default;

    // ---- set by the layout ----
    void SetMode(EMode mode) { mMode = mode; }
    EMode Mode() const { return mMode; }
    void SetShowRegion(bool show) { mShowRegion = show; }
    bool ShowsRegion() const { return mShowRegion; }
    void SetColors(const Colors& colors) { mColors = colors; }
    const Colors& GetColors() const { return mColors; }
    // The navigator showing this display's view: marked dirty with the display by
    // AttachCache, SetRegion and ReportPlayPosition. Null for none.
    void LinkNavigator(IControl* navigator) { mNavigator = navigator; }

    // ---- called by the instance (instance lock held) ----
    // The cache drawn from now on (it must outlive the display); marks the display and the
    // navigator dirty without reporting a parameter.
    void AttachCache(const PeakCache* cache);
    // The shaded region as clip fractions; marks the display and the navigator dirty.
    void SetRegion(double start, double end);
    // The play position over `length`: the clip's length in samples while auditioning,
    // otherwise its number of channel-0 frames. The cursor fraction is position / length
    // (0 when length is not above 0); from the first report on the cursor is shown.
    // Marks the display and the navigator dirty.
    void ReportPlayPosition(double position, double length);

    // ---- read by the navigator, the instance and tests (any thread) ----
    const PeakCache* Cache() const { return mCache.load(std::memory_order_relaxed); }
    double RegionStart() const { return mRegionStart.load(std::memory_order_relaxed); }
    double RegionEnd() const { return mRegionEnd.load(std::memory_order_relaxed); }
    bool ShowsCursor() const { return mShowCursor.load(std::memory_order_relaxed); }
    double CursorPosition() const { return mCursor.load(std::memory_order_relaxed); }
    // W: the rectangle's width less both margins; the inner rectangle is the rectangle
    // shrunk by the margin on every side.
    int32_t InnerWidth() const { return mInnerWidth; }
    const IRECT& InnerRect() const { return mInner; }

    // Editor thread: background, region, outline, trace, cursor. Always true.
    bool Draw(IGraphics* graphics) override;

private:
    void DrawRegion(IGraphics* graphics, int32_t items, const VisibleSpan& span);
    void DrawTrace(IGraphics* graphics, const PeakCache* cache, const VisibleSpan& span, const IColor& trace);
    void MarkWithNavigator();

    int32_t mInnerWidth;
    EMode mMode = kContourMode;
    std::atomic<const PeakCache*> mCache{nullptr};
    std::atomic<bool> mShowCursor{false};
    std::atomic<double> mCursor{0.0};
    bool mShowRegion = false;
    std::atomic<double> mRegionStart{0.0};
    std::atomic<double> mRegionEnd{0.0};
    IRECT mInner;
    Colors mColors;
    IControl* mNavigator = nullptr;
};

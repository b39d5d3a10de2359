#pragma once
// The strip above the sample waveform on which the user chooses the region that plays:
// a start marker, an end marker and a line between them, over the waveform display's
// zoom and scroll. The region is two clip fractions 0 <= s <= e <= 1 (s may equal e).
// Every change the user makes is reported with the selection and the control's value,
// unchanged, through the reporter the editor sets (the instance takes the selection and
// reports the value as its parameter, "Select"); without a reporter the value alone is
// sent as the parameter. The right button opens the value prompt and changes nothing.
//
// Threads and locks:
// - Mouse handling and Draw run on the editor thread; reports go to the instance, which
//   takes its lock. The marker and line geometry is
//   the editor thread's own.
// - SetSelection is called by state restore (instance lock held, any thread). The two
//   fractions are atomics (relaxed), so no reader sees a half-written value.
// - The view (zoom and start of the waveform display) is read as atomics; see ViewPort.h.

#include "host/IControl.h"

#include <atomic>
#include <functional>

class ViewPort;

class RegionSelector : public IControl
{
public:
    enum class DragTarget
    {
        kNone,
        kStartMarker,
        kEndMarker,
        kRegion
    };
    static constexpr int kMarkerWidth = 12;

    // Region (0, 1); markers at both ends of the inner area (the rectangle inset by 1),
    // the line across it; outline on. The view may be null (the whole clip).
    RegionSelector(IPlugBase* plug, IRECT rect, int paramIdx, const IBitmap& startMarker,
                   const IBitmap& endMarker, const ViewPort* view);
    ~RegionSelector() override = default;

    using Reporter = std::function<void(double start, double end, double value)>;

    // Set by the layout before the editor runs.
    void SetView(const ViewPort* view) { mView = view; }
    void SetReporter(Reporter reporter) { mReporter = std::move(reporter); }
    void SetOutline(bool outline) { mOutline = outline; }
    bool HasOutline() const { return mOutline; }

    double SelectionStart() const { return mStart.load(std::memory_order_relaxed); }
    double SelectionEnd() const { return mEnd.load(std::memory_order_relaxed); }
    // State restore: the two fractions as they are; the control is redrawn (nothing is reported).
    void SetSelection(double start, double end);

    // Right button: the value prompt, nothing else. Otherwise the drag target: the marker
    // under the point (both: the one with more room to move), else the line, else unchanged.
    void OnMouseDown(int x, int y, const IMouseMod& mod) override;
    // With a target: reported, target none.
    void OnMouseUp(int x, int y, const IMouseMod& mod) override;
    // Moves the target by dx in pixels of the zoomed view (a tenth with Shift or Ctrl);
    // reported on every drag, with or without a target.
    void OnMouseDrag(int x, int y, int dx, int dy, const IMouseMod& mod) override;
    // Moves the whole region by d x 0.01 of the clip (0.001 with Shift or Ctrl); reported.
    void OnMouseWheel(int x, int y, const IMouseMod& mod, int d) override;
    // Background, line, markers, outline. Always true.
    bool Draw(IGraphics* graphics) override;

    // The geometry last computed (before each draw and after each change the user made).
    DragTarget Target() const { return mTarget; }
    const IRECT& StartMarkerRECT() const { return mStartMarker; }
    const IRECT& EndMarkerRECT() const { return mEndMarker; }
    const IRECT& LineRECT() const { return mLine; }
    bool StartMarkerShown() const { return mStartShown; }
    bool EndMarkerShown() const { return mEndShown; }
    bool LineShown() const { return mLineShown; }
    const IRECT& InnerRECT() const { return mInner; }

private:
    void UpdateGeometry();
    // The view's visible fraction (1e-10 when 0 or less) and start.
    double VisibleFraction() const;
    double ViewStart() const;
    void MoveRegion(double step);
    void Report();

    const ViewPort* mView;
    IRECT mStartMarker;
    IRECT mEndMarker;
    IRECT mLine;
    bool mStartShown = true;
    bool mEndShown = true;
    bool mLineShown = true;
    IRECT mInner;
    IBitmap mStartBitmap;
    IBitmap mEndBitmap;
    std::atomic<double> mStart{0.0};
    std::atomic<double> mEnd{1.0};
    DragTarget mTarget = DragTarget::kNone;
    bool mOutline = true;
    Reporter mReporter;
};

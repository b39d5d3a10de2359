#pragma once
// A small scroll bar over the "Sample Waveform" display's view: a thumb as wide as the
// visible share of the clip where the visible part starts, and a one-pixel line at the
// play cursor. Bound to the scroll parameter: a press or a drag sets it from the
// pointer's x (the parameter's reaction scrolls every view); the right button opens the
// value prompt instead. What it shows comes from the target display, not the parameter.
//
// Threads and locks: everything here runs on the editor thread. Draw reads the target's
// view and cursor (atomics) and holds the target's peak cache lock while it reads the
// measure count. The mouse handlers report through SetParameterFromGUI, which takes the
// instance lock. The instance only marks the navigator dirty (any thread).

#include "host/IControl.h"

class WaveformDisplay;

class WaveformNavigator : public IControl
{
public:
    // The value is clamped to 0 ... 1 when reported. Until the first draw the thumb is the
    // inner rectangle (the rectangle shrunk by 1 on every side).
    WaveformNavigator(IPlugBase* plug, IRECT rect, int paramIdx, WaveformDisplay* target);
    ~WaveformNavigator() override = default;

    // Set by the layout before the editor runs.
    void SetTarget(WaveformDisplay* target) { mTarget = target; }
    WaveformDisplay* Target() const { return mTarget; }

    // Right button: the value prompt. Otherwise the value from x.
    void OnMouseDown(int x, int y, const IMouseMod& mod) override;
    // The value from x; nothing while the right button (which opened the prompt) is held.
    void OnMouseDrag(int x, int y, int dx, int dy, const IMouseMod& mod) override;
    // Background, thumb, cursor line, outline. Always true.
    bool Draw(IGraphics* graphics) override;

    // Where the thumb was last drawn (the editor thread's own state).
    const IRECT& ThumbRECT() const { return mThumb; }
    const IRECT& InnerRECT() const { return mInner; }

private:
    // value = (x - half - inner left) / (D - half), half = half the last thumb's width
    // (integer division), D the inner width; then clamped and reported.
    void SetValueFromX(int x);

    WaveformDisplay* mTarget;
    IRECT mInner;
    IRECT mThumb;
};

/*
 * Keeps the editor controls' values and turns mouse actions into parameter changes. A mouse
 * handler stores its new value raw and then calls SetDirty, which marks the control for redraw
 * and, when a parameter is bound, clamps the value and hands it to the instance. Values coming
 * from the instance take SetValueFromPlug, which marks the redraw without reporting back.
 * IGraphics later finds the mark, clears it and calls Draw, where the value picks a bitmap frame
 * or a handle position. Text controls add a locked text buffer, file selectors a prompt that
 * IGraphics opens and later answers.
 */
#include "host/IControl.h"

#include "host/IGraphics.h"
#include "host/IPlugBase.h"

#include <cmath>
#include <cstring>

// The list is made on first use and owns only itself, so an observer must stay alive as long as
// this subject can notify. One added twice is told twice.
void ISubject::AddObserver(IObserver* observer)
{
    if (!observer) return;
    if (!mObservers) mObservers = new std::vector<IObserver*>();
    mObservers->push_back(observer);
}

void ISubject::Notify()
{
    // Without a list the changed flag stays set, so an observer attached later still hears of the
    // earlier change.
    if (!mObservers || !Changed()) return;
    // Cleared before the calls, so a change an observer makes meanwhile sets the flag again and is
    // told at the next Notify.
    mChanged.store(false, std::memory_order_relaxed);
    // Observers added during the call wait for the next one.
    const size_t count = mObservers->size();
    // Indexing survives a list that moves in memory when an observer adds another; the second
    // bound covers one that shrank.
    for (size_t i = 0; i < count && i < mObservers->size(); ++i) (*mObservers)[i]->OnSubjectChanged(this);
}

// ---- IControl ----

IControl::IControl(IPlugBase* plug, IRECT rect, int paramIdx)
    : mPlug(plug), mRECT(rect), mTargetRECT(rect), mParamIdx(paramIdx < 0 ? -1 : paramIdx)
{
    mChanged.store(true, std::memory_order_relaxed);
}

bool IControl::Draw(IGraphics* graphics)
{
    (void)graphics;
    // The base paints nothing but still counts as drawn in IGraphics::DrawRegion.
    return true;
}

void IControl::OnMouseDown(int x, int y, const IMouseMod& mod)
{
    (void)x;
    (void)y;
    (void)mod;
}

void IControl::OnMouseUp(int x, int y, const IMouseMod& mod)
{
    (void)x;
    (void)y;
    (void)mod;
}

void IControl::OnMouseDrag(int x, int y, int dx, int dy, const IMouseMod& mod)
{
    (void)x;
    (void)y;
    (void)dx;
    (void)dy;
    (void)mod;
}

void IControl::OnMouseDblClick(int x, int y, const IMouseMod& mod)
{
    // IGraphics sends a double click here without a separate OnMouseDown, so a control with no
    // double-click action takes it as another press.
    OnMouseDown(x, y, mod);
}

void IControl::OnMouseWheel(int x, int y, const IMouseMod& mod, int d)
{
    (void)x;
    (void)y;
    (void)mod;
    (void)d;
}

void IControl::OnMouseOver(int x, int y, const IMouseMod& mod)
{
    (void)x;
    (void)y;
    (void)mod;
}

void IControl::OnMouseOut() {}

void IControl::SetValueFromPlug(double value)
{
    // NaN and infinities are dropped, and an equal value costs no redraw. The value is stored
    // unclamped; the control's range is applied when SetDirty next pushes it.
    if (!std::isfinite(value) || value == GetValue()) return;
    StoreValue(value);
    SetDirty(false);
}

void IControl::SetValueFromUserInput(double value)
{
    // The comparison uses the value before clamping: with a bound control at 1.0, an input of 1.5
    // passes, is clamped to 1.0 and is reported again.
    if (!std::isfinite(value) || value == GetValue()) return;
    StoreValue(value);
    SetDirty(true);
}

void IControl::SetDirty(bool pushParamToPlug)
{
    mDirty.store(true, std::memory_order_relaxed);
    mChanged.store(true, std::memory_order_relaxed);
    // An unbound control keeps its value unclamped, so drawing code has to limit it itself.
    if (pushParamToPlug && mParamIdx >= 0 && mPlug)
    {
        // Handlers rely on this to bring overshoot back into range. A NaN comes out as mClampLo,
        // because fmax returns its other argument.
        const double value = std::fmin(std::fmax(GetValue(), mClampLo), mClampHi);
        StoreValue(value);
        mPlug->SetParameterFromGUI(mParamIdx, value);
    }
}

// Unlike SetDirty, this clamps an unbound control too and leaves the reporting to the caller.
double IControl::MarkDirtyForReport()
{
    mDirty.store(true, std::memory_order_relaxed);
    mChanged.store(true, std::memory_order_relaxed);
    const double value = std::fmin(std::fmax(GetValue(), mClampLo), mClampHi);
    StoreValue(value);
    return value;
}

void IControl::Hide(bool hide)
{
    // The exchange returns the earlier state, so a repeated call marks nothing. A real change
    // needs a redraw even when hiding, because the area has to be painted again without this
    // control.
    if (mHide.exchange(hide, std::memory_order_relaxed) == hide) return;
    SetDirty(false);
}

void IControl::GrayOut(bool gray)
{
    if (mGrayed.exchange(gray, std::memory_order_relaxed) == gray) return;
    SetDirty(false);
}

double IControl::DefaultValue() const
{
    const IParam* param = mPlug ? mPlug->GetParam(mParamIdx) : nullptr;
    // The default is in the parameter's own units and has to be normalised. When the current value
    // is returned instead, a double click that passes it to SetValueFromUserInput changes nothing.
    return param ? param->GetNormalized(param->GetDefault()) : GetValue();
}

// ---- IBitmapControl ----

IBitmapControl::IBitmapControl(IPlugBase* plug, int x, int y, int paramIdx, const IBitmap& bitmap)
    : IControl(plug, IRECT(x, y, x + bitmap.W, y + bitmap.FrameHeight()), paramIdx), mBitmap(bitmap)
{
}

bool IBitmapControl::Draw(IGraphics* graphics)
{
    // FrameIndex counts from 0, while DrawBitmap takes frames counted from 1.
    graphics->DrawBitmap(mBitmap, mRECT, FrameIndex() + 1, DrawWeight());
    return true;
}

int IBitmapControl::FrameIndex() const
{
    const int frames = mBitmap.N > 1 ? mBitmap.N : 1;
    const double v = std::fmin(std::fmax(GetValue(), 0.0), 1.0);
    // Rounds to the nearest frame. With 5 frames, 0.6 gives floor(2.9) = 2 and 0.7 gives
    // floor(3.3) = 3.
    const int frame = static_cast<int>(std::floor(v * (frames - 1) + 0.5));
    return frame < 0 ? 0 : (frame > frames - 1 ? frames - 1 : frame);
}

// ---- ISwitchControl ----

ISwitchControl::ISwitchControl(IPlugBase* plug, int x, int y, int paramIdx, const IBitmap& bitmap)
    : IBitmapControl(plug, x, y, paramIdx, bitmap)
{
}

void ISwitchControl::OnMouseDown(int x, int y, const IMouseMod& mod)
{
    (void)x;
    (void)y;
    (void)mod;
    // With 4 frames the step is 1/3, so clicks give 0, 0.333, 0.667, 1 and then 0 again. The small
    // tolerance below keeps a sum of rounded steps that lands just above 1 on the last frame.
    const double step = mBitmap.N > 1 ? 1.0 / (mBitmap.N - 1) : 1.0;
    const double value = GetValue() + step;
    StoreValue(value > 1.0 + 1e-6 ? 0.0 : value); // past the last frame: back to the first
    SetDirty();
}

void ISwitchControl::OnMouseDblClick(int x, int y, const IMouseMod& mod)
{
    OnMouseDown(x, y, mod);
}

// ---- IContactControl ----

IContactControl::IContactControl(IPlugBase* plug, int x, int y, int paramIdx, const IBitmap& bitmap)
    : ISwitchControl(plug, x, y, paramIdx, bitmap)
{
}

void IContactControl::OnMouseUp(int x, int y, const IMouseMod& mod)
{
    (void)x;
    (void)y;
    (void)mod;
    // The press went through ISwitchControl::OnMouseDown, so a two-frame contact reports 1 on the
    // press and 0 here. IGraphics::CloseWindow also sends this release, so closing the window does
    // not leave a contact on.
    StoreValue(0.0);
    SetDirty();
}

// ---- IFaderControl ----

IFaderControl::IFaderControl(IPlugBase* plug, int x, int y, int length, int paramIdx, const IBitmap& handle,
                             EDirection direction)
    : IControl(plug, IRECT(), paramIdx), mLen(length), mHandle(handle), mDirection(direction)
{
    // The base was given an empty rectangle because the size depends on the direction; both the
    // drawn and the mouse rectangle are set here. The headroom is the handle's size along the
    // track, so a 100 pixel track with a 20 pixel handle leaves 80 pixels of travel.
    if (direction == kVertical)
    {
        mHandleHeadroom = handle.FrameHeight();
        mRECT = mTargetRECT = IRECT(x, y, x + handle.W, y + length);
    }
    else
    {
        mHandleHeadroom = handle.W;
        mRECT = mTargetRECT = IRECT(x, y, x + length, y + handle.FrameHeight());
    }
}

namespace
{
bool Fine(const IMouseMod& mod)
{
    return mod.S || mod.C;
}
// The sign of d gives the direction: d = -3 gives -0.03, or -0.003 when fine.
double WheelStep(const IMouseMod& mod, int d)
{
    return (Fine(mod) ? 0.001 : 0.01) * d;
}
} // namespace

void IFaderControl::OnMouseDown(int x, int y, const IMouseMod& mod)
{
    // A fine adjustment starts from where the handle is.
    if (!Fine(mod)) SnapToMouse(x, y);
}

void IFaderControl::OnMouseDrag(int x, int y, int dx, int dy, const IMouseMod& mod)
{
    if (!Fine(mod))
    {
        // The position is absolute, so letting go of the modifier during a drag makes the handle
        // jump to the pointer.
        SnapToMouse(x, y);
        return;
    }
    const int travel = mLen - mHandleHeadroom;
    // A handle as long as its track cannot move, and the travel is a divisor below.
    if (travel <= 0) return;
    // Screen y grows downwards, so moving up has to count as positive. With 80 pixels of travel, 8
    // pixels up add 8 / 10 / 80 = 0.01.
    const int along = mDirection == kVertical ? -dy : dx;
    StoreValue(GetValue() + along / 10.0 / travel);
    SetDirty();
}

void IFaderControl::OnMouseDblClick(int x, int y, const IMouseMod& mod)
{
    (void)x;
    (void)y;
    (void)mod;
    SetValueFromUserInput(DefaultValue());
}

void IFaderControl::OnMouseWheel(int x, int y, const IMouseMod& mod, int d)
{
    (void)x;
    (void)y;
    StoreValue(GetValue() + WheelStep(mod, d));
    SetDirty();
}

bool IFaderControl::Draw(IGraphics* graphics)
{
    graphics->DrawBitmap(mHandle, GetHandleRECT(GetValue()), 1, DrawWeight());
    return true;
}

IRECT IFaderControl::GetHandleRECT(double value) const
{
    // Limits the position only; the stored value may lie outside 0 ... 1 when it came from the
    // instance or the control is unbound.
    const double v = std::fmin(std::fmax(value, 0.0), 1.0);
    IRECT r(mRECT.L, mRECT.T, mRECT.L + mHandle.W, mRECT.T + mHandle.FrameHeight());
    const int travel = mLen - mHandleHeadroom;
    if (mDirection == kVertical)
    {
        // Value 1 is at the top, so the offset shrinks as the value grows: with 80 pixels of
        // travel, 0.25 puts the handle 60 pixels down.
        const int offset = static_cast<int>((1.0 - v) * travel);
        r.T += offset;
        r.B += offset;
    }
    else
    {
        const int offset = static_cast<int>(v * travel);
        r.L += offset;
        r.R += offset;
    }
    return r;
}

void IFaderControl::SnapToMouse(int x, int y)
{
    const int travel = mLen - mHandleHeadroom;
    if (travel <= 0) return;
    // The handle's centre follows the pointer; SetDirty clamps to the range.
    if (mDirection == kVertical)
        StoreValue(1.0 - static_cast<double>(y - mRECT.T - mHandleHeadroom / 2) / travel);
    else
        StoreValue(static_cast<double>(x - mRECT.L - mHandleHeadroom / 2) / travel);
    SetDirty();
}

// ---- IKnobMultiControl ----

IKnobMultiControl::IKnobMultiControl(IPlugBase* plug, int x, int y, int paramIdx, const IBitmap& bitmap,
                                     double gearing)
    : IBitmapControl(plug, x, y, paramIdx, bitmap), mGearing(gearing > 0.0 ? gearing : 4.0)
{
}

void IKnobMultiControl::OnMouseDrag(int x, int y, int dx, int dy, const IMouseMod& mod)
{
    (void)x;
    (void)y;
    (void)dx;
    // Dragging up turns the knob up.
    const double gearing = Fine(mod) ? mGearing * 10.0 : mGearing;
    // An image that failed to load may have no height, which must not become a divisor.
    const int height = mRECT.H() > 0 ? mRECT.H() : 1;
    // Relative to the current value, so a press alone does not turn the knob. At height 50 and
    // gearing 4, dragging up 10 pixels adds 10 / 50 / 4 = 0.05.
    StoreValue(GetValue() - static_cast<double>(dy) / height / gearing);
    SetDirty();
}

void IKnobMultiControl::OnMouseDblClick(int x, int y, const IMouseMod& mod)
{
    (void)x;
    (void)y;
    (void)mod;
    SetValueFromUserInput(DefaultValue());
}

void IKnobMultiControl::OnMouseWheel(int x, int y, const IMouseMod& mod, int d)
{
    (void)x;
    (void)y;
    StoreValue(GetValue() + WheelStep(mod, d));
    SetDirty();
}

// ---- ITextControl ----

namespace
{

// Copies text into a buffer of kCapacity bytes, cut before a character that does not fit;
// true when the buffer changed.
bool CopyText(char* to, const char* from)
{
    size_t n = std::strlen(from);
    if (n >= ITextControl::kCapacity)
    {
        // from[n] is the first byte left out. If a three-byte character fills bytes 510 to 512,
        // from[511] is a continuation byte, so n steps back to 510 and the whole character is
        // dropped.
        n = ITextControl::kCapacity - 1;
        // Not inside a UTF-8 sequence: back over its continuation bytes and its lead.
        while (n > 0 && (static_cast<unsigned char>(from[n]) & 0xC0u) == 0x80u) --n;
    }
    // Compares with the cut text, so setting the same overlong text again counts as unchanged.
    if (std::strncmp(to, from, n) == 0 && to[n] == '\0') return false;
    std::memcpy(to, from, n);
    to[n] = '\0';
    return true;
}

} // namespace

ITextControl::ITextControl(IPlugBase* plug, IRECT rect, const IText& text, const char* str)
    : IControl(plug, rect), mText(text)
{
    CopyText(mStr, str ? str : "");
    if (IGraphics* graphics = plug ? plug->GetGUI() : nullptr) graphics->PrepareText(text);
}

void ITextControl::SetTextFromPlug(const char* str)
{
    {
        std::lock_guard<std::mutex> lock(mTextLock);
        if (!CopyText(mStr, str ? str : "")) return;
    }
    // Marked after the text is in place and the lock released: a Draw that copied the old text is
    // followed by another pass.
    SetDirty(false);
}

bool ITextControl::Draw(IGraphics* graphics)
{
    {
        std::lock_guard<std::mutex> lock(mTextLock);
        // Drawing works from this copy, so a thread setting the text waits for a short copy and
        // not for the drawing.
        std::memcpy(mDrawn, mStr, sizeof mDrawn);
    }
    IText text = mText;
    // Scales the style's own opacity in a local copy: 255 becomes 90 and 170 becomes 60.
    if (IsGrayed()) text.mColor.A = text.mColor.A * kGrayedOpacity / 255;
    graphics->DrawIText(text, mDrawn, mRECT);
    return true;
}

// ---- IFileSelectorControl ----

IFileSelectorControl::IFileSelectorControl(IPlugBase* plug, IRECT rect, int paramIdx, const IBitmap& bitmap,
                                           EFileAction action)
    : IControl(plug, rect, paramIdx), mBitmap(bitmap), mAction(action)
{
}

void IFileSelectorControl::OnMouseDown(int x, int y, const IMouseMod& mod)
{
    (void)x;
    (void)y;
    (void)mod;
    IGraphics* graphics = mPlug ? mPlug->GetGUI() : nullptr;
    if (!graphics || graphics->FilePromptOpen()) return;
    // Pressed while the dialog is open (the timer keeps drawing meanwhile).
    mPrompting = true;
    // The state is set before the prompt opens because the answer may come before PromptForFile
    // returns: with no back end, IGraphics calls OnFileChosen at once.
    SetDirty(false);
    graphics->PromptForFile(this);
}

void IFileSelectorControl::OnPromptFailed()
{
    mPrompting = false;
    SetDirty(false);
}

void IFileSelectorControl::OnFileChosen(const std::string& path)
{
    mPrompting = false;
    // Stored before the report, so the receiver can already read the new path from this control.
    mFile = path;
    // Alternates between 0 and 1, so choosing the same file again still changes the value.
    const double value = GetValue() + 1.0;
    StoreValue(value > 1.0 ? 0.0 : value);
    // The choice is reported one way only: with a reporter set, the parameter is not pushed as
    // well.
    if (mReporter)
        mReporter(mFile, MarkDirtyForReport());
    else
        SetDirty(true);
}

bool IFileSelectorControl::Draw(IGraphics* graphics)
{
    graphics->DrawBitmap(mBitmap, mRECT, mPrompting ? 2 : 1, DrawWeight());
    return true;
}

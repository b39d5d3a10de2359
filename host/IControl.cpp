#include "host/IControl.h"

#include "host/IGraphics.h"
#include "host/IPlugBase.h"

#include <cmath>

void ISubject::AddObserver(IObserver* observer)
{
    if (!observer) return;
    if (!mObservers) mObservers = new std::vector<IObserver*>();
    mObservers->push_back(observer);
}

void ISubject::Notify()
{
    if (!mObservers || !mChanged) return;
    mChanged = false;
    // Observers added during the call wait for the next one.
    const size_t count = mObservers->size();
    for (size_t i = 0; i < count && i < mObservers->size(); ++i) (*mObservers)[i]->OnSubjectChanged(this);
}

// ---- IControl ----

IControl::IControl(IPlugBase* plug, IRECT rect, int paramIdx)
    : mPlug(plug), mRECT(rect), mTargetRECT(rect), mParamIdx(paramIdx < 0 ? -1 : paramIdx)
{
    mChanged = true;
}

bool IControl::Draw(IGraphics* graphics)
{
    (void)graphics;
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

void IControl::OnMouseDblClick(int x, int y, const IMouseMod& mod) { OnMouseDown(x, y, mod); }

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
    if (!std::isfinite(value) || value == mValue) return;
    mValue = value;
    SetDirty(false);
}

void IControl::SetValueFromUserInput(double value)
{
    if (!std::isfinite(value) || value == mValue) return;
    mValue = value;
    SetDirty(true);
}

void IControl::SetDirty(bool pushParamToPlug)
{
    mDirty = true;
    mChanged = true;
    if (pushParamToPlug && mParamIdx >= 0 && mPlug)
    {
        mValue = std::fmin(std::fmax(mValue, mClampLo), mClampHi);
        mPlug->SetParameterFromGUI(mParamIdx, mValue);
    }
}

void IControl::Hide(bool hide)
{
    if (mHide == hide) return;
    mHide = hide;
    SetDirty(false);
}

void IControl::GrayOut(bool gray)
{
    if (mGrayed == gray) return;
    mGrayed = gray;
    SetDirty(false);
}

// ---- IBitmapControl ----

IBitmapControl::IBitmapControl(IPlugBase* plug, int x, int y, int paramIdx, const IBitmap& bitmap)
    : IControl(plug, IRECT(x, y, x + bitmap.W, y + bitmap.FrameHeight()), paramIdx), mBitmap(bitmap)
{
}

bool IBitmapControl::Draw(IGraphics* graphics)
{
    (void)graphics;
    return true;
}

int IBitmapControl::FrameIndex() const
{
    const int frames = mBitmap.N > 1 ? mBitmap.N : 1;
    const double v = std::fmin(std::fmax(mValue, 0.0), 1.0);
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
    const double step = mBitmap.N > 1 ? 1.0 / (mBitmap.N - 1) : 1.0;
    mValue += step;
    if (mValue > 1.0 + 1e-6) mValue = 0.0; // past the last frame: back to the first
    SetDirty();
}

void ISwitchControl::OnMouseDblClick(int x, int y, const IMouseMod& mod) { OnMouseDown(x, y, mod); }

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
    mValue = 0.0;
    SetDirty();
}

// ---- IFaderControl ----

IFaderControl::IFaderControl(IPlugBase* plug, int x, int y, int length, int paramIdx, const IBitmap& handle,
                             EDirection direction)
    : IControl(plug, IRECT(), paramIdx), mLen(length), mHandle(handle), mDirection(direction)
{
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

void IFaderControl::OnMouseDown(int x, int y, const IMouseMod& mod)
{
    (void)mod;
    SnapToMouse(x, y);
}

void IFaderControl::OnMouseDrag(int x, int y, int dx, int dy, const IMouseMod& mod)
{
    (void)dx;
    (void)dy;
    (void)mod;
    SnapToMouse(x, y);
}

void IFaderControl::OnMouseWheel(int x, int y, const IMouseMod& mod, int d)
{
    (void)x;
    (void)y;
    mValue += (mod.C || mod.S ? 0.001 : 0.01) * d;
    SetDirty();
}

bool IFaderControl::Draw(IGraphics* graphics)
{
    (void)graphics;
    return true;
}

IRECT IFaderControl::GetHandleRECT(double value) const
{
    const double v = std::fmin(std::fmax(value, 0.0), 1.0);
    IRECT r(mRECT.L, mRECT.T, mRECT.L + mHandle.W, mRECT.T + mHandle.FrameHeight());
    const int travel = mLen - mHandleHeadroom;
    if (mDirection == kVertical)
    {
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
        mValue = 1.0 - static_cast<double>(y - mRECT.T - mHandleHeadroom / 2) / travel;
    else
        mValue = static_cast<double>(x - mRECT.L - mHandleHeadroom / 2) / travel;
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
    // Dragging up turns the knob up; with Shift or Ctrl ten times finer.
    const double gearing = mod.C || mod.S ? mGearing * 10.0 : mGearing;
    const int height = mRECT.H() > 0 ? mRECT.H() : 1;
    mValue -= static_cast<double>(dy) / height / gearing;
    SetDirty();
}

void IKnobMultiControl::OnMouseWheel(int x, int y, const IMouseMod& mod, int d)
{
    (void)x;
    (void)y;
    mValue += (mod.C || mod.S ? 0.001 : 0.01) * d;
    SetDirty();
}

// ---- ITextControl ----

ITextControl::ITextControl(IPlugBase* plug, IRECT rect, const IText& text, const char* str)
    : IControl(plug, rect), mText(text), mStr(str ? str : "")
{
}

void ITextControl::SetTextFromPlug(const char* str)
{
    const char* text = str ? str : "";
    if (mStr == text) return;
    mStr = text;
    SetDirty(false);
}

bool ITextControl::Draw(IGraphics* graphics)
{
    (void)graphics;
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
    if (!graphics) return;
    OnFileChosen(graphics->PromptForFile(mAction));
}

void IFileSelectorControl::OnFileChosen(const std::string& path)
{
    mFile = path;
    mValue += 1.0;
    if (mValue > 1.0) mValue = 0.0;
    SetDirty(true);
}

bool IFileSelectorControl::Draw(IGraphics* graphics)
{
    (void)graphics;
    return true;
}

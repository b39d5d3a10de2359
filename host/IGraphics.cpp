#include "host/IGraphics.h"

#include "host/IPlugBase.h"

#include <cmath>

namespace
{
// Longest path a file drop hands on (the classic Windows path limit without its terminator).
constexpr size_t kMaxDroppedPathLength = 259;
} // namespace

IGraphics::IGraphics(IPlugBase* plug, int width, int height, int fps)
    : mPlug(plug), mWidth(width), mHeight(height), mFPS(fps > 0 ? fps : 24)
{
}

IGraphics::~IGraphics()
{
    for (IControl* control : mControls) delete control;
    mControls.clear();
}

IBitmap IGraphics::LoadIBitmap(int id, const char* name, int nFrames)
{
    (void)id;
    (void)name;
    IBitmap bitmap;
    bitmap.N = nFrames > 0 ? nFrames : 1;
    return bitmap;
}

void IGraphics::AttachBackground(int id, const char* name)
{
    IControl* background = new IBitmapControl(mPlug, 0, 0, -1, LoadIBitmap(id, name, 1));
    mControls.insert(mControls.begin(), background);
    mHasBackground = true;
    mCaptured = -1;
}

int IGraphics::AttachControl(IControl* control)
{
    if (!control) return -1;
    mControls.push_back(control);
    return NControls() - 1;
}

IControl* IGraphics::GetControl(int idx) const
{
    if (idx < 0 || idx >= NControls()) return nullptr;
    return mControls[static_cast<size_t>(idx)];
}

void IGraphics::SetParameterFromPlug(int paramIdx, double value, bool normalized)
{
    if (paramIdx < 0) return;
    if (!normalized)
    {
        const IParam* param = mPlug ? mPlug->GetParam(paramIdx) : nullptr;
        if (!param) return;
        value = param->GetNormalized(value);
    }
    for (IControl* control : mControls)
        if (control->ParamIdx() == paramIdx) control->SetValueFromPlug(value);
}

void IGraphics::SetControlFromPlug(int controlIdx, double normalizedValue)
{
    if (IControl* control = GetControl(controlIdx)) control->SetValueFromPlug(normalizedValue);
}

void IGraphics::OnTimerTick()
{
    const bool processed = mPlug && mPlug->ConsumeProcessedFlag();
    if (!processed)
    {
        // No audio since the last tick: the first idle tick starts at 19, so the stopped hook
        // first runs on the seventh idle tick and then every 24 ticks.
        mIdleCounter = mIdleCounter == 0 ? 19 : mIdleCounter + 1;
        if (mIdleCounter > 24)
        {
            if (mPlug) mPlug->OnProcessingStopped();
            mIdleCounter = 1;
        }
    }
    else if (mIdleCounter != 0)
    {
        mIdleCounter = 0;
        if (mPlug) mPlug->OnProcessingResumed();
    }
    RedrawDirtyControls();
}

int IGraphics::RedrawDirtyControls()
{
    int drawn = 0;
    for (size_t i = 0; i < mControls.size(); ++i)
    {
        IControl* control = mControls[i];
        control->Notify();
        if (!control->IsDirty()) continue;
        if (!control->IsHidden() && control->Draw(this)) ++drawn;
        control->SetClean();
    }
    return drawn;
}

void IGraphics::OnFilesDropped(const std::vector<std::string>& paths)
{
    if (!mFileDropsEnabled || paths.empty()) return;
    if (paths.size() > 1)
    {
        ShowMessageBox("Dropping multiple files is not supported.");
        return;
    }
    std::string path = paths.front();
    if (path.size() > kMaxDroppedPathLength) path.resize(kMaxDroppedPathLength);
    if (!mPlug) return;
    MutexLock lock(&mPlug->Mutex());
    mPlug->OnFileDropped(path.c_str());
}

void IGraphics::ShowMessageBox(const char* text)
{
    mLastMessage = text ? text : "";
    ++mMessageCount;
}

std::string IGraphics::PromptForFile(int action)
{
    (void)action;
    return std::string();
}

void* IGraphics::OpenWindow(void* parent)
{
    (void)parent;
    return nullptr;
}

void IGraphics::CloseWindow() { mWindowOpen = false; }

// ---- mouse routing ----

int IGraphics::ControlAt(int x, int y) const
{
    const int lowest = mHasBackground ? 1 : 0;
    for (int i = NControls() - 1; i >= lowest; --i)
    {
        const IControl* control = mControls[static_cast<size_t>(i)];
        if (!control->IsHidden() && !control->IsGrayed() && control->GetTargetRECT().Contains(x, y)) return i;
    }
    return -1;
}

void IGraphics::OnMouseDown(int x, int y, const IMouseMod& mod)
{
    mCaptured = ControlAt(x, y);
    mLastX = x;
    mLastY = y;
    if (IControl* control = GetControl(mCaptured)) control->OnMouseDown(x, y, mod);
}

void IGraphics::OnMouseUp(int x, int y, const IMouseMod& mod)
{
    IControl* control = GetControl(mCaptured);
    mCaptured = -1;
    if (control) control->OnMouseUp(x, y, mod);
}

void IGraphics::OnMouseDrag(int x, int y, const IMouseMod& mod)
{
    const int dx = x - mLastX;
    const int dy = y - mLastY;
    mLastX = x;
    mLastY = y;
    IControl* control = GetControl(mCaptured);
    if (control && (dx != 0 || dy != 0)) control->OnMouseDrag(x, y, dx, dy, mod);
}

void IGraphics::OnMouseDblClick(int x, int y, const IMouseMod& mod)
{
    mCaptured = ControlAt(x, y);
    if (IControl* control = GetControl(mCaptured)) control->OnMouseDblClick(x, y, mod);
}

void IGraphics::OnMouseWheel(int x, int y, const IMouseMod& mod, int d)
{
    if (IControl* control = GetControl(ControlAt(x, y))) control->OnMouseWheel(x, y, mod, d);
}

void IGraphics::OnMouseOver(int x, int y, const IMouseMod& mod)
{
    if (!mHandleMouseOver) return;
    const int over = ControlAt(x, y);
    if (over != mMouseOver)
    {
        if (IControl* previous = GetControl(mMouseOver)) previous->OnMouseOut();
        mMouseOver = over;
    }
    if (IControl* control = GetControl(over)) control->OnMouseOver(x, y, mod);
}

void IGraphics::OnMouseOut()
{
    if (IControl* previous = GetControl(mMouseOver)) previous->OnMouseOut();
    mMouseOver = -1;
}

const char* IGraphics::TooltipAt(int x, int y) const
{
    if (!mTooltipsEnabled) return nullptr;
    const IControl* control = GetControl(ControlAt(x, y));
    if (!control || !*control->GetTooltip()) return nullptr;
    return control->GetTooltip();
}

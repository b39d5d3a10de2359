/*
 * Runs the editor: it owns the controls, paints them onto one surface, sends mouse events to them
 * and carries prompts between them and the back end. The order of the control list is the stacking
 * order, painted from the front of the list and hit-tested from its end. Each timer tick follows
 * whether audio is running and then repaints the areas of dirty controls. The pressed, hovered and
 * prompting controls are remembered as list indices, with -1 for none, and looked up through
 * GetControl. An open window serves as the back end until it closes; without a back end the
 * surface is still painted.
 */
#include "host/IGraphics.h"

#include "host/IPlugBase.h"
#include "host/draw/Bitmap.h"
#include "host/draw/BitmapCache.h"
#include "host/platform/PlatformWindow.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace
{
// Longest path a file drop hands on (the classic Windows path limit without its terminator).
constexpr size_t kMaxDroppedPathLength = 259;
// Repeats the number in kMaxDroppedPathLength, so the two have to change together.
const char* const kPathTooLongMessage = "The dropped file's path is too long (at most 259 characters).";

} // namespace

IGraphics::IGraphics(IPlugBase* plug, int width, int height, int fps)
    : mPlug(plug), mWidth(width), mHeight(height), mFPS(fps > 0 ? fps : 24), mSurface(width, height)
{
}

IGraphics::~IGraphics()
{
    // The instance is going: prompts still open end without reports, a press without a release.
    mFilePromptControl = -1;
    mPromptControl = -1;
    mCaptured = -1;
    // Runs while the controls still exist, because closing looks them up and destroying the window
    // can answer an open prompt. The indices cleared above make those lookups find nothing.
    IGraphics::CloseWindow();
    for (IControl* control : mControls) delete control;
    mControls.clear();
}

IBitmap IGraphics::LoadIBitmap(int /*id*/, const char* name, int nFrames)
{
    IBitmap bitmap;
    bitmap.N = nFrames > 0 ? nFrames : 1;
    std::shared_ptr<const Bitmap> pixels = SharedEmbeddedBitmap(name);
    // Without pixels the record carries just its frame count.
    if (!pixels) return bitmap;
    bitmap.W = pixels->Width();
    bitmap.H = pixels->Height();
    // The record carries a plain pointer; drawing only reads through it.
    bitmap.mData = const_cast<Bitmap*>(pixels.get());
    // The record's plain pointer does not keep the pixels alive; this list does, for as long as
    // the editor exists. A bitmap loaded again is held once.
    if (std::find(mBitmaps.begin(), mBitmaps.end(), pixels) == mBitmaps.end())
        mBitmaps.push_back(std::move(pixels));
    return bitmap;
}

void IGraphics::DrawBitmap(const IBitmap& bitmap, const IRECT& dest, int frame, int weight)
{
    if (const auto* pixels = static_cast<const Bitmap*>(bitmap.mData))
        mSurface.DrawBitmapFrame(*pixels, bitmap.N, dest, frame, weight);
}

void IGraphics::AttachBackground(int id, const char* name)
{
    IControl* background = new IBitmapControl(mPlug, 0, 0, -1, LoadIBitmap(id, name, 1));
    // At the front it is painted first, beneath the rest. This moves the other controls up by one,
    // so indices handed out by AttachControl before this call no longer match, and a captured
    // index is dropped.
    mControls.insert(mControls.begin(), background);
    mHasBackground = true;
    mCaptured = -1;
}

// Takes ownership: the destructor deletes each entry, so a control may be attached only once.
// Later controls lie above earlier ones, and the returned index is what SetControlFromPlug
// expects.
int IGraphics::AttachControl(IControl* control)
{
    if (!control) return -1;
    mControls.push_back(control);
    return NControls() - 1;
}

IControl* IGraphics::GetControl(int idx) const
{
    // Stored indices can be passed in unchecked, as -1 gives null.
    if (idx < 0 || idx >= NControls()) return nullptr;
    return mControls[static_cast<size_t>(idx)];
}

void IGraphics::SetParameterFromPlug(int paramIdx, double value, bool normalized)
{
    // Unbound controls carry -1, so a negative index would otherwise match them.
    if (paramIdx < 0) return;
    if (!normalized)
    {
        const IParam* param = mPlug ? mPlug->GetParam(paramIdx) : nullptr;
        if (!param) return;
        value = param->GetNormalized(value);
    }
    // Several controls may show the same parameter. SetValueFromPlug does not report back, so this
    // cannot loop into the instance.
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
            // Not 0, which stands for running audio and would start the count at 19 again.
            // Counting from 1 to 25 takes the 24 ticks between calls.
            mIdleCounter = 1;
        }
    }
    else if (mIdleCounter != 0)
    {
        // Runs after even a single idle tick, so the resumed hook can come without a stopped hook
        // before it.
        mIdleCounter = 0;
        if (mPlug) mPlug->OnProcessingResumed();
    }
    // Comes after the hooks, so control changes they make are painted in the same tick.
    RedrawDirtyControls();
}

namespace
{

bool Overlap(const IRECT& a, const IRECT& b)
{
    // Right and bottom edges are exclusive: spans 0 to 10 and 10 to 20 touch but do not overlap.
    return a.L < b.R && b.L < a.R && a.T < b.B && b.T < a.B;
}

// The bounding box of both, which may include pixels that belong to neither.
IRECT Union(const IRECT& a, const IRECT& b)
{
    return IRECT(std::min(a.L, b.L), std::min(a.T, b.T), std::max(a.R, b.R), std::max(a.B, b.B));
}

} // namespace

int IGraphics::RedrawDirtyControls()
{
    const IRECT bounds(0, 0, mSurface.Width(), mSurface.Height());
    mDirtyRects.clear();
    for (IControl* control : mControls)
    {
        control->Notify();
        // Hidden controls are not skipped here: the area of one just hidden must be painted again,
        // and DrawRegion leaves the control itself out.
        if (!control->IsDirty()) continue;
        // Cleaned before drawing: a value the audio thread sets meanwhile marks it again
        // for the next pass instead of being lost.
        control->SetClean();
        IRECT r = control->GetRECT();
        r = IRECT(std::max(r.L, bounds.L), std::max(r.T, bounds.T), std::min(r.R, bounds.R),
                  std::min(r.B, bounds.B));
        // A control wholly outside the surface is cleaned but adds no area.
        if (r.R <= r.L || r.B <= r.T) continue;
        // Overlapping rectangles are merged, so no pixel is drawn twice in one pass.
        for (size_t i = 0; i < mDirtyRects.size();)
        {
            if (Overlap(mDirtyRects[i], r))
            {
                r = Union(r, mDirtyRects[i]);
                mDirtyRects[i] = mDirtyRects.back();
                mDirtyRects.pop_back();
                // The grown rectangle may now reach one already passed. With (0,0,10,10) and
                // (5,20,30,40) listed, (20,5,40,25) misses the first, merges with the second into
                // (5,5,40,40) and then overlaps the first, ending as (0,0,40,40).
                i = 0;
            }
            else
            {
                ++i;
            }
        }
        mDirtyRects.push_back(r);
    }
    mLastRedraw = IRECT();
    if (mDirtyRects.empty()) return 0;
    // Counts drawings, not controls: a background beneath two separate areas counts twice.
    int drawn = 0;
    mLastRedraw = mDirtyRects.front();
    for (const IRECT& r : mDirtyRects)
    {
        drawn += DrawRegion(r);
        // The back end gets one bounding box for the whole pass, which may cover more than was
        // painted.
        mLastRedraw = Union(mLastRedraw, r);
    }
    if (mBackend) mBackend->SurfaceUpdated(mLastRedraw);
    return drawn;
}

int IGraphics::RedrawAll()
{
    for (IControl* control : mControls)
    {
        control->Notify();
        // Cleaned before painting, as in RedrawDirtyControls, so a change made meanwhile is picked
        // up by the next pass.
        control->SetClean();
    }
    mLastRedraw = IRECT(0, 0, mSurface.Width(), mSurface.Height());
    const int drawn = DrawRegion(mLastRedraw);
    if (mBackend) mBackend->SurfaceUpdated(mLastRedraw);
    return drawn;
}

int IGraphics::DrawRegion(const IRECT& r)
{
    int drawn = 0;
    // Clean controls in the area are painted too, since the area is rebuilt from the bottom up.
    // The clip keeps them from touching pixels outside it.
    mSurface.SetClip(r);
    for (IControl* control : mControls)
        if (!control->IsHidden() && Overlap(control->GetRECT(), r) && control->Draw(this)) ++drawn;
    mSurface.ResetClip();
    return drawn;
}

IGraphics::DropResult IGraphics::OnFilesDropped(const std::vector<std::string>& paths)
{
    if (!mFileDropsEnabled || paths.empty()) return DropResult::Refused;
    if (paths.size() > 1)
    {
        ShowMessageBox("Dropping multiple files is not supported.");
        return DropResult::SeveralFiles;
    }
    // A path longer than the drop buffer is not cut: the cut path would name another file.
    const std::string& path = paths.front();
    if (path.size() > kMaxDroppedPathLength)
    {
        ShowMessageBox(kPathTooLongMessage);
        return DropResult::Refused;
    }
    if (!mPlug) return DropResult::Refused;
    // Taken after the message boxes above, so no thread waits for the instance while the user
    // reads one.
    MutexLock lock(&mPlug->Mutex());
    mPlug->OnFileDropped(path.c_str());
    // Means the path was handed to the instance; whether the file could be used is not known here.
    return DropResult::Loaded;
}

void IGraphics::ShowMessageBox(const char* text)
{
    if (mBackend) mBackend->ShowMessageBox(text ? text : "");
}

void IGraphics::PromptForFile(IFileSelectorControl* control)
{
    if (FilePromptOpen() || !control) return;
    for (int i = 0; i < NControls(); ++i)
    {
        if (mControls[static_cast<size_t>(i)] != control) continue;
        // Set before the back end is called, so an immediate answer finds its control. With no
        // back end the prompt ends as if cancelled, with an empty path. A control that is not in
        // the list gets no prompt.
        mFilePromptControl = i;
        if (mBackend)
            mBackend->PromptForFile(control->Action());
        else
            OnFilePromptDone(std::string());
        return;
    }
}

void IGraphics::OnFilePromptDone(const std::string& path)
{
    auto* selector = dynamic_cast<IFileSelectorControl*>(GetControl(mFilePromptControl));
    // Cleared before the control is told, so its handler may open another prompt.
    mFilePromptControl = -1;
    if (selector) selector->OnFileChosen(path);
}

void IGraphics::OnFilePromptFailed()
{
    auto* selector = dynamic_cast<IFileSelectorControl*>(GetControl(mFilePromptControl));
    mFilePromptControl = -1;
    if (selector) selector->OnPromptFailed();
}

void IGraphics::PromptUserInput(IControl* control)
{
    if (mPromptControl >= 0)
    {
        // Cleared first, so if the back end answers the cancel through OnValuePromptDone, no
        // control is changed.
        mPromptControl = -1;
        if (mBackend) mBackend->CancelValuePrompt();
    }
    if (!control || !mBackend || !mPlug) return;
    const IParam* param = mPlug->GetParam(control->ParamIdx());
    if (!param) return;
    for (int i = 0; i < NControls(); ++i)
    {
        if (mControls[static_cast<size_t>(i)] != control) continue;
        std::string text;
        {
            // The parameter is written under the instance lock by host and audio threads.
            MutexLock lock(&mPlug->Mutex());
            // Copied to a local string so the lock is released before the prompt opens.
            text = param->GetDisplayForHost();
        }
        mPromptControl = i;
        mBackend->PromptForValue(control->GetRECT(), text.c_str());
        return;
    }
}

void IGraphics::OnValuePromptDone(const char* text)
{
    IControl* control = GetControl(mPromptControl);
    mPromptControl = -1;
    if (!control || !text || !mPlug) return;
    const IParam* param = mPlug->GetParam(control->ParamIdx());
    if (!param) return;
    // The text is read in the parameter's own units and normalised below. Text that cannot be read
    // leaves the control as it was; a value read goes the way of any user change, clamped and
    // reported.
    std::optional<double> value = param->ReadValue(text);
    if (!value) return;
    control->SetValueFromUserInput(param->GetNormalized(*value));
}

void IGraphics::OnValuePromptCancelled()
{
    mPromptControl = -1;
}

bool IGraphics::CanOpenWindow() const
{
    return platform::WindowsAvailable();
}

void* IGraphics::OpenWindow(void* parent)
{
    // An earlier window is closed even when the new one then fails to open, in which case the
    // earlier back end stays in use.
    IGraphics::CloseWindow();
    if (!parent) return nullptr;
    IPlatformWindow* window = platform::OpenEditorWindow(this, parent);
    if (!window) return nullptr;
    mBackendBeforeWindow = mBackend;
    mWindow = window;
    mWindowOpen = true;
    // Set before the first painting, so SurfaceUpdated reaches the new window.
    mBackend = window;
    // Everything is shown at once, before the first timer tick.
    RedrawAll();
    return window->Handle();
}

void IGraphics::CloseWindow()
{
    if (mWindow)
    {
        // Whatever the user was doing ends here: a press or a drag is released where it was (a
        // contact springs back), an open prompt is answered as the window closing answers it
        // (the window's Destroy does that).
        if (IControl* pressed = GetControl(mCaptured))
        {
            // Cleared before the release, so the control does not get a second one while the
            // window goes.
            mCaptured = -1;
            pressed->OnMouseUp(mLastX, mLastY, IMouseMod());
        }
        mMouseOver = -1;
        IPlatformWindow* window = mWindow;
        // Cleared before Destroy, so a nested CloseWindow finds no window to destroy again.
        mWindow = nullptr;
        window->Destroy();
        // The back end is put back only if the window still holds that place.
        if (mBackend == window) mBackend = mBackendBeforeWindow;
        mBackendBeforeWindow = nullptr;
    }
    mWindowOpen = false;
}

void IGraphics::OnIdle()
{
    if (mWindow) mWindow->Idle();
}

// ---- mouse routing ----

int IGraphics::ControlAt(int x, int y) const
{
    const int lowest = mHasBackground ? 1 : 0;
    // Searches from the top down, leaving out the background. Hidden and greyed controls are
    // passed over, so a click there reaches a control beneath them.
    for (int i = NControls() - 1; i >= lowest; --i)
    {
        const IControl* control = mControls[static_cast<size_t>(i)];
        if (!control->IsHidden() && !control->IsGrayed() && control->GetTargetRECT().Contains(x, y)) return i;
    }
    return -1;
}

void IGraphics::OnMouseDown(int x, int y, const IMouseMod& mod)
{
    // The control keeps the mouse until release, so drags reach it even outside its area. A press
    // on nothing stores -1, and the drags that follow are ignored.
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
    // Updated even when no control is captured, so each step is measured from the last event: a
    // press at (10,10) and a drag to (13,8) give dx 3 and dy -2.
    mLastX = x;
    mLastY = y;
    IControl* control = GetControl(mCaptured);
    if (control && (dx != 0 || dy != 0)) control->OnMouseDrag(x, y, dx, dy, mod);
}

void IGraphics::OnMouseDblClick(int x, int y, const IMouseMod& mod)
{
    // Captured as for a press, so the release after the double click reaches the same control.
    mCaptured = ControlAt(x, y);
    if (IControl* control = GetControl(mCaptured)) control->OnMouseDblClick(x, y, mod);
}

void IGraphics::OnMouseWheel(int x, int y, const IMouseMod& mod, int d)
{
    // Goes to the control under the pointer, whichever one is captured.
    if (IControl* control = GetControl(ControlAt(x, y))) control->OnMouseWheel(x, y, mod, d);
}

void IGraphics::OnMouseOver(int x, int y, const IMouseMod& mod)
{
    if (!HandlesMouseOver()) return;
    const int over = ControlAt(x, y);
    if (over != mMouseOver)
    {
        // The control left is told before the one entered. While the pointer stays on one control,
        // OnMouseOver repeats with each move.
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
    if (!TooltipsEnabled()) return nullptr;
    const IControl* control = GetControl(ControlAt(x, y));
    if (!control || !*control->GetTooltip()) return nullptr;
    // Points into the control's own string, so it is valid only until that tooltip is set again or
    // the control is deleted.
    return control->GetTooltip();
}

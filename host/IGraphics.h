#pragma once
// The editor: a fixed-size window holding the controls in attachment order
// (index 0 is the background), the tooltip and file-drop switches, the 24 Hz
// timer and the drawing surface the controls draw into. The editor owns its
// controls, its surface and the images it loaded. A back end (a platform window,
// or the offscreen one) shows the surface and answers the dialogs; without one the
// editor still keeps all control state and draws.

#include "host/IControl.h"
#include "host/IPlugStructs.h"
#include "host/draw/Surface.h"
#include "host/draw/Text.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

class Bitmap;
class IFileSelectorControl;
class IPlatformWindow;
class IPlugBase;

// What a back end does for the editor. All calls come on the user-interface thread
// with no lock held.
class IGraphicsBackend
{
public:
    virtual ~IGraphicsBackend() = default;
    // Opens the system's open-file dialog for an existing file (action: IFileSelectorControl's).
    // The back end answers once, within the call or later from its event handling: through
    // IGraphics::OnFilePromptDone with the chosen path (empty when the user cancelled or the
    // window closed), or IGraphics::OnFilePromptFailed when no dialog could be shown.
    virtual void PromptForFile(int action) = 0;
    virtual void ShowMessageBox(const char* text) = 0;
    // After a redraw pass: the union of the rectangles redrawn, to be shown.
    virtual void SurfaceUpdated(const IRECT& rect) = 0;
    // Opens the value prompt: a one-line text entry over `rect` (editor coordinates) holding
    // `text`. It does not block: the back end answers once, later, through
    // IGraphics::OnValuePromptDone (Return) or IGraphics::OnValuePromptCancelled (Escape, a
    // click elsewhere, the window closing).
    virtual void PromptForValue(const IRECT& rect, const char* text) = 0;
    // The editor withdraws an open prompt (another prompt, the editor going away); no answer
    // follows.
    virtual void CancelValuePrompt() = 0;
};

class IGraphics
{
public:
    IGraphics(IPlugBase* plug, int width, int height, int fps = 24);
    virtual ~IGraphics(); // closes the window and deletes every attached control

    int Width() const { return mWidth; }
    int Height() const { return mHeight; }
    int FPS() const { return mFPS; }
    IPlugBase* GetPlug() const { return mPlug; }

    // Module handle of the plug-in binary (the image resources live there).
    void SetPluginModule(void* handle) { mModuleHandle = handle; }
    void* GetPluginModule() const { return mModuleHandle; }

    // Loads the image resource `name` (the id only labels it): the PNG embedded in the
    // binary, decoded the first time the process asks for that name and shared by every
    // editor (SharedEmbeddedBitmap); the editor keeps a reference to each image it loaded,
    // so its bitmaps stay valid for its life. Frames are stacked vertically. An image that
    // is missing or does not decode gives an empty bitmap (0 x 0), which draws nothing.
    IBitmap LoadIBitmap(int id, const char* name, int nFrames = 1);
    // The background: image `id` as a bitmap control without parameter under all other controls.
    void AttachBackground(int id, const char* name);
    // Takes ownership; returns the control's index.
    int AttachControl(IControl* control);
    IControl* GetControl(int idx) const;
    int NControls() const { return static_cast<int>(mControls.size()); }

    // A parameter changed outside the editor: every control bound to it shows the new
    // normalised value (without reporting back).
    void SetParameterFromPlug(int paramIdx, double value, bool normalized);
    void SetControlFromPlug(int controlIdx, double normalizedValue);

    // Switched by the instance's reactions (any thread, instance lock held) while the editor
    // thread reads them: relaxed atomics.
    void EnableTooltips(bool enable) { mTooltipsEnabled.store(enable, std::memory_order_relaxed); }
    bool TooltipsEnabled() const { return mTooltipsEnabled.load(std::memory_order_relaxed); }
    void HandleMouseOver(bool enable) { mHandleMouseOver.store(enable, std::memory_order_relaxed); }
    bool HandlesMouseOver() const { return mHandleMouseOver.load(std::memory_order_relaxed); }
    void EnableFileDrops(bool enable) { mFileDropsEnabled = enable; }
    bool FileDropsEnabled() const { return mFileDropsEnabled; }

    // The 24 Hz timer: the processing stopped / resumed rule, then one redraw pass
    // (notify and draw the dirty controls). Driven by the platform window or by tests.
    void OnTimerTick();
    int IdleCounter() const { return mIdleCounter; }
    // The redraw pass alone (user-interface thread; never takes the instance lock): every
    // control, in attachment order, notifies its observers and, when dirty, is marked clean
    // and has its rectangle redrawn: every visible control that overlaps it, in attachment
    // order, draws cut to it, so what lies under and over the dirty control stays right.
    // Hidden controls are not drawn. The union of the redrawn rectangles goes to the back
    // end. Returns how many Draw calls drew.
    int RedrawDirtyControls();
    // Draws every visible control over the whole surface and marks all clean.
    int RedrawAll();
    // The union of the rectangles the last pass redrew (empty when nothing was dirty).
    const IRECT& LastRedrawRect() const { return mLastRedraw; }

    // ---- drawing, for the controls' Draw (user-interface thread, during a redraw pass) ----
    // Each stays inside the surface and the rectangle being redrawn.
    void FillIRect(const IColor& color, const IRECT& rect) { mSurface.FillRect(color, rect); }
    void DrawRect(const IColor& color, const IRECT& rect) { mSurface.OutlineRect(color, rect); }
    void ForcePixel(const IColor& color, int x, int y) { mSurface.SetPixel(color, x, y); }
    // ForcePixel for a colour already packed as 0xAARRGGBB (drawn opaque): per-pixel drawing.
    void ForcePixelArgb(uint32_t argb, int x, int y) { mSurface.SetPixelArgb(argb, x, y); }
    void DrawLine(const IColor& color, float x1, float y1, float x2, float y2)
    {
        mSurface.DrawLine(color, x1, y1, x2, y2);
    }
    // Frame `frame` (1-based) of the bitmap at the top-left of dest; weight scales its opacity.
    void DrawBitmap(const IBitmap& bitmap, const IRECT& dest, int frame, int weight = 255);
    void DrawIText(const IText& text, const char* str, const IRECT& rect)
    {
        mText.Draw(mSurface, text, str, rect);
    }
    // Renders the glyphs of a text style ahead (the text controls do it when they are made),
    // so that drawing their texts needs no memory later.
    void PrepareText(const IText& text) { mText.Prepare(text); }
    const Surface& GetSurface() const { return mSurface; }

    // The back end that shows the surface and answers dialogs (not owned; null for none).
    void SetBackend(IGraphicsBackend* backend) { mBackend = backend; }
    IGraphicsBackend* GetBackend() const { return mBackend; }

    // What became of a drop: its one file went to the instance, the multi-file message
    // answered it, or it was refused (drops off, no file, or a path too long to hand on,
    // which the message box says).
    enum class DropResult
    {
        Loaded,
        SeveralFiles,
        Refused
    };
    // Dropped files: exactly one goes to the instance's OnFileDropped (a path of at most 259
    // characters; a longer one loads nothing and says so); more than one shows the
    // multi-file message and loads nothing.
    DropResult OnFilesDropped(const std::vector<std::string>& paths);
    // The back end's message box (nothing is shown without a back end).
    void ShowMessageBox(const char* text);

    // Mouse events from the platform window (or tests), routed to the topmost visible,
    // active control whose target area holds the point (never the background). A drag
    // and the release go to the control that got the press.
    int ControlAt(int x, int y) const; // control index, -1 for none
    void OnMouseDown(int x, int y, const IMouseMod& mod);
    void OnMouseUp(int x, int y, const IMouseMod& mod);
    void OnMouseDrag(int x, int y, const IMouseMod& mod);
    void OnMouseDblClick(int x, int y, const IMouseMod& mod);
    void OnMouseWheel(int x, int y, const IMouseMod& mod, int d);
    void OnMouseOver(int x, int y, const IMouseMod& mod); // only while mouse-over tracking is on
    void OnMouseOut();
    // The tooltip to show at a point: null while tooltips are off or the control has none.
    const char* TooltipAt(int x, int y) const;

    // The back end's open-file dialog for a file selector (its press). One at a time: while a
    // dialog is open nothing else opens. Without a back end the prompt ends as cancelled.
    void PromptForFile(IFileSelectorControl* control);
    bool FilePromptOpen() const { return mFilePromptControl >= 0; }
    // The back end's answers: the chosen path (empty: cancelled) goes to the selector, which
    // stores it and reports; after a failure the selector reports nothing.
    void OnFilePromptDone(const std::string& path);
    void OnFilePromptFailed();

    // The value prompt for a control's parameter (a right-button press on the control): a
    // text entry over the control showing the parameter's current value. A prompt already
    // open is withdrawn first. Nothing opens for a control bound to no parameter or without
    // a back end.
    void PromptUserInput(IControl* control);
    bool ValuePromptOpen() const { return mPromptControl >= 0; }
    // The back end's answers. Done: the text is read as the parameter's real value, or as
    // one of its display texts, and given to the control as a user change (the parameter is
    // reported through SetParameterFromGUI); text that reads as neither changes nothing.
    void OnValuePromptDone(const char* text);
    void OnValuePromptCancelled();

    // The platform window (X11 on Linux, Win32 on Windows): a child of the host's window
    // `parent` that shows the surface and becomes the back end while it is open (the back end
    // set before comes back when it closes). Host's user-interface thread (effEditOpen,
    // effEditIdle, effEditClose), no lock held. CanOpenWindow: the build has a window back
    // end. OpenWindow returns the window's handle, or null when none could be made (no parent,
    // no display); a window already open is closed first.
    virtual bool CanOpenWindow() const;
    virtual void* OpenWindow(void* parent);
    // Closes the window from any state: an open value prompt is cancelled, an open file
    // dialog ends as cancelled, a drag ends where it is.
    virtual void CloseWindow();
    bool WindowIsOpen() const { return mWindowOpen; }
    // The host's idle call: the window handles its events and runs the timer ticks due.
    void OnIdle();
    // The open platform window, or null.
    IPlatformWindow* GetWindow() const { return mWindow; }

protected:
    IPlugBase* mPlug;
    int mWidth;
    int mHeight;
    int mFPS;
    void* mModuleHandle = nullptr;
    std::vector<IControl*> mControls;
    std::atomic<bool> mTooltipsEnabled{true};
    std::atomic<bool> mHandleMouseOver{false};
    bool mFileDropsEnabled = false;
    bool mWindowOpen = false;
    int mIdleCounter = 0;
    bool mHasBackground = false;
    int mCaptured = -1;
    int mMouseOver = -1;
    int mLastX = 0;
    int mLastY = 0;
    int mPromptControl = -1;     // index of the control whose value prompt is open
    int mFilePromptControl = -1; // index of the file selector whose dialog is open

private:
    // Redraws every visible control overlapping r, cut to r; returns how many drew.
    int DrawRegion(const IRECT& r);

    Surface mSurface;
    TextRenderer mText;
    std::vector<std::shared_ptr<const Bitmap>> mBitmaps; // every image loaded, once each
    IGraphicsBackend* mBackend = nullptr;
    IPlatformWindow* mWindow = nullptr;
    IGraphicsBackend* mBackendBeforeWindow = nullptr;
    std::vector<IRECT> mDirtyRects; // reused by every pass
    IRECT mLastRedraw;
};

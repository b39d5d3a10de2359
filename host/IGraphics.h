#pragma once
// The editor: a fixed-size window holding the controls in attachment order
// (index 0 is the background), the tooltip and file-drop switches and the
// 24 Hz timer. The editor owns its controls. Platform windows and drawing are
// supplied by back ends; without one the editor still keeps all control state.

#include "host/IControl.h"
#include "host/IPlugStructs.h"

#include <string>
#include <vector>

class IPlugBase;

class IGraphics
{
public:
    IGraphics(IPlugBase* plug, int width, int height, int fps = 24);
    virtual ~IGraphics(); // deletes every attached control

    int Width() const { return mWidth; }
    int Height() const { return mHeight; }
    int FPS() const { return mFPS; }
    IPlugBase* GetPlug() const { return mPlug; }

    // Module handle of the plug-in binary (the image resources live there).
    void SetPluginModule(void* handle) { mModuleHandle = handle; }
    void* GetPluginModule() const { return mModuleHandle; }

    // Loads an image resource by id and name; frames are stacked vertically.
    virtual IBitmap LoadIBitmap(int id, const char* name, int nFrames = 1);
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

    void EnableTooltips(bool enable) { mTooltipsEnabled = enable; }
    bool TooltipsEnabled() const { return mTooltipsEnabled; }
    void HandleMouseOver(bool enable) { mHandleMouseOver = enable; }
    bool HandlesMouseOver() const { return mHandleMouseOver; }
    void EnableFileDrops(bool enable) { mFileDropsEnabled = enable; }
    bool FileDropsEnabled() const { return mFileDropsEnabled; }

    // The 24 Hz timer: the processing stopped / resumed rule, then one redraw pass
    // (notify and draw the dirty controls). Driven by the platform window or by tests.
    void OnTimerTick();
    int IdleCounter() const { return mIdleCounter; }
    // The redraw pass alone: every control, in attachment order, notifies its observers;
    // the dirty ones are drawn (unless hidden) and marked clean. Returns how many drew.
    int RedrawDirtyControls();

    // Dropped files: exactly one goes to the instance's OnFileDropped (path cut to 259
    // characters); more than one shows the multi-file message and loads nothing.
    void OnFilesDropped(const std::vector<std::string>& paths);
    virtual void ShowMessageBox(const char* text);
    // The last message shown and how many were shown (no platform dialog on this build).
    const std::string& LastMessage() const { return mLastMessage; }
    int MessageCount() const { return mMessageCount; }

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

    // The system open-file dialog; returns the chosen path or an empty one when cancelled.
    virtual std::string PromptForFile(int action);

    // Platform window (none yet on this build: CanOpenWindow() is false and OpenWindow fails).
    virtual bool CanOpenWindow() const { return false; }
    virtual void* OpenWindow(void* parent);
    virtual void CloseWindow();
    bool WindowIsOpen() const { return mWindowOpen; }

protected:
    IPlugBase* mPlug;
    int mWidth;
    int mHeight;
    int mFPS;
    void* mModuleHandle = nullptr;
    std::vector<IControl*> mControls;
    bool mTooltipsEnabled = true;
    bool mHandleMouseOver = false;
    bool mFileDropsEnabled = false;
    bool mWindowOpen = false;
    int mIdleCounter = 0;
    bool mHasBackground = false;
    int mCaptured = -1;
    int mMouseOver = -1;
    int mLastX = 0;
    int mLastY = 0;
    std::string mLastMessage;
    int mMessageCount = 0;
};

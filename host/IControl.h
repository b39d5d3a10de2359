#pragma once
// Editor controls: the framework's control base and its standard kinds. A
// control holds a normalised value (0 ... 1), hidden / greyed / dirty flags and
// a tooltip; controls bound to a parameter report user changes to the instance
// through SetParameterFromGUI. Draw, the mouse handlers and user changes run on the
// user-interface thread. The instance sets values, hides, greys out and marks dirty
// from any thread (the audio thread included, under the instance lock), so the value
// and the flags are atomics read and written without ordering (relaxed): the editor
// draws whatever value it sees, and a change during a draw marks the control again.

#include "host/IPlugStructs.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class IPlugBase;
class IGraphics;

// Observer base of every control. No control of this program creates an
// observer list, so Notify has nothing to do unless one is attached.
class ISubject
{
public:
    class IObserver
    {
    public:
        virtual ~IObserver() = default;
        virtual void OnSubjectChanged(ISubject* subject) = 0;
    };

    ISubject() = default;
    virtual ~ISubject() { delete mObservers; }
    ISubject(const ISubject&) = delete;
    ISubject& operator=(const ISubject&) = delete;

    void AddObserver(IObserver* observer);
    // Clears the changed flag and tells every observer present when the call began.
    void Notify();
    bool Changed() const { return mChanged.load(std::memory_order_relaxed); }

protected:
    std::vector<IObserver*>* mObservers = nullptr;
    std::atomic<bool> mChanged{false};
};

// Opacity (of 255) at which greyed-out controls are drawn over what lies beneath.
constexpr int kGrayedOpacity = 90;

class IControl : public ISubject
{
public:
    // paramIdx < 0: not bound to a parameter.
    IControl(IPlugBase* plug, IRECT rect, int paramIdx = -1);
    ~IControl() override = default;

    // The drawing layer calls Draw on the user-interface thread, the surface cut to the
    // rectangle being redrawn, with no lock held; returns true when it drew.
    virtual bool Draw(IGraphics* graphics);

    virtual void OnMouseDown(int x, int y, const IMouseMod& mod);
    virtual void OnMouseUp(int x, int y, const IMouseMod& mod);
    virtual void OnMouseDrag(int x, int y, int dx, int dy, const IMouseMod& mod);
    virtual void OnMouseDblClick(int x, int y, const IMouseMod& mod);
    virtual void OnMouseWheel(int x, int y, const IMouseMod& mod, int d);
    virtual void OnMouseOver(int x, int y, const IMouseMod& mod);
    virtual void OnMouseOut();

    // Set by the instance (or the framework following a parameter): no parameter change is reported.
    virtual void SetValueFromPlug(double value);
    // Set by the user: the value is clamped, the control marked dirty and the parameter pushed.
    virtual void SetValueFromUserInput(double value);
    double GetValue() const { return mValue.load(std::memory_order_relaxed); }

    // Marks the control for redraw; with pushParamToPlug (and a bound parameter) the value is
    // clamped to the control's range and reported to the instance (SetParameterFromGUI).
    virtual void SetDirty(bool pushParamToPlug = true);
    virtual void SetClean() { mDirty.store(false, std::memory_order_relaxed); }
    virtual bool IsDirty() const { return mDirty.load(std::memory_order_relaxed); }

    virtual void Hide(bool hide);
    bool IsHidden() const { return mHide.load(std::memory_order_relaxed); }
    virtual void GrayOut(bool gray);
    bool IsGrayed() const { return mGrayed.load(std::memory_order_relaxed); }

    void SetTooltip(const char* text) { mTooltip = text ? text : ""; }
    const char* GetTooltip() const { return mTooltip.c_str(); }

    int ParamIdx() const { return mParamIdx; }
    const IRECT& GetRECT() const { return mRECT; }
    const IRECT& GetTargetRECT() const { return mTargetRECT; }
    void SetTargetArea(IRECT rect) { mTargetRECT = rect; }
    void Clamp(double lo, double hi)
    {
        mClampLo = lo;
        mClampHi = hi;
    }
    IPlugBase* GetPlug() const { return mPlug; }

protected:
    void StoreValue(double value) { mValue.store(value, std::memory_order_relaxed); }
    // Marks the control for redraw and returns its value clamped to the control's range
    // (stored so): what SetDirty(true) reports, for controls that report it another way.
    double MarkDirtyForReport();
    // The bound parameter's default as a normalised value; the current value when unbound.
    double DefaultValue() const;
    // 255, or kGrayedOpacity while greyed out.
    int DrawWeight() const { return IsGrayed() ? kGrayedOpacity : 255; }

    IPlugBase* mPlug;
    IRECT mRECT;
    IRECT mTargetRECT;
    int mParamIdx;
    std::atomic<double> mValue{0.0};
    double mClampLo = 0.0;
    double mClampHi = 1.0;
    std::atomic<bool> mDirty{true};
    std::atomic<bool> mHide{false};
    std::atomic<bool> mGrayed{false};
    std::string mTooltip;
};

// Multi-frame bitmap showing frame floor(value * (frames - 1) + 0.5), counted from 0;
// values outside 0 ... 1 show the first or the last frame.
class IBitmapControl : public IControl
{
public:
    IBitmapControl(IPlugBase* plug, int x, int y, int paramIdx, const IBitmap& bitmap);
    IBitmapControl(IPlugBase* plug, int x, int y, const IBitmap& bitmap)
        : IBitmapControl(plug, x, y, -1, bitmap)
    {
    }
    bool Draw(IGraphics* graphics) override;
    // 0-based frame shown for the current value.
    int FrameIndex() const;
    const IBitmap& Bitmap() const { return mBitmap; }

protected:
    IBitmap mBitmap;
};

// Each click steps the value through the frames (two frames: 0 <-> 1).
class ISwitchControl : public IBitmapControl
{
public:
    ISwitchControl(IPlugBase* plug, int x, int y, int paramIdx, const IBitmap& bitmap);
    void OnMouseDown(int x, int y, const IMouseMod& mod) override;
    void OnMouseDblClick(int x, int y, const IMouseMod& mod) override;
};

// On while the mouse button is held, back to 0 on release.
class IContactControl : public ISwitchControl
{
public:
    IContactControl(IPlugBase* plug, int x, int y, int paramIdx, const IBitmap& bitmap);
    void OnMouseUp(int x, int y, const IMouseMod& mod) override;
};

// A one-frame handle moved along a track of `length` pixels from (x, y): rightwards
// (horizontal; value 0 at the left) or downwards (vertical; value 1 at the top). A press
// or a drag puts the handle's centre under the pointer; with Shift or Ctrl held the
// handle moves by a tenth of the pointer's movement instead. Double-click: the
// parameter's default. Wheel: 0.01 a notch (0.001 with Shift or Ctrl).
class IFaderControl : public IControl
{
public:
    enum EDirection
    {
        kVertical = 0,
        kHorizontal = 1
    };
    IFaderControl(IPlugBase* plug, int x, int y, int length, int paramIdx, const IBitmap& handle,
                  EDirection direction = kVertical);
    void OnMouseDown(int x, int y, const IMouseMod& mod) override;
    void OnMouseDrag(int x, int y, int dx, int dy, const IMouseMod& mod) override;
    void OnMouseDblClick(int x, int y, const IMouseMod& mod) override;
    void OnMouseWheel(int x, int y, const IMouseMod& mod, int d) override;
    bool Draw(IGraphics* graphics) override;
    IRECT GetHandleRECT(double value) const;
    int Length() const { return mLen; }
    EDirection Direction() const { return mDirection; }

protected:
    void SnapToMouse(int x, int y);
    int mLen;
    int mHandleHeadroom;
    IBitmap mHandle;
    EDirection mDirection;
};

// A multi-frame knob turned by vertical drag: dragging up by the knob's height times the
// gearing turns it through the whole range (ten times that with Shift or Ctrl held).
// Double-click: the parameter's default. Wheel: 0.01 a notch (0.001 with Shift or Ctrl).
class IKnobMultiControl : public IBitmapControl
{
public:
    IKnobMultiControl(IPlugBase* plug, int x, int y, int paramIdx, const IBitmap& bitmap,
                      double gearing = 4.0);
    void OnMouseDrag(int x, int y, int dx, int dy, const IMouseMod& mod) override;
    void OnMouseDblClick(int x, int y, const IMouseMod& mod) override;
    void OnMouseWheel(int x, int y, const IMouseMod& mod, int d) override;
    double Gearing() const { return mGearing; }

protected:
    double mGearing;
};

// One line of text in its style, cut at the rectangle. The instance sets the text from
// any thread under the instance lock; Draw copies it under the control's own small lock,
// so the editor never waits for the instance.
// A one-line text. Its storage is fixed when it is made, so setting and drawing the text
// need no memory (a text stays visible when the heap is exhausted); a longer text is cut
// at a character boundary, far beyond what the control's width shows.
class ITextControl : public IControl
{
public:
    static constexpr size_t kCapacity = 512; // bytes, the terminator included

    ITextControl(IPlugBase* plug, IRECT rect, const IText& text, const char* str = "");
    void SetTextFromPlug(const char* str);
    // For the thread that sets the text (the instance, tests).
    const char* GetText() const { return mStr; }
    const IText& GetIText() const { return mText; }
    bool Draw(IGraphics* graphics) override;

protected:
    IText mText;
    char mStr[kCapacity] = {};
    mutable std::mutex mTextLock; // guards mStr against a concurrent Draw
    char mDrawn[kCapacity] = {};  // Draw's copy (user-interface thread)
};

// A button that opens the back end's open-file dialog; each completed or cancelled
// prompt stores the chosen path (empty after a cancel), adds 1 to its value (back to 0
// above 1) and reports it to the instance; a dialog that could not be shown changes
// nothing. It shows frame 1 of its image, frame 2 while the dialog is open.
class IFileSelectorControl : public IControl
{
public:
    enum EFileAction
    {
        kFileOpen = 0,
        kFileSave = 1
    };
    IFileSelectorControl(IPlugBase* plug, IRECT rect, int paramIdx, const IBitmap& bitmap,
                         EFileAction action = kFileOpen);
    void OnMouseDown(int x, int y, const IMouseMod& mod) override;
    bool Draw(IGraphics* graphics) override;
    // The path chosen last; empty after a cancelled prompt.
    const std::string& GetLastSelectedFileForPlug() const { return mFile; }
    // Where a completed prompt is reported, with its path and the control's value; without
    // one the value is reported as the parameter (SetParameterFromGUI). Set before the
    // editor runs.
    using FileReporter = std::function<void(const std::string& path, double value)>;
    void SetReporter(FileReporter reporter) { mReporter = std::move(reporter); }
    // What a completed (or, with an empty path, cancelled) prompt does; used by the
    // platform dialog and by tests.
    void OnFileChosen(const std::string& path);
    // No dialog could be shown: the selector shows frame 1 again and reports nothing.
    void OnPromptFailed();
    EFileAction Action() const { return mAction; }

protected:
    IBitmap mBitmap;
    EFileAction mAction;
    std::string mFile;
    bool mPrompting = false;
    FileReporter mReporter;
};

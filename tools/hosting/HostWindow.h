#pragma once
// A host's own window for a plug-in's editor, made as a DAW makes one: a top-level
// window whose handle goes to effEditOpen; and the user's hand on the editor inside it,
// delivered the way the system delivers it (X11: pointer and key events through the
// XTest extension and XDND drops from a source window of ours; Win32: window messages
// sent to the editor's child window and WM_DROPFILES). Pictures of windows are read
// back from the server (XGetImage) or the window's device context. For tests and
// tools; one thread, the one that also makes the plug-in's editor calls.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace hosting
{

struct KeyModifiers
{
    bool shift = false;
    bool control = false;
};

enum class Key
{
    Return,
    Escape,
    BackSpace,
    Delete,
    Left,
    Right,
    Home,
    End
};

// What the editor answered a drop made with HostWindow::DropUriList.
struct DropAnswer
{
    bool taken = false;       // its XdndStatus took the drop (else the source left)
    bool finished = false;    // an XdndFinished came
    bool accepted = false;    // ... with bit 0 of data.l[1] set
    unsigned long action = 0; // ... and this action in data.l[2]
};

struct WindowPicture
{
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels; // 0xFFRRGGBB, row by row
};

class HostWindow
{
public:
    // A window of width x height at the top-left of the screen; null with a message in
    // *error when there is no display to make it on.
    static std::unique_ptr<HostWindow> Create(int width, int height, std::string* error);
    virtual ~HostWindow() = default;

    // What the host passes to effEditOpen.
    virtual void* ParentHandle() const = 0;
    // The editor's window: the parent's first child window; null while there is none.
    virtual void* EditorHandle() const = 0;
    // What waiting for the editor runs each round: the host's effEditIdle call.
    void SetIdle(std::function<void()> idle) { mIdle = std::move(idle); }

    // ---- the user's hand, in the editor window's coordinates ----
    virtual void MoveMouse(int x, int y, KeyModifiers mods = {}) = 0;
    // button: 1 left, 2 middle, 3 right.
    virtual void MouseButton(int x, int y, int button, bool down, KeyModifiers mods = {}) = 0;
    void Click(int x, int y, int button = 1, KeyModifiers mods = {});
    // Press at the start, moves in `steps` equal steps, release at the end.
    void Drag(int x0, int y0, int x1, int y1, int steps, KeyModifiers mods = {});
    // Notches of the wheel: positive away from the user.
    virtual void Wheel(int x, int y, int notches, KeyModifiers mods = {}) = 0;
    // Printable ASCII characters, typed one key at a time.
    virtual void TypeText(const std::string& text) = 0;
    virtual void PressKey(Key key) = 0;
    // Drops the files on the editor at (x, y) and waits for the editor to finish the drop;
    // true when it took it.
    virtual bool DropFiles(int x, int y, const std::vector<std::string>& paths) = 0;
    // An XDND drop as any drag source may make it (X11 only; elsewhere nothing is dropped):
    // `uriList` is offered byte for byte as text/uri-list under the source's `types`
    // (empty: text/uri-list alone; more than three go in its XdndTypeList); waits for the
    // editor's answers.
    virtual DropAnswer DropUriList(int x, int y, const std::string& uriList,
                                   const std::vector<std::string>& types = {});

    // The picture of a window (the editor's or one of its pop-ups); false when unreadable.
    virtual bool Capture(void* window, WindowPicture* picture) = 0;
    // Whether a window of the plug-in exists and is shown.
    virtual bool IsShown(void* window) = 0;

    // The host's own events handled, then one idle call.
    virtual void Pump() = 0;
    // Pumps until the condition holds (true) or about `rounds` milliseconds have gone (false).
    bool PumpUntil(const std::function<bool()>& condition, int rounds = 5000);
    // Pumps a few rounds: after it every input made before has reached the editor.
    void Settle(int rounds = 3);

protected:
    void RunIdle()
    {
        if (mIdle) mIdle();
    }

private:
    std::function<void()> mIdle;
};

} // namespace hosting

// The host window on X11: a top-level window on a connection of the host's own, input
// through XTest (a real pointer and keyboard: the server routes the events, grabs the
// pointer on a press and stamps the times), drops through XDND from a window of ours.
#include "tools/hosting/HostWindow.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace hosting
{

namespace
{

std::string FileUri(const std::string& path)
{
    static const char* const kHex = "0123456789ABCDEF";
    std::string uri = "file://";
    for (const unsigned char c : path)
    {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '/' || c == '-' || c == '.' || c == '_' || c == '~';
        if (plain)
        {
            uri += static_cast<char>(c);
        }
        else
        {
            uri += '%';
            uri += kHex[c >> 4];
            uri += kHex[c & 15];
        }
    }
    return uri;
}

// Counts the zero bits below a colour mask: 0xFF0000 gives 16. An empty mask gives 0 rather than
// looping for ever.
int Shift(unsigned long mask)
{
    int shift = 0;
    while (mask && ((mask >> shift) & 1) == 0) ++shift;
    return shift;
}

// Input passes through the server and is not delivered by the time a method returns: the editor
// meets it when it reads its own events, so a caller pumps before looking at the result. Pointer,
// modifiers and keyboard focus are the server's real ones, shared with whatever else runs on the
// display.
class X11HostWindow : public HostWindow
{
public:
    X11HostWindow(Display* display, int width, int height) : mDisplay(display)
    {
        const int screen = DefaultScreen(display);
        mRoot = RootWindow(display, screen);
        mWindow = XCreateSimpleWindow(display, mRoot, 0, 0, static_cast<unsigned>(width),
                                      static_cast<unsigned>(height), 0, BlackPixel(display, screen),
                                      BlackPixel(display, screen));
        XStoreName(display, mWindow, "Zorvelt test host");
        // Selected before the window is mapped, or the MapNotify awaited below would not be
        // reported.
        XSelectInput(display, mWindow, StructureNotifyMask);
        XMapWindow(display, mWindow);
        // Mapped before the editor is opened in it, as a host's window is.
        for (XEvent event;;)
        {
            XWindowEvent(display, mWindow, StructureNotifyMask, &event);
            if (event.type == MapNotify) break;
        }
        // Never mapped. It stands for the drag source: it owns the XDND selection, and the editor
        // addresses its answers to it.
        mSource = XCreateSimpleWindow(display, mRoot, 0, 0, 1, 1, 0, 0, 0);
        mXdndEnter = Intern("XdndEnter");
        mXdndPosition = Intern("XdndPosition");
        mXdndStatus = Intern("XdndStatus");
        mXdndLeave = Intern("XdndLeave");
        mXdndDrop = Intern("XdndDrop");
        mXdndFinished = Intern("XdndFinished");
        mXdndSelection = Intern("XdndSelection");
        mXdndTypeList = Intern("XdndTypeList");
        mXdndActionCopy = Intern("XdndActionCopy");
        mUriList = Intern("text/uri-list");
    }

    // The windows go before the connection they were made on. Destroying the host's window also
    // destroys an editor window still inside it.
    ~X11HostWindow() override
    {
        XDestroyWindow(mDisplay, mSource);
        XDestroyWindow(mDisplay, mWindow);
        XCloseDisplay(mDisplay);
    }

    // The handle is the window's number in a pointer's clothing, not an address to read from.
    void* ParentHandle() const override { return reinterpret_cast<void*>(static_cast<uintptr_t>(mWindow)); }

    // XQueryTree lists children from the bottom of the stack up, so this is the lowest one. The
    // list belongs to the caller and is freed even when it goes unused.
    void* EditorHandle() const override
    {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        Window editor = 0;
        if (XQueryTree(mDisplay, mWindow, &root, &parent, &children, &count) && count > 0)
            editor = children[0];
        if (children) XFree(children);
        return reinterpret_cast<void*>(static_cast<uintptr_t>(editor));
    }

    // XTest moves the real pointer in root coordinates. The modifiers are held only around the
    // motion, so the event's state shows them.
    void MoveMouse(int x, int y, KeyModifiers mods) override
    {
        int rootX = 0, rootY = 0;
        ToRoot(x, y, &rootX, &rootY);
        WithModifiers(mods,
                      [&] { XTestFakeMotionEvent(mDisplay, DefaultScreen(mDisplay), rootX, rootY, 0); });
    }

    // A button event has no position of its own and happens where the pointer is, so the pointer
    // is moved there first.
    void MouseButton(int x, int y, int button, bool down, KeyModifiers mods) override
    {
        MoveMouse(x, y, mods);
        WithModifiers(mods, [&] { XTestFakeButtonEvent(mDisplay, static_cast<unsigned>(button), down, 0); });
    }

    // X11 reports the wheel as buttons, 4 away from the user and 5 towards, with a press and
    // release for each notch: -3 gives three pairs of button 5. Zero notches only move the
    // pointer.
    void Wheel(int x, int y, int notches, KeyModifiers mods) override
    {
        MoveMouse(x, y, mods);
        const unsigned button = notches > 0 ? Button4 : Button5;
        WithModifiers(mods,
                      [&]
                      {
                          for (int i = 0; i < (notches > 0 ? notches : -notches); ++i)
                          {
                              XTestFakeButtonEvent(mDisplay, button, True, 0);
                              XTestFakeButtonEvent(mDisplay, button, False, 0);
                          }
                      });
    }

    void TypeText(const std::string& text) override
    {
        for (const char c : text)
        {
            // The keysyms of printable ASCII equal the character codes, so a cast is enough. The
            // keyboard layout then gives the key: for 'A' its unshifted symbol is 'a', which
            // differs, so Shift is held; a character with no key is skipped.
            const KeySym sym = static_cast<KeySym>(static_cast<unsigned char>(c));
            const KeyCode code = XKeysymToKeycode(mDisplay, sym);
            if (code == 0) continue;
            // Characters on the shifted level of their key are typed with Shift.
            const bool shifted = XkbKeycodeToKeysym(mDisplay, code, 0, 0) != sym;
            KeyModifiers mods;
            mods.shift = shifted;
            WithModifiers(mods, [&] { Tap(code); });
        }
    }

    void PressKey(Key key) override
    {
        KeySym sym = XK_Return;
        switch (key)
        {
        case Key::Return:
            sym = XK_Return;
            break;
        case Key::Escape:
            sym = XK_Escape;
            break;
        case Key::BackSpace:
            sym = XK_BackSpace;
            break;
        case Key::Delete:
            sym = XK_Delete;
            break;
        case Key::Left:
            sym = XK_Left;
            break;
        case Key::Right:
            sym = XK_Right;
            break;
        case Key::Home:
            sym = XK_Home;
            break;
        case Key::End:
            sym = XK_End;
            break;
        }
        // Only queued here, with no XSync as in WithModifiers; the key reaches the server with the
        // next Pump at the latest.
        Tap(XKeysymToKeycode(mDisplay, sym));
    }

    bool DropFiles(int x, int y, const std::vector<std::string>& paths) override
    {
        std::string list;
        // The text/uri-list format ends each line with CR LF, the last one included.
        for (const std::string& path : paths) list += FileUri(path) + "\r\n";
        const DropAnswer answer = DropUriList(x, y, list, {});
        // Needs the editor's final word: a drop that was taken but never finished in time counts
        // as failed.
        return answer.finished && answer.accepted;
    }

    // Plays the source's side of XDND: Enter and Position, a wait for the status, then Drop and a
    // wait for the finish. The waits pump, which runs the editor's idle call and lets Handle serve
    // its request for the data, so the idle function must be set for an editor that works from it.
    DropAnswer DropUriList(int x, int y, const std::string& uriList,
                           const std::vector<std::string>& types) override
    {
        DropAnswer answer;
        const Window target = static_cast<Window>(reinterpret_cast<uintptr_t>(EditorHandle()));
        if (!target) return answer;
        // Kept in a member because the editor asks for the data later, through Handle, while this
        // method waits.
        mDropData = uriList;
        // Owned before the first message, so an editor that asks for the data early finds an
        // owner.
        XSetSelectionOwner(mDisplay, mXdndSelection, mSource, CurrentTime);
        std::vector<Atom> offered;
        if (types.empty()) offered.push_back(mUriList);
        for (const std::string& type : types) offered.push_back(Intern(type.c_str()));
        long enter[3] = {0, 0, 0};
        long more = 0;
        // XdndEnter has room for three types. With four, the flag is set, the three slots stay 0
        // and all four go in the property.
        if (offered.size() > 3)
        {
            more = 1;
            // Xlib takes format 32 data as an array of longs, which is how Atom is stored.
            XChangeProperty(mDisplay, mSource, mXdndTypeList, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(offered.data()),
                            static_cast<int>(offered.size()));
        }
        else
        {
            // Removes the list an earlier drop may have left, so that it cannot be taken for this
            // one's types.
            XDeleteProperty(mDisplay, mSource, mXdndTypeList);
            for (size_t i = 0; i < offered.size(); ++i) enter[i] = static_cast<long>(offered[i]);
        }
        int rootX = 0, rootY = 0;
        ToRoot(x, y, &rootX, &rootY);
        // The XDND version, 5, sits in the top byte and bit 0 points to the type list: 0x05000001
        // with more than three types.
        SendXdnd(target, mXdndEnter, (5L << 24) | more, enter[0], enter[1], enter[2]);
        // Root coordinates packed as x in the upper and y in the lower 16 bits: (300, 200) becomes
        // 0x012C00C8.
        SendXdnd(target, mXdndPosition, 0, (static_cast<long>(rootX) << 16) | rootY, CurrentTime,
                 static_cast<long>(mXdndActionCopy));
        // Answers are read only while pumping, so resetting after the messages are sent loses
        // none, and answers to an earlier drop do not count.
        mStatus = -1;
        mFinished = -1;
        mFinishedAction = 0;
        // A refusal and a silence of about five seconds end alike: the source leaves and the
        // answer stays all false.
        if (!PumpUntil([&] { return mStatus >= 0; }) || mStatus == 0)
        {
            SendXdnd(target, mXdndLeave, 0, 0, 0, 0);
            XSync(mDisplay, False);
            return answer;
        }
        answer.taken = true;
        SendXdnd(target, mXdndDrop, 0, CurrentTime, 0, 0);
        // On a timeout mFinished is still -1, so finished and accepted are both false and the
        // action is 0.
        answer.finished = PumpUntil([&] { return mFinished >= 0; });
        answer.accepted = mFinished == 1;
        answer.action = mFinishedAction;
        return answer;
    }

    bool Capture(void* window, WindowPicture* picture) override
    {
        const Window id = static_cast<Window>(reinterpret_cast<uintptr_t>(window));
        XWindowAttributes attributes{};
        if (!id || !XGetWindowAttributes(mDisplay, id, &attributes)) return false;
        XImage* image = XGetImage(mDisplay, id, 0, 0, static_cast<unsigned>(attributes.width),
                                  static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
        if (!image) return false;
        picture->width = attributes.width;
        picture->height = attributes.height;
        picture->pixels.resize(static_cast<size_t>(attributes.width) *
                               static_cast<size_t>(attributes.height));
        const Visual* visual = attributes.visual;
        // Each channel is shifted down and stretched to 0..255 by its own maximum, so visuals of
        // less than 8 bits work too: a 5-bit red mask 0xF800 gives shift 11 and maximum 31, and a
        // red of 16 becomes 16 * 255 / 31 = 131.
        const int rs = Shift(visual->red_mask), gs = Shift(visual->green_mask), bs = Shift(visual->blue_mask);
        const unsigned long rmax = visual->red_mask >> rs, gmax = visual->green_mask >> gs,
                            bmax = visual->blue_mask >> bs;
        for (int y = 0; y < attributes.height; ++y)
        {
            for (int x = 0; x < attributes.width; ++x)
            {
                const unsigned long p = XGetPixel(image, x, y);
                const uint32_t r = static_cast<uint32_t>(((p & visual->red_mask) >> rs) * 255 / rmax);
                const uint32_t g = static_cast<uint32_t>(((p & visual->green_mask) >> gs) * 255 / gmax);
                const uint32_t b = static_cast<uint32_t>(((p & visual->blue_mask) >> bs) * 255 / bmax);
                picture->pixels[static_cast<size_t>(y) * attributes.width + x] =
                    0xFF000000u | r << 16 | g << 8 | b;
            }
        }
        // Frees the pixel data along with the image.
        XDestroyImage(image);
        return true;
    }

    bool IsShown(void* window) override
    {
        const Window id = static_cast<Window>(reinterpret_cast<uintptr_t>(window));
        if (!id) return false;
        // A window of the plug-in's connection may be gone already: that error is ours to take.
        XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        XWindowAttributes attributes{};
        const bool known = XGetWindowAttributes(mDisplay, id, &attributes) != 0;
        // Errors arrive with the server's replies, so the connection is synced before the old
        // handler returns; Xlib's default handler would end the process.
        XSync(mDisplay, False);
        XSetErrorHandler(previous);
        // Viewable means mapped with all its ancestors mapped; a mapped window in an unmapped
        // parent does not count.
        return known && attributes.map_state == IsViewable;
    }

    // Syncing first puts the input made so far before the server, the idle call lets the editor
    // act on it, and the host's events come last, so an answer the editor has just sent may be
    // read in the same round. XPending keeps XNextEvent from blocking.
    void Pump() override
    {
        XSync(mDisplay, False);
        RunIdle();
        while (XPending(mDisplay) > 0)
        {
            XEvent event;
            XNextEvent(mDisplay, &event);
            Handle(event);
        }
    }

private:
    Atom Intern(const char* name) { return XInternAtom(mDisplay, name, False); }

    // Coordinates count from the editor's window, or from the host's own while there is no editor.
    void ToRoot(int x, int y, int* rootX, int* rootY)
    {
        Window child = 0;
        const Window editor = static_cast<Window>(reinterpret_cast<uintptr_t>(EditorHandle()));
        XTranslateCoordinates(mDisplay, editor ? editor : mWindow, mRoot, x, y, rootX, rootY, &child);
    }

    // Code 0 means that no key of the layout gives the symbol.
    void Tap(KeyCode code)
    {
        if (code == 0) return;
        XTestFakeKeyEvent(mDisplay, code, True, 0);
        XTestFakeKeyEvent(mDisplay, code, False, 0);
    }

    // Presses the modifiers as real keys around the action and releases them in reverse order;
    // left down, they would colour all later input. The closing XSync makes sure the server has
    // processed the whole sequence on return.
    template <typename F> void WithModifiers(KeyModifiers mods, F&& action)
    {
        const KeyCode shift = XKeysymToKeycode(mDisplay, XK_Shift_L);
        const KeyCode control = XKeysymToKeycode(mDisplay, XK_Control_L);
        if (mods.shift) XTestFakeKeyEvent(mDisplay, shift, True, 0);
        if (mods.control) XTestFakeKeyEvent(mDisplay, control, True, 0);
        action();
        if (mods.control) XTestFakeKeyEvent(mDisplay, control, False, 0);
        if (mods.shift) XTestFakeKeyEvent(mDisplay, shift, False, 0);
        XSync(mDisplay, False);
    }

    // With an empty event mask the message goes to the client that made the target window. The
    // first value names our source window, so the editor knows where to send its answers.
    void SendXdnd(Window target, Atom type, long l1, long l2, long l3, long l4)
    {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.display = mDisplay;
        event.xclient.window = target;
        event.xclient.message_type = type;
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(mSource);
        event.xclient.data.l[1] = l1;
        event.xclient.data.l[2] = l2;
        event.xclient.data.l[3] = l3;
        event.xclient.data.l[4] = l4;
        XSendEvent(mDisplay, target, False, NoEventMask, &event);
        XSync(mDisplay, False);
    }

    void Handle(const XEvent& event)
    {
        if (event.type == ClientMessage && event.xclient.window == mSource)
        {
            // Bit 0 of the status says whether the editor would take the drop here. A later status
            // replaces an earlier one.
            if (event.xclient.message_type == mXdndStatus) mStatus = (event.xclient.data.l[1] & 1) ? 1 : 0;
            if (event.xclient.message_type == mXdndFinished)
            {
                mFinished = (event.xclient.data.l[1] & 1) ? 1 : 0;
                mFinishedAction = static_cast<unsigned long>(event.xclient.data.l[2]);
            }
            return;
        }
        if (event.type == SelectionRequest && event.xselectionrequest.owner == mSource)
        {
            const XSelectionRequestEvent& request = event.xselectionrequest;
            XEvent reply{};
            reply.xselection.type = SelectionNotify;
            reply.xselection.display = mDisplay;
            reply.xselection.requestor = request.requestor;
            reply.xselection.selection = request.selection;
            reply.xselection.target = request.target;
            reply.xselection.time = request.time;
            // None tells the requestor that the conversion was refused. It stands for any target
            // but text/uri-list, even one that was offered.
            reply.xselection.property = None;
            if (request.target == mUriList && request.property != None)
            {
                // The data is stored before the notification goes out, because the requestor reads
                // the property as soon as it is told. Format 8 makes the length a count of bytes,
                // so the list arrives unchanged.
                XChangeProperty(mDisplay, request.requestor, request.property, mUriList, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(mDropData.data()),
                                static_cast<int>(mDropData.size()));
                reply.xselection.property = request.property;
            }
            // Sent for a refusal as well, or the requestor would be left waiting.
            XSendEvent(mDisplay, request.requestor, False, NoEventMask, &reply);
            XSync(mDisplay, False);
        }
    }

    Display* mDisplay;
    Window mRoot = 0;
    Window mWindow = 0;
    Window mSource = 0;
    Atom mXdndEnter, mXdndPosition, mXdndStatus, mXdndLeave, mXdndDrop, mXdndFinished, mXdndSelection,
        mXdndTypeList, mXdndActionCopy, mUriList;
    std::string mDropData;
    // For both answers -1 means none yet, 0 no and 1 yes.
    int mStatus = -1;
    int mFinished = -1;
    unsigned long mFinishedAction = 0;
};

} // namespace

std::unique_ptr<HostWindow> HostWindow::Create(int width, int height, std::string* error)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
    {
        if (error) *error = "no X display (DISPLAY is not set or the server does not answer)";
        return nullptr;
    }
    int event = 0, errorBase = 0, major = 0, minor = 0;
    // Checked before any window is made, since all pointer and key input depends on it; the
    // connection is closed again on this path.
    if (!XTestQueryExtension(display, &event, &errorBase, &major, &minor))
    {
        XCloseDisplay(display);
        if (error) *error = "the X server has no XTEST extension";
        return nullptr;
    }
    // The window takes over the connection and closes it in its destructor. The call returns only
    // once the window is mapped.
    return std::make_unique<X11HostWindow>(display, width, height);
}

} // namespace hosting

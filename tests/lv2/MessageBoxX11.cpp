/*
 * Looks through the direct children of the X root window over a connection opened and closed
 * within the one call, and reports false when no display can be opened.
 */
#include "MessageBoxX11.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <string>

namespace lv2test
{

bool MessageBoxShown()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    bool found = false;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
    {
        for (unsigned i = 0; i < count && !found; ++i)
        {
            XClassHint hint{};
            XWindowAttributes attributes{};
            if (XGetWindowAttributes(display, children[i], &attributes) &&
                attributes.map_state == IsViewable && XGetClassHint(display, children[i], &hint))
            {
                // The class strings belong to the caller, so the comparison copies the name before
                // both are freed; a null name counts as no match.
                found = hint.res_name && std::string(hint.res_name) == "zorvelt-message";
                XFree(hint.res_name);
                XFree(hint.res_class);
            }
        }
        if (children) XFree(children);
    }
    XCloseDisplay(display);
    return found;
}

} // namespace lv2test

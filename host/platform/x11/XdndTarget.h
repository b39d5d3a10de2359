#pragma once
// The editor window as a drop target of the XDND protocol (version 5, the one the
// desktop's file managers speak): it takes drops that offer text/uri-list and hands
// on the local paths of the file URIs dropped. User-interface thread.

#include "host/platform/x11/FileUris.h"
#include "host/platform/x11/X11Support.h"

#include <string>
#include <vector>

namespace x11
{

class XdndTarget
{
public:
    // A dropped uri-list: whether it arrived, the local files it names (in order) and why
    // the first of its entries that names none was refused.
    struct Drop
    {
        bool read = false;
        std::vector<std::string> paths;
        UriRefusal refusal = UriRefusal::NotRefused;
    };

    XdndTarget(Display* display, Window window);

    // Handles the XDND client messages and the selection reply. `accept`: drops are taken
    // at all (the editor's file-drop switch). Returns true when a dropped list arrived or
    // could not be had; then *drop holds it and the drop waits for Finish.
    bool Handle(const XEvent& event, bool accept, Drop* drop);
    // Answers the source of the drop Handle returned: taken (copied) or not.
    void Finish(bool taken);

private:
    // A client message to the source: our window, then l1, l2 and l4.
    void Reply(Atom type, long l1, long l2, long l4);
    void SendStatus(bool accept);
    void SendFinished(bool accepted);
    bool TypeListOffersUris(Window source) const;
    void Reset();

    Display* mDisplay;
    Window mWindow;
    Atom mAware, mEnter, mPosition, mStatus, mLeave, mDrop, mFinished, mSelection, mTypeList, mActionCopy,
        mUriList, mProperty;
    Window mSource = 0;
    int mVersion = 0;
    bool mOffersUris = false;
    bool mWaitingForData = false;
};

} // namespace x11

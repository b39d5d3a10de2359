/*
 * Makes an X11 window a drop target for file lists, as a small state machine that the window's
 * event handling feeds through Handle. An enter message records the source and whether it offers
 * text/uri-list, position messages from that source are answered with a status, and a drop asks
 * for the data as a selection conversion. The data arrives later as a SelectionNotify, which
 * Handle turns into a Drop and reports by returning true. The caller then owes a call to Finish,
 * which answers the source and clears the state for the next drag.
 */
#include "host/platform/x11/XdndTarget.h"

#include "host/platform/x11/FileUris.h"

#include <X11/Xatom.h>

namespace x11
{

namespace
{
constexpr long kVersion = 5;
// A uri-list longer than this (in 32-bit units) is not read: 4 MB of names.
constexpr long kMaxListLength = 1 << 20;
// A source's type list is read this many atoms at a time, up to kMaxTypes (sources list
// a few dozen types at most; the bound only keeps a hostile list from costing much).
constexpr long kTypesPerRead = 256;
constexpr long kMaxTypes = 1 << 16;
} // namespace

XdndTarget::XdndTarget(Display* display, Window window) : mDisplay(display), mWindow(window)
{
    mAware = XInternAtom(display, "XdndAware", False);
    mEnter = XInternAtom(display, "XdndEnter", False);
    mPosition = XInternAtom(display, "XdndPosition", False);
    mStatus = XInternAtom(display, "XdndStatus", False);
    mLeave = XInternAtom(display, "XdndLeave", False);
    mDrop = XInternAtom(display, "XdndDrop", False);
    mFinished = XInternAtom(display, "XdndFinished", False);
    mSelection = XInternAtom(display, "XdndSelection", False);
    mTypeList = XInternAtom(display, "XdndTypeList", False);
    mActionCopy = XInternAtom(display, "XdndActionCopy", False);
    mUriList = XInternAtom(display, "text/uri-list", False);
    mProperty = XInternAtom(display, "ZORVELT_DROP", False);
    // Xlib takes format 32 property data as an array of long, so the value is held in a long even
    // where that is 64 bits wide.
    const long version = kVersion;
    XChangeProperty(display, window, mAware, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&version), 1);
}

void XdndTarget::Reset()
{
    mSource = 0;
    mVersion = 0;
    mOffersUris = false;
    mWaitingForData = false;
}

// Zero-initialising the event leaves l[3], which is not a parameter, at 0. l[0] names our window
// so that the source can tell which target answered.
void XdndTarget::Reply(Atom type, long l1, long l2, long l4)
{
    XEvent reply{};
    reply.xclient.type = ClientMessage;
    reply.xclient.display = mDisplay;
    reply.xclient.window = mSource;
    reply.xclient.message_type = type;
    reply.xclient.format = 32;
    reply.xclient.data.l[0] = static_cast<long>(mWindow);
    reply.xclient.data.l[1] = l1;
    reply.xclient.data.l[2] = l2;
    reply.xclient.data.l[4] = l4;
    XSendEvent(mDisplay, mSource, False, NoEventMask, &reply);
}

void XdndTarget::SendStatus(bool accept)
{
    // No rectangle: positions keep coming.
    Reply(mStatus, accept ? 1 : 0, 0, accept ? static_cast<long>(mActionCopy) : 0);
}

void XdndTarget::SendFinished(bool accepted)
{
    // The action goes in l[2] here, while the status message carries it in l[4].
    Reply(mFinished, accepted ? 1 : 0, accepted ? static_cast<long>(mActionCopy) : 0, 0);
}

// If the source left after the drop was reported, Reset has already set mSource to 0 and no answer
// is sent.
void XdndTarget::Finish(bool taken)
{
    if (mSource) SendFinished(taken);
    Reset();
}

// Walks the property in pieces; offsets count 32-bit units, which here equal atoms. A list of 300
// atoms takes two reads: 256 atoms with 176 bytes left over, then 44 from offset 256 with none
// left.
bool XdndTarget::TypeListOffersUris(Window source) const
{
    for (long offset = 0; offset < kMaxTypes;)
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(mDisplay, source, mTypeList, offset, kTypesPerRead, False, XA_ATOM, &type,
                               &format, &count, &after, &data) != Success)
            return false;
        bool found = false;
        const bool atoms = type == XA_ATOM && format == 32 && data;
        if (atoms)
        {
            // Xlib hands 32-bit items over as longs.
            const Atom* types = reinterpret_cast<const Atom*>(data);
            for (unsigned long i = 0; i < count && !found; ++i) found = types[i] == mUriList;
        }
        if (data) XFree(data);
        if (found) return true;
        if (!atoms || after == 0 || count == 0) return false;
        offset += static_cast<long>(count);
    }
    return false;
}

bool XdndTarget::Handle(const XEvent& event, bool accept, Drop* drop)
{
    if (event.type == SelectionNotify)
    {
        // A reply that comes after a leave or a new enter is ignored, because Reset cleared
        // mWaitingForData.
        if (!mWaitingForData || event.xselection.selection != mSelection) return false;
        mWaitingForData = false;
        std::string list;
        bool read = false;
        if (event.xselection.property != None)
        {
            Atom type = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            // Passing True deletes the property once it has been read to the end. A list with
            // bytes left over (after != 0) counts as not read, so a cut-off path is never handed
            // on.
            if (XGetWindowProperty(mDisplay, mWindow, mProperty, 0, kMaxListLength, True, AnyPropertyType,
                                   &type, &format, &count, &after, &data) == Success &&
                format == 8 && data && after == 0)
            {
                list.assign(reinterpret_cast<const char*>(data), count);
                read = true;
            }
            if (data) XFree(data);
        }
        *drop = Drop();
        drop->read = read;
        if (read) drop->paths = PathsFromUriList(list, &drop->refusal);
        return true;
    }
    if (event.type != ClientMessage || event.xclient.format != 32) return false;
    const XClientMessageEvent& message = event.xclient;
    const Window source = static_cast<Window>(message.data.l[0]);
    if (message.message_type == mEnter)
    {
        Reset();
        mSource = source;
        // The top byte of l[1] is the source's protocol version and bit 0 marks a longer type
        // list: 0x05000001 means version 5 with more than three types.
        mVersion = static_cast<int>((static_cast<unsigned long>(message.data.l[1]) >> 24) & 0xFF);
        if (message.data.l[1] & 1)
        {
            // More than three types: the full list is a property of the source window.
            mOffersUris = TypeListOffersUris(source);
        }
        else
        {
            for (int i = 2; i <= 4; ++i)
                mOffersUris = mOffersUris || static_cast<Atom>(message.data.l[i]) == mUriList;
        }
        return false;
    }
    // Messages from a window other than the one that entered last, or with no drag under way, are
    // dropped.
    if (source != mSource || mSource == 0) return false;
    if (message.message_type == mPosition)
    {
        SendStatus(accept && mOffersUris);
    }
    else if (message.message_type == mLeave)
    {
        Reset();
    }
    else if (message.message_type == mDrop)
    {
        if (!accept || !mOffersUris)
        {
            // A refused drop is answered at once, since no data is requested and the caller gets
            // no Drop to finish.
            SendFinished(false);
            Reset();
            return false;
        }
        // From version 1 on, the drop message carries a timestamp, which the conversion request
        // passes to the selection's owner.
        const Time time = mVersion >= 1 ? static_cast<Time>(message.data.l[2]) : CurrentTime;
        XConvertSelection(mDisplay, mSelection, mUriList, mProperty, mWindow, time);
        // The request is asynchronous: this call returns false, and the drag state must stay as it
        // is until the SelectionNotify comes.
        mWaitingForData = true;
    }
    return false;
}

} // namespace x11

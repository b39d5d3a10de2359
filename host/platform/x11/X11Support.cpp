/*
 * Puts surface pixels on X11 windows and keeps X errors on the connections opened here from ending
 * the process. OpenDisplay records each connection in a registry guarded by one mutex; while an
 * ErrorTrap lives, the process-wide error handler counts errors in that record and forwards those
 * of other displays. Presenter decides at construction whether the visual takes surface pixels
 * unchanged; Show then copies through shared memory, sends the surface directly or converts it. It
 * uses a trap itself to learn whether the server could attach the shared segment.
 */
#include "host/platform/x11/X11Support.h"

#include "host/draw/Surface.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <vector>

namespace x11
{

namespace
{

struct OpenDisplayRecord
{
    Display* display;
    unsigned long errors;
};

std::mutex gRegistryLock;
std::vector<OpenDisplayRecord> gDisplays;
XErrorHandler gForward = nullptr; // the handler our trap replaced

// Xlib calls this while reading from the connection, where a handler must not send requests, so it
// only counts. The lock is dropped before forwarding, so the replaced handler runs without it.
int TrapHandler(Display* display, XErrorEvent* event)
{
    {
        std::lock_guard<std::mutex> lock(gRegistryLock);
        for (OpenDisplayRecord& record : gDisplays)
        {
            if (record.display != display) continue;
            ++record.errors;
            return 0;
        }
    }
    return gForward ? gForward(display, event) : 0;
}

unsigned long ErrorCount(Display* display)
{
    std::lock_guard<std::mutex> lock(gRegistryLock);
    for (const OpenDisplayRecord& record : gDisplays)
        if (record.display == display) return record.errors;
    return 0;
}

bool LittleEndianHost()
{
    const uint16_t probe = 1;
    uint8_t first = 0;
    std::memcpy(&first, &probe, 1);
    return first == 1;
}

// An 8-bit channel value scaled into the bits of a visual's colour mask.
unsigned long ScaleToMask(unsigned value, unsigned long mask)
{
    // A zero mask returns early because the loop below would find no set bit. For mask 0xF800,
    // shift is 11 and top 31; value 200 gives (6200 + 127) / 255 = 24, placed as 0xC000.
    if (mask == 0) return 0;
    int shift = 0;
    while (((mask >> shift) & 1) == 0) ++shift;
    const unsigned long top = mask >> shift;
    return ((value * top + 127) / 255) << shift;
}

} // namespace

Display* OpenDisplay()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) return nullptr;
    std::lock_guard<std::mutex> lock(gRegistryLock);
    gDisplays.push_back({display, 0});
    return display;
}

void CloseDisplay(Display* display)
{
    if (!display) return;
    {
        // The trap's destructor syncs, so errors of requests still under way are counted while the
        // record exists; the record is therefore erased last.
        ErrorTrap trap(display);
    }
    XCloseDisplay(display);
    std::lock_guard<std::mutex> lock(gRegistryLock);
    gDisplays.erase(std::remove_if(gDisplays.begin(), gDisplays.end(),
                                   [&](const OpenDisplayRecord& r) { return r.display == display; }),
                    gDisplays.end());
}

ErrorTrap::ErrorTrap(Display* display) : mDisplay(display), mErrorsBefore(ErrorCount(display))
{
    mPrevious = XSetErrorHandler(TrapHandler);
    // With nested traps the previous handler is TrapHandler itself; storing that would make it
    // forward to itself without end. Counts only grow, so an outer trap also sees errors met under
    // an inner one.
    if (mPrevious != TrapHandler) gForward = mPrevious;
}

ErrorTrap::~ErrorTrap()
{
    XSync(mDisplay, False);
    XSetErrorHandler(mPrevious);
}

bool ErrorTrap::Failed()
{
    // Errors arrive asynchronously; without the sync a failed request might not be counted yet.
    XSync(mDisplay, False);
    return ErrorCount(mDisplay) != mErrorsBefore;
}

Presenter::Presenter(Display* display, Window window, Visual* visual, int depth, int width, int height,
                     bool tryShm)
    : mDisplay(display), mWindow(window), mVisual(visual), mDepth(depth), mWidth(width), mHeight(height)
{
    mGC = XCreateGC(display, window, 0, nullptr);
    // The surface's 0xAARRGGBB words (alpha always 255) are what a 24- or 32-bit true-colour
    // visual takes, in the host's byte order, 32 bits a pixel.
    const int bitsPerPixel = [&]
    {
        int count = 0;
        XPixmapFormatValues* formats = XListPixmapFormats(display, &count);
        int bits = 0;
        for (int i = 0; i < count; ++i)
            if (formats[i].depth == depth) bits = formats[i].bits_per_pixel;
        if (formats) XFree(formats);
        return bits;
    }();
    const bool serverOrderMatches = (ImageByteOrder(display) == LSBFirst) == LittleEndianHost();
    // All of these must hold, as the direct paths move whole 32-bit words unconverted. A 16-bit
    // visual, for example, goes to ShowConverted.
    mDirect = visual->red_mask == 0xFF0000 && visual->green_mask == 0xFF00 && visual->blue_mask == 0xFF &&
              (depth == 24 || depth == 32) && bitsPerPixel == 32 && serverOrderMatches;
    if (mDirect && tryShm && XShmQueryExtension(display)) AttachShm();
}

Presenter::~Presenter()
{
    if (mShmImage)
    {
        // The server must have let go before the memory is unmapped, hence the sync. Destroying a
        // shared-memory image doesn't free its pixels, so the segment is detached separately.
        XShmDetach(mDisplay, &mShm);
        XSync(mDisplay, False);
        XDestroyImage(mShmImage);
        shmdt(mShm.shmaddr);
    }
    if (mConverted) XDestroyImage(mConverted); // frees its pixel buffer
    XFreeGC(mDisplay, mGC);
}

// Each failure undoes the steps done so far and leaves mShmImage null, so Show falls back to
// XPutImage.
bool Presenter::AttachShm()
{
    XImage* image = XShmCreateImage(mDisplay, mVisual, static_cast<unsigned>(mDepth), ZPixmap, nullptr, &mShm,
                                    static_cast<unsigned>(mWidth), static_cast<unsigned>(mHeight));
    if (!image) return false;
    const size_t bytes = static_cast<size_t>(image->bytes_per_line) * static_cast<size_t>(mHeight);
    mShm.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (mShm.shmid < 0)
    {
        XDestroyImage(image);
        return false;
    }
    mShm.shmaddr = static_cast<char*>(shmat(mShm.shmid, nullptr, 0));
    if (mShm.shmaddr == reinterpret_cast<char*>(-1))
    {
        shmctl(mShm.shmid, IPC_RMID, nullptr);
        XDestroyImage(image);
        return false;
    }
    image->data = mShm.shmaddr;
    mShm.readOnly = False;
    bool attached = false;
    {
        // A server on another machine cannot reach our memory: the attach fails there.
        ErrorTrap trap(mDisplay);
        XShmAttach(mDisplay, &mShm);
        // Failed waits for the server, so its attach is over before the segment is marked for
        // removal below.
        attached = !trap.Failed();
    }
    // Removed now, freed when both sides have detached (also if this process dies).
    shmctl(mShm.shmid, IPC_RMID, nullptr);
    if (!attached)
    {
        XDestroyImage(image);
        shmdt(mShm.shmaddr);
        return false;
    }
    mShmImage = image;
    return true;
}

void Presenter::Show(const Surface& surface, const IRECT& rect)
{
    // Cuts the rectangle to both window and surface. With both 40 by 30, (-5, 0, 50, 20) becomes
    // (0, 0, 40, 20).
    const IRECT r(std::max(rect.L, 0), std::max(rect.T, 0), std::min({rect.R, mWidth, surface.Width()}),
                  std::min({rect.B, mHeight, surface.Height()}));
    if (r.R <= r.L || r.B <= r.T) return;
    if (!mDirect)
    {
        ShowConverted(surface, r);
        return;
    }
    const uint32_t* pixels = surface.Pixels().data();
    if (mShmImage)
    {
        for (int y = r.T; y < r.B; ++y)
        {
            // Rows are copied one by one because the image's row length, bytes_per_line, need not
            // equal the surface's width times 4.
            char* row =
                mShmImage->data + static_cast<size_t>(y) * static_cast<size_t>(mShmImage->bytes_per_line);
            std::memcpy(row + static_cast<size_t>(r.L) * 4,
                        pixels + static_cast<size_t>(y) * surface.Width() + r.L,
                        static_cast<size_t>(r.W()) * 4);
        }
        XShmPutImage(mDisplay, mWindow, mGC, mShmImage, r.L, r.T, r.L, r.T, static_cast<unsigned>(r.W()),
                     static_cast<unsigned>(r.H()), False);
        // The server reads the shared pixels later: wait, so the next copy cannot race it.
        XSync(mDisplay, False);
        return;
    }
    // The surface's own pixels, described as an image (Xlib only reads them).
    XImage* image = XCreateImage(mDisplay, mVisual, static_cast<unsigned>(mDepth), ZPixmap, 0,
                                 reinterpret_cast<char*>(const_cast<uint32_t*>(pixels)),
                                 static_cast<unsigned>(surface.Width()),
                                 static_cast<unsigned>(surface.Height()), 32, surface.Width() * 4);
    if (!image) return;
    XPutImage(mDisplay, mWindow, mGC, image, r.L, r.T, r.L, r.T, static_cast<unsigned>(r.W()),
              static_cast<unsigned>(r.H()));
    image->data = nullptr; // not ours to free
    XDestroyImage(image);
}

void Presenter::ShowConverted(const Surface& surface, const IRECT& r)
{
    if (!mConverted)
    {
        mConverted = XCreateImage(mDisplay, mVisual, static_cast<unsigned>(mDepth), ZPixmap, 0, nullptr,
                                  static_cast<unsigned>(mWidth), static_cast<unsigned>(mHeight), 32, 0);
        if (!mConverted) return;
        // XDestroyImage releases this buffer with free, so it must come from the malloc family.
        // The image covers the whole window and is reused by later calls.
        mConverted->data = static_cast<char*>(
            std::calloc(static_cast<size_t>(mConverted->bytes_per_line), static_cast<size_t>(mHeight)));
        if (!mConverted->data)
        {
            XDestroyImage(mConverted);
            // Null again, so the next Show retries and the destructor doesn't destroy the image
            // twice.
            mConverted = nullptr;
            return;
        }
    }
    for (int y = r.T; y < r.B; ++y)
    {
        for (int x = r.L; x < r.R; ++x)
        {
            const uint32_t argb = surface.Pixel(x, y);
            const unsigned long pixel = ScaleToMask((argb >> 16) & 0xFF, mVisual->red_mask) |
                                        ScaleToMask((argb >> 8) & 0xFF, mVisual->green_mask) |
                                        ScaleToMask(argb & 0xFF, mVisual->blue_mask);
            // XPutPixel deals with the image's byte order and pixel size; the value only needs its
            // bits at the mask positions.
            XPutPixel(mConverted, x, y, pixel);
        }
    }
    XPutImage(mDisplay, mWindow, mGC, mConverted, r.L, r.T, r.L, r.T, static_cast<unsigned>(r.W()),
              static_cast<unsigned>(r.H()));
}

} // namespace x11

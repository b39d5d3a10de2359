/*
 * Draws and runs the editor's small windows: tooltip, message box and value prompt. Each one is a
 * PopupWindow, which pairs an X window with a pixel surface and a presenter; the contents are
 * drawn into the surface and shown by Present, mostly in answer to Expose. The message box and the
 * prompt get their events through Handle, whose result tells the caller whether to keep the
 * window. The prompt leaves editing to TextEntryModel, which knows nothing of windows and keeps
 * its cursor as a byte offset into UTF-8 text.
 */
#include "host/platform/x11/X11Popups.h"

#include <X11/Xatom.h>
#include <X11/keysym.h>
#include <algorithm>
#include <cmath>
#include <vector>

namespace x11
{

namespace
{

const IColor kBlack(255, 0, 0, 0);
const IColor kWhite(255, 255, 255, 255);

IText Style(int size, IText::EAlign align, const IColor& colour = kBlack)
{
    IText text;
    text.mSize = size;
    text.mAlign = align;
    text.mColor = colour;
    return text;
}

// UTF-8 continuation bytes have the form 10xxxxxx. For "é" (C3 A9), A9 & C0 is 80 and matches,
// while the lead byte C3 gives C0.
bool IsContinuation(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// An antialiased disc of radius r centred at (cx, cy).
void FillDisc(Surface& surface, const IColor& colour, double cx, double cy, double r)
{
    // Leaves a margin of a pixel for the soft edge: a radius of 16 gives a mask 34 pixels wide.
    const int size = static_cast<int>(std::ceil(2 * r)) + 2;
    const int left = static_cast<int>(cx - r) - 1;
    const int top = static_cast<int>(cy - r) - 1;
    std::vector<uint8_t> mask(static_cast<size_t>(size) * size);
    for (int y = 0; y < size; ++y)
    {
        for (int x = 0; x < size; ++x)
        {
            const double d = std::hypot(left + x + 0.5 - cx, top + y + 0.5 - cy);
            // Coverage falls from 1 to 0 over one pixel around the radius. With r = 16, a pixel
            // centre at distance 15.5 is full, at 16 half and at 16.5 empty.
            const double cover = std::clamp(r + 0.5 - d, 0.0, 1.0);
            mask[static_cast<size_t>(y) * size + x] = static_cast<uint8_t>(cover * 255 + 0.5);
        }
    }
    surface.BlendMask(mask.data(), size, size, size, left, top, colour,
                      IRECT(0, 0, surface.Width(), surface.Height()));
}

} // namespace

// ---- TextEntryModel ----

void TextEntryModel::Reset(const std::string& text)
{
    mText = text.substr(0, kMaxLength);
    while (!mText.empty() && IsContinuation(mText.back())) mText.pop_back();
    mCursor = mText.size();
    // A preset text starts selected, so the first character typed replaces it. Empty text has
    // nothing to select.
    mAllSelected = !mText.empty();
}

// Steps back over continuation bytes to the start of a character: in "aé" (61 C3 A9) offset 3
// leads to 1.
size_t TextEntryModel::Previous(size_t offset) const
{
    if (offset == 0) return 0;
    --offset;
    while (offset > 0 && IsContinuation(mText[offset])) --offset;
    return offset;
}

// The counterpart of Previous: in "aé" offset 1 leads to 3, past both bytes of the second
// character.
size_t TextEntryModel::Next(size_t offset) const
{
    if (offset >= mText.size()) return mText.size();
    ++offset;
    while (offset < mText.size() && IsContinuation(mText[offset])) ++offset;
    return offset;
}

// Accepts any offset: one past the end is clamped, and one inside a character moves back to its
// first byte. The selection is dropped.
void TextEntryModel::SetCursor(size_t offset)
{
    offset = std::min(offset, mText.size());
    while (offset > 0 && offset < mText.size() && IsContinuation(mText[offset])) --offset;
    mCursor = offset;
    mAllSelected = false;
}

TextEntryModel::Outcome TextEntryModel::Key(KeySym key, const char* typed, int typedLength)
{
    switch (key)
    {
    case XK_Return:
    case XK_KP_Enter:
        return Outcome::Done;
    case XK_Escape:
        return Outcome::Cancelled;
    case XK_BackSpace:
    case XK_Delete:
    case XK_KP_Delete:
        // Backspace and Delete do the same to a full selection: both empty the text.
        if (mAllSelected)
        {
            mText.clear();
            mCursor = 0;
        }
        else if (key == XK_BackSpace && mCursor > 0)
        {
            const size_t from = Previous(mCursor);
            mText.erase(from, mCursor - from);
            mCursor = from;
        }
        else if (key != XK_BackSpace && mCursor < mText.size())
        {
            // The cursor stays where it is, as the following text moves up to it.
            mText.erase(mCursor, Next(mCursor) - mCursor);
        }
        mAllSelected = false;
        return Outcome::Editing;
    case XK_Left:
    case XK_KP_Left:
        // Leaving a selection with an arrow key goes to that end of the text and not one character
        // on from the old cursor.
        mCursor = mAllSelected ? 0 : Previous(mCursor);
        mAllSelected = false;
        return Outcome::Editing;
    case XK_Right:
    case XK_KP_Right:
        mCursor = mAllSelected ? mText.size() : Next(mCursor);
        mAllSelected = false;
        return Outcome::Editing;
    case XK_Home:
    case XK_KP_Home:
        SetCursor(0);
        return Outcome::Editing;
    case XK_End:
    case XK_KP_End:
        SetCursor(mText.size());
        return Outcome::Editing;
    default:
        break;
    }
    // A key that yields no text, such as Shift alone, skips the loop and keeps the selection.
    for (int i = 0; i < typedLength; ++i)
    {
        const char c = typed[i];
        // Only printable ASCII is taken, one byte a character, so the insertion below advances the
        // cursor by exactly 1. Control codes, such as the 0x01 of Ctrl+A, are ignored.
        if (c < 0x20 || c > 0x7E) continue;
        // Done only once a character is accepted, and before the length check, so that a full text
        // can still be replaced.
        if (mAllSelected)
        {
            mText.clear();
            mCursor = 0;
            mAllSelected = false;
        }
        if (mText.size() >= kMaxLength) break;
        mText.insert(mCursor, 1, c);
        ++mCursor;
    }
    return Outcome::Editing;
}

// ---- PopupWindow ----

PopupWindow::PopupWindow(Display* display, Window parent, int x, int y, int width, int height,
                         bool overrideRedirect, long eventMask)
    : mDisplay(display), mSurface(width, height)
{
    const int screen = DefaultScreen(display);
    XSetWindowAttributes attributes{};
    // Override-redirect keeps the window manager from framing, placing or focusing the window.
    attributes.override_redirect = overrideRedirect ? True : False;
    attributes.event_mask = eventMask | ExposureMask;
    // Border and colormap are set explicitly because the parent may have another depth or visual,
    // and inheriting from it would then fail with BadMatch.
    attributes.border_pixel = 0;
    attributes.colormap = DefaultColormap(display, screen);
    mWindow =
        XCreateWindow(display, parent, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
                      DefaultDepth(display, screen), InputOutput, DefaultVisual(display, screen),
                      CWOverrideRedirect | CWEventMask | CWBorderPixel | CWColormap, &attributes);
    mPresenter = std::make_unique<Presenter>(display, mWindow, DefaultVisual(display, screen),
                                             DefaultDepth(display, screen), width, height, false);
}

PopupWindow::~PopupWindow()
{
    // The presenter was made for this window, so it goes first; left to the member destructors, it
    // would outlive the window.
    mPresenter.reset();
    XDestroyWindow(mDisplay, mWindow);
}

// ---- tooltip ----

std::unique_ptr<PopupWindow> ShowTooltip(Display* display, TextRenderer& text, const char* tooltip, int x,
                                         int y)
{
    const IText style = Style(13, IText::kAlignNear);
    // Five pixels on either side, matching the text rectangle below.
    const int width = text.MeasureWidth(style, tooltip) + 10;
    const int height = 20;
    const int screen = DefaultScreen(display);
    // Kept on the screen: left of the pointer near the right edge, above it near the bottom.
    const int screenWidth = DisplayWidth(display, screen);
    const int screenHeight = DisplayHeight(display, screen);
    int left = x + 12, top = y + 20;
    // On a 1920 pixel wide screen, a 200 pixel tooltip for x = 1800 would end at 2012, so it
    // starts at 1720. The lower bound of 0 keeps the start of an overlong text visible.
    if (left + width > screenWidth) left = std::max(0, screenWidth - width);
    // For y = 1070 on a height of 1080, the top becomes 1070 - 20 - 4 = 1046.
    if (top + height > screenHeight) top = std::max(0, y - height - 4);
    auto window = std::make_unique<PopupWindow>(display, RootWindow(display, screen), left, top, width,
                                                height, true, NoEventMask);
    Surface& surface = window->Pixels();
    surface.FillRect(IColor(255, 255, 255, 225), IRECT(0, 0, width, height));
    surface.OutlineRect(IColor(255, 118, 118, 118), IRECT(0, 0, width, height));
    text.Draw(surface, style, tooltip, IRECT(5, 0, width - 5, height));
    XMapRaised(display, window->Id());
    return window;
}

// ---- message box ----

namespace
{
constexpr int kBoxHeight = 112;
int BoxWidth(TextRenderer& text, const std::string& message)
{
    // The 96 pixels leave room for the icon and margins: the text area starts at 66 and ends 12
    // before the right edge. A text of 300 gives 396; one of 100 is raised to 260.
    return std::clamp(text.MeasureWidth(Style(14, IText::kAlignNear), message.c_str()) + 96, 260, 640);
}
} // namespace

void MessageBoxSize(TextRenderer& text, const std::string& message, int* width, int* height)
{
    *width = BoxWidth(text, message);
    *height = kBoxHeight;
}

// Used both to draw the button and to test clicks, so the two cannot drift apart. A width of 260
// gives (90, 74, 170, 100).
IRECT MessageBoxButton(int width)
{
    const int centre = width / 2;
    return IRECT(centre - 40, kBoxHeight - 38, centre + 40, kBoxHeight - 12);
}

void DrawMessageBox(Surface& surface, TextRenderer& text, const std::string& message)
{
    const int width = surface.Width();
    surface.FillRect(IColor(255, 240, 240, 240), IRECT(0, 0, width, kBoxHeight));
    surface.OutlineRect(IColor(255, 160, 160, 160), IRECT(0, 0, width, kBoxHeight));
    // The error icon: a red disc with a white cross.
    FillDisc(surface, IColor(255, 204, 34, 34), 36, 38, 16);
    // Three copies, each shifted by a pixel, thicken the strokes. The cross is centred at (36,
    // 38), like the disc.
    for (int d = -1; d <= 1; ++d)
    {
        surface.DrawLine(kWhite, 29.0f + d, 31.0f, 43.0f + d, 45.0f);
        surface.DrawLine(kWhite, 43.0f + d, 31.0f, 29.0f + d, 45.0f);
    }
    text.Draw(surface, Style(14, IText::kAlignNear), message.c_str(), IRECT(66, 22, width - 12, 54));
    const IRECT button = MessageBoxButton(width);
    surface.FillRect(IColor(255, 225, 225, 225), button);
    surface.OutlineRect(IColor(255, 112, 112, 112), button);
    text.Draw(surface, Style(14, IText::kAlignCenter), "OK", button);
}

MessageBox::MessageBox(Display* display, TextRenderer& text, const std::string& message, int centreX,
                       int centreY)
    : mMessage(message),
      mWindow(display, RootWindow(display, DefaultScreen(display)), centreX - BoxWidth(text, message) / 2,
              centreY - kBoxHeight / 2, BoxWidth(text, message), kBoxHeight, false,
              ButtonPressMask | ButtonReleaseMask | KeyPressMask | StructureNotifyMask)
{
    // No caption: an empty title; a dialog to the window manager, not resizable.
    const Window id = mWindow.Id();
    XStoreName(display, id, "");
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    XChangeProperty(display, id, XInternAtom(display, "_NET_WM_NAME", False), utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(""), 0);
    const Atom dialog = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DIALOG", False);
    // Xlib reads format 32 data as an array of longs, which is the size of an Atom, so its address
    // can be passed as it is.
    XChangeProperty(display, id, XInternAtom(display, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&dialog), 1);
    XSizeHints* hints = XAllocSizeHints();
    if (hints)
    {
        // Equal minimum and maximum sizes are what tells the window manager that the size is
        // fixed. The properties are set before mapping, when the window manager reads them.
        hints->flags = PPosition | PMinSize | PMaxSize;
        hints->x = centreX - mWindow.Pixels().Width() / 2;
        hints->y = centreY - kBoxHeight / 2;
        hints->min_width = hints->max_width = mWindow.Pixels().Width();
        hints->min_height = hints->max_height = kBoxHeight;
        XSetWMNormalHints(display, id, hints);
        XFree(hints);
    }
    XClassHint classHint{const_cast<char*>("zorvelt-message"), const_cast<char*>("Zorvelt")};
    XSetClassHint(display, id, &classHint);
    mDeleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    // With this protocol the window manager's close button sends a ClientMessage; without it, the
    // window manager may cut the whole X connection.
    XSetWMProtocols(display, id, &mDeleteWindow, 1);
    // Drawn just once: the message does not change, and Handle only presents the same pixels
    // again.
    DrawMessageBox(mWindow.Pixels(), text, mMessage);
    XMapRaised(display, id);
}

IRECT MessageBox::Button() const
{
    return MessageBoxButton(const_cast<PopupWindow&>(mWindow).Pixels().Width());
}

// Returns true while the box stays open and false once it is dismissed or its window is gone.
bool MessageBox::Handle(const XEvent& event)
{
    switch (event.type)
    {
    case Expose:
        // A count of 0 marks the last Expose of a series, so one Present serves them all.
        if (event.xexpose.count == 0) mWindow.Present();
        return true;
    case ButtonRelease:
        // The release decides, so a press on the button can be taken back by moving off it.
        return !(event.xbutton.button == Button1 && Button().Contains(event.xbutton.x, event.xbutton.y));
    case KeyPress:
    {
        // Index 0 is the key without modifiers, so Shift or Caps Lock makes no difference.
        const KeySym key = XLookupKeysym(const_cast<XKeyEvent*>(&event.xkey), 0);
        return !(key == XK_Return || key == XK_KP_Enter || key == XK_Escape || key == XK_space);
    }
    case ClientMessage:
        return !(static_cast<Atom>(event.xclient.data.l[0]) == mDeleteWindow);
    case DestroyNotify:
        return false;
    default:
        return true;
    }
}

// ---- value prompt entry ----

TextEntry::TextEntry(Display* display, Window editor, TextRenderer& text, const IRECT& rect,
                     const std::string& initial)
    : mTextRenderer(text), mRect(rect), mWindow(display, editor, rect.L, rect.T, rect.W(), rect.H(), false,
                                                KeyPressMask | ButtonPressMask | FocusChangeMask)
{
    // The model is filled before the first Draw, which reads text, cursor and selection from it.
    mModel.Reset(initial);
    Draw();
    XMapRaised(display, mWindow.Id());
}

// Repaints everything from the model, so it must follow each change of text, cursor or selection.
void TextEntry::Draw()
{
    Surface& surface = mWindow.Pixels();
    const IRECT all(0, 0, surface.Width(), surface.Height());
    surface.FillRect(kWhite, all);
    surface.OutlineRect(IColor(255, 80, 80, 80), all);
    const IText style = Style(14, IText::kAlignNear);
    const IRECT inner(4, 1, all.R - 4, all.B - 1);
    const std::string& text = mModel.Text();
    if (mModel.AllSelected())
    {
        const int width = mTextRenderer.MeasureWidth(style, text.c_str());
        surface.FillRect(IColor(255, 173, 214, 255),
                         IRECT(inner.L, 3, std::min(inner.L + width, inner.R), all.B - 3));
    }
    mTextRenderer.Draw(surface, style, text.c_str(), inner);
    // The cursor stands after the width of the text before it; beyond the right margin it is not
    // drawn.
    const int cursorX = inner.L + mTextRenderer.MeasureWidth(style, text.substr(0, mModel.Cursor()).c_str());
    if (cursorX < inner.R) surface.FillRect(kBlack, IRECT(cursorX, 3, cursorX + 1, all.B - 3));
    mWindow.Present();
}

TextEntryModel::Outcome TextEntry::Handle(const XEvent& event)
{
    switch (event.type)
    {
    case Expose:
        if (event.xexpose.count == 0) mWindow.Present();
        return TextEntryModel::Outcome::Editing;
    case KeyPress:
    {
        char typed[16] = {};
        KeySym key = NoSymbol;
        const int length = XLookupString(const_cast<XKeyEvent*>(&event.xkey), typed,
                                         static_cast<int>(sizeof typed), &key, nullptr);
        const TextEntryModel::Outcome outcome = mModel.Key(key, typed, length);
        // Done and Cancelled end the prompt, so only an edit needs a repaint.
        if (outcome == TextEntryModel::Outcome::Editing) Draw();
        return outcome;
    }
    case ButtonPress:
    {
        // The cursor goes to the character boundary nearest the click.
        const IText style = Style(14, IText::kAlignNear);
        const std::string& text = mModel.Text();
        size_t best = 0;
        int bestDistance = 1 << 30;
        // The end of the text is a candidate too, hence <=. With characters 8 pixels wide the
        // boundaries lie at 4, 12 and 20: a click at 15 picks the second, and a tie at 8 goes to
        // the left one.
        for (size_t offset = 0; offset <= text.size(); ++offset)
        {
            if (offset < text.size() && IsContinuation(text[offset])) continue;
            // The 4 must equal the left edge of `inner` in Draw, or clicks would land beside the
            // text shown.
            const int x = 4 + mTextRenderer.MeasureWidth(style, text.substr(0, offset).c_str());
            if (std::abs(x - event.xbutton.x) < bestDistance)
            {
                bestDistance = std::abs(x - event.xbutton.x);
                best = offset;
            }
        }
        mModel.SetCursor(best);
        Draw();
        return TextEntryModel::Outcome::Editing;
    }
    default:
        return TextEntryModel::Outcome::Editing;
    }
}

} // namespace x11

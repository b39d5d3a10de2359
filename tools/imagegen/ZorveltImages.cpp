// Draws the editor's images with Cairo: the background with its captions and
// panels, the knob, fader, switch and button strips, the meters, the rate needle,
// the progress bar and the markers. The pictures are committed in resources/img;
// this program is only needed to change them.
//
//   zorvelt-images <folder>                         writes every image into the folder
//   zorvelt-images --contact-sheet <folder> <png>   draws all images of the folder on one page
//
// Texts use Liberation Sans from fonts-liberation2 (the folder is built in). Drawing is
// deterministic: the texture comes from a fixed seed.

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#ifndef ZORVELT_VERSION
// Used when the build passes no version. The text is drawn into the background picture next to the
// product name, so a different value changes the pixels of Zorvelt-bg.png, not just a printed
// string.
#define ZORVELT_VERSION "0.0.0"
#endif
#ifndef ZORVELT_FONT_DIR
// Written without a trailing slash, because Fonts::Load appends "/LiberationSans-..." to it. It is
// fixed at build time; the program has no option to point elsewhere.
#define ZORVELT_FONT_DIR "/usr/share/fonts/truetype/liberation2"
#endif

namespace
{

constexpr double kPi = 3.14159265358979323846;
// Cairo takes radians, and with y growing downwards positive angles turn clockwise: Deg(0) points
// right, Deg(90) down, Deg(180) left and Deg(270) up. The arcs of the shapes and knobs below rely
// on this direction.
double Deg(double d)
{
    return d * kPi / 180.0;
}

// Components run from 0 to 1, as Cairo expects, and carry no alpha. Opacity is passed separately
// to Source, Stop and VerticalGradient.
struct Rgb
{
    double r, g, b;
};
// Splits 0xRRGGBB into its three bytes. 0xF4927C gives 244/255, 146/255 and 124/255, about 0.957,
// 0.573 and 0.486. Bits above the lowest 24 are masked away, so an alpha byte would have no
// effect.
constexpr Rgb Hex(uint32_t v)
{
    return {((v >> 16) & 255) / 255.0, ((v >> 8) & 255) / 255.0, (v & 255) / 255.0};
}
// Linear blend per component: t = 0 gives a, t = 1 gives b. Nothing clamps t, so a value outside 0
// to 1 extrapolates past the two colours. Lighter and Darker are this blend towards white and
// black.
Rgb Mix(Rgb a, Rgb b, double t)
{
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}
Rgb Lighter(Rgb c, double t)
{
    return Mix(c, Rgb{1, 1, 1}, t);
}
Rgb Darker(Rgb c, double t)
{
    return Mix(c, Rgb{0, 0, 0}, t);
}
// Replaces whatever source the context had, a gradient included, so it has to come after the last
// fill or stroke that still needs the gradient.
void Source(cairo_t* cr, Rgb c, double a = 1.0)
{
    cairo_set_source_rgba(cr, c.r, c.g, c.b, a);
}
void Stop(cairo_pattern_t* p, double at, Rgb c, double a = 1.0)
{
    cairo_pattern_add_color_stop_rgba(p, at, c.r, c.g, c.b, a);
}

// The palette.
const Rgb kSalmon = Hex(0xF4927C);    // captions, value arcs, accents
const Rgb kGreyText = Hex(0xA7AAB2);  // captions inside the panels
const Rgb kSymbolOff = Hex(0x9AA0AA); // symbols of buttons that are off
const Rgb kFaceTop = Hex(0x474B53);
const Rgb kFaceBottom = Hex(0x2A2D33);
const Rgb kEdge = Hex(0x0E0F12);

// ---- fonts ----

struct Fonts
{
    // The Cairo faces made in Load refer to these FreeType faces instead of copying them, so the
    // library and both FT faces have to stay open for as long as text is drawn.
    FT_Library library = nullptr;
    FT_Face regularFace = nullptr, boldFace = nullptr;
    cairo_font_face_t* regular = nullptr;
    cairo_font_face_t* bold = nullptr;
    cairo_font_options_t* options = nullptr;

    // Has to succeed before anything draws or measures text. It stops at the first failure,
    // leaving the Cairo faces and the options null, which is why main gives up when it returns
    // false.
    bool Load()
    {
        if (FT_Init_FreeType(&library) != 0) return false;
        const std::string dir = ZORVELT_FONT_DIR;
        if (FT_New_Face(library, (dir + "/LiberationSans-Regular.ttf").c_str(), 0, &regularFace) != 0 ||
            FT_New_Face(library, (dir + "/LiberationSans-Bold.ttf").c_str(), 0, &boldFace) != 0)
            return false;
        regular = cairo_ft_font_face_create_for_ft_face(regularFace, 0);
        bold = cairo_ft_font_face_create_for_ft_face(boldFace, 0);
        options = cairo_font_options_create();
        // These options make measuring and drawing agree. Grey antialiasing gives one coverage
        // value per pixel, which InkOf can compare with a threshold, and hinted metrics keep glyph
        // advances on whole pixels, so a text drawn at another whole-pixel origin has the same
        // shape as the measured one.
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
        return true;
    }
};
// Shared by all text drawing. It is filled once by main and only read afterwards.
Fonts gFonts;

// A new Cairo context starts with its own default font, and Strip::EachFrame makes a context per
// frame, so the font has to be set again in each context and after a switch of face or size.
void UseFont(cairo_t* cr, cairo_font_face_t* face, double size)
{
    cairo_set_font_face(cr, face);
    cairo_set_font_size(cr, size);
    cairo_set_font_options(cr, gFonts.options);
}

// Where the ink of a text starts relative to its origin: the first column and row with a
// pixel of at least a quarter coverage, drawn at an integer origin.
struct Ink
{
    // Right and bottom are the last columns and rows with ink, not one past them, so a width is
    // right - left + 1. The values are relative to the text origin on the baseline, so top is
    // normally negative.
    int left, top, right, bottom;
};
// Draws the text on a scratch alpha surface and scans it for ink. Font extents would not do,
// because they include side bearings and rounding that are invisible in the picture, while the
// captions are placed by their visible pixels.
Ink InkOf(cairo_font_face_t* face, double size, const char* text)
{
    const int pad = static_cast<int>(size) + 8;
    // The size per character is a generous width, and the padding leaves room for overhanging
    // glyphs. At size 11, "Load" gets pad 19, a surface of 82 x 57 and its origin at (19, 38): two
    // pads above the baseline and one below for descenders.
    const int w = static_cast<int>(size * std::strlen(text)) + 2 * pad, h = 3 * pad;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
    cairo_t* cr = cairo_create(s);
    UseFont(cr, face, size);
    cairo_move_to(cr, pad, 2 * pad);
    cairo_show_text(cr, text);
    cairo_destroy(cr);
    // Pending drawing has to reach the pixel memory before it is read directly.
    cairo_surface_flush(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    // Cairo may pad rows for alignment, so rows are stepped by the stride and not by w.
    const int stride = cairo_image_surface_get_stride(s);
    // Starts inside out, so the first inked pixel sets all four bounds. A text without any ink
    // keeps these values and comes back with right less than left.
    Ink ink{w, h, -1, -1};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (data[y * stride + x] >= 64)
            {
                ink.left = std::min(ink.left, x);
                ink.top = std::min(ink.top, y);
                ink.right = std::max(ink.right, x);
                ink.bottom = std::max(ink.bottom, y);
            }
    cairo_surface_destroy(s);
    // Takes the origin (pad, 2 * pad) off again, which makes the result independent of the scratch
    // surface.
    return {ink.left - pad, ink.top - 2 * pad, ink.right - pad, ink.bottom - 2 * pad};
}

// A text whose ink starts exactly at pixel (x, y), with a soft dark shadow below it.
void Caption(cairo_t* cr, const char* text, int x, int y, Rgb colour, cairo_font_face_t* face, double size,
             bool shadow = true)
{
    // Measures first, then moves the origin back by the ink offset. With ink.left = 1 and ink.top
    // = -8, a caption wanted at (13, 27) is drawn from origin (12, 35). The origin stays whole, as
    // in InkOf; a fractional or scaled context would make the glyphs differ from the measured
    // ones.
    const Ink ink = InkOf(face, size, text);
    const double ox = x - ink.left, oy = y - ink.top;
    UseFont(cr, face, size);
    if (shadow)
    {
        // The shadow is drawn first, one pixel right and down, so that the text covers it where
        // they overlap. It reaches one pixel beyond the measured ink.
        cairo_set_source_rgba(cr, 0, 0, 0, 0.55);
        cairo_move_to(cr, ox + 1, oy + 1);
        cairo_show_text(cr, text);
    }
    Source(cr, colour);
    cairo_move_to(cr, ox, oy);
    cairo_show_text(cr, text);
}

// A text centred on x with its ink's top at y.
void CentredCaption(cairo_t* cr, const char* text, double cx, int y, Rgb colour, cairo_font_face_t* face,
                    double size)
{
    // The width counts both end columns. Ink from 2 to 41 is 40 pixels wide, so around cx = 82 it
    // starts at 62. The result is rounded to a whole pixel because Caption places text on whole
    // pixels only.
    const Ink ink = InkOf(face, size, text);
    const int x = static_cast<int>(std::lround(cx - (ink.right - ink.left + 1) / 2.0));
    Caption(cr, text, x, y, colour, face, size);
}

// ---- shapes ----

void RoundedRect(cairo_t* cr, double x, double y, double w, double h, double r)
{
    // Limits the radius to half the shorter side, otherwise the corner arcs would cross. Narrow
    // shapes depend on it: at 1 percent the progress bar's fill is 1.42 wide, so its radius of 2.2
    // becomes 0.71.
    r = std::min({r, w / 2, h / 2});
    // Starts a separate piece of path. Without it Cairo would draw a line from the current point
    // to the first arc, and shapes put together from several pieces, such as the two pause bars,
    // would be joined. The function only adds to the path; the caller fills or strokes it.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, Deg(-90), 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, Deg(90));
    cairo_arc(cr, x + r, y + h - r, r, Deg(90), Deg(180));
    cairo_arc(cr, x + r, y + r, r, Deg(180), Deg(270));
    cairo_close_path(cr);
}

void Circle(cairo_t* cr, double cx, double cy, double r)
{
    // Cuts the link to the previous point, as in RoundedRect, so circles can be added to a path
    // that already holds other shapes.
    cairo_new_sub_path(cr);
    cairo_arc(cr, cx, cy, r, 0, 2 * kPi);
}

void VerticalGradient(cairo_t* cr, double y0, double y1, Rgb top, Rgb bottom, double alpha = 1.0)
{
    // Only sets the source; the fill follows in the caller. Positions are in the coordinates of
    // the moment, so a caller may span a larger range than the shape it fills to keep the colours
    // fixed in place.
    cairo_pattern_t* p = cairo_pattern_create_linear(0, y0, 0, y1);
    Stop(p, 0, top, alpha);
    Stop(p, 1, bottom, alpha);
    cairo_set_source(cr, p);
    // The context holds its own reference once the pattern is the source, so ours can be dropped
    // at once. The other gradients in this program follow the same pattern.
    cairo_pattern_destroy(p);
}

// A w x h plate with rounded corners: a vertical gradient edged with a one-pixel line.
void Plate(cairo_t* cr, double w, double h, double r, Rgb top, Rgb bottom, Rgb edge)
{
    // Cairo centres a stroke on its path. Running the path half a pixel inside the frame makes the
    // one-pixel edge cover exactly the outermost pixels instead of half of two rows.
    RoundedRect(cr, 0.5, 0.5, w - 1, h - 1, r);
    VerticalGradient(cr, 0, h, top, bottom);
    // Keeps the path, so that the edge is stroked along the same outline that was filled.
    cairo_fill_preserve(cr);
    Source(cr, edge);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
}

// A lit symbol: its path stroked wide and faint for the glow, then filled.
void Glow(cairo_t* cr, Rgb colour, const std::function<void()>& path, bool filled = true, double line = 0)
{
    // Stroking and filling use up the path, so `path` is called anew for each pass and must only
    // build the outline, not paint. With `filled` false the symbol is an open line and `line` has
    // to be above zero, since it becomes the stroke width of the last pass.
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    // Three strokes from wide to narrow lie on top of each other, so the glow grows stronger
    // towards the symbol. Where all three overlap the opacity is 1 - 0.90 * 0.84 * 0.78, about
    // 0.41. `line` is added to each width so that the glow also sticks out round a thick line.
    for (const auto& [width, alpha] : {std::pair{5.0, 0.10}, std::pair{3.2, 0.16}, std::pair{1.8, 0.22}})
    {
        path();
        Source(cr, colour, alpha);
        cairo_set_line_width(cr, width + line);
        cairo_stroke(cr);
    }
    path();
    Source(cr, Lighter(colour, 0.15));
    if (filled)
    {
        cairo_fill(cr);
    }
    else
    {
        cairo_set_line_width(cr, line);
        cairo_stroke(cr);
    }
}

// A symbol drawn dark-edged in the off colour.
void Plain(cairo_t* cr, Rgb colour, const std::function<void()>& path, bool filled = true, double line = 0)
{
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    // The shift by one pixel applies only to the shadow. The restore below undoes it, along with
    // any fill rule the path callback set, which is why the callback sets its rule on each call
    // instead of relying on an earlier one.
    cairo_save(cr);
    cairo_translate(cr, 0, 1);
    path();
    cairo_set_source_rgba(cr, 0, 0, 0, 0.5);
    if (filled)
        cairo_fill(cr);
    else
    {
        cairo_set_line_width(cr, line);
        cairo_stroke(cr);
    }
    cairo_restore(cr);
    path();
    Source(cr, colour);
    if (filled)
        cairo_fill(cr);
    else
    {
        cairo_set_line_width(cr, line);
        cairo_stroke(cr);
    }
}

// ---- images made of frames ----

class Strip
{
public:
    // Frames are stacked downwards in one surface: frame k takes rows k * height up to (k + 1) *
    // height. A knob of 32 x 32 with 101 frames becomes a picture of 32 x 3232. The frames stay
    // transparent where nothing is drawn, unless the format has no alpha.
    Strip(int width, int height, int frames, cairo_format_t format = CAIRO_FORMAT_ARGB32)
        : mWidth(width), mHeight(height), mFrames(frames),
          mSurface(cairo_image_surface_create(format, width, height * frames))
    {
    }
    ~Strip() { cairo_surface_destroy(mSurface); }
    Strip(const Strip&) = delete;
    Strip& operator=(const Strip&) = delete;

    // draw(cr, frame index) with the frame's top-left at (0, 0), clipped to it.
    void EachFrame(const std::function<void(cairo_t*, int)>& draw)
    {
        // Each frame gets a fresh context, so fonts, line styles, mirroring and fill rules set by
        // one frame cannot leak into the next.
        for (int k = 0; k < mFrames; ++k)
        {
            cairo_t* cr = cairo_create(mSurface);
            // The shift comes before the clip rectangle, so the rectangle lands on this frame. The
            // clip keeps glows and shadows from spilling into neighbouring frames. The shift is a
            // whole number of pixels, which Caption needs for its placement.
            cairo_translate(cr, 0, static_cast<double>(k) * mHeight);
            cairo_rectangle(cr, 0, 0, mWidth, mHeight);
            cairo_clip(cr);
            draw(cr, k);
            cairo_destroy(cr);
        }
    }
    // The surface stays owned by the strip; the caller may draw on it but must not destroy it. The
    // background uses it to work on the pixels between two drawing steps.
    cairo_surface_t* Surface() { return mSurface; }
    // Contexts on the surface should be finished before this call. False means Cairo could not
    // write the file, for example because the folder does not exist; folders are not created.
    bool Write(const std::string& path)
    {
        cairo_surface_flush(mSurface);
        return cairo_surface_write_to_png(mSurface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    }

private:
    // The size of one frame, not of the whole surface.
    int mWidth, mHeight, mFrames;
    cairo_surface_t* mSurface;
};

// ---- buttons and switches ----

// The face of a button: raised when up, sunk when pressed; `lit` warms the face a little.
void ButtonFace(cairo_t* cr, double w, double h, double r, bool pressed, bool lit, Rgb tint = Hex(0x000000))
{
    // Drop shadow, body, bevel highlight, edge.
    RoundedRect(cr, 0.5, 1.0, w - 1, h - 1, r);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.45);
    cairo_fill(cr);
    // Half a pixel shorter than the shadow shape and half a pixel higher, so a thin dark line
    // remains visible under the face.
    RoundedRect(cr, 0.5, 0.5, w - 1, h - 1.5, r);
    // A raised face is lighter at the top; a pressed one turns the gradient round and starts
    // darker than the usual bottom colour, so it looks sunk without any of its outline moving.
    Rgb top = pressed ? Darker(kFaceBottom, 0.15) : kFaceTop;
    Rgb bottom = pressed ? kFaceTop : kFaceBottom;
    if (lit)
    {
        top = Mix(top, tint, 0.10);
        bottom = Mix(bottom, tint, 0.10);
    }
    VerticalGradient(cr, 0, h, top, bottom);
    cairo_fill_preserve(cr);
    Source(cr, kEdge);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    // Light catching the upper edge (the lower one when pressed in).
    RoundedRect(cr, 1.5, 1.5, w - 3, h - 3.5, std::max(r - 1, 0.5));
    // One gradient serves both states by its end stops: raised has 0.16 white at the top fading
    // out by the middle, pressed has 0.08 at the bottom. The stroked outline lies one pixel inside
    // the edge line, so the two do not overlap.
    cairo_pattern_t* p = cairo_pattern_create_linear(0, 1, 0, h - 2);
    cairo_pattern_add_color_stop_rgba(p, 0, 1, 1, 1, pressed ? 0.0 : 0.16);
    cairo_pattern_add_color_stop_rgba(p, 0.5, 1, 1, 1, 0.0);
    cairo_pattern_add_color_stop_rgba(p, 1, 1, 1, 1, pressed ? 0.08 : 0.0);
    cairo_set_source(cr, p);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    cairo_pattern_destroy(p);
}

// Describes one two-frame button. The file name and size have to match an entry of kImages, since
// DrawAll reads the written picture back and compares it. Entries are initialised by position, so
// the order of the fields matters.
struct SymbolButton
{
    const char* file;
    int width, height;
    Rgb colour;   // of the lit symbol
    bool contact; // frame 2 is the pressed look of a momentary button
    // Builds the symbol's outline round the given centre without painting it. It runs several
    // times per frame, through Glow or Plain.
    std::function<void(cairo_t*, double cx, double cy)> path;
    // False for symbols made of open lines, which are stroked `line` wide instead of filled.
    bool filled = true;
    double line = 0;
};

bool DrawSymbolButton(const std::string& dir, const SymbolButton& b)
{
    Strip strip(b.width, b.height, 2);
    strip.EachFrame(
        [&](cairo_t* cr, int k)
        {
            // Frame 0 is the button at rest, frame 1 the lit one. The symbol lights up for both
            // kinds; `contact` only decides whether the face sinks as well.
            const bool on = k == 1;
            ButtonFace(cr, b.width, b.height, 4, on && b.contact, on, b.colour);
            // The face is shorter than the frame because of the shadow at its foot, so the
            // symbol's centre sits half a pixel above the middle: a 24 x 24 button has it at (12,
            // 11.5).
            const double cx = b.width / 2.0, cy = (b.height - 1) / 2.0;
            auto path = [&] { b.path(cr, cx, cy); };
            if (on)
                Glow(cr, b.colour, path, b.filled, b.line);
            else
                Plain(cr, kSymbolOff, path, b.filled, b.line);
        });
    return strip.Write(dir + "/" + b.file);
}

void Triangle(cairo_t* cr, double x0, double y0, double x1, double y1, double x2, double y2)
{
    cairo_move_to(cr, x0, y0);
    cairo_line_to(cr, x1, y1);
    cairo_line_to(cr, x2, y2);
    cairo_close_path(cr);
}

void Arrow(cairo_t* cr, double x0, double x1, double cy, bool headAtEnd, bool headAtStart)
{
    const double shaft = 1.4, head = 4.6, length = 4.6;
    // The shaft stops where a head begins. For the forward button, with cx = 15, the arrow runs
    // from 7 to 23: the shaft from 7 to 18.4, the head from there to its tip at 23. At an end
    // without a head the shaft runs right up to the given x.
    const double a = headAtStart ? x0 + length : x0, b = headAtEnd ? x1 - length : x1;
    cairo_rectangle(cr, a, cy - shaft, b - a, 2 * shaft);
    if (headAtEnd) Triangle(cr, x1 - length - 0.3, cy - head, x1, cy, x1 - length - 0.3, cy + head);
    if (headAtStart) Triangle(cr, x0 + length + 0.3, cy - head, x0, cy, x0 + length + 0.3, cy + head);
}

// The list decides which symbol buttons DrawAll draws. Momentary buttons such as stop, begin and
// plus have `contact` set; buttons that show a state, such as play, sync and the directions, do
// not.
std::vector<SymbolButton> SymbolButtons()
{
    const Rgb green = Hex(0x7BE59A), amber = Hex(0xF6C55A), red = Hex(0xFF7464), orange = Hex(0xFFAE62);
    const Rgb cyan = Hex(0x74D6FF), blue = Hex(0x8FB9FF), white = Hex(0xEDEEF0);
    std::vector<SymbolButton> list;
    list.push_back({"play-24x24-v2.png", 24, 24, green, false, [](cairo_t* cr, double cx, double cy) {
                        Triangle(cr, cx - 3.8, cy - 5.6, cx + 5.6, cy, cx - 3.8, cy + 5.6);
                    }});
    list.push_back({"pause-24x24-v2.png", 24, 24, amber, false,
                    [](cairo_t* cr, double cx, double cy)
                    {
                        RoundedRect(cr, cx - 5, cy - 5.5, 3.6, 11, 0.8);
                        RoundedRect(cr, cx + 1.4, cy - 5.5, 3.6, 11, 0.8);
                    }});
    list.push_back({"stop-24x24-v2.png", 24, 24, red, true,
                    [](cairo_t* cr, double cx, double cy) { RoundedRect(cr, cx - 5, cy - 5, 10, 10, 1.2); }});
    list.push_back({"begin-24x24-v2.png", 24, 24, orange, true,
                    [](cairo_t* cr, double cx, double cy)
                    {
                        RoundedRect(cr, cx - 6.5, cy - 5.5, 2.4, 11, 0.6);
                        Triangle(cr, cx + 6, cy - 5.6, cx - 3.2, cy, cx + 6, cy + 5.6);
                    }});
    list.push_back({"end-24x24-v2.png", 24, 24, orange, true,
                    [](cairo_t* cr, double cx, double cy)
                    {
                        RoundedRect(cr, cx + 4.1, cy - 5.5, 2.4, 11, 0.6);
                        Triangle(cr, cx - 6, cy - 5.6, cx + 3.2, cy, cx - 6, cy + 5.6);
                    }});
    list.push_back({"random-24x24-v2.png", 24, 24, orange, true,
                    [](cairo_t* cr, double cx, double cy)
                    {
                        // A die showing five, its pips cut out of the face.
                        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
                        // With the even-odd rule a pip inside the face counts twice and stays
                        // open. The face and the circles run the same way round, so under Cairo's
                        // default winding rule the pips would be filled over and vanish.
                        RoundedRect(cr, cx - 6, cy - 6, 12, 12, 2.4);
                        const double d = 3.1;
                        for (const auto& [px, py] : {std::pair{-d, -d}, std::pair{d, -d}, std::pair{0.0, 0.0},
                                                     std::pair{-d, d}, std::pair{d, d}})
                            Circle(cr, cx + px, cy + py, 1.25);
                    }});
    list.push_back({"sync-24x24-v3.png", 24, 24, cyan, false,
                    [](cairo_t* cr, double cx, double cy)
                    {
                        // Two arrows chasing each other round a circle.
                        const double r = 5.4;
                        for (int half = 0; half < 2; ++half)
                        {
                            // Each arc covers 130 degrees, from 200 to 330 over the top and from
                            // 20 to 150 under the bottom. The 50 degrees left between them make
                            // room for the arrow heads.
                            const double a0 = Deg(half ? 20 : 200), a1 = Deg(half ? 150 : 330);
                            cairo_new_sub_path(cr);
                            cairo_arc(cr, cx, cy, r, a0, a1);
                            // The head is two strokes from a tip 3.2 ahead of the arc's end, along
                            // the tangent, back to points 2.6 inside and outside the circle. These
                            // are open lines, so this entry is stroked 1.7 wide and not filled.
                            const double hx = cx + r * std::cos(a1), hy = cy + r * std::sin(a1);
                            const double tx = -std::sin(a1), ty = std::cos(a1); // direction of travel
                            const double nx = std::cos(a1), ny = std::sin(a1);
                            cairo_move_to(cr, hx + tx * 3.2, hy + ty * 3.2);
                            cairo_line_to(cr, hx - nx * 2.6, hy - ny * 2.6);
                            cairo_move_to(cr, hx + tx * 3.2, hy + ty * 3.2);
                            cairo_line_to(cr, hx + nx * 2.6, hy + ny * 2.6);
                        }
                    },
                    false, 1.7});
    list.push_back({"forward-30x24x.png", 30, 24, blue, false,
                    [](cairo_t* cr, double cx, double cy) { Arrow(cr, cx - 8, cx + 8, cy, true, false); }});
    list.push_back({"reverse-30x24x.png", 30, 24, blue, false,
                    [](cairo_t* cr, double cx, double cy) { Arrow(cr, cx - 8, cx + 8, cy, false, true); }});
    list.push_back({"forward-reverse-30x24x.png", 30, 24, blue, false,
                    [](cairo_t* cr, double cx, double cy) { Arrow(cr, cx - 9, cx + 9, cy, true, true); }});
    list.push_back({"listen-button.png", 24, 24, kSalmon, false,
                    [](cairo_t* cr, double cx, double cy)
                    {
                        // Headphones: the band and two ear cups.
                        cairo_new_sub_path(cr);
                        // Outer arc over the top, then the inner one back the other way, closed
                        // into a half ring 1.7 thick. Drawing it as an area instead of a stroked
                        // line lets band and cups be filled in one go.
                        cairo_arc(cr, cx, cy + 1.5, 7.05, Deg(180), Deg(360));
                        cairo_arc_negative(cr, cx, cy + 1.5, 5.35, Deg(360), Deg(180));
                        cairo_close_path(cr);
                        RoundedRect(cr, cx - 7.6, cy + 0.5, 3.6, 6.5, 1.2);
                        RoundedRect(cr, cx + 4.0, cy + 0.5, 3.6, 6.5, 1.2);
                    }});
    list.push_back({"small-plus.png", 12, 12, white, true,
                    [](cairo_t* cr, double cx, double cy)
                    {
                        cairo_rectangle(cr, cx - 3.5, cy - 0.8, 7, 1.6);
                        cairo_rectangle(cr, cx - 0.8, cy - 3.5, 1.6, 7);
                    }});
    list.push_back({"small-minus.png", 12, 12, white, true, [](cairo_t* cr, double cx, double cy) {
                        cairo_rectangle(cr, cx - 3.5, cy - 0.8, 7, 1.6);
                    }});
    list.push_back({"load-file-button.png", 30, 20, kSalmon, true,
                    [](cairo_t* cr, double cx, double cy)
                    {
                        // An open folder: the back with its tab, the front flap leaning forward.
                        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
                        cairo_move_to(cr, cx - 8, cy + 5.5);
                        cairo_line_to(cr, cx - 8, cy - 5);
                        cairo_line_to(cr, cx - 3.2, cy - 5);
                        cairo_line_to(cr, cx - 1.6, cy - 3.4);
                        cairo_line_to(cr, cx + 6, cy - 3.4);
                        cairo_line_to(cr, cx + 6, cy - 1.2);
                        cairo_line_to(cr, cx - 5.2, cy - 1.2);
                        cairo_line_to(cr, cx - 6.6, cy + 5.5);
                        cairo_close_path(cr);
                        cairo_move_to(cr, cx - 5.6, cy - 0.2);
                        cairo_line_to(cr, cx + 8.6, cy - 0.2);
                        cairo_line_to(cr, cx + 6.4, cy + 5.5);
                        cairo_line_to(cr, cx - 7.6, cy + 5.5);
                        cairo_close_path(cr);
                    }});
    return list;
}

// Small square toggles: off is a dark recess, on a lit square of the accent colour.
bool DrawSquareToggle(const std::string& path, int size, Rgb colour)
{
    Strip strip(size, size, 2);
    strip.EachFrame(
        [&](cairo_t* cr, int k)
        {
            const double s = size;
            Plate(cr, s, s, 2.5, Hex(0x15161A), Hex(0x26282E), Hex(0x4A4E57));
            // Leaves a lit square half as wide as the toggle in both sizes in use: 14 - 2 * 3.5 =
            // 7 and 12 - 2 * 3 = 6.
            const double inset = size >= 14 ? 3.5 : 3.0;
            RoundedRect(cr, inset, inset, s - 2 * inset, s - 2 * inset, 1.2);
            if (k == 1)
            {
                // The path of the inner square was built before the branch, and either branch only
                // picks a source and fills it. The inner circle of this gradient sits a pixel up
                // and left of the centre, which puts the brightest spot there.
                cairo_pattern_t* p =
                    cairo_pattern_create_radial(s / 2 - 1, s / 2 - 1, 0.5, s / 2, s / 2, s / 2);
                Stop(p, 0, Lighter(colour, 0.55));
                Stop(p, 0.6, colour);
                Stop(p, 1, Darker(colour, 0.25));
                cairo_set_source(cr, p);
                cairo_fill(cr);
                cairo_pattern_destroy(p);
            }
            else
            {
                Source(cr, Hex(0x2E3036));
                cairo_fill(cr);
            }
        });
    return strip.Write(path);
}

// A check box: off an empty dark box, on a green tick.
bool DrawCheckBox(const std::string& path)
{
    Strip strip(14, 14, 2);
    const Rgb green = Hex(0x86E39A);
    strip.EachFrame(
        [&](cairo_t* cr, int k)
        {
            Plate(cr, 14, 14, 2.5, Hex(0x141519), Hex(0x25272D), k ? Darker(green, 0.35) : Hex(0x4A4E57));
            // Frame 0 is complete with the plate alone; the green edge and the tick belong to
            // frame 1.
            if (k == 0) return;
            auto tick = [cr]
            {
                cairo_move_to(cr, 3.4, 7.3);
                cairo_line_to(cr, 6.0, 10.0);
                cairo_line_to(cr, 10.8, 3.8);
            };
            Glow(cr, green, tick, false, 1.9);
        });
    return strip.Write(path);
}

// A round LED: off dark green glass, on bright green with a halo.
bool DrawLed(const std::string& path)
{
    Strip strip(12, 12, 2);
    strip.EachFrame(
        [&](cairo_t* cr, int k)
        {
            // A dark disc of radius 5.4 under glass of radius 4.4 leaves a bezel one pixel wide
            // that is the same in both frames. Only the gradient in the glass changes with the
            // state.
            Circle(cr, 6, 6, 5.4);
            Source(cr, Hex(0x101113));
            cairo_fill(cr);
            cairo_pattern_t* p = cairo_pattern_create_radial(4.8, 4.6, 0.4, 6, 6, 4.6);
            if (k)
            {
                Stop(p, 0, Hex(0xE9FFE9));
                Stop(p, 0.35, Hex(0x7CFF8C));
                Stop(p, 1, Hex(0x1E9A35));
            }
            else
            {
                Stop(p, 0, Hex(0x4C6B52));
                Stop(p, 0.4, Hex(0x22402A));
                Stop(p, 1, Hex(0x11241A));
            }
            Circle(cr, 6, 6, 4.4);
            cairo_set_source(cr, p);
            cairo_fill(cr);
            cairo_pattern_destroy(p);
        });
    return strip.Write(path);
}

// ---- knobs ----

// value 0 ... 1 turns the pointer from lower left (135 degrees, clockwise from +x) through
// the top to lower right; a bipolar knob's arc starts at the top.
void Knob(cairo_t* cr, double size, double value, bool bipolar)
{
    const double c = size / 2.0;
    // The stroke widths step with the three sizes in use, 24, 32 and 40, so that the ring stays
    // readable on the small knobs. From 40 upwards the knob also gets the knurled skirt and the
    // cap.
    const double ringWidth = size >= 40 ? 3.0 : (size >= 32 ? 2.6 : 2.2);
    // Keeps the ring's outer edge 0.6 inside the frame. For size 40 the ring is 3 wide with radius
    // 17.9, so it ends at 19.4 of the 20 available.
    const double ringRadius = c - ringWidth / 2 - 0.6;
    const double start = Deg(135), sweep = Deg(270);
    // Value 0.5 gives 135 + 135 = 270 degrees, straight up, which is also where a bipolar arc
    // begins.
    const double angle = start + sweep * value;
    // Butt ends make the value arc stop exactly at the pointer's angle; round ends would reach
    // past it. The pointer switches to round ends later on.
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    // Scale track and value arc.
    cairo_new_path(cr);
    cairo_arc(cr, c, c, ringRadius, start, start + sweep);
    Source(cr, Hex(0x0C0D10), 0.95);
    cairo_set_line_width(cr, ringWidth);
    cairo_stroke(cr);
    const double from = bipolar ? Deg(270) : start;
    // At rest, value 0 or 0.5 for a bipolar knob, there is no arc to draw. The small tolerance
    // absorbs rounding in the angle.
    if (std::fabs(angle - from) > 1e-6)
    {
        cairo_new_path(cr);
        // Below the centre of a bipolar knob the arc has to run anticlockwise. cairo_arc would
        // raise the smaller end angle by a full turn and draw the long way round: value 0.25, at
        // 202.5 degrees, would colour 292.5 degrees instead of 67.5.
        if (angle >= from)
            cairo_arc(cr, c, c, ringRadius, from, angle);
        else
            cairo_arc_negative(cr, c, c, ringRadius, from, angle);
        Source(cr, kSalmon);
        // Slightly narrower than the track, so 0.3 of the dark track shows along both sides of the
        // coloured arc.
        cairo_set_line_width(cr, ringWidth - 0.6);
        cairo_stroke(cr);
    }
    if (bipolar)
    {
        // The centre mark at the top.
        cairo_rectangle(cr, c - 0.5, 0, 1, ringWidth + 0.6);
        Source(cr, Hex(0xD9DBE0), 0.8);
        cairo_fill(cr);
    }
    // Body: shadow, metal, rim.
    const double r = ringRadius - ringWidth / 2 - 1.4;
    Circle(cr, c + 0.4, c + 0.9, r + 0.6);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.55);
    cairo_fill(cr);
    cairo_pattern_t* body = cairo_pattern_create_radial(c - r * 0.35, c - r * 0.5, r * 0.1, c, c, r * 1.15);
    Stop(body, 0, Hex(0x72767F));
    Stop(body, 0.45, Hex(0x41444B));
    Stop(body, 1, Hex(0x1E2024));
    Circle(cr, c, c, r);
    cairo_set_source(cr, body);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(body);
    Source(cr, Hex(0x0B0C0E));
    cairo_set_line_width(cr, 0.9);
    cairo_stroke(cr);
    if (size >= 40)
    {
        // The large knob has a turned cap inside a knurled skirt.
        for (int i = 0; i < 36; ++i)
        {
            const double a = Deg(i * 10.0);
            cairo_move_to(cr, c + (r - 2.2) * std::cos(a), c + (r - 2.2) * std::sin(a));
            cairo_line_to(cr, c + (r - 0.6) * std::cos(a), c + (r - 0.6) * std::sin(a));
        }
        // The 36 short lines, one per 10 degrees, form one path and are stroked together with a
        // single translucent source.
        cairo_set_source_rgba(cr, 0, 0, 0, 0.35);
        cairo_set_line_width(cr, 0.8);
        cairo_stroke(cr);
        const double cap = r * 0.72;
        cairo_pattern_t* p = cairo_pattern_create_linear(c - cap, c - cap, c + cap, c + cap);
        Stop(p, 0, Hex(0x6A6E77));
        Stop(p, 1, Hex(0x2B2E33));
        Circle(cr, c, c, cap);
        cairo_set_source(cr, p);
        cairo_fill_preserve(cr);
        cairo_pattern_destroy(p);
        cairo_set_source_rgba(cr, 0, 0, 0, 0.6);
        cairo_set_line_width(cr, 0.8);
        cairo_stroke(cr);
    }
    // Highlight on the upper left of the rim.
    cairo_new_path(cr);
    cairo_arc(cr, c, c, r - 0.7, Deg(190), Deg(290));
    cairo_set_source_rgba(cr, 1, 1, 1, 0.18);
    cairo_set_line_width(cr, 0.8);
    cairo_stroke(cr);
    // Pointer.
    const double inner = size >= 40 ? r * 0.28 : r * 0.18, outer = r * 0.9;
    const double dx = std::cos(angle), dy = std::sin(angle);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_move_to(cr, c + dx * inner, c + dy * inner);
    cairo_line_to(cr, c + dx * outer, c + dy * outer);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.6);
    cairo_set_line_width(cr, size >= 32 ? 3.2 : 2.8);
    cairo_stroke(cr);
    cairo_move_to(cr, c + dx * inner, c + dy * inner);
    cairo_line_to(cr, c + dx * outer, c + dy * outer);
    Source(cr, Hex(0xF3F3F1));
    cairo_set_line_width(cr, size >= 32 ? 1.9 : 1.6);
    cairo_stroke(cr);
}

bool DrawKnob(const std::string& path, int size, bool bipolar)
{
    // 101 frames make one frame per percent with both ends included: frame 0 is value 0, frame 50
    // exactly 0.5 and frame 100 is 1. With 100 frames a bipolar knob would have no frame exactly
    // at its centre.
    Strip strip(size, size, 101);
    strip.EachFrame([&](cairo_t* cr, int k) { Knob(cr, size, k / 100.0, bipolar); });
    return strip.Write(path);
}

// The zoom knob: a small slot filling from the bottom.
bool DrawZoomBar(const std::string& path)
{
    Strip strip(10, 12, 101);
    strip.EachFrame(
        [&](cairo_t* cr, int k)
        {
            Plate(cr, 10, 12, 2, Hex(0x0F1013), Hex(0x0F1013), Hex(0x50545D));
            // The slot's inside runs from y = 1.5 to 10.5, nine pixels. At frame 50 the bar is 4.5
            // high and begins at y = 6.
            const double h = 9.0 * k / 100.0;
            if (h <= 0) return;
            cairo_rectangle(cr, 2, 10.5 - h, 6, h);
            // The gradient spans the whole slot and not just the bar, so a given height keeps its
            // colour while the bar grows.
            VerticalGradient(cr, 1.5, 10.5, Lighter(kSalmon, 0.25), Darker(kSalmon, 0.25));
            cairo_fill(cr);
            // The bright line on top of the bar is never taller than the bar itself; up to frame 8
            // the bar is thinner than 0.8.
            cairo_rectangle(cr, 2, 10.5 - h, 6, std::min(h, 0.8));
            cairo_set_source_rgba(cr, 1, 1, 1, 0.75);
            cairo_fill(cr);
        });
    return strip.Write(path);
}

// ---- fader handles ----

// A round metal cap with an eye: a dark lens across the direction of travel and a lit
// iris in its middle, which marks the value.
bool DrawEyeHandle(const std::string& path, int size, bool horizontalTravel)
{
    Strip strip(size, size, 1);
    strip.EachFrame(
        [&](cairo_t* cr, int)
        {
            const double c = size / 2.0, r = c - 1.2;
            Circle(cr, c + 0.3, c + 0.9, r + 0.5);
            cairo_set_source_rgba(cr, 0, 0, 0, 0.6);
            cairo_fill(cr);
            cairo_pattern_t* body =
                cairo_pattern_create_radial(c - r * 0.3, c - r * 0.45, r * 0.1, c, c, r * 1.2);
            Stop(body, 0, Hex(0x8A8E97));
            Stop(body, 0.5, Hex(0x4A4D55));
            Stop(body, 1, Hex(0x202226));
            Circle(cr, c, c, r);
            cairo_set_source(cr, body);
            cairo_fill_preserve(cr);
            cairo_pattern_destroy(body);
            Source(cr, Hex(0x0B0C0E));
            cairo_set_line_width(cr, 0.9);
            cairo_stroke(cr);
            // The lens, long across the travel.
            const double half = r * 0.72, bulge = r * 0.62;
            cairo_save(cr);
            cairo_translate(cr, c, c);
            // The lens is built upright, which suits a handle that moves sideways; for vertical
            // travel it is turned a quarter. The origin was moved to the centre first, so it turns
            // in place, and the restore brings back plain coordinates for the iris.
            if (!horizontalTravel) cairo_rotate(cr, Deg(90));
            cairo_move_to(cr, 0, -half);
            cairo_curve_to(cr, bulge, -half * 0.45, bulge, half * 0.45, 0, half);
            cairo_curve_to(cr, -bulge, half * 0.45, -bulge, -half * 0.45, 0, -half);
            cairo_close_path(cr);
            cairo_pattern_t* lens = cairo_pattern_create_linear(0, -half, 0, half);
            Stop(lens, 0, Hex(0x050506));
            Stop(lens, 1, Hex(0x1C1D21));
            cairo_set_source(cr, lens);
            cairo_fill_preserve(cr);
            cairo_pattern_destroy(lens);
            cairo_set_source_rgba(cr, 1, 1, 1, 0.22);
            cairo_set_line_width(cr, 0.7);
            cairo_stroke(cr);
            cairo_restore(cr);
            // Iris, pupil, glint.
            const double iris = r * 0.3;
            cairo_pattern_t* p = cairo_pattern_create_radial(c - iris * 0.3, c - iris * 0.3, 0.2, c, c, iris);
            Stop(p, 0, Lighter(kSalmon, 0.5));
            Stop(p, 0.7, kSalmon);
            Stop(p, 1, Darker(kSalmon, 0.35));
            Circle(cr, c, c, iris);
            cairo_set_source(cr, p);
            cairo_fill(cr);
            cairo_pattern_destroy(p);
            Circle(cr, c, c, iris * 0.42);
            Source(cr, Hex(0x1A0C08));
            cairo_fill(cr);
            Circle(cr, c - iris * 0.35, c - iris * 0.4, iris * 0.22);
            cairo_set_source_rgba(cr, 1, 1, 1, 0.85);
            cairo_fill(cr);
        });
    return strip.Write(path);
}

// ---- meters, needle, progress, markers, bypass ----

// 50 frames of a 4 x 8 level lamp: dark at 0, then green through yellow to red.
bool DrawMeter(const std::string& path)
{
    Strip strip(4, 8, 50);
    strip.EachFrame(
        [&](cairo_t* cr, int k)
        {
            const double t = k / 49.0;
            // Hue 120 (green) to 60 (yellow) at 0.6, to 0 (red) at 1.
            const double hue = t < 0.6 ? 120 - 60 * t / 0.6 : 60 - 60 * (t - 0.6) / 0.4;
            auto channel = [hue](double n)
            {
                // The usual hue conversion at full saturation and brightness, with offsets 5, 3
                // and 1 for red, green and blue. At hue 120 the three values of kk are 1, 5 and 3,
                // which give 0, 1 and 0: pure green.
                const double kk = std::fmod(n + hue / 60.0, 6.0);
                return 1.0 - std::max(0.0, std::min({kk, 4.0 - kk, 1.0}));
            };
            Rgb colour{channel(5), channel(3), channel(1)};
            // Low levels start dimmed and reach full colour at frame 14, where 0.45 + 2t passes 1.
            // Frame 0 has its own dark colour, so a silent lamp can be told from the lowest level.
            colour = k == 0 ? Hex(0x17301C) : Mix(Darker(colour, 0.35), colour, std::min(1.0, 0.45 + t * 2));
            cairo_rectangle(cr, 0, 0, 4, 8);
            VerticalGradient(cr, 0, 8, Lighter(colour, 0.3), Darker(colour, 0.2));
            cairo_fill(cr);
            cairo_rectangle(cr, 0, 0, 4, 1);
            cairo_set_source_rgba(cr, 1, 1, 1, k == 0 ? 0.08 : 0.3);
            cairo_fill(cr);
            cairo_rectangle(cr, 0, 7, 4, 1);
            cairo_set_source_rgba(cr, 0, 0, 0, 0.35);
            cairo_fill(cr);
        });
    return strip.Write(path);
}

// 400 frames of 400 x 8: frame k marks pixel column k (a white line with a salmon halo).
bool DrawRateNeedle(const std::string& path)
{
    Strip strip(400, 8, 400);
    strip.EachFrame(
        [&](cairo_t* cr, int k)
        {
            // The two halo layers overlap and the line comes last, so the marked column keeps its
            // full brightness. The halo reaches two pixels to each side; at the first and last
            // columns the frame's clip cuts it off. The rest of the frame stays transparent.
            cairo_rectangle(cr, k - 1, 0, 3, 8);
            Source(cr, kSalmon, 0.55);
            cairo_fill(cr);
            cairo_rectangle(cr, k - 2, 1, 5, 6);
            Source(cr, kSalmon, 0.18);
            cairo_fill(cr);
            cairo_rectangle(cr, k, 0, 1, 8);
            Source(cr, Hex(0xFFF6F2));
            cairo_fill(cr);
        });
    return strip.Write(path);
}

// 101 frames of a panel saying "Analyzing" over a bar filled k percent.
bool DrawProgressBar(const std::string& path)
{
    Strip strip(164, 40, 101);
    strip.EachFrame(
        [&](cairo_t* cr, int k)
        {
            Plate(cr, 164, 40, 5, Hex(0x2C2F35), Hex(0x1A1B1F), Hex(0x08090A));
            // Stroked with the line width of 1 that Plate has left in the context, so it depends
            // on coming after that call.
            RoundedRect(cr, 1.5, 1.5, 161, 37, 4);
            cairo_set_source_rgba(cr, 1, 1, 1, 0.07);
            cairo_stroke(cr);
            CentredCaption(cr, "Analyzing", 82, 6, Hex(0xE4E5E8), gFonts.bold, 11);
            const double x = 10, y = 23, w = 144, h = 9;
            RoundedRect(cr, x, y, w, h, 3);
            Source(cr, Hex(0x0C0D0F));
            cairo_fill_preserve(cr);
            cairo_set_source_rgba(cr, 1, 1, 1, 0.1);
            cairo_set_line_width(cr, 1);
            cairo_stroke(cr);
            // The fill lies one pixel inside the trough, so 142 pixels stand for 100 percent:
            // frame 50 is 71 wide. Frame 0 returns early and shows the empty trough.
            const double fill = (w - 2) * k / 100.0;
            if (fill <= 0) return;
            RoundedRect(cr, x + 1, y + 1, fill, h - 2, 2.2);
            // Spans the whole trough, so the bar uncovers a fixed run of colours as it grows
            // instead of stretching it.
            cairo_pattern_t* p = cairo_pattern_create_linear(x, 0, x + w, 0);
            Stop(p, 0, Hex(0xE0735F));
            Stop(p, 1, Hex(0xFFC27A));
            cairo_set_source(cr, p);
            cairo_fill(cr);
            cairo_pattern_destroy(p);
            RoundedRect(cr, x + 1, y + 1, fill, 2.5, 1.2);
            cairo_set_source_rgba(cr, 1, 1, 1, 0.35);
            cairo_fill(cr);
        });
    return strip.Write(path);
}

bool DrawTriangleMarker(const std::string& path, bool pointsRight)
{
    Strip strip(12, 12, 1);
    strip.EachFrame(
        [&](cairo_t* cr, int)
        {
            if (!pointsRight)
            {
                // Mirrors the drawing within the frame: x becomes 12 - x, so the tip at 11.2 moves
                // to 0.8. Both markers come from the same points and match exactly.
                cairo_translate(cr, 12, 0);
                cairo_scale(cr, -1, 1);
            }
            Triangle(cr, 1.5, 0.8, 11.2, 6, 1.5, 11.2);
            VerticalGradient(cr, 0, 12, Lighter(kSalmon, 0.3), Darker(kSalmon, 0.15));
            cairo_fill_preserve(cr);
            Source(cr, Darker(kSalmon, 0.6));
            cairo_set_line_width(cr, 1);
            cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
            cairo_stroke(cr);
        });
    return strip.Write(path);
}

bool DrawRingMarker(const std::string& path)
{
    Strip strip(12, 12, 1);
    strip.EachFrame(
        [&](cairo_t* cr, int)
        {
            Circle(cr, 6, 6, 4.1);
            cairo_set_source_rgba(cr, 0, 0, 0, 0.75);
            // The dark ring is wider than the bright one drawn over it, so 0.75 of it shows on
            // each side as an outline. Its outer edge is at 4.1 + 1.7 = 5.8, just inside the 12 x
            // 12 frame, and the middle stays transparent.
            cairo_set_line_width(cr, 3.4);
            cairo_stroke(cr);
            Circle(cr, 6, 6, 4.1);
            Source(cr, Hex(0xFFD27E));
            cairo_set_line_width(cr, 1.9);
            cairo_stroke(cr);
        });
    return strip.Write(path);
}

// Two frames of the "BYPASSED" sign: unlit and lit (the instance blinks it).
bool DrawBypass(const std::string& path)
{
    Strip strip(86, 32, 2);
    const Rgb red = Hex(0xFF5B4B);
    strip.EachFrame(
        [&](cairo_t* cr, int k)
        {
            Plate(cr, 86, 32, 5, Hex(0x2A1113), Hex(0x160A0B), k ? Darker(red, 0.2) : Hex(0x5A2624));
            // A crossed-out circle, then the word.
            auto sign = [cr]
            {
                Circle(cr, 14.5, 16, 6.6);
                cairo_move_to(cr, 9.8, 20.7);
                cairo_line_to(cr, 19.2, 11.3);
            };
            const Rgb colour = k ? red : Hex(0x7A3430);
            if (k)
                Glow(cr, colour, sign, false, 1.8);
            else
                Plain(cr, colour, sign, false, 1.8);
            // The word fills the room right of the sign, centred in it.
            double size = 11.5;
            Ink ink = InkOf(gFonts.bold, size, "BYPASSED");
            // The width of the word depends on the font, so the size goes down in steps of 0.25
            // until the ink is at most 55 pixels wide, or the size has reached 7. Both frames
            // measure alike, so the word does not move between unlit and lit.
            while (ink.right - ink.left + 1 > 55 && size > 7)
            {
                size -= 0.25;
                ink = InkOf(gFonts.bold, size, "BYPASSED");
            }
            // Centres the ink in the 58 pixels from x = 25: a word 54 wide starts at 27.
            // Vertically it is centred on y = 16, the same line as the sign's centre.
            const int left = 25 + (58 - (ink.right - ink.left + 1)) / 2;
            const int top = 16 - (ink.bottom - ink.top + 1) / 2;
            if (k)
            {
                UseFont(cr, gFonts.bold, size);
                // The glow of the word: four faint copies, one pixel to each side, under the sharp
                // text drawn below. Glow itself cannot be used, because it needs an outline
                // callback and this is text.
                for (const auto& [dx, dy] :
                     {std::pair{-1, 0}, std::pair{1, 0}, std::pair{0, -1}, std::pair{0, 1}})
                {
                    Source(cr, red, 0.25);
                    cairo_move_to(cr, left - ink.left + dx, top - ink.top + dy);
                    cairo_show_text(cr, "BYPASSED");
                }
            }
            Caption(cr, "BYPASSED", left, top, k ? Lighter(red, 0.2) : Hex(0x7A3430), gFonts.bold, size,
                    false);
        });
    return strip.Write(path);
}

// ---- the background ----

// Deterministic noise.
struct Random
{
    // The seed must not be zero: shifts and exclusive-ors of zero give zero, so the sequence would
    // stay there. The same seed gives the same sequence on every run.
    uint32_t state;
    uint32_t Next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    double Uniform() { return Next() / 4294967296.0; } // [0, 1)
};

// Fine grain and horizontal brushing over the whole field, a few levels either way.
void Texture(cairo_surface_t* s)
{
    // Changes the pixels directly, so the flush before and the mark_dirty at the end are both
    // needed: one brings earlier drawing into memory, the other tells Cairo that the memory has
    // changed. Works on 32-bit pixels and writes them opaque.
    cairo_surface_flush(s);
    unsigned char* data = cairo_image_surface_get_data(s);
    const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    const int stride = cairo_image_surface_get_stride(s);
    Random random{0x5A17C0DEu};
    std::vector<double> streak(static_cast<size_t>(w));
    for (int y = 0; y < h; ++y)
    {
        // Each row a slowly wandering brush stroke.
        double level = (random.Uniform() - 0.5) * 5.0, drift = 0;
        for (int x = 0; x < w; ++x)
        {
            // A running mean: each step keeps 97 percent of the old value and takes 3 percent of
            // fresh noise between -3 and 3. It changes slowly along the row, and being a weighted
            // mean it cannot leave that range.
            drift = 0.97 * drift + 0.03 * (random.Uniform() - 0.5) * 6.0;
            streak[static_cast<size_t>(x)] = level + drift * 5.0;
        }
        // The stride counts bytes, so the row is found on the byte pointer before the cast to
        // pixels.
        auto* row = reinterpret_cast<uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
        for (int x = 0; x < w; ++x)
        {
            // From -2 to 2. The generator is shared with the brushing above, so adding, removing
            // or reordering a draw changes the whole texture from that point on.
            const int grain = static_cast<int>(random.Next() % 5) - 2;
            const int delta = grain + static_cast<int>(std::lround(streak[static_cast<size_t>(x)]));
            const uint32_t p = row[x];
            // The same step goes to all three channels, which changes brightness and hardly the
            // tint. The clamp keeps a channel from running over into its neighbour when the pixel
            // is put together again.
            auto add = [delta](uint32_t c)
            { return static_cast<uint32_t>(std::clamp(static_cast<int>(c) + delta, 0, 255)); };
            row[x] = 0xFF000000u | (add((p >> 16) & 255) << 16) | (add((p >> 8) & 255) << 8) | add(p & 255);
        }
    }
    cairo_surface_mark_dirty(s);
}

// An engraved line: dark, with light below it.
void Groove(cairo_t* cr, double x0, double y0, double x1, double y1)
{
    cairo_move_to(cr, x0, y0);
    cairo_line_to(cr, x1, y1);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.55);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    // Picks the side for the light: one pixel below a horizontal groove, one to the right of any
    // other. Grooves are meant to run straight along one axis.
    const bool horizontal = y0 == y1;
    cairo_move_to(cr, x0 + (horizontal ? 0 : 1), y0 + (horizontal ? 1 : 0));
    cairo_line_to(cr, x1 + (horizontal ? 0 : 1), y1 + (horizontal ? 1 : 0));
    cairo_set_source_rgba(cr, 1, 1, 1, 0.06);
    cairo_stroke(cr);
}

// A panel with rounded corners, a soft gradient of its colour and a bevelled edge,
// covering (l, t) to (r, b) (right and bottom exclusive).
void Panel(cairo_t* cr, int l, int t, int r, int b, Rgb colour)
{
    RoundedRect(cr, l, t, r - l, b - t, 4);
    VerticalGradient(cr, t, b, Lighter(colour, 0.06), Darker(colour, 0.22));
    cairo_fill(cr);
    // Three nested outlines: the filled panel, a dark line in its outermost pixels and a light
    // line one pixel further in. The corner radius shrinks along with them so that the corners
    // stay parallel.
    RoundedRect(cr, l + 0.5, t + 0.5, r - l - 1, b - t - 1, 3.5);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.7);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    RoundedRect(cr, l + 1.5, t + 1.5, r - l - 3, b - t - 3, 2.5);
    cairo_pattern_t* p = cairo_pattern_create_linear(0, t, 0, b);
    cairo_pattern_add_color_stop_rgba(p, 0, 1, 1, 1, 0.13);
    cairo_pattern_add_color_stop_rgba(p, 0.4, 1, 1, 1, 0.02);
    cairo_pattern_add_color_stop_rgba(p, 1, 1, 1, 1, 0.0);
    cairo_set_source(cr, p);
    cairo_stroke(cr);
    cairo_pattern_destroy(p);
}

// A recessed area: darker inside, shadow along the top and left edges.
void Well(cairo_t* cr, int l, int t, int r, int b, Rgb colour, double radius = 3)
{
    RoundedRect(cr, l, t, r - l, b - t, radius);
    Source(cr, colour);
    cairo_fill(cr);
    RoundedRect(cr, l + 0.5, t + 0.5, r - l - 1, b - t - 1, radius);
    // The edge runs from dark at the top to faintly light at the bottom, the reverse of a raised
    // panel, and that is what makes the area look sunk.
    cairo_pattern_t* p = cairo_pattern_create_linear(0, t, 0, b);
    cairo_pattern_add_color_stop_rgba(p, 0, 0, 0, 0, 0.75);
    cairo_pattern_add_color_stop_rgba(p, 1, 1, 1, 1, 0.10);
    cairo_set_source(cr, p);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    cairo_pattern_destroy(p);
}

// The slot a fader handle runs in, centred on its line of travel.
void FaderSlot(cairo_t* cr, double x0, double y0, double x1, double y1)
{
    const bool horizontal = y0 == y1;
    // Turns the line of travel into a box four pixels across. From (126, 164) to (514, 164) it is
    // 388 x 4 at (126, 162); from (19, 505) to (19, 599) it is 4 x 94 at (17, 505).
    const double l = horizontal ? x0 : x0 - 2, t = horizontal ? y0 - 2 : y0;
    const double w = horizontal ? x1 - x0 : 4, h = horizontal ? 4 : y1 - y0;
    RoundedRect(cr, l - 0.5, t - 0.5, w + 1, h + 1, 2.5);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.07);
    cairo_fill(cr);
    RoundedRect(cr, l, t, w, h, 2);
    Source(cr, Hex(0x08090B));
    cairo_fill(cr);
}

// Scale ticks along a horizontal fader: n + 1 ticks from x0 to x1 under the slot.
void Ticks(cairo_t* cr, double x0, double x1, double y, int n)
{
    for (int i = 0; i <= n; ++i)
    {
        // Rounded and moved by half a pixel, so each tick fills one pixel column. With x0 = 132,
        // x1 = 508 and n = 10 the second tick falls at 169.6 and is drawn at 170.5.
        const double x = std::round(x0 + (x1 - x0) * i / n) + 0.5;
        cairo_move_to(cr, x, y);
        // The ends and the middle get long ticks: for n = 10 these are 0, 5 and 10. n has to be at
        // least 2, since n / 2 is a divisor here, and even for a tick to fall on the middle.
        cairo_line_to(cr, x, y + (i % (n / 2) == 0 ? 4 : 2.5));
    }
    cairo_set_source_rgba(cr, 1, 1, 1, 0.16);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
}

// A dark hollow around a knob.
void KnobSeat(cairo_t* cr, double x, double y, double size)
{
    // x, y and size are those of the knob's frame, not its centre. The shade is set one pixel
    // lower and fades out 2.5 beyond the knob's radius, so only a soft rim shows once the knob
    // lies on top.
    const double c = size / 2;
    cairo_pattern_t* p = cairo_pattern_create_radial(x + c, y + c + 1, c - 2, x + c, y + c + 1, c + 2.5);
    cairo_pattern_add_color_stop_rgba(p, 0, 0, 0, 0, 0.5);
    cairo_pattern_add_color_stop_rgba(p, 1, 0, 0, 0, 0);
    Circle(cr, x + c, y + c + 1, c + 2.5);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
}

void Screw(cairo_t* cr, double cx, double cy)
{
    Circle(cr, cx + 0.3, cy + 0.8, 4.2);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.6);
    cairo_fill(cr);
    cairo_pattern_t* p = cairo_pattern_create_radial(cx - 1.5, cy - 1.8, 0.3, cx, cy, 4.5);
    Stop(p, 0, Hex(0x8D9098));
    Stop(p, 1, Hex(0x2E3035));
    Circle(cr, cx, cy, 3.8);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
    cairo_move_to(cr, cx - 2.6, cy + 1.2);
    cairo_line_to(cr, cx + 2.6, cy - 1.2);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.75);
    cairo_set_line_width(cr, 1.1);
    cairo_stroke(cr);
}

struct Label
{
    const char* text;
    int x, y;
};

// The captions, by the top-left pixel of their ink.
const Label kCaptions[] = {
    {"Load", 13, 27},
    {"Level", 658, 95},
    {"Playback Rate", 19, 145},
    {"Normal (1x)", 123, 137},
    {"Slow", 483, 138},
    {"Extreme", 545, 139},
    {"Nominal", 59, 160},
    {"Transient", 56, 190},
    {"Contour", 47, 220},
    {"Blur Amount", 35, 329},
    {"Clear", 123, 323},
    {"Pure", 189, 319},
    {"Blurred", 485, 325},
    {"Nominal", 60, 347},
    {"Transient", 56, 377},
    {"Semi", 7, 406},
    {"Pitch", 27, 455},
    {"-12", 9, 611},
    {"0", 42, 611},
    {"+12", 60, 610},
    {"Tooltips", 653, 591},
    {"Meters", 651, 612},
};
// The label positions refer to visible ink, so a change of size keeps each caption's top-left
// corner and lets it grow to the right and down.
constexpr double kCaptionSize = 11;

bool DrawBackground(const std::string& path)
{
    // Drawn without alpha, as the background covers the whole editor. It uses a context of its own
    // instead of EachFrame, because the texture has to be worked into the pixels midway through
    // the drawing.
    Strip strip(720, 650, 1, CAIRO_FORMAT_RGB24);
    cairo_t* cr = cairo_create(strip.Surface());
    // The field: a cool charcoal, lighter towards the top, grained and brushed, darker at the
    // rim.
    cairo_rectangle(cr, 0, 0, 720, 650);
    VerticalGradient(cr, 0, 650, Hex(0x2A2C31), Hex(0x1B1C20));
    cairo_fill(cr);
    // Comes after the plain gradient, which it modifies, and before everything else, so that
    // panels, wells and captions stay free of grain.
    Texture(strip.Surface());
    // Transparent up to a radius of 250, then darker outwards. The corners are 485 pixels from
    // (360, 325), inside the outer circle of 560, so the full 0.38 is not reached within the
    // picture.
    cairo_pattern_t* vignette = cairo_pattern_create_radial(360, 300, 250, 360, 325, 560);
    cairo_pattern_add_color_stop_rgba(vignette, 0, 0, 0, 0, 0);
    cairo_pattern_add_color_stop_rgba(vignette, 1, 0, 0, 0, 0.38);
    cairo_rectangle(cr, 0, 0, 720, 650);
    cairo_set_source(cr, vignette);
    cairo_fill(cr);
    cairo_pattern_destroy(vignette);
    // A bevel round the whole plate.
    cairo_rectangle(cr, 0.5, 0.5, 719, 649);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.08);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    cairo_rectangle(cr, 1.5, 1.5, 717, 647);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.5);
    cairo_stroke(cr);

    // Sections.
    Groove(cr, 8, 132, 712, 132);
    Groove(cr, 8, 211, 606, 211);
    Groove(cr, 8, 399, 602, 399);
    Groove(cr, 614, 10, 614, 128);

    // Bezels round the displays (the displays draw their own insides).
    Well(cr, 97, 13, 603, 105, Hex(0x111215), 4);
    Well(cr, 97, 213, 603, 269, Hex(0x111215), 4);
    Well(cr, 97, 402, 603, 628, Hex(0x111215), 4);
    // The grey well behind the waveform.
    Well(cr, 103, 39, 598, 102, Hex(0x44464C), 2);
    // File name strip and navigator.
    Well(cr, 98, 109, 502, 127, Hex(0x17181C), 3);
    Well(cr, 506, 110, 606, 126, Hex(0x17181C), 3);
    // Level readout and meter lamps.
    Well(cr, 637, 111, 701, 129, Hex(0x17181C), 3);
    Well(cr, 622, 94, 638, 106, Hex(0x0B0C0E), 2);
    // Rate, blur and pitch readouts.
    for (const int y : {155, 185, 343, 373}) Well(cr, 557, y, 641, y + 18, Hex(0x17181C), 3);
    Well(cr, 62, 419, 146, 437, Hex(0x17181C), 3);

    // Fader slots with their scales; the rate needle's track between the rate faders.
    for (const int y : {164, 194, 352, 382})
    {
        FaderSlot(cr, 126, y, 514, y);
        // The scale begins and ends six pixels inside the slot, which runs from 126 to 514.
        Ticks(cr, 132, 508, y + 6.5, 10);
    }
    // The track is 400 wide, the same as a frame of rate-meter-needle.png, so each of the needle's
    // columns has a matching pixel here.
    cairo_rectangle(cr, 120, 178, 400, 2);
    Source(cr, Hex(0x0A0B0D), 0.8);
    cairo_fill(cr);
    cairo_rectangle(cr, 120, 180, 400, 1);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.06);
    cairo_fill(cr);
    for (const int x : {19, 43, 67}) FaderSlot(cr, x, 505, x, 599);
    for (const auto& [x, y, size] :
         {std::tuple{653, 48, 40}, std::tuple{53, 236, 32}, std::tuple{26, 420, 32}, std::tuple{398, 290, 24},
          std::tuple{435, 290, 24}, std::tuple{474, 290, 24}})
        KnobSeat(cr, x, y, size);

    // The transport row: play group, direction, wander, jumps.
    Panel(cr, 94, 273, 242, 306, Hex(0x4E1A1C));
    Panel(cr, 260, 273, 366, 321, Hex(0x1C2B52));
    Panel(cr, 373, 272, 506, 321, Hex(0x3A2452));
    Panel(cr, 513, 273, 605, 321, Hex(0x5C3314));
    CentredCaption(cr, "Direction", 313, 307, kGreyText, gFonts.regular, 10);
    CentredCaption(cr, "Wander", 410, 277, kGreyText, gFonts.regular, 10);
    CentredCaption(cr, "Stay", 447, 277, kGreyText, gFonts.regular, 10);
    CentredCaption(cr, "R/ F", 486, 277, kGreyText, gFonts.regular, 10);
    CentredCaption(cr, "Jump", 559, 307, kGreyText, gFonts.regular, 10);

    for (const Label& label : kCaptions)
        Caption(cr, label.text, label.x, label.y, kSalmon, gFonts.regular, kCaptionSize);

    // The product name and version at the right edge.
    Caption(cr, "Zorvelt", 610, 396, Lighter(kSalmon, 0.15), gFonts.bold, 15);
    // Both texts are measured again because the version's place depends on the name's ink: it
    // starts five columns after the name's last one. Vertically the bottom rows are aligned, which
    // is the common baseline as long as neither text has letters reaching below it.
    const Ink name = InkOf(gFonts.bold, 15, "Zorvelt");
    const Ink version = InkOf(gFonts.regular, 10, ZORVELT_VERSION);
    // The version sits on the name's baseline.
    Caption(cr, ZORVELT_VERSION, 610 + name.right - name.left + 5,
            396 + (name.bottom - name.top) - (version.bottom - version.top), kGreyText, gFonts.regular, 10);

    for (const auto& [x, y] :
         {std::pair{7.5, 7.5}, std::pair{712.5, 7.5}, std::pair{7.5, 642.5}, std::pair{712.5, 642.5}})
        Screw(cr, x, y);
    // Ends the drawing before the picture is written. The surface itself belongs to the strip and
    // outlives the context.
    cairo_destroy(cr);
    return strip.Write(path);
}

// ---- the whole set ----

struct ImageInfo
{
    // Width and height are those of one frame; the file is height * frames tall. DrawAll checks
    // the written pictures against this, and ContactSheet uses it to cut out single frames.
    const char* file;
    int width, height, frames;
};

// Every image, with its frame size and count.
const ImageInfo kImages[] = {
    {"Zorvelt-bg.png", 720, 650, 1},
    {"load-file-button.png", 30, 20, 2},
    {"horiz-fader-handle-eye.png", 24, 24, 1},
    {"on-off-14x14.png", 14, 14, 2},
    {"listen-button.png", 24, 24, 2},
    {"progress-bar-analyzing-v2.png", 164, 40, 101},
    {"rate-meter-needle.png", 400, 8, 400},
    {"plain-knob.png", 32, 32, 101},
    {"ring-marker-2.png", 12, 12, 1},
    {"enable-disable.png", 14, 14, 2},
    {"vertical-fader-handle-eye-smaller.png", 18, 18, 1},
    {"play-24x24-v2.png", 24, 24, 2},
    {"pause-24x24-v2.png", 24, 24, 2},
    {"stop-24x24-v2.png", 24, 24, 2},
    {"begin-24x24-v2.png", 24, 24, 2},
    {"end-24x24-v2.png", 24, 24, 2},
    {"random-24x24-v2.png", 24, 24, 2},
    {"sync-24x24-v3.png", 24, 24, 2},
    {"forward-30x24x.png", 30, 24, 2},
    {"reverse-30x24x.png", 30, 24, 2},
    {"forward-reverse-30x24x.png", 30, 24, 2},
    {"magnitude-gradient-12x24.png", 4, 8, 50},
    {"plain-knob-24x24.png", 24, 24, 101},
    {"plain-knob-24x24-bipolar.png", 24, 24, 101},
    {"on-off-12x12.png", 12, 12, 2},
    {"knob-40x101.png", 40, 40, 101},
    {"on-off-led-12x12.png", 12, 12, 2},
    {"small-plus.png", 12, 12, 2},
    {"small-minus.png", 12, 12, 2},
    {"zoom-bar-v2.png", 10, 12, 101},
    {"tri-point-right-12x12.png", 12, 12, 1},
    {"tri-point-left-12x12.png", 12, 12, 1},
    {"bypass-indicator.png", 86, 32, 2},
};

bool DrawAll(const std::string& dir)
{
    // The draw call stands before `&& ok` in the lines below, so it runs even after an earlier
    // failure, and one run attempts the entire set. An image added here also needs its entry in
    // kImages to be checked and shown on the contact sheet.
    bool ok = DrawBackground(dir + "/Zorvelt-bg.png");
    for (const SymbolButton& button : SymbolButtons()) ok = DrawSymbolButton(dir, button) && ok;
    ok = DrawSquareToggle(dir + "/on-off-14x14.png", 14, kSalmon) && ok;
    ok = DrawSquareToggle(dir + "/on-off-12x12.png", 12, kSalmon) && ok;
    ok = DrawCheckBox(dir + "/enable-disable.png") && ok;
    ok = DrawLed(dir + "/on-off-led-12x12.png") && ok;
    ok = DrawKnob(dir + "/plain-knob.png", 32, false) && ok;
    ok = DrawKnob(dir + "/plain-knob-24x24.png", 24, false) && ok;
    ok = DrawKnob(dir + "/plain-knob-24x24-bipolar.png", 24, true) && ok;
    ok = DrawKnob(dir + "/knob-40x101.png", 40, false) && ok;
    ok = DrawZoomBar(dir + "/zoom-bar-v2.png") && ok;
    ok = DrawEyeHandle(dir + "/horiz-fader-handle-eye.png", 24, true) && ok;
    ok = DrawEyeHandle(dir + "/vertical-fader-handle-eye-smaller.png", 18, false) && ok;
    // The numbers in the name are not the frame size: DrawMeter makes 4 x 8 frames, and that is
    // what kImages expects.
    ok = DrawMeter(dir + "/magnitude-gradient-12x24.png") && ok;
    ok = DrawRateNeedle(dir + "/rate-meter-needle.png") && ok;
    ok = DrawProgressBar(dir + "/progress-bar-analyzing-v2.png") && ok;
    ok = DrawTriangleMarker(dir + "/tri-point-right-12x12.png", true) && ok;
    ok = DrawTriangleMarker(dir + "/tri-point-left-12x12.png", false) && ok;
    ok = DrawRingMarker(dir + "/ring-marker-2.png") && ok;
    ok = DrawBypass(dir + "/bypass-indicator.png") && ok;
    // Every image the set lists was written at its size.
    for (const ImageInfo& info : kImages)
    {
        // For an unreadable file Cairo returns a surface in an error state and not null, so the
        // status is tested before the size and the surface can be destroyed either way. A file
        // left by an earlier run may pass here, but a failed write has already cleared ok.
        cairo_surface_t* s = cairo_image_surface_create_from_png((dir + "/" + info.file).c_str());
        const bool right = cairo_surface_status(s) == CAIRO_STATUS_SUCCESS &&
                           cairo_image_surface_get_width(s) == info.width &&
                           cairo_image_surface_get_height(s) == info.height * info.frames;
        cairo_surface_destroy(s);
        if (!right) std::fprintf(stderr, "zorvelt-images: %s missing or of the wrong size\n", info.file);
        ok = ok && right;
    }
    return ok;
}

// ---- contact sheet ----

// The frames a sheet shows of an image of n frames.
std::vector<int> SampleFrames(int n)
{
    // Counts of 50 and 400 have their own lists, which include the frames next to the ends, where
    // the first level or a clipped halo shows. Other longer strips are sampled at the quarters:
    // 101 frames give 0, 25, 50, 75 and 100. Indices have to stay below n.
    if (n <= 2) return n == 1 ? std::vector<int>{0} : std::vector<int>{0, 1};
    if (n == 50) return {0, 1, 10, 20, 30, 40, 49};
    if (n == 400) return {0, 1, 100, 200, 300, 398, 399};
    return {0, n / 4, n / 2, 3 * n / 4, n - 1};
}

// Works in two passes: the first loads the images and gives each a place, which yields the sheet's
// height, the second draws them. It reads the files from the folder, so the images have to be
// written beforehand.
bool ContactSheet(const std::string& dir, const std::string& out)
{
    // The background takes x = 10 to 730 at its own size; the strips are listed in the column to
    // its right.
    const int sheetWidth = 1560, columnX = 740;
    // Lay out first, to know the height.
    struct Item
    {
        const ImageInfo* info;
        // Stays loaded from the layout pass until its item has been drawn, and is destroyed there.
        cairo_surface_t* image;
        int scale;
        int y;
        int perRow;
    };
    std::vector<Item> items;
    int y = 10;
    for (const ImageInfo& info : kImages)
    {
        // Recognises the background by its width. It is painted on its own at the left and gets no
        // place in the list.
        if (info.width == 720) continue;
        cairo_surface_t* s = cairo_image_surface_create_from_png((dir + "/" + info.file).c_str());
        if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS)
        {
            std::fprintf(stderr, "zorvelt-images: cannot read %s\n", info.file);
            return false;
        }
        // Small images are enlarged by whole factors: 12 x 12 by four, 24 x 24 by three, and those
        // 100 or more wide not at all.
        const int scale = info.width >= 100 ? 1 : (info.height <= 14 ? 4 : 3);
        // Frames side by side as far as they fit; those of a wide strip one under the other.
        const int fit = (sheetWidth - 10 - columnX + 8) / (info.width * scale + 8);
        const int perRow = info.width >= 300 ? 1 : std::max(fit, 1);
        const int n = static_cast<int>(SampleFrames(info.frames).size());
        // Rounds up. The progress bar shows five samples with four to a row, (5 + 3) / 4 = 2 rows.
        const int rows = (n + perRow - 1) / perRow;
        items.push_back({&info, s, scale, y, perRow});
        // A label line of 16, the rows with gaps of 4 and a margin of 10. The progress bar takes
        // 16 + 80 + 4 + 10 = 110. The drawing below uses the same 16 and 4, so they have to change
        // together.
        y += 16 + std::max(info.height * scale, 10) * rows + 4 * (rows - 1) + 10;
    }
    // At least tall enough for the background, which ends at y = 660.
    const int height = std::max(y, 680);
    cairo_surface_t* sheet = cairo_image_surface_create(CAIRO_FORMAT_RGB24, sheetWidth, height);
    cairo_t* cr = cairo_create(sheet);
    // A checkerboard shows what is transparent.
    for (int cy = 0; cy < height; cy += 8)
        for (int cx = 0; cx < sheetWidth; cx += 8)
        {
            const bool dark = ((cx + cy) / 8) % 2 == 0;
            cairo_set_source_rgb(cr, dark ? 0.42 : 0.5, dark ? 0.42 : 0.5, dark ? 0.44 : 0.52);
            cairo_rectangle(cr, cx, cy, 8, 8);
            cairo_fill(cr);
        }
    cairo_surface_t* bg = cairo_image_surface_create_from_png((dir + "/Zorvelt-bg.png").c_str());
    cairo_set_source_surface(cr, bg, 10, 10);
    cairo_paint(cr);
    cairo_surface_destroy(bg);
    UseFont(cr, gFonts.regular, 11);
    for (const Item& item : items)
    {
        const ImageInfo& info = *item.info;
        char label[160];
        std::snprintf(label, sizeof label, "%s   %d x %d, %d frame%s", info.file, info.width, info.height,
                      info.frames, info.frames == 1 ? "" : "s");
        cairo_set_source_rgb(cr, 0.05, 0.05, 0.06);
        cairo_move_to(cr, columnX, item.y + 11);
        cairo_show_text(cr, label);
        int x = columnX, top = item.y + 16, column = 0;
        for (const int frame : SampleFrames(info.frames))
        {
            // Compares before counting up: with four to a row, the fifth frame finds column at 4,
            // moves down a row and becomes the first one there.
            if (column++ == item.perRow)
            {
                column = 1;
                x = columnX;
                top += info.height * item.scale + 4;
            }
            cairo_save(cr);
            cairo_translate(cr, x, top);
            cairo_scale(cr, item.scale, item.scale);
            // Set after the scaling, so the offset counts in image pixels: it lifts the wanted
            // frame to the top, and the rectangle below lets only that frame through.
            cairo_set_source_surface(cr, item.image, 0, -static_cast<double>(frame) * info.height);
            // Belongs to the source just set, so it has to follow that call. Nearest keeps
            // enlarged pixels as sharp squares instead of blurring them, which is the point of the
            // sheet.
            cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
            cairo_rectangle(cr, 0, 0, info.width, info.height);
            cairo_fill(cr);
            cairo_restore(cr);
            x += info.width * item.scale + 8;
        }
        cairo_surface_destroy(item.image);
    }
    cairo_destroy(cr);
    const bool ok = cairo_surface_write_to_png(sheet, out.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(sheet);
    return ok;
}

} // namespace

// Exit codes: 0 when all went well, 1 when the fonts, an image or the sheet failed, 2 for a wrong
// call. The fonts come first, because both modes draw text.
int main(int argc, char** argv)
{
    if (!gFonts.Load())
    {
        std::fprintf(stderr, "zorvelt-images: Liberation Sans not found in %s (fonts-liberation2)\n",
                     ZORVELT_FONT_DIR);
        return 1;
    }
    // argc counts the program name, so this form has three arguments. Another word in place of the
    // option, or a missing file name, falls through to the usage text.
    if (argc == 4 && std::string(argv[1]) == "--contact-sheet") return ContactSheet(argv[2], argv[3]) ? 0 : 1;
    if (argc != 2)
    {
        std::fprintf(
            stderr, "usage: zorvelt-images <folder>\n       zorvelt-images --contact-sheet <folder> <png>\n");
        return 2;
    }
    return DrawAll(argv[1]) ? 0 : 1;
}

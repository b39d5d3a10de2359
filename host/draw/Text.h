#pragma once
// One-line texts drawn with FreeType from the embedded Liberation Sans, which stands
// for every face name (it is metric-compatible with "Arial", the face the editor
// names). A text's size is its line height in pixels: ascent plus descent of the face
// fill exactly that many rows. Bold and italic are made from the regular outlines.
// Glyphs are antialiased, blended over the surface in the text's colour, and cached.
// Prepare renders the glyphs of printable ASCII and Latin-1 in a size and style ahead and
// keeps them for good, so drawing such texts allocates nothing (it keeps working when
// the heap is exhausted later); other glyphs are cached as they are met, and a glyph that
// cannot be made then is left out. Nothing here throws.
// One renderer per editor, used on the user-interface thread only (Prepare also while
// the editor is built, before any other thread knows it).

#include "host/IPlugStructs.h"

#include <memory>

class Surface;

class TextRenderer
{
public:
    TextRenderer();
    ~TextRenderer();
    TextRenderer(const TextRenderer&) = delete;
    TextRenderer& operator=(const TextRenderer&) = delete;

    // Draws UTF-8 text (bytes that are not UTF-8 are taken as Latin-1) in r: left, centred
    // or right as the text's alignment says, the line centred vertically, cut at r.
    void Draw(Surface& surface, const IText& text, const char* str, const IRECT& r);
    // Width in pixels of the pen's advance over the text.
    int MeasureWidth(const IText& text, const char* str);
    // False when the font could not be loaded (nothing is drawn then).
    bool Ready();
    // Renders printable ASCII and Latin-1 in the text's size and style ahead, for good.
    void Prepare(const IText& text);

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
};

#pragma once
// One-line texts drawn with FreeType from the embedded Liberation Sans, which stands
// for every face name (it is metric-compatible with "Arial", the face the editor
// names). A text's size is its line height in pixels: ascent plus descent of the face
// fill exactly that many rows. Bold and italic are made from the regular outlines.
// Glyphs are antialiased, blended over the surface in the text's colour, and cached.
// One renderer per editor, used on the user-interface thread only.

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

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
};

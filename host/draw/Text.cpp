/*
 * Turns UTF-8 text into glyph coverage with FreeType and the embedded font, and blends it onto a
 * Surface. The public calls load the face on first need; Layout then decodes the string, takes
 * each glyph from a map or renders it, and moves a pen along. Measuring keeps only the final pen
 * position, while drawing blends each glyph where the pen stands. The face's current size and both
 * glyph maps are shared by these steps without a lock, so calls on one renderer must not overlap.
 */
#include "host/draw/Text.h"

#include "host/draw/Resources.h"
#include "host/draw/Surface.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

namespace
{

constexpr const char* kFontResource = "fonts/LiberationSans-Regular.ttf";
constexpr int kMaxSize = 512;             // larger sizes are drawn at this one
constexpr size_t kMaxCachedGlyphs = 4096; // the cache starts afresh beyond this

// Decodes the next code point of UTF-8 text and advances p; a byte that does not start a
// well-formed sequence is taken as the Latin-1 character of that value.
uint32_t NextCodePoint(const unsigned char*& p)
{
    const unsigned char lead = *p;
    int length = 0;
    uint32_t cp = 0;
    // Leads 0x80 to 0xC1 and 0xF5 upward match no branch and leave length at 0, which marks them
    // as malformed.
    if (lead < 0x80)
        length = 1, cp = lead;
    else if (lead >= 0xC2 && lead <= 0xDF)
        length = 2, cp = lead & 0x1Fu;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3, cp = lead & 0x0Fu;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4, cp = lead & 0x07u;
    for (int i = 1; i < length; ++i)
    {
        // The terminating zero is not a continuation byte, so a sequence cut off by the end of the
        // string stops here and nothing beyond the terminator is read.
        if ((p[i] & 0xC0u) != 0x80u)
        {
            length = 0;
            break;
        }
        // Each continuation byte adds six bits: C3 A9 gives 3, then (3 << 6) | 0x29 = 0xE9.
        cp = (cp << 6) | (p[i] & 0x3Fu);
    }
    // Smallest value allowed per length, which rejects overlong forms: E0 80 80 decodes to 0,
    // below 0x800.
    const uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (length == 0 || cp < smallest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
    {
        // Only the lead is consumed, so the bytes after it are decoded afresh.
        ++p;
        return lead;
    }
    p += length;
    return cp;
}

// A rendered glyph, copied out of FreeType's slot because the next load overwrites that slot. The
// coverage is packed, width bytes a row, and empty for a blank such as the space.
struct Glyph
{
    uint32_t index = 0;
    int left = 0; // from the pen to the first column of the coverage
    int top = 0;  // from the baseline up to the first row
    int width = 0;
    int rows = 0;
    long advance = 0; // 26.6 pixels
    std::vector<uint8_t> coverage;
};

} // namespace

struct TextRenderer::Impl
{
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    bool tried = false;
    int currentSize = 0;
    double ascentShare = 0.8; // ascent / (ascent + descent)
    double emPerLine = 0.9;   // em size / (ascent + descent)
    std::unordered_map<uint64_t, Glyph> glyphs;
    std::unordered_map<uint64_t, Glyph> prepared; // rendered ahead, never dropped

    // Packs the three values without overlap: code points end at 0x10FFFF and fit the low 21 bits,
    // the style takes two, the size the rest. Size 14, bold, 'A' gives 0x7200041.
    static uint64_t Key(int size, int style, uint32_t codePoint)
    {
        return (uint64_t(size) << 23) | (uint64_t(style & 3) << 21) | codePoint;
    }

    ~Impl()
    {
        // The face goes first, because closing the library also frees the faces it still owns.
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }

    bool Load()
    {
        if (tried) return face != nullptr;
        // Set before the attempt, so a failure is remembered and not repeated at each call.
        tried = true;
        const EmbeddedResource* font = FindEmbeddedResource(kFontResource);
        if (!font || FT_Init_FreeType(&library) != 0) return false;
        if (FT_New_Memory_Face(library, font->data, static_cast<FT_Long>(font->size), 0, &face) != 0)
        {
            face = nullptr;
            return false;
        }
        // The Windows line metrics, which decide the cell height of a font of a given size.
        double ascent = face->ascender, descent = -face->descender;
        if (const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2)))
            if (os2->usWinAscent + os2->usWinDescent > 0)
                ascent = os2->usWinAscent, descent = os2->usWinDescent;
        if (ascent + descent > 0)
        {
            ascentShare = ascent / (ascent + descent);
            emPerLine = face->units_per_EM / (ascent + descent);
        }
        return true;
    }

    // The size is the height of the whole line, not of the em, so it is scaled by emPerLine. At a
    // share of 0.9, size 14 becomes 14 * 0.9 * 64 = 806 in 26.6 units, about 12.6 pixels; at 72
    // dpi a point is a pixel.
    bool SetSize(int size)
    {
        if (size == currentSize) return true;
        const auto em = static_cast<FT_F26Dot6>(std::lround(size * emPerLine * 64.0));
        if (FT_Set_Char_Size(face, 0, em, 72, 72) != 0) return false;
        currentSize = size;
        return true;
    }

    // Needs a loaded face. The pointer may die at the next call, which can empty the cache, so
    // Layout finishes with each glyph before asking for another. A glyph that fails to render is
    // not remembered and is tried again next time.
    const Glyph* Find(int size, int style, uint32_t codePoint)
    {
        const uint64_t key = Key(size, style, codePoint);
        const auto ready = prepared.find(key);
        if (ready != prepared.end()) return &ready->second;
        const auto found = glyphs.find(key);
        if (found != glyphs.end()) return &found->second;
        try
        {
            if (glyphs.size() >= kMaxCachedGlyphs) glyphs.clear();
            Glyph glyph;
            if (!Render(size, style, codePoint, glyph)) return nullptr;
            return &glyphs.emplace(key, std::move(glyph)).first->second;
        }
        catch (...)
        {
            return nullptr; // no memory for the glyph: it is left out
        }
    }

    void Prepare(int size, int style)
    {
        auto add = [&](uint32_t codePoint)
        {
            const uint64_t key = Key(size, style, codePoint);
            if (prepared.count(key)) return;
            Glyph glyph;
            if (Render(size, style, codePoint, glyph)) prepared.emplace(key, std::move(glyph));
        };
        try
        {
            // Printable ASCII and the upper half of Latin-1; the control characters between them
            // are skipped.
            for (uint32_t c = 0x20; c < 0x7F; ++c) add(c);
            for (uint32_t c = 0xA0; c <= 0xFF; ++c) add(c);
        }
        catch (...)
        {
            // No memory: what was prepared stays, the rest is made when it is met.
        }
    }

    // The glyph of a code point in a size and style, rendered into `glyph`.
    bool Render(int size, int style, uint32_t codePoint, Glyph& glyph)
    {
        if (!SetSize(size)) return false;
        // Index 0 means the font lacks the character; the font's missing-glyph shape is then
        // rendered.
        glyph.index = FT_Get_Char_Index(face, codePoint);
        if (FT_Load_Glyph(face, glyph.index, FT_LOAD_TARGET_LIGHT | FT_LOAD_NO_BITMAP) != 0) return false;
        FT_GlyphSlot slot = face->glyph;
        // The unhinted advance, rounded from 16.16 to 26.6: 7.5 pixels is 491520 and becomes 480.
        glyph.advance = static_cast<long>((slot->linearHoriAdvance + 512) >> 10);
        if (style == IText::kStyleBold)
        {
            // Emboldening widens the slot's own advance; only the difference is added to the
            // unhinted one.
            const FT_Pos before = slot->advance.x;
            FT_GlyphSlot_Embolden(slot);
            glyph.advance += static_cast<long>(slot->advance.x - before);
        }
        else if (style == IText::kStyleItalic)
        {
            FT_GlyphSlot_Oblique(slot);
        }
        // Styles have to be applied before this, as rendering replaces the outline with a bitmap.
        if (FT_Render_Glyph(slot, FT_RENDER_MODE_LIGHT) != 0) return false;
        const FT_Bitmap& bitmap = slot->bitmap;
        glyph.left = slot->bitmap_left;
        glyph.top = slot->bitmap_top;
        glyph.width = static_cast<int>(bitmap.width);
        glyph.rows = static_cast<int>(bitmap.rows);
        glyph.coverage.resize(static_cast<size_t>(glyph.width) * glyph.rows);
        for (int y = 0; y < glyph.rows; ++y)
        {
            // FreeType's rows may be padded, so the source steps by pitch and the copy by width.
            const unsigned char* row = bitmap.buffer + static_cast<ptrdiff_t>(y) * bitmap.pitch;
            std::copy(row, row + glyph.width,
                      glyph.coverage.begin() + static_cast<ptrdiff_t>(y) * glyph.width);
        }
        return true;
    }

    // Calls visit(glyph, pen x in pixels) for each glyph of the text laid out from pen 0;
    // returns the pen's final position in pixels.
    template <typename Visit> int Layout(int size, int style, const char* str, Visit visit)
    {
        // The pen stays in 26.6 units and is rounded only for placing, so errors do not add up:
        // three advances of 467 end at 1401, pixel 22, where rounding each to 7 would give 21.
        long pen = 0;
        uint32_t previous = 0;
        const bool kerning = FT_HAS_KERNING(face);
        for (const auto* p = reinterpret_cast<const unsigned char*>(str); *p;)
        {
            const Glyph* glyph = Find(size, style, NextCodePoint(p));
            if (!glyph) continue;
            if (kerning && previous && glyph->index)
            {
                FT_Vector delta{0, 0};
                // A glyph found in a map leaves the face at whatever size was last rendered, and
                // kerning is scaled by the face's size, so the size is set again here.
                if (SetSize(size) &&
                    FT_Get_Kerning(face, previous, glyph->index, FT_KERNING_UNFITTED, &delta) == 0)
                    pen += delta.x;
            }
            visit(*glyph, static_cast<int>((pen + 32) >> 6));
            pen += glyph->advance;
            previous = glyph->index;
        }
        return static_cast<int>((pen + 32) >> 6);
    }
};

TextRenderer::TextRenderer() : mImpl(std::make_unique<Impl>()) {}

TextRenderer::~TextRenderer() = default;

bool TextRenderer::Ready()
{
    return mImpl->Load();
}

void TextRenderer::Prepare(const IText& text)
{
    if (text.mSize <= 0 || !Ready()) return;
    // The same size limit as in Draw, so that the keys prepared here are the ones drawing looks
    // up.
    mImpl->Prepare(std::min(text.mSize, kMaxSize), text.mStyle);
}

// The width is the pen's travel, not the extent of the ink, and comes from the same layout that
// Draw uses.
int TextRenderer::MeasureWidth(const IText& text, const char* str)
{
    if (!str || !*str || text.mSize <= 0 || !Ready()) return 0;
    return mImpl->Layout(std::min(text.mSize, kMaxSize), text.mStyle, str, [](const Glyph&, int) {});
}

void TextRenderer::Draw(Surface& surface, const IText& text, const char* str, const IRECT& r)
{
    if (!str || !*str || text.mSize <= 0 || r.R <= r.L || r.B <= r.T || !Ready()) return;
    const int size = std::min(text.mSize, kMaxSize);
    int64_t left = r.L;
    if (text.mAlign != IText::kAlignNear)
    {
        const int64_t width = MeasureWidth(text, str);
        // Text wider than r gets a negative share when centred and overhangs on both sides;
        // BlendMask cuts it at r.
        left = text.mAlign == IText::kAlignFar ? r.R - width : r.L + (int64_t{r.R} - r.L - width) / 2;
    }
    // Centres the line height in r, then goes down by the ascent to the baseline. For T 0, B 20,
    // size 14 and a share of 0.8 that is 3 + 11 = 14.
    const int64_t top = r.T + (int64_t{r.B} - r.T - size) / 2 + std::lround(size * mImpl->ascentShare);
    // Far beyond any surface the text is invisible anyway; keep the sums in range.
    constexpr int64_t kFar = int64_t{1} << 28;
    const int x = static_cast<int>(std::clamp(left, -kFar, kFar));
    const int baseline = static_cast<int>(std::clamp(top, -kFar, kFar));
    mImpl->Layout(size, text.mStyle, str,
                  [&](const Glyph& glyph, int pen)
                  {
                      // top counts upward from the baseline while rows count downward, hence the
                      // subtraction: baseline 14 and top 10 put the first row at 4.
                      surface.BlendMask(glyph.coverage.data(), glyph.width, glyph.width, glyph.rows,
                                        x + pen + glyph.left, baseline - glyph.top, text.mColor, r);
                  });
}

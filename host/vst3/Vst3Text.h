#pragma once
// Texts across the VST 3 interface: its strings are UTF-16 (String128 and friends), ours are
// UTF-8. Both directions take a bounded buffer and always terminate; characters that do not
// fit are left out whole. Header-only: the binding and our own host use the same rules.

#include "host/vst3/Vst3Interface.h"

#include <cstddef>
#include <string>

namespace vst3
{

// Writes `text` (UTF-8; a malformed byte becomes U+FFFD) into `out`, at most `capacity`
// code units with the terminator.
inline void CopyToUtf16(const char* text, TChar* out, int capacity)
{
    if (!out || capacity <= 0) return;
    int n = 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : "");
    while (*p)
    {
        char32_t c = 0xFFFD;
        int length = 1;
        auto follows = [&](int i) { return (p[i] & 0xC0) == 0x80; };
        if (p[0] < 0x80)
        {
            c = p[0];
        }
        else if ((p[0] & 0xE0) == 0xC0 && follows(1))
        {
            c = (char32_t(p[0] & 0x1F) << 6) | (p[1] & 0x3F);
            length = 2;
        }
        else if ((p[0] & 0xF0) == 0xE0 && follows(1) && follows(2))
        {
            c = (char32_t(p[0] & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
            length = 3;
        }
        else if ((p[0] & 0xF8) == 0xF0 && follows(1) && follows(2) && follows(3))
        {
            c = (char32_t(p[0] & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12) | (char32_t(p[2] & 0x3F) << 6) |
                (p[3] & 0x3F);
            length = 4;
        }
        const int units = c >= 0x10000 ? 2 : 1;
        if (n + units > capacity - 1) break;
        if (units == 2)
        {
            out[n++] = static_cast<TChar>(0xD800 + ((c - 0x10000) >> 10));
            out[n++] = static_cast<TChar>(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
        else
        {
            out[n++] = static_cast<TChar>(c);
        }
        p += length;
    }
    out[n] = 0;
}

// The UTF-8 text of a terminated UTF-16 string, read no further than `capacity` units.
inline std::string FromUtf16(const TChar* text, int capacity = kStringSize)
{
    std::string out;
    if (!text) return out;
    for (int i = 0; i < capacity && text[i]; ++i)
    {
        char32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < capacity && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        else if (c >= 0xD800 && c < 0xE000)
            c = 0xFFFD;
        if (c < 0x80)
        {
            out += static_cast<char>(c);
        }
        else if (c < 0x800)
        {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
        else if (c < 0x10000)
        {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
        else
        {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Writes at most capacity - 1 bytes of `text` and a terminator into a fixed 8-bit field.
inline void CopyToAscii(const char* text, char* out, size_t capacity)
{
    if (!out || capacity == 0) return;
    size_t n = 0;
    for (const char* p = text ? text : ""; *p && n + 1 < capacity; ++p) out[n++] = *p;
    out[n] = '\0';
}

} // namespace vst3

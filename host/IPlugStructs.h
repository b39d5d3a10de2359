#pragma once
// Plain records shared by the framework, the editor and the program.

#include <cstdint>

struct IRECT
{
    int L = 0, T = 0, R = 0, B = 0;

    IRECT() = default;
    IRECT(int l, int t, int r, int b) : L(l), T(t), R(r), B(b) {}
    int W() const { return R - L; }
    int H() const { return B - T; }
    // Left and top edges inside, right and bottom edges outside.
    bool Contains(int x, int y) const { return x >= L && x < R && y >= T && y < B; }
    bool operator==(const IRECT&) const = default;
};

// {alpha, red, green, blue}, each 0 ... 255.
struct IColor
{
    int A = 255, R = 0, G = 0, B = 0;

    IColor() = default;
    IColor(int a, int r, int g, int b) : A(a), R(r), G(g), B(b) {}
    bool operator==(const IColor&) const = default;
};

struct IText
{
    enum EStyle
    {
        kStyleNormal = 0,
        kStyleBold = 1,
        kStyleItalic = 2
    };
    enum EAlign
    {
        kAlignNear = 0,
        kAlignCenter = 1,
        kAlignFar = 2
    };

    int mSize = 14;
    IColor mColor{255, 0, 0, 0};
    EStyle mStyle = kStyleNormal;
    EAlign mAlign = kAlignCenter;
    const char* mFont = "Arial";
};

// A loaded image: width, full height (all frames stacked vertically) and frame count.
struct IBitmap
{
    void* mData = nullptr; // the decoded image, shared process-wide (the editor holds a reference); null when none
    int W = 0;
    int H = 0;
    int N = 1;
    int FrameHeight() const { return N > 0 ? H / N : H; }
};

// One short MIDI message with its sample offset in the block.
struct IMidiMsg
{
    int mOffset = 0;
    uint8_t mStatus = 0;
    uint8_t mData1 = 0;
    uint8_t mData2 = 0;

    int StatusMsg() const { return mStatus >> 4; } // 0x8 note off, 0x9 note on, 0xB control change ...
    int Channel() const { return mStatus & 0x0F; }
};

struct IMouseMod
{
    bool L = false, R = false, S = false, C = false, A = false;
};

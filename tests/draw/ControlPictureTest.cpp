// The framework controls drawn through the editor's redraw pass: the frame each
// value shows, where a fader's handle sits, greyed-out and hidden controls, and a
// golden picture of them all at a few values.
#include "Golden.h"
#include "host/IGraphics.h"
#include "host/IPlugBase.h"
#include "host/draw/Blend.h"
#include "support/TestImages.h"

#include <gtest/gtest.h>
#include <vector>

namespace
{

using testimages::FlatFrames;
using testimages::Record;

// Two close but distinct colours let a test tell the bare background from a control, and also
// notice a background pixel painted from the wrong place.
constexpr uint32_t kBack1 = 0xFF202226u, kBack2 = 0xFF2A2D32u;
// One colour per frame, so a single pixel tells which frame was drawn.
const std::vector<uint32_t> kFive = {0xFFE03030u, 0xFFF08020u, 0xFFF0E040u, 0xFF40C060u, 0xFF3070F0u};

// An editor of w x h on a checkered background, with a few parameters to bind to.
struct Rig
{
    // Declared before gui because members are built in this order and the editor is given the
    // plug's address. The first argument matches the four parameters set up in the constructor.
    IPlugBase plug{4, "2-2", 1, "Test", "Test", "Test", 1, 1, 1, 0, false, false, true};
    IGraphics* gui;
    Bitmap background;

    Rig(int w, int h) : gui(new IGraphics(&plug, w, h))
    {
        plug.AttachEditor(gui);
        for (int i = 0; i < 4; ++i) plug.GetParam(i)->InitDouble("P", 0.5, 0.0, 1.0, 0.01);
        Image checker;
        checker.width = w;
        checker.height = h;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) checker.argb.push_back(((x / 4 + y / 4) % 2) ? kBack1 : kBack2);
        background = Bitmap(checker);
        // Attached before any other control, so it lies beneath them and shows wherever they leave
        // the surface uncovered.
        gui->AttachControl(new IBitmapControl(&plug, 0, 0, Record(background, 1)));
    }
    // Must use the same formula as the checker loop in the constructor. At (13, 1) it gives 3 + 0
    // = 3, odd, so kBack1; at (12, 12) it gives 3 + 3 = 6, even, so kBack2.
    uint32_t BackgroundAt(int x, int y) const { return ((x / 4 + y / 4) % 2) ? kBack1 : kBack2; }
    // Returns the control's own type, so calls such as SetValueFromPlug or GrayOut can be chained
    // without a cast.
    template <typename Control> Control* Add(Control* control)
    {
        gui->AttachControl(control);
        return control;
    }
    uint32_t Pixel(int x, int y) const { return gui->GetSurface().Pixel(x, y); }
};

TEST(ControlPicture, MultiFrameBitmapsShowTheRoundedFrame)
{
    // floor(value x (frames - 1) + 0.5), limited to the first and last frame.
    struct Case
    {
        double value;
        int frame;
    };
    const Bitmap five(FlatFrames(8, 8, kFive));
    // 0.12 gives floor(0.98) = 0 and 0.125 gives floor(1.0) = 1, the exact switching point between
    // two frames. 1.3 gives 5 and -0.2 gives -1 before the limits bring them to 4 and 0.
    for (const Case c : {Case{0.0, 0}, Case{0.12, 0}, Case{0.125, 1}, Case{0.5, 2}, Case{1.0, 4},
                         Case{1.3, 4}, Case{-0.2, 0}})
    {
        SCOPED_TRACE(c.value);
        Rig rig(16, 16);
        auto* meter = rig.Add(new IBitmapControl(&rig.plug, 4, 4, Record(five, 5)));
        meter->SetValueFromPlug(c.value);
        rig.gui->RedrawDirtyControls();
        EXPECT_EQ(meter->FrameIndex(), c.frame);
        EXPECT_EQ(rig.Pixel(8, 8), kFive[static_cast<size_t>(c.frame)]);
        EXPECT_EQ(rig.Pixel(4, 4), kFive[static_cast<size_t>(c.frame)]);
        // The picture covers 4 to 11 in both directions, so (12, 12) is the first pixel past its
        // corner and must stay background.
        EXPECT_EQ(rig.Pixel(12, 12), rig.BackgroundAt(12, 12));
    }
}

TEST(ControlPicture, FaderHandlesSitAlongTheirTrack)
{
    // 6 x 6 handles on 46-pixel tracks: 40 pixels of travel.
    const Bitmap handle(FlatFrames(6, 6, {0xFFFFFFFFu}));
    struct Case
    {
        const char* name;
        IFaderControl::EDirection direction;
        double value;
        int left, top; // of the handle
    };
    // Horizontally, left = 10 + 40 x value. Vertically the direction is reversed, top = 10 + 40 x
    // (1 - value), so 0.25 puts the handle at 10 + 30 = 40.
    const Case cases[] = {
        {"HorizontalAt0", IFaderControl::kHorizontal, 0.0, 10, 10},
        {"HorizontalAtHalf", IFaderControl::kHorizontal, 0.5, 30, 10},
        {"HorizontalAt1", IFaderControl::kHorizontal, 1.0, 50, 10},
        {"VerticalAt1IsAtTheTop", IFaderControl::kVertical, 1.0, 10, 10},
        {"VerticalAtAQuarter", IFaderControl::kVertical, 0.25, 10, 40},
        {"VerticalAt0IsAtTheBottom", IFaderControl::kVertical, 0.0, 10, 50},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Rig rig(64, 64);
        auto* fader = rig.Add(new IFaderControl(&rig.plug, 10, 10, 46, 0, Record(handle, 1), c.direction));
        fader->SetValueFromPlug(c.value);
        rig.gui->RedrawDirtyControls();
        // Every pixel is compared, so a second handle, a wrong size or a mark left on the track
        // fails as well as a wrong position.
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
            {
                const bool onHandle = x >= c.left && x < c.left + 6 && y >= c.top && y < c.top + 6;
                ASSERT_EQ(rig.Pixel(x, y), onHandle ? 0xFFFFFFFFu : rig.BackgroundAt(x, y)) << x << ", " << y;
            }
    }
}

TEST(ControlPicture, GreyedOutControlsAreDimmedAndHiddenOnesNotDrawn)
{
    const Bitmap two(FlatFrames(8, 8, {0xFFF0F0F0u, 0xFFF4927Cu}));
    Rig rig(32, 16);
    auto* greyed = rig.Add(new ISwitchControl(&rig.plug, 0, 0, 0, Record(two, 2)));
    auto* hidden = rig.Add(new ISwitchControl(&rig.plug, 12, 0, 1, Record(two, 2)));
    auto* text = rig.Add(new ITextControl(&rig.plug, IRECT(0, 8, 32, 16), IText(), "x"));
    greyed->GrayOut(true);
    hidden->Hide(true);
    text->GrayOut(true);
    rig.gui->RedrawDirtyControls();
    // Greying scales the frame's colour and alpha by kGrayedOpacity and lays it over what is
    // beneath, so the expected value depends on the checker colour at that pixel.
    const uint32_t dimmed = draw::Over(rig.BackgroundAt(1, 1), draw::Scale(0xFFF0F0F0u, kGrayedOpacity));
    EXPECT_EQ(rig.Pixel(1, 1), dimmed);
    EXPECT_EQ(rig.Pixel(13, 1), rig.BackgroundAt(13, 1));
    greyed->GrayOut(false);
    hidden->Hide(false);
    rig.gui->RedrawDirtyControls();
    EXPECT_EQ(rig.Pixel(1, 1), 0xFFF0F0F0u);
    EXPECT_EQ(rig.Pixel(13, 1), 0xFFF0F0F0u);
    // The first hidden check would pass even if nothing had ever been painted there. Now the frame
    // is on the surface, so hiding has to make the redraw restore the background.
    hidden->Hide(true);
    rig.gui->RedrawDirtyControls();
    EXPECT_EQ(rig.Pixel(13, 1), rig.BackgroundAt(13, 1)) << "hiding uncovers what lies beneath";
}

// Apart from the background no two controls overlap, so a difference in the picture points to one
// control. Moving, recolouring or adding anything here changes the picture it is compared with.
TEST(ControlPicture, GoldenPicture)
{
    Rig rig(160, 72);
    std::vector<uint32_t> ramp;
    for (int k = 0; k < 101; ++k)
    {
        // v runs from 40 to 240 in steps of 2 and so stays within a byte, and blue runs the other
        // way from 215 to 15. All 101 frames differ, so a knob off by one frame changes the
        // picture.
        const uint32_t v = 40 + 2 * static_cast<uint32_t>(k);
        ramp.push_back(0xFF000000u | (v << 16) | (v << 8) | (255 - v));
    }
    const Bitmap five(FlatFrames(8, 8, kFive));
    const Bitmap two(FlatFrames(10, 10, {0xFF45484Fu, 0xFFF4927Cu}));
    const Bitmap knob(FlatFrames(12, 12, ramp));
    Image disc;
    disc.width = disc.height = 8;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
        {
            // Doubled coordinates put the centre between the middle pixels without fractions: x =
            // 0 to 7 gives -7 to 7. Pixel (1, 2) gives 25 + 9 = 34 and is solid, (1, 1) gives 50
            // and is half transparent, and (0, 0) gives 98 and is empty.
            const int dx = 2 * x - 7, dy = 2 * y - 7;
            disc.argb.push_back(dx * dx + dy * dy <= 49 ? 0xFFE8E8E8u
                                                        : (dx * dx + dy * dy <= 64 ? 0x80E8E8E8u : 0));
        }
    const Bitmap handle(disc);
    const Bitmap selector(FlatFrames(14, 10, {0xFF3A5A8Au, 0xFF8AB0F0u}));

    int x = 2;
    for (const double v : {0.0, 0.5, 1.0, 1.3})
    {
        rig.Add(new IBitmapControl(&rig.plug, x, 2, Record(five, 5)))->SetValueFromPlug(v);
        x += 10;
    }
    rig.Add(new ISwitchControl(&rig.plug, 44, 2, 0, Record(two, 2)));
    rig.Add(new ISwitchControl(&rig.plug, 56, 2, 0, Record(two, 2)))->SetValueFromPlug(1.0);
    rig.Add(new IContactControl(&rig.plug, 68, 2, 1, Record(two, 2)))->SetValueFromPlug(1.0);
    x = 82;
    for (const double v : {0.0, 0.25, 0.5, 1.0})
    {
        rig.Add(new IKnobMultiControl(&rig.plug, x, 2, 2, Record(knob, 101)))->SetValueFromPlug(v);
        x += 14;
    }
    rig.Add(new IKnobMultiControl(&rig.plug, 138, 2, 2, Record(knob, 101)))->GrayOut(true);
    // Dividing by 2.0 keeps the fraction, giving 0, 0.5 and 1; rows 9 apart leave one pixel
    // between the 8-pixel handles.
    for (int i = 0; i < 3; ++i)
        rig.Add(new IFaderControl(&rig.plug, 2, 16 + 9 * i, 60, 3, Record(handle, 1),
                                  IFaderControl::kHorizontal))
            ->SetValueFromPlug(i / 2.0);
    // An 8-pixel handle on a 40-pixel track has 32 pixels of travel: value 1 puts it at y = 16,
    // value 0 in the next fader at y = 48.
    rig.Add(new IFaderControl(&rig.plug, 66, 16, 40, 3, Record(handle, 1), IFaderControl::kVertical))
        ->SetValueFromPlug(1.0);
    rig.Add(new IFaderControl(&rig.plug, 76, 16, 40, 3, Record(handle, 1), IFaderControl::kVertical))
        ->SetValueFromPlug(0.0);
    rig.Add(new IFaderControl(&rig.plug, 86, 16, 40, 3, Record(handle, 1), IFaderControl::kVertical))
        ->GrayOut(true);
    IText white;
    white.mColor = IColor(255, 255, 255, 255);
    white.mAlign = IText::kAlignNear;
    rig.Add(new ITextControl(&rig.plug, IRECT(98, 16, 158, 32), white, "1.00 x"));
    white.mAlign = IText::kAlignFar;
    white.mSize = 16;
    rig.Add(new ITextControl(&rig.plug, IRECT(98, 34, 158, 50), white, "-oo  dB"));
    rig.Add(new IFileSelectorControl(&rig.plug, IRECT(98, 54, 112, 64), 1, Record(selector, 2)));
    // Hidden before the only redraw, so the picture must show plain background at this place.
    rig.Add(new ISwitchControl(&rig.plug, 120, 54, 0, Record(two, 2)))->Hide(true);
    // One pass draws everything, so all values and states have to be set before it.
    rig.gui->RedrawDirtyControls();
    EXPECT_TRUE(golden::Matches(rig.gui->GetSurface(), IRECT(0, 0, 160, 72), "controls"));
}

} // namespace

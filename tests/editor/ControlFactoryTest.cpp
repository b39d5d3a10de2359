// The control factory: what each creator builds from the image and text style
// tables, and the table lookups' edge cases.
#include "editor/ControlFactory.h"
#include "editor/controls/RegionSelector.h"
#include "editor/controls/SpectrographDisplay.h"
#include "editor/controls/VolumeEnvelopeControl.h"
#include "editor/controls/WaveformDisplay.h"
#include "editor/controls/WaveformNavigator.h"
#include "host/IGraphics.h"
#include "host/IPlugBase.h"

#include <gtest/gtest.h>
#include <string>

namespace
{

// Has to stay above the highest parameter index the tests give to a control, which is 59.
constexpr int kParams = 71;
// The file selector's creator takes no index, so the test states the one it must choose by itself.
constexpr int kFileLoadIndex = 52;

// The test framework builds a new fixture for each test, so each starts with an editor without
// controls. The exact counts and positions checked by ExpectMade depend on that.
class Factory : public ::testing::Test
{
protected:
    Factory()
    {
        plug.AppendParams(kParams);
        // Each parameter gets the range 0 to 1 and starts at 0, so a control bound to any of them
        // has a valid value to show.
        for (int i = 0; i < kParams; ++i) plug.GetParam(i)->InitDouble("P", 0.0, 0.0, 1.0, 0.01);
        plug.AttachEditor(gui);
        ctx.instance = &plug;
        ctx.editor = gui;
    }
    IPlugBase plug{0, "2-2", 1, "Test", "Test", "Test", 1, 1, 1, 0, false, false, true};
    // Members are initialised in the order of their declaration, so plug must stay above gui,
    // which takes its address.
    IGraphics* gui = new IGraphics(&plug, 720, 650);
    FactoryContext ctx;
};

TEST_F(Factory, TextStylesComeFromTheTableOrTheDefault)
{
    struct Case
    {
        const char* name;
        int id;
        int size;
        IColor colour;
        IText::EAlign align;
    };
    const IColor white(255, 255, 255, 255), black(255, 0, 0, 0);
    // An id that the table lacks, zero and a negative id all have to end in the same default
    // style: 14 pixels, black, centred.
    const Case cases[] = {
        {"FileName", 4, 16, white, IText::kAlignNear},
        {"Readouts", 6, 14, white, IText::kAlignNear},
        {"Level", 12, 14, white, IText::kAlignFar},
        {"MissingIsTheDefault", 5, 14, black, IText::kAlignCenter},
        {"ZeroIsMissing", 0, 14, black, IText::kAlignCenter},
        {"Negative", -4, 14, black, IText::kAlignCenter},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ITextControl* text = CreateText(ctx, 100, 110, 400, c.id);
        // The box is 400 wide and 16 high for each style; the height does not follow the text
        // size, as the 14-pixel cases show.
        EXPECT_EQ(text->GetRECT(), IRECT(100, 110, 500, 126));
        EXPECT_STREQ(text->GetText(), "");
        EXPECT_STREQ(text->GetTooltip(), "");
        // Index -1 means that the control is bound to no parameter.
        EXPECT_EQ(text->ParamIdx(), -1);
        const IText& style = text->GetIText();
        EXPECT_EQ(style.mSize, c.size);
        EXPECT_EQ(style.mColor, c.colour);
        EXPECT_EQ(style.mAlign, c.align);
        EXPECT_EQ(style.mStyle, IText::kStyleNormal);
        EXPECT_STREQ(style.mFont, "Arial");
    }
}

// A control a creator made, and what it should be.
struct Made
{
    const char* name;
    IControl* control;
    IRECT rect;
    int paramIdx;
    const char* tooltip;
};

// The editor holds exactly these controls, in creation order, each as expected.
template <size_t N> void ExpectMade(const IGraphics& gui, const Made (&cases)[N])
{
    // A fatal check, so the loop does not ask the editor for controls it lacks. It returns from
    // this function only; the calling test goes on.
    ASSERT_EQ(gui.NControls(), static_cast<int>(N));
    for (size_t i = 0; i < N; ++i)
    {
        const Made& c = cases[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(gui.GetControl(static_cast<int>(i)), c.control) << "attached in creation order";
        EXPECT_EQ(c.control->GetRECT(), c.rect);
        EXPECT_EQ(c.control->ParamIdx(), c.paramIdx);
        EXPECT_STREQ(c.control->GetTooltip(), c.tooltip);
    }
}

TEST_F(Factory, ControlsTakeTheirImagesFrameSize)
{
    // The creators run inside the braces, where C++ evaluates the entries from left to right, so
    // the array order is also the creation order. A bitmap control takes the size of one frame:
    // the meter is 4 x 8. A fader takes its length from the argument and its thickness from the
    // handle image, 24 for the horizontal one and 18 for the vertical. An image that is not in the
    // table gives an empty rectangle at the given position.
    const Made cases[] = {
        {"Meter", CreateBitmapControl(ctx, 127, 624, 96), IRECT(624, 96, 628, 104), -1, ""},
        {"BypassIndicator", CreateBitmapControl(ctx, 138, 7, 29), IRECT(7, 29, 93, 61), -1, ""},
        {"TwoFrameSwitch24x48", CreateSwitch(ctx, "Play", 104, 278, 31, 117), IRECT(104, 278, 128, 302), 31,
         "Play"},
        {"DirectionSwitch", CreateSwitch(ctx, "Reverse", 266, 278, 41, 125), IRECT(266, 278, 296, 302), 41,
         "Reverse"},
        {"Contact", CreateContact(ctx, 119, "Stop", 164, 278, 32), IRECT(164, 278, 188, 302), 32, "Stop"},
        {"LevelKnob", CreateKnob(ctx, 131, "Level", 653, 48, 0, 4.0), IRECT(653, 48, 693, 88), 0, "Level"},
        {"ZoomKnob", CreateKnob(ctx, 135, "Zoom Drag", 578, 112, 54, 4.0), IRECT(578, 112, 588, 124), 54,
         "Zoom Drag"},
        {"HorizontalFader", CreateFader(ctx, "Playback Rate Nominal", 120, 152, 400, 4, 102, 1),
         IRECT(120, 152, 520, 176), 4, "Playback Rate Nominal"},
        {"VerticalFader", CreateFader(ctx, "Level Harmony 1", 10, 502, 100, 28, 116, 0),
         IRECT(10, 502, 28, 602), 28, "Level Harmony 1"},
        {"FileSelector", CreateFileSelector(ctx), IRECT(12, 40, 42, 60), kFileLoadIndex, "Load File"},
        {"MissingImage", CreateBitmapControl(ctx, 104, 5, 6), IRECT(5, 6, 5, 6), -1, ""},
    };
    ExpectMade(*gui, cases);
    // These positions refer to the array above: 4 is the contact, 5 the level knob and 0 the
    // meter. Adding an entry before them means changing them too.
    EXPECT_NE(dynamic_cast<IContactControl*>(cases[4].control), nullptr);
    EXPECT_DOUBLE_EQ(static_cast<IKnobMultiControl*>(cases[5].control)->Gearing(), 4.0);
    EXPECT_EQ(static_cast<IBitmapControl*>(cases[0].control)->Bitmap().N, 50);
}

TEST_F(Factory, VerticalFadersRunDownwardsFromTheirPosition)
{
    IFaderControl* fader = CreateFader(ctx, "Level Harmony 1", 10, 502, 100, 28, 116, 0);
    EXPECT_EQ(fader->Direction(), IFaderControl::kVertical);
    EXPECT_EQ(fader->GetHandleRECT(1.0), IRECT(10, 502, 28, 520)) << "full level at the top";
    // The handle is 18 high and the fader 100, which leaves 82 pixels of travel: 502 + 82 = 584.
    EXPECT_EQ(fader->GetHandleRECT(0.0), IRECT(10, 584, 28, 602)) << "nothing at the bottom";
    IFaderControl* horizontal = CreateFader(ctx, "Blur Amount Nominal", 120, 340, 400, 8, 102, 1);
    EXPECT_EQ(horizontal->Direction(), IFaderControl::kHorizontal);
    EXPECT_EQ(horizontal->GetHandleRECT(0.0), IRECT(120, 340, 144, 364));
    // Travel is 400 - 24 = 376, so the handle ends at 120 + 376 = 496. Here the value grows to the
    // right, with no reversal as in the vertical fader.
    EXPECT_EQ(horizontal->GetHandleRECT(1.0), IRECT(496, 340, 520, 364));
}

TEST_F(Factory, TooltipsAreCopied)
{
    std::string tooltip = "Show Tooltips";
    ISwitchControl* sw = CreateSwitch(ctx, tooltip.c_str(), 626, 588, 59, 103);
    // Overwrites the buffer that was passed in, so a control that had kept only the pointer would
    // not show the old text any more.
    tooltip.assign("changed afterwards");
    EXPECT_STREQ(sw->GetTooltip(), "Show Tooltips");
    gui->EnableTooltips(true);
    // The point lies inside the switch, whose corner is at (626, 588). The point asked for below
    // lies inside the indicator, so the null there comes from its empty tooltip and not from
    // missing the control.
    EXPECT_STREQ(gui->TooltipAt(630, 590), "Show Tooltips");
    CreateBitmapControl(ctx, 138, 7, 29);
    EXPECT_EQ(gui->TooltipAt(10, 30), nullptr) << "an empty tooltip shows nothing";
}

TEST_F(Factory, OwnControlsAreMadeAsTheLayoutPlacesThem)
{
    // The waveform display is made first because the selector, the envelope and the navigator are
    // each given a pointer to it.
    WaveformDisplay* waveform = CreateWaveformDisplay(ctx, 32, 70, "Sample Waveform");
    RegionSelector* selector =
        CreateRegionSelector(ctx, IRECT(100, 16, 600, 30), 58, 136, 137, "Region Select", waveform);
    VolumeEnvelopeControl* envelope =
        CreateVolumeEnvelope(ctx, IRECT(94, 26, 606, 108), 53, 112, "Sample Waveform", waveform);
    WaveformDisplay* contour = CreateWaveformDisplay(ctx, 216, 50, "Transient Contour");
    SpectrographDisplay* spectrograph =
        CreateSpectrographDisplay(ctx, IRECT(100, 405, 600, 625), "Spectrograph");
    WaveformNavigator* navigator =
        CreateWaveformNavigator(ctx, IRECT(508, 112, 558, 124), 55, "Scroll", waveform);
    const Made cases[] = {
        {"SampleWaveform", waveform, IRECT(100, 32, 600, 102), -1, "Sample Waveform"},
        {"RegionSelector", selector, IRECT(100, 16, 600, 30), 58, "Region Select"},
        {"VolumeEnvelope", envelope, IRECT(94, 26, 606, 108), 53, "Sample Waveform"},
        {"TransientContour", contour, IRECT(100, 216, 600, 266), -1, "Transient Contour"},
        {"Spectrograph", spectrograph, IRECT(100, 405, 600, 625), -1, "Spectrograph"},
        {"Navigator", navigator, IRECT(508, 112, 558, 124), 55, "Scroll"},
    };
    ExpectMade(*gui, cases);
    // Two less than the display's width of 500. The spectrograph's drawn area below is four less
    // than its rectangle each way: 500 x 220 becomes 496 x 216.
    EXPECT_EQ(waveform->InnerWidth(), 498);
    EXPECT_EQ(waveform->Mode(), WaveformDisplay::kContourMode);
    EXPECT_FALSE(waveform->ShowsRegion());
    // The envelope's rectangle drawn in by 6, half a marker, on each side. That gives exactly the
    // waveform's rectangle, so a marker centred on its edge still fits.
    EXPECT_EQ(envelope->MarkerArea(), IRECT(100, 32, 600, 102)); // the 12 x 12 marker image was loaded
    EXPECT_EQ(spectrograph->DrawnWidth(), 496);
    EXPECT_EQ(spectrograph->DrawnHeight(), 216);
    EXPECT_EQ(navigator->Target(), waveform);
    // The navigator is marked with its target from now on; the contour display has none.
    gui->RedrawAll();
    waveform->SetRegion(0.1, 0.2);
    contour->SetRegion(0.1, 0.2);
    EXPECT_TRUE(navigator->IsDirty());
    gui->RedrawAll();
    // New values, so the contour display really changes. The navigator must still stay clean,
    // which shows that it follows its own target and not just any waveform display.
    contour->SetRegion(0.3, 0.4);
    EXPECT_FALSE(navigator->IsDirty());
    // The selector's marker images were loaded: the start marker draws over the black strip
    // (above the rows the envelope's markers reach).
    selector->SetOutline(false);
    waveform->SetZoom(0.0);
    gui->RedrawAll();
    bool ink = false;
    // Rows 17 to 25 lie inside the selector, which starts at 16, and above the envelope, which
    // starts at 26. The mask drops the alpha byte, so any pixel that is not black counts.
    for (int y = 17; y < 26; ++y)
        for (int x = 101; x < 113; ++x) ink |= (gui->GetSurface().Pixel(x, y) & 0xFFFFFFu) != 0;
    EXPECT_TRUE(ink);
}

} // namespace

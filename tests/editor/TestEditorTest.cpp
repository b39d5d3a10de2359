// A test editor of the real images (the background and one control of each kind
// at its place in the layout), drawn offscreen: the controls show over the
// background, a change redraws only its control's rectangle, and the picture is
// written to the test's work folder (test-editor.png) for a person to look at.
#include "editor/ControlFactory.h"
#include "host/IGraphics.h"
#include "host/IPlugBase.h"
#include "host/draw/Bitmap.h"
#include "host/platform/offscreen/OffscreenBackend.h"
#include "support/TestWav.h"

#include <gtest/gtest.h>
#include <vector>

namespace
{

// Builds an editor from the real images and checks what reaches the offscreen surface. The
// constructor sets up the parameters, attaches the editor and lets the factory place the controls
// over the background; tests then set values or send mouse events and call the back end's Tick()
// to draw. Each Tick() is followed by a look at the updated rectangle, the pixels or a written
// picture. The surface is shared by all steps of a test, so earlier pictures are copied before the
// next change.
class TestEditor : public ::testing::Test
{
protected:
    TestEditor()
    {
        plug.AppendParams(71);
        // Starting at 0.5, neither end of the range, lets a later 0 or 1 show up as a real change.
        for (int i = 0; i < 71; ++i) plug.GetParam(i)->InitDouble("P", 0.5, 0.0, 1.0, 0.01);
        plug.AttachEditor(gui);
        // Both fields have to be filled before the first factory call below, as each of them is
        // given this context.
        ctx.instance = &plug;
        ctx.editor = gui;
        gui->AttachBackground(100, "img/Zorvelt-bg.png");
        // Image 131 has frames of 40 by 40, so this knob covers (653, 48) to (693, 88), the square
        // the redraw test cuts out.
        level = CreateKnob(ctx, 131, "Level", 653, 48, 0, 4.0);
        levelText = CreateText(ctx, 639, 112, 60, 12);
        meters[0] = CreateBitmapControl(ctx, 127, 624, 96);
        meters[1] = CreateBitmapControl(ctx, 127, 632, 96);
        fileSelector = CreateFileSelector(ctx);
        CreateSwitch(ctx, "Audition", 60, 40, 14, 105);
        fileName = CreateText(ctx, 100, 110, 400, 4);
        CreateKnob(ctx, 108, "Contour Adjust", 53, 236, 15, 4.0);
        rateFader = CreateFader(ctx, "Playback Rate Nominal", 120, 152, 400, 4, 102, 1);
        rateText = CreateText(ctx, 560, 156, 80, 6);
        needle = CreateBitmapControl(ctx, 107, 120, 175);
        CreateSwitch(ctx, "Vary Playback Rate on Transients", 34, 187, 5, 113);
        CreateSwitch(ctx, "Wander Enable", 381, 289, 39, 132);
        CreateKnob(ctx, 129, "Wander Preference", 474, 290, 21, 4.0);
        play = CreateSwitch(ctx, "Play", 104, 278, 31, 117);
        CreateSwitch(ctx, "Pause", 134, 278, 33, 118);
        CreateContact(ctx, 119, "Stop", 164, 278, 32);
        CreateSwitch(ctx, "Forward", 330, 278, 40, 124);
        CreateContact(ctx, 122, "Jump to Random", 547, 278, 36);
        CreateSwitch(ctx, "Enable Harmony 1", 12, 480, 22, 130);
        harmony = CreateFader(ctx, "Level Harmony 1", 10, 502, 100, 28, 116, 0);
        CreateContact(ctx, 133, "Zoom In", 562, 112, 56);
        CreateKnob(ctx, 135, "Zoom Drag", 578, 112, 54, 4.0);
        CreateSwitch(ctx, "Show Meters", 626, 610, 19, 103);
        bypass = CreateBitmapControl(ctx, 138, 7, 29);
        // Created last so that it is drawn over everything else. It would cover the top-left 164
        // by 40 pixels, hence it starts hidden.
        progress = CreateBitmapControl(ctx, 106, 0, 0);
        bypass->Hide(true);
        progress->Hide(true);
    }

    // Plays the part of the instance: readouts, meters, needle and switches as they
    // look while a clip plays.
    void ShowPlaying()
    {
        level->SetValueFromPlug(0.8);
        levelText->SetTextFromPlug("-1.94 dB");
        meters[0]->SetValueFromPlug(0.7);
        // Beyond 1, unlike the other values here: the second meter is driven past full.
        meters[1]->SetValueFromPlug(1.2);
        fileName->SetTextFromPlug("demo.wav");
        rateFader->SetValueFromPlug(0.3);
        rateText->SetTextFromPlug("8.00 x");
        needle->SetValueFromPlug(0.3);
        play->SetValueFromPlug(1.0);
        harmony->SetValueFromPlug(0.75);
        bypass->Hide(false);
        bypass->SetValueFromPlug(1.0);
    }

    // The order of these members matters: the graphics object takes the address of the plug and
    // the back end takes the graphics object, and members are initialised in the order they are
    // declared.
    IPlugBase plug{0, "2-2", 1, "Test", "Test", "Test", 1, 1, 1, 0, false, false, true};
    IGraphics* gui = new IGraphics(&plug, 720, 650);
    OffscreenBackend backend{gui};
    FactoryContext ctx;
    IKnobMultiControl* level;
    ITextControl *levelText, *fileName, *rateText;
    IBitmapControl* meters[2];
    IFileSelectorControl* fileSelector;
    IFaderControl *rateFader, *harmony;
    IBitmapControl *needle, *bypass, *progress;
    ISwitchControl* play;
};

// Compares only the pixels inside the rectangle, whose right and bottom edges are excluded. Both
// pictures have to be 720 wide, stored row by row: pixel (653, 48) is element 48 * 720 + 653 =
// 35213. An empty rectangle counts as the same.
bool SameInside(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, const IRECT& r)
{
    for (int y = r.T; y < r.B; ++y)
        for (int x = r.L; x < r.R; ++x)
            if (a[static_cast<size_t>(y) * 720 + x] != b[static_cast<size_t>(y) * 720 + x]) return false;
    return true;
}

TEST_F(TestEditor, DrawsOverTheBackgroundAndRedrawsOnlyWhatChanged)
{
    backend.Tick();
    EXPECT_EQ(backend.LastUpdate(), IRECT(0, 0, 720, 650));
    const std::vector<uint32_t> idle = gui->GetSurface().Pixels();
    // Every control shows: its rectangle is not the bare background.
    Surface bare(720, 650);
    bare.DrawBitmapFrame(*static_cast<const Bitmap*>(gui->LoadIBitmap(100, "img/Zorvelt-bg.png").mData), 1,
                         IRECT(0, 0, 720, 650), 1);
    // Starts at 1 because control 0 is the background itself.
    for (int i = 1; i < gui->NControls(); ++i)
    {
        const IControl* control = gui->GetControl(i);
        // Text controls have been given no text yet and hidden ones draw nothing, so neither would
        // differ from the bare background.
        if (control->IsHidden() || dynamic_cast<const ITextControl*>(control)) continue;
        SCOPED_TRACE(control->GetTooltip());
        IRECT r = control->GetRECT();
        // A fader is compared at its handle only, at the place its present value puts it.
        if (const auto* fader = dynamic_cast<const IFaderControl*>(control))
            r = fader->GetHandleRECT(fader->GetValue());
        EXPECT_FALSE(SameInside(idle, bare.Pixels(), r));
    }

    ShowPlaying();
    // Draws the pending changes before the copy below is taken; otherwise they would be counted
    // against the level knob.
    backend.Tick();
    ASSERT_TRUE(
        backend.WritePng((testwav::WorkDir(ZORVELT_TEST_WORK_DIR, "editor") + "/test-editor.png").c_str()));

    // Turning the level knob redraws its rectangle and nothing else.
    const std::vector<uint32_t> before = gui->GetSurface().Pixels();
    IMouseMod none;
    gui->OnMouseDown(670, 70, none);
    gui->OnMouseDrag(670, 40, none);
    gui->OnMouseUp(670, 40, none);
    backend.Tick();
    EXPECT_EQ(backend.LastUpdate(), level->GetRECT());
    EXPECT_FALSE(SameInside(before, gui->GetSurface().Pixels(), level->GetRECT()));
    std::vector<uint32_t> outside = gui->GetSurface().Pixels();
    // Puts the old pixels back inside the knob's square, so the comparison of whole pictures fails
    // on a change anywhere else.
    for (int y = 48; y < 88; ++y)
        for (int x = 653; x < 693; ++x)
            outside[static_cast<size_t>(y) * 720 + x] = before[static_cast<size_t>(y) * 720 + x];
    EXPECT_EQ(outside, before);

    // The bypass sign hidden again leaves the background it covered.
    bypass->Hide(true);
    backend.Tick();
    // Only a corner of the 86 by 32 sign is compared, since the rest of its area also holds other
    // controls, such as the switch at (60, 40).
    EXPECT_TRUE(SameInside(gui->GetSurface().Pixels(), bare.Pixels(), IRECT(7, 29, 12, 40)));
    // The progress bar shown covers the top-left corner, drawn over everything else.
    progress->Hide(false);
    progress->SetValueFromPlug(0.42);
    backend.Tick();
    EXPECT_EQ(backend.LastUpdate(), IRECT(0, 0, 164, 40));
    ASSERT_TRUE(
        backend.WritePng((testwav::WorkDir(ZORVELT_TEST_WORK_DIR, "editor") + "/analyzing.png").c_str()));
}

TEST_F(TestEditor, TheFileSelectorAsksTheBackEndAndReports)
{
    // The answer serves one prompt; the second press below finds none and counts as cancelled.
    backend.AnswerFilePrompt("/music/loop.aif");
    IMouseMod none;
    gui->OnMouseDown(20, 50, none);
    EXPECT_EQ(backend.FilePrompts(), 1);
    EXPECT_EQ(fileSelector->GetLastSelectedFileForPlug(), "/music/loop.aif");
    // The parameter began at 0.5, so both the 1 for a chosen file and the 0 after a cancel were
    // written by the control.
    EXPECT_EQ(plug.GetParam(52)->Value(), 1.0) << "\"FileLoad\" hears of it";
    gui->OnMouseDown(20, 50, none);
    EXPECT_EQ(fileSelector->GetLastSelectedFileForPlug(), "") << "cancelled";
    EXPECT_EQ(plug.GetParam(52)->Value(), 0.0);
}

} // namespace

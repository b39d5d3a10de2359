#pragma once
// A small editor over the real images for the window tests: the background, a
// switch, a horizontal fader, a knob, a file selector with the file-name readout, and
// a knob that opens the value prompt on a right-button press; tooltips on and single
// file drops accepted. Built on TestPlug's 720 x 650 editor.

#include "TestPlug.h"

struct TestEditorControls
{
    ISwitchControl* switchControl = nullptr;      // kSwitch at (626, 610), 14 x 14
    IFaderControl* fader = nullptr;               // kRate, horizontal, (120, 152), length 400
    IKnobMultiControl* knob = nullptr;            // kLevel at (653, 48), 40 x 40, gearing 4
    IFileSelectorControl* fileSelector = nullptr; // kEditorOnly, (12, 40, 42, 60)
    ITextControl* fileName = nullptr;
    IKnobMultiControl* promptKnob = nullptr; // kPitch at (26, 420), 32 x 32
};

// A knob whose right-button press opens the value prompt, as the program's own controls do.
class PromptingKnob : public IKnobMultiControl
{
public:
    using IKnobMultiControl::IKnobMultiControl;
    void OnMouseDown(int x, int y, const IMouseMod& mod) override
    {
        if (mod.R)
        {
            if (IGraphics* gui = GetPlug()->GetGUI()) gui->PromptUserInput(this);
            return;
        }
        IKnobMultiControl::OnMouseDown(x, y, mod);
    }
};

inline TestEditorControls BuildTestEditor(TestPlug& plug)
{
    IGraphics& gui = *plug.GetGUI();
    TestEditorControls c;
    gui.AttachBackground(100, "img/Zorvelt-bg.png");
    c.switchControl =
        new ISwitchControl(&plug, 626, 610, kSwitch, gui.LoadIBitmap(103, "img/on-off-14x14.png", 2));
    c.switchControl->SetTooltip("Show Meters");
    gui.AttachControl(c.switchControl);
    c.fader =
        new IFaderControl(&plug, 120, 152, 400, kRate, gui.LoadIBitmap(102, "img/horiz-fader-handle-eye.png"),
                          IFaderControl::kHorizontal);
    c.fader->SetTooltip("Playback Rate Nominal");
    gui.AttachControl(c.fader);
    c.knob =
        new IKnobMultiControl(&plug, 653, 48, kLevel, gui.LoadIBitmap(131, "img/knob-40x101.png", 101), 4.0);
    c.knob->SetTooltip("Level");
    gui.AttachControl(c.knob);
    c.fileSelector = new IFileSelectorControl(&plug, IRECT(12, 40, 42, 60), kEditorOnly,
                                              gui.LoadIBitmap(101, "img/load-file-button.png", 2));
    c.fileSelector->SetTooltip("Load File");
    gui.AttachControl(c.fileSelector);
    IText style;
    style.mSize = 16;
    style.mColor = IColor(255, 255, 255, 255);
    style.mAlign = IText::kAlignNear;
    c.fileName = new ITextControl(&plug, IRECT(100, 110, 500, 126), style, "no file");
    gui.AttachControl(c.fileName);
    c.promptKnob =
        new PromptingKnob(&plug, 26, 420, kPitch, gui.LoadIBitmap(108, "img/plain-knob.png", 101), 4.0);
    c.promptKnob->SetTooltip("Pitch");
    gui.AttachControl(c.promptKnob);
    gui.EnableTooltips(true);
    gui.EnableFileDrops(true);
    plug.RefreshParameterControls();
    return c;
}

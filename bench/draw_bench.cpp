// Redrawing the editor: every framework control of the layout (the background, knobs,
// faders, switches, contacts, meters, needle, progress bar, bypass sign and the seven
// readouts with their texts), made by the control factory at the layout's positions
// and drawn into the 720 x 650 surface. The program's own displays are not part of it.
//
//   FullRedraw: the whole surface, every control (what opening the window costs).
//   MeteringTick: one timer tick while playing: two meters, the needle and the level
//   readout changed.
#include "editor/ControlFactory.h"
#include "host/IGraphics.h"
#include "host/IPlugBase.h"

#include <benchmark/benchmark.h>
#include <cstdio>

namespace
{

// Times redrawing of a complete editor surface without a host or a window. Constructing an Editor
// sets up the plug-in's parameters, attaches the graphics object, creates the controls through the
// factory, fills in texts and values and draws everything once. Both benchmarks build their own
// Editor before the timed loop, so construction is not measured. FullRedraw then repeats the whole
// drawing, while MeteringTick changes four controls through the kept pointers and redraws only
// what is dirty.
struct Editor
{
    IPlugBase plug{0, "2-2", 1, "Bench", "Bench", "Bench", 1, 1, 1, 0, false, false, true};
    // Has to stay below plug: members are initialised in declaration order, and this constructor
    // is given the address of plug.
    IGraphics* gui = new IGraphics(&plug, 720, 650);
    ITextControl* readouts[7] = {};
    IControl* meters[2] = {};
    IControl* needle = nullptr;

    Editor()
    {
        plug.AppendParams(71);
        // All parameters are alike, 0 to 1 in steps of 0.01 and starting at 0.5. They are set up
        // before the controls are made, so that these find them in place.
        for (int i = 0; i < 71; ++i) plug.GetParam(i)->InitDouble("P", 0.5, 0.0, 1.0, 0.01);
        plug.AttachEditor(gui);
        FactoryContext ctx;
        ctx.instance = &plug;
        ctx.editor = gui;
        gui->AttachBackground(100, "img/Zorvelt-bg.png");
        CreateKnob(ctx, 131, "Level", 653, 48, 0, 4.0);
        readouts[0] = CreateText(ctx, 639, 112, 60, 12);
        meters[0] = CreateBitmapControl(ctx, 127, 624, 96);
        meters[1] = CreateBitmapControl(ctx, 127, 632, 96);
        CreateSwitch(ctx, "Show Meters", 626, 610, 19, 103);
        CreateSwitch(ctx, "Show Tooltips", 626, 588, 59, 103);
        CreateFileSelector(ctx);
        CreateSwitch(ctx, "Audition", 60, 40, 14, 105);
        readouts[1] = CreateText(ctx, 100, 110, 400, 4);
        IControl* progress = CreateBitmapControl(ctx, 106, 0, 0);
        CreateKnob(ctx, 108, "Contour Adjust", 53, 236, 15, 4.0);
        CreateFader(ctx, "Playback Rate Nominal", 120, 152, 400, 4, 102, 1);
        readouts[2] = CreateText(ctx, 560, 156, 80, 6);
        CreateFader(ctx, "Playback Rate Transient", 120, 182, 400, 3, 102, 1);
        readouts[3] = CreateText(ctx, 560, 186, 80, 6);
        CreateSwitch(ctx, "Vary Playback Rate on Transients", 34, 187, 5, 113);
        CreateSwitch(ctx, "Extreme Range", 526, 136, 6, 103);
        needle = CreateBitmapControl(ctx, 107, 120, 175);
        CreateSwitch(ctx, "Pure", 170, 315, 18, 103);
        CreateFader(ctx, "Blur Amount Nominal", 120, 340, 400, 8, 102, 1);
        readouts[4] = CreateText(ctx, 560, 344, 80, 6);
        CreateFader(ctx, "Blur Amount Transient", 120, 370, 400, 7, 102, 1);
        readouts[5] = CreateText(ctx, 560, 374, 80, 6);
        CreateSwitch(ctx, "Vary Blur Amount on Transients", 34, 374, 9, 113);
        CreateKnob(ctx, 108, "Pitch", 26, 420, 16, 4.0);
        CreateSwitch(ctx, "Restrict to Semitones", 10, 420, 38, 130);
        readouts[6] = CreateText(ctx, 64, 420, 80, 6);
        CreateSwitch(ctx, "Wander Enable", 381, 289, 39, 132);
        CreateKnob(ctx, 128, "Wander Factor", 398, 290, 17, 4.0);
        CreateKnob(ctx, 128, "Wander Time", 435, 290, 20, 4.0);
        CreateKnob(ctx, 129, "Wander Preference", 474, 290, 21, 4.0);
        CreateSwitch(ctx, "Play", 104, 278, 31, 117);
        CreateSwitch(ctx, "Pause", 134, 278, 33, 118);
        CreateContact(ctx, 119, "Stop", 164, 278, 32);
        CreateSwitch(ctx, "Host Sync", 214, 278, 37, 123);
        CreateContact(ctx, 120, "Jump to Beginning", 519, 278, 34);
        CreateContact(ctx, 122, "Jump to Random", 547, 278, 36);
        CreateContact(ctx, 121, "Jump to End", 575, 278, 35);
        CreateSwitch(ctx, "Reverse", 266, 278, 41, 125);
        CreateSwitch(ctx, "Fwd <-> Rev", 298, 278, 42, 126);
        CreateSwitch(ctx, "Forward", 330, 278, 40, 124);
        // Three columns side by side: the switches sit at x = 12, 37 and 62 with numbers 22 to 24,
        // the faders at x = 10, 34 and 58 with numbers 28 to 30.
        for (int i = 0; i < 3; ++i)
        {
            CreateSwitch(ctx, "Enable Harmony", 12 + 25 * i, 480, 22 + i, 130);
            CreateFader(ctx, "Level Harmony", 10 + 24 * i, 502, 100, 28 + i, 116, 0);
        }
        CreateContact(ctx, 133, "Zoom In", 562, 112, 56);
        CreateKnob(ctx, 135, "Zoom Drag", 578, 112, 54, 4.0);
        CreateContact(ctx, 134, "Zoom Out", 592, 112, 57);
        IControl* bypass = CreateBitmapControl(ctx, 138, 7, 29);
        // The worst case: everything shown, the progress bar and the bypass sign too.
        (void)progress;
        (void)bypass;
        // In the order of readouts[]: level, file name, the two playback rates, the two blur
        // amounts and the pitch. Adding a readout means extending both arrays and the loop bound
        // below.
        const char* texts[7] = {"-1.94 dB", "a rather long file name of a field recording.wav",
                                "8.00 x",   "1.00 x",
                                "250.0 ms", "12.3 ms",
                                "-12.00"};
        for (int i = 0; i < 7; ++i) readouts[i]->SetTextFromPlug(texts[i]);
        // Starts at 1, so control 0 gets no value here. 0.37 lies away from both ends of the
        // range, so that controls are drawn in a position between their extremes.
        for (int i = 1; i < gui->NControls(); ++i) gui->GetControl(i)->SetValueFromPlug(0.37);
        gui->RedrawAll(); // images decoded and glyphs cached once
    }
};

void FullRedraw(benchmark::State& state)
{
    Editor editor;
    for (auto _ : state) benchmark::DoNotOptimize(editor.gui->RedrawAll());
    state.counters["controls"] = editor.gui->NControls();
}
BENCHMARK(FullRedraw)->Unit(benchmark::kMicrosecond);

void MeteringTick(benchmark::State& state)
{
    Editor editor;
    int i = 0;
    char level[32];
    for (auto _ : state)
    {
        ++i;
        // Runs from 0 to 1 in 50 steps and starts over: i = 49 gives 1.0, i = 50 gives 0. The
        // second meter is half a cycle ahead, so at i = 1 they show about 0.02 and 0.53.
        // Successive ticks differ for every control touched, so there is a real change to draw
        // each time.
        editor.meters[0]->SetValueFromPlug((i % 50) / 49.0);
        editor.meters[1]->SetValueFromPlug(((i + 25) % 50) / 49.0);
        editor.needle->SetValueFromPlug((i % 400) / 399.0);
        // Goes from -0.01 down to -9.99 before starting over, so the text never needs more than 9
        // of the 32 bytes. The formatting is part of the timed tick.
        std::snprintf(level, sizeof level, "%.2lf dB", -0.01 * (i % 1000));
        editor.readouts[0]->SetTextFromPlug(level);
        benchmark::DoNotOptimize(editor.gui->RedrawDirtyControls());
    }
}
BENCHMARK(MeteringTick)->Unit(benchmark::kMicrosecond);

} // namespace

// The editor's control list, control state and mouse behaviour, the timer rule and file drops.
#include "TestPlug.h"
#include "host/platform/offscreen/OffscreenBackend.h"
#include "support/TestImages.h"

#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace
{

// Fills in only the size and frame count of a bitmap record, with no pixels behind it, which is
// enough for tests of layout and mouse handling. The height h covers the frames stacked
// vertically, so Frames(20, 60, 3) describes frames 20 pixels high.
IBitmap Frames(int w, int h, int n)
{
    IBitmap b;
    b.W = w;
    b.H = h;
    b.N = n;
    return b;
}

// Gives each test a fresh host, instance and editor. Controls are created with new and handed to
// gui.AttachControl; the tests never delete them.
class Editor : public ::testing::Test
{
protected:
    // Member order matters: the host is constructed before the instance and destroyed after it,
    // and gui below is bound through plug, so plug has to come before gui.
    TestHost host;
    TestPlug plug{3};
    IGraphics& gui = *plug.GetGUI();
    IMouseMod none;
};

// ---- timer: processing stopped / resumed ----

struct TimerCase
{
    // Names the case in the test's output. It becomes part of a test name, so it must be unique in
    // the table and use only letters and digits.
    const char* name;
    const char* ticks; // '.' idle tick, 'p' tick after processing
    int stopped;
    int resumed;
    // The value of IdleCounter() after the last tick. It shows how far the next stop is, which the
    // two call counts alone would not.
    int counter;
};

class Timer : public Editor, public ::testing::WithParamInterface<TimerCase>
{
};

// Plays the tick string one character at a time, then compares the number of hook calls and the
// counter. Both hooks are counted from the start of the instance's life, so the expected values
// are totals over the string.
TEST_P(Timer, StoppedAndResumedHooksFollowTheCounter)
{
    const TimerCase& c = GetParam();
    for (const char* t = c.ticks; *t; ++t)
    {
        // The mark has to come before the tick, because the tick is what notices that processing
        // took place. A 'p' is therefore a mark and a tick, not a mark alone.
        if (*t == 'p') plug.MarkProcessed();
        gui.OnTimerTick();
    }
    EXPECT_EQ(plug.stoppedCalls, c.stopped);
    EXPECT_EQ(plug.resumedCalls, c.resumed);
    EXPECT_EQ(gui.IdleCounter(), c.counter);
}

const std::string Idle(int n)
{
    return std::string(static_cast<size_t>(n), '.');
}
// These strings live at namespace scope because TimerCase keeps only the c_str() pointer. A
// temporary built inside the table would be gone by the time the test reads its ticks.
const std::string kIdle6 = Idle(6), kIdle7 = Idle(7), kIdle30 = Idle(30), kIdle31 = Idle(31),
                  kIdle55 = Idle(55);
// The two processing ticks after the stop show that only the first one calls the resumed hook.
const std::string kIdle7Then2p = Idle(7) + "pp", kProcessing = "pppp", kOneIdleThenP = ".p";
// Stops, resumes and stops again: seven idle ticks reach the first stop, 'p' resets the counter to
// 0, and seven more reach the second stop.
const std::string kBlink = Idle(7) + "p" + Idle(7);

// The first idle tick after processing puts the counter at 19 and later ones add one, so ticks 1
// to 6 give 19 to 24. Tick 7 goes past 24, calls the stopped hook and leaves 1. From there a full
// 24 ticks are needed: tick 30 is at 24, tick 31 stops again, and tick 55 (31 + 24) is the third
// stop. A processing tick sets 0, and it calls the resumed hook after an idle tick even if no stop
// was reached.
INSTANTIATE_TEST_SUITE_P(Table, Timer,
                         ::testing::Values(TimerCase{"AlwaysProcessing", kProcessing.c_str(), 0, 0, 0},
                                           TimerCase{"FirstIdleTickStartsAt19", ".", 0, 0, 19},
                                           TimerCase{"SixIdleTicksNotYet", kIdle6.c_str(), 0, 0, 24},
                                           TimerCase{"SeventhIdleTickStops", kIdle7.c_str(), 1, 0, 1},
                                           TimerCase{"ThirtiethIdleTickNotAgain", kIdle30.c_str(), 1, 0, 24},
                                           TimerCase{"ThenEvery24Ticks", kIdle31.c_str(), 2, 0, 1},
                                           TimerCase{"ThirdStop", kIdle55.c_str(), 3, 0, 1},
                                           TimerCase{"ProcessingResumesOnce", kIdle7Then2p.c_str(), 1, 1, 0},
                                           TimerCase{"ResumedAfterAnyIdleTick", kOneIdleThenP.c_str(), 0, 1,
                                                     0},
                                           TimerCase{"RestartsAt19AfterResuming", kBlink.c_str(), 2, 1, 1}),
                         [](const ::testing::TestParamInfo<TimerCase>& info)
                         { return std::string(info.param.name); });

// A control that records when it draws and the rectangle drawing was cut to.
struct RecordingControl : IControl
{
    RecordingControl(IPlugBase* plug, IRECT rect, const char* name, std::vector<std::string>* log)
        : IControl(plug, rect), name(name), log(log)
    {
    }
    // Logs an entry such as "b@10,10,30,30": the name, then the clip rectangle in force on the
    // surface. That rectangle is the area being repainted, not the control's own rectangle, so a
    // test can tell which dirty area caused the draw.
    bool Draw(IGraphics* graphics) override
    {
        const IRECT& clip = graphics->GetSurface().Clip();
        log->push_back(name + "@" + std::to_string(clip.L) + "," + std::to_string(clip.T) + "," +
                       std::to_string(clip.R) + "," + std::to_string(clip.B));
        return true;
    }
    std::string name;
    // Not owned. It points at a vector local to the test, so the control must not be drawn after
    // that vector has gone.
    std::vector<std::string>* log;
};

using Strings = std::vector<std::string>;

// Four controls with known overlaps: a lies under everything, b and d overlap between 20 and 30,
// and c touches only a. Each step compares the draw log, the number of draws returned and the
// rectangle passed on for display.
TEST_F(Editor, RedrawPassDrawsEverythingOverlappingTheDirtyRectangles)
{
    Strings drawn;
    // Constructing the back end with the editor also attaches it; no SetBackend call is needed
    // before its update count and rectangle can be read.
    OffscreenBackend backend(&gui);
    auto* a = new RecordingControl(&plug, IRECT(0, 0, 100, 100), "a", &drawn);
    auto* b = new RecordingControl(&plug, IRECT(10, 10, 30, 30), "b", &drawn);
    auto* c = new RecordingControl(&plug, IRECT(50, 50, 70, 70), "c", &drawn);
    auto* d = new RecordingControl(&plug, IRECT(20, 20, 40, 40), "d", &drawn);
    for (IControl* control : {static_cast<IControl*>(a), static_cast<IControl*>(b), static_cast<IControl*>(c),
                              static_cast<IControl*>(d)})
        gui.AttachControl(control);

    // One merged area results here, since a's rectangle contains the other three. That is why the
    // log has four entries with the same clip and not one clip per control.
    EXPECT_EQ(gui.RedrawDirtyControls(), 4) << "everything starts dirty";
    EXPECT_EQ(drawn, (Strings{"a@0,0,100,100", "b@0,0,100,100", "c@0,0,100,100", "d@0,0,100,100"}));
    EXPECT_EQ(gui.LastRedrawRect(), IRECT(0, 0, 100, 100));
    for (IControl* control : {static_cast<IControl*>(a), static_cast<IControl*>(b), static_cast<IControl*>(c),
                              static_cast<IControl*>(d)})
        EXPECT_FALSE(control->IsDirty());

    // One redraw pass: the controls marked dirty beforehand, the draws expected in order, and the
    // rectangle enclosing all the repainted areas.
    struct Pass
    {
        const char* name;
        std::vector<IControl*> dirty;
        Strings drawn;
        IRECT unionRect;
    };
    // Draws follow the attach order, whatever order the controls were marked in: {d, b} still
    // gives a, b, d. Overlapping areas 10..30 and 20..40 merge into 10..40, so each control draws
    // once. The areas of b and c do not touch, so a is drawn once for each, making five draws,
    // although the enclosing rectangle is 10..70.
    const Pass passes[] = {
        {"OneControlDrawsOverWhatLiesUnder", {c}, {"a@50,50,70,70", "c@50,50,70,70"}, IRECT(50, 50, 70, 70)},
        {"WhatLiesOverIsDrawnAgain",
         {b},
         {"a@10,10,30,30", "b@10,10,30,30", "d@10,10,30,30"},
         IRECT(10, 10, 30, 30)},
        {"OverlappingRectanglesMerge",
         {d, b},
         {"a@10,10,40,40", "b@10,10,40,40", "d@10,10,40,40"},
         IRECT(10, 10, 40, 40)},
        {"SeparateRectanglesStaySeparate",
         {b, c},
         {"a@10,10,30,30", "b@10,10,30,30", "d@10,10,30,30", "a@50,50,70,70", "c@50,50,70,70"},
         IRECT(10, 10, 70, 70)},
    };
    for (const Pass& pass : passes)
    {
        SCOPED_TRACE(pass.name);
        // The log only grows, so it has to be emptied before each pass for the comparison to cover
        // that pass alone.
        drawn.clear();
        for (IControl* control : pass.dirty) control->SetDirty(false);
        // The return value counts draws, not controls, so a control drawn in two separate areas
        // counts twice.
        EXPECT_EQ(gui.RedrawDirtyControls(), static_cast<int>(pass.drawn.size()));
        EXPECT_EQ(drawn, pass.drawn);
        EXPECT_EQ(gui.LastRedrawRect(), pass.unionRect);
        // The back end is told the same enclosing rectangle that the editor reports, even when the
        // pass painted two separate areas within it.
        EXPECT_EQ(backend.LastUpdate(), pass.unionRect);
    }

    drawn.clear();
    // Hiding marks the control's area for repainting, otherwise its old picture would stay on the
    // screen. Only a and b overlap 20,20,40,40; c starts at 50.
    d->Hide(true);
    EXPECT_EQ(gui.RedrawDirtyControls(), 2) << "a hidden control is not drawn; its area is";
    EXPECT_EQ(drawn, (Strings{"a@20,20,40,40", "b@20,20,40,40"}));

    drawn.clear();
    // Taken before the idle pass, so the check is that this one pass sends no update, whatever the
    // earlier ones added.
    const int updates = backend.Updates();
    EXPECT_EQ(gui.RedrawDirtyControls(), 0);
    EXPECT_TRUE(drawn.empty());
    EXPECT_EQ(gui.LastRedrawRect(), IRECT());
    EXPECT_EQ(backend.Updates(), updates) << "nothing to show";

    drawn.clear();
    // Ignores the dirty flags, which are clear at this point, and uses the whole 720 by 650 editor
    // as the clip. The count is 3 because d is still hidden.
    EXPECT_EQ(gui.RedrawAll(), 3);
    EXPECT_EQ(drawn, (Strings{"a@0,0,720,650", "b@0,0,720,650", "c@0,0,720,650"}));
}

TEST_F(Editor, ControlsOffTheSurfaceAreCleanedWithoutDrawing)
{
    Strings drawn;
    // Starts at 800,700, beyond the right and bottom edges of the 720 by 650 surface, so no part
    // of it can be painted.
    auto* off = new RecordingControl(&plug, IRECT(800, 700, 820, 720), "off", &drawn);
    gui.AttachControl(off);
    EXPECT_EQ(gui.RedrawDirtyControls(), 0);
    // The flag must be cleared even though nothing was drawn; a control left dirty here would be
    // taken up again by every later pass.
    EXPECT_FALSE(off->IsDirty());
    EXPECT_TRUE(drawn.empty());
}

// The dirty flag has to be cleared before Draw is called, not after it. Clearing it afterwards
// would wipe out the mark set by a change made during the draw, and the new value would never
// appear.
TEST_F(Editor, AChangeDuringADrawIsDrawnAtTheNextPass)
{
    // Stands for the audio thread setting a value while the editor draws.
    struct Meter : IControl
    {
        using IControl::IControl;
        int draws = 0;
        bool Draw(IGraphics*) override
        {
            // Only the first draw changes the value. If every draw did, the control would be dirty
            // after each pass and the last check could not hold.
            if (++draws == 1) SetValueFromPlug(0.7);
            return true;
        }
    };
    auto* meter = new Meter(&plug, IRECT(0, 0, 10, 10));
    gui.AttachControl(meter);
    gui.RedrawDirtyControls();
    EXPECT_TRUE(meter->IsDirty());
    gui.RedrawDirtyControls();
    EXPECT_EQ(meter->draws, 2);
    EXPECT_FALSE(meter->IsDirty());
}

// Counts notifications and ignores which subject sent them, so one observer should watch one
// control.
struct CountingObserver : ISubject::IObserver
{
    int calls = 0;
    void OnSubjectChanged(ISubject*) override { ++calls; }
};

TEST_F(Editor, ObserversHearOfChangesOnce)
{
    auto* control = new IControl(&plug, IRECT(0, 0, 10, 10));
    gui.AttachControl(control);
    CountingObserver observer;
    control->AddObserver(&observer);
    // A new control counts as changed, so the first tick already notifies the observer once.
    gui.OnTimerTick();
    EXPECT_EQ(observer.calls, 1);
    gui.OnTimerTick();
    EXPECT_EQ(observer.calls, 1) << "nothing changed since";
    control->SetValueFromPlug(0.3);
    // Setting the value only records the change; the observer is called from the timer tick, which
    // also clears the mark. Several changes between two ticks are therefore not told one by one at
    // the time they are made.
    EXPECT_TRUE(control->Changed());
    gui.OnTimerTick();
    EXPECT_EQ(observer.calls, 2);
    EXPECT_FALSE(control->Changed());
}

// ---- file drops ----

TEST_F(Editor, FileDropsNeedTheSwitchAndOneFile)
{
    using Result = IGraphics::DropResult;
    const std::string several = "Dropping multiple files is not supported.";
    const std::string tooLong = "The dropped file's path is too long (at most 259 characters).";
    OffscreenBackend backend(&gui);
    // A refusal because drops are off shows no message: the message list checked further down
    // holds only the one about several files.
    EXPECT_EQ(gui.OnFilesDropped({"/tmp/a.wav"}), Result::Refused);
    EXPECT_TRUE(plug.droppedFiles.empty()) << "drops are off until enabled";

    gui.EnableFileDrops(true);
    // None of the files is loaded, not even the first, and the user is told why.
    EXPECT_EQ(gui.OnFilesDropped({"/tmp/a.wav", "/tmp/b.wav"}), Result::SeveralFiles);
    EXPECT_TRUE(plug.droppedFiles.empty());
    EXPECT_EQ(backend.Messages(), std::vector<std::string>{several});

    // An empty list is refused silently; it adds nothing to the messages compared at the end.
    EXPECT_EQ(gui.OnFilesDropped({}), Result::Refused);
    EXPECT_TRUE(plug.droppedFiles.empty());

    // A path of up to 259 characters goes whole; a longer one is not cut into another
    // file's name but refused, saying why.
    const std::string longest = "/" + std::string(258, 'p');
    EXPECT_EQ(gui.OnFilesDropped({"/tmp/a.wav"}), Result::Loaded);
    EXPECT_EQ(gui.OnFilesDropped({longest}), Result::Loaded);
    // One character over the limit: longest is 1 + 258 = 259 characters, and this path has 260.
    // The 400-character path below checks that the refusal does not depend on being only just too
    // long.
    EXPECT_EQ(gui.OnFilesDropped({longest + "q"}), Result::Refused);
    EXPECT_EQ(gui.OnFilesDropped({"/" + std::string(400, 'p')}), Result::Refused);
    // Holding the full 259-character path here shows that it reached the instance uncut, and that
    // the two refused paths left no entry.
    EXPECT_EQ(plug.droppedFiles, (std::vector<std::string>{"/tmp/a.wav", longest}));
    EXPECT_EQ(backend.Messages(), (std::vector<std::string>{several, tooLong, tooLong}));
}

// ---- control list and parameter following ----

TEST_F(Editor, BackgroundGoesUnderEverything)
{
    gui.AttachControl(new IControl(&plug, IRECT(0, 0, 720, 650)));
    // Attached second but placed at index 0, so it is drawn first. The existing control moves up
    // to index 1, which means an index kept from before this call no longer refers to the same
    // control.
    gui.AttachBackground(100, "img/bg.png");
    ASSERT_EQ(gui.NControls(), 2);
    EXPECT_EQ(gui.GetControl(0)->ParamIdx(), -1);
    EXPECT_NE(dynamic_cast<IBitmapControl*>(gui.GetControl(0)), nullptr);
    // The hit test returns the topmost control, not the background, although both may cover the
    // point.
    EXPECT_EQ(gui.ControlAt(5, 5), 1);
    // An index equal to the number of controls yields null instead of reading past the list.
    EXPECT_EQ(gui.GetControl(2), nullptr);
}

TEST_F(Editor, HostWriteUpdatesEveryBoundControlBeforeTheReaction)
{
    auto* a = new ISwitchControl(&plug, 0, 0, kMode, Frames(10, 30, 3));
    auto* b = new IKnobMultiControl(&plug, 20, 0, kMode, Frames(10, 30, 3));
    auto* other = new IKnobMultiControl(&plug, 40, 0, kLevel, Frames(10, 30, 3));
    gui.AttachControl(a);
    gui.AttachControl(b);
    gui.AttachControl(other);
    // The tick redraws and so clears the dirty flags that new controls start with. Without it the
    // IsDirty check below would pass even if the host write did nothing.
    gui.OnTimerTick();
    plug.ClearLog();
    // The parameter has the steps 0, 1 and 2, so 0.8 becomes 1.6 and is rounded to 2, which is 1.0
    // when normalized. Both controls bound to it take that rounded value, and the one bound to
    // another parameter stays at 0.
    plug.SetParameterFromHost(kMode, 0.8);
    EXPECT_EQ(a->GetValue(), 1.0) << "the controls show the rounded value";
    EXPECT_EQ(b->GetValue(), 1.0);
    EXPECT_EQ(other->GetValue(), 0.0);
    EXPECT_TRUE(a->IsDirty());
    EXPECT_EQ(plug.GetParam(kMode)->Value(), 2.0);
    EXPECT_TRUE(host.automations.empty()) << "a host write is not reported back to the host";
    ASSERT_EQ(plug.log.size(), 1u);
    EXPECT_EQ(plug.log[0], "change 1");
}

TEST_F(Editor, RefreshPushesEveryValueToTheControls)
{
    auto* knob = new IKnobMultiControl(&plug, 0, 0, kEditorKnob, Frames(10, 30, 3));
    gui.AttachControl(knob);
    // Sets the parameter alone; the knob learns of it only through the refresh that follows. The
    // range is 0 to 10, so 2.5 shows as 0.25.
    plug.GetParam(kEditorKnob)->Set(2.5);
    plug.RefreshParameterControls();
    EXPECT_DOUBLE_EQ(knob->GetValue(), 0.25);
    // With false as the last argument the value is in the parameter's own units, so 7.5 is
    // converted to 0.75 for the knob.
    gui.SetParameterFromPlug(kEditorKnob, 7.5, false);
    EXPECT_DOUBLE_EQ(knob->GetValue(), 0.75);
    EXPECT_DOUBLE_EQ(plug.GetParam(kEditorKnob)->Value(), 2.5) << "controls only";
}

TEST_F(Editor, GuiChangeStoresThenTellsTheHostThenReacts)
{
    std::vector<std::string> order;
    // The host and the instance both write to this vector, so their entries show the order of the
    // two calls. Separate logs could prove only that each took place.
    host.log = &order;
    auto* sw = new ISwitchControl(&plug, 0, 0, kSwitch, Frames(10, 20, 2));
    gui.AttachControl(sw);
    gui.OnMouseDown(5, 5, none);
    EXPECT_EQ(plug.GetParam(kSwitch)->Value(), 1.0);
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(order[0], "automate 2");
    EXPECT_EQ(order[1], "change 2");
    // The host receives the normalized value as a float, exactly once for one click.
    ASSERT_EQ(host.automations.size(), 1u);
    EXPECT_EQ(host.automations[0].value, 1.0f);
}

TEST_F(Editor, EditorOnlyParametersAreNotReportedToTheHost)
{
    std::vector<std::string> order;
    host.log = &order;
    // The value given is normalized: 0.3 of the range 0 to 10 is stored as 3.0. The shared log
    // then holds only the instance's reaction, with no "automate" entry.
    plug.SetParameterFromGUI(kEditorKnob, 0.3);
    EXPECT_DOUBLE_EQ(plug.GetParam(kEditorKnob)->Value(), 3.0);
    ASSERT_EQ(order.size(), 1u);
    EXPECT_EQ(order[0], "change 7");
    // An index that names no single parameter and a value that is not a number are both dropped
    // before the reaction, so the log stays at one entry.
    plug.SetParameterFromGUI(kAllParams, 0.3);
    plug.SetParameterFromGUI(kLevel, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(order.size(), 1u);
}

// ---- control kinds ----

TEST_F(Editor, SwitchStepsThroughItsFramesAndWraps)
{
    // Three frames make steps of 1 / (3 - 1) = 0.5. The 60-pixel bitmap is three frames of 20,
    // which gives the control its height.
    auto* sw = new ISwitchControl(&plug, 10, 10, kMode, Frames(20, 60, 3));
    gui.AttachControl(sw);
    EXPECT_EQ(sw->GetRECT(), IRECT(10, 10, 30, 30)) << "one frame high";
    // Starts at 0, so the first click gives 0.5. The third goes past 1.0 and returns to 0.0, and
    // the fourth shows that stepping carries on after the wrap.
    const double expected[] = {0.5, 1.0, 0.0, 0.5};
    const int frames[] = {1, 2, 0, 1};
    for (int i = 0; i < 4; ++i)
    {
        gui.OnMouseDown(15, 15, none);
        gui.OnMouseUp(15, 15, none);
        EXPECT_DOUBLE_EQ(sw->GetValue(), expected[i]) << i;
        EXPECT_EQ(sw->FrameIndex(), frames[i]) << i;
        EXPECT_DOUBLE_EQ(plug.GetParam(kMode)->Value(), 2.0 * expected[i]);
    }
}

// Press and release each write the parameter, 1 and then 0. The release has to reach the control
// that took the press, or the parameter would stay on.
TEST_F(Editor, ContactIsOnWhileHeld)
{
    auto* contact = new IContactControl(&plug, 0, 0, kSwitch, Frames(10, 20, 2));
    gui.AttachControl(contact);
    gui.OnMouseDown(1, 1, none);
    EXPECT_EQ(plug.GetParam(kSwitch)->Value(), 1.0);
    gui.OnMouseUp(1, 1, none);
    EXPECT_EQ(plug.GetParam(kSwitch)->Value(), 0.0);
    EXPECT_EQ(contact->GetValue(), 0.0);
}

// The same point is clicked in each state, and the last click must work. That shows the earlier
// ones were ignored because of the state and not because they missed the control.
TEST_F(Editor, HiddenAndGreyedControlsIgnoreTheMouse)
{
    auto* sw = new ISwitchControl(&plug, 0, 0, kSwitch, Frames(10, 20, 2));
    gui.AttachControl(sw);
    sw->GrayOut(true);
    gui.OnMouseDown(1, 1, none);
    EXPECT_EQ(plug.GetParam(kSwitch)->Value(), 0.0);
    sw->GrayOut(false);
    sw->Hide(true);
    gui.OnMouseDown(1, 1, none);
    EXPECT_EQ(plug.GetParam(kSwitch)->Value(), 0.0);
    sw->Hide(false);
    gui.OnMouseDown(1, 1, none);
    EXPECT_EQ(plug.GetParam(kSwitch)->Value(), 1.0);
    EXPECT_EQ(gui.ControlAt(50, 50), -1);
}

// The handle is centred on the pointer, so the value is 1 - (y - 5) / 100, limited to 0..1: y = 55
// gives 0.5 and y = 105 gives 0.
TEST_F(Editor, VerticalFaderFollowsThePointer)
{
    // Track of 110 pixels, handle 10 high: 100 pixels of travel, top = 1.
    auto* fader = new IFaderControl(&plug, 0, 0, 110, kLevel, Frames(20, 10, 1));
    gui.AttachControl(fader);
    EXPECT_EQ(fader->GetRECT(), IRECT(0, 0, 20, 110));
    struct Point
    {
        int y;
        double value;
    };
    for (const Point p : {Point{5, 1.0}, Point{55, 0.5}, Point{105, 0.0}, Point{-40, 1.0}, Point{300, 0.0}})
    {
        SCOPED_TRACE(p.y);
        // A press outside the track would not hit the fader at all. Points at -40 and 300
        // therefore start with a press at 50 and are reached by dragging.
        gui.OnMouseDown(10, p.y < 0 || p.y >= 110 ? 50 : p.y, none);
        if (p.y < 0 || p.y >= 110) gui.OnMouseDrag(10, p.y, none); // dragging beyond the track clamps
        gui.OnMouseUp(10, p.y, none);
        EXPECT_NEAR(fader->GetValue(), p.value, 1e-12);
        EXPECT_NEAR(plug.GetParam(kLevel)->Value(), p.value, 1e-12);
    }
    fader->SetValueFromPlug(0.25);
    // The handle's top is (1 - 0.25) * 100 = 75, and it is 10 pixels high.
    EXPECT_EQ(fader->GetHandleRECT(0.25), IRECT(0, 75, 20, 85));
    EXPECT_EQ(fader->GetHandleRECT(1.0), IRECT(0, 0, 20, 10));
}

TEST_F(Editor, HorizontalFaderAndWheel)
{
    // The handle is 10 wide on a 60-pixel track, leaving 50 pixels of travel. With its centre
    // under the pointer, x = 130 gives (130 - 100 - 5) / 50 = 0.5; unlike the vertical fader, the
    // value grows along the axis.
    auto* fader = new IFaderControl(&plug, 100, 0, 60, kLevel, Frames(10, 8, 1), IFaderControl::kHorizontal);
    gui.AttachControl(fader);
    EXPECT_EQ(fader->GetRECT(), IRECT(100, 0, 160, 8));
    gui.OnMouseDown(105, 4, none); // handle centre at the track's left end
    EXPECT_NEAR(fader->GetValue(), 0.0, 1e-12);
    gui.OnMouseDown(130, 4, none);
    EXPECT_NEAR(fader->GetValue(), 0.5, 1e-12);
    // One wheel step is 0.01 of the range, and a tenth of that with Ctrl held: 0.5 + 3 * 0.01 =
    // 0.53, then 0.53 - 10 * 0.001 = 0.52.
    gui.OnMouseWheel(130, 4, none, 3);
    EXPECT_NEAR(fader->GetValue(), 0.53, 1e-12);
    IMouseMod fine;
    fine.C = true;
    gui.OnMouseWheel(130, 4, fine, -10);
    EXPECT_NEAR(fader->GetValue(), 0.52, 1e-12);
}

TEST_F(Editor, KnobTurnsWithVerticalDragAndStaysInRange)
{
    // 40 pixels high, gearing 4: 160 pixels of drag for the whole range.
    auto* knob = new IKnobMultiControl(&plug, 0, 0, kLevel, Frames(40, 4000, 100), 4.0);
    gui.AttachControl(knob);
    knob->SetValueFromPlug(0.5);
    gui.OnMouseDown(20, 20, none);
    // 16 of 160 pixels is a tenth of the range, so 0.5 becomes 0.6. Dragging up raises the value.
    gui.OnMouseDrag(20, 4, none); // 16 pixels up
    EXPECT_NEAR(knob->GetValue(), 0.6, 1e-12);
    // Far more movement down than the range needs; the value stops at exactly 0 instead of going
    // negative or wrapping.
    gui.OnMouseDrag(20, 500, none);
    EXPECT_EQ(knob->GetValue(), 0.0);
    gui.OnMouseUp(20, 500, none);
    EXPECT_EQ(plug.GetParam(kLevel)->Value(), 0.0);
}

// Counts the reports a control made: each one reaches the instance as "change N".
int Reports(const TestPlug& plug, int paramIdx)
{
    // Whole entries are compared, so a count for parameter 1 does not take in "change 10" or the
    // "automate" lines.
    const std::string entry = "change " + std::to_string(paramIdx);
    return static_cast<int>(std::count(plug.log.begin(), plug.log.end(), entry));
}

TEST_F(Editor, KnobDragFollowsItsGearing)
{
    // 32 pixels high at gearing 4: 128 pixels of drag for the whole range, ten times that
    // with Shift or Ctrl held.
    struct Case
    {
        const char* name;
        IMouseMod mod;
        double start;
        int dragUp; // pixels, in steps of 10
        double end;
    };
    IMouseMod shift, ctrl;
    shift.S = true;
    ctrl.C = true;
    // At normal gearing 100 pixels are 100 / 128 = 0.78125 of the range, and with a modifier
    // 0.078125. The starting values leave room for that, except in the last case: 200 pixels would
    // add 1.5625 to 0.5, so the value is held at 1.0.
    const Case cases[] = {
        {"Up100", IMouseMod(), 0.1, 100, 0.1 + 100.0 / 128.0},
        {"Down100", IMouseMod(), 0.9, -100, 0.9 - 100.0 / 128.0},
        {"ShiftIsTenTimesFiner", shift, 0.5, 100, 0.5 + 100.0 / 1280.0},
        {"CtrlToo", ctrl, 0.5, -100, 0.5 - 100.0 / 1280.0},
        {"StopsAtTheTop", IMouseMod(), 0.5, 200, 1.0},
    };
    auto* knob = new IKnobMultiControl(&plug, 0, 0, kLevel, Frames(32, 32 * 101, 101), 4.0);
    gui.AttachControl(knob);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        knob->SetValueFromPlug(c.start);
        // Clears the log just before the press, so the count below covers this drag alone.
        plug.ClearLog();
        gui.OnMouseDown(16, 16, c.mod);
        const int steps = std::abs(c.dragUp) / 10;
        // Drag positions are absolute, so step i lies 10 * i pixels from the press at y = 16. An
        // upward drag has falling y.
        for (int i = 1; i <= steps; ++i) gui.OnMouseDrag(16, 16 - (c.dragUp > 0 ? 10 : -10) * i, c.mod);
        gui.OnMouseUp(16, 16 - c.dragUp, c.mod);
        EXPECT_NEAR(knob->GetValue(), c.end, 1e-12);
        EXPECT_NEAR(plug.GetParam(kLevel)->Value(), c.end, 1e-12);
        // Press and release add no report of their own. In the case that stops at the top, the
        // limit is reached on the seventh step, yet the remaining steps are still reported.
        EXPECT_EQ(Reports(plug, kLevel), steps) << "every drag event reaches the parameter";
    }
}

TEST_F(Editor, KnobsAndFadersGoBackToTheDefaultOnDoubleClickAndStepWithTheWheel)
{
    auto* knob = new IKnobMultiControl(&plug, 0, 0, kEditorKnob, Frames(20, 2020, 101));
    auto* fader = new IFaderControl(&plug, 100, 0, 110, kLevel, Frames(20, 10, 1));
    auto* sw = new ISwitchControl(&plug, 200, 0, kSwitch, Frames(10, 20, 2));
    gui.AttachControl(knob);
    gui.AttachControl(fader);
    gui.AttachControl(sw);
    knob->SetValueFromPlug(0.9);
    fader->SetValueFromPlug(0.1);

    gui.OnMouseDblClick(10, 10, none);
    EXPECT_DOUBLE_EQ(knob->GetValue(), 0.5) << "default 5 of 0 ... 10";
    EXPECT_DOUBLE_EQ(plug.GetParam(kEditorKnob)->Value(), 5.0);
    // The fader returns to its default of 0.5 instead of following the pointer, though y = 50 on
    // this track would mean 0.55.
    gui.OnMouseDblClick(110, 50, none);
    EXPECT_DOUBLE_EQ(fader->GetValue(), 0.5);
    EXPECT_DOUBLE_EQ(plug.GetParam(kLevel)->Value(), 0.5);
    gui.OnMouseDblClick(205, 5, none);
    EXPECT_EQ(sw->GetValue(), 1.0) << "a switch steps on a double-click as on any click";

    IMouseMod shift;
    shift.S = true;
    gui.OnMouseWheel(10, 10, none, 3);
    EXPECT_NEAR(knob->GetValue(), 0.53, 1e-12);
    // With Shift a wheel step is 0.001, so two steps down take 0.53 to 0.528, which is 5.28 on the
    // 0 to 10 parameter.
    gui.OnMouseWheel(10, 10, shift, -2);
    EXPECT_NEAR(knob->GetValue(), 0.528, 1e-12);
    EXPECT_NEAR(plug.GetParam(kEditorKnob)->Value(), 5.28, 1e-9);
    // 60 steps of 0.01 would take 0.5 to -0.1; the wheel is limited to the range just as dragging
    // is.
    gui.OnMouseWheel(110, 50, none, -60);
    EXPECT_EQ(fader->GetValue(), 0.0);
    gui.OnMouseWheel(205, 5, none, 1);
    EXPECT_EQ(sw->GetValue(), 1.0) << "switches ignore the wheel";
}

TEST_F(Editor, FaderFineDragMovesByATenthOfThePointer)
{
    // 110-pixel track, 10-pixel handle: 100 pixels of travel.
    auto* fader = new IFaderControl(&plug, 0, 0, 110, kLevel, Frames(20, 10, 1));
    gui.AttachControl(fader);
    fader->SetValueFromPlug(0.5);
    IMouseMod shift;
    shift.S = true;
    // A plain press at y = 5 would set 1.0, as that is the handle's centre at the top of the
    // track. A fine press only marks where the relative movement starts.
    gui.OnMouseDown(10, 5, shift);
    EXPECT_DOUBLE_EQ(fader->GetValue(), 0.5) << "a fine press does not jump to the pointer";
    // 20 of 100 pixels is 0.2 of the range, and a tenth of that is 0.02.
    gui.OnMouseDrag(10, -15, shift); // 20 pixels up
    EXPECT_NEAR(fader->GetValue(), 0.52, 1e-12);
    EXPECT_NEAR(plug.GetParam(kLevel)->Value(), 0.52, 1e-12);
    // The modifier is read at each drag event, not only at the press, so one drag can switch
    // between relative and direct movement. At y = 55 the direct value is 1 - 50 / 100 = 0.5.
    gui.OnMouseDrag(10, 55, none); // without Shift the handle snaps under the pointer again
    EXPECT_NEAR(fader->GetValue(), 0.5, 1e-12);
    gui.OnMouseUp(10, 55, none);
}

TEST_F(Editor, SwitchClicksStepAndContactsSpringBack)
{
    auto* sw = new ISwitchControl(&plug, 0, 0, kSwitch, Frames(24, 48, 2));
    auto* contact = new IContactControl(&plug, 30, 0, kEditorOnly, Frames(24, 48, 2));
    gui.AttachControl(sw);
    gui.AttachControl(contact);
    EXPECT_EQ(sw->GetRECT(), IRECT(0, 0, 24, 24));
    std::vector<double> switchValues, contactValues;
    for (int i = 0; i < 2; ++i)
    {
        gui.OnMouseDown(5, 5, none);
        gui.OnMouseUp(5, 5, none);
        switchValues.push_back(plug.GetParam(kSwitch)->Value());
    }
    gui.OnMouseDown(35, 5, none);
    contactValues.push_back(plug.GetParam(kEditorOnly)->Value());
    EXPECT_EQ(contact->GetValue(), 1.0);
    gui.OnMouseUp(35, 5, none);
    contactValues.push_back(plug.GetParam(kEditorOnly)->Value());
    EXPECT_EQ(switchValues, (std::vector<double>{1.0, 0.0}));
    EXPECT_EQ(contactValues, (std::vector<double>{1.0, 0.0}));
    EXPECT_EQ(contact->GetValue(), 0.0);
    // Two clicks on the switch make two reports, and so does a single click on the contact,
    // because its press and release each count.
    EXPECT_EQ(Reports(plug, kSwitch), 2);
    EXPECT_EQ(Reports(plug, kEditorOnly), 2);
}

TEST_F(Editor, ValuesSetFromAnotherThreadWhileTheEditorDraws)
{
    // The audio thread sets values, texts and visibility while the editor thread draws;
    // whatever it last set is what the next pass shows.
    const Bitmap bitmap(testimages::FlatFrames(4, 4, {0xFF000000u, 0xFF0000FFu, 0xFF00FF00u}));
    auto* meter = new IBitmapControl(&plug, 0, 0, testimages::Record(bitmap, 3));
    auto* text = new ITextControl(&plug, IRECT(10, 0, 60, 16), IText());
    gui.AttachControl(meter);
    gui.AttachControl(text);
    std::atomic<bool> done{false};
    std::thread audio(
        [&]
        {
            for (int i = 0; i < 4000; ++i)
            {
                // Cycles through 0, 0.5 and 1, one value for each of the three frames.
                meter->SetValueFromPlug((i % 3) / 2.0);
                meter->Hide(i % 7 == 0);
                text->SetTextFromPlug(i % 2 ? "1.00 x" : "-oo  dB");
            }
            // The last state must be visible and have a known value, since the pixel check depends
            // on it: 0.5 selects the middle frame, whose colour is 0xFF0000FF.
            meter->Hide(false);
            meter->SetValueFromPlug(0.5);
            done.store(true);
        });
    while (!done.load()) gui.RedrawDirtyControls();
    // The thread uses the test's local variables by reference, so it must have ended before they
    // go. Joining also makes its last writes visible to the pass that follows.
    audio.join();
    // The loop above may end with a pass that began before the final value was set, so one more
    // pass is needed to show it.
    gui.RedrawDirtyControls();
    EXPECT_EQ(gui.GetSurface().Pixel(1, 1), 0xFF0000FFu);
}

TEST_F(Editor, ClampLimitsUserValues)
{
    auto* knob = new IKnobMultiControl(&plug, 0, 0, kLevel, Frames(40, 400, 10));
    // The limits hold for user input only: 0.95 is cut to 0.8 before it is stored, so the knob and
    // the parameter agree. Values coming from the instance are not limited.
    knob->Clamp(0.2, 0.8);
    gui.AttachControl(knob);
    knob->SetValueFromUserInput(0.95);
    EXPECT_DOUBLE_EQ(knob->GetValue(), 0.8);
    EXPECT_DOUBLE_EQ(plug.GetParam(kLevel)->Value(), 0.8);
    knob->SetValueFromPlug(0.95);
    EXPECT_DOUBLE_EQ(knob->GetValue(), 0.95) << "the instance's own value is shown as it is";
}

TEST_F(Editor, TextControlAndTooltips)
{
    auto* text = new ITextControl(&plug, IRECT(0, 0, 50, 14), IText(), "start");
    text->SetTooltip("Level readout");
    gui.AttachControl(text);
    // Clears the dirty flag a new control starts with, so the checks below see only what setting
    // the text does.
    gui.OnTimerTick();
    text->SetTextFromPlug("start");
    EXPECT_FALSE(text->IsDirty()) << "the same text needs no redraw";
    text->SetTextFromPlug("-oo  dB");
    EXPECT_STREQ(text->GetText(), "-oo  dB");
    EXPECT_TRUE(text->IsDirty());
    // A null text counts as empty, so GetText() can still be used as a string afterwards.
    text->SetTextFromPlug(nullptr);
    EXPECT_STREQ(text->GetText(), "");
    EXPECT_STREQ(gui.TooltipAt(5, 5), "Level readout");
    gui.EnableTooltips(false);
    // Switching tooltips off hides the text from the query; the same point had a tooltip just
    // before.
    EXPECT_EQ(gui.TooltipAt(5, 5), nullptr);
}

TEST_F(Editor, FileSelectorPromptsStoreThePathStepTheValueAndReport)
{
    OffscreenBackend backend(&gui);
    auto* selector = new IFileSelectorControl(&plug, IRECT(0, 0, 20, 20), kEditorOnly, IBitmap());
    gui.AttachControl(selector);
    // Queues the answer before the press, because this back end answers during the prompt itself.
    // When OnMouseDown returns, the path, value and report are already in place.
    backend.AnswerFilePrompt("/music/a.wav");
    gui.OnMouseDown(5, 5, none);
    EXPECT_EQ(backend.FilePrompts(), 1);
    EXPECT_EQ(selector->GetLastSelectedFileForPlug(), "/music/a.wav");
    EXPECT_EQ(selector->GetValue(), 1.0);
    EXPECT_EQ(plug.GetParam(kEditorOnly)->Value(), 1.0);
    EXPECT_EQ(plug.log.back(), "change 6");
    plug.ClearLog();
    gui.OnMouseDown(5, 5, none); // nothing queued: the user cancels
    EXPECT_EQ(backend.FilePrompts(), 2);
    // Cancelling clears the path stored by the first prompt but still steps the value, here from 1
    // back to 0, and still reports. A reaction must therefore check for an empty path, or it would
    // have nothing to load.
    EXPECT_EQ(selector->GetLastSelectedFileForPlug(), "") << "the reaction finds no path to load";
    EXPECT_EQ(selector->GetValue(), 0.0);
    EXPECT_EQ(plug.log, (Strings{"change 6"}));
}

TEST_F(Editor, FileSelectorShowsItsSecondFrameWhileTheDialogIsOpen)
{
    // A dialog that answers later, as the platform windows' do: the timer keeps drawing
    // while it is open, and a second press meanwhile opens nothing.
    struct LaterDialog : OffscreenBackend
    {
        using OffscreenBackend::OffscreenBackend;
        int opened = 0;
        // Only counts the request and gives no answer, so the prompt stays open until the test
        // itself calls OnFilePromptDone or OnFilePromptFailed.
        void PromptForFile(int) override { ++opened; }
    };
    LaterDialog dialog(&gui);
    const Bitmap bitmap(testimages::FlatFrames(20, 20, {0xFFFF0000u, 0xFF00FF00u}));
    auto* selector =
        new IFileSelectorControl(&plug, IRECT(0, 0, 20, 20), kEditorOnly, testimages::Record(bitmap, 2));
    gui.AttachControl(selector);
    gui.RedrawDirtyControls();
    EXPECT_EQ(gui.GetSurface().Pixel(5, 5), 0xFFFF0000u);
    gui.OnMouseDown(5, 5, none);
    gui.RedrawDirtyControls();
    EXPECT_EQ(gui.GetSurface().Pixel(5, 5), 0xFF00FF00u);
    EXPECT_TRUE(gui.FilePromptOpen());
    gui.OnMouseDown(5, 5, none);
    EXPECT_EQ(dialog.opened, 1);
    plug.ClearLog();

    gui.OnFilePromptDone("/music/b.wav");
    EXPECT_FALSE(gui.FilePromptOpen());
    EXPECT_EQ(selector->GetLastSelectedFileForPlug(), "/music/b.wav");
    EXPECT_EQ(plug.log, (Strings{"change 6"}));
    gui.RedrawDirtyControls();
    // The value is now 1.0, yet the first frame is shown: the frame follows whether the dialog is
    // open, not the control's value.
    EXPECT_EQ(gui.GetSurface().Pixel(5, 5), 0xFFFF0000u);

    // No dialog could be shown: the selector goes back to its first frame and reports nothing.
    gui.OnMouseDown(5, 5, none);
    // Cleared after the press, so the empty log below is a statement about the failure alone.
    plug.ClearLog();
    gui.OnFilePromptFailed();
    EXPECT_FALSE(gui.FilePromptOpen());
    EXPECT_TRUE(plug.log.empty());
    // A failure differs from a cancel: the value is not stepped and the last path is kept, where a
    // cancel steps the value and empties the path.
    EXPECT_EQ(selector->GetValue(), 1.0);
    EXPECT_EQ(selector->GetLastSelectedFileForPlug(), "/music/b.wav");
    gui.RedrawDirtyControls();
    EXPECT_EQ(gui.GetSurface().Pixel(5, 5), 0xFFFF0000u);
    gui.OnFilePromptDone("/late/answer.wav"); // nothing is open: ignored
    EXPECT_EQ(selector->GetLastSelectedFileForPlug(), "/music/b.wav");
}

TEST_F(Editor, MouseOverIsTrackedOnlyWhenAskedFor)
{
    struct OverControl : IControl
    {
        using IControl::IControl;
        int over = 0, out = 0;
        void OnMouseOver(int, int, const IMouseMod&) override { ++over; }
        void OnMouseOut() override { ++out; }
    };
    auto* control = new OverControl(&plug, IRECT(0, 0, 10, 10));
    gui.AttachControl(control);
    // Tracking is off by default, so this move reaches no control.
    gui.OnMouseOver(5, 5, none);
    EXPECT_EQ(control->over, 0);
    gui.HandleMouseOver(true);
    gui.OnMouseOver(5, 5, none);
    // Moving to a point without a control makes the editor tell the one it left. The two moves
    // thus give one "over" and one "out".
    gui.OnMouseOver(50, 50, none);
    EXPECT_EQ(control->over, 1);
    EXPECT_EQ(control->out, 1);
}

// ---- the value prompt ----

struct PromptCase
{
    const char* name;
    int param;
    const char* typed;
    // When false, the typed text must be refused: the parameter keeps its earlier value, nothing
    // is reported, and the value field below is not read.
    bool changes;
    double value; // the parameter's real value afterwards, when it changes
};

class ValuePrompt : public Editor, public ::testing::WithParamInterface<PromptCase>
{
};

TEST_P(ValuePrompt, TypedTextSetsTheParameterThroughTheEditor)
{
    const PromptCase& row = GetParam();
    OffscreenBackend backend(&gui);
    auto* control = new IControl(&plug, IRECT(10, 10, 50, 30), row.param);
    gui.AttachControl(control);
    // Read before the prompt opens, so a refused text can be compared with whatever the
    // parameter's default is.
    const double before = plug.GetParam(row.param)->Value();

    gui.PromptUserInput(control);
    ASSERT_TRUE(backend.ValuePromptOpen());
    EXPECT_EQ(backend.ValuePrompts(), 1);
    EXPECT_EQ(backend.ValuePromptRect().L, 10);
    EXPECT_EQ(backend.ValuePromptRect().B, 30);
    // The prompt opens with the text the parameter displays for its current value, so the user
    // edits that and does not start from an empty field.
    EXPECT_EQ(backend.ValuePromptText(), plug.GetParam(row.param)->GetDisplayForHost());
    plug.ClearLog();

    gui.OnValuePromptDone(row.typed);
    EXPECT_FALSE(backend.ValuePromptOpen());
    if (row.changes)
    {
        EXPECT_DOUBLE_EQ(plug.GetParam(row.param)->Value(), row.value);
        EXPECT_EQ(plug.log, (Strings{"change " + std::to_string(row.param)}));
        // The control takes the value the parameter ended up with. For "7" that is the limited
        // 1.0, not the number typed.
        EXPECT_DOUBLE_EQ(control->GetValue(), plug.GetParam(row.param)->GetNormalized());
    }
    else
    {
        EXPECT_EQ(plug.GetParam(row.param)->Value(), before);
        EXPECT_TRUE(plug.log.empty());
    }
}

// The whole text must be a number apart from surrounding blanks, so "0.3x" and "0,3" are refused
// and not read as 0.3 or 0. "inf" and "nan" need refusing separately, since common number parsing
// accepts them. A number out of range is limited, and a parameter with display texts also takes
// one of those, in any case.
INSTANTIATE_TEST_SUITE_P(Table, ValuePrompt,
                         ::testing::Values(PromptCase{"Number", kLevel, "0.25", true, 0.25},
                                           PromptCase{"BlanksAroundAndPlusSign", kPitch, "  +0.5 ", true,
                                                      0.5},
                                           PromptCase{"Negative", kPitch, "-0.75", true, -0.75},
                                           PromptCase{"AboveTheRangeIsClamped", kLevel, "7", true, 1.0},
                                           PromptCase{"EditorOnlyParameter", kEditorKnob, "10", true, 10.0},
                                           PromptCase{"DisplayTextInAnyCase", kMode, "c", true, 2.0},
                                           PromptCase{"BooleanByItsText", kSwitch, "on", true, 1.0},
                                           PromptCase{"Empty", kLevel, "", false, 0.0},
                                           PromptCase{"NotANumber", kLevel, "loud", false, 0.0},
                                           PromptCase{"TrailingJunk", kLevel, "0.3x", false, 0.0},
                                           PromptCase{"CommaDecimal", kLevel, "0,3", false, 0.0},
                                           PromptCase{"Infinity", kLevel, "inf", false, 0.0},
                                           PromptCase{"NaN", kLevel, "nan", false, 0.0}),
                         [](const ::testing::TestParamInfo<PromptCase>& info)
                         { return std::string(info.param.name); });

TEST_F(Editor, ValuePromptCancelsWithdrawsAndNeedsAParameter)
{
    OffscreenBackend backend(&gui);
    auto* bound = new IControl(&plug, IRECT(10, 10, 50, 30), kLevel);
    auto* unbound = new IControl(&plug, IRECT(60, 10, 90, 30));
    gui.AttachControl(bound);
    gui.AttachControl(unbound);
    const double before = plug.GetParam(kLevel)->Value();

    // A control bound to no parameter has nothing to set, so the request ends before it reaches
    // the back end.
    gui.PromptUserInput(unbound);
    EXPECT_FALSE(gui.ValuePromptOpen());
    EXPECT_EQ(backend.ValuePrompts(), 0);

    gui.PromptUserInput(bound);
    gui.OnValuePromptCancelled();
    EXPECT_FALSE(gui.ValuePromptOpen());
    // Once cancelled, the editor no longer has a control waiting for an answer, so a text that
    // arrives late changes nothing.
    gui.OnValuePromptDone("0.9"); // a late answer after the cancel
    EXPECT_EQ(plug.GetParam(kLevel)->Value(), before);

    // Without a back end nothing can be typed, so nothing opens.
    gui.SetBackend(nullptr);
    gui.PromptUserInput(bound);
    EXPECT_FALSE(gui.ValuePromptOpen());
    // Attaches the back end again, so the test ends with the editor and the back end connected as
    // they were at the start.
    gui.SetBackend(&backend);
}

} // namespace

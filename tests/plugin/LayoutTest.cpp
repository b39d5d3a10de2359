// The editor the instance builds: every control in creation order with its kind, place,
// image, parameter and tooltip, the references the reactions use, and what the reactions
// and the render do to the real controls (hiding, tooltips, drops, restores, the file
// name). The pictures are checked through the binary (tests/binary/EditorHostTest.cpp).
#include "PluginRig.h"
#include "support/InstanceEditor.h"

#include "editor/ControlFactory.h"
#include "editor/EditorLayout.h"
#include "editor/controls/RegionSelector.h"
#include "editor/controls/SpectrographDisplay.h"
#include "editor/controls/VolumeEnvelopeControl.h"
#include "editor/controls/WaveformDisplay.h"
#include "editor/controls/WaveformNavigator.h"
#include "host/IGraphics.h"
#include "host/platform/offscreen/OffscreenBackend.h"
#include "support/AllocationCounter.h"
#include "support/TestWav.h"

#include <cstdio>
#include <set>
#include <string>

namespace
{

// The kinds a table row can name. IsKind() turns each one into a dynamic_cast, so a new kind needs
// its own case there; without one every row that uses it fails at the final return false.
enum class Kind
{
    Knob,
    Text,
    Bitmap,
    Switch,
    Contact,
    Fader,
    FileSelector,
    Waveform,
    Selector,
    Envelope,
    Spectrograph,
    Navigator
};

// What one control must look like. Nothing in the row says which slot it describes: that follows
// from its position in kRows alone, so rows cannot be sorted or grouped. kRows[16], the "Playback
// Rate Nominal" fader, is slot 17, and other tests here use such slot numbers as literals, so
// inserting a row shifts the numbers they need for all later controls.
struct Row
{
    Kind kind;
    int image;       // 0: none
    IRECT rect;      // a fader: its track's start and the handle's size
    int param;       // -1: none
    const char* tip; // "" for none
};

// Part of the layout's table, in creation order (index + 1 is the control's slot).
const Row kRows[kLayoutControlCount] = {
    {Kind::Knob, 131, {653, 48, 693, 88}, kLevel, "Level"},
    {Kind::Text, 0, {639, 112, 699, 128}, -1, ""},
    {Kind::Bitmap, 127, {624, 96, 628, 104}, -1, ""},
    {Kind::Bitmap, 127, {632, 96, 636, 104}, -1, ""},
    {Kind::Switch, 103, {626, 610, 640, 624}, kMeters, "Show Meters"},
    {Kind::Switch, 103, {626, 588, 640, 602}, kTooltips, "Show Tooltips"},
    {Kind::FileSelector, 101, {12, 40, 42, 60}, kFileLoad, "Load File"},
    {Kind::Switch, 105, {60, 40, 84, 64}, kAudition, "Audition"},
    {Kind::Waveform, 0, {100, 32, 600, 102}, -1, "Sample Waveform"},
    {Kind::Selector, 0, {100, 16, 600, 30}, kSelect, "Region Select"},
    {Kind::Envelope, 0, {94, 26, 606, 108}, kVolumeEnvelope, "Sample Waveform"},
    {Kind::Text, 0, {100, 110, 500, 126}, -1, ""},
    {Kind::Bitmap, 106, {0, 0, 164, 40}, -1, ""},
    {Kind::Waveform, 0, {100, 216, 600, 266}, -1, "Transient Contour"},
    {Kind::Knob, 108, {53, 236, 85, 268}, kTrScale, "Contour Adjust"},
    {Kind::Spectrograph, 0, {100, 405, 600, 625}, -1, "Spectrograph"},
    {Kind::Fader, 102, {120, 152, 24, 24}, kRateNom, "Playback Rate Nominal"},
    {Kind::Text, 0, {560, 156, 640, 172}, -1, ""},
    {Kind::Fader, 102, {120, 182, 24, 24}, kRateTran, "Playback Rate Transient"},
    {Kind::Text, 0, {560, 186, 640, 202}, -1, ""},
    {Kind::Switch, 113, {34, 187, 48, 201}, kRateSame, "Vary Playback Rate on Transients"},
    {Kind::Switch, 103, {526, 136, 540, 150}, kRateXtrm, "Extreme Range"},
    {Kind::Bitmap, 107, {120, 175, 520, 183}, -1, ""},
    {Kind::Switch, 103, {170, 315, 184, 329}, kBlurPure, "Pure"},
    {Kind::Fader, 102, {120, 340, 24, 24}, kBlurNom, "Blur Amount Nominal"},
    {Kind::Text, 0, {560, 344, 640, 360}, -1, ""},
    {Kind::Fader, 102, {120, 370, 24, 24}, kBlurTran, "Blur Amount Transient"},
    {Kind::Text, 0, {560, 374, 640, 390}, -1, ""},
    {Kind::Switch, 113, {34, 374, 48, 388}, kBlurSame, "Vary Blur Amount on Transients"},
    {Kind::Knob, 108, {26, 420, 58, 452}, kPitch, "Pitch"},
    {Kind::Switch, 130, {10, 420, 22, 432}, kSemiton, "Restrict to Semitones"},
    {Kind::Text, 0, {64, 420, 144, 436}, -1, ""},
    {Kind::Switch, 132, {381, 289, 393, 301}, kWEnab, "Wander Enable"},
    {Kind::Knob, 128, {398, 290, 422, 314}, kWander, "Wander Factor"},
    {Kind::Knob, 128, {435, 290, 459, 314}, kWStay, "Wander Time"},
    {Kind::Knob, 129, {474, 290, 498, 314}, kWPref, "Wander Preference"},
    {Kind::Switch, 117, {104, 278, 128, 302}, kPlay, "Play"},
    {Kind::Switch, 118, {134, 278, 158, 302}, kPause, "Pause"},
    {Kind::Contact, 119, {164, 278, 188, 302}, kStop, "Stop"},
    {Kind::Switch, 123, {214, 278, 238, 302}, kHostSync, "Host Sync"},
    {Kind::Contact, 120, {519, 278, 543, 302}, kPosBegin, "Jump to Beginning"},
    {Kind::Contact, 122, {547, 278, 571, 302}, kPosRand, "Jump to Random"},
    {Kind::Contact, 121, {575, 278, 599, 302}, kPosEnd, "Jump to End"},
    {Kind::Switch, 125, {266, 278, 296, 302}, kRev, "Reverse"},
    {Kind::Switch, 126, {298, 278, 328, 302}, kFwdRev, "Fwd <-> Rev"},
    {Kind::Switch, 124, {330, 278, 360, 302}, kFwd, "Forward"},
    {Kind::Switch, 130, {12, 480, 24, 492}, kHEnab1, "Enable Harmony 1"},
    {Kind::Switch, 130, {37, 480, 49, 492}, kHEnab2, "Enable Harmony 2"},
    {Kind::Switch, 130, {62, 480, 74, 492}, kHEnab3, "Enable Harmony 3"},
    {Kind::Fader, 116, {10, 502, 18, 18}, kHGain1, "Level Harmony 1"},
    {Kind::Fader, 116, {34, 502, 18, 18}, kHGain2, "Level Harmony 2"},
    {Kind::Fader, 116, {58, 502, 18, 18}, kHGain3, "Level Harmony 3"},
    {Kind::Navigator, 0, {508, 112, 558, 124}, kScroll, "Scroll"},
    {Kind::Contact, 133, {562, 112, 574, 124}, kZoomIn, "Zoom In"},
    {Kind::Knob, 135, {578, 112, 588, 124}, kZoom, "Zoom Drag"},
    {Kind::Contact, 134, {592, 112, 604, 124}, kZoomOut, "Zoom Out"},
    {Kind::Bitmap, 138, {7, 29, 93, 61}, -1, ""},
};

// Searches the bitmap table by image id and gives the frame count it lists. An id that is not in
// the table gives 0, which then fails against the frame count of the control's real bitmap.
int Frames(int image)
{
    for (int32_t i = 0; i < kBitmapTableRows; ++i)
        if (kBitmapTable[i].id == image) return kBitmapTable[i].frames;
    return 0;
}

// Tells whether a control's class fits the kind a row names. A dynamic_cast also accepts derived
// classes, so the broader kinds rule out the narrower ones by hand: without that, a switch would
// pass as a plain bitmap. A null pointer fits no kind.
bool IsKind(IControl* c, Kind kind)
{
    switch (kind)
    {
    case Kind::Knob:
        return dynamic_cast<IKnobMultiControl*>(c) != nullptr;
    case Kind::Text:
        return dynamic_cast<ITextControl*>(c) != nullptr;
    case Kind::Bitmap: // a plain bitmap: no switch, knob or contact
        return dynamic_cast<IBitmapControl*>(c) && !dynamic_cast<ISwitchControl*>(c) &&
               !dynamic_cast<IKnobMultiControl*>(c);
    case Kind::Switch:
        // A contact passes the switch cast as well, so it has to be excluded here. Otherwise a row
        // that says Switch would accept a momentary contact such as "Stop".
        return dynamic_cast<ISwitchControl*>(c) && !dynamic_cast<IContactControl*>(c);
    case Kind::Contact:
        return dynamic_cast<IContactControl*>(c) != nullptr;
    case Kind::Fader:
        return dynamic_cast<IFaderControl*>(c) != nullptr;
    case Kind::FileSelector:
        return dynamic_cast<IFileSelectorControl*>(c) != nullptr;
    case Kind::Waveform:
        return dynamic_cast<WaveformDisplay*>(c) != nullptr;
    case Kind::Selector:
        return dynamic_cast<RegionSelector*>(c) != nullptr;
    case Kind::Envelope:
        return dynamic_cast<VolumeEnvelopeControl*>(c) != nullptr;
    case Kind::Spectrograph:
        return dynamic_cast<SpectrographDisplay*>(c) != nullptr;
    case Kind::Navigator:
        return dynamic_cast<WaveformNavigator*>(c) != nullptr;
    }
    // Every enumerator returns in the switch above, so this is reached only by a value outside
    // them.
    return false;
}

bool SameRect(const IRECT& a, const IRECT& b)
{
    return a.L == b.L && a.T == b.T && a.R == b.R && a.B == b.B;
}

// Gives the tests access by slot to the editor that the rig's instance owns. Gui() dereferences
// GetGUI() directly, so the editor has to exist before a test body runs.
class Layout : public PluginTest
{
protected:
    IGraphics& Gui() { return *plug.GetGUI(); }
    IControl* Slot(int slot) { return Gui().GetControl(slot); }
    // Collects the slots of all hidden controls, the background's slot 0 included. Tests compare
    // the whole set, so a control that is hidden by mistake fails them just as one that should be
    // hidden and is not.
    std::set<int> HiddenSlots()
    {
        std::set<int> hidden;
        for (int i = 0; i < Gui().NControls(); ++i)
            if (Gui().GetControl(i)->IsHidden()) hidden.insert(i);
        return hidden;
    }
};

TEST_F(Layout, EveryControlInCreationOrderWithItsKindPlaceImageParameterAndTooltip)
{
    ASSERT_EQ(Gui().Width(), 720);
    ASSERT_EQ(Gui().Height(), 650);
    // One more than the table has rows, because the background picture takes slot 0. This is an
    // ASSERT since the loop below indexes slots up to kLayoutControlCount.
    ASSERT_EQ(Gui().NControls(), kLayoutControlCount + 1);
    auto* background = dynamic_cast<IBitmapControl*>(Slot(0));
    ASSERT_NE(background, nullptr);
    EXPECT_TRUE(SameRect(background->GetRECT(), IRECT(0, 0, 720, 650)));
    EXPECT_EQ(background->ParamIdx(), -1);

    for (int i = 0; i < kLayoutControlCount; ++i)
    {
        const Row& row = kRows[i];
        // Names the slot, not the row index, in a failure message, so "control 17" is the row at
        // index 16.
        SCOPED_TRACE("control " + std::to_string(i + 1));
        IControl* c = Slot(i + 1);
        ASSERT_TRUE(IsKind(c, row.kind));
        EXPECT_EQ(c->ParamIdx(), row.param);
        EXPECT_STREQ(c->GetTooltip(), row.tip);
        // For a fader the row's R and B hold the handle's width and height, not edges, so the
        // general rectangle check must be skipped. With {120, 152, 24, 24}, W() would give 24 -
        // 120 = -96. The static_cast is sound because IsKind() has already been asserted.
        if (row.kind == Kind::Fader)
        {
            auto* fader = static_cast<IFaderControl*>(c);
            EXPECT_EQ(c->GetRECT().L, row.rect.L);
            EXPECT_EQ(c->GetRECT().T, row.rect.T);
            // The image decides what is expected of the fader: the three harmony levels use 116
            // and run 100 pixels vertically, the rate and blur faders use 102 and run 400 pixels
            // horizontally. A fader row with a third image would be taken for a horizontal one.
            const bool vertical = row.image == 116;
            EXPECT_EQ(fader->Direction(), vertical ? IFaderControl::kVertical : IFaderControl::kHorizontal);
            EXPECT_EQ(fader->Length(), vertical ? 100 : 400);
            const IRECT handle = fader->GetHandleRECT(0.0);
            EXPECT_EQ(handle.W(), row.rect.R);
            EXPECT_EQ(handle.H(), row.rect.B);
            continue;
        }
        EXPECT_TRUE(SameRect(c->GetRECT(), row.rect))
            << c->GetRECT().L << "," << c->GetRECT().T << "," << c->GetRECT().R << "," << c->GetRECT().B;
        // One frame of the picture must fill the control exactly, whatever the number of frames.
        // For slot 5 the row gives 640 - 626 = 14 wide and 624 - 610 = 14 high, so the bitmap must
        // be 14 wide with a frame height of 14.
        if (auto* bitmap = dynamic_cast<IBitmapControl*>(c))
        {
            EXPECT_EQ(bitmap->Bitmap().N, Frames(row.image));
            EXPECT_EQ(bitmap->Bitmap().W, row.rect.W());
            EXPECT_EQ(bitmap->Bitmap().FrameHeight(), row.rect.H());
        }
        if (auto* knob = dynamic_cast<IKnobMultiControl*>(c))
        {
            EXPECT_EQ(knob->Gearing(), 4.0);
        }
    }
}

TEST_F(Layout, TheInstanceReferencesTheControlsItUpdates)
{
    const EditorControls& c = ControlsOf(plug);
    // Pairs each reference with the slot it must point at, compared by address. A reference to a
    // neighbour of the same class would therefore fail too, for instance the left and right meters
    // swapped. Slots count the background, so pitchReadout at 32 is kRows[31].
    const std::pair<const IControl*, int> refs[] = {
        {c.levelReadout, 2},
        {c.meterLeft, 3},
        {c.meterRight, 4},
        {c.fileSelector, 7},
        {c.auditionSwitch, 8},
        {c.waveformDisplay, 9},
        {c.regionSelector, 10},
        {c.envelopeControl, 11},
        {c.fileNameReadout, 12},
        {c.progressBar, 13},
        {c.contourDisplay, 14},
        {c.contourKnob, 15},
        {c.spectrographDisplay, 16},
        {c.rateNominalReadout, 18},
        {c.rateTransientFader, 19},
        {c.rateTransientReadout, 20},
        {c.rateNeedle, 23},
        {c.pureSwitch, 24},
        {c.blurNominalFader, 25},
        {c.blurNominalReadout, 26},
        {c.blurTransientFader, 27},
        {c.blurTransientReadout, 28},
        {c.varyBlurSwitch, 29},
        {c.pitchReadout, 32},
        {c.playSwitch, 37},
        {c.pauseSwitch, 38},
        {c.reverseSwitch, 44},
        {c.forwardReverseSwitch, 45},
        {c.forwardSwitch, 46},
        {c.navigator, 53},
        {c.zoomKnob, 55},
        {c.bypassIndicator, 57},
    };
    for (const auto& [control, slot] : refs) EXPECT_EQ(control, Slot(slot)) << "slot " << slot;

    // The own controls as the layout sets them up.
    EXPECT_EQ(c.waveformDisplay->Mode(), WaveformDisplay::kWaveformMode);
    EXPECT_TRUE(c.waveformDisplay->ShowsRegion());
    const WaveformDisplay::Colors& w = c.waveformDisplay->GetColors();
    EXPECT_EQ(w.region.A, 127);
    EXPECT_EQ(w.region.R, 40);
    EXPECT_EQ(w.region.G, 123);
    EXPECT_EQ(w.region.B, 155);
    EXPECT_EQ(w.border.R, 127);
    EXPECT_EQ(c.contourDisplay->Mode(), WaveformDisplay::kContourMode);
    EXPECT_FALSE(c.contourDisplay->ShowsRegion());
    EXPECT_EQ(c.contourDisplay->GetColors().border.G, 127);
    EXPECT_EQ(c.navigator->Target(), c.waveformDisplay);
    EXPECT_FALSE(c.regionSelector->HasOutline()) << "the layout turns the selector's outline off";

    // Tooltips, mouse-over and single-file drops on; the editor is the instance's.
    EXPECT_TRUE(Gui().TooltipsEnabled());
    EXPECT_TRUE(Gui().HandlesMouseOver());
    EXPECT_TRUE(Gui().FileDropsEnabled());
    EXPECT_EQ(Gui().GetPlug(), &plug);
}

TEST_F(Layout, OnlyTheProgressBarAndTheBypassIndicatorStartHidden)
{
    // Slot 13 is the progress bar and slot 57 the bypass indicator, the last control of the
    // layout.
    EXPECT_EQ(HiddenSlots(), (std::set<int>{13, 57}));
}

// The switch may only touch the readouts and meters. Slots 13 and 57 were hidden before and appear
// in both sets, so switching the meters back on must not reveal the progress bar or the bypass
// indicator along with the other eight.
TEST_F(Layout, MetersOffHidesExactlyTheEightReadoutsAndMeters)
{
    HostWrite(kMeters, 0);
    // Level readout, both meters, rate and blur readouts, pitch readout.
    EXPECT_EQ(HiddenSlots(), (std::set<int>{2, 3, 4, 13, 18, 20, 26, 28, 32, 57}));
    HostWrite(kMeters, 1);
    EXPECT_EQ(HiddenSlots(), (std::set<int>{13, 57}));
}

TEST_F(Layout, ShowTooltipsSwitchStopsAndRestoresTooltips)
{
    OffscreenBackend screen(&Gui());
    // The point (670, 60) lies inside the level knob, 653 to 693 by 48 to 88. The point (630, 592)
    // used below lies inside the tooltip switch, 626 to 640 by 588 to 602.
    ASSERT_STREQ(Gui().TooltipAt(670, 60), "Level");
    Gui().OnMouseDown(630, 592, IMouseMod()); // "Show Tooltips"
    EXPECT_EQ(Value(kTooltips), 0.0);
    EXPECT_EQ(Gui().TooltipAt(670, 60), nullptr);
    // The switch loses its own tooltip too, yet it still takes the click that turns tooltips on
    // again.
    EXPECT_EQ(Gui().TooltipAt(630, 592), nullptr);
    Gui().OnMouseDown(630, 592, IMouseMod());
    EXPECT_EQ(Value(kTooltips), 1.0);
    EXPECT_STREQ(Gui().TooltipAt(670, 60), "Level");
    EXPECT_TRUE(Gui().HandlesMouseOver());
}

TEST_F(Layout, AfterARestoreEveryBoundControlShowsItsRestoredValue)
{
    // Another instance's state with a value off the default for every parameter a control shows.
    TestZorvelt source;
    source.OnHostOpen();
    for (int i = 0; i < kParamCount; ++i)
    {
        // The new value always differs from the old one: above 0.5 it becomes 0.25, otherwise
        // 0.75, so a parameter at exactly 0.5 moves to 0.75. "Load File" is left out; a write to
        // it is an action and reads back 0.
        IParam* p = source.GetParam(i);
        if (p && i != kFileLoad) p->SetNormalized(p->GetNormalized() > 0.5 ? 0.25 : 0.75);
    }
    void* data = nullptr;
    const int size = source.GetChunkForHost(&data, false);
    ASSERT_GT(size, 0);
    // Copies the chunk into memory the test owns, so the restore below does not read from a buffer
    // handed out by the other instance.
    const std::vector<uint8_t> chunk(static_cast<const uint8_t*>(data),
                                     static_cast<const uint8_t*>(data) + size);

    ASSERT_TRUE(plug.SetChunkFromHost(chunk.data(), static_cast<int>(chunk.size()), false));
    int bound = 0;
    // Starts at 1 to pass over the background, which has no parameter. Controls with a parameter
    // index of -1 are skipped and not counted.
    for (int i = 1; i < Gui().NControls(); ++i)
    {
        IControl* c = Gui().GetControl(i);
        if (c->ParamIdx() < 0) continue;
        ++bound;
        SCOPED_TRACE("control " + std::to_string(i));
        // Exact equality is meant: the control holds the same normalised number as its parameter,
        // not one that was converted on the way.
        EXPECT_EQ(c->GetValue(), plug.GetParam(c->ParamIdx())->GetNormalized());
        // "Load File" and "Zoom" are held only to this instance's own parameter above, not to the
        // value in the source.
        if (c->ParamIdx() != kFileLoad && c->ParamIdx() != kZoom)
        {
            EXPECT_EQ(c->GetValue(), source.GetParam(c->ParamIdx())->GetNormalized());
        }
    }
    // Of the 57 rows in the table 15 have no parameter, which leaves 42. The count keeps the loop
    // from passing just because it found few bound controls.
    EXPECT_EQ(bound, 42);
}

// HostWrite() takes the parameter's own value while a control holds the normalised one. For pitch,
// which runs from -1 to 1, a write of -0.5 gives (-0.5 + 1) / 2 = 0.25 on the knob in slot 30.
TEST_F(Layout, AHostWriteMovesTheBoundControl)
{
    HostWrite(kRateNom, 0.5);
    EXPECT_EQ(Slot(17)->GetValue(), 0.5);
    HostWrite(kPitch, -0.5);
    EXPECT_EQ(Slot(30)->GetValue(), 0.25);
}

TEST_F(Layout, DroppingTwoFilesShowsTheMessageAndTheClipPlaysOn)
{
    OffscreenBackend screen(&Gui());
    GiveSilentClip(8192);
    // Kept so that the rejected drop can be shown to leave the loaded path alone.
    const std::string loaded = plug.FilePath();
    EditorWrite(kPlay, 1);
    Block();
    ASSERT_EQ(plug.Transport().state, kPlaying);

    const std::string dir = testwav::WorkDir(ZORVELT_TEST_WORK_DIR, "Layout");
    ASSERT_TRUE(testwav::WriteSignal(dir + "/a.wav", 4096, 1, 44100));
    ASSERT_TRUE(testwav::WriteSignal(dir + "/b.wav", 4096, 1, 44100));
    Gui().OnFilesDropped({dir + "/a.wav", dir + "/b.wav"});
    ASSERT_EQ(screen.Messages().size(), 1u);
    EXPECT_EQ(screen.Messages()[0], "Dropping multiple files is not supported.");
    // The message alone is not enough: no load may have been started for either file. The block
    // that follows gives the instance a chance to change its path or its transport before both are
    // checked.
    EXPECT_FALSE(plug.Analysis().Busy());
    Block();
    EXPECT_EQ(plug.FilePath(), loaded);
    EXPECT_EQ(plug.Transport().state, kPlaying);

    // One file loads.
    Gui().OnFilesDropped({dir + "/a.wav"});
    // Checked without running a block first, so the drop itself has to start the job.
    EXPECT_TRUE(plug.Analysis().Busy());
}

TEST_F(Layout, FileNameLabelShowsFiftyCharactersWholeAndCutsTheFiftyFirst)
{
    // Paths relative to the working folder, so that their length is the test's to choose.
    for (size_t length : {50u, 51u})
    {
        SCOPED_TRACE(length);
        const std::string path = std::string(length - 4, 'n') + ".wav";
        ASSERT_TRUE(testwav::WriteSignal(path, 4096, 1, 44100));
        {
            // The load is requested under the instance's mutex, and the braces release it before
            // the blocks below run.
            MutexLock lock(&plug.Mutex());
            plug.RequestLoad(path.c_str());
        }
        // The limit of 1000 blocks keeps a job that never ends from hanging the test.
        for (int i = 0; i < 1000 && plug.Analysis().Busy(); ++i) Block();
        const std::string shown = ControlsOf(plug).fileNameReadout->GetText();
        // Longer paths lose their beginning, not their end. At 51 characters the first is dropped
        // and three dots go in front, which gives 3 + 50 = 53 characters, so the cut text is
        // longer than the longest path shown whole.
        EXPECT_EQ(shown, length == 50 ? path : "..." + path.substr(1));
        EXPECT_EQ(shown.size(), length == 50 ? 50u : 53u);
        std::remove(path.c_str());
    }
}

TEST_F(Layout, RenderMovesTheMetersAndTheNeedleAndTheJobTheProgressBar)
{
    const std::vector<double> tone = testwav::Signal(44100, 1, 44100);
    // A live host: the job's worker goes a few steps between the host's calls.
    plug.offline = false;
    // The gate has to be closed before the load is requested. Otherwise the worker could run
    // through the whole job before the loop below sees the progress bar at all.
    plug.Analysis().CloseStepGateForTests();
    {
        const std::string dir = testwav::WorkDir(ZORVELT_TEST_WORK_DIR, "Layout");
        ASSERT_TRUE(testwav::Write(dir + "/tone.wav", tone, 1, 44100, testwav::Encoding::kFloat64));
        MutexLock lock(&plug.Mutex());
        plug.RequestLoad((dir + "/tone.wav").c_str());
    }
    bool barShown = false;
    double lastProgress = 0.0;
    for (int i = 0; i < 1000 && plug.Analysis().Busy(); ++i)
    {
        plug.Analysis().RunStepsForTests(2);
        // Nine blocks of 512 are 4608 frames, about 0.104 s at 44.1 kHz and so just over one
        // interval. With fewer blocks the bar might not be refreshed between two rounds of steps.
        for (int b = 0; b < 9; ++b) Block(512); // a display interval (0.1 s)
        if (!ControlsOf(plug).progressBar->IsHidden())
        {
            barShown = true;
            // The bar may stand still between two looks but must not go back.
            EXPECT_GE(ControlsOf(plug).progressBar->GetValue(), lastProgress);
            lastProgress = ControlsOf(plug).progressBar->GetValue();
        }
    }
    // Without this the loop could pass with the bar never shown, since its checks run only while
    // the bar is visible.
    EXPECT_TRUE(barShown);
    EXPECT_GT(lastProgress, 0.5);
    EXPECT_TRUE(ControlsOf(plug).progressBar->IsHidden()) << "hidden when the job ends";

    // Outside the extreme range the rate is 10^(-3 v), so a third gives 10^-1 = 0.1.
    HostWrite(kRateNom, 1.0 / 3.0); // 10x slower
    EditorWrite(kPlay, 1);
    for (int i = 0; i < 200; ++i) Block(512);
    EXPECT_GT(ControlsOf(plug).meterLeft->GetValue(), 0.0);
    EXPECT_GT(ControlsOf(plug).meterRight->GetValue(), 0.0);
    EXPECT_GT(ControlsOf(plug).rateNeedle->GetValue(), 0.0);
}

// Once the editor is built, setting and drawing its texts take no memory, ASCII and
// Latin-1 alike: the texts stay on screen when the heap is exhausted later, the label that
// says a file did not fit among them.
TEST_F(Layout, TextsAreSetAndDrawnWithoutTakingMemory)
{
    std::vector<ITextControl*> texts;
    for (int i = 0; i < Gui().NControls(); ++i)
        if (auto* text = dynamic_cast<ITextControl*>(Gui().GetControl(i))) texts.push_back(text);
    // The level, file name, two rate, two blur and pitch readouts: slots 2, 12, 18, 20, 26, 28 and
    // 32.
    ASSERT_EQ(texts.size(), 7u);
    const std::string longPath = "/home/" + std::string(600, 'x') + "/clip.wav";
    // Counting starts here, after the vector and the long path have taken their memory. Anything a
    // later change adds to the setup belongs above this line.
    testsupport::ScopedAllocationCount count;
    ControlsOf(plug).fileNameReadout->SetTextFromPlug("/Musik/Café Ünïcode ½ clip.wav");
    for (ITextControl* text : texts) text->Draw(&Gui());
    ControlsOf(plug).fileNameReadout->SetTextFromPlug(kNoMemoryForFile);
    ControlsOf(plug).fileNameReadout->Draw(&Gui());
    ControlsOf(plug).fileNameReadout->SetTextFromPlug(longPath.c_str()); // cut, never grown
    ControlsOf(plug).fileNameReadout->Draw(&Gui());
    // Has to be read before the next line, which builds strings of its own and would add to the
    // count.
    EXPECT_EQ(count.Count(), 0);
    // The path has 6 + 600 + 9 = 615 characters and the control keeps the first 511. The control
    // itself cuts the end, so the shortening with leading dots that the file name test sees is
    // done before the text reaches it.
    EXPECT_EQ(std::string(ControlsOf(plug).fileNameReadout->GetText()), longPath.substr(0, 511));
}

} // namespace

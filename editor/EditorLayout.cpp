/*
 * Fills a new editor in one pass: the background, then each control through the factory, which
 * attaches it to the editor object that owns it. The creators share one context holding the
 * instance, the editor and the lookup tables. Pointers to controls the instance updates later go
 * into EditorControls; the others are dropped, since the user works them through their parameters.
 * The sample waveform display has to exist before the region selector, the envelope and the
 * navigator, which are built on it.
 */
#include "editor/EditorLayout.h"

#include "contract/ParameterIds.h"
#include "editor/ControlFactory.h"
#include "editor/EditorControls.h"
#include "editor/controls/RegionSelector.h"
#include "editor/controls/SpectrographDisplay.h"
#include "editor/controls/VolumeEnvelopeControl.h"
#include "editor/controls/WaveformDisplay.h"
#include "editor/controls/WaveformNavigator.h"
#include "host/IGraphics.h"
#include "host/IPlugBase.h"

namespace
{

// Handed straight to the editor with its file name, so it doesn't go through the image table the
// creators search.
constexpr int kBackgroundImage = 100;
constexpr const char* kBackgroundFile = "img/Zorvelt-bg.png";
constexpr int kHorizontal = 1;
constexpr int kVertical = 0;
constexpr double kGearing = 4.0;

// Text style ids of the readouts.
constexpr int kFileNameStyle = 4;
// Needs a row in kTextStyleTable; without one the readouts fall back to size 14, black, centred.
constexpr int kReadoutStyle = 6;
constexpr int kLevelStyle = 12;

const IColor kGrey(255, 127, 127, 127);

// The region colour has alpha 127 of 255, so its shading is about half transparent; the other four
// are opaque.
WaveformDisplay::Colors SampleWaveformColors()
{
    WaveformDisplay::Colors colors;
    colors.background = IColor(255, 0, 0, 0);
    colors.border = kGrey;
    colors.cursor = IColor(255, 255, 0, 0);
    colors.region = IColor(127, 40, 123, 155);
    colors.trace = IColor(255, 255, 255, 255);
    return colors;
}

WaveformDisplay::Colors ContourColors()
{
    WaveformDisplay::Colors colors; // the rest stays the display's own
    colors.border = kGrey;
    colors.trace = IColor(255, 255, 255, 255);
    return colors;
}

} // namespace

// The references written to the last argument are borrowed and stay valid as long as the editor
// object. A second call on the same editor would attach a second set of controls and overwrite
// them.
void BuildEditorLayout(IPlugBase& plug, IGraphics& editor, EditorControls& c)
{
    IGraphics* gui = &editor;
    // Comes first so that the background is control 0 and the group numbers below match the
    // control indices. Inserting a control shifts every later index, and kLayoutControlCount has
    // to follow.
    gui->AttachBackground(kBackgroundImage, kBackgroundFile);
    gui->EnableTooltips(true);
    gui->HandleMouseOver(true);
    gui->EnableFileDrops(true);

    // The table members keep their defaults; the two pointers must be set before the first creator
    // runs.
    FactoryContext ctx;
    ctx.instance = &plug;
    ctx.editor = gui;

    // 1 - 8: level, meters, the two switches at the right, loading and audition.
    CreateKnob(ctx, 131, "Level", 653, 48, kLevel, kGearing);
    c.levelReadout = CreateText(ctx, 639, 112, 60, kLevelStyle);
    // The meters have no parameter; their values arrive through ShowMeterLevels.
    c.meterLeft = CreateBitmapControl(ctx, 127, 624, 96);
    c.meterRight = CreateBitmapControl(ctx, 127, 632, 96);
    CreateSwitch(ctx, "Show Meters", 626, 610, kMeters, 103);
    CreateSwitch(ctx, "Show Tooltips", 626, 588, kTooltips, 103);
    c.fileSelector = CreateFileSelector(ctx);
    c.auditionSwitch = CreateSwitch(ctx, "Audition", 60, 40, kAudition, 105);

    // 9 - 16: the clip's views, the file name and the progress bar over them.
    WaveformDisplay* waveform = CreateWaveformDisplay(ctx, 32, 70, "Sample Waveform");
    // The creator starts in contour mode without a region, so the sample view has to change both.
    waveform->SetMode(WaveformDisplay::kWaveformMode);
    waveform->SetShowRegion(true);
    waveform->SetColors(SampleWaveformColors());
    c.waveformDisplay = waveform;
    // Spans x 100 to 600 like the waveform display below it, so both cover the same width.
    c.regionSelector =
        CreateRegionSelector(ctx, IRECT(100, 16, 600, 30), kSelect, 136, 137, "Region Select", waveform);
    c.regionSelector->SetOutline(false);
    // Reaches 6 pixels past the waveform display on every side: that one covers (100, 32, 600,
    // 102), this one (94, 26, 606, 108).
    c.envelopeControl =
        CreateVolumeEnvelope(ctx, IRECT(94, 26, 606, 108), kVolumeEnvelope, 112, "Sample Waveform", waveform);
    c.fileNameReadout = CreateText(ctx, 100, 110, 400, kFileNameStyle);
    c.progressBar = CreateBitmapControl(ctx, 106, 0, 0);
    // Stays hidden until ShowProgress reveals it.
    c.progressBar->Hide(true);
    WaveformDisplay* contour = CreateWaveformDisplay(ctx, 216, 50, "Transient Contour");
    contour->SetMode(WaveformDisplay::kContourMode);
    contour->SetColors(ContourColors());
    c.contourDisplay = contour;
    c.contourKnob = CreateKnob(ctx, 108, "Contour Adjust", 53, 236, kTrScale, kGearing);
    c.spectrographDisplay = CreateSpectrographDisplay(ctx, IRECT(100, 405, 600, 625), "Spectrograph");

    // 17 - 23: playback rate.
    CreateFader(ctx, "Playback Rate Nominal", 120, 152, 400, kRateNom, 102, kHorizontal);
    c.rateNominalReadout = CreateText(ctx, 560, 156, 80, kReadoutStyle);
    // The track runs from x 120 to 520, with its readout at 560. This fader is kept because
    // GreyOut addresses it; the nominal one is not.
    c.rateTransientFader =
        CreateFader(ctx, "Playback Rate Transient", 120, 182, 400, kRateTran, 102, kHorizontal);
    c.rateTransientReadout = CreateText(ctx, 560, 186, 80, kReadoutStyle);
    CreateSwitch(ctx, "Vary Playback Rate on Transients", 34, 187, kRateSame, 113);
    CreateSwitch(ctx, "Extreme Range", 526, 136, kRateXtrm, 103);
    // Starts at the tracks' left end, x 120, and is moved by ShowRateNeedle.
    c.rateNeedle = CreateBitmapControl(ctx, 107, 120, 175);

    // 24 - 29: blur.
    c.pureSwitch = CreateSwitch(ctx, "Pure", 170, 315, kBlurPure, 103);
    // Unlike the rate pair, both blur faders and their readouts can be greyed out, so all four are
    // kept.
    c.blurNominalFader = CreateFader(ctx, "Blur Amount Nominal", 120, 340, 400, kBlurNom, 102, kHorizontal);
    c.blurNominalReadout = CreateText(ctx, 560, 344, 80, kReadoutStyle);
    c.blurTransientFader =
        CreateFader(ctx, "Blur Amount Transient", 120, 370, 400, kBlurTran, 102, kHorizontal);
    c.blurTransientReadout = CreateText(ctx, 560, 374, 80, kReadoutStyle);
    c.varyBlurSwitch = CreateSwitch(ctx, "Vary Blur Amount on Transients", 34, 374, kBlurSame, 113);

    // 30 - 36: pitch and wander.
    CreateKnob(ctx, 108, "Pitch", 26, 420, kPitch, kGearing);
    CreateSwitch(ctx, "Restrict to Semitones", 10, 420, kSemiton, 130);
    c.pitchReadout = CreateText(ctx, 64, 420, 80, kReadoutStyle);
    CreateSwitch(ctx, "Wander Enable", 381, 289, kWEnab, 132);
    CreateKnob(ctx, 128, "Wander Factor", 398, 290, kWander, kGearing);
    CreateKnob(ctx, 128, "Wander Time", 435, 290, kWStay, kGearing);
    CreateKnob(ctx, 129, "Wander Preference", 474, 290, kWPref, kGearing);

    // 37 - 46: transport, jumps and direction.
    c.playSwitch = CreateSwitch(ctx, "Play", 104, 278, kPlay, 117);
    c.pauseSwitch = CreateSwitch(ctx, "Pause", 134, 278, kPause, 118);
    CreateContact(ctx, 119, "Stop", 164, 278, kStop);
    CreateSwitch(ctx, "Host Sync", 214, 278, kHostSync, 123);
    CreateContact(ctx, 120, "Jump to Beginning", 519, 278, kPosBegin);
    CreateContact(ctx, 122, "Jump to Random", 547, 278, kPosRand);
    CreateContact(ctx, 121, "Jump to End", 575, 278, kPosEnd);
    // ShowDirection lights one of these three: 0 forward, 1 reverse, 2 both ways, so 2 sets this
    // switch to 0 and the next to 1.
    c.reverseSwitch = CreateSwitch(ctx, "Reverse", 266, 278, kRev, 125);
    c.forwardReverseSwitch = CreateSwitch(ctx, "Fwd <-> Rev", 298, 278, kFwdRev, 126);
    c.forwardSwitch = CreateSwitch(ctx, "Forward", 330, 278, kFwd, 124);

    // 47 - 52: harmony voices.
    CreateSwitch(ctx, "Enable Harmony 1", 12, 480, kHEnab1, 130);
    CreateSwitch(ctx, "Enable Harmony 2", 37, 480, kHEnab2, 130);
    CreateSwitch(ctx, "Enable Harmony 3", 62, 480, kHEnab3, 130);
    // Vertical, so the length counts downwards: y 502 to 602.
    CreateFader(ctx, "Level Harmony 1", 10, 502, 100, kHGain1, 116, kVertical);
    CreateFader(ctx, "Level Harmony 2", 34, 502, 100, kHGain2, 116, kVertical);
    CreateFader(ctx, "Level Harmony 3", 58, 502, 100, kHGain3, 116, kVertical);

    // 53 - 57: navigator and zoom; the bypass indicator on top of everything.
    c.navigator = CreateWaveformNavigator(ctx, IRECT(508, 112, 558, 124), kScroll, "Scroll", waveform);
    CreateContact(ctx, 133, "Zoom In", 562, 112, kZoomIn);
    // Kept because ShowZoom writes the shared zoom back to it.
    c.zoomKnob = CreateKnob(ctx, 135, "Zoom Drag", 578, 112, kZoom, kGearing);
    CreateContact(ctx, 134, "Zoom Out", 592, 112, kZoomOut);
    c.bypassIndicator = CreateBitmapControl(ctx, 138, 7, 29);
    // Hidden until ShowProcessing learns that the host has stopped processing.
    c.bypassIndicator->Hide(true);
}

// What the instance shows in its editor, control by control. Each call writes the control's
// atomics (texts under the text control's own lock) and marks it dirty; the editor thread
// draws it at its next timer tick. The displays read the analysis results later, each
// under the result's own lock. Each call does nothing for a control that does not exist.

#include "editor/ZorveltEditor.h"

#include "analysis/SpectrographData.h"
#include "contract/EditorPicture.h"
#include "editor/EditorLayout.h"
#include "editor/controls/RegionSelector.h"
#include "editor/controls/SpectrographDisplay.h"
#include "editor/controls/VolumeEnvelopeControl.h"
#include "editor/controls/WaveformDisplay.h"
#include "editor/controls/WaveformNavigator.h"
#include "engine/EngineSizes.h"
#include "host/IGraphics.h"
#include "plugin/Zorvelt.h"

#include <vector>

void* gZorveltModuleHandle = nullptr;

namespace
{

void MarkDirty(IControl* control)
{
    if (control) control->SetDirty(false);
}

void SetText(ITextControl* control, const char* text)
{
    if (control) control->SetTextFromPlug(text);
}

void ShowValue(IControl* control, double value)
{
    if (control) control->SetValueFromPlug(value);
}

} // namespace

std::unique_ptr<EditorView> ZorveltEditor::Create(Zorvelt& plug)
{
    auto* gui = new IGraphics(&plug, kEditorWidth, kEditorHeight);
    gui->SetPluginModule(gZorveltModuleHandle);
    // The instance's framework base owns the editor object (and with it the controls).
    plug.AttachEditor(gui);
    auto editor = std::make_unique<ZorveltEditor>(*gui);
    BuildEditorLayout(plug, *gui, editor->mControls);

    // What the user changes in the editor goes to the instance with the model it changed.
    EditorControls& c = editor->mControls;
    if (c.fileSelector)
        c.fileSelector->SetReporter([&plug](const std::string& path, double value)
                                    { plug.EditorChoseFile(path, value); });
    if (c.envelopeControl)
        c.envelopeControl->SetReporter([&plug](const double nodes[8], double value)
                                       { plug.EditorMovedEnvelope(nodes, value); });
    if (c.regionSelector)
        c.regionSelector->SetReporter([&plug](double start, double end, double value)
                                      { plug.EditorSelectedRegion(start, end, value); });
    return editor;
}

ZorveltEditor::ZorveltEditor(IGraphics& gui) : mGui(gui) {}

ZorveltEditor* EditorOf(Zorvelt& plug)
{
    return dynamic_cast<ZorveltEditor*>(plug.Editor());
}

// ---- readouts and buttons ----

void ZorveltEditor::ShowReadout(EReadout readout, const char* text)
{
    switch (readout)
    {
    case EReadout::kLevel:
        SetText(mControls.levelReadout, text);
        return;
    case EReadout::kRateNominal:
        SetText(mControls.rateNominalReadout, text);
        return;
    case EReadout::kRateTransient:
        SetText(mControls.rateTransientReadout, text);
        return;
    case EReadout::kBlurNominal:
        SetText(mControls.blurNominalReadout, text);
        return;
    case EReadout::kBlurTransient:
        SetText(mControls.blurTransientReadout, text);
        return;
    case EReadout::kPitch:
        SetText(mControls.pitchReadout, text);
        return;
    }
}

void ZorveltEditor::GreyOut(EGreyable control, bool grey)
{
    IControl* target = nullptr;
    switch (control)
    {
    case EGreyable::kRateTransientFader:
        target = mControls.rateTransientFader;
        break;
    case EGreyable::kBlurNominalFader:
        target = mControls.blurNominalFader;
        break;
    case EGreyable::kBlurNominalReadout:
        target = mControls.blurNominalReadout;
        break;
    case EGreyable::kBlurTransientFader:
        target = mControls.blurTransientFader;
        break;
    case EGreyable::kBlurTransientReadout:
        target = mControls.blurTransientReadout;
        break;
    case EGreyable::kVaryBlurSwitch:
        target = mControls.varyBlurSwitch;
        break;
    }
    if (target) target->GrayOut(grey);
}

void ZorveltEditor::ShowMeters(bool shown)
{
    IControl* const controls[] = {mControls.rateNominalReadout, mControls.rateTransientReadout,
                                  mControls.blurNominalReadout, mControls.blurTransientReadout,
                                  mControls.meterLeft,          mControls.meterRight,
                                  mControls.levelReadout,       mControls.pitchReadout};
    for (IControl* control : controls)
        if (control) control->Hide(!shown);
}

void ZorveltEditor::ShowDirection(int32_t direction)
{
    ShowValue(mControls.forwardSwitch, direction == 0 ? 1.0 : 0.0);
    ShowValue(mControls.reverseSwitch, direction == 1 ? 1.0 : 0.0);
    ShowValue(mControls.forwardReverseSwitch, direction == 2 ? 1.0 : 0.0);
}

void ZorveltEditor::ShowTransport(bool playGreyed, bool play, bool pause)
{
    if (IControl* p = mControls.playSwitch)
    {
        p->GrayOut(playGreyed);
        p->SetValueFromPlug(play ? 1.0 : 0.0);
        p->SetDirty(false);
    }
    if (IControl* p = mControls.pauseSwitch)
    {
        p->SetValueFromPlug(pause ? 1.0 : 0.0);
        p->SetDirty(false);
    }
}

void ZorveltEditor::ShowAuditionOff()
{
    ShowValue(mControls.auditionSwitch, 0.0);
}

// The shared zoom, in this order: spectrograph, waveform display, navigator, contour
// display, region selector; then the zoom knob.
void ZorveltEditor::ShowZoom(double zoom)
{
    if (SpectrographDisplay* s = mControls.spectrographDisplay)
    {
        s->SetZoom(zoom);
        s->SetDirty(false);
    }
    if (WaveformDisplay* w = mControls.waveformDisplay)
    {
        w->SetZoom(zoom);
        w->SetDirty(false);
    }
    MarkDirty(mControls.navigator);
    if (WaveformDisplay* c = mControls.contourDisplay)
    {
        c->SetZoom(zoom);
        c->SetDirty(false);
    }
    MarkDirty(mControls.regionSelector);
    ShowValue(mControls.zoomKnob, zoom);
}

// The shared scroll on the three views, then the navigator and the selector redrawn.
void ZorveltEditor::ShowScroll(double scroll)
{
    if (SpectrographDisplay* s = mControls.spectrographDisplay)
    {
        s->SetScroll(scroll);
        s->SetDirty(false);
    }
    for (WaveformDisplay* view : {mControls.waveformDisplay, mControls.contourDisplay})
    {
        if (!view) continue;
        view->SetScroll(scroll);
        view->SetDirty(false);
    }
    MarkDirty(mControls.navigator);
    MarkDirty(mControls.regionSelector);
}

void ZorveltEditor::EnableTooltips(bool on)
{
    mGui.EnableTooltips(on);
    if (on) mGui.HandleMouseOver(true);
}

void ZorveltEditor::ShowFileName(const char* text)
{
    SetText(mControls.fileNameReadout, text);
}

void ZorveltEditor::SetSampleRate(double rate)
{
    if (mControls.spectrographDisplay) mControls.spectrographDisplay->SetSampleRate(rate);
}

// ---- the clip's displays ----

void ZorveltEditor::ShowWaveformPeaks(const PeakCache& peaks)
{
    if (mControls.waveformDisplay) mControls.waveformDisplay->AttachCache(&peaks);
}

void ZorveltEditor::ShowContourPeaks(const PeakCache& peaks)
{
    if (mControls.contourDisplay) mControls.contourDisplay->AttachCache(&peaks);
}

void ZorveltEditor::RedrawContour()
{
    MarkDirty(mControls.contourDisplay);
}

void ZorveltEditor::RedrawClipDisplays()
{
    MarkDirty(mControls.waveformDisplay);
    MarkDirty(mControls.contourDisplay);
}

// The frames' sizes: the analysis size and the data's bin count (read under its lock),
// then the data itself.
void ZorveltEditor::ShowSpectrograph(const SpectrographData& data)
{
    SpectrographDisplay* display = mControls.spectrographDisplay;
    if (!display) return;
    SpectrographDisplay::FrameListSizes sizes;
    sizes.analysisSize = kAnalysisSize;
    {
        MutexLock lock(&data);
        sizes.binCount = data.BinCount();
    }
    display->HandOver(&sizes, &data);
}

void ZorveltEditor::RedrawSpectrograph()
{
    MarkDirty(mControls.spectrographDisplay);
}

// The waveform display shades the region (and marks the navigator).
void ZorveltEditor::ShadeRegion(double start, double end)
{
    if (mControls.waveformDisplay) mControls.waveformDisplay->SetRegion(start, end);
}

void ZorveltEditor::ShowRegionSelection(double start, double end)
{
    if (mControls.regionSelector) mControls.regionSelector->SetSelection(start, end);
}

void ZorveltEditor::ShowEnvelope(const double nodes[8])
{
    if (mControls.envelopeControl) mControls.envelopeControl->SetNodes(nodes);
}

// ---- audio thread ----

void ZorveltEditor::ShowProgress(bool shown, double value)
{
    IControl* bar = mControls.progressBar;
    if (!bar) return;
    bar->Hide(!shown);
    if (shown) bar->SetValueFromPlug(value);
}

void ZorveltEditor::ShowRateNeedle(double value)
{
    ShowValue(mControls.rateNeedle, value);
}

void ZorveltEditor::ShowMeterLevels(double left, double right)
{
    ShowValue(mControls.meterLeft, left);
    ShowValue(mControls.meterRight, right);
}

void ZorveltEditor::ShowPlayPosition(double position, double length)
{
    if (mControls.waveformDisplay) mControls.waveformDisplay->ReportPlayPosition(position, length);
}

// ---- the editor's timer ----

// The bypass indicator shows while the host has stopped processing; each stop moves it a
// frame on.
void ZorveltEditor::ShowProcessing(bool running)
{
    IControl* indicator = mControls.bypassIndicator;
    if (!indicator) return;
    indicator->Hide(running);
    if (running) return;
    double value = indicator->GetValue() + 0.2;
    if (value > 1.0) value = 0.0;
    indicator->SetValueFromPlug(value);
}

// ---- the picture request ----

bool ZorveltEditor::DrawPicture(EditorPicture& picture)
{
    if (picture.size != static_cast<int32_t>(sizeof(EditorPicture)) || !picture.pixels || mGui.WindowIsOpen())
        return false;
    const Surface& surface = mGui.GetSurface();
    if (picture.width != surface.Width() || picture.height != surface.Height()) return false;
    mGui.RedrawAll();
    const std::vector<uint32_t>& pixels = surface.Pixels();
    for (size_t i = 0; i < pixels.size(); ++i) picture.pixels[i] = pixels[i] | 0xFF000000u;
    return true;
}

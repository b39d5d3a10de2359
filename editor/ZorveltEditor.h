#pragma once
// The instance's editor: the framework's editor object (720 x 650, owned by the instance's
// framework base) with the layout's background and 57 controls, and the EditorView the
// instance talks to. It holds the references to the controls it updates; the control
// objects belong to the framework's editor object. Made once, by the factory the module's
// entry point gives the instance, while the instance is constructed (no other thread knows
// the instance yet); destroyed with the instance.

#include "editor/EditorControls.h"
#include "plugin/EditorView.h"

#include <memory>

class IGraphics;
class Zorvelt;

// Module handle of the plug-in binary, stored by the module entry; the editor loads its
// image resources through it. Null on builds without one.
extern void* gZorveltModuleHandle;

class ZorveltEditor : public EditorView
{
public:
    // The factory the module hands the instance: builds the editor with every control,
    // attaches it to the instance and wires the editor's reports back to it.
    static std::unique_ptr<EditorView> Create(Zorvelt& plug);

    explicit ZorveltEditor(IGraphics& gui);
    ~ZorveltEditor() override = default;
    ZorveltEditor(const ZorveltEditor&) = delete;
    ZorveltEditor& operator=(const ZorveltEditor&) = delete;

    void ShowReadout(EReadout readout, const char* text) override;
    void GreyOut(EGreyable control, bool grey) override;
    void ShowMeters(bool shown) override;
    void ShowDirection(int32_t direction) override;
    void ShowTransport(bool playGreyed, bool play, bool pause) override;
    void ShowAuditionOff() override;
    void ShowZoom(double zoom) override;
    void ShowScroll(double scroll) override;
    void EnableTooltips(bool on) override;
    void ShowFileName(const char* text) override;
    void SetSampleRate(double rate) override;

    void ShowWaveformPeaks(const PeakCache& peaks) override;
    void ShowContourPeaks(const PeakCache& peaks) override;
    void RedrawContour() override;
    void RedrawClipDisplays() override;
    void ShowSpectrograph(const SpectrographData& data) override;
    void RedrawSpectrograph() override;
    void ShadeRegion(double start, double end) override;
    void ShowRegionSelection(double start, double end) override;
    void ShowEnvelope(const double nodes[8]) override;

    void ShowProgress(bool shown, double value) override;
    void ShowRateNeedle(double value) override;
    void ShowMeterLevels(double left, double right) override;
    void ShowPlayPosition(double position, double length) override;

    void ShowProcessing(bool running) override;

    bool DrawPicture(EditorPicture& picture) override;

    // The controls, for the layout that fills them and for tests.
    EditorControls& Controls() { return mControls; }
    const EditorControls& Controls() const { return mControls; }
    IGraphics& Graphics() { return mGui; }

private:
    IGraphics& mGui;
    EditorControls mControls;
};

// The editor of an instance made with ZorveltEditor::Create; null for an instance
// without one.
ZorveltEditor* EditorOf(Zorvelt& plug);

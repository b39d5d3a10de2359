#pragma once
// An editor for the program's own controls without the instance: an instance base with
// the product's parameters at the indices the controls bind to, whose reactions do what
// the instance's reactions do with these controls (the "Select" reaction reads the
// region selector and shades the region, the "VolumeEnvelope" reaction copies the
// envelope control's nodes into a real envelope model, "Scroll" and "Zoom" move the views),
// an offscreen back end, and the factory context.

#include "analysis/PeakCache.h"
#include "clip/SampleBlocks.h"
#include "editor/ControlFactory.h"
#include "editor/controls/RegionSelector.h"
#include "editor/controls/SpectrographDisplay.h"
#include "editor/controls/VolumeEnvelopeControl.h"
#include "editor/controls/WaveformDisplay.h"
#include "editor/controls/WaveformNavigator.h"
#include "engine/Envelope.h"
#include "host/IGraphics.h"
#include "host/IPlugBase.h"
#include "host/draw/Blend.h"
#include "host/platform/offscreen/OffscreenBackend.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace controlrig
{

constexpr int kHostParams = 52;
constexpr int kEditorParams = 19;
constexpr int kVolumeEnvelope = 53;
constexpr int kZoom = 54;
constexpr int kScroll = 55;
constexpr int kSelect = 58;

// The layout's rectangles.
const IRECT kWaveformRect(100, 32, 600, 102);
const IRECT kSelectorRect(100, 16, 600, 30);
const IRECT kEnvelopeRect(94, 26, 606, 108);
const IRECT kNavigatorRect(508, 112, 558, 124);
const IRECT kSpectrographRect(100, 405, 600, 625);

const IColor kBlack(255, 0, 0, 0);
const IColor kWhite(255, 255, 255, 255);
const IColor kGrey(255, 127, 127, 127);
const IColor kRed(255, 255, 0, 0);
// The "Sample Waveform" display's region colour.
const IColor kRegion(127, 40, 123, 155);

inline uint32_t Argb(const IColor& c)
{
    return draw::kOpaque | (static_cast<uint32_t>(c.R) << 16) | (static_cast<uint32_t>(c.G) << 8) |
           static_cast<uint32_t>(c.B);
}

// colour blended over an opaque pixel as the surface fills do.
inline uint32_t Over(uint32_t pixel, const IColor& c)
{
    return draw::Mix(pixel, Argb(c), draw::AlphaToWeight(c.A));
}

class Plug : public IPlugBase
{
public:
    struct Change
    {
        int index;
        double value;
        double start, end; // "Select": the selection the reaction read
    };

    Plug() : IPlugBase(kHostParams, "2-2", 1, "Rig", "Rig", "Rig", 1, 1, 1, 0, false, true, true)
    {
        AppendParams(kEditorParams);
        for (int i = 0; i < NParams(); ++i) GetParam(i)->InitDouble("P", 0.0, 0.0, 1.0, 0.01);
        GetParam(kVolumeEnvelope)->InitBool("VolumeEnvelope", false);
        GetParam(kZoom)->InitDouble("Zoom", 0.0, 0.0, 1.0, 0.01);
        GetParam(kScroll)->InitDouble("Scroll", 0.0, 0.0, 1.0, 0.01);
        GetParam(kSelect)->InitDouble("Select", 0.5, 0.0, 1.0, 0.01);
    }

    // Instance lock held (SetParameterFromGUI).
    void OnParameterChange(int idx) override
    {
        const double value = GetParam(idx)->Value();
        Change change{idx, value, 0.0, 0.0};
        if (idx == kSelect && selector && !restoring)
        {
            change.start = std::clamp(selector->SelectionStart(), 0.0, 1.0);
            change.end = std::clamp(selector->SelectionEnd(), 0.0, 1.0);
            if (display) display->SetRegion(change.start, change.end);
        }
        if (idx == kVolumeEnvelope && envelope && !restoring)
        {
            double nodes[8];
            envelope->GetNodes(nodes);
            model.SetNodes(nodes);
        }
        if (idx == kScroll)
            for (ViewPort* view : views) view->SetScroll(value);
        if (idx == kZoom)
            for (ViewPort* view : views) view->SetZoom(value);
        changes.push_back(change);
    }

    int ChangesOf(int idx) const
    {
        return static_cast<int>(
            std::count_if(changes.begin(), changes.end(), [idx](const Change& c) { return c.index == idx; }));
    }

    RegionSelector* selector = nullptr;
    WaveformDisplay* display = nullptr;
    VolumeEnvelopeControl* envelope = nullptr;
    std::vector<ViewPort*> views;
    VolumeEnvelopeModel model;
    bool restoring = false;
    std::vector<Change> changes;
};

// A cache of exactly these measures, built from samples as the analysis builds it: each
// measure from 128 samples that reach its min and its max.
inline void FillCache(PeakCache& cache, const std::vector<PeakMeasure>& measures)
{
    std::vector<double> samples;
    samples.reserve(measures.size() * PeakCache::kSamplesPerMeasure);
    for (const PeakMeasure& m : measures)
    {
        samples.push_back(m.max);
        samples.insert(samples.end(), PeakCache::kSamplesPerMeasure - 1, m.min);
    }
    ExtensibleSampleBuffer<double> buffer;
    buffer.Append(samples.data(), static_cast<int32_t>(samples.size()));
    cache.BuildFromSamples(buffer);
}

struct Editor
{
    Plug plug;
    IGraphics* gui = new IGraphics(&plug, 720, 650); // owned by the plug once attached
    OffscreenBackend backend{gui};
    FactoryContext ctx;

    Editor()
    {
        plug.AttachEditor(gui);
        ctx.instance = &plug;
        ctx.editor = gui;
    }
    uint32_t Pixel(int x, int y) const { return gui->GetSurface().Pixel(x, y); }
    // Draws everything now.
    void Redraw() { gui->RedrawAll(); }
    // A press, the drags to each point in turn and the release at the last, as the window sends them.
    void Drag(int x, int y, const std::vector<std::pair<int, int>>& path, const IMouseMod& mod = {})
    {
        IMouseMod press = mod;
        press.L = true;
        gui->OnMouseDown(x, y, press);
        for (const auto& [px, py] : path) gui->OnMouseDrag(px, py, press);
        const auto& [ux, uy] = path.empty() ? std::pair<int, int>(x, y) : path.back();
        gui->OnMouseUp(ux, uy, press);
    }
};

// The "Sample Waveform" display as the layout makes it: waveform mode, region shading,
// the layout's colours, the whole clip in view.
inline WaveformDisplay* CreateSampleWaveform(const FactoryContext& ctx)
{
    WaveformDisplay* display = CreateWaveformDisplay(ctx, 32, 70, "Sample Waveform");
    display->SetMode(WaveformDisplay::kWaveformMode);
    display->SetShowRegion(true);
    WaveformDisplay::Colors colors;
    colors.border = kGrey;
    colors.region = kRegion;
    display->SetColors(colors);
    display->SetZoom(0.0);
    display->SetScroll(0.0);
    return display;
}

// The editor's own controls in their creation order, places, colours and links, over the
// background picture, with the instance's side of them wired into the plug.
struct OwnControls
{
    WaveformDisplay* waveform;
    RegionSelector* selector;
    VolumeEnvelopeControl* envelope;
    WaveformDisplay* contour;
    SpectrographDisplay* spectrograph;
    WaveformNavigator* navigator;

    explicit OwnControls(Editor& editor)
    {
        const FactoryContext& ctx = editor.ctx;
        editor.gui->AttachBackground(100, "img/Zorvelt-bg.png");
        waveform = CreateSampleWaveform(ctx);
        selector = CreateRegionSelector(ctx, kSelectorRect, kSelect, 136, 137, "Region Select", waveform);
        selector->SetOutline(false);
        envelope =
            CreateVolumeEnvelope(ctx, kEnvelopeRect, kVolumeEnvelope, 112, "Sample Waveform", waveform);
        contour = CreateWaveformDisplay(ctx, 216, 50, "Transient Contour");
        WaveformDisplay::Colors contourColors;
        contourColors.border = kGrey;
        contour->SetColors(contourColors);
        spectrograph = CreateSpectrographDisplay(ctx, kSpectrographRect, "Spectrograph");
        navigator = CreateWaveformNavigator(ctx, kNavigatorRect, kScroll, "Scroll", waveform);
        editor.plug.selector = selector;
        editor.plug.display = waveform;
        editor.plug.envelope = envelope;
        editor.plug.views = {spectrograph, waveform, contour};
        ApplyZoom(0.0);
        ApplyScroll(0.0);
    }
    // The instance's "apply zoom" and "apply scroll", in their order.
    void ApplyZoom(double zoom)
    {
        spectrograph->SetZoom(zoom);
        spectrograph->SetDirty(false);
        waveform->SetZoom(zoom);
        waveform->SetDirty(false);
        navigator->SetDirty(false);
        contour->SetZoom(zoom);
        contour->SetDirty(false);
        selector->SetDirty(false);
    }
    void ApplyScroll(double scroll)
    {
        spectrograph->SetScroll(scroll);
        spectrograph->SetDirty(false);
        waveform->SetScroll(scroll);
        waveform->SetDirty(false);
        contour->SetScroll(scroll);
        contour->SetDirty(false);
        navigator->SetDirty(false);
        selector->SetDirty(false);
    }
};

} // namespace controlrig

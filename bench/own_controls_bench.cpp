// One full draw of the editor's own displays with a 10-minute clip at 44.1 kHz loaded
// (26 460 000 samples: 206 719 peak measures of 128 samples, 25 841 channel-0 frames and
// as many spectrograph columns of 2049 bytes). What a draw costs does not depend on the
// values drawn, only on how many are read, so the content is a fixed pattern.
//
//   Spectrograph/zoom: the "Spectrograph" display (496 x 216 pixels, every one computed
//   from 2049 bins of the column it samples) at zoom 0, 0.9 and 0.999.
//   Waveform/zoom: the "Sample Waveform" display (498 columns) at zoom 0, where the column
//   walk reads all 206 719 measures, 0.9 and 0.999.
#include "analysis/PeakCache.h"
#include "analysis/SpectrographData.h"
#include "editor/ControlFactory.h"
#include "editor/controls/SpectrographDisplay.h"
#include "editor/controls/WaveformDisplay.h"
#include "host/IGraphics.h"
#include "host/IPlugBase.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <vector>

namespace
{

constexpr int32_t kSamples = 600 * 44100;
constexpr int32_t kMeasures = kSamples / 128 + (kSamples % 128 != 0 ? 1 : 0);
constexpr int32_t kFrames = kSamples / 1024 + 1;
constexpr int32_t kBins = 2049;

struct Loaded
{
    IPlugBase plug{0, "2-2", 1, "Bench", "Bench", "Bench", 1, 1, 1, 0, false, false, true};
    IGraphics* gui = new IGraphics(&plug, 720, 650);
    PeakCache peaks;
    SpectrographData columns;
    WaveformDisplay* waveform = nullptr;
    SpectrographDisplay* spectrograph = nullptr;

    Loaded()
    {
        plug.AttachEditor(gui);
        FactoryContext ctx;
        ctx.instance = &plug;
        ctx.editor = gui;
        waveform = CreateWaveformDisplay(ctx, 32, 70, "Sample Waveform");
        waveform->SetMode(WaveformDisplay::kWaveformMode);
        waveform->SetShowRegion(true);
        waveform->SetRegion(0.2, 0.7);
        waveform->ReportPlayPosition(0.4, 1.0);
        spectrograph = CreateSpectrographDisplay(ctx, IRECT(100, 405, 600, 625), "Spectrograph");

        std::vector<double> values(kMeasures);
        for (int32_t i = 0; i < kMeasures; ++i)
            values[static_cast<size_t>(i)] = 0.5 + 0.4 * std::sin(i * 0.001);
        peaks.Begin(PeakCache::kSamplesPerMeasure, kMeasures);
        peaks.WriteValues(values.data(), 0, kMeasures);
        waveform->AttachCache(&peaks);

        columns.SetBinCount(kBins);
        columns.Reserve(kFrames);
        for (int32_t f = 0; f < kFrames; ++f)
        {
            auto* column = new SpectrographColumn;
            column->Resize(kBins);
            for (int32_t k = 0; k < kBins; ++k) (*column)[k] = static_cast<uint8_t>((k * 7 + f * 3) % 256);
            columns.Append(column);
        }
        const SpectrographDisplay::FrameListSizes sizes{4096, kBins};
        spectrograph->HandOver(&sizes, &columns);
        gui->RedrawAll(); // the accumulators grow once
    }
};

Loaded& Editor()
{
    static Loaded loaded;
    return loaded;
}

// One display's draw at the benchmark's zoom (in thousandths), scrolled to the middle.
template <typename Display> void DrawAtZoom(benchmark::State& state, Display* display)
{
    display->SetZoom(state.range(0) / 1000.0);
    display->SetScroll(0.5);
    for (auto _ : state) benchmark::DoNotOptimize(display->Draw(Editor().gui));
}

void Spectrograph(benchmark::State& state)
{
    DrawAtZoom(state, Editor().spectrograph);
    state.counters["columns"] = kFrames;
}
BENCHMARK(Spectrograph)->ArgName("zoom_permille")->Arg(0)->Arg(900)->Arg(999)->Unit(benchmark::kMillisecond);

void Waveform(benchmark::State& state)
{
    DrawAtZoom(state, Editor().waveform);
    state.counters["measures"] = kMeasures;
}
BENCHMARK(Waveform)->ArgName("zoom_permille")->Arg(0)->Arg(900)->Arg(999)->Unit(benchmark::kMillisecond);

} // namespace

// Speed of the analysis: frames analysed per second for one channel, and the
// transient contour of a 10-minute clip.

#include "analysis/FftBufferList.h"
#include "analysis/FrameAnalysis.h"
#include "analysis/FramePool.h"
#include "analysis/PeakCache.h"
#include "analysis/TransientContour.h"
#include "clip/SampleBlocks.h"
#include "engine/Fft.h"
#include "engine/Window.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace
{

constexpr int32_t kN = 4096;
constexpr int32_t kHop = 1024;
constexpr double kRate = 44100.0;

// Deterministic noise appended in blocks, as the clip import fills a channel.
void FillNoise(ExtensibleSampleBuffer<double>& buffer, int32_t n)
{
    std::vector<double> block(8192);
    uint32_t x = 12345u;
    for (int32_t done = 0; done < n;)
    {
        const int32_t count = n - done < 8192 ? n - done : 8192;
        for (int32_t i = 0; i < count; ++i)
        {
            x = x * 1664525u + 1013904223u;
            block[static_cast<size_t>(i)] = 0.5 * (static_cast<double>(x >> 8) / 8388608.0 - 1.0);
        }
        buffer.Append(block.data(), count);
        done += count;
    }
}

// One channel's analysis pieces, set up as the engine's frame set-up leaves them.
struct ChannelRig
{
    FftTables tables;
    WdlFft transform;
    Window window;
    FramePool pool;
    FftBufferList list{&pool};
    ChannelAnalysisState state;

    ChannelRig()
    {
        transform.Resize(kN);
        window.Make(kN, Window::kHannPeriodic, 0.5);
        list.SetSizes(kN, kN / 2 + 1);
        state.Setup(kN);
        state.ResetForClip(kN, kHop);
    }
    AnalysisContext Context()
    {
        AnalysisContext c;
        c.tables = &tables;
        c.transform = &transform;
        c.window = &window;
        return c;
    }
};

// One frame-stage call per iteration (two frames: transform, polar conversion,
// increments, append). When the 10-second clip is used up, its frames go back to the
// pool, as at a clip switch, so the steady state allocates nothing.
void BM_AnalyseChannel(benchmark::State& state)
{
    const int32_t length = static_cast<int32_t>(10 * kRate);
    ExtensibleSampleBuffer<double> samples;
    FillNoise(samples, length);
    ChannelRig rig;
    const AnalysisContext context = rig.Context();
    int64_t frames = 0;
    for (auto _ : state)
    {
        const int32_t made = AnalyseChannel(context, rig.list, rig.state, samples, length);
        if (made < 0)
        {
            state.SkipWithError("analysis failed");
            break;
        }
        frames += made;
        if (rig.state.input.consumed >= length)
        {
            state.PauseTiming();
            rig.list.ReleaseAll();
            rig.state.ResetForClip(kN, kHop);
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(frames);
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AnalyseChannel)->Unit(benchmark::kMicrosecond);

// The frames of a 10-minute mono clip at 44.1 kHz (25840 frames, about 850 MB),
// analysed once for all contour runs.
ChannelRig& TenMinuteFrames()
{
    static std::unique_ptr<ChannelRig> rig = []
    {
        auto made = std::make_unique<ChannelRig>();
        const int32_t length = static_cast<int32_t>(600 * kRate);
        ExtensibleSampleBuffer<double> samples;
        FillNoise(samples, length);
        const AnalysisContext context = made->Context();
        while (made->state.input.consumed < length)
            if (AnalyseChannel(context, made->list, made->state, samples, length) < 0) break;
        return made;
    }();
    return *rig;
}

// The contour stage: content of every frame, normalisation, shape, publish.
void BM_ContourStageTenMinutes(benchmark::State& state)
{
    ChannelRig& rig = TenMinuteFrames();
    TransientContour contour;
    PeakCache cache;
    for (auto _ : state)
    {
        contour.BuildForClip(rig.list, kN / 2, cache);
        benchmark::DoNotOptimize(contour.Shaped().Data());
    }
    state.counters["frames"] = rig.list.Count();
    state.SetItemsProcessed(state.iterations() * rig.list.Count());
}
BENCHMARK(BM_ContourStageTenMinutes)->Unit(benchmark::kMillisecond);

// The "TrScale" reaction on the same contour: reshape and publish only.
void BM_ContourAdjustTenMinutes(benchmark::State& state)
{
    ChannelRig& rig = TenMinuteFrames();
    TransientContour contour;
    PeakCache cache;
    contour.BuildForClip(rig.list, kN / 2, cache);
    int i = 0;
    for (auto _ : state)
    {
        contour.Adjust((++i % 11) / 10.0, cache);
        benchmark::DoNotOptimize(contour.Shaped().Data());
    }
    state.SetItemsProcessed(state.iterations() * rig.list.Count());
}
BENCHMARK(BM_ContourAdjustTenMinutes)->Unit(benchmark::kMicrosecond);

} // namespace

// Speed of the analysis: the frame stage's frames per second (channel 0: transform,
// magnitudes, spectrograph column, contour measure), the frames the renderer's source
// makes per second, and the contour stage and "TrScale" reaction of a 10-minute clip.

#include "analysis/FrameAnalysis.h"
#include "analysis/PeakCache.h"
#include "analysis/SpectrographData.h"
#include "analysis/TransientContour.h"
#include "clip/SampleBlocks.h"
#include "engine/FrameSource.h"
#include "engine/RenderStep.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace
{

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

// One frame-stage call per iteration (two frames). When the 10-second clip is done, its
// columns are retired, as at a clip switch, and the next pass writes into them, so the
// steady state allocates nothing.
void BM_FrameStage(benchmark::State& state)
{
    const int32_t length = static_cast<int32_t>(10 * kRate);
    ExtensibleSampleBuffer<double> samples;
    FillNoise(samples, length);
    FrameTransform transform;
    transform.Setup();
    SpectrographData data;
    data.SetBinCount(kBinCount);
    TransientContour contour;
    contour.BeginMeasures(FramesOfLength(length));
    int32_t next = 0;
    int64_t frames = 0;
    for (auto _ : state)
    {
        const int32_t made = AnalyseChannelZero(transform, samples, length, next, 2, data, contour);
        if (made < 0)
        {
            state.SkipWithError("analysis failed");
            break;
        }
        frames += made;
        if (next >= FramesOfLength(length))
        {
            state.PauseTiming();
            data.Retire();
            contour.BeginMeasures(FramesOfLength(length));
            next = 0;
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(frames);
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FrameStage)->Unit(benchmark::kMicrosecond);

// The renderer's source making one new frame per call, as playback at normal speed asks
// for them (its predecessor kept): transform, polar form, increments.
void BM_FrameSourceMakes(benchmark::State& state)
{
    AudioClip clip;
    const int32_t length = static_cast<int32_t>(10 * kRate);
    FillNoise(clip.left, length);
    clip.channelCount = 1;
    clip.length = length;
    FrameSource source;
    const int32_t frames = FramesOfLength(length);
    if (!source.Prepare(&clip, length, frames, 1, FrameSourceCapacity(HopMilliseconds(kRate, kRate))))
    {
        state.SkipWithError("no memory");
        return;
    }
    int32_t x = 0;
    for (auto _ : state)
    {
        source.Ensure(0, x, x);
        benchmark::DoNotOptimize(source.Frames(0)[x]);
        x = x + 1 < frames ? x + 1 : 0;
    }
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(source.TransformCount()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FrameSourceMakes)->Unit(benchmark::kMicrosecond);

// Magnitudes of a few real frames, to measure a 10-minute mono clip's 25840 frames with.
struct Measures
{
    static constexpr int32_t kFrames = 25840;
    std::vector<std::vector<double>> magnitudes;
    Measures()
    {
        ExtensibleSampleBuffer<double> samples;
        FillNoise(samples, 64 * kHop);
        FrameTransform transform;
        transform.Setup();
        for (int32_t x = 0; x < 61; ++x)
        {
            magnitudes.emplace_back(kBinCount);
            FrameMagnitudes(transform.Transform(samples, 64 * kHop, x), magnitudes.back().data());
        }
    }
    void Into(TransientContour& contour) const
    {
        contour.BeginMeasures(kFrames);
        for (int32_t f = 0; f < kFrames; ++f)
            contour.Measure(magnitudes[static_cast<size_t>(f) % 61].data(), kTopBin);
    }
};

// The contour stage: normalisation, shape, publish (the frame stage measured the frames).
void BM_ContourStageTenMinutes(benchmark::State& state)
{
    const Measures measures;
    TransientContour contour;
    PeakCache cache;
    for (auto _ : state)
    {
        state.PauseTiming();
        measures.Into(contour);
        state.ResumeTiming();
        contour.BuildFromMeasures(cache);
        benchmark::DoNotOptimize(contour.Shaped().Data());
    }
    state.counters["frames"] = Measures::kFrames;
    state.SetItemsProcessed(state.iterations() * Measures::kFrames);
}
BENCHMARK(BM_ContourStageTenMinutes)->Unit(benchmark::kMillisecond);

// The "TrScale" reaction on the same contour: reshape and publish only.
void BM_ContourAdjustTenMinutes(benchmark::State& state)
{
    const Measures measures;
    TransientContour contour;
    PeakCache cache;
    measures.Into(contour);
    contour.BuildFromMeasures(cache);
    int i = 0;
    for (auto _ : state)
    {
        contour.Adjust((++i % 11) / 10.0, cache);
        benchmark::DoNotOptimize(contour.Shaped().Data());
    }
    state.SetItemsProcessed(state.iterations() * Measures::kFrames);
}
BENCHMARK(BM_ContourAdjustTenMinutes)->Unit(benchmark::kMicrosecond);

} // namespace

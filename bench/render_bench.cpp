// CPU time of the render path: 10 s of stereo output at 44.1 kHz from a stereo clip,
// reported as a real-time factor ("x_realtime": seconds of audio per CPU second).
// Cases: rate 1 with "Pure"; rate 0.01 with a 200 ms blur and all three voices; the
// extreme range at its slowest rate (1e-9) with the default blur. The second argument
// picks the synthesis kernel's instruction set (0 plain, 1 SSE2, 2 AVX2; skipped when
// the processor lacks it).
#include "analysis/FftBufferList.h"
#include "analysis/FrameAnalysis.h"
#include "analysis/PeakCache.h"
#include "engine/Synthesis.h"
#include "plugin/Zorvelt.h"
#include "editor/ZorveltEditor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace
{
constexpr double kRate = 44100.0;
constexpr int kSeconds = 10;
constexpr int kBlock = 512;
constexpr int32_t N = kAnalysisSize;
constexpr int32_t H = kHop;

class BenchPlug : public Zorvelt
{
public:
    BenchPlug() : Zorvelt(&ZorveltEditor::Create) {}
    bool IsHostPlaying() override { return false; }
};

// 12 s of a stereo texture: a few drifting partials, noise and a click every 0.4 s.
void FillClip(AudioFile& clip)
{
    const int32_t length = static_cast<int32_t>(12 * kRate);
    std::mt19937 gen(17);
    std::normal_distribution<double> noise(0.0, 0.05);
    std::vector<double> l(static_cast<size_t>(length)), r(static_cast<size_t>(length));
    for (int32_t n = 0; n < length; ++n)
    {
        const double t = n / kRate;
        double a = 0.0, b = 0.0;
        for (int p = 1; p <= 6; ++p)
        {
            a += 0.1 / p * std::sin(2 * 3.14159265358979 * (110.0 * p + 3.0 * std::sin(t)) * t);
            b += 0.1 / p * std::sin(2 * 3.14159265358979 * (165.0 * p) * t + p);
        }
        const double click = (n % 17640) < 40 ? 0.6 : 0.0;
        l[static_cast<size_t>(n)] = a + noise(gen) + click;
        r[static_cast<size_t>(n)] = b + noise(gen) + click;
    }
    clip.left.Append(l.data(), length);
    clip.right.Append(r.data(), length);
    clip.channelCount = 2;
    clip.sampleRate = clip.sourceRate = kRate;
    clip.length = clip.sourceLength = length;
}

// An opened instance with the clip analysed as the analysis job leaves it.
std::unique_ptr<BenchPlug> ReadyInstance()
{
    auto plug = std::make_unique<BenchPlug>();
    plug->OnHostOpen();
    AudioFile& clip = plug->Analysis().Clip(plug->Analysis().CurrentClipIndex());
    FillClip(clip);
    const int32_t length = static_cast<int32_t>(clip.length);
    const AnalysisContext context = plug->Analysis().Context();
    for (int c = 0; c < 2; ++c) plug->Analysis().ChannelState(c).ResetForClip(N, H);
    while (plug->Analysis().ChannelState(0).input.consumed < length)
        if (AnalyseClipFrames(context, plug->Analysis().FrameList(0), plug->Analysis().ChannelState(0),
                              plug->Analysis().FrameList(1), plug->Analysis().ChannelState(1), clip,
                              length) < 0)
            return nullptr;
    plug->Analysis().Contour().BuildForClip(plug->Analysis().FrameList(0), N / 2,
                                            plug->Analysis().ContourPeaks());
    plug->GetParam(kRegionStart)->Set(0.0);
    plug->GetParam(kRegionEnd)->Set(1.0);
    plug->ApplyRegion();
    plug->ResetAfterJob();
    return plug;
}

void Set(Zorvelt& plug, int idx, double value)
{
    plug.GetParam(idx)->Set(value);
    plug.OnParameterChange(idx);
}

enum Case
{
    kPureUnity = 0,
    kBlurredThreeVoices = 1,
    kExtremeRange = 2,
};

void BM_Render(benchmark::State& state)
{
    const auto path = static_cast<SynthesisPath>(state.range(1));
    const SynthesisPath best = ActiveSynthesisPath();
    if (!UseSynthesisPath(path))
    {
        state.SkipWithError("instruction set not available on this processor");
        return;
    }
    std::unique_ptr<BenchPlug> plug = ReadyInstance();
    if (!plug)
    {
        state.SkipWithError("analysis failed");
        return;
    }
    switch (state.range(0))
    {
    case kPureUnity:
        Set(*plug, kBlurPure, 1.0);
        Set(*plug, kRateNom, 0.0);
        break;
    case kBlurredThreeVoices:
        Set(*plug, kBlurNom, 200.0);
        Set(*plug, kBlurSame, 1.0);
        Set(*plug, kHEnab1, 1.0);
        Set(*plug, kHEnab3, 1.0);
        Set(*plug, kRateSame, 1.0);
        Set(*plug, kRateNom, 2.0 / 3.0); // 10^(-3 * 2/3) = 0.01
        break;
    default:
        Set(*plug, kRateXtrm, 1.0);
        Set(*plug, kRateSame, 1.0);
        Set(*plug, kRateNom, 1.0); // 10^-9
        break;
    }
    Set(*plug, kPlay, 1.0);

    std::vector<double> in(kBlock, 0.0), out0(kBlock), out1(kBlock);
    double* inputs[2] = {in.data(), in.data()};
    double* outputs[2] = {out0.data(), out1.data()};
    const int blocks = static_cast<int>(kSeconds * kRate) / kBlock;
    for (auto _ : state)
    {
        for (int b = 0; b < blocks; ++b) plug->ProcessBlock(inputs, outputs, kBlock);
        benchmark::DoNotOptimize(out0.data());
        benchmark::ClobberMemory();
    }
    UseSynthesisPath(best);
    const double audioSeconds = static_cast<double>(blocks) * kBlock / kRate;
    state.counters["x_realtime"] = benchmark::Counter(audioSeconds * static_cast<double>(state.iterations()),
                                                      benchmark::Counter::kIsRate);
}

BENCHMARK(BM_Render)
    ->ArgNames({"case", "path"})
    ->ArgsProduct({{kPureUnity, kBlurredThreeVoices, kExtremeRange}, {2, 1, 0}})
    ->Unit(benchmark::kMillisecond);
} // namespace

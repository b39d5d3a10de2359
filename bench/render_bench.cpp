// CPU time of the render path: 10 s of stereo output at 44.1 kHz from a stereo clip,
// reported as a real-time factor ("x_realtime": seconds of audio per CPU second).
// Cases: rate 1 with "Pure"; rate 0.01 with a 200 ms blur and all three voices; the
// extreme range at its slowest rate (1e-9) with the default blur. The second argument
// picks the synthesis kernel's instruction set (0 plain, 1 SSE2, 2 AVX2; skipped when
// the processor lacks it).
//
// PlayingCalls/<case>/<block>: the wall time of each playing process call over
// 20 s of output (median, 99.9th percentile, longest), with the longest blur (1000 ms):
// at normal speed forward and backward, and with a jump to a random place every second,
// where a hop reads a whole blur window that nothing has read before; with the default
// blur and wander at its largest (every excursion a jump); and, in the middle half of the
// clip, backward (each wrap to the region's end lands on a window nothing has read) and
// with wander at its largest and the longest blur (wraps both ways); with the longest
// call over the median one. Blocks of 64 (16 calls a hop), 256 and a hop (1024).
#include "BenchWav.h"
#include "analysis/PeakCache.h"
#include "editor/ZorveltEditor.h"
#include "engine/Synthesis.h"
#include "plugin/Zorvelt.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr double kRate = 44100.0;
constexpr int kSeconds = 10;
constexpr int kBlock = 512;

class BenchPlug : public Zorvelt
{
public:
    BenchPlug() : Zorvelt(&ZorveltEditor::Create) {}
    bool IsHostPlaying() override { return false; }
};

// 12 s of a stereo texture: a few drifting partials, noise and a click every 0.4 s, as a
// float WAV written once per run (and removed at exit).
struct TextureFile
{
    TextureFile()
        : path((std::filesystem::temp_directory_path() / "zorvelt-render-bench-texture.wav").string())
    {
        const int32_t length = static_cast<int32_t>(12 * kRate);
        std::mt19937 gen(17);
        std::normal_distribution<double> noise(0.0, 0.05);
        std::vector<double> x(static_cast<size_t>(length) * 2);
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
            x[2 * static_cast<size_t>(n)] = a + noise(gen) + click;
            x[2 * static_cast<size_t>(n) + 1] = b + noise(gen) + click;
        }
        if (!benchwav::WriteFloat64(path, x, 2, static_cast<int>(kRate))) path.clear();
    }
    ~TextureFile()
    {
        if (!path.empty()) std::remove(path.c_str());
    }
    std::string path;
};

// An opened instance with the clip loaded and analysed by its job, the region from
// `start` to `end` (fractions of the clip) and the position at its start.
std::unique_ptr<BenchPlug> ReadyInstance(double start = 0.0, double end = 1.0)
{
    static TextureFile texture;
    if (texture.path.empty()) return nullptr;
    auto plug = std::make_unique<BenchPlug>();
    plug->OnHostOpen();
    {
        MutexLock lock(&plug->Mutex());
        plug->RequestLoad(texture.path.c_str());
    }
    std::vector<double> out0(kBlock), out1(kBlock);
    double* outputs[2] = {out0.data(), out1.data()};
    while (plug->Analysis().Busy()) plug->ProcessBlock(outputs, outputs, kBlock);
    if (plug->Analysis().ClipLength() != static_cast<int32_t>(12 * kRate)) return nullptr;
    plug->GetParam(kRegionStart)->Set(start);
    plug->GetParam(kRegionEnd)->Set(end);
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

enum CallCase
{
    kForward = 0,
    kBackward = 1,
    kJumps = 2,
    kWanderAtItsLargest = 3, // the default blur, wandering as far and as often as it goes
    kBackwardInARegion = 4,  // the longest blur, the middle half of the clip
    kWanderInARegion = 5,    // the longest blur and wander at its largest, the middle half
};

void PlayingCalls(benchmark::State& state)
{
    const int kCallBlock = static_cast<int>(state.range(1));
    const int kCalls = static_cast<int>(20 * kRate) / kCallBlock;
    const int kJumpEvery = static_cast<int>(kRate) / kCallBlock;
    const int64_t callCase = state.range(0);
    const bool inRegion = callCase == kBackwardInARegion || callCase == kWanderInARegion;
    std::unique_ptr<BenchPlug> plug = inRegion ? ReadyInstance(0.25, 0.75) : ReadyInstance();
    if (!plug)
    {
        state.SkipWithError("the clip did not load");
        return;
    }
    if (callCase == kWanderAtItsLargest || callCase == kWanderInARegion)
    {
        Set(*plug, kWEnab, 1.0);
        Set(*plug, kWander, 1.0);
        Set(*plug, kWStay, 0.0);
    }
    if (callCase != kWanderAtItsLargest) Set(*plug, kBlurNom, 1000.0);
    Set(*plug, kBlurSame, 1.0);
    Set(*plug, kRateSame, 1.0);
    Set(*plug, kRateNom, 0.0);
    if (callCase == kBackward || callCase == kBackwardInARegion) Set(*plug, kDir, 1.0);
    Set(*plug, kPlay, 1.0);

    std::vector<double> out0(kCallBlock), out1(kCallBlock);
    double* outputs[2] = {out0.data(), out1.data()};
    std::vector<double> times;
    times.reserve(kCalls);
    for (auto _ : state)
    {
        times.clear();
        for (int call = 0; call < kCalls; ++call)
        {
            if (callCase == kJumps && call % kJumpEvery == kJumpEvery - 1)
            {
                Set(*plug, kPosRand, 1.0);
                Set(*plug, kPosRand, 0.0);
            }
            const auto start = std::chrono::steady_clock::now();
            {
                MutexLock lock(&plug->Mutex());
                plug->ProcessBlock(outputs, outputs, kCallBlock);
            }
            times.push_back(
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        }
        benchmark::DoNotOptimize(out0.data());
    }
    std::sort(times.begin(), times.end());
    state.counters["median_us"] = times[times.size() / 2];
    state.counters["p999_us"] = times[times.size() * 999 / 1000];
    state.counters["longest_us"] = times.back();
    state.counters["longest_over_median"] = times.back() / times[times.size() / 2];
}

BENCHMARK(PlayingCalls)
    ->ArgNames({"case", "block"})
    ->ArgsProduct({{kForward, kBackward, kJumps, kWanderAtItsLargest, kBackwardInARegion, kWanderInARegion},
                   {64, 256, 1024}})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
} // namespace

// Wall time of every process call while a 10-minute stereo clip at 44.1 kHz loads and
// analyses at a block of 256 samples (5.8 ms of audio per call): median, 99.9th
// percentile and maximum over the whole job, and the longest call of each stage. Once
// into a fresh instance, and as a replacement, when the job also disposes of the
// previous clip's samples, frames and columns: a 10-minute clip replaced by another, and
// by a 3-second one, whose frame stage is far shorter than the previous clip's data.

#include "BenchWav.h"
#include "clip/ClipLoader.h"
#include "plugin/Zorvelt.h"
#include "editor/ZorveltEditor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace
{

constexpr int kRate = 44100;
constexpr int kBlock = 256;

enum Stage
{
    kLoad,
    kSwitch, // the call that completes the load and switches, and any that finish the switch
    kPeaks,
    kFrames_,
    kContour,
    kSpectrograph,
    kEnd,
    kStageCount
};
const char* const kStageNames[kStageCount] = {"load",    "switch",       "peaks", "frames",
                                              "contour", "spectrograph", "end"};

Stage NextStage(const JobRecord& job)
{
    if (!job.load.done) return job.loader && job.loader->IsComplete() ? kSwitch : kLoad;
    if (!job.peaks.done) return kPeaks;
    if (!job.frames.done) return kFrames_;
    if (!job.contour.done) return kContour;
    if (!job.spectrograph.done) return kSpectrograph;
    return kEnd;
}

// A stereo file of `seconds`, written on first use and removed at exit.
struct BenchFile
{
    explicit BenchFile(int seconds)
        : path((std::filesystem::temp_directory_path() /
                ("zorvelt-process-call-bench-" + std::to_string(seconds) + "s.wav"))
                   .string())
    {
        if (!benchwav::WriteStereo(path, static_cast<int64_t>(seconds) * kRate, kRate)) path.clear();
    }
    ~BenchFile()
    {
        if (!path.empty()) std::remove(path.c_str());
    }
    std::string path;
};

const std::string& FilePath(int seconds)
{
    static BenchFile tenMinutes(600);
    static BenchFile threeSeconds(3);
    return seconds == 600 ? tenMinutes.path : threeSeconds.path;
}

struct CallTimes
{
    std::vector<double> all; // milliseconds, in call order
    double stageMax[kStageCount] = {};
    int64_t stageCalls[kStageCount] = {};
};

// Requests the file and runs process calls, as the framework does (under the instance
// lock), until the job ends; every call is timed.
CallTimes RunJob(Zorvelt& plug, const std::string& path)
{
    std::vector<double> out0(kBlock), out1(kBlock);
    double* outputs[2] = {out0.data(), out1.data()};
    CallTimes times;
    times.all.reserve(20000);
    {
        MutexLock lock(&plug.Mutex());
        plug.RequestLoad(path.c_str());
    }
    while (plug.Analysis().Busy())
    {
        Stage stage = NextStage(plug.Analysis().Record());
        const auto start = std::chrono::steady_clock::now();
        {
            MutexLock lock(&plug.Mutex());
            plug.ProcessBlock(outputs, outputs, kBlock);
        }
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (stage == kLoad && plug.Analysis().Record().loader &&
            plug.Analysis().Record().loader->IsComplete())
            stage = kSwitch;
        times.all.push_back(ms);
        times.stageMax[stage] = std::max(times.stageMax[stage], ms);
        ++times.stageCalls[stage];
    }
    return times;
}

void Report(benchmark::State& state, CallTimes times)
{
    std::vector<double>& all = times.all;
    if (all.empty()) return;
    std::sort(all.begin(), all.end());
    const size_t n = all.size();
    const size_t p999 = std::min(n - 1, static_cast<size_t>(0.999 * static_cast<double>(n)));
    state.counters["calls"] = static_cast<double>(n);
    state.counters["median_ms"] = all[n / 2];
    state.counters["p99.9_ms"] = all[p999];
    state.counters["max_ms"] = all[n - 1];
    for (int s = 0; s < kStageCount; ++s)
        if (times.stageCalls[s] > 0)
        {
            state.counters[std::string(kStageNames[s]) + "_max_ms"] = times.stageMax[s];
            state.counters[std::string(kStageNames[s]) + "_calls"] = static_cast<double>(times.stageCalls[s]);
        }
}

void LoadTenMinutesStereo(benchmark::State& state)
{
    const std::string& path = FilePath(600);
    if (path.empty())
    {
        state.SkipWithError("could not write the test file");
        return;
    }
    CallTimes times;
    for (auto _ : state)
    {
        auto plug = std::make_unique<Zorvelt>(&ZorveltEditor::Create);
        plug->OnHostOpen();
        times = RunJob(*plug, path);
    }
    Report(state, std::move(times));
}

// Arguments: the seconds of the replacing clip (600 or 3).
void ReplaceTenMinutesStereo(benchmark::State& state)
{
    const std::string& first = FilePath(600);
    const std::string& path = FilePath(static_cast<int>(state.range(0)));
    if (first.empty() || path.empty())
    {
        state.SkipWithError("could not write the test file");
        return;
    }
    CallTimes times;
    for (auto _ : state)
    {
        state.PauseTiming();
        auto plug = std::make_unique<Zorvelt>(&ZorveltEditor::Create);
        plug->OnHostOpen();
        RunJob(*plug, first);
        state.ResumeTiming();
        times = RunJob(*plug, path);
    }
    Report(state, std::move(times));
}

} // namespace

BENCHMARK(LoadTenMinutesStereo)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(ReplaceTenMinutesStereo)->Arg(600)->Arg(3)->Iterations(1)->Unit(benchmark::kMillisecond);

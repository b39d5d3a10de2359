// How soon a clip is ready in a live host, and what a load costs the host's audio thread.
// A state naming a stereo clip is restored into an instance whose host answers live, then
// process calls come paced in real time, one block every block / 44100 s as an audio
// device asks for them, each under the instance lock as the binding makes it.
//
// TimeToReady/<seconds>/<block>: wall time from the restore to the end of the call that
// ends the job (counter ready_s), and the longest call meanwhile.
// LoadCalls/<minutes>/<block>: the calls during the load of a long clip against the calls
// of the same length after it, the clip playing: the longest during the load over the
// median after it (counter longest_over_median), how many exceed three medians, and the
// call that ends the job (it resets the render path) on its own.

#include "BenchWav.h"
#include "editor/ZorveltEditor.h"
#include "host/ByteChunk.h"
#include "plugin/Zorvelt.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

class LiveHostInstance : public Zorvelt
{
public:
    LiveHostInstance() : Zorvelt(&ZorveltEditor::Create) {}
    bool IsRenderingOffline() override { return false; }
    bool IsHostPlaying() override { return false; }
};

// One stereo 16-bit file per length, written once per run.
std::string ClipOf(int64_t seconds)
{
    static std::map<int64_t, std::string> written;
    auto it = written.find(seconds);
    if (it != written.end()) return it->second;
    const std::string path =
        (std::filesystem::temp_directory_path() / ("zorvelt-load-time-" + std::to_string(seconds) + "s.wav"))
            .string();
    if (!benchwav::WriteStereo(path, seconds * 44100, 44100)) return {};
    written[seconds] = path;
    return path;
}

// The instance's own state with `path` in its place, restored as a host restores a project.
bool RestoreNaming(Zorvelt& plug, const std::string& path)
{
    ByteChunk saved;
    if (!plug.SerializeState(&saved)) return false;
    const int paramBytes = kParamCount * 8;
    int32_t length = 0;
    if (saved.Get(&length, paramBytes) < 0) return false;
    ByteChunk state;
    state.PutBytes(saved.Data(), paramBytes);
    state.PutStr(path.c_str());
    state.PutBytes(saved.Data() + paramBytes + 4 + length, 8 * 8);
    MutexLock lock(&plug.Mutex());
    return plug.UnserializeState(&state, 0) == state.Size();
}

struct PacedCalls
{
    explicit PacedCalls(int blockSize) : block(blockSize), left(blockSize), right(blockSize) {}

    // One call at its time; returns how long it took, in microseconds.
    double Call(Zorvelt& plug)
    {
        std::this_thread::sleep_until(start + std::chrono::nanoseconds(static_cast<int64_t>(
                                                  1e9 * static_cast<double>(count) * block / 44100.0)));
        ++count;
        double* outputs[2] = {left.data(), right.data()};
        const Clock::time_point before = Clock::now();
        {
            MutexLock lock(&plug.Mutex());
            plug.MarkProcessed();
            plug.ProcessBlock(outputs, outputs, block);
        }
        return std::chrono::duration<double, std::micro>(Clock::now() - before).count();
    }

    int block;
    Clock::time_point start = Clock::now();
    int64_t count = 0;
    std::vector<double> left, right;
};

void TimeToReady(benchmark::State& state)
{
    const int64_t seconds = state.range(0);
    const int block = static_cast<int>(state.range(1));
    const std::string path = ClipOf(seconds);
    if (path.empty())
    {
        state.SkipWithError("could not write the test file");
        return;
    }
    double ready = 0.0, longest = 0.0;
    int64_t calls = 0;
    for (auto _ : state)
    {
        auto plug = std::make_unique<LiveHostInstance>();
        plug->OnHostOpen();
        PacedCalls paced(block);
        const Clock::time_point restored = Clock::now();
        paced.start = restored;
        if (!RestoreNaming(*plug, path))
        {
            state.SkipWithError("the restore was refused");
            return;
        }
        longest = 0.0;
        while (plug->Analysis().Busy()) longest = std::max(longest, paced.Call(*plug));
        ready = std::chrono::duration<double>(Clock::now() - restored).count();
        calls = paced.count;
        state.SetIterationTime(ready);
    }
    state.counters["ready_s"] = ready;
    state.counters["calls"] = static_cast<double>(calls);
    state.counters["longest_call_us"] = longest;
}

void LoadCalls(benchmark::State& state)
{
    const int64_t minutes = state.range(0);
    const int block = static_cast<int>(state.range(1));
    const std::string path = ClipOf(minutes * 60);
    if (path.empty())
    {
        state.SkipWithError("could not write the test file");
        return;
    }
    double longestDuring = 0.0, median = 0.0, longestAfter = 0.0, endCall = 0.0, over = 0.0;
    for (auto _ : state)
    {
        auto plug = std::make_unique<LiveHostInstance>();
        plug->OnHostOpen();
        PacedCalls paced(block);
        if (!RestoreNaming(*plug, path))
        {
            state.SkipWithError("the restore was refused");
            return;
        }
        std::vector<double> during;
        while (plug->Analysis().Busy()) during.push_back(paced.Call(*plug));
        plug->SetParameterFromGUI(kPlay, 1.0);
        std::vector<double> after;
        const int64_t steady = 3 * 44100 / block; // three seconds of calls
        for (int64_t i = 0; i < steady; ++i) after.push_back(paced.Call(*plug));
        // The last call during the load is the one that ends the job (it resets the
        // render path); the ones before it only keep the progress bar.
        endCall = during.back();
        during.pop_back();
        longestDuring = during.empty() ? 0.0 : *std::max_element(during.begin(), during.end());
        longestAfter = *std::max_element(after.begin(), after.end());
        std::nth_element(after.begin(), after.begin() + static_cast<std::ptrdiff_t>(after.size() / 2),
                         after.end());
        median = after[after.size() / 2];
        over = static_cast<double>(
            std::count_if(during.begin(), during.end(), [&](double us) { return us > 3.0 * median; }));
        state.SetIterationTime(static_cast<double>(during.size()) * block / 44100.0);
        state.counters["load_calls"] = static_cast<double>(during.size());
    }
    state.counters["longest_during_load_us"] = longestDuring;
    state.counters["median_after_us"] = median;
    state.counters["longest_after_us"] = longestAfter;
    state.counters["longest_over_median"] = longestDuring / median;
    state.counters["calls_over_3_medians"] = over;
    state.counters["job_end_call_us"] = endCall;
}

} // namespace

BENCHMARK(TimeToReady)
    ->ArgNames({"seconds", "block"})
    ->ArgsProduct({{60, 600}, {64, 1024, 4096}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(LoadCalls)->ArgNames({"minutes", "block"})->Args({45, 64})->Iterations(1)->UseManualTime();

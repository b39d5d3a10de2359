// Clip loading speed: frames per second through ClipLoader::Step with and
// without rate conversion, and filling block storage with a 10-minute clip.

#include "clip/ClipLoader.h"
#include "clip/SampleBlocks.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
// Measures how fast clips are loaded and stored. A synthetic WAV is built in memory byte by byte
// and written to the temp directory; LoadBySteps then opens it with a fresh ClipLoader per
// iteration and steps it until complete, while thin wrappers choose file rate, bit depth and
// engine rate. The append benchmark leaves out file and loader and pushes blocks straight into the
// clip's two channels. Preparation runs with the timer paused, and throughput is counted in stereo
// frames, not single samples.
void Put16(std::vector<uint8_t>& b, uint16_t v)
{
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
// Low half first, so together with Put16 the bytes come out little-endian as WAV requires:
// 0x11223344 is stored as 44 33 22 11.
void Put32(std::vector<uint8_t>& b, uint32_t v)
{
    Put16(b, static_cast<uint16_t>(v));
    Put16(b, static_cast<uint16_t>(v >> 16));
}

// A stereo PCM WAV of a two-tone signal with a little noise, written once per run.
std::string StereoWave(uint32_t rate, uint16_t bits, uint32_t frames)
{
    // The process id keeps benchmarks running at the same time from sharing a file, and rate and
    // depth keep the formats of one run apart.
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("zorvelt-bench-" + std::to_string(::getpid()) + "-" + std::to_string(rate) +
                               "-" + std::to_string(bits) + ".wav"))
                                 .string();
    const uint32_t bytes = bits / 8;
    const uint32_t dataSize = frames * 2 * bytes;
    std::vector<uint8_t> b;
    b.reserve(44 + dataSize);
    b.insert(b.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size leaves out its own 8-byte chunk head, so it is the 44 header bytes minus 8,
    // plus the samples.
    Put32(b, 36 + dataSize);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    Put32(b, 16);
    Put16(b, 1);
    Put16(b, 2);
    Put32(b, rate);
    Put32(b, rate * 2 * bytes);
    Put16(b, static_cast<uint16_t>(2 * bytes));
    Put16(b, bits);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    Put32(b, dataSize);
    uint32_t noise = 12345;
    for (uint32_t k = 0; k < frames; ++k)
        for (int c = 0; c < 2; ++c)
        {
            // The unsigned product wraps modulo 2^32, which is well defined, and the fixed start
            // value gives the same noise on every run.
            noise = noise * 1664525u + 1013904223u;
            const double v = 0.4 * std::sin(2 * M_PI * (c ? 440.0 : 1000.0) * k / rate) +
                             0.1 * (static_cast<int32_t>(noise) / 2147483648.0);
            // The amplitudes 0.4 and 0.1 keep v within 0.5 either way, so s stays within about
            // 4194303, half of 24-bit full scale, and needs no clipping. The 16-bit file takes the
            // upper bits of the same value.
            const int32_t s = static_cast<int32_t>(v * 8388607.0);
            if (bits == 16)
                Put16(b, static_cast<uint16_t>(s >> 8));
            else
            {
                b.push_back(static_cast<uint8_t>(s));
                b.push_back(static_cast<uint8_t>(s >> 8));
                b.push_back(static_cast<uint8_t>(s >> 16));
            }
        }
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f)
    {
        std::fwrite(b.data(), 1, b.size(), f);
        std::fclose(f);
    }
    return path;
}

// Loads a 10-second stereo file per iteration; only the steps are timed.
void LoadBySteps(benchmark::State& state, uint32_t fileRate, uint16_t bits, double engineRate)
{
    const uint32_t frames = fileRate * 10;
    const std::string path = StereoWave(fileRate, bits, frames);
    AudioFile clip;
    int64_t steps = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        // The clip outlives the iterations, so it is emptied before each load, while the loader is
        // new every time.
        clip.left.Clear();
        clip.right.Clear();
        clip.left.Reserve(1);
        clip.right.Reserve(1);
        ClipLoader loader;
        loader.Open(path.c_str(), &clip, engineRate);
        state.ResumeTiming();
        while (!loader.IsComplete())
        {
            if (!loader.Step())
            {
                state.SkipWithError("load failed");
                break;
            }
            ++steps;
        }
        benchmark::DoNotOptimize(clip.left[0]);
    }
    std::filesystem::remove(path);
    // Counts frames of the file, not of the converted result: 480,000 per iteration for the 48 kHz
    // files.
    state.SetItemsProcessed(state.iterations() * frames);
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * frames, benchmark::Counter::kIsRate);
    // Shown as a time: the mean length of one step.
    state.counters["time/step"] = benchmark::Counter(
        static_cast<double>(steps), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_StepConverted16Bit48kTo44k(benchmark::State& state)
{
    LoadBySteps(state, 48000, 16, 44100.0);
}
void BM_StepConverted24Bit48kTo44k(benchmark::State& state)
{
    LoadBySteps(state, 48000, 24, 44100.0);
}
void BM_StepUnconverted16Bit44k(benchmark::State& state)
{
    LoadBySteps(state, 44100, 16, 44100.0);
}

// Appends a 10-minute stereo clip at 44.1 kHz in blocks of 1024, as the loader
// does. Arg 0: fresh buffers (blocks from the heap); arg 1: refilled after a
// Clear (every block from the pool).
void BM_AppendTenMinuteStereoClip(benchmark::State& state)
{
    const int32_t frames = 10 * 60 * 44100;
    std::vector<double> block(1024);
    for (int k = 0; k < 1024; ++k) block[static_cast<size_t>(k)] = std::sin(k * 0.01);
    const bool refill = state.range(0) == 1;
    AudioClip* clip = refill ? new AudioClip : nullptr;
    for (auto _ : state)
    {
        state.PauseTiming();
        if (refill)
        {
            clip->left.Clear();
            clip->right.Clear();
        }
        else
        {
            // On the first pass clip is still null, which delete accepts; afterwards the old clip
            // is freed here with the timer stopped.
            delete clip;
            clip = new AudioClip;
        }
        state.ResumeTiming();
        for (int32_t done = 0; done < frames; done += 1024)
        {
            // The 26,460,000 frames are no multiple of 1024: after 25,839 full blocks the last
            // append takes the remaining 864.
            const int32_t n = frames - done < 1024 ? frames - done : 1024;
            clip->left.Append(block.data(), n);
            clip->right.Append(block.data(), n);
        }
        benchmark::DoNotOptimize(clip->right[frames - 1]);
    }
    delete clip;
    state.SetItemsProcessed(state.iterations() * frames);
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * frames, benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK(BM_StepConverted16Bit48kTo44k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StepConverted24Bit48kTo44k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StepUnconverted16Bit44k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppendTenMinuteStereoClip)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Peak heap of loading and analysing a 60-second stereo 44.1 kHz file in a fresh instance,
// and the heap it holds once the job has ended, against what its data need by their
// sizes: the clip samples (2 x L doubles in blocks of 2048), the frame source (per
// channel a table of F frame and F entry pointers, and C kept frames of 2049 complex
// doubles and 2049 phases, C = 93 at 44.1 kHz) and the spectrograph columns (F x 2049
// bytes), L = 2,646,000 samples and F = ceil(L / 1024) frames.
// Every operator new of the program is counted (a size header in front of each block);
// the few C allocations (block indices, path copies) are not, and are small.

#include "BenchWav.h"
#include "editor/ZorveltEditor.h"
#include "engine/FrameSource.h"
#include "engine/RenderStep.h"
#include "plugin/Zorvelt.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

namespace
{

std::atomic<int64_t> gCurrent{0};
std::atomic<int64_t> gPeak{0};
constexpr size_t kHeader = 16; // keeps the blocks 16-byte aligned

void* Allocate(size_t size) noexcept
{
    void* block = std::malloc(size + kHeader);
    if (!block) return nullptr;
    std::memcpy(block, &size, sizeof(size));
    const int64_t now = gCurrent.fetch_add(static_cast<int64_t>(size)) + static_cast<int64_t>(size);
    int64_t peak = gPeak.load();
    while (now > peak && !gPeak.compare_exchange_weak(peak, now))
    {
    }
    return static_cast<char*>(block) + kHeader;
}

void Release(void* p) noexcept
{
    if (!p) return;
    void* block = static_cast<char*>(p) - kHeader;
    size_t size = 0;
    std::memcpy(&size, block, sizeof(size));
    gCurrent.fetch_sub(static_cast<int64_t>(size));
    std::free(block);
}

} // namespace

void* operator new(size_t size)
{
    if (void* p = Allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t size)
{
    if (void* p = Allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    return Allocate(size);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    return Allocate(size);
}
// Aligned forms (the spectra's storage): the block is over-allocated by the alignment and
// the offset back to it is kept right in front of the aligned address.
namespace
{
void* AllocateAligned(size_t size, size_t alignment) noexcept
{
    if (alignment < kHeader) alignment = kHeader;
    char* raw = static_cast<char*>(Allocate(size + alignment));
    if (!raw) return nullptr;
    const uintptr_t base = reinterpret_cast<uintptr_t>(raw);
    char* aligned = reinterpret_cast<char*>((base + alignment) & ~(static_cast<uintptr_t>(alignment) - 1));
    const size_t offset = static_cast<size_t>(aligned - raw);
    std::memcpy(aligned - sizeof(size_t), &offset, sizeof(offset));
    return aligned;
}
void ReleaseAligned(void* p) noexcept
{
    if (!p) return;
    size_t offset = 0;
    std::memcpy(&offset, static_cast<char*>(p) - sizeof(size_t), sizeof(offset));
    Release(static_cast<char*>(p) - offset);
}
} // namespace

void* operator new(size_t size, std::align_val_t a)
{
    if (void* p = AllocateAligned(size, static_cast<size_t>(a))) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t size, std::align_val_t a)
{
    if (void* p = AllocateAligned(size, static_cast<size_t>(a))) return p;
    throw std::bad_alloc();
}
void* operator new(size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return AllocateAligned(size, static_cast<size_t>(a));
}
void* operator new[](size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return AllocateAligned(size, static_cast<size_t>(a));
}
void operator delete(void* p, std::align_val_t) noexcept
{
    ReleaseAligned(p);
}
void operator delete[](void* p, std::align_val_t) noexcept
{
    ReleaseAligned(p);
}
void operator delete(void* p, size_t, std::align_val_t) noexcept
{
    ReleaseAligned(p);
}
void operator delete[](void* p, size_t, std::align_val_t) noexcept
{
    ReleaseAligned(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    ReleaseAligned(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    ReleaseAligned(p);
}

void operator delete(void* p) noexcept
{
    Release(p);
}
void operator delete[](void* p) noexcept
{
    Release(p);
}
void operator delete(void* p, size_t) noexcept
{
    Release(p);
}
void operator delete[](void* p, size_t) noexcept
{
    Release(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    Release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    Release(p);
}

namespace
{

constexpr int kRate = 44100;
constexpr int64_t kFrames = 60LL * kRate;

// 60 s of a stereo 16-bit sine pair with a little noise.
std::string WriteTestFile()
{
    const std::string path =
        (std::filesystem::temp_directory_path() / "zorvelt-load-memory-bench.wav").string();
    return benchwav::WriteStereo(path, kFrames, kRate) ? path : std::string();
}

void LoadAndAnalyse60sStereo(benchmark::State& state)
{
    const std::string path = WriteTestFile();
    if (path.empty())
    {
        state.SkipWithError("could not write the test file");
        return;
    }
    const int64_t length = kFrames;
    const int64_t frames = (length + 1023) / 1024;
    const int64_t blocks = (length + 2047) / 2048;
    const double samplesBytes = 2.0 * static_cast<double>(blocks) * 2048 * sizeof(double);
    const double capacity = FrameSourceCapacity(HopMilliseconds(kRate, kRate));
    const double sourceBytes =
        2.0 * (static_cast<double>(frames) * 2 * sizeof(void*) + capacity * 2049 * (16 + 8));
    const double columnsBytes = static_cast<double>(frames) * 2049;
    const double expected = samplesBytes + sourceBytes + columnsBytes;

    double peakDuringJob = 0.0;
    double held = 0.0;
    double baseline = 0.0;
    int64_t calls = 0;
    for (auto _ : state)
    {
        auto plug = std::make_unique<Zorvelt>(&ZorveltEditor::Create);
        plug->OnHostOpen();
        std::vector<double> out0(512), out1(512);
        double* outputs[2] = {out0.data(), out1.data()};

        baseline = static_cast<double>(gCurrent.load());
        gPeak.store(gCurrent.load());
        plug->RequestLoad(path.c_str());
        calls = 0;
        while (plug->Analysis().Busy())
        {
            plug->ProcessBlock(outputs, outputs, 512);
            ++calls;
        }
        peakDuringJob = static_cast<double>(gPeak.load()) - baseline;
        held = static_cast<double>(gCurrent.load()) - baseline;
        benchmark::DoNotOptimize(plug->Analysis().ClipLength());
    }
    std::remove(path.c_str());

    state.counters["peak_MB"] = peakDuringJob / 1e6;
    state.counters["held_MB"] = held / 1e6;
    state.counters["expected_MB"] = expected / 1e6;
    state.counters["samples_MB"] = samplesBytes / 1e6;
    state.counters["source_MB"] = sourceBytes / 1e6;
    state.counters["columns_MB"] = columnsBytes / 1e6;
    state.counters["peak_over_expected"] = peakDuringJob / expected;
    state.counters["process_calls"] = static_cast<double>(calls);
}

} // namespace

BENCHMARK(LoadAndAnalyse60sStereo)->Iterations(1)->Unit(benchmark::kMillisecond);

// Speed of the 4096-point transform in both directions, of the polar
// conversions of one synthesis spectrum (2049 values), and of FFTW's
// double-precision complex in-place transform of the same size for comparison.
#include "engine/Fft.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace
{
// Compares the program's own FFT and polar conversions with FFTW on the same pseudo-random data.
// The transforms work in place, so each result is the next run's input, and each benchmark has to
// keep the values in range: by copying the input back now and then, by rescaling after a forward
// and inverse pair, or by restoring it before each run. The registrations at the end choose the
// direction and, for the program's own transform, the instruction set.
constexpr int kSize = 4096;
// kSize / 2 + 1: the bins from 0 up to and including the half-way one, which are enough to
// describe the spectrum of a real signal.
constexpr int kBins = 2049;

std::vector<Complex> Signal(int n)
{
    std::mt19937 gen(1234);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<Complex> x(static_cast<size_t>(n));
    // The fixed seed and the left-to-right evaluation inside the braces give the same values on
    // every call, so all benchmarks of one size work on identical data.
    for (auto& v : x) v = Complex{dist(gen), dist(gen)};
    return x;
}

void BM_Transform(benchmark::State& state, int sign, FftTables::Path path)
{
    FftTables tables;
    // Asked before SetPath, so a path this processor lacks is reported as skipped instead of being
    // run.
    if (!FftTables::PathAvailable(path))
    {
        state.SkipWithError("instruction set not available");
        return;
    }
    tables.SetPath(path);
    tables.Prepare(kSize);
    WdlFft buffer;
    buffer.Resize(kSize);
    Complex* data = buffer.Data();
    const std::vector<Complex> input = Signal(kSize);
    std::memcpy(data, input.data(), sizeof(Complex) * kSize);
    uint32_t runs = 0;
    for (auto _ : state)
    {
        tables.Transform(data, sign);
        benchmark::DoNotOptimize(data);
        benchmark::ClobberMemory();
        // Each run multiplies the values' size by up to n; restore them now
        // and then (outside the timing) so they never overflow.
        if ((++runs & 31) == 0)
        {
            state.PauseTiming();
            std::memcpy(data, input.data(), sizeof(Complex) * kSize);
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations());
}

// Forward and inverse with a rescale, no pause/resume pair at all: the values
// return to their size after every iteration.
void BM_TransformRoundTrip(benchmark::State& state)
{
    FftTables tables;
    // No SetPath here, so this measures the path a new FftTables starts with.
    tables.Prepare(kSize);
    WdlFft buffer;
    buffer.Resize(kSize);
    const std::vector<Complex> input = Signal(kSize);
    std::memcpy(buffer.Data(), input.data(), sizeof(Complex) * kSize);
    Complex* data = buffer.Data();
    // 1/4096 is a power of two and therefore exact, so the rescaling itself adds no rounding error
    // over many iterations.
    const double scale = 1.0 / kSize;
    for (auto _ : state)
    {
        tables.Transform(data, -1);
        tables.Transform(data, +1);
        for (int i = 0; i < kSize; ++i)
        {
            data[i].re *= scale;
            data[i].im *= scale;
        }
        benchmark::DoNotOptimize(data);
        benchmark::ClobberMemory();
    }
    // Two transforms per iteration, which keeps items per second comparable with the one-way
    // benchmarks.
    state.SetItemsProcessed(2 * state.iterations());
}

void BM_ToPolarFromPolar(benchmark::State& state)
{
    WdlFft buffer;
    buffer.Resize(kBins);
    const std::vector<Complex> input = Signal(kBins);
    std::memcpy(buffer.Data(), input.data(), sizeof(Complex) * kBins);
    for (auto _ : state)
    {
        buffer.ToPolar();
        buffer.FromPolar();
        benchmark::DoNotOptimize(buffer.Data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_ToPolar(benchmark::State& state)
{
    WdlFft buffer;
    buffer.Resize(kBins);
    const std::vector<Complex> input = Signal(kBins);
    for (auto _ : state)
    {
        state.PauseTiming();
        // The conversion overwrites its input, so without this copy the second run would treat
        // magnitudes and phases as real and imaginary parts.
        std::memcpy(buffer.Data(), input.data(), sizeof(Complex) * kBins);
        state.ResumeTiming();
        buffer.ToPolar();
        benchmark::DoNotOptimize(buffer.Data());
        benchmark::ClobberMemory();
    }
}

void BM_FromPolar(benchmark::State& state)
{
    WdlFft buffer;
    buffer.Resize(kBins);
    const std::vector<Complex> input = Signal(kBins);
    std::memcpy(buffer.Data(), input.data(), sizeof(Complex) * kBins);
    buffer.ToPolar();
    // Keeps a polar copy made once, so that each run starts from valid polar values.
    std::vector<Complex> polar(buffer.Data(), buffer.Data() + kBins);
    for (auto _ : state)
    {
        state.PauseTiming();
        std::memcpy(buffer.Data(), polar.data(), sizeof(Complex) * kBins);
        state.ResumeTiming();
        buffer.FromPolar();
        benchmark::DoNotOptimize(buffer.Data());
        benchmark::ClobberMemory();
    }
}

void BM_Fftw(benchmark::State& state, int sign)
{
    fftw_complex* data = fftw_alloc_complex(kSize);
    // Planning with FFTW_MEASURE overwrites the array, so the input may only be copied in
    // afterwards. A negative sign means forward, as in BM_Transform.
    fftw_plan plan = fftw_plan_dft_1d(kSize, data, data, sign < 0 ? FFTW_FORWARD : FFTW_BACKWARD, FFTW_MEASURE);
    const std::vector<Complex> input = Signal(kSize);
    std::memcpy(data, input.data(), sizeof(Complex) * kSize);
    uint32_t runs = 0;
    for (auto _ : state)
    {
        fftw_execute(plan);
        benchmark::DoNotOptimize(data);
        benchmark::ClobberMemory();
        if ((++runs & 31) == 0)
        {
            state.PauseTiming();
            std::memcpy(data, input.data(), sizeof(Complex) * kSize);
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations());
    fftw_destroy_plan(plan);
    fftw_free(data);
}

void BM_FftwRoundTrip(benchmark::State& state)
{
    fftw_complex* data = fftw_alloc_complex(kSize);
    fftw_plan forward = fftw_plan_dft_1d(kSize, data, data, FFTW_FORWARD, FFTW_MEASURE);
    // Both plans are made before the data is filled in, since this second planning would destroy
    // it too.
    fftw_plan inverse = fftw_plan_dft_1d(kSize, data, data, FFTW_BACKWARD, FFTW_MEASURE);
    const std::vector<Complex> input = Signal(kSize);
    std::memcpy(data, input.data(), sizeof(Complex) * kSize);
    const double scale = 1.0 / kSize;
    for (auto _ : state)
    {
        fftw_execute(forward);
        fftw_execute(inverse);
        for (int i = 0; i < kSize; ++i)
        {
            data[i][0] *= scale;
            data[i][1] *= scale;
        }
        benchmark::DoNotOptimize(data);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(2 * state.iterations());
    fftw_destroy_plan(forward);
    fftw_destroy_plan(inverse);
    fftw_free(data);
}
} // namespace

BENCHMARK_CAPTURE(BM_Transform, forward_4096, -1, FftTables::BestPath());
BENCHMARK_CAPTURE(BM_Transform, inverse_4096, +1, FftTables::BestPath());
// These three pin one path each, forward only, to set the instruction sets against each other; the
// two above take whatever BestPath returns.
BENCHMARK_CAPTURE(BM_Transform, forward_4096_sse2, -1, FftTables::Path::kSse2);
BENCHMARK_CAPTURE(BM_Transform, forward_4096_avx, -1, FftTables::Path::kAvx);
BENCHMARK_CAPTURE(BM_Transform, forward_4096_plain, -1, FftTables::Path::kPlain);
BENCHMARK(BM_TransformRoundTrip);
BENCHMARK_CAPTURE(BM_Fftw, forward_4096, -1);
BENCHMARK_CAPTURE(BM_Fftw, inverse_4096, +1);
BENCHMARK(BM_FftwRoundTrip);
BENCHMARK(BM_ToPolar);
BENCHMARK(BM_FromPolar);
BENCHMARK(BM_ToPolarFromPolar);

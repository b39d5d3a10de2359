#include "engine/Fft.h"

#include <cmath>
#include <cstdint>
#include <new>

#include "engine/SimdLanes.h"

// AVX kernels are compiled for that instruction set alone and only run when
// the processor reports it; the rest of the program stays at SSE2.
#if ZORVELT_LANES_SSE2
#define ZORVELT_FFT_SSE2 1
#if ZORVELT_LANES_AVX
#define ZORVELT_FFT_AVX 1
#endif
#endif

namespace
{
constexpr double kPi = 3.14159265358979323846;
// The allocator refuses requests of 2^28 complex values or more.
constexpr int32_t kMaxComplexCount = 1 << 28;
} // namespace

// ---------------------------------------------------------------------------
// WdlFft

namespace
{
// Spectra are stored on 64-byte boundaries so the vector transform's loads
// never straddle a cache line.
constexpr std::align_val_t kStorageAlignment{64};

Complex* AllocateComplex(int32_t n)
{
    return static_cast<Complex*>(
        ::operator new[](sizeof(Complex) * static_cast<size_t>(n), kStorageAlignment, std::nothrow));
}

void FreeComplex(Complex* p)
{
    if (p) ::operator delete[](p, kStorageAlignment);
}
} // namespace

WdlFft::~WdlFft() { FreeComplex(mData); }

bool WdlFft::Resize(int32_t n)
{
    if (n != mCount)
    {
        FreeComplex(mData);
        mData = nullptr;
        mCount = 0;
        if (n < 0 || n >= kMaxComplexCount) return false;
        if (n > 0)
        {
            mData = AllocateComplex(n);
            if (!mData) return false;
        }
        mCount = n;
    }
    for (int32_t i = 0; i < mCount; ++i) mData[i] = Complex{0.0, 0.0};
    return true;
}

void WdlFft::ToPolar()
{
    for (int32_t i = 0; i < mCount; ++i)
    {
        const double re = mData[i].re;
        const double im = mData[i].im;
        mData[i].re = PolarMagnitude(mData[i]);
        mData[i].im = std::atan2(im, re);
    }
}

void WdlFft::FromPolar()
{
    for (int32_t i = 0; i < mCount; ++i)
    {
        const double magnitude = mData[i].re;
        const double phase = mData[i].im;
        mData[i].re = magnitude * std::cos(phase);
        mData[i].im = magnitude * std::sin(phase);
    }
}

// ---------------------------------------------------------------------------
// FftTables
//
// The transform is a radix-2 decimation in time: the exchange list puts the
// input in bit-reversed order, then each stage l runs butterflies of half span
// h = 2^l with twiddles from a running rotation by (cos, sign sin)(pi / h).
//
// The fast paths give the same numbers bit for bit:
// - The exchange swaps are disjoint pairs, so the order they are applied in
//   does not matter; they are applied in a cache-friendly order of the list.
// - The butterflies of one stage touch disjoint pairs too, so their order
//   within a stage does not matter either, only each butterfly's arithmetic
//   and twiddle. The running-rotation sequence of every stage and sign is
//   computed once, by the same recurrence, and the butterflies are visited
//   group by group so the inner loops run over contiguous memory.
// - Three stages are fused into one pass: each group of 8h values goes
//   through stages l, l + 1 and l + 2 while it sits in registers. The stages
//   that stay within blocks of 1024 values run block by block, so a block
//   stays in the first-level cache through all of them.

namespace
{
constexpr int32_t kTwiddleSlots = int32_t{1} << FftTables::kMaxStages; // stage l at [2^l, 2^(l+1))

// The butterfly as the transform defines it, on scalars.
inline void Butterfly(Complex& lo, Complex& hi, double wr, double wi)
{
    const double tr = wr * hi.re - wi * hi.im;
    const double ti = wr * hi.im + wi * hi.re;
    hi.re = lo.re - tr;
    hi.im = lo.im - ti;
    lo.re = lo.re + tr;
    lo.im = lo.im + ti;
}

// Straight from the definition: exchanges in list order, then per stage the
// twiddle loop outside and the block loop inside.
void PlainTransform(Complex* data, int32_t n, int32_t stages, const uint32_t* list, int32_t count,
                    const double* cosTab, const double* sinTab, double sg)
{
    double* d = &data[0].re;
    for (int32_t e = 0; e < count; ++e)
    {
        const uint32_t p = list[e] >> 16;
        const uint32_t q = list[e] & 0xFFFFu;
        const double re = d[p];
        const double im = d[p + 1];
        d[p] = d[q];
        d[p + 1] = d[q + 1];
        d[q] = re;
        d[q + 1] = im;
    }
    for (int32_t l = 0; l < stages; ++l)
    {
        const int32_t h = int32_t{1} << l;
        const double c = cosTab[l];
        const double s = sg * sinTab[l];
        double wr = 1.0;
        double wi = 0.0;
        for (int32_t m = 0; m < h; ++m)
        {
            for (int32_t b = m; b < n; b += 2 * h) Butterfly(data[b], data[b + h], wr, wi);
            const double nr = wr * c - wi * s;
            const double ni = wi * c + wr * s;
            wr = nr;
            wi = ni;
        }
    }
}
} // namespace

// The running-rotation sequences of all stages for both signs (index 0: sign
// -1, 1: sign +1); stage l holds positions 2^l ... 2^(l+1) - 1. Positions 2i
// and 2i + 1 share a record of 8 doubles: {wr, wr} of both, then {-wi, wi} of
// both, the lane pairs the vector butterflies multiply by, so one 16-byte load
// takes one position and one 32-byte load two neighbours. They depend on
// nothing but the rotation constants, so one read-only copy serves every
// instance.
struct FftTables::Twiddles
{
    alignas(64) double w[2][4 * kTwiddleSlots];
};

namespace
{
const FftTables::Twiddles* SharedTwiddles(const double* cosTab, const double* sinTab)
{
    // Plain static storage with no destructor: a host that exits with an
    // instance still open (its worker mid-transform) must not find the table
    // freed by the exit handlers under it.
    static FftTables::Twiddles table;
    static const bool filled = [cosTab, sinTab]() {
        FftTables::Twiddles* t = &table;
        for (int k = 0; k < 2; ++k)
        {
            const double sg = k == 0 ? -1.0 : 1.0;
            for (int32_t i = 0; i < 8; ++i) t->w[k][i] = 0.0; // position 0 is unused
            for (int l = 0; l < FftTables::kMaxStages; ++l)
            {
                const int32_t h = int32_t{1} << l;
                const double c = cosTab[l];
                const double s = sg * sinTab[l];
                double wr = 1.0;
                double wi = 0.0;
                for (int32_t m = 0; m < h; ++m)
                {
                    const int32_t position = h + m;
                    double* r = t->w[k] + 8 * (position >> 1) + 2 * (position & 1);
                    r[0] = wr;
                    r[1] = wr;
                    r[4] = -wi;
                    r[5] = wi;
                    const double nr = wr * c - wi * s;
                    const double ni = wi * c + wr * s;
                    wr = nr;
                    wi = ni;
                }
            }
        }
        return true;
    }();
    return filled ? &table : nullptr;
}
} // namespace

FftTables::FftTables() { Build(); }

FftTables::~FftTables() = default;

void FftTables::Build()
{
    for (int l = 0; l < kMaxStages; ++l)
    {
        const double angle = kPi / static_cast<double>(1 << l);
        mCos[l] = std::cos(angle);
        mSin[l] = std::sin(angle);
    }
    mTwiddles = SharedTwiddles(mCos, mSin);
    mPath = BestPath();
    if (!mTwiddles) mPath = Path::kPlain;
    Prepare(1024);
}

void FftTables::Prepare(int32_t n)
{
    // A size that is not a power of two, or beyond the tables, prepares size 0:
    // the transform then leaves the data untouched instead of running past it.
    if (n < 0 || n > (int32_t{1} << kMaxStages) || (n & (n - 1)) != 0) n = 0;
    if (n == mSize) return;
    mSize = n;
    int32_t stages = 0;
    while ((int32_t{1} << stages) < n) ++stages;
    mStageCount = stages;

    mExchangeCount = 0;
    for (int32_t m = 1; m <= n - 2; ++m)
    {
        int32_t r = 0;
        for (int32_t bit = 0; bit < stages; ++bit)
            if (m & (int32_t{1} << bit)) r |= int32_t{1} << (stages - 1 - bit);
        if (m < r && mExchangeCount < kMaxExchanges)
            mExchange[mExchangeCount++] = (static_cast<uint32_t>(2 * m) << 16) + static_cast<uint32_t>(2 * r);
    }

    // Application order of the same entries: grouped by the middle bits of m
    // (all but the lowest and highest two), so one group's swaps touch only a
    // few cache lines on either side instead of one new line per swap.
    const int32_t edge = stages >= 4 ? 2 : 0;
    const int32_t midBits = stages - 2 * edge;
    const uint32_t midMask = (uint32_t{1} << midBits) - 1u;
    const auto group = [&](uint32_t entry) { return ((entry >> 17) >> edge) & midMask; }; // entry >> 17 is m
    int32_t start[(1 << (kMaxStages - 4)) + 1] = {}; // counting sort, stable in list order
    for (int32_t e = 0; e < mExchangeCount; ++e) ++start[group(mExchange[e]) + 1];
    for (uint32_t g = 0; g < midMask; ++g) start[g + 1] += start[g];
    for (int32_t e = 0; e < mExchangeCount; ++e) mApplyOrder[start[group(mExchange[e])]++] = mExchange[e];
}

#ifdef ZORVELT_FFT_SSE2
namespace sse2
{
using namespace lanes::sse2;
constexpr int32_t kLanes = 1; // complex values per vector
#include "engine/FftKernels.inc"
} // namespace sse2

#ifdef ZORVELT_FFT_AVX
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx")
#endif
namespace avx
{
using namespace lanes::avx;
constexpr int32_t kLanes = 2; // complex values per vector
#include "engine/FftKernels.inc"

// Stages 0, 1 and 2 on groups of 8 values, two complex values per register.
// Stage 0 pairs neighbours and stage 1 pairs values two apart, so the values
// are regrouped across the register halves before each (exchanging whole
// complex values moves no bits); the butterflies are the same as everywhere.
void FirstTriple(double* d, int32_t len, const double* tw)
{
    const double* t1 = TwiddleAt(tw, 1);
    const VTwiddle a{_mm256_broadcast_pd(reinterpret_cast<const __m128d*>(t1)),
                     _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(t1 + 4))};
    const VTwiddle b = LoadTwiddle(TwiddleAt(tw, 2));   // positions 0, 1 of stage 1
    const VTwiddle c01 = LoadTwiddle(TwiddleAt(tw, 4)); // positions 0, 1 of stage 2
    const VTwiddle c23 = LoadTwiddle(TwiddleAt(tw, 6)); // positions 2, 3 of stage 2
    for (int32_t g = 0; g < len; g += 8)
    {
        double* p = d + 2 * g;
        const V x01 = Load(p), x23 = Load(p + 4), x45 = Load(p + 8), x67 = Load(p + 12);
        V e0 = _mm256_permute2f128_pd(x01, x23, 0x20); // x0 x2
        V o0 = _mm256_permute2f128_pd(x01, x23, 0x31); // x1 x3
        V e1 = _mm256_permute2f128_pd(x45, x67, 0x20); // x4 x6
        V o1 = _mm256_permute2f128_pd(x45, x67, 0x31); // x5 x7
        VButterfly(e0, o0, a);
        VButterfly(e1, o1, a);
        V l0 = _mm256_permute2f128_pd(e0, o0, 0x20); // x0 x1
        V h0 = _mm256_permute2f128_pd(e0, o0, 0x31); // x2 x3
        V l1 = _mm256_permute2f128_pd(e1, o1, 0x20); // x4 x5
        V h1 = _mm256_permute2f128_pd(e1, o1, 0x31); // x6 x7
        VButterfly(l0, h0, b);
        VButterfly(l1, h1, b);
        VButterfly(l0, l1, c01);
        VButterfly(h0, h1, c23);
        Store(p, l0);
        Store(p + 4, h0);
        Store(p + 8, l1);
        Store(p + 12, h1);
    }
}
} // namespace avx
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif

namespace
{
void SwapExchanges(double* d, const uint32_t* list, int32_t count)
{
    for (int32_t e = 0; e < count; ++e)
    {
        double* p = d + (list[e] >> 16);
        double* q = d + (list[e] & 0xFFFFu);
        const __m128d a = _mm_loadu_pd(p);
        const __m128d b = _mm_loadu_pd(q);
        _mm_storeu_pd(p, b);
        _mm_storeu_pd(q, a);
    }
}

// Stages that combine only values within a block of 2^kBlockStages (16 KiB)
// run block by block.
constexpr int kBlockStages = 10;

void RunPass(double* d, int32_t len, int first, int count, const double* tw, bool wide)
{
    const int32_t h = int32_t{1} << first;
#ifdef ZORVELT_FFT_AVX
    if (wide && h == 1 && count == 3)
    {
        avx::FirstTriple(d, len, tw);
        return;
    }
    if (wide && h >= avx::kLanes)
    {
        avx::RunPass(d, len, h, count, tw);
        return;
    }
#else
    (void)wide;
#endif
    sse2::RunPass(d, len, h, count, tw);
}

void VectorStages(double* d, int32_t n, int stages, const double* tw, bool wide)
{
    // Passes of three stages; the first takes the remainder.
    const int firstCount = stages % 3 == 0 ? 3 : stages % 3;
    int blocked = 0; // stages that run inside blocks
    for (int c = firstCount; blocked + c <= kBlockStages && blocked + c <= stages; c = 3) blocked += c;

    if (blocked > 0)
    {
        const int32_t block = int32_t{1} << blocked;
        for (int32_t start = 0; start < n; start += block)
            for (int f = 0, c = firstCount; f < blocked; f += c, c = 3) RunPass(d + 2 * start, block, f, c, tw, wide);
    }
    for (int f = blocked, c = blocked == 0 ? firstCount : 3; f < stages; f += c, c = 3) RunPass(d, n, f, c, tw, wide);
}
} // namespace
#endif

FftTables::Path FftTables::BestPath()
{
#ifdef ZORVELT_FFT_AVX
    if (__builtin_cpu_supports("avx")) return Path::kAvx;
#endif
#ifdef ZORVELT_FFT_SSE2
    return Path::kSse2;
#else
    return Path::kPlain;
#endif
}

bool FftTables::PathAvailable(Path path)
{
    if (path == Path::kPlain) return true;
    const Path best = BestPath();
    return path == Path::kSse2 ? best != Path::kPlain : best == Path::kAvx;
}

void FftTables::SetPath(Path path)
{
    if (path == Path::kPlain || !mTwiddles)
        mPath = Path::kPlain;
    else
        mPath = PathAvailable(path) ? path : BestPath();
}

void FftTables::Transform(Complex* data, int sign) const
{
    const int32_t n = mSize;
    if (n <= 1 || !data) return;
    const int k = sign < 0 ? 0 : 1;

#ifdef ZORVELT_FFT_SSE2
    if (mPath != Path::kPlain && mTwiddles)
    {
        double* d = &data[0].re;
        SwapExchanges(d, mApplyOrder, mExchangeCount);
        VectorStages(d, n, mStageCount, mTwiddles->w[k], mPath == Path::kAvx);
        return;
    }
#endif
    PlainTransform(data, n, mStageCount, mExchange, mExchangeCount, mCos, mSin, k == 0 ? -1.0 : 1.0);
}

double PhaseWrap(double x)
{
    const double y = x / kPi;
    // Every phase difference lands here: the truncation through an integer and its low bit
    // for the parity give the bits of trunc and fmod (the sign of a zero quotient kept), at
    // a fraction of their cost, which a frame pays for each of its 2049 bins.
    if (std::fabs(y) < 4503599627370496.0) // 2^52
    {
        const int64_t n = static_cast<int64_t>(y);
        double q = std::copysign(static_cast<double>(n), y);
        if ((n & 1) != 0) q += n > 0 ? 1.0 : -1.0;
        return x - q * kPi;
    }
    // Huge and non-finite values.
    double q = std::trunc(y);
    if (std::fmod(q, 2.0) != 0.0) q += q >= 0.0 ? 1.0 : -1.0;
    return x - q * kPi;
}

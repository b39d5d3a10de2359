#include "engine/Fft.h"

#include <cmath>
#include <cstdint>
#include <new>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define ZORVELT_FFT_SSE2 1
#endif

namespace
{
constexpr double kPi = 3.14159265358979323846;
// The allocator refuses requests of 2^28 complex values or more.
constexpr int32_t kMaxComplexCount = 1 << 28;
} // namespace

// ---------------------------------------------------------------------------
// WdlFft

WdlFft::~WdlFft() { delete[] mData; }

bool WdlFft::Resize(int32_t n)
{
    if (n != mCount)
    {
        delete[] mData;
        mData = nullptr;
        mCount = 0;
        if (n < 0 || n >= kMaxComplexCount) return false;
        if (n > 0)
        {
            mData = new (std::nothrow) Complex[static_cast<size_t>(n)];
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
        mData[i].re = std::sqrt(re * re + im * im);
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
// The butterflies of one stage touch disjoint pairs, so their order within the
// stage does not change a single bit of the result; only the arithmetic of
// each butterfly and the twiddle it uses do. The fast path keeps both exactly:
// the running-rotation sequence of every stage and sign is computed once, by
// the same recurrence, and the butterflies are then visited block by block so
// the inner loops run over contiguous memory. Two stages are fused into one
// pass over the data (each group of 4h values goes through stage l and then
// stage l + 1 while it sits in registers), which halves the memory traffic.

namespace
{
constexpr int32_t kTwiddleCount = (int32_t{1} << FftTables::kMaxStages) - 1;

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

// Straight from the definition: twiddle loop outside, block loop inside.
// Used when the twiddle store could not be allocated.
void PlainStages(Complex* data, int32_t n, int32_t stages, const double* cosTab, const double* sinTab, double sg)
{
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

// Twiddles of stage l for one sign sit at entries 2^l - 1 ... 2^(l+1) - 2,
// each as {wr, wr, -wi, wi}: the two lane pairs the vector butterfly multiplies by.
struct FftTables::Twiddles
{
    alignas(16) double w[2][kTwiddleCount][4];
};

FftTables::FftTables()
{
    mTwiddles = new (std::nothrow) Twiddles;
    Build();
}

FftTables::~FftTables() { delete mTwiddles; }

void FftTables::Build()
{
    for (int l = 0; l < kMaxStages; ++l)
    {
        const double angle = kPi / static_cast<double>(1 << l);
        mCos[l] = std::cos(angle);
        mSin[l] = std::sin(angle);
    }
    if (mTwiddles)
    {
        for (int k = 0; k < 2; ++k)
        {
            const double sg = k == 0 ? -1.0 : 1.0;
            for (int l = 0; l < kMaxStages; ++l)
            {
                const int32_t h = int32_t{1} << l;
                const double c = mCos[l];
                const double s = sg * mSin[l];
                double wr = 1.0;
                double wi = 0.0;
                for (int32_t m = 0; m < h; ++m)
                {
                    double* e = mTwiddles->w[k][h - 1 + m];
                    e[0] = wr;
                    e[1] = wr;
                    e[2] = -wi;
                    e[3] = wi;
                    const double nr = wr * c - wi * s;
                    const double ni = wi * c + wr * s;
                    wr = nr;
                    wi = ni;
                }
            }
        }
    }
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
}

#ifdef ZORVELT_FFT_SSE2
namespace
{
// t = w x as {wr xr + (-wi) xi, wr xi + wi xr}; (-wi) xi is exactly -(wi xi),
// so this is the scalar product bit for bit. Then hi = lo - t, lo = lo + t.
inline void VButterfly(__m128d& lo, __m128d& hi, const double* w)
{
    const __m128d swapped = _mm_shuffle_pd(hi, hi, 1);
    const __m128d t = _mm_add_pd(_mm_mul_pd(_mm_load_pd(w), hi), _mm_mul_pd(_mm_load_pd(w + 2), swapped));
    hi = _mm_sub_pd(lo, t);
    lo = _mm_add_pd(lo, t);
}

// Stage l alone: blocks of 2h, contiguous over m.
void SingleStage(double* d, int32_t n, int32_t h, const double (*w)[4])
{
    for (int32_t g = 0; g < n; g += 2 * h)
    {
        double* p = d + 2 * g;
        for (int32_t m = 0; m < h; ++m)
        {
            __m128d a = _mm_load_pd(p + 2 * m);
            __m128d b = _mm_load_pd(p + 2 * (m + h));
            VButterfly(a, b, w[m]);
            _mm_store_pd(p + 2 * m, a);
            _mm_store_pd(p + 2 * (m + h), b);
        }
    }
}

// Stages l and l + 1 in one pass: for each group of 4h values and each m, the
// stage-l butterflies (m, m+h) and (m+2h, m+3h), then the stage-(l+1)
// butterflies (m, m+2h) with twiddle m and (m+h, m+3h) with twiddle m + h.
void StagePair(double* d, int32_t n, int32_t h, const double (*w0)[4], const double (*w1)[4])
{
    for (int32_t g = 0; g < n; g += 4 * h)
    {
        double* p = d + 2 * g;
        for (int32_t m = 0; m < h; ++m)
        {
            double* p0 = p + 2 * m;
            double* p1 = p0 + 2 * h;
            double* p2 = p1 + 2 * h;
            double* p3 = p2 + 2 * h;
            __m128d a = _mm_load_pd(p0);
            __m128d b = _mm_load_pd(p1);
            __m128d c = _mm_load_pd(p2);
            __m128d e = _mm_load_pd(p3);
            VButterfly(a, b, w0[m]);
            VButterfly(c, e, w0[m]);
            VButterfly(a, c, w1[m]);
            VButterfly(b, e, w1[m + h]);
            _mm_store_pd(p0, a);
            _mm_store_pd(p1, b);
            _mm_store_pd(p2, c);
            _mm_store_pd(p3, e);
        }
    }
}

// Stages 0 and 1 together: every twiddle is fixed, so they stay in registers.
void FirstPair(double* d, int32_t n, const double (*w0)[4], const double (*w1)[4])
{
    const double* t0 = w0[0];
    const double* t10 = w1[0];
    const double* t11 = w1[1];
    for (int32_t g = 0; g < n; g += 4)
    {
        double* p = d + 2 * g;
        __m128d a = _mm_load_pd(p);
        __m128d b = _mm_load_pd(p + 2);
        __m128d c = _mm_load_pd(p + 4);
        __m128d e = _mm_load_pd(p + 6);
        VButterfly(a, b, t0);
        VButterfly(c, e, t0);
        VButterfly(a, c, t10);
        VButterfly(b, e, t11);
        _mm_store_pd(p, a);
        _mm_store_pd(p + 2, b);
        _mm_store_pd(p + 4, c);
        _mm_store_pd(p + 6, e);
    }
}

void SwapExchanges(double* d, const uint32_t* list, int32_t count)
{
    for (int32_t e = 0; e < count; ++e)
    {
        double* p = d + (list[e] >> 16);
        double* q = d + (list[e] & 0xFFFFu);
        const __m128d a = _mm_load_pd(p);
        const __m128d b = _mm_load_pd(q);
        _mm_store_pd(p, b);
        _mm_store_pd(q, a);
    }
}
} // namespace
#endif

void FftTables::Transform(Complex* data, int sign) const
{
    const int32_t n = mSize;
    if (n <= 1 || !data) return;
    double* d = &data[0].re;
    const double sg = sign < 0 ? -1.0 : 1.0;

#ifdef ZORVELT_FFT_SSE2
    // The vector path loads whole complex values, which needs 16-byte alignment
    // (what new[] gives); anything else takes the plain path.
    if (mTwiddles && (reinterpret_cast<uintptr_t>(d) & 15u) == 0)
    {
        SwapExchanges(d, mExchange, mExchangeCount);
        const double (*w)[4] = mTwiddles->w[sign < 0 ? 0 : 1];
        int32_t l = 0;
        if (mStageCount % 2 == 1)
        {
            SingleStage(d, n, 1, w);
            l = 1;
        }
        else
        {
            FirstPair(d, n, w + 0, w + 1);
            l = 2;
        }
        for (; l + 1 < mStageCount; l += 2)
        {
            const int32_t h = int32_t{1} << l;
            StagePair(d, n, h, w + (h - 1), w + (2 * h - 1));
        }
        return;
    }
#endif

    for (int32_t e = 0; e < mExchangeCount; ++e)
    {
        const uint32_t p = mExchange[e] >> 16;
        const uint32_t q = mExchange[e] & 0xFFFFu;
        const double re = d[p];
        const double im = d[p + 1];
        d[p] = d[q];
        d[p + 1] = d[q + 1];
        d[q] = re;
        d[q + 1] = im;
    }
    PlainStages(data, n, mStageCount, mCos, mSin, sg);
}

double PhaseWrap(double x)
{
    double q = std::trunc(x / kPi);
    if (std::fmod(q, 2.0) != 0.0) q += q >= 0.0 ? 1.0 : -1.0;
    return x - q * kPi;
}

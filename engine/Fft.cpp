#include "engine/Fft.h"

#include <cmath>
#include <new>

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

struct FftTables::Twiddles
{
};

FftTables::FftTables() { Build(); }

FftTables::~FftTables() { delete mTwiddles; }

void FftTables::Build()
{
    for (int l = 0; l < kMaxStages; ++l)
    {
        const double angle = kPi / static_cast<double>(1 << l);
        mCos[l] = std::cos(angle);
        mSin[l] = std::sin(angle);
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

void FftTables::Transform(Complex* data, int sign) const
{
    const int32_t n = mSize;
    if (n <= 1 || !data) return;
    double* d = &data[0].re;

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

    const double sg = sign < 0 ? -1.0 : 1.0;
    for (int32_t l = 0; l < mStageCount; ++l)
    {
        const int32_t h = int32_t{1} << l;
        const double c = mCos[l];
        const double s = sg * mSin[l];
        double wr = 1.0;
        double wi = 0.0;
        for (int32_t m = 0; m < h; ++m)
        {
            for (int32_t b = m; b < n; b += 2 * h)
            {
                Complex& lo = data[b];
                Complex& hi = data[b + h];
                const double tr = wr * hi.re - wi * hi.im;
                const double ti = wr * hi.im + wi * hi.re;
                hi.re = lo.re - tr;
                hi.im = lo.im - ti;
                lo.re = lo.re + tr;
                lo.im = lo.im + ti;
            }
            const double nr = wr * c - wi * s;
            const double ni = wi * c + wr * s;
            wr = nr;
            wi = ni;
        }
    }
}

double PhaseWrap(double x)
{
    double q = std::trunc(x / kPi);
    if (std::fmod(q, 2.0) != 0.0) q += q >= 0.0 ? 1.0 : -1.0;
    return x - q * kPi;
}

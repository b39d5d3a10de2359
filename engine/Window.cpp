/*
 * Fills a sample buffer with one of several window shapes, chosen by a kind and shaped by one
 * parameter. Make sizes the buffer, records length, kind and parameter, then writes the samples in
 * place; Scale and Normalise rework whatever Make left there, over the recorded length. Make
 * itself calls Normalise for one kind, so the length has to be set before the shapes are computed.
 */
#include "engine/Window.h"

#include <cmath>
#include <cstdlib>

namespace
{
constexpr double kPi = 3.14159265358979323846;
}

Window::Window() { Make(4, kRectangular, 0.5); }

void Window::Make(int32_t length, int32_t kind, double parameter)
{
    if (length < 0) length = 0;
    // Reserve replaces the buffer only when the length exceeds its capacity.
    if (!mSamples.Reserve(length))
    {
        // A failed reservation leaves an empty window, while the kind and parameter of the
        // previous one stay recorded.
        mLength = 0;
        return;
    }
    mParameter = parameter;
    mLength = length;
    mKind = kind;

    double* w = mSamples.data;
    const int32_t L = length;
    const double Ld = static_cast<double>(L);
    double p = parameter;
    if (L <= 0) return;

    switch (kind)
    {
    case kRisingRamp:
    case kFallingRamp:
    case kTriangle:
    {
        // The ramps are triangles with a fixed peak position, so the caller's parameter is
        // replaced in the recorded value too.
        if (kind == kRisingRamp) mParameter = p = 1.0;
        if (kind == kFallingRamp) mParameter = p = 0.0;
        // Index of the peak: length 8 with p = 0.5 gives k = 4, rising 0, 0.25, 0.5, 0.75, 1 and
        // falling 0.75, 0.5, 0.25. With p = 1, k equals L, so the ramp ends at (L - 1) / L and the
        // falling part is skipped.
        const int32_t k = static_cast<int32_t>(Ld * p);
        if (k > 0)
            for (int32_t i = 0; i <= k && i < L; ++i) w[i] = static_cast<double>(i) / static_cast<double>(k);
        // The falling part also runs for k = L - 1, where it writes entry k = 1
        // as the rising part does; that covers the one-point window with k = 0.
        if (k <= L - 1)
            for (int32_t i = k > 0 ? k : 0; i < L; ++i)
                w[i] = static_cast<double>(L - i) / static_cast<double>(L - k);
        break;
    }
    case kHann:
    case kHamming:
    {
        const double a = kind == kHann ? 0.5 : 0.54;
        const double b = kind == kHann ? 0.5 : 0.46;
        if (L == 1)
        {
            w[0] = 1.0; // a symmetric window of one point is its centre
            break;
        }
        for (int32_t i = 0; i < L; ++i) w[i] = a - b * std::cos(2.0 * kPi * i / (Ld - 1.0));
        break;
    }
    case kTukey:
    {
        // Length 8 with p = 0.5 gives a = 2 and b = 6: 0, 0.5, four ones, then 1, 0.5. With p = 0
        // the tapers are empty, so neither division by p is reached.
        const int32_t a = static_cast<int32_t>(0.5 * Ld * p);
        const int32_t b = static_cast<int32_t>(Ld * (1.0 - p / 2.0));
        const int32_t tail = a > b ? a : b;
        for (int32_t i = 0; i < L; ++i)
        {
            if (i < a)
                w[i] = 0.5 * (1.0 + std::cos(kPi * (2.0 * i / (Ld * p) - 1.0)));
            else if (i < b)
                w[i] = 1.0;
            else if (i >= tail)
                w[i] = 0.5 * (1.0 + std::cos(kPi * (2.0 * i / (Ld * p) - 2.0 / p + 1.0)));
        }
        break;
    }
    case kGaussian:
    {
        const double m = (Ld - 1.0) / 2.0;
        const double sigma = (0.75 * (1.0 - p) + 0.02) * m;
        for (int32_t i = 0; i < L; ++i)
        {
            const double d = i - m;
            // The centre is exp(0) = 1; written directly so that a zero width
            // (one point, or p = 1.36) gives 1 there instead of 0/0.
            w[i] = d == 0.0 ? 1.0 : std::exp(-0.5 * (d / sigma) * (d / sigma));
        }
        break;
    }
    case kTrapezoid:
    {
        const int32_t r = static_cast<int32_t>(0.5 * Ld * p);
        if (r <= 0)
        {
            for (int32_t i = 0; i < L; ++i) w[i] = 1.0;
            break;
        }
        // When the ramps overlap (p above 1), the rise keeps its entries up to r and the fall
        // starts only there.
        const int32_t tail = r > L - r ? r : L - r;
        for (int32_t i = 0; i < L; ++i)
        {
            if (i < r)
                w[i] = static_cast<double>(i) / r;
            else if (i < L - r)
                w[i] = 1.0;
            else if (i >= tail)
                w[i] = static_cast<double>(L - i) / r;
        }
        break;
    }
    case kExponentialRise:
    {
        // Dividing by exp(7p) makes the curve run from exp(-11p) to just below 1; p = 0 gives a
        // flat window.
        const double norm = std::exp(7.0 * p);
        for (int32_t i = 0; i < L; ++i) w[i] = std::exp(-4.0 * p + 11.0 * p * i / Ld) / norm;
        break;
    }
    case kExponentialFall:
    {
        const double norm = std::exp(7.0 * p);
        for (int32_t i = 0; i < L; ++i) w[i] = std::exp(7.0 * p - 11.0 * p * i / Ld) / norm;
        break;
    }
    case kWeibull:
    {
        const double a = 2.0 * p + 1.0;
        for (int32_t i = 0; i < L; ++i)
        {
            const double x = 3.0 * i / Ld;
            w[i] = a * std::pow(x, a - 1.0) * std::exp(-std::pow(x, a));
        }
        Normalise();
        break;
    }
    case kTwoSidedExponential:
    {
        // For an even length the centre is the left of the two middle points: length 8 has c = 3,
        // h = 4.
        const int32_t c = (L - 1) / 2;
        const int32_t h = L / 2;
        for (int32_t i = 0; i < L; ++i)
        {
            const int32_t d = std::abs(i - c);
            // The centre is exp(0) = 1 (also for one point, where h is 0).
            w[i] = d == 0 ? 1.0 : std::exp(-d * (119.0 * p + 1.0) / (8.69 * h));
        }
        break;
    }
    case kHannPeriodic:
        // Dividing by L instead of L - 1 leaves out the closing zero: length 4 gives 0, 0.5, 1,
        // 0.5, where kHann gives 0, 0.75, 0.75, 0.
        for (int32_t i = 0; i < L; ++i) w[i] = 0.5 - 0.5 * std::cos(2.0 * kPi * i / Ld);
        break;
    case kPowerParabola:
        for (int32_t i = 0; i < L; ++i)
        {
            const double x = (2.0 * i - Ld) / Ld;
            w[i] = std::pow(1.0 - x * x, 1.25);
        }
        break;
    case kRectangular:
    default:
        for (int32_t i = 0; i < L; ++i) w[i] = 1.0;
        break;
    }
}

void Window::Scale(double x)
{
    for (int32_t i = 0; i < mLength; ++i) mSamples.data[i] *= x;
}

// Scales so that highest minus lowest becomes 1, without shifting: a range of 0.2 to 0.7 becomes
// 0.4 to 1.4. A flat window is left alone, as its range of zero cannot be divided by.
void Window::Normalise()
{
    double lowest = 99999.0;
    double highest = -99999.0;
    for (int32_t i = 0; i < mLength; ++i)
    {
        const double v = mSamples.data[i];
        if (v < lowest) lowest = v;
        if (v > highest) highest = v;
    }
    if ((lowest == 0.0 && highest == 1.0) || highest == lowest) return;
    Scale(1.0 / (highest - lowest));
}

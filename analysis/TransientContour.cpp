#include "analysis/TransientContour.h"

#include <cmath>

double TransientContour::ExponentFromScale(double x)
{
    if (x <= 0.5) return 1.0 + 14.0 * (0.5 - x);
    return -(1.0 + 14.0 * (x - 0.5));
}

bool TransientContour::BuildRaw(const FftBufferList& list0, int32_t halfSize)
{
    const int32_t frames = list0.Count();
    mRaw.Release();
    if (!mRaw.Resize(frames)) return false;

    double* values = mRaw.Data();
    const double divisor = static_cast<double>(halfSize) + 1.0;
    double largest = 0.0;
    double smallest = 999999.0;
    for (int32_t f = 0; f < frames; ++f)
    {
        const WdlFft* frame = list0.Frame(f);
        const Complex* pairs = frame->Data();
        const int32_t top = halfSize < frame->Count() - 1 ? halfSize : frame->Count() - 1;
        double sum = 0.0;
        for (int32_t k = 2; k <= top; ++k)
        {
            const double weighted = static_cast<double>(k) * pairs[k].re;
            sum += weighted * weighted;
        }
        const double h = sum / divisor;
        values[f] = h;
        if (h > largest) largest = h;
        if (h < smallest) smallest = h;
    }

    const double range = largest - smallest;
    if (largest > 0.0 && range > 0.0)
        for (int32_t f = 0; f < frames; ++f) values[f] = (values[f] - smallest) / range;

    // Normalisation is skipped when every frame has the same content (a one-frame clip,
    // a steady tone) below the minimum's start value; the values are then the unscaled
    // content, hundreds or thousands for a quiet clip. Clamping to [0, 1] keeps the
    // shaped contour finite and in range (no huge powers, no fractional power of a
    // negative number) for the rate and blur slides; normalised values already lie in
    // [0, 1] and are unchanged. A NaN (from NaN samples) counts as 0.
    for (int32_t f = 0; f < frames; ++f)
    {
        const double r = values[f];
        values[f] = r > 0.0 ? (r < 1.0 ? r : 1.0) : 0.0;
    }
    return true;
}

bool TransientContour::Shape(bool releaseFirst)
{
    const int32_t n = mRaw.Count();
    if (releaseFirst) mShaped.Release();
    if (!mShaped.Resize(n))
    {
        mShaped.SetCount(0);
        return false;
    }
    const double e = mExponent;
    const double* raw = mRaw.Data();
    double* shaped = mShaped.Data();
    if (e >= 0.0)
        for (int32_t i = 0; i < n; ++i) shaped[i] = std::pow(raw[i], e);
    else
        for (int32_t i = 0; i < n; ++i) shaped[i] = 1.0 - std::pow(1.0 - raw[i], -e);
    return true;
}

bool TransientContour::Publish(PeakCache& cache) const
{
    return cache.FillFromValues(mShaped.Data(), mShaped.Count());
}

bool TransientContour::BuildForClip(const FftBufferList& list0, int32_t halfSize, PeakCache& cache)
{
    const bool built = BuildRaw(list0, halfSize);
    const bool shaped = Shape(true);
    const bool published = Publish(cache);
    return built && shaped && published;
}

bool TransientContour::Adjust(double trScale, PeakCache& cache)
{
    mExponent = ExponentFromScale(trScale);
    const bool shaped = Shape(false);
    const bool published = Publish(cache);
    return shaped && published;
}

double TransientContour::Read(double position) const
{
    const int32_t n = mShaped.Count();
    if (n <= 0) return 0.0;
    if (!(position > 0.0)) return mShaped[0];
    if (position >= static_cast<double>(n - 1)) return mShaped[n - 1];
    const int32_t i = static_cast<int32_t>(position);
    const double f = position - i;
    const int32_t j = i + 1 < n ? i + 1 : i;
    return (1.0 - f) * mShaped[i] + f * mShaped[j];
}

#include "analysis/TransientContour.h"

#include <cmath>

namespace
{
// The end of a pass's next piece: at most maxFrames past next, at most the total.
int32_t PieceEnd(int32_t next, int32_t total, int32_t maxFrames)
{
    return total - next <= maxFrames ? total : next + maxFrames;
}
} // namespace

double TransientContour::ExponentFromScale(double x)
{
    if (x <= 0.5) return 1.0 + 14.0 * (0.5 - x);
    return -(1.0 + 14.0 * (x - 0.5));
}

void TransientContour::BeginBuild(const FftBufferList& list0)
{
    mBuild = Build{};
    mBuild.pass = Pass::kMeasure;
    mPending.Release();
    if (mPending.Resize(list0.Count()))
        mBuild.frames = list0.Count();
    else
        mBuild.ok = false; // an empty raw contour: the shaped one and the cache follow it
}

bool TransientContour::ContinueBuild(const FftBufferList& list0, int32_t halfSize, PeakCache& cache,
                                     int32_t maxFrames, int32_t& work)
{
    work = 0;
    Build& b = mBuild;
    if (b.pass == Pass::kMeasure)
    {
        const int32_t end = PieceEnd(b.next, b.frames, maxFrames);
        double* values = mPending.Data();
        const double divisor = static_cast<double>(halfSize) + 1.0;
        for (int32_t f = b.next; f < end; ++f)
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
            if (h > b.largest) b.largest = h;
            if (h < b.smallest) b.smallest = h;
        }
        work = end - b.next;
        b.next = end;
        if (b.next < b.frames) return false;
        b.pass = Pass::kNormalise;
        b.next = 0;
    }
    if (b.pass == Pass::kNormalise)
    {
        const int32_t end = PieceEnd(b.next, b.frames, maxFrames);
        double* values = mPending.Data();
        const double range = b.largest - b.smallest;
        const bool normalise = b.largest > 0.0 && range > 0.0;
        for (int32_t f = b.next; f < end; ++f)
        {
            // Normalisation is skipped when every frame has the same content (a one-frame
            // clip, a steady tone) below the minimum's start value; the values are then the
            // unscaled content, hundreds or thousands for a quiet clip. Clamping to [0, 1]
            // keeps the shaped contour finite and in range (no huge powers, no fractional
            // power of a negative number) for the rate and blur slides; normalised values
            // already lie in [0, 1] and are unchanged. A NaN (from NaN samples) counts as 0.
            const double r = normalise ? (values[f] - b.smallest) / range : values[f];
            values[f] = r > 0.0 ? (r < 1.0 ? r : 1.0) : 0.0;
        }
        if (end - b.next > work) work = end - b.next;
        b.next = end;
        if (b.next < b.frames) return false;
        // The new raw contour takes the old one's place; the old storage goes.
        mRaw.Swap(mPending);
        mPending.Release();
        if (!SizeShaped(true)) b.ok = false;
        b.pass = Pass::kShape;
        b.next = 0;
    }
    if (b.pass == Pass::kShape)
    {
        const int32_t count = mShaped.Count();
        MutexLock lock(&cache);
        if (b.next == 0)
        {
            b.publishing = cache.Begin(1, count);
            if (!b.publishing) b.ok = false;
        }
        const int32_t end = PieceEnd(b.next, count, maxFrames);
        ShapeRange(b.next, end);
        if (b.publishing) cache.WriteValues(mShaped.Data(), b.next, end);
        if (end - b.next > work) work = end - b.next;
        b.next = end;
        if (b.next < count) return false;
        b.pass = Pass::kNone;
    }
    return true;
}

bool TransientContour::SizeShaped(bool releaseFirst)
{
    if (releaseFirst) mShaped.Release();
    if (mShaped.Resize(mRaw.Count())) return true;
    mShaped.SetCount(0);
    return false;
}

void TransientContour::ShapeRange(int32_t from, int32_t to)
{
    const double e = mExponent;
    const double* raw = mRaw.Data();
    double* shaped = mShaped.Data();
    if (e >= 0.0)
        for (int32_t i = from; i < to; ++i) shaped[i] = std::pow(raw[i], e);
    else
        for (int32_t i = from; i < to; ++i) shaped[i] = 1.0 - std::pow(1.0 - raw[i], -e);
}

bool TransientContour::Shape(bool releaseFirst)
{
    if (!SizeShaped(releaseFirst)) return false;
    ShapeRange(0, mShaped.Count());
    return true;
}

bool TransientContour::Publish(PeakCache& cache) const
{
    return cache.FillFromValues(mShaped.Data(), mShaped.Count());
}

bool TransientContour::BuildForClip(const FftBufferList& list0, int32_t halfSize, PeakCache& cache)
{
    BeginBuild(list0);
    int32_t work = 0;
    ContinueBuild(list0, halfSize, cache, INT32_MAX, work);
    return mBuild.ok;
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

#include "analysis/TransientContour.h"

#include <climits>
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

double TransientContour::Content(const double* magnitudes, int32_t halfSize)
{
    double sum = 0.0;
    for (int32_t k = 2; k <= halfSize; ++k)
    {
        const double weighted = static_cast<double>(k) * magnitudes[k];
        sum += weighted * weighted;
    }
    return sum / (static_cast<double>(halfSize) + 1.0);
}

void TransientContour::BeginMeasures(int32_t frames)
{
    mMeasures = Measures{};
    mPending.Release();
    if (frames > 0 && !mPending.Resize(frames)) mMeasures.ok = false; // an empty raw contour follows
}

void TransientContour::Measure(const double* magnitudes, int32_t halfSize)
{
    Measures& m = mMeasures;
    if (m.count >= mPending.Count()) return;
    const double h = Content(magnitudes, halfSize);
    mPending.Data()[m.count++] = h;
    if (h > m.largest) m.largest = h;
    if (h < m.smallest) m.smallest = h;
}

void TransientContour::BeginBuild()
{
    mBuild = Build{};
    mBuild.pass = Pass::kNormalise;
    mBuild.frames = mMeasures.count;
    mBuild.ok = mMeasures.ok;
}

bool TransientContour::ContinueBuild(PeakCache& cache, int32_t maxFrames, int32_t& work)
{
    work = 0;
    Build& b = mBuild;
    if (b.pass == Pass::kNormalise)
    {
        const int32_t end = PieceEnd(b.next, b.frames, maxFrames);
        double* values = mPending.Data();
        const double largest = mMeasures.largest;
        const double smallest = mMeasures.smallest;
        const double range = largest - smallest;
        const bool normalise = largest > 0.0 && range > 0.0;
        for (int32_t f = b.next; f < end; ++f)
        {
            // Normalisation is skipped when every frame has the same content (a one-frame
            // clip, a steady tone) below the minimum's start value; the values are then the
            // unscaled content, hundreds or thousands for a quiet clip. Clamping to [0, 1]
            // keeps the shaped contour finite and in range (no huge powers, no fractional
            // power of a negative number) for the rate and blur slides; normalised values
            // already lie in [0, 1] and are unchanged. A NaN (from NaN samples) counts as 0.
            const double r = normalise ? (values[f] - smallest) / range : values[f];
            values[f] = r > 0.0 ? (r < 1.0 ? r : 1.0) : 0.0;
        }
        work = end - b.next;
        b.next = end;
        if (b.next < b.frames) return false;
        // The new raw contour takes the old one's place; the old storage goes.
        mPending.SetCount(b.frames);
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

bool TransientContour::BuildFromMeasures(PeakCache& cache)
{
    BeginBuild();
    int32_t work = 0;
    ContinueBuild(cache, INT32_MAX, work);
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

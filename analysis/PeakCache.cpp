#include "analysis/PeakCache.h"

bool PeakCache::SetMeasureCount(int32_t n)
{
    if (mMeasures.Resize(n)) return true;
    mMeasures.SetCount(0);
    return false;
}

bool PeakCache::BuildFromSamples(const ExtensibleSampleBuffer<double>& samples)
{
    MutexLock lock(this);
    mSamplesPerMeasure = kSamplesPerMeasure;
    const int32_t n = samples.Size();
    const int32_t count = n / kSamplesPerMeasure + (n % kSamplesPerMeasure != 0 ? 1 : 0);
    if (!SetMeasureCount(count)) return false;

    PeakMeasure* out = mMeasures.Data();
    int32_t written = 0;
    double lo = 99999.0;
    double hi = -99999.0;
    int32_t counter = 0;
    for (int32_t i = 0; i < n; ++i)
    {
        const double s = samples[i];
        if (s < lo) lo = s;
        if (s > hi) hi = s;
        ++counter;
        if (counter == kSamplesPerMeasure || i == n - 1)
        {
            out[written++] = {lo, hi};
            lo = 99999.0;
            hi = -99999.0;
            counter = 0;
        }
    }
    return true;
}

bool PeakCache::FillFromValues(const double* values, int32_t n)
{
    MutexLock lock(this);
    mSamplesPerMeasure = 1;
    if (!SetMeasureCount(n)) return false;
    PeakMeasure* out = mMeasures.Data();
    for (int32_t i = 0; i < n; ++i) out[i] = {0.0, values[i]};
    return true;
}

/*
 * Fills the measure array from raw samples or ready values under a re-entrant lock. Begin sizes
 * the storage and leaves the count at 0; AppendSamples or WriteValues then writes through the data
 * pointer and moves the count. Both skip a piece that would pass the capacity.
 */
#include "analysis/PeakCache.h"

bool PeakCache::SetMeasureCount(int32_t n)
{
    if (mMeasures.Resize(n)) return true;
    mMeasures.SetCount(0);
    return false;
}

bool PeakCache::Begin(int32_t samplesPerMeasure, int32_t measures)
{
    MutexLock lock(this);
    mSamplesPerMeasure = samplesPerMeasure;
    const bool grown = SetMeasureCount(measures);
    // The count stood at the full size; readers must not see measures that are not yet written.
    mMeasures.SetCount(0);
    return grown;
}

void PeakCache::AppendSamples(const ExtensibleSampleBuffer<double>& samples, int32_t from, int32_t to)
{
    MutexLock lock(this);
    if (MeasuresFor(to) > mMeasures.Capacity()) return;
    PeakMeasure* out = mMeasures.Data();
    int32_t written = from / kSamplesPerMeasure;
    double lo = 99999.0;
    double hi = -99999.0;
    int32_t counter = 0;
    for (int32_t i = from; i < to; ++i)
    {
        const double s = samples[i];
        if (s < lo) lo = s;
        if (s > hi) hi = s;
        ++counter;
        // The second test flushes the short tail: 300 samples from 0 give measures ending at 127,
        // 255 and 299.
        if (counter == kSamplesPerMeasure || i == to - 1)
        {
            out[written++] = {lo, hi};
            lo = 99999.0;
            hi = -99999.0;
            counter = 0;
        }
    }
    mMeasures.SetCount(written);
}

void PeakCache::WriteValues(const double* values, int32_t from, int32_t to)
{
    MutexLock lock(this);
    if (to > mMeasures.Capacity()) return;
    PeakMeasure* out = mMeasures.Data();
    for (int32_t i = from; i < to; ++i) out[i] = {0.0, values[i]};
    if (mMeasures.Count() < to) mMeasures.SetCount(to);
}

bool PeakCache::BuildFromSamples(const ExtensibleSampleBuffer<double>& samples)
{
    // Held across both calls, so no reader sees the emptied cache between them.
    MutexLock lock(this);
    const int32_t n = samples.Size();
    if (!Begin(kSamplesPerMeasure, MeasuresFor(n))) return false;
    AppendSamples(samples, 0, n);
    return true;
}

bool PeakCache::FillFromValues(const double* values, int32_t n)
{
    MutexLock lock(this);
    if (!Begin(1, n)) return false;
    WriteValues(values, 0, n);
    return true;
}

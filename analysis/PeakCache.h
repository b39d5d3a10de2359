#pragma once
// Min/max summaries that the waveform displays draw instead of the samples.
// Builders run on the audio thread; readers on the editor thread. Every access to
// the resolution, the count or the measures holds the cache's lock, and a whole build
// holds it throughout, so a reader sees the old or the new content, never a mixture.
// A build in pieces (a long clip, over several job steps) takes the lock per piece:
// between pieces a reader sees the measures made so far, the start of the new content.

#include "clip/SampleBlocks.h"
#include "engine/Containers.h"
#include "base/Lockable.h"

#include <cstdint>

struct PeakMeasure
{
    double min;
    double max;
};

class PeakCache : public Lockable
{
public:
    static constexpr int32_t kSamplesPerMeasure = 128;

    PeakCache() = default;
    ~PeakCache() override = default;
    PeakCache(const PeakCache&) = delete;
    PeakCache& operator=(const PeakCache&) = delete;

    // Audio thread; takes the lock. 128 samples per measure over the buffer's n =
    // Size() samples: ceil(n / 128) measures, the last one summarising what remains.
    // False when the measures could not grow: the cache is then empty.
    bool BuildFromSamples(const ExtensibleSampleBuffer<double>& samples);
    // The waveform cache of a clip is built from channel 0 only.
    bool BuildFromClip(const AudioClip& clip) { return BuildFromSamples(clip.left); }
    // Audio thread; takes the lock. One value per measure: {0, value i}, resolution 1.
    // False when the measures could not grow: the cache is then empty.
    bool FillFromValues(const double* values, int32_t n);

    // The pieces of both builds; audio thread, each takes the lock for its own call.
    // Begin sets the resolution, makes room for `measures` and empties the cache (false
    // when the measures could not grow: the cache then stays empty, and the caller writes
    // no pieces; they never write past the storage).
    bool Begin(int32_t samplesPerMeasure, int32_t measures);
    // Summarises samples [from, to) of the buffer at 128 per measure into the measures
    // from from / 128 on and counts them; `from` is a multiple of 128, and so is `to`
    // unless it is the buffer's end, where the last measure takes what remains.
    void AppendSamples(const ExtensibleSampleBuffer<double>& samples, int32_t from, int32_t to);
    // Measures [from, to) = {0, values[i]}; the count covers them.
    void WriteValues(const double* values, int32_t from, int32_t to);
    // Measures for n samples at 128 per measure: ceil(n / 128).
    static int32_t MeasuresFor(int32_t n)
    {
        return n / kSamplesPerMeasure + (n % kSamplesPerMeasure != 0 ? 1 : 0);
    }

    // Readers hold the lock (MutexLock) around these.
    int32_t SamplesPerMeasure() const { return mSamplesPerMeasure; }
    int32_t Count() const { return mMeasures.Count(); }
    int32_t Capacity() const { return mMeasures.Capacity(); }
    const PeakMeasure* Measures() const { return mMeasures.Data(); }
    const PeakMeasure& Measure(int32_t i) const { return mMeasures[i]; }

private:
    // Grows (n + 32 zeroed measures, existing ones copied) only when n exceeds the
    // capacity, then sets the count to n; on failure the count becomes 0.
    bool SetMeasureCount(int32_t n);

    int32_t mSamplesPerMeasure = 0;
    VariableLengthArray<PeakMeasure> mMeasures;
};

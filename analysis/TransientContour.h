#pragma once
// One transient value per channel-0 analysis frame, 0 (calm) ... 1 (the most
// transient frame of the clip): the high-frequency content of each frame's
// magnitudes, normalised over the clip and bent by a power curve set by "TrScale".
// Built, reshaped and read on the audio thread under the instance lock; only the
// published copy (a PeakCache) is read by the editor, under the cache's lock.

#include "analysis/FftBufferList.h"
#include "analysis/PeakCache.h"
#include "engine/Containers.h"

#include <cstdint>

class TransientContour
{
public:
    TransientContour() = default;
    virtual ~TransientContour() = default;
    TransientContour(const TransientContour&) = delete;
    TransientContour& operator=(const TransientContour&) = delete;

    // "TrScale" x in [0, 1] -> exponent: 1 + 14 (0.5 - x) up to 0.5, -(1 + 14 (x - 0.5)) above.
    static double ExponentFromScale(double x);

    // Replaces the raw contour with one value per frame of the list:
    // sum over bins 2 ... halfSize of (k m[k])^2, divided by halfSize + 1, then normalised.
    // False when the storage could not be allocated (the raw contour is then empty).
    bool BuildRaw(const FftBufferList& list0, int32_t halfSize);
    // Shaped value per raw value: r^e for e >= 0, 1 - (1 - r)^-e below. With
    // releaseFirst the shaped storage is released and rebuilt (contour stage);
    // otherwise it is only enlarged when the count grew. False when it could not grow
    // (the shaped contour is then empty).
    bool Shape(bool releaseFirst);
    // Copies the shaped contour into the cache as {0, value} per frame, resolution 1.
    bool Publish(PeakCache& cache) const;

    // Contour stage of the analysis job: BuildRaw, rebuilt Shape, Publish.
    bool BuildForClip(const FftBufferList& list0, int32_t halfSize, PeakCache& cache);
    // "TrScale" reaction: sets the exponent, reshapes the current raw contour, publishes.
    bool Adjust(double trScale, PeakCache& cache);

    void SetExponent(double e) { mExponent = e; }
    double Exponent() const { return mExponent; }
    const VariableLengthArray<double>& Raw() const { return mRaw; }
    const VariableLengthArray<double>& Shaped() const { return mShaped; }
    int32_t Count() const { return mShaped.Count(); }

    // The shaped contour at a fractional frame position p: (1 - f) c[i] + f c[j],
    // i = floor(p), f = p - i, j = i + 1 while below the count, else i. Positions
    // outside the contour read its first or last value; an empty contour reads 0.
    double Read(double position) const;

private:
    VariableLengthArray<double> mRaw;
    VariableLengthArray<double> mShaped;
    double mExponent = 1.0;
};

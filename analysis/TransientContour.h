#pragma once
// One transient value per channel-0 analysis frame, 0 (calm) ... 1 (the most
// transient frame of the clip): the high-frequency content of each frame's
// magnitudes, normalised over the clip and bent by a power curve set by "TrScale".
// The frame stage measures each frame as it is cut (its magnitudes are not kept), into a
// raw contour aside; the contour stage then normalises it in bounded pieces, one per job
// step, so that the contour in use stays whole meanwhile, and once it takes the old one's
// place shapes and publishes it piece by piece. While a job runs its worker owns all of
// it; otherwise it is reshaped and read under the instance lock. Only the published copy
// (a PeakCache) is read by the editor, under the cache's lock.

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
    // The content of one frame: the sum over bins k = 2 ... halfSize of (k m[k])^2, divided
    // by halfSize + 1.
    static double Content(const double* magnitudes, int32_t halfSize);

    // Shaped value per raw value: r^e for e >= 0, 1 - (1 - r)^-e below. With
    // releaseFirst the shaped storage is released and rebuilt (contour stage);
    // otherwise it is only enlarged when the count grew. False when it could not grow
    // (the shaped contour is then empty).
    bool Shape(bool releaseFirst);
    // Copies the shaped contour into the cache as {0, value} per frame, resolution 1.
    bool Publish(PeakCache& cache) const;

    // Worker thread, at the switch to a clip of `frames` frames: the raw contour aside is
    // released and sized for them, none measured yet (without memory it stays empty).
    void BeginMeasures(int32_t frames);
    // Worker thread, frame stage: the next frame's content into the raw contour aside.
    void Measure(const double* magnitudes, int32_t halfSize);
    int32_t MeasuredCount() const { return mMeasures.count; }

    // Worker thread: starts the contour stage for the frames measured.
    void BeginBuild();
    // Worker thread; bounded: each pass takes at most maxFrames frames. The passes in
    // order, the next one starting in the same call when one ends:
    // 1. the measures normalised over the clip and clamped to [0, 1], still aside; then
    //    they replace the raw contour, and the shaped contour is released and sized for it;
    // 2. shaped with the current exponent and published into the cache (its lock held for
    //    each piece, so a contour that fits one piece is published at once).
    // True when the stage is complete (also when no build was begun). `work` is set to
    // the most frames one pass took in this call.
    bool ContinueBuild(PeakCache& cache, int32_t maxFrames, int32_t& work);
    // The contour stage in one go: BeginBuild and the whole of ContinueBuild. False when
    // storage could not be allocated, now or for the measures (the contour is then empty).
    bool BuildFromMeasures(PeakCache& cache);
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
    enum class Pass
    {
        kNone,
        kNormalise,
        kShape,
    };
    // The frame stage's measures aside: how many, their range, whether storage held.
    struct Measures
    {
        int32_t count = 0;
        double largest = 0.0;
        double smallest = 999999.0;
        bool ok = true;
    };
    // Where the contour stage is; `ok` false once some storage could not be allocated.
    struct Build
    {
        Pass pass = Pass::kNone;
        int32_t frames = 0;
        int32_t next = 0;
        bool ok = true;
        bool publishing = false; // the cache took the new count
    };

    // Sizes the shaped contour for the raw one, as Shape does.
    bool SizeShaped(bool releaseFirst);
    // Shaped values [from, to) from the raw ones.
    void ShapeRange(int32_t from, int32_t to);

    VariableLengthArray<double> mRaw;
    VariableLengthArray<double> mShaped;
    VariableLengthArray<double> mPending; // the raw contour being measured and built aside
    Measures mMeasures;
    Build mBuild;
    double mExponent = 1.0;
};

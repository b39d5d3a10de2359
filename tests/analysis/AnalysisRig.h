#pragma once
// Test rig: the analysis pieces wired as the job holds them, with the sizes the engine's
// frame set-up gives them (the frame stage's transform, the spectrograph data, the
// contour measured as the frames are cut), the renderer's frame source for the clip,
// and helpers to make small clips.

#include "analysis/FrameAnalysis.h"
#include "analysis/PeakCache.h"
#include "analysis/SpectrographData.h"
#include "analysis/TransientContour.h"
#include "clip/SampleBlocks.h"
#include "engine/EngineSizes.h"
#include "engine/FrameSource.h"
#include "engine/RenderStep.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace rig
{

constexpr int32_t kN = kAnalysisSize;
constexpr int32_t kHalf = kTopBin;
constexpr int32_t kBins = kBinCount;
constexpr double kPi = 3.14159265358979323846;

// What a source keeps per channel at 44.1 kHz, as the instance asks for it.
inline int32_t DefaultCapacity()
{
    return FrameSourceCapacity(HopMilliseconds(44100.0, 44100.0));
}

struct AnalysisRig
{
    FrameTransform transform; // the frame stage's
    SpectrographData spectrograph;
    TransientContour contour; // measured by the frame stage
    FrameSource source;       // the renderer's frames of the clip
    int32_t frames = 0;       // channel-0 frames the frame stage has done
    bool measuring = false;   // the contour's measures were begun for the clip

    AnalysisRig()
    {
        transform.Setup();
        spectrograph.SetBinCount(kBins);
    }

    // What the job does at the switch to a new clip, and what the first load finds: the
    // columns deleted, the frame stage back at frame 0, the contour measured afresh.
    void ResetForClip()
    {
        spectrograph.Clear();
        frames = 0;
        measuring = false;
    }

    // The same as the job does it for a long clip: the columns retired for the next
    // clip's columns to reuse.
    void RetireForClip()
    {
        spectrograph.Retire();
        frames = 0;
        measuring = false;
    }

    // One frame-stage step: up to two channel-0 frames with their columns and measures.
    int32_t Step(const AudioClip& clip)
    {
        const auto length = static_cast<int32_t>(clip.length);
        if (!measuring) contour.BeginMeasures(FramesOfLength(length));
        measuring = true;
        return AnalyseChannelZero(transform, clip.left, length, frames, 2, spectrograph, contour);
    }

    // Runs the frame stage to its end; returns the number of steps, -1 on a failure.
    int32_t RunFrameStage(const AudioClip& clip)
    {
        int32_t steps = 0;
        while (frames < FramesOfLength(static_cast<int32_t>(clip.length)))
        {
            if (Step(clip) == kAnalysisFailed) return -1;
            ++steps;
        }
        return steps;
    }

    // The contour stage in one go, published into `cache`.
    bool BuildContour(PeakCache& cache) { return contour.BuildFromMeasures(cache); }

    // The clip's frames as the renderer gets them (the clip must outlive the rig's use).
    bool PrepareSource(const AudioClip& clip, int32_t capacity = DefaultCapacity())
    {
        const auto length = static_cast<int32_t>(clip.length);
        return source.Prepare(&clip, length, FramesOfLength(length), clip.channelCount > 1 ? 2 : 1, capacity);
    }

    // Frame x of channel c, made readable by the source (null when it cannot be).
    const WdlFft* Frame(int c, int32_t x)
    {
        if (!source.Ensure(c, x, x)) return nullptr;
        return source.Frames(c)[x];
    }
};

inline void Fill(ExtensibleSampleBuffer<double>& buffer, const std::vector<double>& values)
{
    buffer.Clear();
    buffer.Append(values.data(), static_cast<int32_t>(values.size()));
}

// A clip with one or two channels; the right channel only when it is given.
inline void MakeClip(AudioClip& clip, const std::vector<double>& left, const std::vector<double>& right = {})
{
    clip.Clear();
    clip.channelCount = right.empty() ? 1 : 2;
    clip.sampleRate = 44100.0;
    clip.length = static_cast<double>(left.size());
    Fill(clip.left, left);
    if (!right.empty()) Fill(clip.right, right);
}

// Deterministic noise in [-amplitude, amplitude] from a fixed-seed linear congruential generator.
inline std::vector<double> Noise(int32_t n, double amplitude, uint32_t seed = 12345u)
{
    std::vector<double> v(static_cast<size_t>(n));
    uint32_t x = seed;
    for (auto& s : v)
    {
        x = x * 1664525u + 1013904223u;
        s = amplitude * (static_cast<double>(x >> 8) / 8388608.0 - 1.0);
    }
    return v;
}

inline std::vector<double> Impulses(int32_t n, const std::vector<int32_t>& positions, double height = 1.0)
{
    std::vector<double> v(static_cast<size_t>(n), 0.0);
    for (int32_t p : positions) v[static_cast<size_t>(p)] = height;
    return v;
}

// Cosine exactly on bin k of an N-point analysis.
inline std::vector<double> BinCosine(int32_t n, int32_t k, double amplitude = 1.0)
{
    std::vector<double> v(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) v[static_cast<size_t>(i)] = amplitude * std::cos(2.0 * kPi * k * i / kN);
    return v;
}

// Smallest distance between two angles, modulo 2 pi.
inline double AngleDistance(double a, double b)
{
    const double d = std::remainder(a - b, 2.0 * kPi);
    return std::fabs(d);
}

} // namespace rig

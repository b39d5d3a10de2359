#pragma once
// Test rig: the analysis pieces wired as the instance holds them, with the sizes the
// engine's frame set-up gives them, and helpers to make small clips.

#include "analysis/FftBufferList.h"
#include "analysis/FrameAnalysis.h"
#include "analysis/FramePool.h"
#include "analysis/SpectrographData.h"
#include "clip/SampleBlocks.h"
#include "engine/EngineSizes.h"
#include "engine/Fft.h"
#include "engine/Window.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace rig
{

constexpr int32_t kN = kAnalysisSize;
constexpr int32_t kHalf = kTopBin;
constexpr int32_t kBins = kBinCount;
constexpr double kPi = 3.14159265358979323846;

struct AnalysisRig
{
    FftTables tables;
    WdlFft transform;
    Window window;
    FramePool pool; // declared before the lists: they release into it when destroyed
    FftBufferList list0{&pool};
    FftBufferList list1{&pool};
    ChannelAnalysisState state0;
    ChannelAnalysisState state1;
    SpectrographData spectrograph;
    int32_t cursor = 0;

    AnalysisRig()
    {
        transform.Resize(kN);
        window.Make(kN, Window::kHannPeriodic, 0.5);
        list0.SetSizes(kN, kBins);
        list1.SetSizes(kN, kBins);
        spectrograph.SetBinCount(kBins);
        state0.Setup(kN);
        state1.Setup(kN);
        ResetForClip();
    }

    AnalysisContext Context()
    {
        AnalysisContext c;
        c.tables = &tables;
        c.transform = &transform;
        c.window = &window;
        c.size = kN;
        c.hop = kHop;
        return c;
    }

    // What the job does at the switch to a new clip.
    void ResetForClip()
    {
        ReleaseFramesAndColumns(list0, list1, spectrograph);
        state0.ResetForClip(kN, kHop);
        state1.ResetForClip(kN, kHop);
        cursor = 0;
    }

    // What the job does at the switch to a new clip, as it does it for a long one: the
    // frames and columns retired (the frames go to the pool as appends take their slots,
    // the columns are reused).
    void RetireForClip()
    {
        RetireFramesAndColumns(list0, list1, spectrograph);
        state0.ResetForClip(kN, kHop);
        state1.ResetForClip(kN, kHop);
        cursor = 0;
    }

    // One frame-stage step: frames of both channels, then channel-0 columns.
    int32_t Step(const AudioClip& clip)
    {
        const int32_t made = AnalyseClipFrames(Context(), list0, state0, list1, state1, clip,
                                               static_cast<int32_t>(clip.length));
        ConvertSpectrographColumns(list0, spectrograph, cursor);
        return made;
    }

    // Runs the frame stage to its end; returns the number of steps.
    int32_t RunFrameStage(const AudioClip& clip)
    {
        int32_t steps = 0;
        while (state0.input.consumed < static_cast<int32_t>(clip.length))
        {
            if (Step(clip) == kAnalysisFailed) return -1;
            ++steps;
        }
        return steps;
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

#pragma once
// Helpers of the robustness suites: a short clip written for the test, loaded as a host
// restores a project, and checks that what the plug-in wrote into a buffer is finite and
// within a bound.

#include "ChunkSupport.h"
#include "support/TestWav.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace robust
{

using hosting::HostedPlugin;

// The loudest sample the plug-in can write with a 0.5-amplitude clip: each of the three
// voices resynthesises the clip at most at its own level (the windows overlap-add to one),
// "Level" at 1 adds 6 dB and the envelope is at most unity. 0.5 * 3 * 2 = 3; the bound
// leaves room for the spectral smearing of blur and pitch (peaks of summed partials).
constexpr double kOutputBound = 16.0;

// A stereo test clip of `frames` samples at 44100 Hz in the running test's scratch folder.
inline std::string WriteClip(const char* suite, int64_t frames = 22050, int channels = 2)
{
    const std::string path = testwav::WorkDir(ZORVELT_TEST_WORK_DIR, suite) + "/clip.wav";
    EXPECT_TRUE(testwav::Write(path, testwav::Signal(frames, channels, 44100), channels, 44100));
    return path;
}

// Restores `base` (a program chunk) with the path replaced and runs the load and analysis
// job to its end with blocks of `block` samples; true when the restore was accepted.
inline bool LoadClip(HostedPlugin& plugin, const std::vector<uint8_t>& base, const std::string& path,
                     int block = 512)
{
    if (!plugin.SetChunk(chunktest::WithPath(base, path), true)) return false;
    hosttest::StereoBuffer<float> in(block), out(block);
    const int64_t calls = chunktest::kJobCalls + 2;
    for (int64_t i = 0; i < calls; ++i) plugin.Process(in.channels, out.channels, block);
    return true;
}

// True when the first `frames` samples of both channels are finite and within `bound`;
// the largest magnitude goes to *peak.
template <typename T>
bool FiniteWithin(const hosttest::StereoBuffer<T>& buffer, int frames, double bound, double* peak = nullptr)
{
    double largest = 0.0;
    bool ok = true;
    for (const std::vector<T>* channel : {&buffer.left, &buffer.right})
        for (int i = 0; i < frames && i < static_cast<int>(channel->size()); ++i)
        {
            const double v = static_cast<double>((*channel)[static_cast<size_t>(i)]);
            if (!std::isfinite(v) || std::fabs(v) > bound) ok = false;
            if (std::fabs(v) > largest || !std::isfinite(v)) largest = std::fabs(v);
        }
    if (peak) *peak = largest;
    return ok;
}

// Presses Play and runs `calls` blocks; the peak of everything rendered, or NaN when a
// sample was not finite.
inline double PlayPeak(HostedPlugin& plugin, int calls, int block = 512)
{
    plugin.SetParameter(kPlay, 1.0f);
    hosttest::StereoBuffer<float> in(block), out(block);
    double peak = 0.0;
    for (int i = 0; i < calls; ++i)
    {
        out.Fill(0.25f);
        plugin.Process(in.channels, out.channels, block);
        double p = 0.0;
        if (!FiniteWithin(out, block, 1e30, &p)) return std::nan("");
        peak = std::fmax(peak, p);
    }
    return peak;
}

} // namespace robust

#pragma once
// What the displays show of a real clip: a generated piece of music (a plucked arpeggio
// over a low drone, with noise hits) analysed by the analysis classes themselves into
// the waveform peak cache, the channel-0 frames' spectrograph columns, and the transient
// contour published into its peak cache.

#include "analysis/AnalysisRig.h"
#include "analysis/PeakCache.h"
#include "analysis/TransientContour.h"
#include "clip/SampleBlocks.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace clipcontent
{

// seconds of mono music at 44.1 kHz, the same for the same seed.
inline std::vector<double> Music(double seconds, uint32_t seed = 7u)
{
    const double rate = 44100.0;
    const auto n = static_cast<size_t>(seconds * rate);
    const double notes[] = {220.0, 261.63, 329.63, 392.0, 440.0, 523.25, 659.26, 783.99};
    const double noteLength = 0.375, hitEvery = 1.5;
    std::vector<double> out(n, 0.0);
    uint32_t noise = seed;
    for (size_t i = 0; i < n; ++i)
    {
        const double t = static_cast<double>(i) / rate;
        const auto note = static_cast<size_t>(t / noteLength);
        const double f = notes[note % 8] * (note / 8 % 2 ? 0.5 : 1.0);
        const double since = t - static_cast<double>(note) * noteLength;
        double pluck = 0.0;
        for (int h = 1; h <= 10; ++h)
            pluck += std::sin(2.0 * rig::kPi * h * f * since) * std::exp(-since * (2.0 + 1.5 * h)) / h;
        noise = noise * 1664525u + 1013904223u;
        const double white = static_cast<double>(noise >> 8) / 8388608.0 - 1.0;
        const double hitSince = std::fmod(t + 0.75, hitEvery);
        const double drone =
            0.12 * std::sin(2.0 * rig::kPi * 55.0 * t) * (0.7 + 0.3 * std::sin(2.0 * rig::kPi * 0.2 * t));
        out[i] = 0.3 * pluck + 0.45 * white * std::exp(-hitSince * 25.0) + drone;
    }
    return out;
}

// A clip analysed as the job analyses it.
struct AnalysedClip
{
    AudioClip clip;
    rig::AnalysisRig analysis; // the frame stage: the spectrograph columns, the contour's measures
    TransientContour& contour = analysis.contour;
    PeakCache waveform; // 128 samples per measure
    PeakCache contourCache;

    explicit AnalysedClip(double seconds)
    {
        rig::MakeClip(clip, Music(seconds));
        waveform.BuildFromClip(clip);
        analysis.RunFrameStage(clip);
        analysis.BuildContour(contourCache);
    }
};

} // namespace clipcontent

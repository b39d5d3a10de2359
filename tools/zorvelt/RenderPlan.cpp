#include "tools/zorvelt/RenderPlan.h"

#include "tools/zorvelt/Failure.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace zorvelt
{

double EstimateBytes(double length, int channels, const FrameGeometry& geometry, double engineRate)
{
    const double stored = std::min(channels, 2);
    const double frames = std::ceil(length / geometry.hop);
    const double bins = geometry.Bins();
    // Frames at hand per channel: two windows of the longest blur (a second of hops) and five.
    const double kept = 2.0 * (std::floor(engineRate / geometry.hop) + 1.0) + 5.0;
    return stored * (8.0 * length + kept * (bins * 24.0 + 128.0)) + frames * (bins + 64.0);
}

double PassSamples(double slowdown, double m, int direction, bool trim, const FrameGeometry& geometry)
{
    const bool skip = trim && direction != 1; // the lead-in is skipped at normal speed
    double steps = 0.0;
    if (direction == 2)
    {
        const double out = skip ? std::ceil((m - 1.0) * slowdown) : std::ceil(m * slowdown) - 1.0;
        steps = out + 1.0 + std::floor((m - 1.0) * slowdown);
    }
    else if (direction == 1)
        steps = std::floor(m * slowdown); // backward from the end down to the start frame itself
    else if (skip)
        steps = std::ceil((m - 1.0) * slowdown);
    else
        steps = std::ceil(m * slowdown) - 1.0;
    steps = std::max(steps, 1.0);
    return (steps + geometry.TailHops()) * geometry.hop - (trim ? geometry.Centre() : 0);
}

std::optional<double> SlowdownForDuration(double samples, double m, int direction, bool trim,
                                          const FrameGeometry& geometry, double maxSlowdown)
{
    if (PassSamples(1.0, m, direction, trim, geometry) > samples + geometry.hop) return std::nullopt;
    double lo = 0.0, hi = std::log10(maxSlowdown); // in decades
    for (int i = 0; i < 200; ++i)
    {
        const double mid = 0.5 * (lo + hi);
        if (PassSamples(std::pow(10.0, mid), m, direction, trim, geometry) <= samples)
            lo = mid;
        else
            hi = mid;
    }
    const double a = std::pow(10.0, lo), b = std::pow(10.0, hi);
    const double best = std::fabs(PassSamples(a, m, direction, trim, geometry) - samples) <=
                                std::fabs(PassSamples(b, m, direction, trim, geometry) - samples)
                            ? a
                            : b;
    return best;
}

int64_t RegionSamples(int64_t inputFrames, double start, double end)
{
    const double n = static_cast<double>(inputFrames);
    return std::llround(end * n) - std::llround(start * n);
}

int64_t ExactPassSamples(int64_t regionSamples, double slowdown, double inputRate, double outputRate)
{
    return std::llround(static_cast<double>(regionSamples) * slowdown * outputRate / inputRate);
}

std::optional<double> ConstantForwardSlowdown(const std::array<double, statechunk::kValueCount>& values)
{
    const auto at = [&](int index) { return values[static_cast<size_t>(index)]; };
    // Rate values are log10 of the slow-down over 3 decades, 9 in the extreme range; "RateSame"
    // 1 ("Disabled") keeps the nominal rate on transients too.
    const bool constant = at(kRateSame) != 0.0 || at(kRateTran) == at(kRateNom);
    if (!constant || at(kDir) != 0.0 || at(kWEnab) != 0.0 || at(kAudition) != 0.0) return std::nullopt;
    return std::pow(10.0, at(kRateNom) * (at(kRateXtrm) != 0.0 ? 9.0 : 3.0));
}

Excerpt ExcerptFor(int64_t inputFrames, double inputRate, double engineRate, double start, double end,
                   const FrameGeometry& geometry, bool part, bool exact)
{
    const double hop = geometry.hop;
    const double ratio = engineRate / inputRate;
    const double length = std::trunc(ratio * static_cast<double>(inputFrames));
    const double frames = std::ceil(length / hop);
    const double s = std::trunc(start * frames);
    const double e = std::trunc(end * frames);
    // An exact pass's last sample is the centre of the frame at the region's last sample; the
    // frames after it that sound there, and one more, must be the plug-in's.
    const double regionLength = static_cast<double>(RegionSamples(inputFrames, start, end)) * ratio;
    const double exactEnd = std::ceil((s * hop + regionLength) / hop) + geometry.frameSize / hop + 1.0;

    const double before = part ? std::min(s, 4.0) : s;
    double after = std::ceil(engineRate / hop) + 4.0;
    if (exact) after = std::max(after, exactEnd - e);
    const double firstSample = (s - before) * hop;
    const double lastSample = part ? std::min(length, (e + after) * hop) : length;
    Excerpt x;
    x.first = static_cast<int64_t>(std::floor(firstSample / ratio));
    x.count = std::min<int64_t>(inputFrames - x.first,
                                static_cast<int64_t>(std::ceil(lastSample / ratio)) - x.first);
    const double offset = s - before; // frames of the whole clip before the handed one's first
    if (exact)
    {
        // The handed clip holds frame exactEnd - offset when it is longer than that many hops.
        const double need = (exactEnd - offset - 1.0) * hop + 1.0;
        const double have = std::trunc(ratio * static_cast<double>(x.count));
        if (have < need) x.pad = static_cast<int64_t>(std::ceil((need - have) / ratio)) + 1;
    }
    const double inner = std::ceil(std::trunc(ratio * static_cast<double>(x.count + x.pad)) / hop);
    x.start = (before + 0.5) / inner;
    x.end = e - offset >= inner ? 1.0 : (e - offset + 0.5) / inner;
    x.endExact = std::min(1.0, (exactEnd - offset + 0.5) / inner);
    return x;
}

std::pair<int, double> ValueForSet(const std::vector<ParamInfo>& catalog, const std::string& name,
                                   const std::string& text)
{
    const ParamInfo* param = FindParameter(catalog, name);
    if (!param)
        throw Failure(
            "--set " + name + ": the plug-in has no parameter of that name (zorvelt params lists them)", 2);
    try
    {
        return {param->index, ValueForSetting(*param, text)};
    }
    catch (const std::runtime_error& e)
    {
        throw Failure(e.what(), 2);
    }
}

} // namespace zorvelt

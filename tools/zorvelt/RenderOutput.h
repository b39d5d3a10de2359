#pragma once
// The render's output: process calls after Play, hop by hop, the part of them that belongs
// to the file streamed into it (one pass through the region, or a length of its own), and
// the closing summary line.

#include "contract/PlayReport.h"
#include "tools/hosting/PluginSession.h"
#include "tools/zorvelt/AudioFiles.h"
#include "tools/zorvelt/Progress.h"
#include "tools/zorvelt/RenderPlan.h"

#include <cstdint>
#include <optional>
#include <string>

namespace zorvelt
{

// Failure("interrupted", 128 + signal) once a signal asked the tool to stop.
void ThrowIfInterrupted();

// "12.34 s", "75.00 s (1:15)"
std::string FormatSeconds(double seconds);

struct StreamSettings
{
    std::string output; // a file, or "-" for standard output
    OutputFormat format;
    double rate = 44100.0;
    std::optional<double> seconds; // a length of its own instead of one pass
    bool trim = true;              // start where the region's first sample sounds
    // Forward with trimming, the first frame step goes at normal speed ("RateNom" at 0);
    // after it the rate is put back to `rateNom`.
    bool skipLeadIn = false;
    int rateNomIndex = -1;
    float rateNom = 0.0f;
    FrameGeometry geometry;
    double maxSeconds = 3600.0; // a pass is cut there
};

struct StreamResult
{
    int64_t frames = 0;
    double peak = 0.0;
    int64_t over = 0;    // samples above full scale
    bool capped = false; // the pass was cut at maxSeconds
};

// Runs the plug-in from Play (just pressed; `report` is its play report) and writes the
// output, committed when complete; progress on `progress`.
StreamResult StreamOutput(hosting::PluginSession& session, PlayReport report, const StreamSettings& settings,
                          ProgressBar& progress);

// "out.wav: 12.00 s, 24-bit WAV at 44100 Hz, peak -3.10 dBFS, 0 samples over full scale"
std::string SummaryLine(const std::string& output, const StreamResult& result, const OutputFormat& format,
                        double rate);

} // namespace zorvelt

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
#include <vector>

namespace zorvelt
{

// Failure("interrupted", 128 + signal) once a signal asked the tool to stop.
void ThrowIfInterrupted();

// "12.34 s", "75.00 s (1:15)"
std::string FormatSeconds(double seconds);

// Writes the bytes to `path`: under a hidden temporary name renamed onto it (through a
// symbolic link onto its target), or straight into a FIFO or a device. Failure with the
// system's message, naming `option`.
void WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes, const std::string& option);

// Refuses (Failure), before the render, an output the disk cannot hold: uncompressed
// formats only (a compressed file's size is not known before); standard output, a FIFO or
// a device need the space in the temporary folder.
void CheckDiskSpace(const std::string& output, const OutputFormat& format);
// The same for a temporary copy of `frames` frames of `channels`.
void CheckDiskSpace(const std::string& copy, int channels, int64_t frames);

struct StreamSettings
{
    std::string output; // a file, "-" for standard output, or empty: nothing is written (a measurement)
    OutputFormat format;
    double rate = 44100.0;
    std::optional<double> seconds; // a length of its own instead of one pass
    // An exact pass (or a --duration): the file has this many samples from its start; the
    // voices still go off should the position go round the region before.
    std::optional<int64_t> exactSamples;
    double gain = 1.0; // applied to the written samples
    bool trim = true;  // start where the region's first sample sounds
    // Forward with trimming, the first frame step goes at normal speed ("RateNom" at 0);
    // after it the rate is put back to `rateNom`.
    bool skipLeadIn = false;
    int rateNomIndex = -1;
    float rateNom = 0.0f;
    FrameGeometry geometry;
    double maxSeconds = 86400.0; // a pass of no known length is cut there
};

struct StreamResult
{
    int64_t frames = 0;
    double peak = 0.0;    // of the written samples
    double rawPeak = 0.0; // of the plug-in's, before the gain
    int64_t over = 0;     // written samples above full scale
    bool capped = false;  // the pass was cut at maxSeconds
    bool rf64 = false;    // the WAV went past 4 GB: written as RF64
};

// Runs the plug-in from Play (just pressed; `report` is its play report) and writes the
// output, committed when complete; progress on `progress`.
StreamResult StreamOutput(hosting::PluginSession& session, PlayReport report, const StreamSettings& settings,
                          ProgressBar& progress);

// "out.wav: 12.00 s, 24-bit WAV at 44100 Hz, peak -3.10 dBFS, 0 samples over full scale"
std::string SummaryLine(const std::string& output, const StreamResult& result, const OutputFormat& format,
                        double rate);

} // namespace zorvelt

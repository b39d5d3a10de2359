#include "tools/zorvelt/RenderOutput.h"

#include "tools/zorvelt/Platform.h"
#include "tools/zorvelt/RenderOptions.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

namespace zorvelt
{

void ThrowIfInterrupted()
{
    if (const int sig = InterruptSignal()) throw Failure("interrupted", 128 + sig);
}

std::string FormatSeconds(double seconds)
{
    char text[64];
    if (seconds >= 60.0)
        std::snprintf(text, sizeof text, "%.2f s (%s)", seconds, FormatClock(seconds).c_str());
    else
        std::snprintf(text, sizeof text, "%.2f s", seconds);
    return text;
}

namespace fs = std::filesystem;

void WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes, const std::string& option)
{
    const std::string shown = option + " " + path + ": ";
    std::unique_ptr<PrivateTempFolder> streamFolder;
    std::string temp, error;
    if (IsStreamOutput(path))
    {
        streamFolder = std::make_unique<PrivateTempFolder>();
        temp = streamFolder->NewFile("state", ".fxp");
    }
    else
    {
        temp = MakeHiddenSibling(path, &error);
        if (temp.empty()) throw Failure(shown + error);
    }
    std::FILE* out = std::fopen(temp.c_str(), "wb");
    int why = out ? 0 : errno;
    if (out && (std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || std::fflush(out) != 0))
        why = errno != 0 ? errno : EIO;
    if (out && std::fclose(out) != 0 && why == 0) why = errno != 0 ? errno : EIO;
    if (why != 0)
    {
        if (!streamFolder) DiscardFile(temp);
        throw Failure(shown + std::strerror(why));
    }
    const bool committed =
        streamFolder ? CopyFileToStream(temp, path, &error) : CommitFile(temp, path, &error);
    if (!committed)
    {
        if (!streamFolder) DiscardFile(temp);
        throw Failure(shown + error);
    }
}

void CheckDiskSpace(const std::string& output, const OutputFormat& format)
{
    if (format.bytes <= 0.0) return;
    const bool stream = output == "-" || IsStreamOutput(output);
    const fs::path parent = fs::path(FollowLinks(output)).parent_path();
    const std::string folder = stream ? TemporaryRoot() : parent.empty() ? std::string(".") : parent.string();
    const std::optional<uint64_t> free = FreeDiskBytes(folder);
    const double need = format.bytes + 1e6; // and the header
    if (free && need > static_cast<double>(*free))
        throw Failure("cannot write " + (output == "-" ? std::string("standard output") : output) +
                      ": it needs about " + FormatSize(need) + " and " + folder + " has " +
                      FormatSize(static_cast<double>(*free)) + " free");
}

void CheckDiskSpace(const std::string& copy, int channels, int64_t frames)
{
    const std::optional<uint64_t> free = FreeDiskBytes(fs::path(copy).parent_path().string());
    // The copy keeps the samples in 32 bits at most (64 only for a file of doubles).
    const double need = static_cast<double>(frames) * channels * 4.0 + 1e6;
    if (free && need > static_cast<double>(*free))
        throw Failure("cannot make the temporary copy " + copy + ": it needs up to " + FormatSize(need) +
                      " and " + fs::path(copy).parent_path().string() + " has " +
                      FormatSize(static_cast<double>(*free)) + " free");
}

namespace
{

// Where the samples go: the file (times the gain), and the count and the plug-in's own peak.
struct Sink
{
    OutputFile* out = nullptr; // null: only measured
    double gain = 1.0;
    int64_t frames = 0;
    double rawPeak = 0.0;
    std::vector<double> interleaved;
};

// One process call of n samples; the part of it inside [writeFrom, rawEnd) goes to the sink.
void Read(hosting::PluginSession& session, int n, int64_t& raw, const std::optional<int64_t>& writeFrom,
          const std::optional<int64_t>& rawEnd, Sink& sink)
{
    session.Process(n);
    const int64_t from = writeFrom ? std::max<int64_t>(0, *writeFrom - raw) : n;
    const int64_t to = rawEnd ? std::min<int64_t>(n, *rawEnd - raw) : n;
    int64_t count = 0;
    for (int64_t k = from; k < to; ++k)
    {
        const double l = session.Left()[k];
        const double r = session.Right()[k];
        if (!std::isfinite(l) || !std::isfinite(r)) throw Failure("the plug-in produced non-finite samples");
        sink.rawPeak = std::max({sink.rawPeak, std::fabs(l), std::fabs(r)});
        sink.interleaved[static_cast<size_t>(2 * count)] = l * sink.gain;
        sink.interleaved[static_cast<size_t>(2 * count + 1)] = r * sink.gain;
        ++count;
    }
    if (count > 0 && sink.out) sink.out->Write(sink.interleaved.data(), count);
    sink.frames += count;
    raw += n;
}

} // namespace

// The file starts where the region's first sample sounds (or with the first synthesised hop)
// and ends when the play position has gone once through the region: before the frame step
// that would begin the next pass the three voices are switched off, so that the last frames
// sound out in the overlap of the following hops and nothing of the region's start comes back.
StreamResult StreamOutput(hosting::PluginSession& session, PlayReport report, const StreamSettings& settings,
                          ProgressBar& progress)
{
    const int hop = settings.geometry.hop;
    const int centre = settings.geometry.Centre();
    const int tailHops = settings.geometry.TailHops();
    const double rate = settings.rate;
    const bool passMode = !settings.seconds;
    const bool trim = settings.trim;
    const int direction = report.direction;
    const double e = report.regionEndFrame;
    const double m = e - report.regionStartFrame;
    const int64_t maxFrames = static_cast<int64_t>(settings.maxSeconds * rate);
    const int64_t secondsFrames =
        settings.seconds ? std::max<int64_t>(1, std::llround(*settings.seconds * rate)) : 0;

    // Standard output, a FIFO or a device get the complete file from a private temporary one.
    std::unique_ptr<PrivateTempFolder> streamFolder;
    std::string streamTemp;
    if (settings.output == "-" || (!settings.output.empty() && IsStreamOutput(settings.output)))
    {
        streamFolder = std::make_unique<PrivateTempFolder>();
        streamTemp = streamFolder->NewFile("output", ".wav");
    }
    std::unique_ptr<OutputFile> out;
    if (!settings.output.empty())
        out = std::make_unique<OutputFile>(settings.output, settings.format,
                                           static_cast<int>(std::lround(rate)), streamTemp);
    Sink sink;
    sink.out = out.get();
    sink.gain = settings.gain;
    sink.interleaved.resize(static_cast<size_t>(2 * session.Block()));
    // The file's length when it is known before: an exact pass, a --duration, --seconds (0: one pass).
    const int64_t fixedLength = settings.exactSamples ? *settings.exactSamples
                                : settings.seconds    ? secondsFrames
                                                      : 0;
    const bool fixed = fixedLength > 0;

    int64_t raw = 0;                  // samples read since Play (the first hop is silent)
    std::optional<int64_t> writeFrom; // raw sample where the file starts
    std::optional<int64_t> rawEnd;    // raw sample where it ends
    int64_t steps = 0, lastStepAt = 0;
    double progressFrames = 0.0; // distance travelled in the playback direction
    bool bouncedAtEnd = false, muted = false, capped = false;
    if (!trim) writeFrom = hop;

    while (!rawEnd || raw < *rawEnd)
    {
        ThrowIfInterrupted();
        report = session.Report();
        const int64_t toStep = std::max(1, report.samplesToNextStep);
        const double p = report.position, next = report.nextPosition;
        double delta = next - p;
        if (report.nextMove == 0 && report.nextWraps) delta += m;
        if (report.nextMove == 1 && report.nextWraps) delta -= m;
        const bool bounceAtStart = report.nextMove == 2 && report.nextWraps && report.travelDirection == 1;
        bool endsPass = false;
        if (passMode && !muted && steps >= 1)
        {
            if (direction == 2)
                endsPass = bouncedAtEnd && bounceAtStart;
            else if (report.nextWraps && report.nextMove == direction)
                endsPass =
                    direction == 0 ? progressFrames + delta >= 0.5 * m : progressFrames + delta <= -0.5 * m;
        }
        if (endsPass)
        {
            if (toStep > 1)
            {
                // Stop one sample before the step, so the voices go off before it.
                Read(session, static_cast<int>(std::min<int64_t>(session.Block(), toStep - 1)), raw,
                     writeFrom, rawEnd, sink);
                continue;
            }
            for (const char* voice : {"H.Enab1", "H.Enab2", "H.Enab3"}) session.Set(voice, 0.0);
            muted = true;
            if (!writeFrom) writeFrom = lastStepAt + centre;
            // A fixed length goes on (in silence, once the last frames have sounded out).
            rawEnd =
                settings.exactSamples ? *writeFrom + *settings.exactSamples : raw + toStep + tailHops * hop;
        }

        int64_t n = std::min<int64_t>(session.Block(), toStep + hop - 1); // at most one frame step
        if (rawEnd) n = std::min(n, *rawEnd - raw);
        const bool stepping = n >= toStep;
        const int64_t stepAt = raw + toStep;
        Read(session, static_cast<int>(n), raw, writeFrom, rawEnd, sink);
        if (stepping && !muted)
        {
            ++steps;
            lastStepAt = stepAt;
            if (direction != 2)
                progressFrames += delta;
            else if (report.nextMove == 2 && report.nextWraps && report.travelDirection == 0)
                bouncedAtEnd = true;
            else if (!bouncedAtEnd && !report.nextWraps)
                progressFrames += delta; // the way out, for the start of the file
            if (settings.skipLeadIn && steps == 1)
                session.Plugin().SetParameter(settings.rateNomIndex, settings.rateNom);
            // The file starts at the centre of the frame that holds the region's first
            // sample at its centre: one frame into the region (forward), or at once (reverse).
            if (!writeFrom)
            {
                const bool reached = direction == 1 || progressFrames >= std::min(1.0, 0.5 * m);
                if (reached || report.nextWraps) writeFrom = stepAt + centre;
            }
            if (writeFrom && !rawEnd && fixed) rawEnd = *writeFrom + fixedLength;
        }
        // A position that never reaches the region's first sample nor wraps (a backward
        // wander far slower than a frame in 24 hours): write what it plays from here.
        if (!writeFrom && raw >= maxFrames) writeFrom = raw;
        if (!fixed && writeFrom && !rawEnd && raw - *writeFrom >= maxFrames)
        {
            rawEnd = raw;
            capped = true;
        }
        double fraction = 0.0;
        if (fixed)
            fraction = static_cast<double>(sink.frames) / static_cast<double>(fixedLength);
        else if (muted)
            fraction = 1.0;
        else if (direction == 2)
            fraction = bouncedAtEnd ? 0.5 + 0.5 * (e - report.nextPosition) / m : 0.5 * progressFrames / m;
        else
            fraction = std::fabs(progressFrames) / m;
        if (capped) fraction = 1.0;
        progress.Show("rendering", fraction);
    }
    StreamResult result;
    result.frames = sink.frames;
    result.rawPeak = sink.rawPeak;
    result.capped = capped;
    if (out)
    {
        out->Commit();
        result.peak = out->Peak();
        result.over = out->Over();
        result.rf64 = out->Rf64();
    }
    progress.Finish();
    return result;
}

std::string SummaryLine(const std::string& output, const StreamResult& result, const OutputFormat& format,
                        double rate)
{
    char peak[32];
    if (result.peak > 0.0)
        std::snprintf(peak, sizeof peak, "%.2f dBFS", 20.0 * std::log10(result.peak));
    else
        std::snprintf(peak, sizeof peak, "-inf dBFS");
    const std::string over = std::to_string(result.over) + (result.over == 1 ? " sample" : " samples") +
                             " over full scale" + (result.over > 0 && format.integer ? " (clipped)" : "");
    return (output == "-" ? std::string("standard output") : output) + ": " +
           FormatSeconds(static_cast<double>(result.frames) / rate) + ", " + format.name +
           (result.rf64 ? " (as RF64: more than 4 GB)" : "") + " at " + std::to_string(std::lround(rate)) +
           " Hz, peak " + peak + ", " + over;
}

} // namespace zorvelt

#pragma once
// The options of `zorvelt render` and how they become parameter values of the
// plug-in (real, not normalised, values, as the state chunk carries them).

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace zorvelt
{

// A bad command line; the message is one line without the "zorvelt: " prefix.
class OptionError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

enum class Direction
{
    Forward,
    Reverse,
    Bounce
};

struct RenderOptions
{
    std::vector<std::string> inputs; // none: the demo clip (or the file a --state names)
    std::string output;              // a file, "-", a folder or a pattern with {name}
    std::string plugin;              // empty: found beside the tool, in the VST folders, in the build tree
    double slowdown = 1.0;
    std::optional<double> transientSlowdown;
    std::optional<double> duration; // seconds of one pass; chooses the slow-down
    std::optional<double> blurMs;
    bool pure = false;
    double pitchSemitones = 0.0;
    bool semitones = false;
    std::array<bool, 3> voices{false, true, false};
    std::optional<std::array<double, 3>> voiceLevels;
    Direction direction = Direction::Forward;
    double regionStart = 0.0;
    double regionEnd = 1.0;
    std::optional<double> seconds;
    std::optional<double> sampleRate;
    int block = 512;
    int bits = 0;        // 0: the format's default
    int sampleFloat = 0; // 32 (--float) or 64 (--double) for float samples
    bool trimStart = true;
    std::optional<double> gainDb;    // --gain: dB applied to the written samples
    std::optional<double> normalize; // --normalize: the peak's level in dBFS
    bool quiet = false;
    bool help = false;
    std::string state;     // --state FILE: a program or bank chunk to start from
    std::string saveState; // --save-state FILE
    std::optional<uint64_t> maxMemory;
    std::vector<std::pair<std::string, std::string>> sets; // --set NAME=VALUE, in order
    // The options given on the command line (their long names), so that a --state keeps
    // every setting the command line does not name.
    std::set<std::string> given;

    // `zorvelt snapshot`: the editor's picture (a PNG) after a second of playback instead
    // of the render; the view and the envelope go into the restored state.
    bool snapshot = false;
    std::optional<double> zoom;
    std::optional<double> scroll;
    std::optional<std::array<double, 8>> envelope; // x1, y1, ... x4, y4
    double playSeconds = 1.0;
    bool noFile = false; // --no-file: the editor with no file loaded, nothing played
};

// Limits of the options.
constexpr double kMaxSlowdown = 1e9;
constexpr double kMaxNominalRangeSlowdown = 1000.0; // above it the extreme range is switched on
constexpr double kMaxBlurMs = 1000.0;
constexpr double kMaxPitchSemitones = 12.0;
constexpr double kMaxOutputSeconds = 86400.0; // 24 hours
constexpr double kMinSampleRate = 8000.0;
constexpr double kMaxSampleRate = 384000.0;
constexpr int kMaxBlock = 16384;

// The arguments after "render" (or, with `snapshot`, after "snapshot": the render's
// options that choose the state, less those of the audio output, plus the view's and the
// envelope's). Throws OptionError.
RenderOptions ParseRenderOptions(int argc, char** argv, bool snapshot = false);

const char* RenderUsage();
const char* SnapshotUsage();

// One value for the chunk: a parameter by its index (contract/ParameterIds.h) and its real value.
struct ParameterSetting
{
    int index = -1;
    double value = 0.0;
    std::string origin; // the option it comes from, for messages
};

// Every value the options decide (with `onlyGiven`, only those of options on the
// command line), in the order they are applied. The --set values are not among them.
std::vector<ParameterSetting> SettingsFor(const RenderOptions& options, bool onlyGiven);
// The four rate values for a slow-down (and a transient one, or none).
std::vector<ParameterSetting> RateSettings(double slowdown, std::optional<double> transient,
                                           const std::string& origin);

// "Pitch" value that gives the voice ratio 2^(semitones / 12) (see the pitch reaction).
double PitchValueFor(double semitones, bool restrictToSemitones);
// "RateNom" / "RateTran" value for a slow-down factor: log10(x) / 3, or / 9 in the extreme range.
double RateValueFor(double slowdown, bool extremeRange);

// "250M", "1.5G", "4096" (bytes; K, M, G, T in powers of 1024). Throws OptionError.
uint64_t ParseSize(const std::string& option, const std::string& text);
// "12.8 GB", "512 MB"
std::string FormatSize(double bytes);

} // namespace zorvelt

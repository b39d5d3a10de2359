#pragma once
// The options of `zorvelt render` and how they become parameter values of the
// plug-in (real, not normalised, values, as the state chunk carries them).

#include <array>
#include <optional>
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
    std::string input; // empty: the demo clip
    std::string output;
    std::string plugin; // empty: the plug-in built with the tool
    double slowdown = 1.0;
    std::optional<double> transientSlowdown;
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
    bool floatOutput = false;
    bool doubleOutput = false; // 64-bit float samples: the full precision of the plug-in's output
    bool help = false;
    std::vector<std::pair<std::string, double>> sets; // --set NAME=VALUE, in order
};

// Limits of the options.
constexpr double kMaxSlowdown = 1e9;
constexpr double kMaxNominalRangeSlowdown = 1000.0; // above it the extreme range is switched on
constexpr double kMaxBlurMs = 1000.0;
constexpr double kMaxPitchSemitones = 12.0;
constexpr double kMaxOutputSeconds = 3600.0;
constexpr double kMinSampleRate = 8000.0;
constexpr double kMaxSampleRate = 384000.0;
constexpr int kMaxBlock = 16384;

// The arguments after "render". Throws OptionError.
RenderOptions ParseRenderOptions(int argc, char** argv);

const char* RenderUsage();

// One value for the chunk: a parameter by its host-visible name, or (region start
// and end, which have no name) by index.
struct ParameterSetting
{
    std::string name;
    int index = -1;
    double value = 0.0;
    std::string origin; // the option it comes from, for messages
};

// Every value the options decide, the --set values last (so they win).
std::vector<ParameterSetting> SettingsFor(const RenderOptions& options);

// "Pitch" value that gives the voice ratio 2^(semitones / 12) (see the pitch reaction).
double PitchValueFor(double semitones, bool restrictToSemitones);
// "RateNom" / "RateTran" value for a slow-down factor: log10(x) / 3, or / 9 in the extreme range.
double RateValueFor(double slowdown, bool extremeRange);

} // namespace zorvelt

#include "tools/zorvelt/RenderOptions.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace zorvelt
{

namespace
{

// Region start and end: host-visible parameters without a name.
constexpr int kRegionStartIndex = 11;
constexpr int kRegionEndIndex = 12;

std::string Quote(const std::string& text)
{
    return "'" + text + "'";
}

double Number(const std::string& option, const std::string& text)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(begin, &end);
    if (text.empty() || end == begin || *end != '\0' || errno == ERANGE || !std::isfinite(value))
        throw OptionError(option + ": " + Quote(text) + " is not a number");
    return value;
}

double NumberIn(const std::string& option, const std::string& text, double lo, double hi, const char* range)
{
    const double value = Number(option, text);
    if (value < lo || value > hi) throw OptionError(option + ": " + Quote(text) + " is outside " + range);
    return value;
}

std::vector<std::string> SplitList(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (true)
    {
        const size_t at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) break;
        start = at + 1;
    }
    return parts;
}

std::string Format(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

} // namespace

const char* RenderUsage()
{
    return "usage: zorvelt render [INPUT] -o OUTPUT.wav [OPTIONS]\n"
           "\n"
           "Loads the Zorvelt plug-in as a host does, hands it INPUT (a WAV or AIFF file; without one the\n"
           "demo clip in resources/) through its saved state, lets it load and analyse the file, presses\n"
           "Play and writes the stereo output to OUTPUT.wav (24-bit PCM unless --float).\n"
           "\n"
           "options:\n"
           "  -o, --output FILE            the WAV file to write (required)\n"
           "  --slowdown X                 play X times slower: 1 ... 1000, up to 1e9 in the extreme range\n"
           "                               (switched on above 1000); default 1\n"
           "  --transient-slowdown X       slide towards X on the transients of the material (same range);\n"
           "                               without it the rate stays constant\n"
           "  --blur MS                    blur amount in milliseconds, 0 ... 1000 (plug-in default 10)\n"
           "  --pure                       interpolate between neighbouring frames instead of blurring\n"
           "  --pitch SEMITONES            shift the pitch, -12 ... +12 semitones\n"
           "  --semitones                  restrict the pitch to whole semitones\n"
           "  --voices LIST                harmony voices on, e.g. 1,2,3 (1 octave below, 2 at, 3 octave\n"
           "                               above the pitch); default 2\n"
           "  --voice-levels A,B,C         levels of the three voices, 0 ... 1 each\n"
           "  --reverse                    play backward\n"
           "  --bounce                     play forward and backward in turn\n"
           "  --region START:END           play the part between two fractions of the clip (0 ... 1);\n"
           "                               default 0:1\n"
           "  --seconds S                  length of the output; default one pass through the region at\n"
           "                               the chosen slow-down (at most one hour)\n"
           "  --sample-rate HZ             rate the plug-in runs at and the output has; default the\n"
           "                               input's own rate\n"
           "  --block N                    frames per process call, 1 ... 16384; default 512\n"
           "  --float                      write 32-bit float samples instead of 24-bit PCM\n"
           "  --double                     write 64-bit float samples (the plug-in's full precision)\n"
           "  --set NAME=VALUE             set any parameter by the name a host sees (see `zorvelt info`)\n"
           "                               to a real (not normalised) value; applied after the options\n"
           "  --plugin PATH                the plug-in binary to load (default: the one built with the "
           "tool)\n"
           "  -h, --help                   show this text\n"
           "\n"
           "The plug-in answers a new clip with one hop (1024 samples) of silence before its first\n"
           "synthesised hop; that hop of silence is not written, so the file starts with the sound.\n";
}

RenderOptions ParseRenderOptions(int argc, char** argv)
{
    RenderOptions options;
    bool haveInput = false;
    bool haveOutput = false;
    bool haveReverse = false;
    bool haveBounce = false;

    for (int i = 0; i < argc; ++i)
    {
        std::string arg = argv[i];
        if (arg == "-h" || arg == "--help")
        {
            options.help = true;
            continue;
        }
        if (arg.size() < 2 || arg[0] != '-' || arg == "-")
        {
            if (haveInput) throw OptionError("more than one input file (" + options.input + ", " + arg + ")");
            options.input = arg;
            haveInput = true;
            continue;
        }
        if (arg == "--")
        {
            for (++i; i < argc; ++i)
            {
                if (haveInput) throw OptionError("more than one input file");
                options.input = argv[i];
                haveInput = true;
            }
            break;
        }

        std::string name = arg;
        std::optional<std::string> inlineValue;
        if (arg.rfind("--", 0) == 0)
        {
            const size_t eq = arg.find('=');
            if (eq != std::string::npos)
            {
                name = arg.substr(0, eq);
                inlineValue = arg.substr(eq + 1);
            }
        }
        auto flag = [&]()
        {
            if (inlineValue) throw OptionError(name + " takes no value");
        };
        auto value = [&]() -> std::string
        {
            if (inlineValue) return *inlineValue;
            if (i + 1 >= argc) throw OptionError(name + " needs a value");
            return argv[++i];
        };

        if (name == "-o" || name == "--output")
        {
            options.output = value();
            if (options.output.empty()) throw OptionError(name + ": empty file name");
            haveOutput = true;
        }
        else if (name == "--slowdown")
        {
            options.slowdown = NumberIn(name, value(), 1.0, kMaxSlowdown, "1 ... 1e9");
        }
        else if (name == "--transient-slowdown")
            options.transientSlowdown = NumberIn(name, value(), 1.0, kMaxSlowdown, "1 ... 1e9");
        else if (name == "--blur")
            options.blurMs = NumberIn(name, value(), 0.0, kMaxBlurMs, "0 ... 1000 ms");
        else if (name == "--pure")
        {
            flag();
            options.pure = true;
        }
        else if (name == "--pitch")
        {
            options.pitchSemitones =
                NumberIn(name, value(), -kMaxPitchSemitones, kMaxPitchSemitones, "-12 ... +12");
        }
        else if (name == "--semitones")
        {
            flag();
            options.semitones = true;
        }
        else if (name == "--voices")
        {
            const std::string text = value();
            options.voices = {false, false, false};
            for (const std::string& part : SplitList(text, ','))
            {
                if (part != "1" && part != "2" && part != "3")
                    throw OptionError(name + ": " + Quote(text) +
                                      " is not a list of voices 1, 2, 3 (e.g. 1,2)");
                options.voices[static_cast<size_t>(part[0] - '1')] = true;
            }
        }
        else if (name == "--voice-levels")
        {
            const std::string text = value();
            const std::vector<std::string> parts = SplitList(text, ',');
            if (parts.size() != 3)
                throw OptionError(name + ": " + Quote(text) + " is not three levels A,B,C");
            std::array<double, 3> levels{};
            for (size_t k = 0; k < 3; ++k) levels[k] = NumberIn(name, parts[k], 0.0, 1.0, "0 ... 1");
            options.voiceLevels = levels;
        }
        else if (name == "--reverse")
        {
            flag();
            haveReverse = true;
            options.direction = Direction::Reverse;
        }
        else if (name == "--bounce")
        {
            flag();
            haveBounce = true;
            options.direction = Direction::Bounce;
        }
        else if (name == "--region")
        {
            const std::string text = value();
            const std::vector<std::string> parts = SplitList(text, ':');
            if (parts.size() != 2) throw OptionError(name + ": " + Quote(text) + " is not START:END");
            options.regionStart = NumberIn(name, parts[0], 0.0, 1.0, "0 ... 1");
            options.regionEnd = NumberIn(name, parts[1], 0.0, 1.0, "0 ... 1");
            if (options.regionEnd <= options.regionStart)
                throw OptionError(name + ": " + Quote(text) + " ends before it starts");
        }
        else if (name == "--seconds")
        {
            const std::string text = value();
            const double seconds = Number(name, text);
            if (seconds <= 0.0) throw OptionError(name + ": " + Quote(text) + " is not a positive length");
            if (seconds > kMaxOutputSeconds) throw OptionError(name + ": at most 3600 (one hour of output)");
            options.seconds = seconds;
        }
        else if (name == "--sample-rate")
            options.sampleRate =
                NumberIn(name, value(), kMinSampleRate, kMaxSampleRate, "8000 ... 384000 Hz");
        else if (name == "--block")
        {
            const std::string text = value();
            const double block = Number(name, text);
            if (block != std::floor(block) || block < 1 || block > kMaxBlock)
                throw OptionError(name + ": " + Quote(text) + " is not a whole number 1 ... 16384");
            options.block = static_cast<int>(block);
        }
        else if (name == "--float")
        {
            flag();
            options.floatOutput = true;
        }
        else if (name == "--double")
        {
            flag();
            options.doubleOutput = true;
        }
        else if (name == "--set")
        {
            const std::string text = value();
            const size_t eq = text.find('=');
            if (eq == std::string::npos || eq == 0)
                throw OptionError("--set: " + Quote(text) + " is not NAME=VALUE");
            const std::string param = text.substr(0, eq);
            // The render drives the transport itself: loads stop it, Play is pressed after the analysis.
            for (const char* own :
                 {"Play", "Stop", "Pause", "Audition", "HostSync", "PosBegin", "PosEnd", "PosRand"})
                if (param == own)
                    throw OptionError("--set " + param + ": the render drives the transport itself");
            options.sets.emplace_back(param, Number("--set " + param, text.substr(eq + 1)));
        }
        else if (name == "--plugin")
        {
            options.plugin = value();
            if (options.plugin.empty()) throw OptionError(name + ": empty path");
        }
        else
            throw OptionError("unknown option " + Quote(arg) + " (see zorvelt render --help)");
    }

    if (options.help) return options;
    if (!haveOutput) throw OptionError("no output file given (-o OUTPUT.wav)");
    if (haveReverse && haveBounce) throw OptionError("--reverse and --bounce exclude each other");
    if (options.semitones && options.pitchSemitones != std::trunc(options.pitchSemitones))
        throw OptionError("--pitch: whole semitones only with --semitones");
    return options;
}

double RateValueFor(double slowdown, bool extremeRange)
{
    return std::log10(slowdown) / (extremeRange ? 9.0 : 3.0);
}

double PitchValueFor(double semitones, bool restrictToSemitones)
{
    if (restrictToSemitones)
    {
        // The reaction takes trunc(12 x value); the nudge keeps 12 x (7/12) from landing on 6.999...
        const double nudged = semitones + (semitones > 0 ? 1e-6 : semitones < 0 ? -1e-6 : 0.0);
        return std::clamp(nudged / 12.0, -1.0, 1.0);
    }
    const double ratio = std::exp2(semitones / 12.0);
    // Linear halves: ratio = 1 + value above 0, 1 + value / 2 below.
    return ratio >= 1.0 ? std::min(ratio - 1.0, 1.0) : std::max(2.0 * (ratio - 1.0), -1.0);
}

std::vector<ParameterSetting> SettingsFor(const RenderOptions& options)
{
    std::vector<ParameterSetting> out;
    auto put = [&](const char* name, double value, const std::string& origin) {
        out.push_back({name, -1, value, origin});
    };

    const double transient = options.transientSlowdown.value_or(options.slowdown);
    const bool extreme = std::max(options.slowdown, transient) > kMaxNominalRangeSlowdown;
    put("RateXtrm", extreme ? 1.0 : 0.0, "--slowdown");
    put("RateNom", RateValueFor(options.slowdown, extreme), "--slowdown");
    put("RateTran", RateValueFor(transient, extreme), "--transient-slowdown");
    put("RateSame", options.transientSlowdown ? 0.0 : 1.0,
        "--transient-slowdown"); // 0 "Enabled", 1 "Disabled"
    if (options.blurMs) put("BlurNom", *options.blurMs, "--blur");
    put("BlurSame", 1.0, "--blur"); // "Disabled": the transient blur follows the nominal one
    put("BlurPure", options.pure ? 1.0 : 0.0, "--pure");
    put("Semiton", options.semitones ? 1.0 : 0.0, "--semitones");
    put("Pitch", PitchValueFor(options.pitchSemitones, options.semitones), "--pitch");

    static const char* const kEnable[] = {"H.Enab1", "H.Enab2", "H.Enab3"};
    static const char* const kGain[] = {"H.Gain1", "H.Gain2", "H.Gain3"};
    for (size_t k = 0; k < 3; ++k) put(kEnable[k], options.voices[k] ? 1.0 : 0.0, "--voices");
    if (options.voiceLevels)
        for (size_t k = 0; k < 3; ++k) put(kGain[k], (*options.voiceLevels)[k], "--voice-levels");

    // The direction buttons are restored after "Dir" and would override it, so all four agree.
    const int dir = options.direction == Direction::Forward   ? 0
                    : options.direction == Direction::Reverse ? 1
                                                              : 2;
    put("Dir", dir, "--reverse/--bounce");
    put("Fwd", dir == 0 ? 1.0 : 0.0, "--reverse/--bounce");
    put("Rev", dir == 1 ? 1.0 : 0.0, "--reverse/--bounce");
    put("FwdRev", dir == 2 ? 1.0 : 0.0, "--reverse/--bounce");

    // The transport starts stopped and is driven by this host alone.
    put("HostSync", 0.0, "transport");
    put("Pause", 0.0, "transport");
    put("Audition", 0.0, "transport");

    out.push_back({"", kRegionStartIndex, options.regionStart, "--region"});
    out.push_back({"", kRegionEndIndex, options.regionEnd, "--region"});

    for (const auto& [name, value] : options.sets)
        out.push_back({name, -1, value, "--set " + name + "=" + Format(value)});
    return out;
}

} // namespace zorvelt

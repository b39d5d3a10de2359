#include "tools/zorvelt/RenderOptions.h"

#include "contract/ParameterIds.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zorvelt
{

namespace
{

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

// Short forms and their long names.
std::string LongName(const std::string& name)
{
    if (name == "-o") return "--output";
    if (name == "-t") return "--slowdown";
    if (name == "-p") return "--pitch";
    if (name == "-q") return "--quiet";
    if (name == "-h") return "--help";
    return name;
}

} // namespace

const char* RenderUsage()
{
    return "usage: zorvelt render [INPUT...] -o OUTPUT [OPTIONS]\n"
           "\n"
           "Loads the Zorvelt plug-in as a host does, hands it INPUT through a saved state,\n"
           "lets it load and analyse the file, presses Play and writes what it plays: by\n"
           "default one pass through the region, ending when the region's last frame has\n"
           "sounded out. Without INPUT: the file a --state names, else the demo clip.\n"
           "\n"
           "INPUT is any file libsndfile reads (WAV, AIFF, FLAC, Ogg Vorbis, Opus, MP3, CAF,\n"
           "W64, ...). WAV and AIFF go to the plug-in as they are; other formats as a WAV\n"
           "copy in a private temporary folder that is removed afterwards. The plug-in plays\n"
           "the first two channels of a file.\n"
           "\n"
           "output:\n"
           "  -o, --output OUT         the file to write; its extension chooses the format:\n"
           "                           .wav .aif .aiff .flac .ogg .caf (\"-\": WAV to standard\n"
           "                           output). With several inputs (or one): a folder, or a\n"
           "                           pattern where {name} stands for the input's name\n"
           "                           without its extension (e.g. -o 'slow/{name}-8x.flac')\n"
           "  --bits N                 integer sample size: 8, 16, 24 or 32 (FLAC: 8, 16,\n"
           "                           24; Ogg has none to choose); default 24\n"
           "  --float                  32-bit float samples (.wav, .aif, .caf)\n"
           "  --double                 64-bit float samples: the plug-in's full precision\n"
           "  --no-trim-start          keep the plug-in's lead-in (see below)\n"
           "  --trim-start             start the file where the region's first sample sounds\n"
           "                           (the default)\n"
           "  -q, --quiet              no progress bar, notes or summary line; errors only\n"
           "\n"
           "speed, length and place:\n"
           "  -t, --slowdown X         play X times slower (rubberband's time ratio): 1 ...\n"
           "                           1000, up to 1e9 in the extreme range (switched on\n"
           "                           above 1000); default 1\n"
           "  --transient-slowdown X   slide towards X on the transients of the material\n"
           "                           (same range); without it the rate stays constant\n"
           "  --duration S             choose the slow-down so that one pass lasts S seconds\n"
           "  --seconds S              write S seconds (at most 3600), looping round the\n"
           "                           region as the plug-in does, instead of one pass\n"
           "  --region START:END       play the part between two fractions of the clip\n"
           "                           (0 ... 1); default 0:1\n"
           "  --reverse                play backward\n"
           "  --bounce                 play forward, then backward (one pass: there and back)\n"
           "\n"
           "sound:\n"
           "  --blur MS                blur amount in milliseconds, 0 ... 1000 (plug-in\n"
           "                           default 10)\n"
           "  --pure                   interpolate between neighbouring frames instead of\n"
           "                           blurring\n"
           "  -p, --pitch SEMITONES    shift the pitch, -12 ... +12 semitones\n"
           "  --semitones              restrict the pitch to whole semitones\n"
           "  --voices LIST            harmony voices on, e.g. 1,2,3 (1 an octave below, 2\n"
           "                           at, 3 an octave above the pitch); default 2\n"
           "  --voice-levels A,B,C     levels of the three voices, 0 ... 1 each\n"
           "  --set NAME=VALUE         set a parameter by the name a host sees (`zorvelt\n"
           "                           params` lists them) to a real value or to the text a\n"
           "                           host displays for it (e.g. FFT_Size=1024, Rev=on);\n"
           "                           applied after the options\n"
           "\n"
           "state and host:\n"
           "  --state FILE             start from a saved program or bank chunk (as a host\n"
           "                           project holds it); options on the command line\n"
           "                           change only what they name\n"
           "  --save-state FILE        write the program chunk the render used (with the\n"
           "                           input's path), to render it again or load it in a host\n"
           "  --sample-rate HZ         rate the plug-in runs at and the output has; default\n"
           "                           the input's own rate\n"
           "  --block N                frames per process call, 1 ... 16384; default 512\n"
           "  --max-memory SIZE        refuse inputs whose analysis needs more than SIZE\n"
           "                           (e.g. 2G, 500M); default the memory available now\n"
           "  --plugin PATH            the plug-in binary (default: beside the tool, then the\n"
           "                           VST folders, then the build tree; --version shows it)\n"
           "  -h, --help               show this text\n"
           "\n"
           "The start: the plug-in's analysis frames are 4096 samples long and the first\n"
           "ones begin before the clip, so it plays a swell of the clip's first moments\n"
           "before the first sample sounds (2 s at 100x, a long quiet stretch at 1e6x). The\n"
           "tool starts the file where the region's first sample sounds, as other\n"
           "stretching tools line their output up with the input: at 1x, sample c of the\n"
           "clip is sample c of the file. --no-trim-start keeps the whole lead-in, as a\n"
           "host recording the plug-in would (the file then starts with the first\n"
           "synthesised hop: sample c sounds at about (c + 1024) x slowdown + 1024).\n"
           "\n"
           "The end: one pass lasts until the play position has gone once through the\n"
           "region, whatever rates the transients choose (in reverse, backward through it;\n"
           "with --bounce, to the end and back), and then the last frames sound out (three\n"
           "hops, 70 ms at 44.1 kHz). Passes longer than an hour are cut at one hour.\n"
           "\n"
           "Memory: the analysis holds about 220 MB per minute of stereo at 44.1 kHz (half\n"
           "for mono); an input that needs more than is available is refused. With\n"
           "--region, only that part (and a few frames around it) is handed to the plug-in.\n"
           "\n"
           "Exit status: 0 done, 1 failed, 2 bad command line, 130/143 interrupted.\n";
}

const char* SnapshotUsage()
{
    return "usage: zorvelt snapshot [INPUT] -o EDITOR.png [OPTIONS]\n"
           "\n"
           "Loads the Zorvelt plug-in as a host does, hands it INPUT through a saved state\n"
           "(as `zorvelt render` does; without INPUT the file a --state names, else the demo\n"
           "clip), lets it load and analyse the file, presses Play, plays a second and writes\n"
           "the plug-in's editor as it then looks (720 x 650) to a PNG file. The plug-in\n"
           "draws the picture itself, offscreen: no display is needed.\n"
           "\n"
           "the picture:\n"
           "  -o, --output FILE.png    the PNG file to write\n"
           "  --zoom Z                 zoom of the clip's views, 0 (the whole clip) ... 0.999\n"
           "  --scroll S               where the zoomed views look, 0 (start) ... 1 (end)\n"
           "  --envelope X1,Y1,...,Y4  the volume envelope's four nodes: clip fractions x and\n"
           "                           gains y, 0 ... 1 each, x not decreasing\n"
           "  --play S                 seconds of playback before the picture (default 1)\n"
           "  --no-file                the editor with no file loaded, as a new instance (or\n"
           "                           the --state, its file left out) shows it: nothing\n"
           "                           is loaded or played\n"
           "\n"
           "Every option of `zorvelt render` that sets the plug-in's state works here too\n"
           "(-t, --transient-slowdown, --duration, --region, --reverse, --bounce, --blur,\n"
           "--pure, -p, --semitones, --voices, --voice-levels, --set, --state, --save-state,\n"
           "--sample-rate, --block, --max-memory, --plugin, -q); those of the audio file\n"
           "(--bits, --float, --double, --seconds, --trim-start) do not.\n"
           "\n"
           "Exit status: 0 done, 1 failed, 2 bad command line, 130/143 interrupted.\n";
}

RenderOptions ParseRenderOptions(int argc, char** argv, bool snapshot)
{
    RenderOptions options;
    options.snapshot = snapshot;
    bool haveOutput = false;

    for (int i = 0; i < argc; ++i)
    {
        std::string arg = argv[i];
        if (arg.size() < 2 || arg[0] != '-' || arg == "-")
        {
            options.inputs.push_back(arg);
            continue;
        }
        if (arg == "--")
        {
            for (++i; i < argc; ++i) options.inputs.push_back(argv[i]);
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
        const std::string shown = name; // as the user wrote it, for messages
        name = LongName(name);
        auto flag = [&]()
        {
            if (inlineValue) throw OptionError(shown + " takes no value");
        };
        auto value = [&]() -> std::string
        {
            if (inlineValue) return *inlineValue;
            if (i + 1 >= argc) throw OptionError(shown + " needs a value");
            return argv[++i];
        };
        options.given.insert(name);

        static const char* const kAudioOnly[] = {"--bits",       "--float",         "--double",
                                                 "--trim-start", "--no-trim-start", "--seconds"};
        if (snapshot)
            for (const char* audio : kAudioOnly)
                if (name == audio)
                    throw OptionError(shown + " shapes an audio file; snapshot writes a picture");

        if (name == "--help")
        {
            flag();
            options.help = true;
        }
        else if (name == "--output")
        {
            options.output = value();
            if (options.output.empty()) throw OptionError(shown + ": empty file name");
            haveOutput = true;
        }
        else if (name == "--slowdown")
            options.slowdown = NumberIn(shown, value(), 1.0, kMaxSlowdown, "1 ... 1e9");
        else if (name == "--transient-slowdown")
            options.transientSlowdown = NumberIn(shown, value(), 1.0, kMaxSlowdown, "1 ... 1e9");
        else if (name == "--duration")
        {
            const std::string text = value();
            const double seconds = Number(shown, text);
            if (seconds <= 0.0) throw OptionError(shown + ": " + Quote(text) + " is not a positive length");
            options.duration = seconds;
        }
        else if (name == "--blur")
            options.blurMs = NumberIn(shown, value(), 0.0, kMaxBlurMs, "0 ... 1000 ms");
        else if (name == "--pure")
        {
            flag();
            options.pure = true;
        }
        else if (name == "--pitch")
            options.pitchSemitones =
                NumberIn(shown, value(), -kMaxPitchSemitones, kMaxPitchSemitones, "-12 ... +12");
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
                    throw OptionError(shown + ": " + Quote(text) +
                                      " is not a list of voices 1, 2, 3 (e.g. 1,2)");
                options.voices[static_cast<size_t>(part[0] - '1')] = true;
            }
        }
        else if (name == "--voice-levels")
        {
            const std::string text = value();
            const std::vector<std::string> parts = SplitList(text, ',');
            if (parts.size() != 3)
                throw OptionError(shown + ": " + Quote(text) + " is not three levels A,B,C");
            std::array<double, 3> levels{};
            for (size_t k = 0; k < 3; ++k) levels[k] = NumberIn(shown, parts[k], 0.0, 1.0, "0 ... 1");
            options.voiceLevels = levels;
        }
        else if (name == "--reverse")
        {
            flag();
            options.direction = Direction::Reverse;
        }
        else if (name == "--bounce")
        {
            flag();
            options.direction = Direction::Bounce;
        }
        else if (name == "--region")
        {
            const std::string text = value();
            const std::vector<std::string> parts = SplitList(text, ':');
            if (parts.size() != 2) throw OptionError(shown + ": " + Quote(text) + " is not START:END");
            options.regionStart = NumberIn(shown, parts[0], 0.0, 1.0, "0 ... 1");
            options.regionEnd = NumberIn(shown, parts[1], 0.0, 1.0, "0 ... 1");
            if (options.regionEnd <= options.regionStart)
                throw OptionError(shown + ": " + Quote(text) + " ends before it starts");
        }
        else if (name == "--seconds")
        {
            const std::string text = value();
            const double seconds = Number(shown, text);
            if (seconds <= 0.0) throw OptionError(shown + ": " + Quote(text) + " is not a positive length");
            if (seconds > kMaxOutputSeconds) throw OptionError(shown + ": at most 3600 (one hour of output)");
            options.seconds = seconds;
        }
        else if (name == "--sample-rate")
            options.sampleRate =
                NumberIn(shown, value(), kMinSampleRate, kMaxSampleRate, "8000 ... 384000 Hz");
        else if (name == "--block")
        {
            const std::string text = value();
            const double block = Number(shown, text);
            if (block != std::floor(block) || block < 1 || block > kMaxBlock)
                throw OptionError(shown + ": " + Quote(text) + " is not a whole number 1 ... 16384");
            options.block = static_cast<int>(block);
        }
        else if (name == "--bits")
        {
            const std::string text = value();
            if (text != "8" && text != "16" && text != "24" && text != "32")
                throw OptionError(shown + ": " + Quote(text) + " is not 8, 16, 24 or 32");
            options.bits = std::atoi(text.c_str());
        }
        else if (name == "--float" || name == "--double")
        {
            flag();
            options.sampleFloat = name == "--float" ? 32 : 64;
        }
        else if (name == "--trim-start" || name == "--no-trim-start")
        {
            flag();
            options.trimStart = name == "--trim-start";
        }
        else if (name == "--quiet")
        {
            flag();
            options.quiet = true;
        }
        else if (name == "--state" || name == "--save-state")
        {
            const std::string path = value();
            if (path.empty()) throw OptionError(shown + ": empty file name");
            (name == "--state" ? options.state : options.saveState) = path;
        }
        else if (name == "--max-memory")
            options.maxMemory = ParseSize(shown, value());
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
            if (param == "FileLoad") throw OptionError("--set FileLoad: name the file as INPUT");
            options.sets.emplace_back(param, text.substr(eq + 1));
        }
        else if (snapshot && (name == "--zoom" || name == "--scroll"))
        {
            if (name == "--zoom")
                options.zoom = NumberIn(shown, value(), 0.0, 0.999, "0 ... 0.999");
            else
                options.scroll = NumberIn(shown, value(), 0.0, 1.0, "0 ... 1");
        }
        else if (snapshot && name == "--envelope")
        {
            const std::string text = value();
            const std::vector<std::string> parts = SplitList(text, ',');
            if (parts.size() != 8)
                throw OptionError(shown + ": " + Quote(text) +
                                  " is not eight values x1,y1,x2,y2,x3,y3,x4,y4");
            std::array<double, 8> nodes{};
            for (size_t k = 0; k < 8; ++k) nodes[k] = NumberIn(shown, parts[k], 0.0, 1.0, "0 ... 1");
            for (size_t k = 2; k < 8; k += 2)
                if (nodes[k] < nodes[k - 2])
                    throw OptionError(shown + ": " + Quote(text) + ": the x values must not decrease");
            options.envelope = nodes;
        }
        else if (snapshot && name == "--play")
            options.playSeconds = NumberIn(shown, value(), 0.0, 60.0, "0 ... 60 s");
        else if (snapshot && name == "--no-file")
        {
            flag();
            options.noFile = true;
        }
        else if (name == "--plugin")
        {
            options.plugin = value();
            if (options.plugin.empty()) throw OptionError(shown + ": empty path");
        }
        else
            throw OptionError("unknown option " + Quote(arg) + " (see zorvelt " +
                              (snapshot ? "snapshot" : "render") + " --help)");
    }

    if (options.help) return options;
    if (!haveOutput) throw OptionError("no output file given (-o OUTPUT)");
    if (snapshot)
    {
        const std::string& o = options.output;
        const bool png = o.size() > 4 &&
                         (o.compare(o.size() - 4, 4, ".png") == 0 || o.compare(o.size() - 4, 4, ".PNG") == 0);
        if (!png) throw OptionError("-o " + Quote(o) + ": snapshot writes a PNG file (-o editor.png)");
        if (options.inputs.size() > 1) throw OptionError("snapshot takes one INPUT at most");
        if (options.noFile)
        {
            if (!options.inputs.empty()) throw OptionError("--no-file: no INPUT goes with it");
            for (const char* needsAFile : {"--play", "--duration"})
                if (options.given.count(needsAFile))
                    throw OptionError(std::string("--no-file: ") + needsAFile + " needs a file to play");
        }
    }
    const bool reverse = options.given.count("--reverse") > 0;
    const bool bounce = options.given.count("--bounce") > 0;
    if (reverse && bounce) throw OptionError("--reverse and --bounce exclude each other");
    if (options.semitones && options.pitchSemitones != std::trunc(options.pitchSemitones))
        throw OptionError("--pitch: whole semitones only with --semitones");
    if (options.duration && options.given.count("--slowdown"))
        throw OptionError("--duration chooses the slow-down: give --duration or --slowdown, not both");
    if (options.duration && options.transientSlowdown)
        throw OptionError(
            "--duration chooses one constant slow-down; it does not go with --transient-slowdown");
    if (options.duration && options.seconds)
        throw OptionError("--duration sets the length of one pass, --seconds a length of its own: give one");
    if (options.bits != 0 && options.sampleFloat != 0)
        throw OptionError("--bits sets integer samples; it does not go with --float or --double");
    if (options.output == "-" && options.inputs.size() > 1)
        throw OptionError("-o -: one input only on standard output");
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

std::vector<ParameterSetting> RateSettings(double slowdown, std::optional<double> transient,
                                           const std::string& origin)
{
    const double other = transient.value_or(slowdown);
    const bool extreme = std::max(slowdown, other) > kMaxNominalRangeSlowdown;
    return {{"RateXtrm", -1, extreme ? 1.0 : 0.0, origin},
            {"RateNom", -1, RateValueFor(slowdown, extreme), origin},
            {"RateTran", -1, RateValueFor(other, extreme), transient ? "--transient-slowdown" : origin},
            // 0 "Enabled", 1 "Disabled": without a transient slow-down the rate stays constant.
            {"RateSame", -1, transient ? 0.0 : 1.0, transient ? "--transient-slowdown" : origin}};
}

std::vector<ParameterSetting> SettingsFor(const RenderOptions& options, bool onlyGiven)
{
    std::vector<ParameterSetting> out;
    auto wanted = [&](std::initializer_list<const char*> names)
    {
        if (!onlyGiven) return true;
        for (const char* n : names)
            if (options.given.count(n)) return true;
        return false;
    };
    auto put = [&](const char* name, double value, const std::string& origin) {
        out.push_back({name, -1, value, origin});
    };

    if (wanted({"--slowdown", "--transient-slowdown"}))
        for (const ParameterSetting& s :
             RateSettings(options.slowdown, options.transientSlowdown, "--slowdown"))
            out.push_back(s);
    if (options.blurMs && wanted({"--blur"})) put("BlurNom", *options.blurMs, "--blur");
    if (wanted({"--blur"}))
        put("BlurSame", 1.0, "--blur"); // "Disabled": the transient blur follows the nominal one
    if (wanted({"--pure"})) put("BlurPure", options.pure ? 1.0 : 0.0, "--pure");
    if (wanted({"--pitch", "--semitones"}))
    {
        put("Semiton", options.semitones ? 1.0 : 0.0, "--semitones");
        put("Pitch", PitchValueFor(options.pitchSemitones, options.semitones), "--pitch");
    }

    static const char* const kEnable[] = {"H.Enab1", "H.Enab2", "H.Enab3"};
    static const char* const kGain[] = {"H.Gain1", "H.Gain2", "H.Gain3"};
    if (wanted({"--voices"}))
        for (size_t k = 0; k < 3; ++k) put(kEnable[k], options.voices[k] ? 1.0 : 0.0, "--voices");
    if (options.voiceLevels && wanted({"--voice-levels"}))
        for (size_t k = 0; k < 3; ++k) put(kGain[k], (*options.voiceLevels)[k], "--voice-levels");

    // The direction buttons are restored after "Dir" and would override it, so all four agree.
    if (wanted({"--reverse", "--bounce"}))
    {
        const int dir = options.direction == Direction::Forward   ? 0
                        : options.direction == Direction::Reverse ? 1
                                                                  : 2;
        const char* origin = dir == 2 ? "--bounce" : "--reverse";
        put("Dir", dir, origin);
        put("Fwd", dir == 0 ? 1.0 : 0.0, origin);
        put("Rev", dir == 1 ? 1.0 : 0.0, origin);
        put("FwdRev", dir == 2 ? 1.0 : 0.0, origin);
    }

    // The transport starts stopped and is driven by this host alone.
    put("HostSync", 0.0, "transport");
    put("Pause", 0.0, "transport");
    put("Audition", 0.0, "transport");

    if (wanted({"--region"}))
    {
        out.push_back({"", kRegionStart, options.regionStart, "--region"});
        out.push_back({"", kRegionEnd, options.regionEnd, "--region"});
    }
    return out;
}

uint64_t ParseSize(const std::string& option, const std::string& text)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(begin, &end);
    double scale = 1.0;
    std::string unit = end ? end : "";
    if (!unit.empty() && (unit.back() == 'B' || unit.back() == 'b')) unit.pop_back();
    if (unit == "K" || unit == "k")
        scale = 1024.0;
    else if (unit == "M" || unit == "m")
        scale = 1024.0 * 1024.0;
    else if (unit == "G" || unit == "g")
        scale = 1024.0 * 1024.0 * 1024.0;
    else if (unit == "T" || unit == "t")
        scale = 1024.0 * 1024.0 * 1024.0 * 1024.0;
    else if (!unit.empty())
        throw OptionError(option + ": " + Quote(text) + " is not a size (e.g. 500M, 2G)");
    if (end == begin || errno == ERANGE || !std::isfinite(value) || value <= 0.0 || value * scale > 1.8e19)
        throw OptionError(option + ": " + Quote(text) + " is not a size (e.g. 500M, 2G)");
    return static_cast<uint64_t>(value * scale);
}

std::string FormatSize(double bytes)
{
    char text[64];
    if (bytes >= 1e9)
        std::snprintf(text, sizeof text, "%.1f GB", bytes / 1e9);
    else if (bytes >= 1e6)
        std::snprintf(text, sizeof text, "%.0f MB", bytes / 1e6);
    else
        std::snprintf(text, sizeof text, "%.0f kB", bytes / 1e3);
    return text;
}

} // namespace zorvelt

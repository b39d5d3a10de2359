/*
 * Turns the command lines of `zorvelt render` and `zorvelt snapshot` into a RenderOptions, and
 * that in turn into plug-in parameter settings. One table of option rows drives both the parser
 * and the usage texts: ParseRenderOptions finds the row of an argument, lets it store the value,
 * and records the row's long name in `given`. After the last argument it checks which options
 * clash. SettingsFor reads the finished options and can use `given` to emit settings for the named
 * options alone, so parsing has to come first. Bad input ends in an OptionError whose message
 * names the option.
 */
#include "tools/zorvelt/RenderOptions.h"

#include "contract/ParameterIds.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>

namespace zorvelt
{

namespace
{

std::string Quote(const std::string& text)
{
    return "'" + text + "'";
}

// Accepts a text only when strtod consumes it to the end, so "1.5" passes while "1.5x" stops at
// the x and is refused. "inf" and "nan" parse as numbers but fail the finite test, and "1e999"
// fails through ERANGE. Callers can therefore compare the result with their limits without
// thinking of NaN.
double Number(const std::string& option, const std::string& text)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so an old ERANGE would
    // otherwise make a good number fail.
    errno = 0;
    const double value = std::strtod(begin, &end);
    if (text.empty() || end == begin || *end != '\0' || errno == ERANGE || !std::isfinite(value))
        throw OptionError(option + ": " + Quote(text) + " is not a number");
    return value;
}

// Both limits are allowed values. `range` is merely the wording for the message and is not
// compared with `lo` and `hi`, so a changed limit needs its text changed too.
double NumberIn(const std::string& option, const std::string& text, double lo, double hi, const char* range)
{
    const double value = Number(option, text);
    if (value < lo || value > hi) throw OptionError(option + ": " + Quote(text) + " is outside " + range);
    return value;
}

// Keeps empty parts: "1,,2" gives three parts with an empty one in the middle, and an empty text
// gives one empty part. The result thus has at least one element, and callers that count parts or
// pass them to NumberIn refuse a stray separator instead of skipping it.
std::vector<std::string> SplitList(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (true)
    {
        const size_t at = text.find(separator, start);
        // Without a further separator the rest of the text is the last part; a text ending in a
        // separator leaves an empty last part, because substr may start exactly at the end.
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) break;
        start = at + 1;
    }
    return parts;
}

// Which command an option belongs to.
enum Scope : int
{
    // The values are bits, so a row for both commands matches a lookup for either one with `&`,
    // while a comparison with kBoth picks out the shared rows.
    kRender = 1,
    kSnapshot = 2,
    kBoth = kRender | kSnapshot,
};

// One option: its names, the value it takes (none for a flag), the commands that take it,
// where the usage lists it and what it says there, and what it does to the options. An
// `audio` option shapes the audio file, so the snapshot refuses it by name.
struct OptionRow
{
    // The long name is also the key stored in `given`. ParseRenderOptions and SettingsFor look it
    // up as a literal such as "--slowdown", so a renamed option must be renamed there as well or
    // its checks and settings silently stop matching.
    const char* name;
    const char* shortName;
    const char* value; // in the usage; null for a flag; "=NAME": a flag whose value may follow an "="
    int scope;
    bool audio;
    // Rows with equal section text are listed under one heading, even when they stand apart in the
    // table.
    const char* section;
    const char* help; // one paragraph, wrapped to the usage's width
    // Stores or refuses the value. `shown` is the option's name as typed, for messages; `value` is
    // empty for a flag. The table's lambdas capture nothing, which is what lets them convert to a
    // plain function pointer.
    void (*apply)(RenderOptions& options, const std::string& shown, const std::string& value);
};

using Options = RenderOptions;
using Text = const std::string&;

// Accepts lengths above 0 up to and including `most`, and writes `out` after both checks have
// passed. `mostText` appears when the limit is exceeded; --duration passes the largest double,
// which no finite number exceeds, so its text can be empty.
void PositiveSeconds(Text shown, Text text, std::optional<double>& out, double most, const char* mostText)
{
    const double seconds = Number(shown, text);
    if (seconds <= 0.0) throw OptionError(shown + ": " + Quote(text) + " is not a positive length");
    if (seconds > most) throw OptionError(shown + ": " + mostText);
    out = seconds;
}

// These constants give the headings their wording. Their order in the usage comes from the first
// listed row of each section in the table, not from the order here.
const char* const kOutputSection = "output";
const char* const kSpeedSection = "speed, length and place";
const char* const kSoundSection = "sound";
const char* const kStateSection = "state and host";
const char* const kPictureSection = "the picture";

// Row order is the order of the usage within a section, and FindRow takes the first match.
// --output has two rows because its help and heading differ by command; their scopes do not
// overlap, so each command finds its own. A new option needs a row here for parsing and usage, and
// code in SettingsFor if it is to become a plug-in parameter.
const OptionRow kOptionRows[] = {
    {"--output", "-o", "OUT", kRender, false, kOutputSection,
     "the file to write; its extension chooses the format: .wav .aif .aiff .flac .ogg .caf .w64 .rf64 "
     "(\"-\": WAV to "
     "standard output). With several inputs (or one): a folder, or a pattern where {name} stands for the "
     "input's name without its extension (e.g. -o 'slow/{name}-8x.flac')",
     [](Options& o, Text shown, Text v)
     {
         // An empty value can arrive through `--output=` or an empty shell argument; the parser
         // passes both on, so the row has to refuse them.
         if (v.empty()) throw OptionError(shown + ": empty file name");
         o.output = v;
     }},
    {"--output", "-o", "FILE.png", kSnapshot, false, kPictureSection, "the PNG file to write",
     [](Options& o, Text shown, Text v)
     {
         if (v.empty()) throw OptionError(shown + ": empty file name");
         o.output = v;
     }},
    {"--bits", nullptr, "N", kRender, true, kOutputSection,
     "integer sample size: 8, 16, 24 or 32 (FLAC: 8, 16, 24; Ogg has none to choose); default 24",
     [](Options& o, Text shown, Text v)
     {
         // The text itself is compared, so "16.0" and "016" are refused and the atoi below sees
         // nothing but four known strings.
         if (v != "8" && v != "16" && v != "24" && v != "32")
             throw OptionError(shown + ": " + Quote(v) + " is not 8, 16, 24 or 32");
         // A non-zero value also tells ParseRenderOptions that --bits was given, when it looks for
         // a clash with --float or --double. Those two share sampleFloat, so the later of them
         // wins.
         o.bits = std::atoi(v.c_str());
     }},
    {"--float", nullptr, nullptr, kRender, true, kOutputSection, "32-bit float samples (.wav, .aif, .caf)",
     [](Options& o, Text, Text) { o.sampleFloat = 32; }},
    {"--double", nullptr, nullptr, kRender, true, kOutputSection,
     "64-bit float samples: the plug-in's full precision",
     [](Options& o, Text, Text) { o.sampleFloat = 64; }},
    {"--no-trim-start", nullptr, nullptr, kRender, true, kOutputSection,
     "keep the plug-in's lead-in; the file then lasts one pass as the plug-in plays it (see below)",
     [](Options& o, Text, Text) { o.trimStart = false; }},
    {"--trim-start", nullptr, nullptr, kRender, true, kOutputSection,
     "start the file where the region's first sample sounds, and make one pass exactly the region times the "
     "slow-down (the default)",
     [](Options& o, Text, Text) { o.trimStart = true; }},
    {"--gain", nullptr, "DB", kRender, true, kOutputSection,
     "change the level of the written samples by DB decibels, -120 ... +60",
     [](Options& o, Text shown, Text v) { o.gainDb = NumberIn(shown, v, -120.0, 60.0, "-120 ... +60 dB"); }},
    {"--normalize", nullptr, "=DBFS", kRender, true, kOutputSection,
     "scale the whole output so that its peak lands at DBFS, -120 ... 0 (default -1): the render runs twice, "
     "the first time to measure",
     [](Options& o, Text shown, Text v)
     { o.normalize = v.empty() ? -1.0 : NumberIn(shown, v, -120.0, 0.0, "-120 ... 0 dBFS"); }},
    {"--quiet", "-q", nullptr, kBoth, false, kOutputSection,
     "no progress bar, notes or summary line; errors only", [](Options& o, Text, Text) { o.quiet = true; }},

    {"--slowdown", "-t", "X", kBoth, false, kSpeedSection,
     "play X times slower (rubberband's time ratio): 1 ... 1000, up to 1e9 in the extreme range (switched on "
     "above 1000); default 1",
     [](Options& o, Text shown, Text v) { o.slowdown = NumberIn(shown, v, 1.0, kMaxSlowdown, "1 ... 1e9"); }},
    {"--transient-slowdown", nullptr, "X", kBoth, false, kSpeedSection,
     "slide towards X on the transients of the material (same range); without it the rate stays constant",
     [](Options& o, Text shown, Text v)
     { o.transientSlowdown = NumberIn(shown, v, 1.0, kMaxSlowdown, "1 ... 1e9"); }},
    {"--duration", nullptr, "S", kBoth, false, kSpeedSection,
     "choose the slow-down so that one pass lasts S seconds; the file lasts exactly S seconds",
     [](Options& o, Text shown, Text v)
     { PositiveSeconds(shown, v, o.duration, std::numeric_limits<double>::max(), ""); }},
    {"--seconds", nullptr, "S", kRender, true, kSpeedSection,
     "write S seconds (at most 86400, 24 hours), looping round the region as the plug-in does, instead of "
     "one "
     "pass",
     [](Options& o, Text shown, Text v)
     { PositiveSeconds(shown, v, o.seconds, kMaxOutputSeconds, "at most 86400 (24 hours of output)"); }},
    {"--region", nullptr, "START:END", kBoth, false, kSpeedSection,
     "play the part between two fractions of the clip (0 ... 1); default 0:1",
     [](Options& o, Text shown, Text v)
     {
         const std::vector<std::string> parts = SplitList(v, ':');
         // "0.25:0.75" gives the two parts 0.25 and 0.75. A missing colon gives one part and a
         // second colon three, and both are refused here.
         if (parts.size() != 2) throw OptionError(shown + ": " + Quote(v) + " is not START:END");
         o.regionStart = NumberIn(shown, parts[0], 0.0, 1.0, "0 ... 1");
         o.regionEnd = NumberIn(shown, parts[1], 0.0, 1.0, "0 ... 1");
         // Equal ends are refused too, so a region from the command line has a length above zero.
         if (o.regionEnd <= o.regionStart)
             throw OptionError(shown + ": " + Quote(v) + " ends before it starts");
     }},
    {"--reverse", nullptr, nullptr, kBoth, false, kSpeedSection, "play backward",
     [](Options& o, Text, Text) { o.direction = Direction::Reverse; }},
    {"--bounce", nullptr, nullptr, kBoth, false, kSpeedSection,
     "play forward, then backward (one pass: there and back)",
     [](Options& o, Text, Text) { o.direction = Direction::Bounce; }},

    {"--blur", nullptr, "MS", kBoth, false, kSoundSection,
     "blur amount in milliseconds, 0 ... 1000 (plug-in default 10)",
     [](Options& o, Text shown, Text v) { o.blurMs = NumberIn(shown, v, 0.0, kMaxBlurMs, "0 ... 1000 ms"); }},
    {"--pure", nullptr, nullptr, kBoth, false, kSoundSection,
     "interpolate between neighbouring frames instead of blurring",
     [](Options& o, Text, Text) { o.pure = true; }},
    {"--pitch", "-p", "SEMITONES", kBoth, false, kSoundSection, "shift the pitch, -12 ... +12 semitones",
     [](Options& o, Text shown, Text v)
     { o.pitchSemitones = NumberIn(shown, v, -kMaxPitchSemitones, kMaxPitchSemitones, "-12 ... +12"); }},
    {"--semitones", nullptr, nullptr, kBoth, false, kSoundSection, "restrict the pitch to whole semitones",
     [](Options& o, Text, Text) { o.semitones = true; }},
    {"--voices", nullptr, "LIST", kBoth, false, kSoundSection,
     "harmony voices on, e.g. 1,2,3 (1 an octave below, 2 at, 3 an octave above the pitch); default 2",
     [](Options& o, Text shown, Text v)
     {
         // The list replaces the default voices rather than adding to them: "1,3" leaves voice 2
         // off. A voice named twice is simply switched on twice.
         o.voices = {false, false, false};
         for (const std::string& part : SplitList(v, ','))
         {
             // Must come before the index below: it guarantees one character from 1 to 3, so '3' -
             // '1' gives 2, the last of the three slots. An empty part, as in "1,", is refused
             // here as well.
             if (part != "1" && part != "2" && part != "3")
                 throw OptionError(shown + ": " + Quote(v) + " is not a list of voices 1, 2, 3 (e.g. 1,2)");
             o.voices[static_cast<size_t>(part[0] - '1')] = true;
         }
     }},
    {"--voice-levels", nullptr, "A,B,C", kBoth, false, kSoundSection,
     "levels of the three voices, 0 ... 1 each",
     [](Options& o, Text shown, Text v)
     {
         const std::vector<std::string> parts = SplitList(v, ',');
         if (parts.size() != 3) throw OptionError(shown + ": " + Quote(v) + " is not three levels A,B,C");
         // The levels are gathered in a local array and stored once the third has passed, so
         // voiceLevels holds either three checked values or none.
         std::array<double, 3> levels{};
         for (size_t k = 0; k < 3; ++k) levels[k] = NumberIn(shown, parts[k], 0.0, 1.0, "0 ... 1");
         o.voiceLevels = levels;
     }},
    {"--set", nullptr, "NAME=VALUE", kBoth, false, kSoundSection,
     "set a parameter by the name a host sees (`zorvelt params` lists them) to a real value or to the text a "
     "host displays for it (e.g. FFT_Size=1024, Rev=on); applied after the options",
     [](Options& o, Text, Text v)
     {
         // Splits at the first "=", so the value may contain further ones: "A=b=c" sets A to
         // "b=c". An "=" in front means an empty name and is refused, while an empty value is let
         // through.
         const size_t eq = v.find('=');
         if (eq == std::string::npos || eq == 0)
             throw OptionError("--set: " + Quote(v) + " is not NAME=VALUE");
         const std::string param = v.substr(0, eq);
         // The render drives the transport itself: loads stop it, Play is pressed after the analysis.
         for (const char* own :
              {"Play", "Stop", "Pause", "Audition", "HostSync", "PosBegin", "PosEnd", "PosRand"})
             if (param == own)
                 throw OptionError("--set " + param + ": the render drives the transport itself");
         // The names here and in the list above are compared exactly, case included. Whether
         // another name is a parameter at all is not checked at this point.
         if (param == "FileLoad") throw OptionError("--set FileLoad: name the file as INPUT");
         // Appended rather than replaced: repeated --set options stay in the order of the command
         // line, including two for the same name.
         o.sets.emplace_back(param, v.substr(eq + 1));
     }},

    {"--state", nullptr, "FILE", kBoth, false, kStateSection,
     "start from a saved program or bank chunk (as a host project holds it); options on the command line "
     "change only what they name",
     [](Options& o, Text shown, Text v)
     {
         if (v.empty()) throw OptionError(shown + ": empty file name");
         o.state = v;
     }},
    {"--save-state", nullptr, "FILE", kBoth, false, kStateSection,
     "write the program chunk the render used (with the input's path), to render it again or load it in a "
     "host",
     [](Options& o, Text shown, Text v)
     {
         if (v.empty()) throw OptionError(shown + ": empty file name");
         o.saveState = v;
     }},
    {"--sample-rate", nullptr, "HZ", kBoth, false, kStateSection,
     "rate the plug-in runs at and the output has; default the input's own rate",
     [](Options& o, Text shown, Text v)
     { o.sampleRate = NumberIn(shown, v, kMinSampleRate, kMaxSampleRate, "8000 ... 384000 Hz"); }},
    {"--block", nullptr, "N", kBoth, false, kStateSection,
     "frames per process call, 1 ... 16384; default 512",
     [](Options& o, Text shown, Text v)
     {
         const double block = Number(shown, v);
         // Whole numbers in another notation pass, since the text was read as a double: "512.0" is
         // fine, 512.5 is not. The range is tested before the cast because converting a double
         // that does not fit an int is undefined.
         if (block != std::floor(block) || block < 1 || block > kMaxBlock)
             throw OptionError(shown + ": " + Quote(v) + " is not a whole number 1 ... 16384");
         o.block = static_cast<int>(block);
     }},
    {"--max-memory", nullptr, "SIZE", kBoth, false, kStateSection,
     "refuse inputs whose analysis needs more than SIZE (e.g. 2G, 500M); default the memory the process can "
     "have now (free memory, its address-space and control-group limits)",
     [](Options& o, Text shown, Text v) { o.maxMemory = ParseSize(shown, v); }},
    {"--plugin", nullptr, "PATH", kBoth, false, kStateSection,
     "the plug-in binary (default: beside the tool, then the VST folders, then the build tree; --version "
     "shows "
     "it)",
     [](Options& o, Text shown, Text v)
     {
         if (v.empty()) throw OptionError(shown + ": empty path");
         o.plugin = v;
     }},
    {"--help", "-h", nullptr, kBoth, false, kStateSection, "show this text",
     [](Options& o, Text, Text) { o.help = true; }},

    {"--zoom", nullptr, "Z", kSnapshot, false, kPictureSection,
     "zoom of the clip's views, 0 (the whole clip) ... 0.999",
     [](Options& o, Text shown, Text v) { o.zoom = NumberIn(shown, v, 0.0, 0.999, "0 ... 0.999"); }},
    {"--scroll", nullptr, "S", kSnapshot, false, kPictureSection,
     "where the zoomed views look, 0 (start) ... 1 (end)",
     [](Options& o, Text shown, Text v) { o.scroll = NumberIn(shown, v, 0.0, 1.0, "0 ... 1"); }},
    {"--envelope", nullptr, "X1,Y1,...,Y4", kSnapshot, false, kPictureSection,
     "the volume envelope's four nodes: clip fractions x and gains y, 0 ... 1 each, x not decreasing",
     [](Options& o, Text shown, Text v)
     {
         const std::vector<std::string> parts = SplitList(v, ',');
         if (parts.size() != 8)
             throw OptionError(shown + ": " + Quote(v) + " is not eight values x1,y1,x2,y2,x3,y3,x4,y4");
         std::array<double, 8> nodes{};
         for (size_t k = 0; k < 8; ++k) nodes[k] = NumberIn(shown, parts[k], 0.0, 1.0, "0 ... 1");
         // The x values sit at the even indices 0, 2, 4 and 6, so stepping by two compares each
         // node with the one before it. With x values 0, 0.5, 0.3, 1 the loop stops at k = 4, as
         // 0.3 < 0.5; equal neighbours are allowed.
         for (size_t k = 2; k < 8; k += 2)
             if (nodes[k] < nodes[k - 2])
                 throw OptionError(shown + ": " + Quote(v) + ": the x values must not decrease");
         o.envelope = nodes;
     }},
    {"--play", nullptr, "S", kSnapshot, false, kPictureSection,
     "seconds of playback before the picture (default 1)",
     [](Options& o, Text shown, Text v) { o.playSeconds = NumberIn(shown, v, 0.0, 60.0, "0 ... 60 s"); }},
    {"--no-file", nullptr, nullptr, kSnapshot, false, kPictureSection,
     "the editor with no file loaded, as a new instance (or the --state, its file left out) shows it: "
     "nothing "
     "is loaded or played",
     [](Options& o, Text, Text) { o.noFile = true; }},
};

// The row of `name` (a long or a short name) for the command; null when it has none.
const OptionRow* FindRow(const std::string& name, int scope)
{
    // Names must match in full; a shortened "--slow" finds nothing. The null test on shortName has
    // to come first, because comparing a std::string with a null pointer is undefined.
    for (const OptionRow& row : kOptionRows)
        if ((row.scope & scope) && (name == row.name || (row.shortName && name == row.shortName)))
            return &row;
    return nullptr;
}

// The words of a paragraph; a range "a ... b" stays one word, so it is never broken.
std::vector<std::string> Words(const std::string& paragraph)
{
    std::vector<std::string> words;
    std::string word;
    // The space added at the end closes the last word, which would otherwise stay in `word` and be
    // lost. Several spaces in a row yield no empty words.
    for (char c : paragraph + " ")
    {
        if (c != ' ')
            word += c;
        else if (!word.empty())
        {
            words.push_back(word);
            word.clear();
        }
    }
    // The second pass glues ranges: "-120", "...", "+60" become the single word "-120 ... +60".
    // The extra ++k skips the right-hand side already taken. A "..." that opens or closes the
    // paragraph has no neighbour on one side and stays a word of its own.
    std::vector<std::string> joined;
    for (size_t k = 0; k < words.size(); ++k)
    {
        if (words[k] == "..." && !joined.empty() && k + 1 < words.size())
            joined.back() += " ... " + words[++k];
        else
            joined.push_back(words[k]);
    }
    return joined;
}

// The most characters a wrapped line holds. A single word too long for it is not split and runs
// past the edge.
constexpr size_t kUsageWidth = 80;

// `paragraph` wrapped to the usage's width: the first line goes after `first`, the others
// start with `indent`.
std::string Wrap(const std::string& paragraph, std::string line = "", const std::string& indent = "")
{
    std::string out;
    // True while the current line has only its lead or indent. The next word then goes in without
    // a space before it and without a width test, so an overlong word cannot produce a line with
    // nothing but the indent.
    bool empty = true;
    for (const std::string& word : Words(paragraph))
    {
        // The 1 is the space before the word. A line of exactly 80 characters still fits; 74
        // characters and a word of 6 would make 81 and start a new line.
        if (!empty && line.size() + 1 + word.size() > kUsageWidth)
        {
            out += line + "\n";
            line = indent;
            empty = true;
        }
        line += (empty ? "" : " ") + word;
        empty = false;
    }
    return out + line + "\n";
}

// "  -o, --output OUT         the file..." with the help wrapped from column 27, by section.
std::string UsageLines(int scope, bool onlyOwn)
{
    // Used both to pad the names and to indent the following lines, which keeps the help text in
    // one column.
    constexpr size_t kHelpColumn = 27;
    // With `onlyOwn` false, a command lists its own rows and the shared ones, as the render usage
    // does. With it true the shared rows drop out; the snapshot usage asks for that and names them
    // in one sentence through NameList instead.
    auto listed = [&](const OptionRow& row)
    { return (row.scope & scope) && (!onlyOwn || row.scope == scope); };
    std::vector<std::string> sections;
    // Collects the headings in order of first appearance. The loop below goes through the whole
    // table again for each heading because its rows need not be neighbours: the snapshot's
    // --output stands near the top, its other picture rows at the end.
    for (const OptionRow& row : kOptionRows)
        if (listed(row) && std::find(sections.begin(), sections.end(), row.section) == sections.end())
            sections.push_back(row.section);
    std::string out;
    for (const std::string& section : sections)
    {
        out += section + ":\n";
        for (const OptionRow& row : kOptionRows)
        {
            if (!listed(row) || section != row.section) continue;
            std::string names = "  ";
            if (row.shortName) names += std::string(row.shortName) + ", ";
            names += row.name;
            // An optional value shows in brackets without a space, "--normalize[=DBFS]", because
            // it can be given no other way; other values follow a space, "--output OUT".
            if (row.value)
                names +=
                    row.value[0] == '=' ? std::string("[") + row.value + "]" : std::string(" ") + row.value;
            // "  -o, --output OUT" has 18 characters and gets 9 spaces. Names longer than 25 still
            // get two, which also keeps the unsigned subtraction from wrapping round.
            names += std::string(names.size() + 2 <= kHelpColumn ? kHelpColumn - names.size() : 2, ' ');
            out += Wrap(row.help, names, std::string(kHelpColumn, ' '));
        }
        out += "\n";
    }
    return out;
}

// "-t, --transient-slowdown, ...": the names of the options shared with `render` (or of the
// audio ones), wrapped to the usage's width after `lead`.
std::string NameList(const std::string& lead, bool audio, const std::string& tail)
{
    // Builds one unwrapped paragraph piece: `lead`, the names with commas between them, `tail`.
    // SnapshotUsage joins two such pieces and wraps them together, so the line breaks fall across
    // both.
    std::vector<std::string> names;
    for (const OptionRow& row : kOptionRows)
    {
        // Prefers the short name, so --slowdown is listed as -t. The test below for -o and -h
        // relies on this, since it compares the short forms.
        const std::string name = row.shortName ? row.shortName : row.name;
        // The output and help options are left out: --output has a row for each command and --help
        // does not shape the plug-in's state.
        if (name == "-o" || name == "-h") continue;
        // With `audio` true this picks the rows the snapshot refuses by name, otherwise the rows
        // both commands take. A row of the render alone that is not marked audio would show up in
        // neither list.
        if (audio ? row.audio : row.scope == kBoth) names.push_back(name);
    }
    std::string text = lead;
    for (size_t k = 0; k < names.size(); ++k) text += names[k] + (k + 1 < names.size() ? ", " : "");
    text += tail;
    return text;
}

// Shared by both usages so that they promise the same codes. A signal's number is added to 128:
// SIGTERM is 15, hence 143.
std::string ExitStatus()
{
    return Wrap("Exit status: 0 done, 1 failed, 2 bad command line, 128 + the signal when interrupted (130 "
                "SIGINT, 143 SIGTERM, 129 SIGHUP, 131 SIGQUIT).");
}

} // namespace

// The text is put together on the first call and kept in a static string, so the returned pointer
// stays valid for later use and must not be freed. The option list follows the table, but the
// figures in the paragraphs are written by hand and have to be kept in step with the code.
const char* RenderUsage()
{
    static const std::string text =
        "usage: zorvelt render [INPUT...] -o OUTPUT [OPTIONS]\n\n" +
        Wrap("Loads the Zorvelt plug-in as a host does, hands it INPUT through a saved state, lets it load "
             "and "
             "analyse the file, presses Play and writes what it plays: by default one pass through the "
             "region, "
             "ending when the region's last frame has sounded out. Without INPUT: the file a --state names, "
             "else "
             "the demo clip.") +
        "\n" +
        Wrap(
            "INPUT is any file libsndfile reads (WAV, AIFF, FLAC, Ogg Vorbis, Opus, MP3, CAF, W64, ...). WAV "
            "and AIFF go to the plug-in as they are; other formats as a WAV copy in a private temporary "
            "folder "
            "that is removed afterwards. The plug-in plays the first two channels of a file.") +
        "\n" + UsageLines(kRender, false) +
        Wrap("The start: the plug-in's analysis frames are 4096 samples long and the first ones begin before "
             "the clip, so it plays a swell of the clip's first moments before the first sample sounds (2 s "
             "at "
             "100x, a long quiet stretch at 1e6x). The tool starts the file where the region's first sample "
             "sounds, as other stretching tools line their output up with the input: at 1x, sample c of the "
             "clip is sample c of the file, at X times slower it sounds at X c.") +
        "\n" +
        Wrap(
            "The length: forward at a constant slow-down X (no --transient-slowdown, no wandering), one pass "
            "over a region of L samples is exactly round(L X) samples (times the output rate over the "
            "input's "
            "with --sample-rate), ending where the region's last sample sounds; --duration S gives exactly S "
            "seconds. Otherwise one pass lasts until the play position has gone once through the region, "
            "whatever rates the transients choose (in reverse, backward through it; with --bounce, to the "
            "end "
            "and back), and then the last frames sound out (three hops, 70 ms at 44.1 kHz). A pass is "
            "written "
            "whole, up to 24 hours; a .wav past 4 GB is written as RF64.") +
        "\n" +
        Wrap(
            "--no-trim-start keeps the whole lead-in, as a host recording the plug-in would: the file starts "
            "with the first synthesised hop (sample c sounds at about (c + 1024) x slowdown + 1024) and "
            "lasts "
            "one pass as the plug-in plays it: the frame steps through the region, then three hops of "
            "tail.") +
        "\n" +
        Wrap("Memory and disk: the plug-in holds about 48 MB per minute of stereo at 44.1 kHz (half for "
             "mono) and about 9 MB of frames at hand; "
             "an input that needs more than the process can have is refused. With --region, only that part "
             "(and a few frames around it) is handed to the plug-in. An uncompressed output the disk cannot "
             "hold is refused before the render.") +
        "\n" + ExitStatus();
    return text.c_str();
}

// Built once and kept like the render's text. It lists the snapshot's own options in full and sums
// up the others in two generated name lists, so a new row in the table reaches the right list by
// its scope and audio mark.
const char* SnapshotUsage()
{
    static const std::string text =
        "usage: zorvelt snapshot [INPUT] -o EDITOR.png [OPTIONS]\n\n" +
        Wrap(
            "Loads the Zorvelt plug-in as a host does, hands it INPUT through a saved state (as `zorvelt "
            "render` does; without INPUT the file a --state names, else the demo clip), lets it load and "
            "analyse the file, presses Play, plays a second and writes the plug-in's editor as it then looks "
            "(720 x 650) to a PNG file. The plug-in draws the picture itself, offscreen: no display is "
            "needed.") +
        "\n" + UsageLines(kSnapshot, true) +
        Wrap(NameList("Every option of `zorvelt render` that sets the plug-in's state works here too (",
                      false, ");") +
             NameList(" those of the audio file (", true, ") do not.")) +
        "\n" + ExitStatus();
    return text.c_str();
}

// Reading starts at argv[0], so the caller passes the arguments after the command's name. A
// repeated option overwrites its earlier value, except --set, which collects. Checks that involve
// several options wait until the loop is done, so the order on the command line does not change
// their outcome. Any failure throws, and no half-filled options come back.
RenderOptions ParseRenderOptions(int argc, char** argv, bool snapshot)
{
    RenderOptions options;
    options.snapshot = snapshot;
    const int scope = snapshot ? kSnapshot : kRender;
    bool haveOutput = false;

    for (int i = 0; i < argc; ++i)
    {
        std::string arg = argv[i];
        // A lone "-", an empty argument and anything without a leading dash count as inputs.
        // Negative numbers do not get here when they follow an option that takes a value, since
        // that option consumes them below.
        if (arg.size() < 2 || arg[0] != '-' || arg == "-")
        {
            options.inputs.push_back(arg);
            continue;
        }
        // After "--" the rest are inputs, which is the way to name a file that starts with a dash.
        if (arg == "--")
        {
            for (++i; i < argc; ++i) options.inputs.push_back(argv[i]);
            break;
        }

        std::string name = arg;
        std::optional<std::string> inlineValue;
        // Only long names are split at "=", and at the first one: "--set=Rev=on" gives --set and
        // "Rev=on". A short form such as "-t=8" is looked up whole and ends as an unknown option.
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
        const OptionRow* row = FindRow(name, scope);
        if (!row)
        {
            // A second lookup among the render's rows, for the message alone: `snapshot --bits 16`
            // learns that the option is for audio files instead of that it is unknown.
            if (snapshot)
                if (const OptionRow* other = FindRow(name, kRender); other && other->audio)
                    throw OptionError(shown + " shapes an audio file; snapshot writes a picture");
            throw OptionError("unknown option " + Quote(arg) + " (see zorvelt " +
                              (snapshot ? "snapshot" : "render") + " --help)");
        }
        // The row's long name is stored, whichever form was typed, so "-t" counts as "--slowdown"
        // in the checks below and in SettingsFor.
        options.given.insert(row->name);
        std::string value;
        // An optional value has to be attached with "=". After a bare --normalize the next
        // argument is left alone, and the empty value makes the row use its default of -1. An
        // empty "--normalize=" is refused, as it would look the same as the bare flag.
        if (row->value && row->value[0] == '=')
        {
            value = inlineValue.value_or("");
            if (inlineValue && value.empty()) throw OptionError(shown + "= needs a value");
        }
        else if (!row->value)
        {
            if (inlineValue) throw OptionError(shown + " takes no value");
        }
        else if (inlineValue)
            value = *inlineValue;
        else if (i + 1 >= argc)
            throw OptionError(shown + " needs a value");
        else
            value = argv[++i];
        // By now a flag or a bare optional has an empty value, and other options have the text
        // after "=" or the following argument as it stands, dash included, so `--gain -6` reads
        // -6.
        row->apply(options, shown, value);
        if (std::string(row->name) == "--output") haveOutput = true;
    }

    // Help needs no output file, so it returns ahead of the checks for completeness. The loop has
    // still run to its end, so a bad option beside --help is reported as an error.
    if (options.help) return options;
    if (!haveOutput) throw OptionError("no output file given (-o OUTPUT)");
    if (snapshot)
    {
        const std::string& o = options.output;
        // Asks for at least one character before the extension, so ".png" alone is refused. The
        // size test also comes first because size() - 4 would wrap round for a shorter name.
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
    // Both options write the same `direction` and the later one wins, so the value cannot show
    // that both were named; `given` can.
    const bool reverse = options.given.count("--reverse") > 0;
    const bool bounce = options.given.count("--bounce") > 0;
    if (reverse && bounce) throw OptionError("--reverse and --bounce exclude each other");
    // With --semitones a pitch of -3 passes and 2.5 is refused, rather than being cut to 2 without
    // a word.
    if (options.semitones && options.pitchSemitones != std::trunc(options.pitchSemitones))
        throw OptionError("--pitch: whole semitones only with --semitones");
    // `slowdown` is a plain number that holds a value even when nobody set it, so `given` has to
    // tell whether it was asked for. The optional fields in the checks below can be tested
    // directly.
    if (options.duration && options.given.count("--slowdown"))
        throw OptionError("--duration chooses the slow-down: give --duration or --slowdown, not both");
    if (options.duration && options.transientSlowdown)
        throw OptionError(
            "--duration chooses one constant slow-down; it does not go with --transient-slowdown");
    if (options.duration && options.seconds)
        throw OptionError("--duration sets the length of one pass, --seconds a length of its own: give one");
    if (options.gainDb && options.normalize)
        throw OptionError("--normalize sets the level itself: give --gain or --normalize, not both");
    if (options.bits != 0 && options.sampleFloat != 0)
        throw OptionError("--bits sets integer samples; it does not go with --float or --double");
    // Standard output is a single stream and can take just one file.
    if (options.output == "-" && options.inputs.size() > 1)
        throw OptionError("-o -: one input only on standard output");
    return options;
}

// Maps a slow-down onto 0 ... 1 by its logarithm: three decades in the normal range, nine in the
// extreme one. 100 gives 2 / 3 = 0.667 or 2 / 9 = 0.222, so the value means something only
// together with the range switch. Expects a slow-down of at least 1, as the parser ensures; 1
// gives 0.
double RateValueFor(double slowdown, bool extremeRange)
{
    return std::log10(slowdown) / (extremeRange ? 9.0 : 3.0);
}

// The parameter has two scales, chosen by the semitone switch. Restricted, it is linear in
// semitones: 7 gives about 0.583. Unrestricted, it follows the frequency ratio: 7 gives a ratio of
// 1.498 and so 0.498. The same flag must therefore be written to the plug-in alongside the value.
double PitchValueFor(double semitones, bool restrictToSemitones)
{
    if (restrictToSemitones)
    {
        // The reaction takes trunc(12 x value); the nudge keeps 12 x (7/12) from landing on 6.999...
        const double nudged = semitones + (semitones > 0 ? 1e-6 : semitones < 0 ? -1e-6 : 0.0);
        // The nudge points away from zero because trunc cuts towards it. It carries 12 to slightly
        // above 1, so the clamp is needed to stay in range.
        return std::clamp(nudged / 12.0, -1.0, 1.0);
    }
    // An octave up is a ratio of 2 and gives 1; an octave down is 0.5 and gives 2 x (0.5 - 1) =
    // -1. The limits catch anything beyond an octave or a rounding error at its edge.
    const double ratio = std::exp2(semitones / 12.0);
    // Linear halves: ratio = 1 + value above 0, 1 + value / 2 below.
    return ratio >= 1.0 ? std::min(ratio - 1.0, 1.0) : std::max(2.0 * (ratio - 1.0), -1.0);
}

// Yields four settings that belong together: the range switch, the two rates on that range's
// scale, and the switch that keeps the rate constant. `origin` names the option behind the
// slow-down; settings that come from a transient value carry that option's name instead.
std::vector<ParameterSetting> RateSettings(double slowdown, std::optional<double> transient,
                                           const std::string& origin)
{
    const double other = transient.value_or(slowdown);
    // One switch covers both rates, so the larger one decides. With 10 and a transient 1e6 the
    // extreme range is on and the values are 1 / 9 and 6 / 9; scaling the 10 by the normal range
    // would make it a different speed.
    const bool extreme = std::max(slowdown, other) > kMaxNominalRangeSlowdown;
    return {{kRateXtrm, extreme ? 1.0 : 0.0, origin},
            {kRateNom, RateValueFor(slowdown, extreme), origin},
            {kRateTran, RateValueFor(other, extreme), transient ? "--transient-slowdown" : origin},
            // 0 "Enabled", 1 "Disabled": without a transient slow-down the rate stays constant.
            {kRateSame, transient ? 0.0 : 1.0, transient ? "--transient-slowdown" : origin}};
}

// With `onlyGiven` a group of settings appears when one of its options was on the command line,
// which leaves the rest of a loaded state as it is. Without it the groups are written with their
// current or default values, apart from a blur amount or voice levels that were not set. The
// transport settings are added in both cases. --duration and --set are not handled here; the rate
// comes from `slowdown` as it stands.
std::vector<ParameterSetting> SettingsFor(const RenderOptions& options, bool onlyGiven)
{
    std::vector<ParameterSetting> out;
    // True when one of the names was given. They must be the table's long names: a short or
    // misspelt one would never match.
    auto wanted = [&](std::initializer_list<const char*> names)
    {
        if (!onlyGiven) return true;
        for (const char* n : names)
            if (options.given.count(n)) return true;
        return false;
    };
    auto put = [&](int index, double value, const std::string& origin) {
        out.push_back({index, value, origin});
    };

    // Either option brings the full set of rate settings, because a change of range alters the
    // meaning of both rate values.
    if (wanted({"--slowdown", "--transient-slowdown"}))
        for (const ParameterSetting& s :
             RateSettings(options.slowdown, options.transientSlowdown, "--slowdown"))
            out.push_back(s);
    // The blur amount is passed in milliseconds, not scaled to 0 ... 1 as the rates are.
    if (options.blurMs && wanted({"--blur"})) put(kBlurNom, *options.blurMs, "--blur");
    if (wanted({"--blur"}))
        put(kBlurSame, 1.0, "--blur"); // "Disabled": the transient blur follows the nominal one
    if (wanted({"--pure"})) put(kBlurPure, options.pure ? 1.0 : 0.0, "--pure");
    // One option is enough to write both, since the pitch value has to be computed on the scale
    // the semitone switch selects.
    if (wanted({"--pitch", "--semitones"}))
    {
        put(kSemiton, options.semitones ? 1.0 : 0.0, "--semitones");
        put(kPitch, PitchValueFor(options.pitchSemitones, options.semitones), "--pitch");
    }

    // Entry k of both arrays belongs to voice k + 1, in the order of `voices` and `voiceLevels`.
    static const int kEnable[] = {kHEnab1, kHEnab2, kHEnab3};
    static const int kGain[] = {kHGain1, kHGain2, kHGain3};
    // Switches are written for voices that are off as well, so `--voices 1` also silences a voice
    // that a loaded state had on.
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
        put(kDir, dir, origin);
        put(kFwd, dir == 0 ? 1.0 : 0.0, origin);
        put(kRev, dir == 1 ? 1.0 : 0.0, origin);
        put(kFwdRev, dir == 2 ? 1.0 : 0.0, origin);
    }

    // The transport starts stopped and is driven by this host alone.
    put(kHostSync, 0.0, "transport");
    put(kPause, 0.0, "transport");
    put(kAudition, 0.0, "transport");

    // Both ends go together, so one end from the command line is not combined with the other from
    // a saved state.
    if (wanted({"--region"}))
    {
        put(kRegionStart, options.regionStart, "--region");
        put(kRegionEnd, options.regionEnd, "--region");
    }
    return out;
}

// Reads a number and an optional unit in steps of 1024, with or without a closing B: "2G" is
// 2147483648 bytes, "500MB" is 524288000, and a bare "4096" is taken as bytes. A fraction works
// too, "1.5K" being 1536; what is left below one byte is dropped.
uint64_t ParseSize(const std::string& option, const std::string& text)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(begin, &end);
    double scale = 1.0;
    std::string unit = end ? end : "";
    // Takes off one B, so "MB" is read as "M" and "B" as no unit. "GiB" leaves "Gi", which matches
    // nothing below and is refused.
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
    // A text such as "G" has a valid unit but no number, and is caught by end == begin. The limit
    // lies just under 2^64, about 1.845e19, because converting a larger double to uint64_t is
    // undefined.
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

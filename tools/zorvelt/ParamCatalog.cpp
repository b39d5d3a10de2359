/*
 * Learns what each plug-in parameter accepts by driving a live instance, then turns that knowledge
 * into checked settings and a printable table. DescribeParameters does the probing: it reads the
 * default chunk first, writes test values one parameter at a time, and fills one ParamInfo for
 * each named parameter. The other public functions work on those records alone and never touch the
 * plug-in again, so the probing instance may be gone by then. A chunk that does not parse ends the
 * probing with an exception, not a partial list.
 */
#include "tools/zorvelt/ParamCatalog.h"

#include "contract/StateChunk.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace zorvelt
{

using statechunk::BuildProgramChunk;
using statechunk::ChunkKind;
using statechunk::ClassifyChunk;
using statechunk::ParseProgramChunk;
using statechunk::ProgramState;

namespace
{

// One row of the tool's own knowledge, joined to a parameter by name. A row whose name the plug-in
// does not report has no effect, and a parameter without a row keeps an empty unit and note.
struct Note
{
    // Has to equal the plug-in's reported name exactly, case and dots included.
    const char* name;
    const char* unit;
    const char* note;
};

// What the tool knows of each parameter beyond what a host sees.
const Note kNotes[] = {
    {"Level", "", "output level: gain = value^2 x 2 (0.70795 is unity, 1 is +6 dB)"},
    {"FFT_Size", "", "stored and shown; the analysis size is always 4096"},
    {"RateTran", "", "slow-down on transients 10^(3 x value), 10^(9 x value) extreme (--transient-slowdown)"},
    {"RateNom", "", "slow-down 10^(3 x value), 10^(9 x value) in the extreme range (-t, --slowdown)"},
    {"RateSame", "", "Disabled: the rate ignores the transients (--transient-slowdown enables it)"},
    {"RateXtrm", "", "extreme range: slow-downs up to 1e9 (set by --slowdown above 1000)"},
    {"BlurTran", "ms", "blur on transients (--blur sets both)"},
    {"BlurNom", "ms", "blur: frames taken at random from this window (--blur)"},
    {"BlurSame", "", "Disabled: the transient blur follows the nominal one (--blur)"},
    {"Dir", "", "direction (--reverse, --bounce)"},
    {"Audition", "", "plays the raw file (the render drives it)"},
    {"TrScale", "", "contour adjust: 0.5 keeps the transient measure, 0 and 1 bend it"},
    {"Pitch", "", "pitch ratio 1 + value above 0, 1 + value / 2 below (-p, --pitch)"},
    {"Wander", "", "chance per hop that the position wanders (with W.Enab)"},
    {"BlurPure", "", "interpolate between frames instead of blurring (--pure)"},
    {"Meters", "", "shows the editor's meters"},
    {"W.Stay", "", "wander time: 5000 ms x value"},
    {"W.Pref", "", "chance that a wander goes forward"},
    {"H.Enab1", "", "voice an octave below the pitch (--voices)"},
    {"H.Enab2", "", "voice at the pitch (--voices)"},
    {"H.Enab3", "", "voice an octave above the pitch (--voices)"},
    {"H.Gain1", "", "level of voice 1 (--voice-levels)"},
    {"H.Gain2", "", "level of voice 2 (--voice-levels)"},
    {"H.Gain3", "", "level of voice 3 (--voice-levels)"},
    {"Play", "", "transport (the render drives it)"},
    {"Stop", "", "transport (the render drives it)"},
    {"Pause", "", "transport (the render drives it)"},
    {"PosBegin", "", "jump to the region start (the render drives it)"},
    {"PosEnd", "", "jump to the region end (the render drives it)"},
    {"PosRand", "", "jump to a random place (the render drives it)"},
    {"HostSync", "", "follow the host's transport (the render drives it)"},
    {"Semiton", "", "whole semitones only (--semitones)"},
    {"W.Enab", "", "wander on"},
    {"Fwd", "", "direction button (--reverse, --bounce)"},
    {"Rev", "", "direction button (--reverse, --bounce)"},
    {"FwdRev", "", "direction button (--reverse, --bounce)"},
};

// Six significant digits without trailing zeros: 0.5 gives "0.5" and 1234567 gives "1.23457e+06".
// Only for texts; the values themselves are kept unrounded.
std::string Format(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

// Accepts a text only when all of it is one finite number: "1e3" passes, "12ms" and "" fail.
// *value is written even on failure, so callers must look at the result first.
bool ParseNumber(const std::string& text, double* value)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so an old ERANGE would
    // reject a good number.
    errno = 0;
    *value = std::strtod(begin, &end);
    return !text.empty() && end != begin && *end == '\0' && errno != ERANGE && std::isfinite(*value);
}

// Fetches and parses the chunk anew at each call, so the result reflects the SetParameter made
// just before it.
double ValueInChunk(hosting::HostedPlugin& plugin, int index)
{
    const std::optional<ProgramState> state = ParseProgramChunk(plugin.GetChunk(true));
    if (!state || index >= kParamCount)
        throw std::runtime_error("the plug-in's program chunk does not have the expected layout");
    return state->values[static_cast<size_t>(index)];
}

std::string LabelList(const std::vector<std::string>& labels)
{
    std::string text;
    for (size_t i = 0; i < labels.size(); ++i) text += (i ? ", " : "") + labels[i];
    return text;
}

} // namespace

// Works on one parameter at a time: default and display text, then both ends of the range, then
// the texts of whole values, then back to the default. Position in the result can differ from
// ParamInfo::index, because unnamed parameters are skipped.
std::vector<ParamInfo> DescribeParameters(hosting::HostedPlugin& plugin)
{
    std::vector<ParamInfo> out;
    // Has to come before the first SetParameter below, which overwrites the state the defaults are
    // read from.
    const std::optional<ProgramState> defaults = ParseProgramChunk(plugin.GetChunk(true));
    if (!defaults) throw std::runtime_error("the plug-in's program chunk does not have the expected layout");
    // The smaller count keeps every index valid both for the plug-in and for the chunk's value
    // array.
    const int count = std::min(plugin.NumParams(), kParamCount);
    for (int i = 0; i < count; ++i)
    {
        ParamInfo p;
        p.index = i;
        p.name = plugin.ParamName(i);
        if (p.name.empty()) continue;
        p.defaultValue = defaults->values[static_cast<size_t>(i)];
        // Read while the parameter still stands at its default; the probing that follows changes
        // the text.
        p.shown = plugin.ParamDisplay(i);
        plugin.SetParameter(i, 0.0f);
        p.minimum = ValueInChunk(plugin, i);
        plugin.SetParameter(i, 1.0f);
        p.maximum = ValueInChunk(plugin, i);
        // Whole-numbered short ranges may be enumerations or switches: their texts are words.
        const double span = p.maximum - p.minimum;
        // A span of 16 means at most 17 texts to ask for. The test for span > 0 also protects the
        // division in the loop.
        if (span > 0 && span <= 16 && p.minimum == std::trunc(p.minimum) &&
            p.maximum == std::trunc(p.maximum))
        {
            std::vector<std::string> labels;
            bool words = false;
            for (double v = p.minimum; v <= p.maximum; v += 1.0)
            {
                // The interface takes 0 ... 1, so the whole value is scaled back: in a range 1 ...
                // 5, v = 2 is written as (2 - 1) / 4 = 0.25.
                plugin.SetParameter(i, static_cast<float>((v - p.minimum) / span));
                labels.push_back(plugin.ParamDisplay(i));
                double shownValue = 0.0;
                // A single text that is not the number v itself makes the whole list words: "Off"
                // for 0 does, "2" for 2 does not.
                if (!ParseNumber(labels.back(), &shownValue) || shownValue != v) words = true;
            }
            // Labels stay in value order, so label k stands for minimum + k; ValueForSetting and
            // the table rely on this. Plain numbers leave the list empty, which marks the
            // parameter as numeric.
            if (words) p.labels = labels;
        }
        // Puts the default back before the next parameter is probed: 300 in a range 100 ... 500 is
        // written as 0.5. A range of no width gets 0.
        plugin.SetParameter(i, static_cast<float>(span > 0 ? (p.defaultValue - p.minimum) / span : 0.0));
        for (const Note& n : kNotes)
            if (p.name == n.name)
            {
                p.unit = n.unit;
                p.note = n.note;
            }
        out.push_back(p);
    }
    return out;
}

// Tries the labels first and a number second, so an enumeration can be set by word or by value.
// The result is the real value, not the 0 ... 1 one SetParameter takes.
double ValueForSetting(const ParamInfo& param, const std::string& text)
{
    const std::string option = "--set " + param.name + "=" + text;
    // With labels "Off", "On" and minimum 0, "On" is k = 1 and gives 1.
    for (size_t k = 0; k < param.labels.size(); ++k)
        if (param.labels[k] == text) return param.minimum + static_cast<double>(k);
    double value = 0.0;
    if (!ParseNumber(text, &value))
    {
        if (!param.labels.empty())
            throw std::runtime_error(option + ": not one of " + LabelList(param.labels));
        throw std::runtime_error(option + ": '" + text + "' is not a number");
    }
    // An enumeration has no values between its labels: for "Off", "On" the number 1 is taken,
    // while 0.5 and 2 are refused with the list of choices.
    if (!param.labels.empty() &&
        (value != std::trunc(value) || value < param.minimum || value > param.maximum))
        throw std::runtime_error(option + ": not one of " + LabelList(param.labels) + " (or their numbers " +
                                 Format(param.minimum) + " ... " + Format(param.maximum) + ")");
    // Both ends of the range are allowed.
    if (value < param.minimum || value > param.maximum)
        throw std::runtime_error(option + ": outside " + Format(param.minimum) + " ... " +
                                 Format(param.maximum) + (param.unit.empty() ? "" : " " + param.unit));
    return value;
}

// The pointer refers into `params` and is good only while that vector lives unchanged; nullptr
// when no name matches exactly.
const ParamInfo* FindParameter(const std::vector<ParamInfo>& params, const std::string& name)
{
    for (const ParamInfo& p : params)
        if (p.name == name) return &p;
    return nullptr;
}

std::string FormatParameterTable(const std::vector<ParamInfo>& params)
{
    std::string out =
        "index  name      range                      default     shows      unit  what it does\n";
    for (const ParamInfo& p : params)
    {
        const std::string range =
            p.labels.empty() ? Format(p.minimum) + " ... " + Format(p.maximum) : LabelList(p.labels);
        // An enumeration shows its default as a word, picked by its distance from the minimum:
        // default 1 with minimum 0 is the second label. The clamp keeps the index inside the list.
        const std::string def =
            p.labels.empty()
                ? Format(p.defaultValue)
                : p.labels[static_cast<size_t>(
                      std::clamp(p.defaultValue - p.minimum, 0.0, static_cast<double>(p.labels.size() - 1)))];
        char line[512];
        // The widths only pad: a label list longer than 26 characters is printed whole and pushes
        // the later columns to the right.
        std::snprintf(line, sizeof line, "%5d  %-9s %-26s %-11s %-10s %-5s %s\n", p.index, p.name.c_str(),
                      range.c_str(), def.c_str(), ("\"" + p.shown + "\"").c_str(), p.unit.c_str(),
                      p.note.c_str());
        out += line;
    }
    return out;
}

} // namespace zorvelt

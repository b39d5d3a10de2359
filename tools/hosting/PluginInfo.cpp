/*
 * Gathers what a plug-in tells about itself into a plain record and prints that record as aligned
 * text. Describe does all the talking to the plug-in, while WriteInfo works from the record alone
 * and can run after the plug-in is closed. The helpers between them turn int32_t codes into text
 * and keep no state.
 */
#include "tools/hosting/PluginInfo.h"

#include <cstdio>

namespace hosting
{

// Call this before the plug-in is closed: afterwards each query yields zero or an empty string,
// and the result is a blank record.
PluginInfo Describe(HostedPlugin& plugin)
{
    PluginInfo info;
    info.effectName = plugin.EffectName();
    info.vendor = plugin.Vendor();
    info.product = plugin.Product();
    info.vendorVersion = plugin.VendorVersion();
    info.vstVersion = plugin.VstVersion();
    info.uniqueID = plugin.UniqueID();
    info.flags = plugin.Flags();
    info.category = plugin.Category();
    info.inputs = plugin.NumInputs();
    info.outputs = plugin.NumOutputs();
    info.initialDelay = plugin.InitialDelay();
    // Without a rectangle the width and height keep their initial zeros, as EditorRect writes them
    // only on success.
    info.hasEditorRect = plugin.EditorRect(&info.editorWidth, &info.editorHeight);
    for (int i = 0; i < plugin.NumParams(); ++i)
        info.parameters.push_back({i, plugin.ParamName(i), plugin.ParamDisplay(i), plugin.ParamLabel(i)});
    for (int i = 0; i < plugin.NumPrograms(); ++i) info.programs.push_back(plugin.ProgramName(i));
    return info;
}

// Reads the code from its highest byte down, so 0x41424344 gives "ABCD". The result has either
// four characters or none: a single unprintable byte discards the whole text.
std::string FourCharacters(int32_t code)
{
    const uint32_t u = static_cast<uint32_t>(code);
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8)
    {
        const char c = static_cast<char>((u >> shift) & 0xFF);
        // Where char is signed, bytes from 0x80 up are negative and fail the first test; where it
        // is unsigned, they fail the second.
        if (c < 0x20 || c > 0x7E) return {};
        text += c;
    }
    return text;
}

// The eight digits show the bit pattern, so -1 becomes "0xFFFFFFFF". With prefix and terminator
// that takes 11 of the 16 bytes.
std::string Hex(int32_t value)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%08X", static_cast<unsigned>(static_cast<uint32_t>(value)));
    return buffer;
}

std::string FlagNames(int32_t flags)
{
    struct Name
    {
        int32_t bit;
        const char* text;
    };
    static const Name kNames[] = {{vst2::Flag::HasEditor, "has-editor"},
                                  {vst2::Flag::CanMono, "can-mono"},
                                  {vst2::Flag::CanReplace, "can-replace"},
                                  {vst2::Flag::ProgramChunks, "program-chunks"},
                                  {vst2::Flag::IsSynth, "is-synth"},
                                  {vst2::Flag::NoSoundInStop, "no-sound-in-stop"},
                                  {vst2::Flag::CanDoubleReplace, "can-double-replace"}};
    std::string text;
    // Starts with all bits and loses each one that gets a name; whatever is left is printed in
    // hex, so an unlisted bit still shows up.
    int32_t rest = flags;
    for (const Name& n : kNames)
    {
        if (!(flags & n.bit)) continue;
        if (!text.empty()) text += ", ";
        text += n.text;
        rest &= ~n.bit;
    }
    if (rest)
    {
        if (!text.empty()) text += ", ";
        text += "other " + Hex(rest);
    }
    return text.empty() ? "none" : text;
}

std::string CategoryName(int32_t category)
{
    switch (category)
    {
    case vst2::Category::Effect:
        return "effect";
    case vst2::Category::Synth:
        return "synthesizer";
    case vst2::Category::Unknown:
        return "unknown";
    // An unlisted number stays visible in the output: 99 would give "category 99".
    default:
        return "category " + std::to_string(category);
    }
}

void WriteInfo(const PluginInfo& info, std::ostream& out)
{
    // Empty when the ID is not four printable characters; the line then shows dashes, and the hex
    // value beside it still identifies the plug-in.
    const std::string id = FourCharacters(info.uniqueID);
    out << "Name:           " << info.effectName << '\n'
        << "Vendor:         " << info.vendor << '\n'
        << "Product:        " << info.product << '\n'
        << "Vendor version: " << Hex(info.vendorVersion) << '\n'
        << "Unique ID:      " << (id.empty() ? std::string("----") : "'" + id + "'") << " (" << Hex(info.uniqueID)
        << ")\n"
        << "VST version:    " << info.vstVersion << '\n'
        << "Category:       " << CategoryName(info.category) << '\n'
        << "Flags:          " << Hex(info.flags) << " (" << FlagNames(info.flags) << ")\n"
        << "Inputs:         " << info.inputs << '\n'
        << "Outputs:        " << info.outputs << '\n'
        << "Latency:        " << info.initialDelay << " samples\n";
    // Decided by whether the plug-in returned a rectangle, not by the has-editor flag printed
    // above, so the two lines can differ.
    if (info.hasEditorRect)
        out << "Editor:         " << info.editorWidth << " x " << info.editorHeight << '\n';
    else
        out << "Editor:         none\n";
    out << "Parameters:     " << info.parameters.size() << '\n';
    for (const ParameterInfo& p : info.parameters)
    {
        char index[32];
        // Right-aligned to four columns; formatting in a local buffer leaves the width and fill
        // settings of the caller's stream alone.
        std::snprintf(index, sizeof index, "%4d", p.index);
        out << index << "  " << (p.name.empty() ? std::string("(unnamed)") : p.name) << "  " << p.display;
        if (!p.label.empty()) out << ' ' << p.label;
        out << '\n';
    }
    out << "Programs:       " << info.programs.size() << '\n';
    for (size_t i = 0; i < info.programs.size(); ++i)
    {
        char index[32];
        // The position serves as the program number, because Describe appends the names in index
        // order from 0.
        std::snprintf(index, sizeof index, "%4zu", i);
        out << index << "  " << info.programs[i] << '\n';
    }
}

} // namespace hosting

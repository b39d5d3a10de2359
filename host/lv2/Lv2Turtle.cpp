/*
 * Turns an instance's ports and presets into the three Turtle files of an LV2 bundle.
 * WriteLv2BundleTtl drives the work: it takes the port list once, loads the presets in turn to
 * read back their values and chunks, then builds each file's text in memory and writes it. The
 * text builders share the prefix block and small helpers for literals, IRIs and numbers, and the
 * result parses only if the ';' and ',' separators fall in the right places. Reading the presets
 * changes which one the instance has loaded.
 */
#include "host/lv2/Lv2Turtle.h"

#include "host/IPlugBase.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/port-props/port-props.h>
#include <lv2/presets/presets.h>
#include <lv2/state/state.h>
#include <lv2/time/time.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace
{

// Heads all three files, so a file may declare prefixes it does not use, which Turtle allows. A
// prefix used by a builder below must be listed here, or parsers reject the file.
const char* const kPrefixes = "@prefix atom:  <" LV2_ATOM_PREFIX "> .\n"
                              "@prefix bufsz: <" LV2_BUF_SIZE_PREFIX "> .\n"
                              "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
                              "@prefix foaf:  <http://xmlns.com/foaf/0.1/> .\n"
                              "@prefix lv2:   <" LV2_CORE_PREFIX "> .\n"
                              "@prefix midi:  <" LV2_MIDI_PREFIX "> .\n"
                              "@prefix opts:  <" LV2_OPTIONS_PREFIX "> .\n"
                              "@prefix pprop: <" LV2_PORT_PROPS_PREFIX "> .\n"
                              "@prefix pset:  <" LV2_PRESETS_PREFIX "> .\n"
                              "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
                              "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
                              "@prefix state: <" LV2_STATE_PREFIX "> .\n"
                              "@prefix time:  <" LV2_TIME_PREFIX "> .\n"
                              "@prefix ui:    <" LV2_UI_PREFIX "> .\n"
                              "@prefix urid:  <" LV2_URID_PREFIX "> .\n"
                              "@prefix xsd:   <http://www.w3.org/2001/XMLSchema#> .\n\n";

// A Turtle string literal.
std::string Quoted(const std::string& text)
{
    std::string out = "\"";
    for (char c : text)
    {
        // The backslash must be escaped as well as the quote, or it would start an escape of its
        // own: a\b becomes a\\b. A raw newline may not stand in this kind of literal.
        if (c == '"' || c == '\\') out += '\\';
        if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out + "\"";
}

std::string Iri(const std::string& uri)
{
    // The text goes in unescaped, so callers must pass a valid IRI; a bare file name, such as the
    // binary's, resolves relative to the Turtle file that holds it.
    return "<" + uri + ">";
}

// Integer ports carry integer literals, the others decimals.
std::string PortValue(const Lv2Port& port, float value)
{
    // Rounds to the nearest integer instead of cutting off, so 2.9999998 is written as 3 and not
    // 2.
    if (port.integer || port.toggled) return std::to_string(static_cast<long>(std::lround(value)));
    return Lv2TurtleDecimal(value);
}

void WriteControlPort(std::ostringstream& out, const Lv2Port& port)
{
    out << "        a lv2:InputPort, lv2:ControlPort ;\n";
    out << "        lv2:index " << port.index << " ;\n";
    out << "        lv2:symbol " << Quoted(port.symbol) << " ;\n";
    out << "        lv2:name " << Quoted(port.name) << " ;\n";
    if (port.kind == Lv2PortKind::Freewheel) out << "        lv2:designation lv2:freeWheeling ;\n";
    out << "        lv2:default " << PortValue(port, port.defaultValue) << " ;\n";
    out << "        lv2:minimum " << PortValue(port, port.minimum) << " ;\n";
    // No ';' follows the maximum. Properties and scale points are optional, so each list writes
    // the separator in front of its first entry, and a port with neither still ends correctly.
    out << "        lv2:maximum " << PortValue(port, port.maximum);
    std::vector<std::string> properties;
    if (port.integer) properties.push_back("lv2:integer");
    if (port.enumeration) properties.push_back("lv2:enumeration");
    if (port.toggled) properties.push_back("lv2:toggled");
    if (port.trigger) properties.push_back("pprop:trigger");
    if (port.kind == Lv2PortKind::Freewheel) properties.push_back("pprop:notOnGUI");
    for (size_t i = 0; i < properties.size(); ++i)
        out << (i == 0 ? " ;\n        lv2:portProperty " : ", ") << properties[i];
    for (size_t i = 0; i < port.scalePoints.size(); ++i)
    {
        const Lv2ScalePoint& point = port.scalePoints[i];
        out << (i == 0 ? " ;\n        lv2:scalePoint " : " ,\n            ");
        out << "[ rdfs:label " << Quoted(point.label) << " ; rdf:value " << PortValue(port, point.value)
            << " ]";
    }
    out << "\n";
}

void WritePort(std::ostringstream& out, const Lv2Port& port)
{
    switch (port.kind)
    {
    case Lv2PortKind::AudioOut:
        out << "        a lv2:OutputPort, lv2:AudioPort ;\n";
        break;
    case Lv2PortKind::EventsIn:
        out << "        a lv2:InputPort, atom:AtomPort ;\n";
        out << "        atom:bufferType atom:Sequence ;\n";
        out << "        atom:supports midi:MidiEvent, time:Position ;\n";
        out << "        lv2:designation lv2:control ;\n";
        break;
    case Lv2PortKind::EventsOut:
        out << "        a lv2:OutputPort, atom:AtomPort ;\n";
        out << "        atom:bufferType atom:Sequence ;\n";
        out << "        atom:supports midi:MidiEvent ;\n";
        break;
    case Lv2PortKind::Freewheel:
    case Lv2PortKind::Control:
        WriteControlPort(out, port);
        // WriteControlPort has already written the index, symbol and name, so going on to the
        // shared lines would repeat them.
        return;
    }
    out << "        lv2:index " << port.index << " ;\n";
    out << "        lv2:symbol " << Quoted(port.symbol) << " ;\n";
    out << "        lv2:name " << Quoted(port.name) << "\n";
}

bool WriteFile(const std::string& path, const std::string& text, std::string* error)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    // Closing first flushes the buffer, so a write that fails only then, as on a full disk, still
    // shows in the state tested next. A failed open shows there too.
    file.close();
    if (file) return true;
    if (error) *error = "cannot write " + path;
    return false;
}

} // namespace

std::string Lv2Base64(const std::vector<uint8_t>& bytes)
{
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Four characters per started group of three bytes: 4 bytes give (4 + 2) / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3)
    {
        const size_t n = bytes.size() - i < 3 ? bytes.size() - i : 3;
        // Packs up to three bytes into a 24-bit word, first byte on top, and reads it as four
        // 6-bit digits. Missing bytes count as zero, and digits made only of them become '='. The
        // single byte 0xFF gives 0xFF0000, digits 63 and 48, so "/w==".
        uint32_t word = static_cast<uint32_t>(bytes[i]) << 16;
        if (n > 1) word |= static_cast<uint32_t>(bytes[i + 1]) << 8;
        if (n > 2) word |= bytes[i + 2];
        out += kAlphabet[(word >> 18) & 63];
        out += kAlphabet[(word >> 12) & 63];
        out += n > 1 ? kAlphabet[(word >> 6) & 63] : '=';
        out += n > 2 ? kAlphabet[word & 63] : '=';
    }
    return out;
}

std::string Lv2TurtleDecimal(float value)
{
    // Infinity and NaN have no Turtle decimal form, so they come out as "0.0".
    if (!std::isfinite(value)) value = 0.0f;
    // Nine significant digits read back as the same float; Turtle decimals take no exponent.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.9g", static_cast<double>(value));
    // The exponent form appears for very large or very small values: 1e10 is printed again as
    // 10000000000.000000000000. The largest float has 39 digits before the point and 12 after it,
    // which fits the buffer.
    if (std::strpbrk(buffer, "e")) std::snprintf(buffer, sizeof buffer, "%.12f", static_cast<double>(value));
    std::string text = buffer;
    // Without a point Turtle would read an integer, so "1" becomes "1.0".
    if (text.find('.') == std::string::npos) text += ".0";
    return text;
}

std::string Lv2ManifestTtl(const Lv2PluginInfo& info, const std::string& pluginTtl,
                           const std::string& presetsTtl, const std::vector<Lv2PresetDescription>& presets)
{
    std::ostringstream out;
    out << kPrefixes;
    out << Iri(info.uri) << "\n    a lv2:Plugin, lv2:InstrumentPlugin ;\n";
    out << "    lv2:binary " << Iri(info.binary) << " ;\n";
    // Hosts scan the manifest to find what a bundle offers and follow seeAlso for the details, so
    // the ports are left to that file.
    out << "    rdfs:seeAlso " << Iri(pluginTtl) << " .\n\n";
    out << Iri(info.uiUri) << "\n    a ui:X11UI ;\n";
    out << "    ui:binary " << Iri(info.binary) << " ;\n";
    out << "    rdfs:seeAlso " << Iri(pluginTtl) << " .\n";
    for (const Lv2PresetDescription& preset : presets)
    {
        out << "\n" << Iri(preset.uri) << "\n    a pset:Preset ;\n";
        out << "    lv2:appliesTo " << Iri(info.uri) << " ;\n";
        out << "    rdfs:seeAlso " << Iri(presetsTtl) << " .\n";
    }
    return out.str();
}

std::string Lv2PluginTtl(const IPlugBase& plug, const Lv2PluginInfo& info, const std::vector<Lv2Port>& ports)
{
    const int version = plug.GetEffectVersion();
    std::ostringstream out;
    out << kPrefixes;
    out << Iri(info.uri) << "\n    a lv2:Plugin, lv2:InstrumentPlugin, doap:Project ;\n";
    out << "    doap:name " << Quoted(plug.GetEffectName()) << " ;\n";
    if (*plug.GetMfrName())
        out << "    doap:maintainer [ foaf:name " << Quoted(plug.GetMfrName()) << " ] ;\n";
    if (*info.license) out << "    doap:license " << Iri(info.license) << " ;\n";
    // The two low bytes hold minor and micro: 0x010203 gives minor 2 and micro 3. The part above
    // them is not written.
    out << "    lv2:minorVersion " << ((version >> 8) & 0xFF) << " ;\n";
    out << "    lv2:microVersion " << (version & 0xFF) << " ;\n";
    out << "    lv2:requiredFeature urid:map ;\n";
    out << "    lv2:optionalFeature state:mapPath, opts:options, bufsz:boundedBlockLength ;\n";
    // Must agree with ExtensionData, which answers for this URI; the editor's ui:idleInterface
    // below pairs with UiExtensionData in the same way.
    out << "    lv2:extensionData state:interface ;\n";
    out << "    ui:ui " << Iri(info.uiUri) << " ;\n";
    out << "    lv2:port ";
    for (size_t i = 0; i < ports.size(); ++i)
    {
        out << (i == 0 ? "[\n" : " , [\n");
        WritePort(out, ports[i]);
        out << "    ]";
    }
    out << " .\n\n";

    out << Iri(info.uiUri) << "\n    a ui:X11UI ;\n";
    out << "    ui:binary " << Iri(info.binary) << " ;\n";
    out << "    lv2:requiredFeature ui:idleInterface, ui:parent, <" LV2_INSTANCE_ACCESS_URI "> ;\n";
    out << "    lv2:optionalFeature ui:resize ;\n";
    out << "    lv2:extensionData ui:idleInterface .\n\n";

    // The state's keys.
    out << Iri(info.programKey) << "\n    a rdf:Property ;\n";
    out << "    rdfs:label \"program\" ;\n";
    out << "    rdfs:comment \"The instance's state as a program chunk: every parameter, the clip's path and "
           "the "
           "volume envelope.\" ;\n";
    out << "    rdfs:range atom:Chunk .\n\n";
    out << Iri(info.fileKey) << "\n    a rdf:Property ;\n";
    out << "    rdfs:label \"file\" ;\n";
    out << "    rdfs:comment \"The loaded clip.\" ;\n";
    out << "    rdfs:range atom:Path .\n";
    return out.str();
}

std::string Lv2PresetsTtl(const Lv2PluginInfo& info, const std::vector<Lv2Port>& ports,
                          const std::vector<Lv2PresetDescription>& presets)
{
    std::ostringstream out;
    out << kPrefixes;
    for (const Lv2PresetDescription& preset : presets)
    {
        out << Iri(preset.uri) << "\n    a pset:Preset ;\n";
        out << "    lv2:appliesTo " << Iri(info.uri) << " ;\n";
        out << "    rdfs:label " << Quoted(preset.name) << " ;\n";
        size_t control = 0;
        bool first = true;
        for (const Lv2Port& port : ports)
        {
            // Values are matched to Control ports by position, so `ports` must be the list the
            // presets were read with. Audio, event and freewheel ports do not advance the count,
            // and ports beyond the last value are left out.
            if (port.kind != Lv2PortKind::Control) continue;
            if (control >= preset.controlValues.size()) break;
            out << (first ? "    lv2:port " : " ,\n        ");
            out << "[ lv2:symbol " << Quoted(port.symbol) << " ; pset:value "
                << PortValue(port, preset.controlValues[control]) << " ]";
            first = false;
            ++control;
        }
        // Ends the port list only if one was begun; otherwise the label's own ';' already leads on
        // to the state.
        if (!first) out << " ;\n";
        out << "    state:state [\n";
        out << "        " << Iri(info.programKey) << " " << Quoted(Lv2Base64(preset.programChunk))
            << "^^xsd:base64Binary\n";
        out << "    ] .\n\n";
    }
    return out.str();
}

std::vector<Lv2PresetDescription> Lv2DescribePresets(IPlugBase& plug, const Lv2PluginInfo& info,
                                                     const std::vector<Lv2Port>& ports)
{
    std::vector<Lv2PresetDescription> presets;
    // Held over the whole loop, so no other thread that takes this mutex can change the instance
    // between loading a preset and reading it back.
    MutexLock lock(&plug.Mutex());
    for (int i = 0; i < plug.NPresets(); ++i)
    {
        // A preset that fails to load is left out, but the others keep the instance's own index in
        // their URI: if 1 fails, the list holds #preset0 and #preset2.
        if (!plug.LoadPreset(i)) continue;
        Lv2PresetDescription preset;
        preset.uri = std::string(info.uri) + "#preset" + std::to_string(i);
        preset.name = plug.GetPresetName(i);
        for (const Lv2Port& port : ports)
            if (port.kind == Lv2PortKind::Control)
                preset.controlValues.push_back(static_cast<float>(plug.GetParam(port.paramIdx)->Value()));
        void* data = nullptr;
        const int size = plug.GetChunkForHost(&data, false);
        // The bytes are copied now, before the next pass loads another preset and asks for a new
        // chunk. A null pointer or a size of zero or less leaves the chunk empty.
        if (size > 0 && data)
        {
            const uint8_t* bytes = static_cast<const uint8_t*>(data);
            preset.programChunk.assign(bytes, bytes + size);
        }
        presets.push_back(std::move(preset));
    }
    return presets;
}

bool WriteLv2BundleTtl(IPlugBase& plug, const Lv2PluginInfo& info, const std::string& dir,
                       const std::string& pluginTtl, std::string* error)
{
    const std::vector<Lv2Port> ports = Lv2PortLayout(plug, info);
    const std::vector<Lv2PresetDescription> presets = Lv2DescribePresets(plug, info, ports);
    const std::string presetsTtl = "presets.ttl";
    // The first failure stops the chain: files already written stay in place, and the error names
    // the one that failed. The folder must exist, since opening a stream does not create it.
    return WriteFile(dir + "/manifest.ttl", Lv2ManifestTtl(info, pluginTtl, presetsTtl, presets), error) &&
           WriteFile(dir + "/" + pluginTtl, Lv2PluginTtl(plug, info, ports), error) &&
           WriteFile(dir + "/" + presetsTtl, Lv2PresetsTtl(info, ports, presets), error);
}

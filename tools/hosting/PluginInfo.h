#pragma once
// What a host sees of a plug-in: the record facts, the strings, every parameter
// and every program. Gathered once, printed by `zorvelt info`.

#include "tools/hosting/VstHost.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace hosting
{

struct ParameterInfo
{
    int index = 0;
    std::string name;
    std::string display;
    std::string label;
};

struct PluginInfo
{
    std::string effectName;
    std::string vendor;
    std::string product;
    int32_t vendorVersion = 0;
    int32_t vstVersion = 0;
    int32_t uniqueID = 0;
    int32_t flags = 0;
    int32_t category = 0;
    int inputs = 0;
    int outputs = 0;
    int initialDelay = 0;
    bool hasEditorRect = false;
    int editorWidth = 0;
    int editorHeight = 0;
    std::vector<ParameterInfo> parameters;
    std::vector<std::string> programs;
};

// Asks the (opened) plug-in; reading the names of the programs leaves the current one selected.
PluginInfo Describe(HostedPlugin& plugin);

// 'Zvlt' for a code of four printable characters, else empty.
std::string FourCharacters(int32_t code);
// "0x5A766C74"
std::string Hex(int32_t value);
// "can-replace, program-chunks, ..." in bit order.
std::string FlagNames(int32_t flags);
std::string CategoryName(int32_t category);

void WriteInfo(const PluginInfo& info, std::ostream& out);

} // namespace hosting

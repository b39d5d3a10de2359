#pragma once
// Every host-visible parameter of the plug-in as a host can learn it: its name, its
// real range and default (read from the program chunk, which carries real values,
// with the parameter written at 0 and 1 through the interface), the text the host
// displays at the default and, for enumerations and switches, the text of each value.
// Used by `zorvelt params` and by `render --set`.

#include "tools/hosting/VstHost.h"

#include <optional>
#include <string>
#include <vector>

namespace zorvelt
{

struct ParamInfo
{
    int index = 0;
    std::string name;
    double minimum = 0.0;
    double maximum = 1.0;
    double defaultValue = 0.0;
    std::string shown; // display text at the default
    std::vector<std::string>
        labels;       // display text of each whole value minimum ... maximum, when they are words
    std::string unit; // the tool's own, where it knows one (the plug-in's labels are empty)
    std::string note; // what it does, and the render option that sets it
};

// Asks a plug-in instance that is used for nothing else (it is left changed). Placeholders
// (no name) are left out. Throws std::runtime_error when the chunk cannot be read.
std::vector<ParamInfo> DescribeParameters(hosting::HostedPlugin& plugin);

// The real value for `text` as `--set NAME=text` gives it: one of the labels (for an
// enumeration or a switch), or a number inside the range. Throws std::runtime_error
// with a message naming --set and the parameter.
double ValueForSetting(const ParamInfo& param, const std::string& text);

// The table `zorvelt params` prints.
std::string FormatParameterTable(const std::vector<ParamInfo>& params);

const ParamInfo* FindParameter(const std::vector<ParamInfo>& params, const std::string& name);

} // namespace zorvelt

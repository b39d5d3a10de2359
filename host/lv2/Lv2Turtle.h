#pragma once
// The bundle's description in Turtle: manifest.ttl (what the bundle holds), the plug-in's
// own file (the plug-in, its ports and its editor) and presets.ttl (the instance's
// presets, each with its control values and its program chunk as state). Written at build
// time from an instance, so the description follows the parameter table.

#include "host/lv2/Lv2Ports.h"

#include <cstdint>
#include <string>
#include <vector>

class IPlugBase;

struct Lv2PresetDescription
{
    std::string uri;
    std::string name;
    std::vector<float> controlValues;  // one per control port, in port order
    std::vector<uint8_t> programChunk; // what the program key holds
};

// Standard base64 with padding.
std::string Lv2Base64(const std::vector<uint8_t>& bytes);
// A float as a Turtle decimal that reads back as the same float ("0.5", "1.0", "-0.25").
std::string Lv2TurtleDecimal(float value);

std::string Lv2ManifestTtl(const Lv2PluginInfo& info, const std::string& pluginTtl,
                           const std::string& presetsTtl, const std::vector<Lv2PresetDescription>& presets);
std::string Lv2PluginTtl(const IPlugBase& plug, const Lv2PluginInfo& info, const std::vector<Lv2Port>& ports);
std::string Lv2PresetsTtl(const Lv2PluginInfo& info, const std::vector<Lv2Port>& ports,
                          const std::vector<Lv2PresetDescription>& presets);

// Each preset of the instance in index order: loaded (LoadPreset), then its control
// values and program chunk read back. Leaves the last preset loaded.
std::vector<Lv2PresetDescription> Lv2DescribePresets(IPlugBase& plug, const Lv2PluginInfo& info,
                                                     const std::vector<Lv2Port>& ports);

// Writes manifest.ttl, <pluginTtl> and presets.ttl into the bundle folder `dir`;
// false with a message in *error when a file cannot be written.
bool WriteLv2BundleTtl(IPlugBase& plug, const Lv2PluginInfo& info, const std::string& dir,
                       const std::string& pluginTtl, std::string* error);

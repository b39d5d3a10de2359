#pragma once
// What an LV2 host sees of an instance: the plug-in's URIs and its ports, in index order.
// Two audio outputs, the event input and output, the freewheel control, then one control
// input per host-visible parameter that has a name (and the unnamed ones the plug-in asks
// for), in parameter order. The binding (Lv2Binding) and the bundle's Turtle (Lv2Turtle)
// both read this one list, so the binary and its description cannot disagree.

#include <cstdint>
#include <string>
#include <vector>

class IPlugBase;

// What the plug-in tells the LV2 binding about itself.
struct Lv2PluginInfo
{
    // A host-visible parameter without a name that still gets a port.
    struct ExtraPort
    {
        int paramIdx;
        const char* symbol;
        const char* name;
    };

    const char* uri = "";     // the plug-in
    const char* uiUri = "";   // its editor
    const char* binary = "";  // the shared object's file name inside the bundle
    const char* license = ""; // doap:license, a URI; empty for none
    // The state's keys: the program chunk (atom:Chunk) and the clip's path (atom:Path).
    const char* programKey = "";
    const char* fileKey = "";
    std::vector<ExtraPort> extraPorts;
    std::vector<int> triggerParams; // momentary buttons: pprop:trigger
};

enum class Lv2PortKind
{
    AudioOut,
    EventsIn,
    EventsOut,
    Freewheel,
    Control,
};

struct Lv2ScalePoint
{
    float value;
    std::string label;
};

struct Lv2Port
{
    uint32_t index = 0;
    Lv2PortKind kind = Lv2PortKind::Control;
    int paramIdx = -1; // Control only
    std::string symbol;
    std::string name;
    // Control and Freewheel ports, in the parameter's real units.
    float defaultValue = 0.0f;
    float minimum = 0.0f;
    float maximum = 1.0f;
    bool integer = false;
    bool enumeration = false;
    bool toggled = false;
    bool trigger = false;
    std::vector<Lv2ScalePoint> scalePoints;
};

// Fixed port indices.
namespace lv2port
{
constexpr uint32_t kOutLeft = 0;
constexpr uint32_t kOutRight = 1;
constexpr uint32_t kEventsIn = 2;
constexpr uint32_t kEventsOut = 3;
constexpr uint32_t kFreewheel = 4;
constexpr uint32_t kFirstControl = 5;
} // namespace lv2port

// Every character outside [A-Za-z0-9_] replaced by '_' ("W.Stay" -> "W_Stay"); a leading
// digit (which LV2 does not allow) gets a '_' in front.
std::string Lv2Symbol(const char* name);

// The ports of an instance (any thread; reads only the parameter definitions, which never
// change after construction).
std::vector<Lv2Port> Lv2PortLayout(const IPlugBase& plug, const Lv2PluginInfo& info);

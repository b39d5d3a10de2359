/*
 * Builds the ordered port list of an instance from its parameter table. Five fixed ports come
 * first, then the parameters are walked in order, and those kept get the next free index, a
 * symbol, a range and hints drawn from their type. Small helpers look up what the plug-in asks for
 * on top: parameters that get a port despite an empty name, and booleans that act as triggers.
 */
#include "host/lv2/Lv2Ports.h"

#include "host/IPlugBase.h"

#include <algorithm>

namespace
{

const Lv2PluginInfo::ExtraPort* FindExtra(const Lv2PluginInfo& info, int paramIdx)
{
    for (const Lv2PluginInfo::ExtraPort& extra : info.extraPorts)
        if (extra.paramIdx == paramIdx) return &extra;
    return nullptr;
}

bool IsTrigger(const Lv2PluginInfo& info, int paramIdx)
{
    return std::find(info.triggerParams.begin(), info.triggerParams.end(), paramIdx) !=
           info.triggerParams.end();
}

Lv2Port FixedPort(uint32_t index, Lv2PortKind kind, const char* symbol, const char* name)
{
    Lv2Port port;
    port.index = index;
    port.kind = kind;
    port.symbol = symbol;
    port.name = name;
    return port;
}

} // namespace

std::string Lv2Symbol(const char* name)
{
    std::string symbol = name ? name : "";
    for (char& c : symbol)
    {
        const bool allowed =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!allowed) c = '_';
    }
    // Runs after the replacement, so a null or empty name ends as "_" and "2nd Osc" goes from
    // "2nd_Osc" to "_2nd_Osc".
    if (symbol.empty() || (symbol[0] >= '0' && symbol[0] <= '9')) symbol.insert(symbol.begin(), '_');
    return symbol;
}

std::vector<Lv2Port> Lv2PortLayout(const IPlugBase& plug, const Lv2PluginInfo& info)
{
    std::vector<Lv2Port> ports;
    // The push order must match the lv2port constants, since a port's index is its position in
    // this list.
    ports.push_back(FixedPort(lv2port::kOutLeft, Lv2PortKind::AudioOut, "out_l", "Left"));
    ports.push_back(FixedPort(lv2port::kOutRight, Lv2PortKind::AudioOut, "out_r", "Right"));
    ports.push_back(FixedPort(lv2port::kEventsIn, Lv2PortKind::EventsIn, "events_in", "Events in"));
    ports.push_back(FixedPort(lv2port::kEventsOut, Lv2PortKind::EventsOut, "events_out", "Events out"));
    Lv2Port freewheel = FixedPort(lv2port::kFreewheel, Lv2PortKind::Freewheel, "freewheel", "Freewheel");
    freewheel.toggled = true;
    ports.push_back(freewheel);

    for (int idx = 0; idx < plug.NHostParams(); ++idx)
    {
        const IParam* param = plug.GetParam(idx);
        if (!param) continue;
        const char* name = param->GetNameForHost();
        const Lv2PluginInfo::ExtraPort* extra = FindExtra(info, idx);
        // Skipped parameters use up no index: with parameters 0 and 2 named and 1 a placeholder, 0
        // gets port 5 and 2 gets port 6. Naming a placeholder later therefore shifts the ports
        // after it.
        if (!*name && !extra) continue; // a placeholder

        Lv2Port port;
        port.index = static_cast<uint32_t>(ports.size());
        port.kind = Lv2PortKind::Control;
        port.paramIdx = idx;
        // An extra entry wins even when the parameter has a name, and its symbol is used as given,
        // without passing through Lv2Symbol.
        port.symbol = extra ? extra->symbol : Lv2Symbol(name);
        port.name = extra ? extra->name : name;
        port.defaultValue = static_cast<float>(param->GetDefault());
        port.minimum = static_cast<float>(param->GetMin());
        port.maximum = static_cast<float>(param->GetMax());
        switch (param->Type())
        {
        case IParam::kTypeBool:
            port.toggled = true;
            port.trigger = IsTrigger(info, idx);
            break;
        case IParam::kTypeEnum:
            port.integer = true;
            port.enumeration = true;
            // Both ends are included; a value without display text gets no scale point.
            for (int value = static_cast<int>(param->GetMin()); value <= static_cast<int>(param->GetMax());
                 ++value)
                if (const char* label = param->GetDisplayText(value))
                    port.scalePoints.push_back({static_cast<float>(value), label});
            break;
        case IParam::kTypeInt:
            port.integer = true;
            break;
        case IParam::kTypeDouble:
        case IParam::kTypeNone:
            break;
        }
        ports.push_back(port);
    }
    return ports;
}

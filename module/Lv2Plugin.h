#pragma once
// What the LV2 build of the plug-in tells its hosts about itself: its URIs, its binary, the
// state's keys, and the ports beyond the named parameters. Shared by the LV2 entry points
// (module/Lv2Entry.cpp) and the bundle's description (module/lv2-bundle/).

#include "contract/ParameterIds.h"
#include "host/lv2/Lv2Ports.h"

inline const Lv2PluginInfo& ZorveltLv2Info()
{
    static const Lv2PluginInfo info = []
    {
        Lv2PluginInfo i;
        i.uri = "urn:zorvelt:plugin";
        i.uiUri = "urn:zorvelt:plugin#ui";
        i.binary = "Zorvelt.so";
        i.programKey = "urn:zorvelt:plugin#program";
        i.fileKey = "urn:zorvelt:plugin#file";
        // The region's two unnamed parameters: hosts record the selection made in the editor.
        i.extraPorts = {{kRegionStart, "region_start", "Region start"},
                        {kRegionEnd, "region_end", "Region end"}};
        // Contacts: a press acts, the release does nothing.
        i.triggerParams = {kStop, kPosBegin, kPosEnd, kPosRand};
        return i;
    }();
    return info;
}

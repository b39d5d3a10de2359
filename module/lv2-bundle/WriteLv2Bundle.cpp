// Build step of the LV2 bundle: writes manifest.ttl, Zorvelt.ttl and presets.ttl from an
// instance made as the plug-in binary makes one, so the description follows the parameter
// table and the presets.
//
//   zorvelt_lv2_bundle <bundle folder>

#include "host/lv2/Lv2Turtle.h"
#include "module/Lv2Plugin.h"
#include "module/ZorveltModule.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: zorvelt_lv2_bundle <bundle folder>\n");
        return 2;
    }
    std::unique_ptr<Zorvelt> plug = CreateZorvelt();
    if (!plug)
    {
        std::fprintf(stderr, "zorvelt_lv2_bundle: no instance\n");
        return 1;
    }
    std::string error;
    if (!WriteLv2BundleTtl(*plug, ZorveltLv2Info(), argv[1], "Zorvelt.ttl", &error))
    {
        std::fprintf(stderr, "zorvelt_lv2_bundle: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

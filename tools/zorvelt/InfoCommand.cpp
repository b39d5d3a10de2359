#include "tools/hosting/PluginInfo.h"
#include "tools/hosting/VstHost.h"
#include "tools/zorvelt/Commands.h"

#include <cstdio>
#include <iostream>
#include <string>

namespace zorvelt
{

int RunInfo(int argc, char** argv)
{
    if (argc > 1)
    {
        std::fprintf(stderr, "usage: zorvelt info [PLUGIN]\n");
        return 2;
    }
    const std::string path = argc == 1 ? argv[0] : DefaultPluginPath();
    std::string error;
    std::unique_ptr<hosting::HostedPlugin> plugin = hosting::HostedPlugin::Load(path, &error);
    if (!plugin)
    {
        std::fprintf(stderr, "zorvelt info: %s\n", error.c_str());
        return 1;
    }
    plugin->Open();
    plugin->SetSampleRate(44100.0);
    plugin->SetBlockSize(1024);
    hosting::WriteInfo(hosting::Describe(*plugin), std::cout);
    std::cout.flush();
    return std::cout.good() ? 0 : 1;
}

} // namespace zorvelt

// `zorvelt info` and `zorvelt params`: what a host sees of the plug-in.

#include "tools/hosting/PluginInfo.h"
#include "tools/hosting/VstHost.h"
#include "tools/zorvelt/Commands.h"
#include "tools/zorvelt/ParamCatalog.h"
#include "tools/zorvelt/PluginLocator.h"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <string>

namespace zorvelt
{

namespace
{

// The instance a host would open, for the command `name`; null after printing why not.
std::unique_ptr<hosting::HostedPlugin> OpenPlugin(const char* name, const char* usage, int argc, char** argv,
                                                  int* code)
{
    // Help is recognised only as the sole argument; `zorvelt info --help x` has two and falls
    // through to the usage error below, with exit code 2.
    if (argc == 1 && (std::strcmp(argv[0], "-h") == 0 || std::strcmp(argv[0], "--help") == 0))
    {
        std::fputs(usage, stdout);
        *code = 0;
        return nullptr;
    }
    // A lone "-" is not taken as an option, because its second character is the terminator, so it
    // goes on as a path. "-x" or a second argument ends here.
    if (argc > 1 || (argc == 1 && argv[0][0] == '-' && argv[0][1] != '\0'))
    {
        std::fputs(usage, stderr);
        *code = 2;
        return nullptr;
    }
    // The search for the default plug-in runs only when no path was given.
    const std::string path = argc == 1 ? argv[0] : FindPlugin();
    std::string error;
    std::unique_ptr<hosting::HostedPlugin> plugin = hosting::HostedPlugin::Load(path, &error);
    if (!plugin)
    {
        std::fprintf(stderr, "zorvelt %s: %s\n", name, error.c_str());
        *code = 1;
        return nullptr;
    }
    // The instance must be opened before it is told a rate and a block size. Both are fixed
    // figures, since neither command takes an option for them.
    plugin->Open();
    plugin->SetSampleRate(44100.0);
    plugin->SetBlockSize(1024);
    return plugin;
}

} // namespace

const char* InfoUsage()
{
    return "usage: zorvelt info [PLUGIN]\n"
           "\n"
           "Loads a VST 2 plug-in binary (default: the Zorvelt plug-in the tool finds, see\n"
           "zorvelt --version) and prints what a host sees: names, IDs, flags, channels,\n"
           "every parameter with its display text and every program name.\n";
}

const char* ParamsUsage()
{
    return "usage: zorvelt params [PLUGIN]\n"
           "\n"
           "Lists every parameter a host sees (placeholders without a name left out): its\n"
           "index and name, its real range (or the texts of an enumeration or a switch), its\n"
           "default, the text a host displays at the default, a unit where the tool knows one\n"
           "(the plug-in's own unit labels are empty) and what it does, with the render option\n"
           "that sets it. `zorvelt render --set NAME=VALUE` takes a real value or one of the\n"
           "texts shown (e.g. --set FFT_Size=1024, --set W.Enab=on).\n";
}

int RunInfo(int argc, char** argv)
{
    int code = 0;
    // `code` has a meaning only when the result is null: 0 after help, 2 for bad usage, 1 when the
    // plug-in did not load.
    std::unique_ptr<hosting::HostedPlugin> plugin = OpenPlugin("info", InfoUsage(), argc, argv, &code);
    if (!plugin) return code;
    hosting::WriteInfo(hosting::Describe(*plugin), std::cout);
    std::cout.flush();
    // The flush comes first so that a write error still held back by buffering, such as a full
    // disk, shows in the stream state and in the exit code.
    return std::cout.good() ? 0 : 1;
}

int RunParams(int argc, char** argv)
{
    int code = 0;
    std::unique_ptr<hosting::HostedPlugin> plugin = OpenPlugin("params", ParamsUsage(), argc, argv, &code);
    if (!plugin) return code;
    try
    {
        // The whole table is built before anything is printed, so an unreadable chunk leaves
        // standard output empty.
        std::cout << FormatParameterTable(DescribeParameters(*plugin));
    }
    catch (const std::runtime_error& e)
    {
        std::fprintf(stderr, "zorvelt params: %s\n", e.what());
        return 1;
    }
    std::cout.flush();
    return std::cout.good() ? 0 : 1;
}

} // namespace zorvelt

// zorvelt: a small VST 2 host for the Zorvelt plug-in. One subcommand per file;
// add a row to kCommands for a new one.

#include "tools/zorvelt/Commands.h"
#include "tools/zorvelt/Render.h"

#include <cstdio>
#include <cstring>

namespace
{

struct Command
{
    const char* name;
    const char* usage;
    const char* summary;
    int (*run)(int argc, char** argv);
};

const Command kCommands[] = {
    {"info", "info [PLUGIN]", "print what a host sees: names, IDs, flags, parameters, programs", &zorvelt::RunInfo},
    {"render", "render [INPUT] -o OUT.wav", "render a file (default: the demo clip) to WAV; --help for options",
     &zorvelt::RunRender},
};

void PrintUsage(FILE* out)
{
    std::fprintf(out, "usage: zorvelt COMMAND [ARGS]\n\ncommands:\n");
    for (const Command& c : kCommands) std::fprintf(out, "  %-28s %s\n", c.usage, c.summary);
    std::fprintf(out, "\nPLUGIN defaults to %s\n", zorvelt::DefaultPluginPath());
}

} // namespace

namespace zorvelt
{
const char* DefaultPluginPath()
{
#ifdef ZORVELT_DEFAULT_PLUGIN
    return ZORVELT_DEFAULT_PLUGIN;
#else
    return "Zorvelt.so";
#endif
}
} // namespace zorvelt

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        PrintUsage(stderr);
        return 2;
    }
    const char* name = argv[1];
    if (std::strcmp(name, "-h") == 0 || std::strcmp(name, "--help") == 0 || std::strcmp(name, "help") == 0)
    {
        PrintUsage(stdout);
        return 0;
    }
    for (const Command& c : kCommands)
        if (std::strcmp(name, c.name) == 0) return c.run(argc - 2, argv + 2);
    std::fprintf(stderr, "zorvelt: unknown command '%s'\n\n", name);
    PrintUsage(stderr);
    return 2;
}

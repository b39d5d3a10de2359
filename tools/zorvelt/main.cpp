// zorvelt: a small VST 2 host for the Zorvelt plug-in. One subcommand per file;
// add a row to kCommands for a new one.

#include "tools/zorvelt/Commands.h"
#include "tools/zorvelt/PluginLocator.h"
#include "tools/zorvelt/Render.h"
#include "tools/zorvelt/RenderOptions.h"

#include <cstdio>
#include <cstring>
#include <string>

#ifndef ZORVELT_VERSION
// Fallback for a build that does not pass the version in, so that --version still compiles and
// prints "zorvelt unknown".
#define ZORVELT_VERSION "unknown"
#endif

namespace
{

struct Command
{
    const char* name;
    const char* usage;
    const char* summary;
    // Gets only the arguments after the subcommand's name: for "zorvelt render a.wav -o b.wav",
    // argc is 3 and argv[0] is "a.wav", not a program name. The return value becomes the exit
    // status.
    int (*run)(int argc, char** argv);
    const char* (*help)();
};

// Both the dispatch in main and the list in PrintUsage walk this table, so a row is enough to make
// a command known to both; the rows are listed in this order.
const Command kCommands[] = {
    {"render", "render [INPUT...] -o OUTPUT", "render files through the plug-in (default: the demo clip)",
     &zorvelt::RunRender, &zorvelt::RenderUsage},
    {"snapshot", "snapshot [INPUT] -o EDITOR.png", "the plug-in's editor with a clip loaded, as a picture",
     &zorvelt::RunSnapshot, &zorvelt::SnapshotUsage},
    {"params", "params [PLUGIN]", "list the parameters a host sees: ranges, defaults, texts",
     &zorvelt::RunParams, &zorvelt::ParamsUsage},
    {"info", "info [PLUGIN]", "print what a host sees: names, IDs, flags, parameters, programs",
     &zorvelt::RunInfo, &zorvelt::InfoUsage},
};

// Exact, case-sensitive match; null when no row has the name, which the callers must test before
// using the result.
const Command* Find(const char* name)
{
    for (const Command& c : kCommands)
        if (std::strcmp(name, c.name) == 0) return &c;
    return nullptr;
}

// The manual page of the source tree the tool was built from, when it is still there.
std::string ManualPath()
{
#ifdef ZORVELT_SOURCE_DIR
    // The directory is fixed at compile time, so the file may have gone since; opening it for
    // reading is the test, and an empty string means no hint.
    const std::string path = std::string(ZORVELT_SOURCE_DIR) + "/tools/zorvelt/zorvelt.1";
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (!file) return std::string();
    std::fclose(file);
    return "man -l " + path;
#else
    return std::string();
#endif
}

void PrintUsage(FILE* out)
{
    std::fprintf(out, "usage: zorvelt COMMAND [ARGS]\n\ncommands:\n");
    for (const Command& c : kCommands) std::fprintf(out, "  %-28s %s\n", c.usage, c.summary);
    // With no manual found both %s become empty and the sentence closes with its full stop. The
    // joined string is a temporary that lives until the call ends, so its c_str() stays valid
    // while fprintf reads it.
    std::fprintf(
        out,
        "\n`zorvelt help COMMAND` or `zorvelt COMMAND --help` explains a command. The manual has it all:\n"
        "`man zorvelt` after `cmake --install`, or from the source tree\n"
        "`man -l tools/zorvelt/zorvelt.1`%s%s.\n"
        "`zorvelt --version` says which plug-in binary the tool loads.\n",
        ManualPath().empty() ? "" : " (here: ", ManualPath().empty() ? "" : (ManualPath() + ")").c_str());
}

void PrintVersion()
{
    std::printf("zorvelt %s\nplug-in: %s\n", ZORVELT_VERSION, zorvelt::FindPlugin().c_str());
}

} // namespace

int main(int argc, char** argv)
{
    // Must come before argv[1] is read. A missing command is a usage error (stderr, 2), while help
    // that was asked for goes to stdout with 0.
    if (argc < 2)
    {
        PrintUsage(stderr);
        return 2;
    }
    const char* name = argv[1];
    if (std::strcmp(name, "-h") == 0 || std::strcmp(name, "--help") == 0)
    {
        PrintUsage(stdout);
        return 0;
    }
    if (std::strcmp(name, "--version") == 0 || std::strcmp(name, "-V") == 0)
    {
        PrintVersion();
        return 0;
    }
    if (std::strcmp(name, "help") == 0)
    {
        // Plain "help" ends here, so argv[2] exists below.
        if (argc == 2)
        {
            PrintUsage(stdout);
            return 0;
        }
        const Command* c = Find(argv[2]);
        if (!c || argc > 3)
        {
            std::fprintf(stderr, "zorvelt: no command '%s'\n\n", argv[2]);
            PrintUsage(stderr);
            return 2;
        }
        std::fputs(c->help(), stdout);
        return 0;
    }
    // Only argv[1] was compared above, so "zorvelt render --help" reaches RunRender with "--help"
    // as its first argument.
    if (const Command* c = Find(name)) return c->run(argc - 2, argv + 2);
    std::fprintf(stderr, "zorvelt: unknown command '%s'\n\n", name);
    PrintUsage(stderr);
    return 2;
}

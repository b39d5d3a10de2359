// The option table of `zorvelt render` and `zorvelt snapshot`, from which both the parser
// and the usage texts are made.

#include "tools/zorvelt/RenderOptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using namespace zorvelt;

// Takes the arguments by value because the parser wants writable char pointers; they point into
// this copy, which lives until the call returns. There is no program or command name in front:
// argv[0] is already the first option.
RenderOptions Parse(std::vector<std::string> args, bool snapshot)
{
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    return ParseRenderOptions(static_cast<int>(argv.size()), argv.data(), snapshot);
}

// Every option the parser takes is in the usage text made from the same table, and the other
// command refuses those that are not its own.
TEST(RenderOptionTable, EveryOptionParsesAndIsInTheUsage)
{
    struct Row
    {
        std::vector<std::string> args;
        // Which command takes the option; the one marked false must refuse it.
        bool render, snapshot;
    };
    // Options with a value appear as two arguments or joined by '=', and --normalize stands both
    // bare and with a value, so its value is optional.
    const Row rows[] = {
        {{"-t", "8"}, true, true},
        {{"--slowdown=8"}, true, true},
        {{"--transient-slowdown", "2"}, true, true},
        {{"--duration", "10"}, true, true},
        {{"--seconds", "10"}, true, false},
        {{"--region", "0.2:0.7"}, true, true},
        {{"--reverse"}, true, true},
        {{"--bounce"}, true, true},
        {{"--blur", "20"}, true, true},
        {{"--pure"}, true, true},
        {{"-p", "-3"}, true, true},
        {{"--semitones"}, true, true},
        {{"--voices", "1,3"}, true, true},
        {{"--voice-levels", "1,0.5,0"}, true, true},
        {{"--set", "Rev=on"}, true, true},
        {{"--state", "s.fxp"}, true, true},
        {{"--save-state", "s.fxp"}, true, true},
        {{"--sample-rate", "48000"}, true, true},
        {{"--block", "64"}, true, true},
        {{"--max-memory", "2G"}, true, true},
        {{"--plugin", "p.so"}, true, true},
        {{"-q"}, true, true},
        {{"--bits", "16"}, true, false},
        {{"--float"}, true, false},
        {{"--double"}, true, false},
        {{"--trim-start"}, true, false},
        {{"--no-trim-start"}, true, false},
        {{"--gain", "-3"}, true, false},
        {{"--normalize"}, true, false},
        {{"--normalize=-3"}, true, false},
        {{"--zoom", "0.5"}, false, true},
        {{"--scroll", "1"}, false, true},
        {{"--envelope", "0,0,0.1,1,0.9,0.5,1,0"}, false, true},
        {{"--play", "2"}, false, true},
        {{"--no-file"}, false, true},
    };
    for (const Row& row : rows)
    {
        // Cuts a joined value off, so "--slowdown=8" is looked up as "--slowdown"; without '='
        // find gives npos and the whole argument stays.
        const std::string option = row.args[0].substr(0, row.args[0].find('='));
        SCOPED_TRACE(option);
        for (const bool snapshot : {false, true})
        {
            // A fresh copy for each command, since the output option is appended to it and must
            // not pile up in the row.
            std::vector<std::string> args = row.args;
            args.push_back("-o");
            // The output's extension goes with the command, so an accepted option is tried in an
            // otherwise ordinary command line.
            args.push_back(snapshot ? "x.png" : "x.wav");
            const bool taken = snapshot ? row.snapshot : row.render;
            const std::string usage = snapshot ? SnapshotUsage() : RenderUsage();
            if (taken)
            {
                EXPECT_NO_THROW(Parse(args, snapshot)) << (snapshot ? "snapshot" : "render");
                // The snapshot names the shared options by their short forms where they have one.
                const std::string listed = snapshot && option == "--slowdown" ? "-t" : option;
                EXPECT_NE(usage.find(listed), std::string::npos) << (snapshot ? "snapshot" : "render");
            }
            else
                EXPECT_THROW(Parse(args, snapshot), OptionError) << (snapshot ? "snapshot" : "render");
        }
    }
    // The usage keeps to 80 columns.
    for (const std::string& usage : {std::string(RenderUsage()), std::string(SnapshotUsage())})
    {
        // Walks the text newline by newline, `start` being the first character of the current
        // line. The newline itself is not counted, so a line of exactly 80 passes and 81 fails.
        // Lengths are in bytes, so a character outside ASCII would count more than once.
        size_t start = 0;
        for (size_t end; (end = usage.find('\n', start)) != std::string::npos; start = end + 1)
            EXPECT_LE(end - start, 80u) << usage.substr(start, end - start);
    }
}

} // namespace

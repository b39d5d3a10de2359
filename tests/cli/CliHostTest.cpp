// The zorvelt tool as the programs around it expect: --version, help, the parameter
// list, settings by the text a host displays, saved states, and an installed copy.

#include "cli/CliSupport.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

using namespace cli;

class CliHost : public CliTest
{
protected:
    fs::path Tone()
    {
        return Sox("tone.wav", {"-n"}, {"-r", "44100", "-b", "16", "-c", "2"},
                   {"synth", "0.6", "sine", "440", "sine", "700", "gain", "-8"});
    }
};

std::vector<uint8_t> Bytes(const fs::path& path)
{
    const std::string text = Slurp(path);
    return std::vector<uint8_t>(text.begin(), text.end());
}

TEST_F(CliHost, VersionNamesTheToolAndThePluginItLoads)
{
    const RunResult run = Zorvelt({"--version"}, dir);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, std::string("zorvelt ") + ZORVELT_VERSION +
                           "\nplug-in: " + fs::path(ZORVELT_PLUGIN_PATH).lexically_normal().string() + "\n");
}

// `zorvelt help COMMAND` and `COMMAND --help` print the same text; a wrong name is refused.
TEST_F(CliHost, HelpForEveryCommand)
{
    for (const char* command : {"render", "snapshot", "params", "info"})
    {
        SCOPED_TRACE(command);
        const RunResult help = Zorvelt({"help", command}, dir);
        const RunResult flag = Zorvelt({command, "--help"}, dir);
        EXPECT_EQ(help.exitCode, 0);
        EXPECT_EQ(flag.exitCode, 0);
        EXPECT_EQ(help.out, flag.out);
        EXPECT_EQ(help.out.rfind(std::string("usage: zorvelt ") + command, 0), 0u) << help.out;
    }
    const RunResult render = Zorvelt({"help", "render"}, dir);
    for (const char* option :
         {"-t, --slowdown", "-p, --pitch", "--duration", "--trim-start", "--no-trim-start", "--bits",
          "--state", "--save-state", "--max-memory", "{name}"})
        EXPECT_NE(render.out.find(option), std::string::npos) << option;
    const RunResult all = Zorvelt({"help"}, dir);
    EXPECT_EQ(all.exitCode, 0);
    EXPECT_NE(all.out.find("params [PLUGIN]"), std::string::npos);
    const RunResult wrong = Zorvelt({"help", "mix"}, dir);
    EXPECT_EQ(wrong.exitCode, 2);
    EXPECT_NE(wrong.err.find("no command 'mix'"), std::string::npos);
}

// Every named host-visible parameter with its real range, default and display text; the
// placeholders are left out; enumerations and switches show their texts.
TEST_F(CliHost, ParamsListsWhatAHostSees)
{
    const RunResult run = Zorvelt({"params"}, dir);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::string> lines;
    for (size_t at = 0, next; (next = run.out.find('\n', at)) != std::string::npos; at = next + 1)
        lines.push_back(run.out.substr(at, next - at));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.size(), 1u + 36u); // the heading and the 36 named parameters among the 52
    struct Row
    {
        const char* start;
        std::vector<const char*> pieces;
    };
    const Row rows[] = {
        {"    0  Level ", {"0 ... 1", "0.707946", "\"0.71\""}},
        {"    2  FFT_Size ", {"512, 1024, 2048", "1024", "\"1024\""}},
        {"    5  RateSame ", {"Enabled, Disabled", "\"Enabled\""}},
        {"    8  BlurNom ", {"0 ... 1000", "10", "\"10.00\"", " ms ", "--blur"}},
        {"   13  Dir ", {"Fwd, Rev, Fwd-Rev", "Fwd"}},
        {"   16  Pitch ", {"-1 ... 1", "--pitch"}},
        {"   23  H.Enab2 ", {"off, on", "on", "\"on\""}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.start);
        auto line = std::find_if(lines.begin(), lines.end(),
                                 [&](const std::string& l) { return l.rfind(row.start, 0) == 0; });
        ASSERT_NE(line, lines.end()) << run.out;
        for (const char* piece : row.pieces) EXPECT_NE(line->find(piece), std::string::npos) << *line;
    }
    for (const int placeholder : {1, 10, 11, 12, 25, 43, 51})
    {
        char start[16];
        std::snprintf(start, sizeof start, "%5d  ", placeholder);
        for (const std::string& l : lines) EXPECT_NE(l.rfind(start, 0), 0u) << l;
    }
}

// --set takes a real value or the text a host displays; --save-state writes the program
// chunk the render used, and --state renders it again the same; a bank chunk holding it
// as its first preset does too. Options given with --state change only what they name.
TEST_F(CliHost, SavedStatesRenderAgain)
{
    const fs::path input = Tone();
    const fs::path first = dir / "first.wav", state = dir / "sound.fxp";
    RunResult run = Render({input.string(), "-t", "3", "-p", "-5", "--reverse", "--set", "FFT_Size=512",
                            "--set", "BlurSame=Disabled", "--set", "BlurTran=300", "--double", "--save-state",
                            state.string(), "-q", "-o", first.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<uint8_t> chunk = Bytes(state);
    ASSERT_GE(chunk.size(), 8u + 636u);
    EXPECT_EQ(std::memcmp(chunk.data(), "tffp", 4), 0);
    double fftSize = 0.0, blurSame = 0.0;
    std::memcpy(&fftSize, chunk.data() + 8 + 2 * 8, 8);
    std::memcpy(&blurSame, chunk.data() + 8 + 9 * 8, 8);
    EXPECT_EQ(fftSize, 0.0);  // "512"
    EXPECT_EQ(blurSame, 1.0); // "Disabled"
    int32_t pathLength = 0;
    std::memcpy(&pathLength, chunk.data() + 8 + 568, 4);
    EXPECT_EQ(
        std::string(reinterpret_cast<const char*>(chunk.data()) + 8 + 572, static_cast<size_t>(pathLength)),
        fs::absolute(input).lexically_normal().string());

    // The state names the input, so no INPUT is needed.
    const fs::path again = dir / "again.wav";
    run = Render({"--state", state.string(), "--double", "-q", "-o", again.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(LargestDifference(ReadAudio(first), ReadAudio(again)), 0.0);

    // A bank: the saved state as preset 0, five empty presets.
    std::vector<uint8_t> bank(chunk.begin(), chunk.begin() + 8);
    for (int preset = 0; preset < 6; ++preset)
    {
        const std::string name = "keep " + std::to_string(preset);
        const int32_t length = static_cast<int32_t>(name.size());
        bank.insert(bank.end(), reinterpret_cast<const uint8_t*>(&length),
                    reinterpret_cast<const uint8_t*>(&length) + 4);
        bank.insert(bank.end(), name.begin(), name.end());
        bank.push_back(preset == 0 ? 1 : 0);
        if (preset == 0) bank.insert(bank.end(), chunk.begin() + 8, chunk.end());
    }
    const fs::path bankFile = dir / "sound.fxb";
    std::ofstream(bankFile, std::ios::binary)
        .write(reinterpret_cast<const char*>(bank.data()), static_cast<std::streamsize>(bank.size()));
    const fs::path fromBank = dir / "bank.wav";
    run = Render({input.string(), "--state", bankFile.string(), "--double", "-q", "-o", fromBank.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(LargestDifference(ReadAudio(first), ReadAudio(fromBank)), 0.0);

    // On top of the state, an option changes what it names and nothing else.
    const fs::path forward = dir / "forward.wav", forwardState = dir / "forward.fxp";
    run = Render({"--state", state.string(), "--bounce", "--save-state", forwardState.string(), "-q", "-o",
                  forward.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<uint8_t> changed = Bytes(forwardState);
    ASSERT_EQ(changed.size(), chunk.size());
    for (size_t index = 0; index < 71; ++index)
    {
        double was = 0.0, now = 0.0;
        std::memcpy(&was, chunk.data() + 8 + 8 * index, 8);
        std::memcpy(&now, changed.data() + 8 + 8 * index, 8);
        const bool direction = index == 13 || (index >= 40 && index <= 42); // "Dir", "Fwd", "Rev", "FwdRev"
        if (!direction)
        {
            EXPECT_EQ(was, now) << "parameter " << index;
        }
    }
    double dir13 = 0.0;
    std::memcpy(&dir13, changed.data() + 8 + 13 * 8, 8);
    EXPECT_EQ(dir13, 2.0); // "Fwd-Rev"
}

// cmake --install puts the tool in bin/, the plug-in in lib/vst/ and the manual page in
// share/man/man1/; the installed tool finds the installed plug-in beside it and renders.
TEST_F(CliHost, InstalledToolRendersWithTheInstalledPlugin)
{
    const fs::path prefix = dir / "prefix";
    Launch install;
    install.argv = {"cmake", "--install", ZORVELT_BINARY_DIR, "--prefix", prefix.string()};
    const RunResult installed = RunProgram(install, dir);
    ASSERT_EQ(installed.exitCode, 0) << installed.out << installed.err;
    const fs::path tool = prefix / "bin" / "zorvelt";
    const fs::path plugin = prefix / "lib" / "vst" / "Zorvelt.so";
    EXPECT_TRUE(fs::is_regular_file(tool));
    EXPECT_TRUE(fs::is_regular_file(plugin));
    const fs::path manual = prefix / "share" / "man" / "man1" / "zorvelt.1";
    EXPECT_TRUE(fs::is_regular_file(manual));
    if (fs::exists("/usr/bin/groff"))
    {
        Launch check; // the page formats without a warning
        check.argv = {"groff", "-man", "-Tutf8", "-ww", "-z", manual.string()};
        const RunResult formatted = RunProgram(check, dir);
        EXPECT_EQ(formatted.exitCode, 0);
        EXPECT_EQ(formatted.err, "");
    }

    Launch version;
    version.argv = {tool.string(), "--version"};
    const RunResult v = RunProgram(version, dir);
    EXPECT_NE(v.out.find("plug-in: " + plugin.lexically_normal().string() + "\n"), std::string::npos)
        << v.out;

    const fs::path input = Tone();
    const fs::path output = dir / "installed.wav", reference = dir / "built.wav";
    Launch render;
    render.argv = {tool.string(), "render", input.string(), "-t", "4", "-q", "-o", output.string()};
    const RunResult run = RunProgram(render, dir);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ASSERT_EQ(Render({input.string(), "-t", "4", "-q", "-o", reference.string()}).exitCode, 0);
    const Audio a = ReadAudio(output);
    EXPECT_GT(a.Frames(), 4u * (26460u - 1024u));
    EXPECT_EQ(LargestDifference(a, ReadAudio(reference)), 0.0);
}

// On a terminal the render shows what it does, how far it is, the time taken and the
// time left; --quiet shows nothing.
TEST_F(CliHost, ProgressOnATerminal)
{
    const fs::path input = Tone();
    for (const bool quiet : {false, true})
    {
        SCOPED_TRACE(quiet);
        const std::string output = (dir / "out.flac").string();
        int terminal = -1;
        const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
        ASSERT_GE(pid, 0);
        if (pid == 0)
        {
            std::vector<const char*> argv = {ZORVELT_TOOL_PATH, "render", input.c_str(), "-t", "20", "-o",
                                             output.c_str()};
            if (quiet) argv.push_back("-q");
            argv.push_back(nullptr);
            execv(argv[0], const_cast<char* const*>(argv.data()));
            _exit(127);
        }
        std::string screen;
        char buffer[4096];
        for (ssize_t n; (n = read(terminal, buffer, sizeof buffer)) > 0;)
            screen.append(buffer, static_cast<size_t>(n));
        close(terminal);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << screen;
        if (quiet)
        {
            EXPECT_EQ(screen, "");
            continue;
        }
        for (const char* piece :
             {"analysing  [", "rendering  [", "100.0%", " elapsed, 0:00 left", "zorvelt: "})
            EXPECT_NE(screen.find(piece), std::string::npos) << piece << " in " << screen;
        EXPECT_NE(screen.find("out.flac: "), std::string::npos) << screen;
    }
}

} // namespace

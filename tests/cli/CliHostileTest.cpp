// `zorvelt render` against hostile paths and limits: outputs that would overwrite the clip
// a render reads, memory limits of the process, outputs that are links, FIFOs or devices,
// and a --save-state that cannot be written.

#include "cli/CliSupport.h"

#include <csignal>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace
{

using namespace cli;

class CliHostile : public CliTest
{
protected:
    void SetUp() override
    {
        CliTest::SetUp();
        tmp = dir / "tmp";
        fs::create_directories(tmp);
    }

    // 0.5 s of a stereo tone, 16-bit.
    fs::path Tone(const std::string& name)
    {
        return Sox(name, {"-n"}, {"-r", "44100", "-b", "16", "-c", "2"},
                   {"synth", "0.5", "sine", "440", "gain", "-6"});
    }

    // A character device node in the test's folder (root only: false otherwise), so that a tool
    // that replaced it would replace only this node, never the system's.
    bool Device(const fs::path& path, unsigned minor)
    {
        return ::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, minor)) == 0;
    }

    fs::path tmp;
};

// The clip a render reads is never its output nor its saved state: not when INPUT names it,
// not when a --state does, not through a symbolic or a hard link. Refused as a bad command
// line before anything is written.
TEST_F(CliHostile, NothingIsWrittenOverTheClipARenderReads)
{
    const fs::path clip = Tone("clip.wav");
    const fs::path state = dir / "st.fxp";
    ASSERT_EQ(
        Render({clip.string(), "-q", "--save-state", state.string(), "-o", (dir / "first.wav").string()})
            .exitCode,
        0);
    const std::string original = Slurp(clip);
    fs::create_symlink(clip, dir / "soft.wav");
    fs::create_hard_link(clip, dir / "hard.wav");
    const std::string out = (dir / "out.wav").string();

    struct Row
    {
        const char* name;
        std::vector<std::string> args;
        const char* error;
    };
    const Row rows[] = {
        {"-o the input", {clip.string(), "-o", clip.string()}, "is the input itself"},
        {"-o the clip the state names", {"--state", state.string(), "-o", clip.string()}, "is the clip"},
        {"-o a link to it", {"--state", state.string(), "-o", (dir / "soft.wav").string()}, "is the clip"},
        {"-o a hard link to it",
         {"--state", state.string(), "-o", (dir / "hard.wav").string()},
         "is the clip"},
        {"--save-state the input",
         {clip.string(), "--save-state", clip.string(), "-o", out},
         "is the input itself"},
        {"--save-state over the state's clip",
         {"--state", state.string(), "--save-state", (dir / "soft.wav").string(), "-o", out},
         "is the clip"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const RunResult run = Render(row.args);
        ExpectOneLineError(run);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.err.find(row.error), std::string::npos) << run.err;
        EXPECT_EQ(Slurp(clip), original);
        EXPECT_FALSE(fs::exists(out));
        EXPECT_TRUE(fs::is_symlink(dir / "soft.wav"));
    }
}

// The memory check takes the process's own limits (here the address-space limit prlimit sets)
// as well as the machine's free memory; and a plug-in that ran out of memory anyway (the check
// overridden with --max-memory) fails the render instead of writing the part it analysed.
TEST_F(CliHostile, MemoryLimitsOfTheProcessEndTheRenderWithAMessage)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's shadow memory does not fit under an address-space limit";
#endif
    // Twenty minutes of mono: about 450 MB in the plug-in, under a limit of 350 MB.
    const fs::path clip = Sox("long.wav", {"-n"}, {"-r", "44100", "-b", "16", "-c", "1"},
                              {"synth", "1200", "sine", "440", "gain", "-6"});
    const fs::path out = dir / "out.wav";
    struct Row
    {
        const char* name;
        std::vector<std::string> extra;
        const char* error;
    };
    const Row rows[] = {
        {"refused before loading", {}, "more than the"},
        {"the plug-in ran out", {"--max-memory", "100G"}, "the plug-in ran out of memory analysing it"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        Launch launch;
        launch.argv = {"prlimit", "--as=350000000", "--", ZORVELT_TOOL_PATH,
                       "render",  clip.string(),    "-o", out.string()};
        launch.argv.insert(launch.argv.end(), row.extra.begin(), row.extra.end());
        launch.env = {"TMPDIR=" + tmp.string()};
        const RunResult run = RunProgram(launch, dir);
        ExpectOneLineError(run);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find(row.error), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("reader does not take"), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(out));
        EXPECT_TRUE(fs::is_empty(tmp));
    }
}

// An output that is a symbolic link is written through it (the link stays, its target in
// another folder gets the render, nothing is left beside either); a FIFO or a character
// device is written as a stream, never replaced by a file.
TEST_F(CliHostile, LinksFifosAndDevicesAsOutputs)
{
    const fs::path clip = Tone("clip.wav");
    const fs::path elsewhere = dir / "elsewhere";
    fs::create_directories(elsewhere);
    const fs::path expected = dir / "plain.wav";
    ASSERT_EQ(Render({clip.string(), "-q", "-o", expected.string()}).exitCode, 0);
    const Audio reference = ReadAudio(expected);
    ASSERT_GT(reference.Frames(), 0u);

    struct Row
    {
        const char* name;
        fs::path target; // gets the render
        bool dangling;   // the link names a file not there yet
    };
    for (const Row& row : {Row{"link to a file", elsewhere / "old.wav", false},
                           Row{"dangling link", elsewhere / "new.wav", true}})
    {
        SCOPED_TRACE(row.name);
        if (!row.dangling) Tone(fs::relative(row.target, dir).string());
        const fs::path link = dir / (std::string(row.dangling ? "dangling" : "link") + ".wav");
        fs::create_symlink(row.target, link);
        const RunResult run = Render({clip.string(), "-q", "-o", link.string()});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(fs::read_symlink(link), row.target);
        EXPECT_EQ(LargestDifference(ReadAudio(row.target), reference), 0.0);
        for (const fs::path& folder : {dir, elsewhere})
            for (const auto& entry : fs::directory_iterator(folder))
                EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
    }

    {
        SCOPED_TRACE("FIFO");
        const fs::path fifo = dir / "fifo.wav";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        Launch cat;
        cat.argv = {"cat", fifo.string()};
        Background reader(cat, dir);
        const RunResult run = Render({clip.string(), "-q", "-o", fifo.string(), "--set", "Meters=off"},
                                     {"TMPDIR=" + tmp.string()});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        const bool stillFifo = fs::is_fifo(fifo);
        EXPECT_TRUE(stillFifo) << "the FIFO was replaced";
        if (!stillFifo) reader.Signal(SIGKILL); // nobody writes the FIFO that cat opened
        const RunResult got = reader.Wait();
        const fs::path copy = dir / "from-fifo.wav";
        std::FILE* f = std::fopen(copy.c_str(), "wb");
        std::fwrite(got.out.data(), 1, got.out.size(), f);
        std::fclose(f);
        if (stillFifo)
        {
            EXPECT_EQ(LargestDifference(ReadAudio(copy), reference), 0.0);
        }
        EXPECT_TRUE(fs::is_empty(tmp));
    }

    // A null device of our own, named as an output the tool writes.
    const fs::path null = dir / "null.wav";
    if (!Device(null, 3)) GTEST_SKIP() << "no device nodes without root";
    SCOPED_TRACE("character device");
    const RunResult run = Render({clip.string(), "-q", "-o", null.string()}, {"TMPDIR=" + tmp.string()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(fs::is_character_file(null)) << "the device was replaced";
    EXPECT_TRUE(fs::is_empty(tmp));
}

// A --save-state the disk cannot hold says why, with the system's message, and the render's
// audio is still written; the render then fails.
TEST_F(CliHostile, SaveStateOnAFullDiskSaysWhyAndTheAudioIsWritten)
{
    const fs::path clip = Tone("clip.wav");
    const fs::path full = dir / "full.fxp";
    if (!Device(full, 7)) GTEST_SKIP() << "no device nodes without root";
    const fs::path out = dir / "out.wav";
    const RunResult run = Render({clip.string(), "-q", "--save-state", full.string(), "-o", out.string()});
    ExpectOneLineError(run);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("--save-state " + full.string() + ": No space left on device"), std::string::npos)
        << run.err;
    EXPECT_GT(ReadAudio(out).Frames(), 0u);
    EXPECT_TRUE(fs::is_character_file(full));
}

} // namespace

// What `zorvelt render` reads and writes: inputs in any format libsndfile reads (handed
// to the plug-in as a WAV copy in a private temporary folder), outputs in the format
// their extension names, standard output, several inputs in one run, the memory check,
// and the temporary files removed also when the render is interrupted.

#include "cli/CliSupport.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace
{

using namespace cli;

constexpr double kRate = 44100.0;
constexpr int kHop = 1024;

// sox's `stat`: the length it read, in seconds; -1 when it says none.
double SoxLength(const std::string& stat)
{
    const size_t at = stat.find("Length (seconds):");
    return at == std::string::npos ? -1.0 : std::strtod(stat.c_str() + at + 17, nullptr);
}

double Peak(const Audio& a)
{
    double peak = 0.0;
    for (const auto& channel : a.channel)
        for (double v : channel) peak = std::max(peak, std::fabs(v));
    return peak;
}

class CliFiles : public CliTest
{
protected:
    void SetUp() override
    {
        CliTest::SetUp();
        tmp = dir / "tmp";
        fs::create_directories(tmp);
    }

    // Renders with TMPDIR in the test's own folder, which must be empty again afterwards.
    RunResult RenderClean(const std::vector<std::string>& args)
    {
        const RunResult run = Render(args, {"TMPDIR=" + tmp.string()});
        EXPECT_TRUE(fs::is_empty(tmp)) << "temporary files left behind";
        return run;
    }

    // 0.8 s of stereo tones, 16-bit.
    fs::path Tones(const std::string& name)
    {
        return Sox(name, {"-n"}, {"-r", "44100", "-b", "16", "-c", "2"},
                   {"synth", "0.8", "sine", "330", "sine", "550", "gain", "-8"});
    }

    fs::path tmp;
};

// FLAC, Ogg, CAF and AU inputs render as their WAV would, bit for bit, and leave no
// temporary file behind. FLAC is lossless: the WAV sox made it from. Ogg is lossy: the
// float samples libsndfile decodes from it, written as a float WAV.
TEST_F(CliFiles, OtherInputFormatsRenderAsTheirWav)
{
    const fs::path wav = Tones("tones.wav");
    const fs::path wav24 = Sox("tones24.wav", {wav.string()}, {"-b", "24"}, {"gain", "-3"});
    const fs::path ogg = Sox("tones.ogg", {wav.string()}, {}, {});
    const fs::path oggDecoded = dir / "tones-ogg.wav";
    const Audio decoded = ReadAudio(ogg);
    ASSERT_EQ(decoded.format, SF_FORMAT_OGG | SF_FORMAT_VORBIS);
    WriteAudio(oggDecoded, SF_FORMAT_WAV | SF_FORMAT_FLOAT, decoded.rate, decoded.channel);
    struct Row
    {
        const char* name;
        fs::path reference;
        fs::path input;
        double tolerance;
    };
    const Row rows[] = {
        {"16-bit FLAC", wav, Sox("tones.flac", {wav.string()}, {}, {}), 0.0},
        {"24-bit FLAC", wav24, Sox("tones24.flac", {wav24.string()}, {}, {}), 0.0},
        {"Ogg Vorbis", oggDecoded, ogg, 0.0},
        {"CAF", wav, Sox("tones.caf", {wav.string()}, {}, {}), 0.0},
        {"AU (a format WAV readers do not know)", wav, Sox("tones.au", {wav.string()}, {}, {}), 0.0},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const fs::path a = dir / "reference.wav", b = dir / "input.wav";
        ASSERT_EQ(RenderClean({row.reference.string(), "-t", "3", "--double", "-o", a.string()}).exitCode, 0);
        const RunResult run = RenderClean({row.input.string(), "-t", "3", "--double", "-o", b.string()});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const Audio ra = ReadAudio(a), rb = ReadAudio(b);
        EXPECT_GT(Peak(ra), 0.1);
        EXPECT_LE(LargestDifference(ra, rb), row.tolerance);
    }
}

// A file with more than two channels: a one-line note, and the first two are played.
TEST_F(CliFiles, MoreThanTwoChannelsGetANote)
{
    const fs::path stereo = Tones("tones.wav");
    const fs::path four = Sox("four.flac", {"-M", stereo.string(), stereo.string()}, {}, {});
    const fs::path a = dir / "a.wav", b = dir / "b.wav";
    ASSERT_EQ(RenderClean({stereo.string(), "-q", "-o", a.string()}).exitCode, 0);
    const RunResult run = RenderClean({four.string(), "-o", b.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err.substr(0, run.err.find('\n') + 1),
              "zorvelt: " + four.string() + " has 4 channels; the plug-in plays the first two\n");
    EXPECT_EQ(LargestDifference(ReadAudio(a), ReadAudio(b)), 0.0);
}

// Every extension the tool writes: the format libsndfile reads back, sox reading it
// without a warning, and the samples of the 64-bit render within the format's precision.
TEST_F(CliFiles, EveryOutputExtensionRoundTrips)
{
    const fs::path input = Tones("tones.wav");
    const fs::path exact = dir / "exact.wav";
    ASSERT_EQ(Render({input.string(), "-t", "2", "--double", "-q", "-o", exact.string()}).exitCode, 0);
    const Audio reference = ReadAudio(exact);
    ASSERT_GT(Peak(reference), 0.1);
    struct Row
    {
        const char* file;
        std::vector<std::string> args;
        int format;
        double tolerance; // a step of the sample size (libsndfile scales by 2^(bits-1) - 1 one way,
                          // 2^(bits-1) the other), or the codec's error
    };
    const Row rows[] = {
        {"out.wav", {}, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1.01 / (1 << 23)},
        {"out16.wav", {"--bits", "16"}, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1.01 / (1 << 15)},
        {"out32.wav", {"--bits", "32"}, SF_FORMAT_WAV | SF_FORMAT_PCM_32, 1e-9},
        {"out8.wav", {"--bits", "8"}, SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1.01 / (1 << 7)},
        {"float.wav", {"--float"}, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1e-7},
        {"double.wav", {"--double"}, SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 0.0},
        {"out.aif", {}, SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 1.01 / (1 << 23)},
        {"OUT.AIFF", {"--bits", "16"}, SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 1.01 / (1 << 15)},
        {"float.aiff", {"--float"}, SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 1e-7},
        {"out.flac", {}, SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 1.01 / (1 << 23)},
        {"out16.flac", {"--bits", "16"}, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1.01 / (1 << 15)},
        {"out.ogg", {}, SF_FORMAT_OGG | SF_FORMAT_VORBIS, 0.05},
        {"out.caf", {}, SF_FORMAT_CAF | SF_FORMAT_PCM_24, 1.01 / (1 << 23)},
        {"double.caf", {"--double"}, SF_FORMAT_CAF | SF_FORMAT_DOUBLE, 0.0},
        {"out.w64", {}, SF_FORMAT_W64 | SF_FORMAT_PCM_24, 1.01 / (1 << 23)},
        {"out.rf64", {}, SF_FORMAT_RF64 | SF_FORMAT_PCM_24, 1.01 / (1 << 23)},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.file);
        const fs::path output = dir / row.file;
        std::vector<std::string> args = {input.string(), "-t", "2", "-q", "-o", output.string()};
        args.insert(args.end(), row.args.begin(), row.args.end());
        const RunResult run = Render(args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const Audio out = ReadAudio(output);
        EXPECT_EQ(out.format, row.format);
        EXPECT_EQ(out.rate, 44100);
        ASSERT_EQ(out.Frames(), reference.Frames());
        EXPECT_LE(LargestDifference(out, reference), row.tolerance);

        Launch stat;
        stat.argv = {"sox", output.string(), "-n", "stat"};
        const RunResult sox = RunProgram(stat, dir);
        EXPECT_EQ(sox.exitCode, 0) << sox.err;
        EXPECT_EQ(sox.err.find("WARN"), std::string::npos) << sox.err;
        EXPECT_NEAR(SoxLength(sox.err), static_cast<double>(reference.Frames()) / kRate, 1e-6) << sox.err;
    }
}

// -o - writes WAV to standard output, as sox does with `-t wav -`.
TEST_F(CliFiles, StandardOutputPipesIntoSox)
{
    const fs::path input = Tones("tones.wav");
    const fs::path file = dir / "file.wav";
    ASSERT_EQ(Render({input.string(), "-t", "2", "-q", "-o", file.string()}).exitCode, 0);
    const Audio reference = ReadAudio(file);

    Launch render;
    render.argv = {ZORVELT_TOOL_PATH, "render", input.string(), "-t", "2", "-o", "-"};
    render.env = {"TMPDIR=" + tmp.string()};
    Launch sox;
    sox.argv = {"sox", "-", "-n", "stat"};
    int renderExit = -1;
    const RunResult stat = Pipe(render, sox, dir, &renderExit);
    EXPECT_EQ(renderExit, 0) << Slurp(dir / "first-stderr.txt");
    ASSERT_EQ(stat.exitCode, 0) << stat.err;
    EXPECT_EQ(stat.err.find("WARN"), std::string::npos) << stat.err;
    EXPECT_NEAR(SoxLength(stat.err), static_cast<double>(reference.Frames()) / kRate, 1e-6) << stat.err;
    EXPECT_NE(Slurp(dir / "first-stderr.txt").find("zorvelt: standard output: "), std::string::npos);
    EXPECT_TRUE(fs::is_empty(tmp));
}

// Three inputs in one run, each with the same settings, into a folder or by a pattern; a
// bad one among them fails alone.
TEST_F(CliFiles, SeveralInputsInOneRun)
{
    const fs::path a = Tones("a.wav");
    const fs::path b = Sox("b.flac", {a.string()}, {}, {"reverse"});
    const fs::path c = Sox("c.aif", {a.string()}, {}, {"gain", "-6"});
    const fs::path single = dir / "single";
    fs::create_directories(single);
    for (const fs::path& in : {a, b, c})
        ASSERT_EQ(
            Render({in.string(), "-t", "3", "-q", "-o", (single / (in.stem().string() + ".wav")).string()})
                .exitCode,
            0);

    const fs::path folder = dir / "out";
    fs::create_directories(folder);
    RunResult run = RenderClean({a.string(), b.string(), c.string(), "-t", "3", "-o", folder.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 3) << run.err; // one summary each
    for (const char* name : {"a", "b", "c"})
    {
        SCOPED_TRACE(name);
        const Audio one = ReadAudio(single / (std::string(name) + ".wav"));
        const Audio batch = ReadAudio(folder / (std::string(name) + ".wav"));
        EXPECT_EQ(batch.format, SF_FORMAT_WAV | SF_FORMAT_PCM_24);
        EXPECT_EQ(LargestDifference(one, batch), 0.0);
    }

    run = RenderClean(
        {a.string(), b.string(), c.string(), "-t", "3", "-q", "-o", (dir / "{name}-3x.flac").string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const char* name : {"a", "b", "c"})
        EXPECT_EQ(ReadAudio(dir / (std::string(name) + "-3x.flac")).format, SF_FORMAT_FLAC | SF_FORMAT_PCM_24)
            << name;

    const fs::path bad = dir / "bad.wav";
    std::ofstream(bad) << "not audio";
    const fs::path mixed = dir / "mixed";
    fs::create_directories(mixed);
    run = RenderClean({a.string(), bad.string(), c.string(), "-q", "-o", mixed.string()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("bad.wav: not an audio file"), std::string::npos) << run.err;
    EXPECT_TRUE(fs::exists(mixed / "a.wav"));
    EXPECT_FALSE(fs::exists(mixed / "bad.wav"));
    EXPECT_TRUE(fs::exists(mixed / "c.wav"));
}

// Before anything is loaded: an input whose analysis needs more memory than there is (a
// made-up limit here) is refused with the estimate and a --region that would fit; with a
// region, only that part and a few frames around it go to the plug-in, which then plays
// the region as from the whole file: the same frames (only the synthesis phases start
// from another first frame), so a sweep has the same pitch all along.
TEST_F(CliFiles, MemoryCheckRefusesAndSuggestsARegion)
{
    const fs::path input = Sox("long.wav", {"-n"}, {"-r", "44100", "-b", "16", "-c", "2"},
                               {"synth", "20", "sine", "300-900", "gain", "-8"});
    const fs::path output = dir / "out.wav";
    RunResult run = RenderClean({input.string(), "--max-memory", "20M", "-o", output.string()});
    ExpectOneLineError(run);
    EXPECT_EQ(run.exitCode, 1);
    // 20 s of stereo: about 25 MB (16 MB of samples and spectrograph columns, 48 MB per minute,
    // and 9.6 MB of frames kept at hand whatever the length, which the suggested part keeps too).
    EXPECT_NE(
        run.err.find("the plug-in needs about 25 MB to analyse 20.00 s of stereo, more than the 21 MB of "
                     "memory available; render a part of it with --region (e.g. --region 0:0.609)"),
        std::string::npos)
        << run.err;
    EXPECT_FALSE(fs::exists(output));

    const fs::path whole = dir / "whole.wav";
    ASSERT_EQ(
        RenderClean({input.string(), "--region", "0.4:0.6", "--double", "-q", "-o", whole.string()}).exitCode,
        0);
    run = RenderClean(
        {input.string(), "--region", "0.4:0.6", "--double", "--max-memory", "20M", "-o", output.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("zorvelt: the whole file does not fit in memory"), std::string::npos) << run.err;
    const Audio a = ReadAudio(whole), b = ReadAudio(output);
    EXPECT_GT(Peak(a), 0.1);
    ASSERT_EQ(a.Frames(), b.Frames());
    auto crossings = [](const std::vector<double>& x, size_t from, size_t to)
    {
        int n = 0;
        for (size_t k = from + 1; k < to; ++k) n += (x[k - 1] < 0.0) != (x[k] < 0.0);
        return n;
    };
    const size_t block = 8192;
    for (size_t from = 0; from + block <= a.Frames(); from += block)
    {
        SCOPED_TRACE(from);
        double ea = 0.0, eb = 0.0;
        for (size_t k = from; k < from + block; ++k)
        {
            ea += a.channel[0][k] * a.channel[0][k];
            eb += b.channel[0][k] * b.channel[0][k];
        }
        // 3 dB: how the sweep's neighbouring bins add up depends on the phases they start
        // from, which come from the first frame the plug-in holds (±2.4 dB measured).
        EXPECT_NEAR(10.0 * std::log10(eb / ea), 0.0, 3.0);
        EXPECT_NEAR(crossings(b.channel[0], from, from + block), crossings(a.channel[0], from, from + block),
                    2);
    }

    run = RenderClean({input.string(), "--region", "0:0.9", "--max-memory", "20M", "-o", output.string()});
    ExpectOneLineError(run);
    EXPECT_NE(run.err.find("even the region 0:0.9 needs about"), std::string::npos) << run.err;
}

// Ctrl-C (SIGINT), SIGTERM, a closed terminal (SIGHUP) or Ctrl-\ (SIGQUIT) during a render:
// the temporary copy of the input, its folder and the unfinished output are removed, and the
// exit status says which signal.
TEST_F(CliFiles, InterruptedRenderLeavesNothingBehind)
{
    const fs::path wav = Tones("tones.wav");
    const fs::path flac = Sox("tones.flac", {wav.string()}, {}, {});
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
    {
        SCOPED_TRACE(sig);
        const fs::path output = dir / "out.wav";
        Launch launch;
        launch.argv = {ZORVELT_TOOL_PATH, "render", flac.string(), "-t",           "1000",
                       "--seconds",       "3600",   "-o",          output.string()};
        launch.env = {"TMPDIR=" + tmp.string()};
        Background render(launch, dir);
        // Wait until the render writes: the WAV copy is in place and the hidden output exists.
        bool writing = false;
        for (int i = 0; i < 3000 && !writing && render.Running(); ++i)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            bool hidden = false;
            for (const auto& entry : fs::directory_iterator(dir))
                if (entry.path().filename().string().rfind(".out.wav.", 0) == 0) hidden = true;
            writing = hidden && !fs::is_empty(tmp);
        }
        ASSERT_TRUE(writing);
        render.Signal(sig);
        const RunResult run = render.Wait();
        EXPECT_EQ(run.exitCode, 128 + sig) << run.err;
        EXPECT_NE(run.err.find("zorvelt: interrupted"), std::string::npos) << run.err;
        EXPECT_TRUE(fs::is_empty(tmp));
        EXPECT_FALSE(fs::exists(output));
        for (const auto& entry : fs::directory_iterator(dir))
            EXPECT_NE(entry.path().filename().string().rfind(".out.wav", 0), 0u) << entry.path();
    }
}

} // namespace

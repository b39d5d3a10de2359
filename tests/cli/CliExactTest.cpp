// Exact lengths: one trimmed forward pass at a constant slow-down t over a region of L input
// samples writes exactly round(L x t) samples and sounds the region up to its last sample;
// --duration gives its seconds exactly; the level options; the long render (disabled by
// default: run it with --gtest_also_run_disabled_tests).

#include "cli/CliSupport.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace
{

using namespace cli;

constexpr double kRate = 44100.0;
constexpr int kFrameSize = 4096; // the synthesis places a sound within one frame of its moment

// The frames a file holds and its format, from its header (the long outputs are not read).
SF_INFO Header(const fs::path& path)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file) sf_close(file);
    return info;
}

double Peak(const Audio& a)
{
    double peak = 0.0;
    for (const auto& channel : a.channel)
        for (double v : channel) peak = std::max(peak, std::fabs(v));
    return peak;
}

class CliExact : public CliTest
{
protected:
    // Stereo tones of `seconds`, 16-bit.
    fs::path Clip(const std::string& name, double seconds)
    {
        return Sox(name, {"-n"}, {"-r", "44100", "-b", "16", "-c", "2"},
                   {"synth", std::to_string(seconds), "sine", "330", "sine", "550", "gain", "-8"});
    }
};

TEST_F(CliExact, OnePassIsTheRegionTimesTheSlowdown)
{
    const fs::path shortClip = Clip("short.wav", 0.3);
    const fs::path longClip = Clip("long.wav", 3.0);
    struct Region
    {
        const char* text;
        double start, end;
    };
    const Region regions[] = {{"0:1", 0.0, 1.0}, {"0.2:0.7", 0.2, 0.7}};
    for (const fs::path& clip : {shortClip, longClip})
        for (const double slowdown : {1.0, 8.0, 100.0, 1000.0})
            for (const Region& region : regions)
            {
                SCOPED_TRACE(clip.filename().string() + " " + std::to_string(slowdown) + "x " + region.text);
                const double n = static_cast<double>(Header(clip).frames);
                const double samples = std::round(region.end * n) - std::round(region.start * n);
                // 8-bit: the longest of these files is 3000 s.
                const fs::path output = dir / "out.wav";
                const RunResult run = Render({clip.string(), "-t", std::to_string(slowdown), "--region",
                                              region.text, "--bits", "8", "-q", "-o", output.string()});
                ASSERT_EQ(run.exitCode, 0) << run.err;
                EXPECT_EQ(Header(output).frames, static_cast<sf_count_t>(std::llround(samples * slowdown)));
                fs::remove(output);
            }

    // At another output rate the length is scaled by it; --duration gives its seconds.
    struct Row
    {
        const char* name;
        std::vector<std::string> args;
        sf_count_t frames;
    };
    const Row rows[] = {
        {"48 kHz", {"-t", "8", "--sample-rate", "48000"}, std::llround(3.0 * 48000 * 8)},
        {"duration", {"--duration", "17.3"}, std::llround(17.3 * kRate)},
        {"duration of a region", {"--duration", "5", "--region", "0.2:0.7"}, std::llround(5 * kRate)},
        {"duration backward", {"--duration", "5", "--reverse"}, std::llround(5 * kRate)},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const fs::path output = dir / "out.wav";
        std::vector<std::string> args = {longClip.string(), "-q", "-o", output.string()};
        args.insert(args.end(), row.args.begin(), row.args.end());
        const RunResult run = Render(args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(Header(output).frames, row.frames);
    }
}

// A click in the clip's last millisecond sounds at the end of the file: its loudest moment
// lies in the last t milliseconds, give or take the frame the synthesis places it in.
TEST_F(CliExact, TheClipsLastMillisecondSoundsAtTheEnd)
{
    const size_t frames = static_cast<size_t>(0.3 * kRate);
    std::vector<std::vector<double>> samples(2, std::vector<double>(frames, 0.0));
    for (auto& channel : samples)
        for (size_t k = frames - 30; k < frames - 20; ++k) channel[k] = 0.8;
    const fs::path clip = dir / "click.wav";
    WriteAudio(clip, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, samples);
    for (const double slowdown : {1.0, 8.0, 100.0})
    {
        SCOPED_TRACE(slowdown);
        const fs::path output = dir / "out.wav";
        const RunResult run =
            Render({clip.string(), "-t", std::to_string(slowdown), "--double", "-q", "-o", output.string()});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const Audio out = ReadAudio(output);
        const std::vector<double>& x = out.channel[0];
        ASSERT_EQ(x.size(), static_cast<size_t>(std::llround(static_cast<double>(frames) * slowdown)));
        const size_t loudest = static_cast<size_t>(std::max_element(x.begin(), x.end(),
                                                                    [](double a, double b)
                                                                    { return std::fabs(a) < std::fabs(b); }) -
                                                   x.begin());
        EXPECT_GT(std::fabs(x[loudest]), 0.25); // the click itself, not a remnant of it
        EXPECT_GE(static_cast<double>(loudest), static_cast<double>(x.size()) - slowdown * 44.1 - kFrameSize);
    }
}

// --gain and --normalize on a full-scale input: the peak where it is asked for (within
// 0.01 dB), nothing over full scale, and the summary line saying so; a render that clips
// suggests the way out.
TEST_F(CliExact, GainAndNormalizeSetTheLevel)
{
    const fs::path full = Sox("full.wav", {"-n"}, {"-r", "44100", "-b", "16", "-c", "2"},
                              {"synth", "1", "sine", "440", "sine", "660", "norm", "0"});
    const fs::path plain = dir / "plain.wav";
    ASSERT_EQ(Render({full.string(), "-t", "2", "--double", "-q", "-o", plain.string()}).exitCode, 0);
    const double rawPeak = Peak(ReadAudio(plain));
    ASSERT_GT(rawPeak, 0.5);
    const auto dB = [](double v) { return 20.0 * std::log10(v); };

    struct Row
    {
        const char* name;
        std::vector<std::string> args;
        double peakDb;
    };
    const Row rows[] = {
        {"normalize", {"--normalize"}, -1.0},
        {"normalize to -6 dBFS", {"--normalize=-6"}, -6.0},
        {"normalize, 16-bit", {"--normalize=-0.1", "--bits", "16"}, -0.1},
        {"gain", {"--gain", "-6", "--float"}, dB(rawPeak) - 6.0},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const fs::path output = dir / "out.wav";
        std::vector<std::string> args = {full.string(), "-t", "2", "-o", output.string()};
        args.insert(args.end(), row.args.begin(), row.args.end());
        const RunResult run = Render(args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const Audio out = ReadAudio(output);
        EXPECT_NEAR(dB(Peak(out)), row.peakDb, 0.01);
        EXPECT_LE(Peak(out), 1.0);
        EXPECT_NE(run.err.find(", 0 samples over full scale"), std::string::npos) << run.err;
    }

    const RunResult loud =
        Render({full.string(), "-t", "2", "--gain", "6", "-o", (dir / "loud.wav").string()});
    ASSERT_EQ(loud.exitCode, 0) << loud.err;
    EXPECT_NE(loud.err.find("over full scale (clipped)"), std::string::npos) << loud.err;
    EXPECT_NE(loud.err.find("--normalize"), std::string::npos) << loud.err;
    EXPECT_NE(loud.err.find("--float"), std::string::npos) << loud.err;
}

// 1000x of 30 s written whole: 30000 s to FLAC, and to WAV, which passes 4 GB and is written
// as RF64. Minutes and 12 GB of disk: run by hand.
TEST_F(CliExact, DISABLED_ThirtySecondsAThousandTimesSlower)
{
    const fs::path clip = Clip("thirty.wav", 30.0);
    const sf_count_t expected = std::llround(30.0 * kRate * 1000.0);
    struct Row
    {
        const char* file;
        int format;
        const char* says;
    };
    for (const Row& row : {Row{"long.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, "24-bit FLAC"},
                           Row{"long.wav", SF_FORMAT_RF64 | SF_FORMAT_PCM_24, "24-bit WAV (as RF64"}})
    {
        SCOPED_TRACE(row.file);
        const fs::path output = dir / row.file;
        const RunResult run = Render({clip.string(), "-t", "1000", "-o", output.string()});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.err.find(row.says), std::string::npos) << run.err;
        const SF_INFO info = Header(output);
        EXPECT_EQ(info.format, row.format);
        EXPECT_EQ(info.frames, expected);
        std::fprintf(stderr, "%s: %lld frames, %.1f GB\n", row.file, static_cast<long long>(info.frames),
                     static_cast<double>(fs::file_size(output)) / 1e9);
        fs::remove(output);
    }
}

} // namespace

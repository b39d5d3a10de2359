// `zorvelt render` run as a user runs it: the built tool loads the built plug-in,
// renders files that sox writes, and the output is read back with libsndfile.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>

namespace
{

namespace fs = std::filesystem;

constexpr double kRate = 44100.0;
constexpr int kHop = 1024;
constexpr double kPi = 3.14159265358979323846;
// A steady sinusoid comes out of one unity voice at 0.75 of its amplitude: half the
// signal times the squared Hann window, which sums to 1.5 over the four overlapping frames.
constexpr double kSynthesisGain = 0.75;
// At 1x the clip's first sample sounds this many samples into the file: the first
// synthesised hop is frame 1, whose window starts two hops before the clip.
constexpr size_t kFirstSampleDelay = 2048;

struct RunResult
{
    int exitCode = -1;
    std::string err;
    std::string out;
};

struct Audio
{
    int rate = 0;
    int channels = 0;
    int format = 0;
    std::vector<std::vector<double>> channel; // de-interleaved
    size_t Frames() const { return channel.empty() ? 0 : channel[0].size(); }
};

std::string Shell(const std::string& text)
{
    return "'" + text + "'";
} // paths without quotes

Audio ReadAudio(const fs::path& path)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) return {};
    std::vector<double> interleaved(static_cast<size_t>(info.frames * info.channels));
    sf_readf_double(file, interleaved.data(), info.frames);
    sf_close(file);
    Audio audio{info.samplerate, info.channels, info.format, {}};
    audio.channel.assign(static_cast<size_t>(info.channels),
                         std::vector<double>(static_cast<size_t>(info.frames)));
    for (sf_count_t f = 0; f < info.frames; ++f)
        for (int c = 0; c < info.channels; ++c)
            audio.channel[static_cast<size_t>(c)][static_cast<size_t>(f)] =
                interleaved[static_cast<size_t>(f * info.channels + c)];
    return audio;
}

// Amplitude of the sinusoid at `hz` in x[begin, end): Hann-windowed single-bin DFT.
double ToneAmplitude(const std::vector<double>& x, size_t begin, size_t end, double hz, double rate)
{
    std::complex<double> sum = 0.0;
    double weight = 0.0;
    const size_t n = end - begin;
    for (size_t k = 0; k < n; ++k)
    {
        const double w = 0.5 - 0.5 * std::cos(2.0 * kPi * static_cast<double>(k) / static_cast<double>(n));
        const double phase = -2.0 * kPi * hz * static_cast<double>(begin + k) / rate;
        sum += w * x[begin + k] * std::complex<double>(std::cos(phase), std::sin(phase));
        weight += w;
    }
    return 2.0 * std::abs(sum) / weight;
}

double Decibels(double ratio)
{
    return 20.0 * std::log10(ratio);
}

// First and last sample where the RMS over one hop reaches half the median level of
// the sounding part: the span in which the material sounds. The median, not the
// peak, sets the threshold, because slowed-down onsets can overshoot the steady level.
std::pair<size_t, size_t> SoundingSpan(const std::vector<double>& x)
{
    std::vector<double> rms(x.size());
    double sum = 0.0;
    for (size_t k = 0; k < x.size(); ++k)
    {
        sum += x[k] * x[k];
        if (k >= kHop) sum -= x[k - kHop] * x[k - kHop];
        rms[k] = std::sqrt(std::max(sum, 0.0) / kHop);
    }
    std::vector<double> sounding;
    for (double r : rms)
        if (r > 1e-4) sounding.push_back(r);
    if (sounding.empty()) return {0, 0};
    std::nth_element(sounding.begin(), sounding.begin() + static_cast<long>(sounding.size() / 2),
                     sounding.end());
    const double threshold = 0.5 * sounding[sounding.size() / 2];
    size_t first = 0, last = 0;
    bool found = false;
    for (size_t k = 0; k < rms.size(); ++k)
        if (rms[k] >= threshold)
        {
            if (!found) first = k;
            last = k;
            found = true;
        }
    // The hop-long window lags the signal by half a hop at both edges alike.
    return {first, last};
}

class CliRender : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "." + info->name();
        for (char& c : name)
            if (c == '/') c = '_';
        dir = fs::path(ZORVELT_TEST_WORK_DIR) / "cli" / name;
        fs::remove_all(dir);
        fs::create_directories(dir);
    }

    RunResult Run(const std::string& args)
    {
        const fs::path errFile = dir / "stderr.txt";
        const fs::path outFile = dir / "stdout.txt";
        const std::string command = Shell(ZORVELT_TOOL_PATH) + " render " + args + " >" + Shell(outFile) +
                                    " 2>" + Shell(errFile) + " </dev/null";
        const int status = std::system(command.c_str());
        RunResult result;
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.err = Slurp(errFile);
        result.out = Slurp(outFile);
        return result;
    }

    static std::string Slurp(const fs::path& path)
    {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // sox with dither off, so the fixtures hold exactly the tones asked for: `inputs`
    // (files or -n, with their format options), the output's format, then the effects.
    fs::path Sox(const std::string& name, const std::string& inputs, const std::string& format,
                 const std::string& effects)
    {
        const fs::path path = dir / name;
        const std::string command =
            "sox -D -R " + inputs + " " + format + " " + Shell(path) + " " + effects + " 2>/dev/null";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return path;
    }

    // Stereo, 24-bit: silence, `seconds` of tones, silence. Left 440 Hz at -12 dBFS plus
    // 2500 Hz at -20 dBFS, right 1000 Hz at -14 dBFS.
    fs::path ToneBurst(double lead, double seconds, double tail)
    {
        const std::string len = std::to_string(seconds);
        const std::string pad = "pad " + std::to_string(lead) + " " + std::to_string(tail);
        const std::string mono = "-r 44100 -b 24 -c 1";
        const fs::path a = Sox("a.wav", "-n", mono, "synth " + len + " sine 440 gain -12");
        const fs::path b = Sox("b.wav", "-n", mono, "synth " + len + " sine 2500 gain -20");
        const fs::path r = Sox("r.wav", "-n", mono, "synth " + len + " sine 1000 gain -14");
        const fs::path l = Sox("l.wav", "-m -v 1 " + Shell(a) + " -v 1 " + Shell(b), "", "");
        return Sox("burst.wav", "-M " + Shell(l) + " " + Shell(r), "", pad);
    }

    fs::path dir;
};

// One line on stderr, "zorvelt: " in front, nothing else.
void ExpectOneLineError(const RunResult& result)
{
    EXPECT_NE(result.exitCode, 0);
    EXPECT_EQ(result.err.rfind("zorvelt: ", 0), 0u) << result.err;
    ASSERT_FALSE(result.err.empty());
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
}

TEST_F(CliRender, NormalSpeedPureReproducesTheTonesAndTheDuration)
{
    const fs::path input = ToneBurst(0.5, 2.0, 0.5);
    const fs::path output = dir / "out.wav";
    const RunResult run = Run(Shell(input) + " --slowdown 1 --pure -o " + Shell(output));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");

    const Audio in = ReadAudio(input);
    const Audio out = ReadAudio(output);
    ASSERT_EQ(out.channels, 2);
    EXPECT_EQ(out.rate, 44100);
    EXPECT_EQ(out.format, SF_FORMAT_WAV | SF_FORMAT_PCM_24);
    EXPECT_NEAR(static_cast<double>(out.Frames()), static_cast<double>(in.Frames()), kHop);

    const auto [inFirst, inLast] = SoundingSpan(in.channel[1]);
    const auto [outFirst, outLast] = SoundingSpan(out.channel[1]);
    EXPECT_NEAR(static_cast<double>(outLast - outFirst), static_cast<double>(inLast - inFirst), kHop);

    struct Tone
    {
        int channel;
        double hz;
    };
    const size_t guard = 4 * kHop; // past the edges, where the frames straddle silence and tone
    ASSERT_GT(inLast - inFirst, 2 * guard + 8192);
    for (const Tone tone : {Tone{0, 440.0}, Tone{0, 2500.0}, Tone{1, 1000.0}})
    {
        SCOPED_TRACE(tone.hz);
        const size_t c = static_cast<size_t>(tone.channel);
        const double a = ToneAmplitude(in.channel[c], inFirst + guard, inLast - guard, tone.hz, kRate);
        const double b = ToneAmplitude(out.channel[c], outFirst + guard, outLast - guard, tone.hz, kRate);
        // 0.5 dB: at 1x with one unity voice the resynthesis is exact up to the window sum.
        EXPECT_NEAR(Decibels(b / a), Decibels(kSynthesisGain), 0.5);
    }
    // The channels stay apart: no 1000 Hz on the left.
    EXPECT_LT(ToneAmplitude(out.channel[0], outFirst + guard, outLast - guard, 1000.0, kRate), 1e-3);

    // Sample by sample, where the tones are steady: the file is the input times 0.75, two
    // hops later (the first frames straddle the clip's start, see the README). 2e-6: the
    // 24-bit steps of the input and of the output (1.2e-7 each) and the rounding of the
    // transforms. (Frames across the edges carry a DC part, which the half-spectrum
    // resynthesis does not halve, so the edges are left out.)
    double worst = 0.0;
    const size_t frameReach = 6 * kHop; // every frame whose window reaches an edge, with a margin
    for (size_t c = 0; c < 2; ++c)
        for (size_t k = inFirst + frameReach; k < inLast - frameReach; ++k)
            worst = std::max(
                worst, std::fabs(out.channel[c][k + kFirstSampleDelay] - kSynthesisGain * in.channel[c][k]));
    EXPECT_LT(worst, 2e-6);
}

// Clicks, so that positions can be told apart at any speed: each click becomes a burst
// whose energy is centred where the analysis frames are centred on the click.
TEST_F(CliRender, EightTimesSlowerLastsEightTimesAsLong)
{
    const size_t frames = 70000;
    const size_t clickA = 13000, clickB = 53000;
    const fs::path input = dir / "clicks.wav";
    {
        std::vector<double> samples(2 * frames, 0.0);
        for (size_t c = 0; c < 2; ++c)
        {
            samples[2 * clickA + c] = 0.9;
            samples[2 * clickB + c] = 0.9;
        }
        SF_INFO info{};
        info.samplerate = 44100;
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
        SNDFILE* file = sf_open(input.c_str(), SFM_WRITE, &info);
        ASSERT_NE(file, nullptr);
        sf_writef_double(file, samples.data(), static_cast<sf_count_t>(frames));
        sf_close(file);
    }
    const fs::path output = dir / "out.wav";
    const RunResult run = Run(Shell(input) + " --slowdown 8 --pure -o " + Shell(output));
    ASSERT_EQ(run.exitCode, 0) << run.err;

    const Audio out = ReadAudio(output);
    EXPECT_NEAR(static_cast<double>(out.Frames()), 8.0 * frames, kHop);
    // Energy centre of each burst (the file is split between the two).
    auto centre = [&](size_t from, size_t to)
    {
        double sum = 0.0, moment = 0.0;
        for (size_t k = from; k < std::min(to, out.Frames()); ++k)
        {
            const double e = out.channel[0][k] * out.channel[0][k];
            sum += e;
            moment += e * static_cast<double>(k);
        }
        return sum > 0.0 ? moment / sum : 0.0;
    };
    const size_t split = 8 * (clickA + clickB) / 2;
    const double a = centre(0, split);
    const double b = centre(split, out.Frames());
    EXPECT_NEAR(b - a, 8.0 * static_cast<double>(clickB - clickA), kHop);
}

// What the options do to the sound: a clip of 1 s at 440 Hz, then 1 s at 660 Hz, and
// which tones sound in stretches of the output.
TEST_F(CliRender, OptionsShapeTheSound)
{
    const std::string mono = "-r 44100 -b 24 -c 1";
    const fs::path low = Sox("low.wav", "-n", mono, "synth 1 sine 440 gain -12");
    const fs::path high = Sox("high.wav", "-n", mono, "synth 1 sine 660 gain -12");
    const fs::path input = Sox("steps.wav", Shell(low) + " " + Shell(high), "", "");

    struct Stretch
    {
        double from, to; // fractions of the output
        std::vector<double> present, absent;
    };
    struct Row
    {
        const char* name;
        std::string args;
        double seconds;
        int rate;
        std::vector<Stretch> stretches;
        bool silent = false;
    };
    const double fifth = 440.0 * std::exp2(7.5 / 12.0); // 7.5 semitones up
    const std::vector<Row> rows = {
        {"forward", "", 2.0, 44100, {{0.1, 0.4, {440}, {660}}, {0.6, 0.9, {660}, {440}}}},
        {"reverse", "--reverse", 2.0, 44100, {{0.1, 0.4, {660}, {440}}, {0.6, 0.9, {440}, {660}}}},
        {"octave up", "--pitch 12", 2.0, 44100, {{0.1, 0.4, {880}, {440}}, {0.6, 0.9, {1320}, {660}}}},
        {"octave down", "--pitch -12", 2.0, 44100, {{0.1, 0.4, {220}, {440}}, {0.6, 0.9, {330}, {660}}}},
        {"seven and a half semitones", "--pitch 7.5", 2.0, 44100, {{0.1, 0.4, {fifth}, {440}}}},
        {"whole semitones",
         "--pitch 7 --semitones",
         2.0,
         44100,
         {{0.1, 0.4, {440 * std::exp2(7 / 12.0)}, {440, fifth}}}},
        {"voices below and above", "--voices 1,3", 2.0, 44100, {{0.1, 0.4, {220, 880}, {440}}}},
        {"voice levels", "--voices 1,2,3 --voice-levels 0,1,0", 2.0, 44100, {{0.1, 0.4, {440}, {220, 880}}}},
        {"second half of the clip", "--region 0.5:1", 1.0, 44100, {{0.1, 0.9, {660}, {440}}}},
        {"back and forth",
         "--bounce --seconds 4",
         4.0,
         44100,
         {{0.05, 0.2, {440}, {660}},
          {0.3, 0.45, {660}, {440}},
          {0.55, 0.7, {660}, {440}},
          {0.8, 0.95, {440}, {660}}}},
        {"host at 48 kHz",
         "--sample-rate 48000",
         2.0,
         48000,
         {{0.1, 0.4, {440}, {660}}, {0.6, 0.9, {660}, {440}}}},
        {"slower keeps the pitch",
         "--slowdown 3",
         6.0,
         44100,
         {{0.1, 0.4, {440}, {660}}, {0.6, 0.9, {660}, {440}}}},
        {"blurred", "--blur 200", 2.0, 44100, {{0.1, 0.4, {440}, {660}}, {0.6, 0.9, {660}, {440}}}},
        {"level 0 through --set", "--set Level=0", 2.0, 44100, {}, true},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const fs::path output = dir / "out.wav";
        const RunResult run = Run(Shell(input) + " " + row.args + " -o " + Shell(output));
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const Audio out = ReadAudio(output);
        EXPECT_EQ(out.rate, row.rate);
        EXPECT_NEAR(static_cast<double>(out.Frames()), row.seconds * row.rate, kHop);
        const std::vector<double>& x = out.channel[0];
        double peak = 0.0;
        for (double v : x) peak = std::max(peak, std::fabs(v));
        if (row.silent)
        {
            EXPECT_EQ(peak, 0.0);
            continue;
        }
        EXPECT_GT(peak, 0.01);
        for (const Stretch& s : row.stretches)
        {
            SCOPED_TRACE(s.from);
            const size_t from = static_cast<size_t>(s.from * static_cast<double>(x.size()));
            const size_t to = static_cast<size_t>(s.to * static_cast<double>(x.size()));
            double quietest = 1e9;
            for (double hz : s.present)
                quietest = std::min(quietest, ToneAmplitude(x, from, to, hz, row.rate));
            for (double hz : s.absent)
                // 20 dB: a tone that should be gone is far below each one that should sound.
                EXPECT_LT(ToneAmplitude(x, from, to, hz, row.rate), 0.1 * quietest) << hz << " Hz";
            EXPECT_GT(quietest, 0.003);
        }
    }
}

} // namespace

namespace
{

// Bad inputs and bad option values: one line, a non-zero exit, no output file.
TEST_F(CliRender, BadInputsAndOptionsGiveOneLineErrors)
{
    const fs::path good = Sox("good.wav", "-n", "-r 44100 -b 16 -c 2", "synth 0.5 sine 440 gain -6");
    const fs::path text = dir / "notes.txt";
    std::ofstream(text) << "not audio at all\n";
    // A file libsndfile reads but the plug-in does not take: the audition never ends.
    const fs::path au = Sox("tone.au", "-n", "-r 44100 -b 16 -c 1", "synth 0.5 sine 440 gain -6");
    const fs::path empty = Sox("empty.wav", "-n", "-r 44100 -b 16 -c 1", "trim 0 0");
    const std::string g = Shell(good);

    struct Case
    {
        const char* name;
        std::string args;
        int exitCode;
        const char* mentions; // a piece of the message that says what is wrong
    };
    const Case cases[] = {
        {"missing input", Shell(dir / "nowhere.wav"), 1, "No such file"},
        {"text file", Shell(text), 1, "not an audio file"},
        {"folder", Shell(dir), 1, "folder"},
        {"file the plug-in rejects", Shell(au), 1, "the plug-in did not take the file"},
        {"no frames", Shell(empty), 1, "no audio frames"},
        {"no output", g, 2, "no output file"},
        {"slowdown below 1", g + " --slowdown 0.5", 2, "--slowdown"},
        {"slowdown not a number", g + " --slowdown fast", 2, "not a number"},
        {"slowdown beyond 1e9", g + " --slowdown 2e9", 2, "--slowdown"},
        {"slowdown without value", g + " --slowdown", 2, "needs a value"},
        {"blur beyond 1000", g + " --blur 1500", 2, "--blur"},
        {"pitch beyond an octave", g + " --pitch 13", 2, "--pitch"},
        {"half semitone", g + " --pitch 0.5 --semitones", 2, "--pitch"},
        {"voice 4", g + " --voices 1,4", 2, "--voices"},
        {"two voice levels", g + " --voice-levels 1,1", 2, "--voice-levels"},
        {"voice level above 1", g + " --voice-levels 1,2,1", 2, "--voice-levels"},
        {"region backwards", g + " --region 0.6:0.2", 2, "--region"},
        {"region outside the clip", g + " --region 0:1.5", 2, "--region"},
        {"region inside one frame", g + " --region 0.5:0.501", 2, "--region"},
        {"negative seconds", g + " --seconds -1", 2, "--seconds"},
        {"more than an hour", g + " --seconds 4000", 2, "--seconds"},
        {"block of 0", g + " --block 0", 2, "--block"},
        {"fractional block", g + " --block 1.5", 2, "--block"},
        {"sample rate too low", g + " --sample-rate 100", 2, "--sample-rate"},
        {"reverse and bounce", g + " --reverse --bounce", 2, "--bounce"},
        {"unknown option", g + " --louder", 2, "unknown option"},
        {"two inputs", g + " " + g, 2, "more than one input"},
        {"set without value", g + " --set Level", 2, "--set"},
        {"set unknown parameter", g + " --set Loudness=1", 2, "Loudness"},
        {"set out of range", g + " --set BlurNom=2000", 2, "out of range"},
        {"set not finite", g + " --set Level=nan", 2, "not a number"},
        {"set the transport", g + " --set Play=1", 2, "transport"},
        {"plug-in missing", g + " --plugin " + Shell(dir / "none.so"), 1, "cannot load the plug-in"},
        {"plug-in not a plug-in", g + " --plugin " + Shell(text), 1, "cannot load the plug-in"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const fs::path output = dir / "out.wav";
        fs::remove(output);
        const bool wantsOutput = std::string(c.name) != "no output";
        const RunResult run = Run((wantsOutput ? "-o " + Shell(output) + " " : std::string()) + c.args);
        ExpectOneLineError(run);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_NE(run.err.find(c.mentions), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(output));
    }
    // Nothing left behind beside the output (the partial file of a failed render is removed).
    for (const auto& entry : fs::directory_iterator(dir))
        EXPECT_NE(entry.path().filename().string().rfind(".out.wav", 0), 0u) << entry.path();
}

// The demo clip with the first command of the README; --float; a silent file is taken
// like any other (the end of the job is seen without listening to the output).
TEST_F(CliRender, DemoClipFloatOutputAndSilentFile)
{
    const fs::path demo = fs::path(ZORVELT_SOURCE_DIR) / "resources" / "demo.wav";
    const fs::path demoOut = dir / "demo-8x.wav";
    RunResult run = Run("--slowdown 8 -o " + Shell(demoOut));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Audio demoIn = ReadAudio(demo);
    const Audio rendered = ReadAudio(demoOut);
    EXPECT_EQ(rendered.Frames(), 8 * demoIn.Frames());
    double peak = 0.0;
    for (const auto& ch : rendered.channel)
        for (double v : ch) peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 0.05);

    const fs::path silent = Sox("silent.wav", "-n", "-r 48000 -b 16 -c 1", "trim 0 1");
    const fs::path silentOut = dir / "silent-out.wav";
    run = Run(Shell(silent) + " --float -o " + Shell(silentOut));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Audio quiet = ReadAudio(silentOut);
    EXPECT_EQ(quiet.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    EXPECT_EQ(quiet.rate, 48000); // the input's own rate
    EXPECT_EQ(quiet.Frames(), 48000u);
    for (const auto& ch : quiet.channel)
        for (double v : ch) ASSERT_EQ(v, 0.0);
}

} // namespace

// `zorvelt render` run as a user runs it: the built tool loads the built plug-in,
// renders files that sox writes, and the output is read back with libsndfile.

#include "cli/CliSupport.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

namespace
{

using namespace cli;

constexpr double kRate = 44100.0;
constexpr int kHop = 1024;
// A steady sinusoid comes out of one unity voice at 0.75 of its amplitude: half the
// signal times the squared Hann window, which sums to 1.5 over the four overlapping frames.
constexpr double kSynthesisGain = 0.75;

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

// "--pitch 7 --semitones" -> {"--pitch", "7", "--semitones"}
std::vector<std::string> Words(const std::string& text)
{
    std::vector<std::string> out;
    std::string word;
    for (char c : text)
    {
        if (c != ' ')
            word += c;
        else if (!word.empty())
        {
            out.push_back(word);
            word.clear();
        }
    }
    if (!word.empty()) out.push_back(word);
    return out;
}

class CliRender : public CliTest
{
protected:
    // Stereo, 24-bit: silence, `seconds` of tones, silence. Left 440 Hz at -12 dBFS plus
    // 2500 Hz at -20 dBFS, right 1000 Hz at -14 dBFS.
    fs::path ToneBurst(double lead, double seconds, double tail)
    {
        const std::string len = std::to_string(seconds);
        const std::vector<std::string> mono = {"-r", "44100", "-b", "24", "-c", "1"};
        const fs::path a = Sox("a.wav", {"-n"}, mono, {"synth", len, "sine", "440", "gain", "-12"});
        const fs::path b = Sox("b.wav", {"-n"}, mono, {"synth", len, "sine", "2500", "gain", "-20"});
        const fs::path r = Sox("r.wav", {"-n"}, mono, {"synth", len, "sine", "1000", "gain", "-14"});
        const fs::path l = Sox("l.wav", {"-m", "-v", "1", a.string(), "-v", "1", b.string()}, {}, {});
        return Sox("burst.wav", {"-M", l.string(), r.string()}, {},
                   {"pad", std::to_string(lead), std::to_string(tail)});
    }
};

// At 1x with --pure the file is the input times 0.75 where the tones are steady: with the
// start trimmed (the default) sample for sample and as long as the input, without it two
// hops later (the first
// synthesised hop is frame 1, whose window starts two hops before the clip).
TEST_F(CliRender, NormalSpeedPureReproducesTheTonesAndTheDuration)
{
    const fs::path input = ToneBurst(0.5, 2.0, 0.5);
    const Audio in = ReadAudio(input);
    struct Row
    {
        const char* name;
        std::vector<std::string> args;
        size_t delay;
    };
    const Row rows[] = {{"trimmed", {}, 0}, {"whole lead-in", {"--no-trim-start"}, 2 * kHop}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const fs::path output = dir / "out.wav";
        std::vector<std::string> args = {input.string(), "--slowdown", "1", "--pure", "-o", output.string()};
        args.insert(args.end(), row.args.begin(), row.args.end());
        const RunResult run = Render(args);
        ASSERT_EQ(run.exitCode, 0) << run.err;

        const Audio out = ReadAudio(output);
        ASSERT_EQ(out.channels, 2);
        EXPECT_EQ(out.rate, 44100);
        EXPECT_EQ(out.format, SF_FORMAT_WAV | SF_FORMAT_PCM_24);
        // One pass: trimmed, exactly the clip; without trimming the clip's frames (a hop each)
        // and the two hops of lead-in.
        const size_t frames = (in.Frames() + kHop - 1) / kHop;
        EXPECT_EQ(out.Frames(), row.delay == 0 ? in.Frames() : frames * kHop + row.delay);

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

        // Sample by sample where the tones are steady. 2e-6: the 24-bit steps of the input and
        // of the output (1.2e-7 each) and the rounding of the transforms. (Frames across the
        // edges carry a DC part, which the half-spectrum resynthesis does not halve, so the
        // edges are left out.)
        double worst = 0.0;
        const size_t frameReach = 6 * kHop; // every frame whose window reaches an edge, with a margin
        for (size_t c = 0; c < 2; ++c)
            for (size_t k = inFirst + frameReach; k < inLast - frameReach; ++k)
                worst = std::max(
                    worst, std::fabs(out.channel[c][k + row.delay] - kSynthesisGain * in.channel[c][k]));
        EXPECT_LT(worst, 2e-6);
    }
}

// Clicks, so that positions can be told apart at any speed: each click becomes a burst
// whose energy is centred where the analysis frame centred on the click sounds. With the
// start trimmed, clip sample c sounds at 8 c.
TEST_F(CliRender, EightTimesSlowerPutsEachMomentEightTimesLater)
{
    const size_t frames = 70000;
    const size_t clickA = 13000, clickB = 53000;
    const fs::path input = dir / "clicks.wav";
    std::vector<std::vector<double>> samples(2, std::vector<double>(frames, 0.0));
    for (auto& channel : samples) channel[clickA] = channel[clickB] = 0.9;
    WriteAudio(input, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 44100, samples);
    const fs::path output = dir / "out.wav";
    const RunResult run = Render({input.string(), "--slowdown", "8", "--pure", "-o", output.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;

    const Audio out = ReadAudio(output);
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
    EXPECT_NEAR(a, 8.0 * static_cast<double>(clickA), 2 * kHop);
}

// What the options do to the sound: a clip of 1 s at 440 Hz, then 1 s at 660 Hz, and
// which tones sound in stretches of the output.
TEST_F(CliRender, OptionsShapeTheSound)
{
    const std::vector<std::string> mono = {"-r", "44100", "-b", "24", "-c", "1"};
    const fs::path low = Sox("low.wav", {"-n"}, mono, {"synth", "1", "sine", "440", "gain", "-12"});
    const fs::path high = Sox("high.wav", {"-n"}, mono, {"synth", "1", "sine", "660", "gain", "-12"});
    const fs::path input = Sox("steps.wav", {low.string(), high.string()}, {}, {});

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
        std::vector<std::string> args = Words(row.args);
        args.insert(args.end(), {input.string(), "-o", output.string()});
        const RunResult run = Render(args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const Audio out = ReadAudio(output);
        EXPECT_EQ(out.rate, row.rate);
        // One pass lasts the region's frames, a hop each at 1x: within two hops of the clip.
        EXPECT_NEAR(static_cast<double>(out.Frames()), row.seconds * row.rate, 2 * kHop);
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

// Bad inputs and bad option values: one line, a non-zero exit, no output file, and the
// message names what is wrong (for a --set, the option and the parameter).
TEST_F(CliRender, BadInputsAndOptionsGiveOneLineErrors)
{
    const fs::path good = Sox("good.wav", {"-n"}, {"-r", "44100", "-b", "16", "-c", "2"},
                              {"synth", "0.5", "sine", "440", "gain", "-6"});
    const fs::path text = dir / "notes.txt";
    std::ofstream(text) << "not audio at all\n";
    const fs::path empty =
        Sox("empty.wav", {"-n"}, {"-r", "44100", "-b", "16", "-c", "1"}, {"trim", "0", "0"});
    const fs::path state = dir / "state.bin";
    std::ofstream(state) << "tffp and then nothing a chunk holds";
    const std::string g = good.string();
    const std::string d = dir.string();

    struct Case
    {
        const char* name;
        std::string args;
        int exitCode;
        const char* mentions; // a piece of the message that says what is wrong
    };
    const Case cases[] = {
        {"missing input", d + "/nowhere.wav", 1, "No such file"},
        {"text file", text.string(), 1, "not an audio file"},
        {"folder", d, 1, "folder"},
        {"no frames", empty.string(), 1, "no audio frames"},
        {"no output", g, 2, "no output file"},
        {"slowdown below 1", g + " --slowdown 0.5", 2, "--slowdown"},
        {"short slowdown below 1", g + " -t 0.5", 2, "-t"},
        {"slowdown not a number", g + " --slowdown fast", 2, "not a number"},
        {"slowdown beyond 1e9", g + " --slowdown 2e9", 2, "--slowdown"},
        {"slowdown without value", g + " --slowdown", 2, "needs a value"},
        {"blur beyond 1000", g + " --blur 1500", 2, "--blur"},
        {"pitch beyond an octave", g + " --pitch 13", 2, "--pitch"},
        {"short pitch beyond an octave", g + " -p -13", 2, "-p"},
        {"half semitone", g + " --pitch 0.5 --semitones", 2, "--pitch"},
        {"voice 4", g + " --voices 1,4", 2, "--voices"},
        {"two voice levels", g + " --voice-levels 1,1", 2, "--voice-levels"},
        {"voice level above 1", g + " --voice-levels 1,2,1", 2, "--voice-levels"},
        {"region backwards", g + " --region 0.6:0.2", 2, "--region"},
        {"region outside the clip", g + " --region 0:1.5", 2, "--region"},
        {"region inside one frame", g + " --region 0.5:0.501", 2, "--region"},
        {"negative seconds", g + " --seconds -1", 2, "--seconds"},
        {"more than 24 hours", g + " --seconds 90000", 2, "--seconds"},
        {"duration and slowdown", g + " --duration 3 -t 2", 2, "--duration"},
        {"duration and transient slowdown", g + " --duration 3 --transient-slowdown 2", 2,
         "--transient-slowdown"},
        {"duration shorter than a pass", g + " --duration 0.1", 2, "--duration"},
        {"block of 0", g + " --block 0", 2, "--block"},
        {"fractional block", g + " --block 1.5", 2, "--block"},
        {"sample rate too low", g + " --sample-rate 100", 2, "--sample-rate"},
        {"reverse and bounce", g + " --reverse --bounce", 2, "--bounce"},
        {"unknown option", g + " --louder", 2, "unknown option"},
        {"two inputs into one file", g + " " + g, 2, "several inputs"},
        {"two inputs to standard output", g + " " + g + " -o -", 2, "one input"},
        {"extension the tool cannot write", g + " -o " + d + "/out.mp3", 2,
         ".wav, .aif, .aiff, .flac, .ogg, .caf, .w64 or .rf64"},
        {"no extension", g + " -o " + d + "/out", 2, "the output can be"},
        {"bits not a size", g + " --bits 12", 2, "--bits"},
        {"bits for Ogg", g + " --bits 16 -o " + d + "/out.ogg", 2, "Ogg Vorbis has no sample size"},
        {"32 bits in FLAC", g + " --bits 32 -o " + d + "/out.flac", 2, "FLAC holds 8, 16 or 24 bits"},
        {"float in FLAC", g + " --float -o " + d + "/out.flac", 2, "--float"},
        {"bits and float", g + " --bits 16 --float", 2, "--bits"},
        {"output folder missing", g + " -o " + d + "/none/out.wav", 2, "no folder"},
        {"output is the input", g + " -o " + g, 2, "the input itself"},
        {"memory size nonsense", g + " --max-memory lots", 2, "--max-memory"},
        {"state missing", g + " --state " + d + "/none.bin", 2, "--state"},
        {"state not a chunk", g + " --state " + state.string(), 2, "not a program or bank chunk"},
        {"set without value", g + " --set Level", 2, "--set"},
        {"set unknown parameter", g + " --set Loudness=1", 2, "--set Loudness"},
        {"set out of range", g + " --set BlurNom=2000", 2, "--set BlurNom=2000: outside 0 ... 1000 ms"},
        {"set a text it does not show", g + " --set FFT_Size=4096", 2,
         "--set FFT_Size=4096: not one of 512, 1024, 2048"},
        {"set not finite", g + " --set Level=nan", 2, "--set Level=nan"},
        {"set the transport", g + " --set Play=1", 2, "transport"},
        {"plug-in missing", g + " --plugin " + d + "/none.so", 1, "cannot load the plug-in"},
        {"plug-in not a plug-in", g + " --plugin " + text.string(), 1, "cannot load the plug-in"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const fs::path output = dir / "out.wav";
        fs::remove(output);
        std::vector<std::string> args;
        if (std::string(c.name) != "no output") args = {"-o", output.string()};
        for (const std::string& w : Words(c.args)) args.push_back(w);
        const RunResult run = Render(args);
        ExpectOneLineError(run);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_NE(run.err.find(c.mentions), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(output));
    }
    // Nothing left behind beside the output (the partial file of a failed render is removed).
    for (const auto& entry : fs::directory_iterator(dir))
        EXPECT_NE(entry.path().filename().string().rfind(".out", 0), 0u) << entry.path();
}

// The demo clip with the first command of the README, and its summary line; --float; a
// silent file is taken like any other (the end of the job is seen without listening).
TEST_F(CliRender, DemoClipFloatOutputAndSilentFile)
{
    const fs::path demo = fs::path(ZORVELT_SOURCE_DIR) / "resources" / "demo.wav";
    const fs::path demoOut = dir / "demo-8x.wav";
    RunResult run = Render({"--slowdown", "8", "-o", demoOut.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Audio demoIn = ReadAudio(demo);
    const Audio rendered = ReadAudio(demoOut);
    // One pass at 8x: the clip's last hop of source has no frame beyond it, and the last
    // frames sound out for three hops.
    EXPECT_GE(rendered.Frames(), 8 * (demoIn.Frames() - kHop));
    EXPECT_LE(rendered.Frames(), 8 * demoIn.Frames() + 4 * kHop);
    double peak = 0.0;
    for (const auto& ch : rendered.channel)
        for (double v : ch) peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 0.05);
    char summary[256];
    std::snprintf(summary, sizeof summary,
                  "zorvelt: %s: %.2f s, 24-bit WAV at 44100 Hz, peak %.2f dBFS, 0 samples over full scale\n",
                  demoOut.c_str(), static_cast<double>(rendered.Frames()) / kRate, Decibels(peak));
    EXPECT_EQ(run.err, summary);

    const fs::path silent =
        Sox("silent.wav", {"-n"}, {"-r", "48000", "-b", "16", "-c", "1"}, {"trim", "0", "1"});
    const fs::path silentOut = dir / "silent-out.wav";
    run = Render({silent.string(), "--float", "--quiet", "-o", silentOut.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const Audio quiet = ReadAudio(silentOut);
    EXPECT_EQ(quiet.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    EXPECT_EQ(quiet.rate, 48000); // the input's own rate
    EXPECT_NEAR(static_cast<double>(quiet.Frames()), 48000.0, kHop);
    for (const auto& ch : quiet.channel)
        for (double v : ch) ASSERT_EQ(v, 0.0);
}

} // namespace

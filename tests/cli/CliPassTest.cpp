// One pass through the region, as `zorvelt render` writes it by default: how long it
// lasts at any slow-down, that the transients' rates do not change what is played
// once, and --duration.

#include "cli/CliSupport.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace
{

using namespace cli;

constexpr double kRate = 44100.0;
constexpr int kHop = 1024;

double Rms(const std::vector<double>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t k = from; k < to; ++k) sum += x[k] * x[k];
    return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0.0;
}

// Sounding events: runs of hops above -80 dB RMS, apart by at least three quieter hops
// and their onsets at least eight hops apart, counting those within 20 dB of the loudest.
// A click at any speed is one such event.
int CountEvents(const std::vector<double>& x)
{
    std::vector<double> rms;
    for (size_t k = 0; k + kHop <= x.size(); k += kHop) rms.push_back(Rms(x, k, k + kHop));
    const double top = rms.empty() ? 0.0 : *std::max_element(rms.begin(), rms.end());
    struct Event
    {
        size_t hop;
        double peak;
    };
    std::vector<Event> events;
    int quiet = 1000;
    for (size_t h = 0; h < rms.size(); ++h)
    {
        if (rms[h] > 1e-4)
        {
            if (quiet >= 3)
                events.push_back({h, rms[h]});
            else
                events.back().peak = std::max(events.back().peak, rms[h]);
            quiet = 0;
        }
        else
            ++quiet;
    }
    int count = 0;
    size_t last = 0;
    for (const Event& e : events)
    {
        if (e.peak < 0.1 * top) continue;
        if (count > 0 && e.hop - last < 8) continue;
        ++count;
        last = e.hop;
    }
    return count;
}

class CliPass : public CliTest
{
protected:
    // 2.6 s of stereo silence with eight clicks 0.3 s apart, from 0.1 s on.
    fs::path ClickTrain()
    {
        const size_t frames = static_cast<size_t>(2.6 * kRate);
        std::vector<std::vector<double>> samples(2, std::vector<double>(frames, 0.0));
        for (int k = 0; k < 8; ++k)
            for (auto& channel : samples) channel[static_cast<size_t>((0.1 + 0.3 * k) * kRate)] = 0.9;
        const fs::path path = dir / "clicks.wav";
        WriteAudio(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, samples);
        return path;
    }
};

// Trimmed, one pass at a constant slow-down lasts exactly the clip times the slow-down and
// sounds the clip up to its end; without trimming it lasts until the region's last sample
// has sounded, and then only the last frames' short tail. Nothing of the region's start
// comes back. The clip: 0.3 s at 440 Hz, then 660 Hz up to its very last sample.
TEST_F(CliPass, OnePassLastsTheClipAtEverySpeed)
{
    const std::vector<std::string> mono = {"-r", "44100", "-b", "16", "-c", "2"};
    const fs::path low = Sox("low.wav", {"-n"}, mono, {"synth", "0.3", "sine", "440", "gain", "-6"});
    const fs::path high = Sox("high.wav", {"-n"}, mono, {"synth", "0.3", "sine", "660", "gain", "-6"});
    const fs::path input = Sox("steps.wav", {low.string(), high.string()}, {}, {});
    const double clip = static_cast<double>(ReadAudio(input).Frames());

    struct Row
    {
        const char* name;
        double slowdown;
        std::vector<std::string> args;
    };
    const Row rows[] = {
        {"1x", 1, {}},
        {"8x", 8, {}},
        {"100x", 100, {}},
        {"8x with the whole lead-in", 8, {"--no-trim-start"}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const bool exact = row.args.empty();
        const fs::path output = dir / "out.wav";
        std::vector<std::string> args = {input.string(), "-t", std::to_string(row.slowdown),
                                         "--pure",       "-o", output.string()};
        args.insert(args.end(), row.args.begin(), row.args.end());
        const RunResult run = Render(args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const Audio out = ReadAudio(output);
        const double length = static_cast<double>(out.Frames());
        if (exact)
        {
            EXPECT_EQ(length, std::round(row.slowdown * clip));
        }
        else
        {
            // The clip's frames, a hop each, slowed down: the last hop of source has no frame
            // beyond it, so it sounds in the last frame's right half; then three hops of tail
            // and the lead-in, up to one frame at the slow-down and a hop.
            EXPECT_GE(length, row.slowdown * (clip - kHop));
            EXPECT_LE(length, row.slowdown * clip + 4 * kHop + row.slowdown * kHop + 2 * kHop);
        }

        // The end of the clip sounds near the end, at the level it has earlier on: exact, up to
        // the frames that reach past the clip's end (two hops of source at the slow-down);
        // otherwise just before the tail.
        const std::vector<double>& x = out.channel[0];
        const size_t span = static_cast<size_t>(std::max(row.slowdown, 2.0) * kHop);
        const size_t tail = exact ? 2 * span : 3 * kHop;
        ASSERT_GT(out.Frames(), tail + 3 * span);
        const size_t end = out.Frames() - tail;
        const double steady = ToneAmplitude(x, end - 3 * span, end - 2 * span, 660.0, kRate);
        EXPECT_GT(steady, 0.1);
        EXPECT_GT(ToneAmplitude(x, end - span, end, 660.0, kRate), 0.3 * steady);
        // Nothing of the start at the end: no frame after the pass plays the region's start (it
        // would sound at the steady level; exact, 10 %: the 660 Hz tone ends inside the last
        // frames' windows, which spreads it over neighbouring frequencies, up to 6 % measured).
        EXPECT_LT(ToneAmplitude(x, out.Frames() - kHop, out.Frames(), 440.0, kRate),
                  (exact ? 0.1 : 0.01) * steady);
        // Without trimming the file sounds out: the last frame's synthesis window closes (below
        // 0.04 over its last 256 samples).
        if (!exact)
        {
            EXPECT_LT(Rms(x, out.Frames() - 256, out.Frames()), 0.05 * steady);
        }
    }
}

// Whatever rates the transient contour chooses, one pass plays every click once: at the
// transients' normal speed, a hundred times slower, backward, there and back.
TEST_F(CliPass, TransientSlowdownsPlayEveryClickOnce)
{
    const fs::path input = ClickTrain();
    ASSERT_EQ(CountEvents(ReadAudio(input).channel[0]), 8);
    struct Row
    {
        const char* name;
        std::vector<std::string> args;
        int clicks;
    };
    const Row rows[] = {
        {"constant", {}, 8},
        {"transients at 1x", {"--transient-slowdown", "1"}, 8},
        {"transients at 100x", {"--transient-slowdown", "100"}, 8},
        {"backward, transients at 100x", {"--transient-slowdown", "100", "--reverse"}, 8},
        {"there and back, transients at 1x", {"--transient-slowdown", "1", "--bounce"}, 16},
        // Every step draws a wander, and every wander goes forward: the draws change nothing.
        {"wandering forward",
         {"--set", "W.Enab=on", "--set", "Wander=1", "--set", "W.Pref=1", "--transient-slowdown", "100"},
         8},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const fs::path output = dir / "out.wav";
        std::vector<std::string> args = {input.string(), "-t", "2", "--pure", "-o", output.string()};
        args.insert(args.end(), row.args.begin(), row.args.end());
        const RunResult run = Render(args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(CountEvents(ReadAudio(output).channel[0]), row.clicks);
    }
}

// Wandering both ways: the position drifts forward four steps in five and goes back the
// others, so clicks are heard again on the way; the pass ends when the position has gone
// through the region once, and the file ends in the last click's tail.
TEST_F(CliPass, WanderingPassEndsOnceThroughTheRegion)
{
    const fs::path input = ClickTrain();
    const fs::path output = dir / "out.wav";
    const RunResult run = Render({input.string(), "-t", "2", "--pure", "--set", "W.Enab=on", "--set",
                                  "Wander=1", "--set", "W.Pref=0.8", "-o", output.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Audio out = ReadAudio(output);
    const double clip = 2.6 * kRate;
    // A drift of 0.6 frames per step on average: about 2 / 0.6 times the clip; loosely.
    EXPECT_GT(static_cast<double>(out.Frames()), 2.0 * clip);
    EXPECT_LT(static_cast<double>(out.Frames()), 8.0 * clip);
    EXPECT_GE(CountEvents(out.channel[0]), 8);
    EXPECT_LT(Rms(out.channel[0], out.Frames() - 256, out.Frames()), 1e-3);
}

// --duration chooses the slow-down whose pass lasts that long, in every direction and
// for a part of the clip; the tool says which slow-down it chose.
TEST_F(CliPass, DurationChoosesTheSlowdown)
{
    const fs::path input = Sox("tone.wav", {"-n"}, {"-r", "44100", "-b", "16", "-c", "2"},
                               {"synth", "1", "sine", "440", "gain", "-6"});
    struct Row
    {
        const char* name;
        double seconds;
        std::vector<std::string> args;
    };
    const Row rows[] = {
        {"forward", 3.0, {}},
        {"backward", 5.5, {"--reverse"}},
        {"there and back", 4.0, {"--bounce"}},
        {"half the clip", 7.25, {"--region", "0.5:1"}},
        {"whole lead-in", 2.0, {"--no-trim-start"}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const fs::path output = dir / "out.wav";
        std::vector<std::string> args = {input.string(), "--duration", std::to_string(row.seconds), "-o",
                                         output.string()};
        args.insert(args.end(), row.args.begin(), row.args.end());
        const RunResult run = Render(args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.err.find("zorvelt: " + output.string() + ": --duration "), std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find(" gives the slow-down "), std::string::npos) << run.err;

        // Within two hops: a pass is a whole number of hops, and the rate a host writes
        // through the interface is a float.
        EXPECT_NEAR(static_cast<double>(ReadAudio(output).Frames()), row.seconds * kRate, 2 * kHop);
    }
}

} // namespace

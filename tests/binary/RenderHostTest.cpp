// The render path through the built plug-in, as a host drives it: a file restored from a
// program chunk, the job's silent calls, then playback. A steady sine on a bin centre
// plays at three quarters of its level, the start-up fade ends within three times its
// 50 ms at any block size, and rendering a loaded clip with blur, wander and all voices
// allocates nothing.
#include "ChunkSupport.h"
#include "support/AllocationCounter.h"
#include "support/TestWav.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
using namespace chunktest;

constexpr double kPi = 3.14159265358979323846;

// Sample n of a sine on bin 93 of the 4096-point analysis, as a float file holds it.
double SineSample(int n, double amplitude)
{
    return static_cast<float>(amplitude * std::sin(2 * kPi * 93.0 * n / 4096.0));
}

// A mono float file of `seconds` holding that sine.
std::string SineFile(const char* name, double seconds, double amplitude)
{
    const std::string path = testwav::WorkDir(ZORVELT_TEST_WORK_DIR, "host-render") + "/" + name + ".wav";
    const int frames = static_cast<int>(seconds * 44100.0);
    std::vector<double> x(static_cast<size_t>(frames));
    for (int n = 0; n < frames; ++n) x[static_cast<size_t>(n)] = SineSample(n, amplitude);
    EXPECT_TRUE(testwav::Write(path, x, 1, 44100, testwav::Encoding::kFloat32));
    return path;
}

// Restores a chunk naming the file with the whole clip as region and presses Play after
// the restore's call, the job's first step.
void RestoreAndPressPlay(Session& session, const std::string& path)
{
    ASSERT_NE(session.plugin, nullptr);
    std::vector<uint8_t> chunk = WithPath(session.plugin->GetChunk(true), path);
    SetParamValue(chunk, kRegionStart, 0.0);
    SetParamValue(chunk, kRegionEnd, 1.0);
    ASSERT_TRUE(session.plugin->SetChunk(chunk, true));
    ASSERT_TRUE(session.ProcessIsSilent());
    session.Press(kPlay, 1.0f);
}

// The same, then runs the job to its first sound.
void LoadAndPlay(Session& session, const std::string& path)
{
    RestoreAndPressPlay(session, path);
    ASSERT_GT(session.CallsUntilSound(20000), 0);
}

TEST(RenderHost, SteadySinePlaysAtThreeQuartersOfItsLevel)
{
    // 6000 calls of 32 samples (4.4 s of audio, inside the 8 s clip) take the start-up
    // ramp, which advances once per sample, to 1 within rounding.
    Session session(32);
    const double amplitude = 0.5;
    LoadAndPlay(session, SineFile("sine_bin93", 8.0, amplitude));
    session.Press(kBlurPure, 1.0f);
    for (int call = 0; call < 6000; ++call) session.ProcessIsSilent();

    double sumSquares = 0.0;
    double difference = 0.0;
    const int calls = 1280; // 10 x 4096 samples: exactly 930 periods of the sine
    for (int call = 0; call < calls; ++call)
    {
        session.ProcessIsSilent();
        for (int n = 0; n < session.block; ++n)
        {
            const double l = session.buffer.left[static_cast<size_t>(n)];
            sumSquares += l * l;
            difference += std::fabs(l - session.buffer.right[static_cast<size_t>(n)]);
        }
    }
    const double rms = std::sqrt(sumSquares / (calls * session.block));
    // 0.75 A / sqrt(2) at unity "Level". The float outputs and the file's float samples
    // stay below 1e-6 relative; 1e-5 leaves room.
    EXPECT_NEAR(rms / (0.75 * amplitude / std::sqrt(2.0)), 1.0, 1e-5);
    EXPECT_EQ(difference, 0.0) << "a mono clip plays the same on both outputs";
}

// The start-up fade as a host hears it: playing from the job's end, 3 x 2205 samples on
// (three times the 50 ms fade; the ramp is then at 1 - 1e-9) every sample is within
// 0.1 % of full level at the host's small, usual and export block sizes alike. Output
// sample t is clip sample t - 3H times 0.75 once the frames are steady (from 6H on).
TEST(RenderHost, StartUpFadeEndsWithinThreeTimesItsLengthAtAnyBlockSize)
{
    constexpr int kHop = 1024;
    constexpr int kFade = 2205;
    const double amplitude = 0.5;
    const std::string path = SineFile("sine_fade", 5.0, amplitude);
    const int64_t job = kJobCalls;
    for (const int block : {64, 1024, 8192})
    {
        SCOPED_TRACE(block);
        Session session(block);
        RestoreAndPressPlay(session, path);
        if (HasFatalFailure()) return;
        session.Press(kBlurPure, 1.0f);
        for (int64_t call = 1; call < job; ++call)
            ASSERT_TRUE(session.ProcessIsSilent()) << "job call " << call;

        std::vector<double> played;
        while (played.size() < static_cast<size_t>(3 * kFade + 8192))
        {
            session.ProcessIsSilent();
            played.insert(played.end(), session.buffer.left.begin(), session.buffer.left.begin() + block);
        }
        double worst = 0.0;
        for (size_t t = 3 * kFade; t < played.size(); ++t)
            worst = std::max(
                worst, std::fabs(played[t] - 0.75 * SineSample(static_cast<int>(t) - 3 * kHop, amplitude)));
        // 0.1 % of the full level 0.75 A; float outputs add at most 3e-8 of it.
        EXPECT_LT(worst, 1e-3 * 0.75 * amplitude);
    }
}

TEST(RenderHost, RenderingALoadedClipAllocatesNothing)
{
    Session session(512);
    LoadAndPlay(session, SineFile("sine_short", 3.0, 0.4));
    // Parameter changes come from the host thread; only the process calls are counted.
    session.Press(kBlurNom, 0.2f); // 200 ms
    session.Press(kHEnab1, 1.0f);
    session.Press(kHEnab3, 1.0f);
    session.Press(kWEnab, 1.0f);
    session.Press(kWander, 0.5f);
    session.Press(kRateNom, 0.5f);
    hosttest::StereoBuffer<double> in(2048), out(2048);
    double energy = 0.0;
    auto run = [&](int calls)
    {
        for (int call = 0; call < calls; ++call)
        {
            const int frames = call % 7 == 6 ? 2048 : 100 + (call * 53) % 400;
            if (call % 2)
                session.ProcessIsSilent();
            else
                session.plugin->ProcessDouble(in.channels, out.channels, frames);
            energy += out.Peak(frames);
        }
    };
    run(200);
    testsupport::AllocationCounter::Start();
    energy = 0.0;
    run(3000);
    EXPECT_EQ(testsupport::AllocationCounter::Stop(), 0);
    EXPECT_GT(energy, 0.0) << "the counted calls rendered sound";
}
} // namespace

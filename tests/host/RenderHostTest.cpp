// The render path through the built plug-in, as a host drives it: a file restored from a
// program chunk, the job's silent calls, then playback. A steady sine on a bin centre
// plays at three quarters of its level, and rendering a loaded clip with blur, wander
// and all voices allocates nothing.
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
constexpr int kBlurPure = 18;
constexpr int kBlurNom = 8;
constexpr int kHEnab1 = 22;
constexpr int kHEnab3 = 24;
constexpr int kWander = 17;
constexpr int kWEnab = 39;
constexpr int kRateNom = 4;

// A mono float file of `seconds` holding a sine on bin 93 of the 4096-point analysis.
std::string SineFile(const char* name, double seconds, double amplitude)
{
    const std::string path = testwav::WorkDir(ZORVELT_TEST_WORK_DIR, "host-render") + "/" + name + ".wav";
    const int frames = static_cast<int>(seconds * 44100.0);
    std::vector<double> x(static_cast<size_t>(frames));
    for (int n = 0; n < frames; ++n) x[static_cast<size_t>(n)] = amplitude * std::sin(2 * kPi * 93.0 * n / 4096.0);
    EXPECT_TRUE(testwav::Write(path, x, 1, 44100, testwav::Encoding::kFloat32));
    return path;
}

// Restores a chunk naming the file, presses Play and runs the job to its first sound.
void LoadAndPlay(Session& session, const std::string& path)
{
    ASSERT_NE(session.plugin, nullptr);
    std::vector<uint8_t> chunk = WithPath(session.plugin->GetChunk(true), path);
    SetParamValue(chunk, kRegionStart, 0.0);
    SetParamValue(chunk, kRegionEnd, 1.0);
    ASSERT_TRUE(session.plugin->SetChunk(chunk, true));
    ASSERT_TRUE(session.ProcessIsSilent());
    session.Press(kPlay, 1.0f);
    ASSERT_GT(session.CallsUntilSound(20000), 0);
}

TEST(RenderHost, SteadySinePlaysAtThreeQuartersOfItsLevel)
{
    // Small blocks: the start-up ramp advances once per block, so 32-sample blocks
    // bring it to 1 - 2e-9 within 6000 calls (4.4 s of audio), inside the 8 s clip.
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
    // 0.75 A / sqrt(2) at unity "Level". The float outputs, the ramp's remainder (2e-9)
    // and the file's float samples stay below 1e-6 relative; 1e-5 leaves room.
    EXPECT_NEAR(rms / (0.75 * amplitude / std::sqrt(2.0)), 1.0, 1e-5);
    EXPECT_EQ(difference, 0.0) << "a mono clip plays the same on both outputs";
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
    auto run = [&](int calls) {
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

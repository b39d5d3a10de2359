// Two host threads on one instance, as DAWs run them: the audio thread processes blocks
// while another thread writes and reads parameters, gets and sets chunks, changes and
// names programs, sends MIDI and changes the block size. The instance lock serialises
// them; whatever the interleaving, every block is finite and bounded and the state the
// host finally saves reads back unchanged. Both threads run a fixed number of calls and
// never wait on each other, so the checks hold for any schedule. Run it under the thread
// sanitizer to see the races a schedule did not turn into a wrong result.

#include "RobustSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{

using hosting::HostedPlugin;
namespace Op = vst2::Op;

constexpr int64_t kClipFrames = 22050;

class RobustConcurrency : public ::testing::Test
{
protected:
    void SetUp() override
    {
        plugin = hosttest::LoadReadyPlugin(512);
        ASSERT_NE(plugin, nullptr);
        plugin->SetTransport(hosting::Transport::Stopped);
        fresh = plugin->GetChunk(true);
        clip = robust::WriteClip("robust-concurrency", kClipFrames);
        ASSERT_TRUE(robust::LoadClip(*plugin, fresh, clip));
        plugin->SetParameter(kPlay, 1.0f);
    }

    // The audio thread: `blocks` calls, float and double in turn; counts the bad blocks.
    void Audio(int blocks)
    {
        hosttest::StereoBuffer<float> in(1024), out(1024);
        hosttest::StereoBuffer<double> din(1024), dout(1024);
        for (int b = 0; b < blocks; ++b)
        {
            const int frames = 64 + (b * 97) % 960;
            double peak = 0.0;
            bool ok = true;
            if (b % 2)
            {
                plugin->Process(in.channels, out.channels, frames);
                ok = robust::FiniteWithin(out, frames, robust::kOutputBound, &peak);
            }
            else
            {
                plugin->ProcessDouble(din.channels, dout.channels, frames);
                ok = robust::FiniteWithin(dout, frames, robust::kOutputBound, &peak);
            }
            if (!ok) badBlocks.fetch_add(1);
            if (peak > 0.0) soundingBlocks.fetch_add(1);
        }
    }

    // The other thread: parameter traffic, chunks, programs, MIDI. Only raw dispatcher calls
    // where the hosting library would keep host-side state the audio thread reads.
    void Control(int operations, uint32_t seed)
    {
        std::mt19937 random(seed);
        for (int op = 0; op < operations; ++op)
        {
            const int index = static_cast<int>(random() % 52);
            switch (random() % 12)
            {
            case 0:
            case 1:
            case 2:
                plugin->SetParameter(index, static_cast<float>(random() % 1001) / 1000.0f);
                break;
            case 3:
                if (!(plugin->GetParameter(index) >= 0.0f && plugin->GetParameter(index) <= 1.0f))
                    badReads.fetch_add(1);
                (void)plugin->ParamDisplay(index);
                (void)plugin->ParamName(index);
                break;
            case 4:
            {
                const std::vector<uint8_t> state = plugin->GetChunk(true);
                // Half the time the same state (a reload), otherwise without a path (no load).
                plugin->SetChunk(random() % 2 ? state : chunktest::WithPath(state, ""), true);
                break;
            }
            case 5:
                (void)plugin->GetChunk(false);
                break;
            case 6:
                plugin->SetProgram(static_cast<int>(random() % 6));
                break;
            case 7:
                plugin->SetProgramName("concurrent " + std::to_string(op % 100));
                break;
            case 8:
                (void)plugin->ProgramName(static_cast<int>(random() % 6));
                break;
            case 9:
                plugin->SendMidi({{0, 0xE0, 0x00, 0x40}, {10, 0x90, 60, 100}, {20, 0xB0, 7, 100}});
                break;
            case 10:
                plugin->Dispatch(Op::SetBlockSize, 0, 64 + static_cast<intptr_t>(random() % 4000));
                break;
            default:
                plugin->SetParameter(kPause, 0.0f);
                plugin->SetParameter(kPlay, 1.0f);
                break;
            }
        }
    }

    std::unique_ptr<HostedPlugin> plugin;
    std::vector<uint8_t> fresh;
    std::string clip;
    std::atomic<int> badBlocks{0};
    std::atomic<int> soundingBlocks{0};
    std::atomic<int> badReads{0};
};

TEST_F(RobustConcurrency, AudioThreadAgainstParameterChunkAndProgramTraffic)
{
    std::thread audio([this] { Audio(3000); });
    std::thread control([this] { Control(3000, 5u); });
    audio.join();
    control.join();
    EXPECT_EQ(badBlocks.load(), 0);
    EXPECT_EQ(badReads.load(), 0);

    // After the traffic: the saved state reads back unchanged, and the clip plays.
    for (const bool program : {true, false})
    {
        const std::vector<uint8_t> saved = plugin->GetChunk(program);
        ASSERT_TRUE(plugin->SetChunk(saved, program));
        EXPECT_EQ(plugin->GetChunk(program), saved);
    }
    ASSERT_TRUE(robust::LoadClip(*plugin, fresh, clip));
    // The start-up ramp is at full level 50 ms in: the clip's 0.45 sine peaks near 0.34.
    EXPECT_GT(robust::PlayPeak(*plugin, 40), 0.2);
}

// Sample-rate changes and suspend / resume come from the host's main thread too; hosts
// should suspend first, but not all do.
TEST_F(RobustConcurrency, AudioThreadAgainstRateChangesAndSuspend)
{
    std::thread audio([this] { Audio(2000); });
    std::thread control(
        [this]
        {
            const float rates[] = {48000.0f, 44100.0f, 96000.0f, 0.0f, -1.0f, 22050.0f};
            for (int i = 0; i < 600; ++i)
            {
                plugin->Dispatch(Op::MainsChanged, 0, i % 2);
                plugin->Dispatch(Op::SetSampleRate, 0, 0, nullptr, rates[i % 6]);
                if (i % 50 == 0) plugin->SetChunk(chunktest::WithPath(fresh, clip), true);
                plugin->SetParameter(kPlay, 1.0f);
            }
        });
    audio.join();
    control.join();
    EXPECT_EQ(badBlocks.load(), 0);
}

// Hosts process different tracks on different threads: instances are created, loaded,
// played and closed side by side, sharing whatever the module keeps for all of them.
TEST(RobustInstances, InstancesOnTheirOwnThreads)
{
    const std::string clip = robust::WriteClip("robust-instances", kClipFrames);
    std::vector<uint8_t> fresh;
    {
        auto probe = hosttest::LoadReadyPlugin(512);
        ASSERT_NE(probe, nullptr);
        fresh = probe->GetChunk(true);
    }
    std::atomic<int> bad{0}, sounding{0}, failedLoads{0};
    auto run = [&](int lane)
    {
        for (int round = 0; round < 3; ++round)
        {
            std::string error;
            std::unique_ptr<HostedPlugin> plugin = HostedPlugin::Load(ZORVELT_PLUGIN_PATH, &error);
            if (!plugin)
            {
                failedLoads.fetch_add(1);
                return;
            }
            plugin->SetOfflineRendering(true); // each job ends in the call that finds it
            plugin->Open();
            plugin->SetSampleRate(lane % 2 ? 48000.0 : 44100.0);
            plugin->SetBlockSize(512);
            plugin->Resume();
            plugin->SetTransport(hosting::Transport::Stopped);
            if (!plugin->SetChunk(chunktest::WithPath(fresh, clip), true)) failedLoads.fetch_add(1);
            hosttest::StereoBuffer<float> in(512), out(512);
            for (int b = 0; b < 150; ++b)
            {
                if (b == 30) plugin->SetParameter(kPlay, 1.0f);
                plugin->Process(in.channels, out.channels, 512);
                double peak = 0.0;
                if (!robust::FiniteWithin(out, 512, robust::kOutputBound, &peak)) bad.fetch_add(1);
                if (peak > 0.0) sounding.fetch_add(1);
            }
        }
    };
    std::vector<std::thread> lanes;
    for (int lane = 0; lane < 4; ++lane) lanes.emplace_back(run, lane);
    for (std::thread& lane : lanes) lane.join();
    EXPECT_EQ(failedLoads.load(), 0);
    EXPECT_EQ(bad.load(), 0);
    EXPECT_GT(sounding.load(), 0);
}

#if GTEST_HAS_DEATH_TEST
// A quitting host's process: an instance starts loading `clip` and after `waitMs` the
// process exits with the instance still open. The host's own exit handler, registered
// first and so run after the plug-in's, takes a while, as a host's clean-up does: the
// worker goes on analysing meanwhile.
[[noreturn]] void ExitWhileLoading(const std::string& clip, int waitMs)
{
    std::atexit([] { std::this_thread::sleep_for(std::chrono::milliseconds(300)); });
    std::unique_ptr<HostedPlugin> plugin = hosttest::LoadReadyPlugin(512);
    if (!plugin) std::_Exit(2);
    if (!plugin->SetChunk(chunktest::WithPath(plugin->GetChunk(true), clip), true)) std::_Exit(3);
    std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
    [[maybe_unused]] HostedPlugin* leftOpen = plugin.release(); // as the quitting host leaves it
    std::exit(0);
}

// Hosts that quit without closing their plug-ins: the process exits while an instance's
// worker is still analysing a long clip. The module's exit-time clean-up must leave the
// worker nothing freed to touch, whatever point of the job the exit meets.
TEST(RobustInstances, ProcessExitsWhileAJobRuns)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string clip = robust::WriteClip("robust-exit", 44100 * 20);
    for (int waitMs : {0, 2, 10})
    {
        SCOPED_TRACE(waitMs);
        EXPECT_EXIT(ExitWhileLoading(clip, waitMs), ::testing::ExitedWithCode(0), "");
    }
}
#endif

} // namespace

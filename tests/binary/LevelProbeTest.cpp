// The process-level probe the optional host checks load into real hosts, driven by our own
// VST 2 host, whose answers are known: it must log each change of the answer once, with
// the transport state it saw, count every process call by its answer on close, and play
// silence. Its log is the only evidence those checks give, so it is checked here.
#include "HostSupport.h"
#include "support/TestWav.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{

void SetLogPath(const std::string& path)
{
#ifdef _WIN32
    _putenv_s("ZORVELT_PROBE_LOG", path.c_str());
#else
    setenv("ZORVELT_PROBE_LOG", path.c_str(), 1);
#endif
}

// The log's lines with their timestamp and process id cut off.
std::vector<std::string> Entries(const std::string& path)
{
    std::vector<std::string> entries;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line))
    {
        std::istringstream fields(line);
        std::string stamp, pid, rest;
        fields >> stamp >> pid;
        std::getline(fields >> std::ws, rest);
        EXPECT_EQ(pid.rfind("pid=", 0), 0u) << line;
        entries.push_back(rest);
    }
    return entries;
}

bool Has(const std::vector<std::string>& entries, const std::string& entry)
{
    for (const std::string& e : entries)
        if (e == entry) return true;
    return false;
}

TEST(LevelProbe, LogsEachChangeOfTheAnswerOnceAndCountsTheCalls)
{
    const std::string path = testwav::WorkDir(ZORVELT_TEST_WORK_DIR, "LevelProbe") + "/levels.log";
    std::remove(path.c_str());
    SetLogPath(path);
    {
        auto probe = hosttest::LoadPlugin(ZORVELT_LEVEL_PROBE_PATH);
        ASSERT_NE(probe, nullptr);
        probe->SetOfflineRendering(false); // the suites' loader starts offline, as an export
        probe->Open();
        probe->SetSampleRate(48000);
        probe->SetBlockSize(256);
        probe->Resume();
        hosttest::StereoBuffer<float> out(256, 0.5f);
        for (int i = 0; i < 3; ++i) probe->Process(nullptr, out.channels, 256); // realtime, playing
        EXPECT_EQ(out.Peak(256), 0.0);
        probe->SetTransport(hosting::Transport::Stopped);
        probe->Process(nullptr, out.channels, 256); // realtime, stopped
        probe->SetTransport(hosting::Transport::Playing);
        probe->SetOfflineRendering(true);
        probe->Process(nullptr, out.channels, 128); // offline, playing
        probe->Process(nullptr, out.channels, 128);
        probe->SetOfflineRendering(false);
        probe->Process(nullptr, out.channels, 256); // realtime again: the same answer as before
        probe->Close();
    }
    SetLogPath("");
    const std::vector<std::string> entries = Entries(path);
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.front(), "loaded");
    EXPECT_TRUE(Has(entries, "process level=2 playing=1 frames=256 call=1"));
    EXPECT_TRUE(Has(entries, "process level=2 playing=0 frames=256 call=4"));
    EXPECT_TRUE(Has(entries, "process level=4 playing=1 frames=128 call=5"));
    EXPECT_TRUE(Has(entries, "process level=2 playing=1 frames=256 call=7"));
    // Set-up calls come outside process calls, where our host answers "user".
    EXPECT_TRUE(Has(entries, "dispatch opcode=12 value=1 level=1"));
    EXPECT_EQ(entries.back(), "close calls=7 level0=0 level1=0 level2=5 level3=0 level4=2 other=0");
    int processLines = 0;
    for (const std::string& e : entries)
        if (e.rfind("process ", 0) == 0) ++processLines;
    EXPECT_EQ(processLines, 4) << "a repeated answer was logged again";
}

TEST(SoundProbe, PassesItsInputAndLogsEachChangeOfWhatItHolds)
{
    const std::string path = testwav::WorkDir(ZORVELT_TEST_WORK_DIR, "SoundProbe") + "/sound.log";
    std::remove(path.c_str());
    SetLogPath(path);
    {
        auto probe = hosttest::LoadPlugin(ZORVELT_SOUND_PROBE_PATH);
        ASSERT_NE(probe, nullptr);
        probe->SetOfflineRendering(false);
        EXPECT_EQ(probe->NumInputs(), 2);
        EXPECT_EQ(probe->NumOutputs(), 2);
        probe->Open();
        probe->SetSampleRate(48000);
        probe->SetBlockSize(64);
        probe->Resume();
        hosttest::StereoBuffer<float> in(64), out(64, 0.5f);
        probe->Process(in.channels, out.channels, 64); // silent
        probe->Process(in.channels, out.channels, 64);
        EXPECT_EQ(out.Peak(64), 0.0);
        in.right[10] = -0.0005f; // quiet: below -60 dBFS
        probe->Process(in.channels, out.channels, 64);
        EXPECT_EQ(out.right[10], -0.0005f);
        in.left[63] = 0.25f; // sound
        probe->Process(in.channels, out.channels, 64);
        probe->Process(in.channels, out.channels, 64);
        EXPECT_EQ(out.left[63], 0.25f);
        EXPECT_EQ(out.Peak(64), 0.25);
        in.Fill(0.0f);
        probe->Process(in.channels, out.channels, 64); // silent again
        probe->Close();
    }
    SetLogPath("");
    std::vector<std::string> inputs;
    for (const std::string& e : Entries(path))
        if (e.rfind("input ", 0) == 0) inputs.push_back(e);
    const std::vector<std::string> expected = {
        "input state=silent peak=0 frames=64 call=1",
        "input state=quiet peak=0.0005 frames=64 call=3",
        "input state=sound peak=0.25 frames=64 call=4",
        "input state=silent peak=0 frames=64 call=6",
    };
    EXPECT_EQ(inputs, expected);
}

} // namespace

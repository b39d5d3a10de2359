// Loading a file as a host restores a project: a program chunk that names the file, then
// process calls. The suites' host renders offline, so the call that finds the job waits
// for it and ends it, silent; Play then sounds from the region start after one hop of
// silence. A live host's calls never wait: the job ends in a later call, and what plays
// after it is the same. Bad paths keep the old clip playing.

#include "ChunkSupport.h"
#include "support/AllocationCounter.h"
#include "support/TestWav.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace
{

using namespace chunktest;

std::string Dir()
{
    return testwav::WorkDir(ZORVELT_TEST_WORK_DIR, "host-load");
}

struct LoadRow
{
    const char* name;
    int64_t sourceFrames; // T
    int channels;
    int rate;
    testwav::Encoding encoding;
    int64_t silentLead; // frames of silence before the signal
    int64_t length;     // L, at 44100 Hz
    double regionStart;
    bool soundAtOnce; // the region starts where the file sounds
};

// The test signal of testwav after `silentLead` frames of exact zeros.
std::string WriteRowFile(const LoadRow& row)
{
    const std::string path = Dir() + "/" + row.name + ".wav";
    std::vector<double> samples(static_cast<size_t>(row.silentLead * row.channels), 0.0);
    const std::vector<double> signal =
        testwav::Signal(row.sourceFrames - row.silentLead, row.channels, row.rate);
    samples.insert(samples.end(), signal.begin(), signal.end());
    EXPECT_TRUE(testwav::Write(path, samples, row.channels, row.rate, row.encoding));
    return path;
}

void PrintTo(const LoadRow& row, std::ostream* out)
{
    *out << row.name;
}

class LoadThroughChunkTest : public ::testing::TestWithParam<LoadRow>
{
};

// With Play pressed during the job, the calls are: the job's calls (silent), two calls of
// 512 samples that read the first, silent hop after the job-end reset, then sound.
TEST_P(LoadThroughChunkTest, TakesTheJobsCallsInSilenceThenPlaysFromTheRegionStart)
{
    const LoadRow& row = GetParam();
    const std::string path = WriteRowFile(row);

    Session session;
    ASSERT_NE(session.plugin, nullptr);
    std::vector<uint8_t> chunk = WithPath(session.plugin->GetChunk(true), path);
    SetParamValue(chunk, kRegionStart, row.regionStart);
    ASSERT_TRUE(session.plugin->SetChunk(chunk, true));

    ASSERT_TRUE(session.ProcessIsSilent()); // the restore is over after this call
    session.Press(kPlay, 1.0f);
    const int64_t job = kJobCalls;
    const int first = session.CallsUntilSound(static_cast<int>(job) + 400);
    if (row.soundAtOnce)
    {
        EXPECT_EQ(first + 1, job + 3);
    }
    else
    {
        // The first second is silent: frames before 40 (of 43 frames per second) hold
        // nothing else, and each takes two 512-sample calls to play.
        EXPECT_GT(first + 1, job + 3 + 2 * 40);
    }
    ASSERT_GT(first, 0);
    // The signal is heard, not only a stray sample: the start-up ramp advances once per
    // sample and is at full level 50 ms in, so over the next 40 blocks a signal of
    // amplitude 0.5 peaks near three quarters of it, well above 0.2.
    double peak = 0.0;
    for (int i = 0; i < 40; ++i)
    {
        session.ProcessIsSilent();
        peak = std::max(peak, session.buffer.Peak(session.block));
    }
    EXPECT_GT(peak, 0.2);
    EXPECT_LT(peak, 4.0);
    EXPECT_EQ(Path(session.plugin->GetChunk(true)), path);
}

using testwav::Encoding;
INSTANTIATE_TEST_SUITE_P(
    Files, LoadThroughChunkTest,
    ::testing::Values(
        LoadRow{"stereo_44k_pcm16", 57330, 2, 44100, Encoding::kPcm16, 0, 57330, 0.0, true},
        LoadRow{"mono_48k_float", 43200, 1, 48000, Encoding::kFloat32, 0, 39690, 0.0, true},
        LoadRow{"late_signal_region_half", 88200, 2, 44100, Encoding::kPcm16, 44100, 88200, 0.5, true},
        LoadRow{"late_signal_region_whole", 88200, 2, 44100, Encoding::kPcm16, 44100, 88200, 0.0, false}),
    [](const ::testing::TestParamInfo<LoadRow>& info) { return std::string(info.param.name); });

// A 44-byte header whose data chunk claims 0xFFFFFFF0 bytes of 16-bit stereo at 44.1 kHz and
// ends where they would begin: what a program streaming WAV to a pipe, or one stopped while
// recording, leaves behind.
std::string WriteHeaderClaimingGigabytes()
{
    std::vector<uint8_t> header;
    auto tag = [&](const char* four) { header.insert(header.end(), four, four + 4); };
    auto field = [&](uint32_t value, int bytes)
    {
        for (int k = 0; k < bytes; ++k) header.push_back(static_cast<uint8_t>(value >> (8 * k)));
    };
    tag("RIFF");
    field(36, 4);
    tag("WAVE");
    tag("fmt ");
    field(16, 4);
    field(1, 2);      // PCM
    field(2, 2);      // channels
    field(44100, 4);  // rate
    field(176400, 4); // byte rate
    field(4, 2);      // block align
    field(16, 2);     // bits
    tag("data");
    field(0xFFFFFFF0, 4);
    const std::string path = Dir() + "/claims-4-gib.wav";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    EXPECT_NE(file, nullptr);
    if (file)
    {
        EXPECT_EQ(std::fwrite(header.data(), 1, header.size(), file), header.size());
        std::fclose(file);
    }
    return path;
}

// Before the loader counted the frames a file holds, this state made the plug-in fill
// 1.07 G silent frames, 160 KB a call, until the host's machine ran out of memory.
TEST(LoadClaimedLength, StateNamingAHeaderThatClaimsGigabytesLoadsNothingAndStaysSmall)
{
    Session session;
    ASSERT_NE(session.plugin, nullptr);
    const std::string path = WriteHeaderClaimingGigabytes();
    const std::vector<uint8_t> chunk = WithPath(session.plugin->GetChunk(true), path);
    testsupport::AllocationCounter::Start();
    ASSERT_TRUE(session.plugin->SetChunk(chunk, true));
    session.Press(kPlay, 1.0f);
    EXPECT_EQ(session.CallsUntilSound(3000), 0);
    const long long bytes = testsupport::AllocationCounter::Bytes();
    testsupport::AllocationCounter::Stop();
#ifndef _WIN32 // the Windows plug-in's heap is its own C++ runtime's: not counted here
    EXPECT_LT(bytes, 1 << 20);
#else
    (void)bytes;
#endif
    EXPECT_EQ(Path(session.plugin->GetChunk(true)), path);
}

class LoadedSession : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(session.plugin, nullptr);
        path = Dir() + "/playing.wav";
        ASSERT_TRUE(testwav::Write(path, testwav::Signal(22050, 2, 44100), 2, 44100));
        chunk = WithPath(session.plugin->GetChunk(true), path);
        ASSERT_TRUE(session.plugin->SetChunk(chunk, true));
        ASSERT_TRUE(session.ProcessIsSilent());
        session.Press(kPlay, 1.0f);
        ASSERT_EQ(session.CallsUntilSound(200) + 1, kJobCalls + 3);
    }

    Session session;
    std::string path;
    std::vector<uint8_t> chunk;
};

TEST_F(LoadedSession, EmptyPathLoadsNothingAndTheClipPlaysOn)
{
    ASSERT_TRUE(session.plugin->SetChunk(WithPath(chunk, ""), true));
    EXPECT_TRUE(session.ProcessIsSilent()); // the restore leaves the transport stopped
    session.Press(kPlay, 1.0f);
    // No job, so no job's calls: the restore's "FFT_Size" reaction set up the frames again,
    // which costs one silent hop (two calls), and the same clip plays on.
    EXPECT_EQ(session.CallsUntilSound(10), 3);
    EXPECT_EQ(PathLength(session.plugin->GetChunk(true)), 0);
}

// A path that cannot be loaded, or a file that holds no frames, ends its job in one call:
// the job-end reset, then one hop of silence, then the clip that was loaded before sounds
// again.
TEST_F(LoadedSession, UnloadablePathsKeepTheOldClipPlaying)
{
    const std::string dir = Dir();
    std::vector<std::string> paths = {dir + "/missing.wav", dir, dir + "/text.wav",
                                      WriteHeaderClaimingGigabytes()};
    {
        std::FILE* file = std::fopen((dir + "/text.wav").c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fputs("not a sound file", file);
        std::fclose(file);
    }
#ifndef _WIN32
    const std::string fifo = dir + "/fifo.wav";
    ::unlink(fifo.c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    paths.push_back(fifo); // must not wait for a writer
#endif
    for (const std::string& bad : paths)
    {
        SCOPED_TRACE(bad);
        ASSERT_TRUE(session.plugin->SetChunk(WithPath(chunk, bad), true));
        EXPECT_TRUE(session.ProcessIsSilent()); // the job's one step
        session.Press(kPlay, 1.0f);
        EXPECT_EQ(session.CallsUntilSound(20), 3);
        EXPECT_EQ(Path(session.plugin->GetChunk(true)), bad); // the restored path is kept
    }
}

TEST_F(LoadedSession, RestoringAPlayingStateLeavesTheTransportStopped)
{
    // Saved while playing: "Play" is on in the chunk.
    const std::vector<uint8_t> playing = session.plugin->GetChunk(true);
    ASSERT_EQ(Param(playing, kPlay), 1.0);

    Session other;
    ASSERT_NE(other.plugin, nullptr);
    ASSERT_TRUE(other.plugin->SetChunk(playing, true));
    EXPECT_EQ(other.CallsUntilSound(kJobCalls + 100), 0);
    other.Press(kPlay, 1.0f);
    EXPECT_GT(other.CallsUntilSound(10), 0);
}

TEST_F(LoadedSession, RestoringAPausedStateLeavesTheTransportPaused)
{
    session.Press(kPause, 1.0f);
    const std::vector<uint8_t> paused = session.plugin->GetChunk(true);
    ASSERT_EQ(Param(paused, kPause), 1.0);

    Session other;
    ASSERT_NE(other.plugin, nullptr);
    ASSERT_TRUE(other.plugin->SetChunk(paused, true));
    EXPECT_EQ(other.CallsUntilSound(kJobCalls + 20), 0);
    other.Press(kPlay, 1.0f); // paused, not stopped: Play alone does not start it
    EXPECT_EQ(other.CallsUntilSound(20), 0);
    other.Press(kPause, 0.0f);
    EXPECT_GT(other.CallsUntilSound(10), 0);
}

// Offline (an export), a job started before call k ends in call k, whatever the block
// size; live, the calls return at once while the worker analyses, the job ends in a later
// call, and from then on both play the same samples.
TEST(LoadLevels, OfflineTheJobEndsInTheCallThatFindsItLiveLaterWithTheSameSound)
{
    const std::string path = Dir() + "/levels.wav";
    ASSERT_TRUE(testwav::Write(path, testwav::Signal(3 * 44100, 2, 44100), 2, 44100));
    auto report = [](Session& session)
    {
        PlayReport r;
        EXPECT_TRUE(session.plugin->QueryPlayReport(&r));
        return r;
    };
    auto afterJob = [](Session& session, int calls)
    {
        std::vector<float> out;
        for (int i = 0; i < calls; ++i)
        {
            session.ProcessIsSilent();
            for (int c = 0; c < 2; ++c)
                out.insert(out.end(), session.buffer.channels[c], session.buffer.channels[c] + session.block);
        }
        return out;
    };
    for (const int block : {64, 1024, 8192})
    {
        SCOPED_TRACE(block);
        Session offline(block);
        ASSERT_NE(offline.plugin, nullptr);
        const std::vector<uint8_t> chunk = WithPath(offline.plugin->GetChunk(true), path);
        ASSERT_TRUE(offline.plugin->SetChunk(chunk, true));
        offline.Press(kPlay, 1.0f);
        EXPECT_EQ(report(offline).jobBusy, 1);
        EXPECT_TRUE(offline.ProcessIsSilent());
        const PlayReport done = report(offline);
        EXPECT_EQ(done.jobBusy, 0);
        EXPECT_EQ(done.frameCount, (3 * 44100 + 1023) / 1024);
        const std::vector<float> offlineSound = afterJob(offline, 8 * 8192 / block);

        Session live(block);
        ASSERT_NE(live.plugin, nullptr);
        live.plugin->SetOfflineRendering(false);
        ASSERT_TRUE(live.plugin->SetChunk(chunk, true));
        live.Press(kPlay, 1.0f);
        // Calls as a live host makes them, until the job ends (a minute at most: the
        // worker takes a fraction of a second).
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (report(live).jobBusy && std::chrono::steady_clock::now() < giveUp)
        {
            ASSERT_TRUE(live.ProcessIsSilent());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(report(live).jobBusy, 0) << "the job ended in a live call";
        EXPECT_EQ(afterJob(live, 8 * 8192 / block), offlineSound);
    }
}

} // namespace

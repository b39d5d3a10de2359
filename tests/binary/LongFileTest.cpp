// A file that fills a 32-bit host's memory. A stereo minute at 44.1 kHz takes about 47 MB
// as a clip (its samples and spectrograph columns; the spectra are made as playback needs
// them), so 25 minutes fit the 2 GB a 32-bit process has once, but not twice: restored
// again into the same instance, the file is read into the spare slot beside the clip that
// plays, the load runs out of memory and ends like a read failure, and the clip plays on
// with its state. Only a 32-bit build can show it (a 64-bit one simply holds both).

#include "ChunkSupport.h"
#include "support/TestWav.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace
{

using namespace chunktest;

constexpr int64_t kFrames = 25 * 60 * 44100;

// How the last job ended, from the play report.
PlayReport Report(Session& session)
{
    PlayReport report;
    EXPECT_TRUE(session.plugin->QueryPlayReport(&report));
    return report;
}

// The whole file is the clip, every frame of it.
void ExpectWholeClip(Session& session)
{
    const PlayReport report = Report(session);
    EXPECT_EQ(report.clipLength, kFrames);
    EXPECT_EQ(report.frameCount, CeilDiv(kFrames, 1024));
}

// Calls until the first sound (at most the whole job's and a few hops' more), then
// checks that the next `calls` calls all sound too: the clip plays on.
int PlaysAfterTheJob(Session& session, int calls)
{
    const int first = session.CallsUntilSound(static_cast<int>(kJobCalls) + 400);
    if (first == 0) return 0;
    for (int call = 0; call < calls; ++call)
        if (session.ProcessIsSilent()) return 0;
    return first;
}

TEST(LongFileOn32BitHost, TwentyFiveStereoMinutesFitOnceAndALoadBesideThemRunsOutOfMemory)
{
    if (sizeof(void*) != 4) GTEST_SKIP() << "a 64-bit process holds both clips";
    const std::string path =
        testwav::WorkDir(ZORVELT_TEST_WORK_DIR, "host-long") + "/twenty-five-minutes.wav";
    ASSERT_TRUE(testwav::WriteSignal(path, kFrames, 2, 44100));

    std::vector<uint8_t> saved;
    {
        Session session;
        ASSERT_NE(session.plugin, nullptr);
        ASSERT_TRUE(session.plugin->SetChunk(WithPath(session.plugin->GetChunk(true), path), true));
        ASSERT_TRUE(session.ProcessIsSilent()); // the restore is over after this call
        session.Press(kPlay, 1.0f);
        ASSERT_GT(PlaysAfterTheJob(session, 200), 0);
        EXPECT_EQ(Report(session).jobEnd, kJobEndComplete);
        ExpectWholeClip(session);

        saved = session.plugin->GetChunk(true);
        EXPECT_EQ(Path(saved), path);

        // Restored into the same instance, the file is read into the spare slot beside
        // the clip that fills memory: that load runs out of memory and ends like a read
        // failure, and the clip that was playing plays on, whole.
        ASSERT_TRUE(session.plugin->SetChunk(saved, true));
        ASSERT_TRUE(session.ProcessIsSilent());
        EXPECT_EQ(Report(session).jobEnd, kJobEndNoMemory);
        ExpectWholeClip(session);
        session.Press(kPlay, 1.0f);
        EXPECT_GT(PlaysAfterTheJob(session, 200), 0);
        EXPECT_EQ(session.plugin->GetChunk(true), saved);
    }

    // The project opened again in a new instance: the same file, the whole clip.
    Session reopened;
    ASSERT_NE(reopened.plugin, nullptr);
    ASSERT_TRUE(reopened.plugin->SetChunk(saved, true));
    ASSERT_TRUE(reopened.ProcessIsSilent());
    reopened.Press(kPlay, 1.0f);
    EXPECT_GT(PlaysAfterTheJob(reopened, 200), 0);
    EXPECT_EQ(Report(reopened).jobEnd, kJobEndComplete);
    ExpectWholeClip(reopened);
    EXPECT_EQ(reopened.plugin->GetChunk(true), saved);
    std::remove(path.c_str());
}

} // namespace

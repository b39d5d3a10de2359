// A file longer than a 32-bit host can analyse. A stereo minute at 44.1 kHz takes
// about 220 MB as a clip with its frames, so 12 minutes do not fit the 2 GB a 32-bit
// process has: the analysis runs out of memory part of the way through, the job ends
// with the frames made so far, and the plug-in plays those and keeps its state. Only a
// 32-bit build can show it (a 64-bit one simply holds the whole clip).

#include "ChunkSupport.h"
#include "support/TestWav.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace
{

using namespace chunktest;

constexpr int64_t kFrames = 12 * 60 * 44100;

// How the last job ended, from the play report.
PlayReport Report(Session& session)
{
    PlayReport report;
    EXPECT_TRUE(session.plugin->QueryPlayReport(&report));
    return report;
}

// The whole file was read (there was no clip before it to play), and the frame stage
// ended early: memory ran out, not the clip.
void ExpectWholeFileAndEarlyFrames(Session& session)
{
    const PlayReport report = Report(session);
    EXPECT_EQ(report.jobEnd, kJobEndNoMemory);
    EXPECT_EQ(report.clipLength, kFrames);
    EXPECT_GT(report.frameCount, 0);
    EXPECT_LT(report.frameCount, CeilDiv(kFrames, 1024));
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

TEST(LongFileOn32BitHost, TwelveStereoMinutesEndTheJobEarlyPlayWhatItMadeAndKeepTheState)
{
    if (sizeof(void*) != 4) GTEST_SKIP() << "a 64-bit process holds the whole clip";
    const std::string path = testwav::WorkDir(ZORVELT_TEST_WORK_DIR, "host-long") + "/twelve-minutes.wav";
    ASSERT_TRUE(testwav::WriteSignal(path, kFrames, 2, 44100));

    std::vector<uint8_t> saved;
    {
        Session session;
        ASSERT_NE(session.plugin, nullptr);
        ASSERT_TRUE(session.plugin->SetChunk(WithPath(session.plugin->GetChunk(true), path), true));
        ASSERT_TRUE(session.ProcessIsSilent()); // the restore is over after this call
        session.Press(kPlay, 1.0f);
        const int first = PlaysAfterTheJob(session, 200);
        ASSERT_GT(first, 0) << "the frames made before memory ran out are played";
        ExpectWholeFileAndEarlyFrames(session);

        saved = session.plugin->GetChunk(true);
        EXPECT_EQ(Path(saved), path);

        // Restored into the same instance, the file is read into the spare slot beside
        // the clip that fills memory: that load runs out of memory and ends like a read
        // failure, and the clip that was playing plays on.
        ASSERT_TRUE(session.plugin->SetChunk(saved, true));
        ASSERT_TRUE(session.ProcessIsSilent());
        EXPECT_EQ(Report(session).jobEnd, kJobEndNoMemory);
        session.Press(kPlay, 1.0f);
        EXPECT_GT(PlaysAfterTheJob(session, 200), 0);
        EXPECT_EQ(session.plugin->GetChunk(true), saved);
    }

    // The project opened again in a new instance: the same file, the same outcome.
    Session reopened;
    ASSERT_NE(reopened.plugin, nullptr);
    ASSERT_TRUE(reopened.plugin->SetChunk(saved, true));
    ASSERT_TRUE(reopened.ProcessIsSilent());
    reopened.Press(kPlay, 1.0f);
    EXPECT_GT(PlaysAfterTheJob(reopened, 200), 0);
    ExpectWholeFileAndEarlyFrames(reopened);
    EXPECT_EQ(reopened.plugin->GetChunk(true), saved);
    std::remove(path.c_str());
}

} // namespace

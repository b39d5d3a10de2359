#include "PluginRig.h"

#include "analysis/FftBufferList.h"

namespace
{

// The render follows the host's transport only while a clip is loaded.
class TransportTest : public PluginTest
{
protected:
    TransportTest() { GiveSilentClip(4096); }

    void Press(int idx) { EditorWrite(idx, 1); }
    void Release(int idx) { EditorWrite(idx, 0); }
    // One block with the host reporting `playing`.
    void HostBlock(bool playing)
    {
        plug.hostPlaying = playing;
        Block();
    }
    int State() const { return plug.mTransport.state; }
};

TEST_F(TransportTest, StateRule)
{
    struct Row
    {
        bool pause, play, hostSync, hostPlaying;
        int state;
    };
    const Row rows[] = {
        {false, false, false, false, kStopped}, {false, true, false, false, kPlaying},
        {false, false, true, false, kStopped},  {false, false, true, true, kPlaying},
        {false, false, false, true, kStopped},  {true, true, false, false, kPaused},
        {true, false, true, true, kPaused},     {true, false, false, false, kPaused},
    };
    for (const Row& r : rows)
    {
        plug.mTransport.pause = r.pause;
        plug.mTransport.play = r.play;
        plug.mTransport.hostSync = r.hostSync;
        plug.mTransport.hostPlaying = r.hostPlaying;
        plug.ApplyTransportRule();
        EXPECT_EQ(State(), r.state) << r.pause << r.play << r.hostSync << r.hostPlaying;
    }
}

TEST_F(TransportTest, PlayAndStop)
{
    Press(kPlay);
    EXPECT_EQ(State(), kPlaying);
    EXPECT_EQ(plug.mPlaySwitch->GetValue(), 1.0);
    Release(kStop); // a released contact does nothing
    EXPECT_EQ(State(), kPlaying);
    Press(kStop);
    EXPECT_EQ(State(), kStopped);
    EXPECT_FALSE(plug.mTransport.play);
    EXPECT_EQ(plug.mPlaySwitch->GetValue(), 0.0);
}

TEST_F(TransportTest, HostSyncWithTheHostStartingAndStopping)
{
    Press(kHostSync);
    HostBlock(false);
    Press(kPlay);
    EXPECT_EQ(State(), kPlaying);
    EXPECT_FALSE(plug.mPlaySwitch->IsGrayed());

    HostBlock(true); // the host starts: it now keeps playback going
    EXPECT_EQ(State(), kPlaying);
    EXPECT_FALSE(plug.mTransport.play);
    EXPECT_TRUE(plug.mPlaySwitch->IsGrayed());
    EXPECT_EQ(plug.mPlaySwitch->GetValue(), 0.0);

    HostBlock(true);
    EXPECT_EQ(State(), kPlaying);

    HostBlock(false);
    EXPECT_EQ(State(), kStopped);
    EXPECT_FALSE(plug.mPlaySwitch->IsGrayed());
}

TEST_F(TransportTest, HostStartingStopsAnUnsyncedPlugIn)
{
    HostBlock(false);
    Press(kPlay);
    HostBlock(false);
    EXPECT_EQ(State(), kPlaying);
    HostBlock(true);
    EXPECT_EQ(State(), kStopped);
    EXPECT_EQ(plug.mPlaySwitch->GetValue(), 0.0);
    EXPECT_FALSE(plug.mPlaySwitch->IsGrayed());
    // Play again while the host keeps running: the plug-in plays.
    Press(kPlay);
    HostBlock(true);
    EXPECT_EQ(State(), kPlaying);
}

TEST_F(TransportTest, WithoutAClipTheHostStartIsNotFollowed)
{
    plug.mClips[plug.mCurrentClip].Clear();
    HostBlock(false);
    Press(kPlay);
    HostBlock(true);
    EXPECT_EQ(State(), kPlaying);
    EXPECT_TRUE(plug.mTransport.play);
}

TEST_F(TransportTest, HostWithoutTimeInformationPlaysContinuouslyWithSync)
{
    // A host that gives no time information counts as playing in every block.
    Press(kHostSync);
    for (int i = 0; i < 5; ++i)
    {
        HostBlock(true);
        EXPECT_EQ(State(), kPlaying) << i;
    }
}

TEST_F(TransportTest, HostSyncReleasesThePlayLatch)
{
    Press(kPlay);
    Press(kHostSync);
    EXPECT_FALSE(plug.mTransport.play);
    EXPECT_EQ(State(), kStopped); // host not playing yet
    Release(kHostSync);
    EXPECT_EQ(State(), kStopped);
}

TEST_F(TransportTest, PauseWhileStoppedAndWhilePlaying)
{
    Press(kPause);
    EXPECT_EQ(State(), kPaused);
    EXPECT_EQ(plug.mPauseSwitch->GetValue(), 1.0);
    Release(kPause);
    EXPECT_EQ(State(), kStopped);

    Press(kPlay);
    plug.mPlayPosition = 12.25;
    Press(kPause);
    EXPECT_EQ(State(), kPaused);
    Release(kPause);
    EXPECT_EQ(State(), kPlaying);
    EXPECT_EQ(plug.mPlayPosition, 12.25);
}

TEST_F(TransportTest, StopWhilePausedReleasesTheLatchOnly)
{
    Press(kPlay);
    Press(kPause);
    Press(kStop);
    EXPECT_EQ(State(), kPaused);
    EXPECT_FALSE(plug.mTransport.play);
    Release(kPause);
    EXPECT_EQ(State(), kStopped);
}

TEST_F(TransportTest, RestoreNeverStartsPlaybackButKeepsPause)
{
    struct Row
    {
        double play, pause;
        int state;
    };
    for (const Row r : {Row{1, 0, kStopped}, Row{1, 1, kPaused}, Row{0, 1, kPaused}})
    {
        SCOPED_TRACE(std::to_string(r.play) + " " + std::to_string(r.pause));
        plug.GetParam(kPlay)->Set(r.play);
        plug.GetParam(kPause)->Set(r.pause);
        plug.mPauseSwitch->SetValueFromPlug(0.5);
        plug.mRestoring = true;
        plug.NotifyAllParameterChanges();
        EXPECT_EQ(State(), r.state);
        EXPECT_FALSE(plug.mTransport.play);
        EXPECT_EQ(plug.mTransport.pause, r.pause > 0.5);
        // "HostSync" refreshes the buttons even during a restore; Play shows the released latch.
        EXPECT_EQ(plug.mPlaySwitch->GetValue(), 0.0);

        HostBlock(false); // the next block ends the restore and refreshes the buttons
        EXPECT_FALSE(plug.mRestoring);
        EXPECT_EQ(plug.mPlaySwitch->GetValue(), 0.0);
        EXPECT_EQ(plug.mPauseSwitch->GetValue(), r.pause);
        EXPECT_EQ(State(), r.state);
    }
}

TEST_F(TransportTest, ProgramChunkSavedWhilePlayingRestoresStopped)
{
    Press(kPlay);
    ASSERT_EQ(State(), kPlaying);
    void* data = nullptr;
    const int size = plug.GetChunkForHost(&data, false);
    ASSERT_GT(size, 0);
    const std::vector<char> saved(static_cast<const char*>(data), static_cast<const char*>(data) + size);
    ASSERT_TRUE(plug.SetChunkFromHost(saved.data(), size, false));
    EXPECT_EQ(State(), kStopped);
    EXPECT_TRUE(plug.mRestoring);
    HostBlock(false);
    EXPECT_EQ(State(), kStopped);
    EXPECT_EQ(plug.mPlaySwitch->GetValue(), 0.0);
}

TEST_F(TransportTest, JumpsWithinTheRegion)
{
    plug.mRegionStartFrame = 10;
    plug.mRegionEndFrame = 20;
    Press(kPosEnd);
    EXPECT_EQ(plug.mPlayPosition, 20.0);
    Press(kPosBegin);
    EXPECT_EQ(plug.mPlayPosition, 10.0);

    // A fresh generator's first variate, not rounded to a frame.
    Press(kPosRand);
    EXPECT_DOUBLE_EQ(plug.mPlayPosition, 10.0 + 0.7392869146399402 * 10.0);
    // The jump drew from the instance's one generator.
    EXPECT_EQ(plug.RandomNext(), 0x790018FFu);

    plug.mRegionStartFrame = plug.mRegionEndFrame = 7;
    Press(kPosRand);
    EXPECT_EQ(plug.mPlayPosition, 7.0);
}

TEST_F(TransportTest, JumpsAreIgnoredWhenReleasedOrWhileRestoring)
{
    plug.mRegionStartFrame = 10;
    plug.mRegionEndFrame = 20;
    plug.mPlayPosition = 3.5;
    for (int idx : {kPosBegin, kPosEnd, kPosRand}) Release(idx);
    EXPECT_EQ(plug.mPlayPosition, 3.5);

    plug.mRestoring = true;
    for (int idx : {kPosBegin, kPosEnd, kPosRand, kStop}) Press(idx);
    EXPECT_EQ(plug.mPlayPosition, 3.5);
    EXPECT_EQ(plug.RandomNext(), 0xBD41E840u); // no variate was drawn
}

TEST_F(TransportTest, JumpToBeginningWithFramesStillLandsOnTheRegionStart)
{
    for (int i = 0; i < 4; ++i) plug.mFrameLists[0]->Append(new WdlFft);
    plug.mRegionStartFrame = 2;
    plug.mPlayPosition = 3.5;
    Press(kPosBegin);
    EXPECT_EQ(plug.mPlayPosition, 2.0);
}

TEST_F(TransportTest, AuditionEntersAndLeaves)
{
    plug.mPlayPosition = 5.5;
    Press(kAudition);
    EXPECT_TRUE(plug.mAudition);
    EXPECT_EQ(plug.mPlayPosition, 0.0);

    plug.mPlayPosition = 300.0; // the audition plays on
    Press(kAudition);           // same mode: nothing happens
    EXPECT_EQ(plug.mPlayPosition, 300.0);

    plug.mAuditionSwitch->SetValueFromPlug(1.0);
    Release(kAudition);
    EXPECT_FALSE(plug.mAudition);
    EXPECT_EQ(plug.mPlayPosition, 0.0);
    EXPECT_EQ(plug.mAuditionSwitch->GetValue(), 0.0);

    plug.mPlayPosition = 4.0;
    Release(kAudition); // not auditioning: nothing happens
    EXPECT_EQ(plug.mPlayPosition, 4.0);
}

TEST_F(TransportTest, LeavingAuditionClearsTheParameterWithoutAReaction)
{
    Press(kAudition);
    ASSERT_EQ(Value(kAudition), 1.0);
    plug.mPlayPosition = 100.0;
    plug.LeaveAuditionMode();
    EXPECT_EQ(Value(kAudition), 0.0);
    EXPECT_FALSE(plug.mAudition);
    EXPECT_EQ(plug.mPlayPosition, 0.0);
    EXPECT_EQ(plug.mAuditionSwitch->GetValue(), 0.0);
}

TEST_F(TransportTest, AuditionIsNotBlockedWhileRestoring)
{
    plug.mRestoring = true;
    Press(kAudition);
    EXPECT_TRUE(plug.mAudition);
}

TEST_F(TransportTest, ButtonsWithoutControlsAreSkipped)
{
    plug.mPlaySwitch = nullptr;
    plug.mPauseSwitch = nullptr;
    plug.mAuditionSwitch = nullptr;
    Press(kPlay);
    Press(kPause);
    Press(kAudition);
    Release(kAudition);
    HostBlock(true);
    EXPECT_EQ(State(), kPaused);
}

} // namespace

/*
 * Checks how the transport buttons, the host's own transport and a state restore together decide
 * whether the plug-in is stopped, playing or paused, and where the render position goes. Button
 * presses are parameter writes, while the host's side is set on the instance before a block is
 * processed. The tests then read back the transport record, the renderer's position and the
 * switches. Order matters: a host start is a playing block after one that was not, and a restore
 * lasts until the next block.
 */
#include "PluginRig.h"
#include "support/InstanceEditor.h"

namespace
{

// The render follows the host's transport only while a clip is loaded.
class TransportTest : public PluginTest
{
protected:
    // A silent clip of 40 frames, so that regions of whole frames are easy to set.
    TransportTest()
    {
        GiveSilentClip(40 * 1024);
        // 1024 samples make one frame here, so a region fraction times 40 gives a frame number.
        EXPECT_EQ(plug.Analysis().FrameCount(), 40);
    }

    void Press(int idx) { EditorWrite(idx, 1); }
    void Release(int idx) { EditorWrite(idx, 0); }
    // One block with the host reporting `playing`.
    void HostBlock(bool playing)
    {
        plug.hostPlaying = playing;
        Block();
    }
    int State() const { return plug.Transport().state; }
};

TEST_F(TransportTest, StateRule)
{
    struct Row
    {
        bool pause, play, hostSync, hostPlaying;
        int state;
    };
    // Pause outranks the other three flags, then comes Play, and hostPlaying counts only together
    // with hostSync. The fifth row has the host playing without sync and stays stopped.
    const Row rows[] = {
        {false, false, false, false, kStopped}, {false, true, false, false, kPlaying},
        {false, false, true, false, kStopped},  {false, false, true, true, kPlaying},
        {false, false, false, true, kStopped},  {true, true, false, false, kPaused},
        {true, false, true, true, kPaused},     {true, false, false, false, kPaused},
    };
    for (const Row& r : rows)
    {
        TransportRecord t;
        t.pause = r.pause;
        t.play = r.play;
        t.hostSync = r.hostSync;
        t.hostPlaying = r.hostPlaying;
        EXPECT_EQ(TransportState(t), r.state) << r.pause << r.play << r.hostSync << r.hostPlaying;
    }
}

TEST_F(TransportTest, PlayAndStop)
{
    Press(kPlay);
    EXPECT_EQ(State(), kPlaying);
    EXPECT_EQ(ControlsOf(plug).playSwitch->GetValue(), 1.0);
    Release(kStop); // a released contact does nothing
    EXPECT_EQ(State(), kPlaying);
    Press(kStop);
    EXPECT_EQ(State(), kStopped);
    EXPECT_FALSE(plug.Transport().play);
    EXPECT_EQ(ControlsOf(plug).playSwitch->GetValue(), 0.0);
}

TEST_F(TransportTest, HostSyncWithTheHostStartingAndStopping)
{
    Press(kHostSync);
    // A block with the host stopped comes first, so that the later playing block is a change the
    // plug-in can see.
    HostBlock(false);
    Press(kPlay);
    EXPECT_EQ(State(), kPlaying);
    EXPECT_FALSE(ControlsOf(plug).playSwitch->IsGrayed());

    HostBlock(true); // the host starts: it now keeps playback going
    EXPECT_EQ(State(), kPlaying);
    // The latch is released, yet the state stays playing because hostSync and hostPlaying now hold
    // it up. With the latch gone, nothing keeps playback going once the host stops.
    EXPECT_FALSE(plug.Transport().play);
    EXPECT_TRUE(ControlsOf(plug).playSwitch->IsGrayed());
    EXPECT_EQ(ControlsOf(plug).playSwitch->GetValue(), 0.0);

    HostBlock(true);
    EXPECT_EQ(State(), kPlaying);

    HostBlock(false);
    EXPECT_EQ(State(), kStopped);
    EXPECT_FALSE(ControlsOf(plug).playSwitch->IsGrayed());
}

TEST_F(TransportTest, HostStartingStopsAnUnsyncedPlugIn)
{
    HostBlock(false);
    Press(kPlay);
    HostBlock(false);
    EXPECT_EQ(State(), kPlaying);
    // Without sync the host start still releases the latch, and with no other reason to play the
    // state falls to stopped. After Play is pressed again, the next playing block is no new start
    // and leaves the latch alone.
    HostBlock(true);
    EXPECT_EQ(State(), kStopped);
    EXPECT_EQ(ControlsOf(plug).playSwitch->GetValue(), 0.0);
    EXPECT_FALSE(ControlsOf(plug).playSwitch->IsGrayed());
    // Play again while the host keeps running: the plug-in plays.
    Press(kPlay);
    HostBlock(true);
    EXPECT_EQ(State(), kPlaying);
}

TEST_F(TransportTest, WithoutAClipTheHostStartIsNotFollowed)
{
    // With the clip emptied, the same change from a stopped to a playing host must leave the latch
    // on.
    plug.Analysis().Clip(plug.Analysis().CurrentClipIndex()).Clear();
    HostBlock(false);
    Press(kPlay);
    HostBlock(true);
    EXPECT_EQ(State(), kPlaying);
    EXPECT_TRUE(plug.Transport().play);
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
    // Turning sync on clears the latch at once, before a block runs, and releasing sync does not
    // bring it back.
    EXPECT_FALSE(plug.Transport().play);
    EXPECT_EQ(State(), kStopped); // host not playing yet
    Release(kHostSync);
    EXPECT_EQ(State(), kStopped);
}

TEST_F(TransportTest, PauseWhileStoppedAndWhilePlaying)
{
    Press(kPause);
    EXPECT_EQ(State(), kPaused);
    EXPECT_EQ(ControlsOf(plug).pauseSwitch->GetValue(), 1.0);
    Release(kPause);
    EXPECT_EQ(State(), kStopped);

    Press(kPlay);
    // Pause lies over the play latch instead of clearing it, so releasing it resumes playback. The
    // fractional position shows that neither step restarts or rounds it.
    plug.GetRenderer().SetPosition(12.25);
    Press(kPause);
    EXPECT_EQ(State(), kPaused);
    Release(kPause);
    EXPECT_EQ(State(), kPlaying);
    EXPECT_EQ(plug.GetRenderer().Position(), 12.25);
}

TEST_F(TransportTest, StopWhilePausedReleasesTheLatchOnly)
{
    Press(kPlay);
    Press(kPause);
    Press(kStop);
    EXPECT_EQ(State(), kPaused);
    EXPECT_FALSE(plug.Transport().play);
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
        // Set changes the values without running their reactions, so the transport learns of them
        // through the restore. With Play 1 and Pause 1 the latch is dropped and the pause kept,
        // giving kPaused.
        plug.GetParam(kPlay)->Set(r.play);
        plug.GetParam(kPause)->Set(r.pause);
        // 0.5 is neither switch position, so the 0 or 1 read after the block must come from the
        // refresh.
        ControlsOf(plug).pauseSwitch->SetValueFromPlug(0.5);
        ASSERT_TRUE(instanceclips::BeginRestore(plug));
        EXPECT_EQ(State(), r.state);
        EXPECT_FALSE(plug.Transport().play);
        EXPECT_EQ(plug.Transport().pause, r.pause > 0.5);
        // "HostSync" refreshes the buttons even during a restore; Play shows the released latch.
        EXPECT_EQ(ControlsOf(plug).playSwitch->GetValue(), 0.0);

        HostBlock(false); // the next block ends the restore and refreshes the buttons
        EXPECT_FALSE(plug.Restoring());
        EXPECT_EQ(ControlsOf(plug).playSwitch->GetValue(), 0.0);
        EXPECT_EQ(ControlsOf(plug).pauseSwitch->GetValue(), r.pause);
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
    EXPECT_TRUE(plug.Restoring());
    HostBlock(false);
    EXPECT_EQ(State(), kStopped);
    EXPECT_EQ(ControlsOf(plug).playSwitch->GetValue(), 0.0);
}

TEST_F(TransportTest, JumpsWithinTheRegion)
{
    SetRegion(0.25, 0.5); // frames 10 ... 20
    Press(kPosEnd);
    EXPECT_EQ(plug.GetRenderer().Position(), 20.0);
    Press(kPosBegin);
    EXPECT_EQ(plug.GetRenderer().Position(), 10.0);

    // A fresh generator's first variate, not rounded to a frame.
    Press(kPosRand);
    // The jump goes to the start plus the variate times the length, here about frame 17.39.
    EXPECT_DOUBLE_EQ(plug.GetRenderer().Position(), 10.0 + 0.7392869146399402 * 10.0);
    // The jump drew from the instance's one generator.
    EXPECT_EQ(plug.RandomNext(), 0x790018FFu);

    // Start and end coincide, so the jump lands on frame 7 whatever the variate.
    SetRegion(7.0 / 40, 7.0 / 40);
    Press(kPosRand);
    EXPECT_EQ(plug.GetRenderer().Position(), 7.0);
}

TEST_F(TransportTest, JumpsAreIgnoredWhenReleasedOrWhileRestoring)
{
    SetRegion(0.25, 0.5); // frames 10 ... 20
    plug.GetRenderer().SetPosition(3.5);
    for (int idx : {kPosBegin, kPosEnd, kPosRand}) Release(idx);
    EXPECT_EQ(plug.GetRenderer().Position(), 3.5);

    ASSERT_TRUE(instanceclips::BeginRestore(plug)); // its "FFT_Size" reaction restarts the position
    plug.GetRenderer().SetPosition(3.5);
    // No block has run since BeginRestore, so the restoring flag is still set and the jumps must
    // do nothing.
    for (int idx : {kPosBegin, kPosEnd, kPosRand, kStop}) Press(idx);
    EXPECT_EQ(plug.GetRenderer().Position(), 3.5);
    // This is the first value of the sequence, about 0.73929 of the 32-bit range, the same variate
    // that the random jump uses in JumpsWithinTheRegion. A jump that drew and then discarded it
    // would show here.
    EXPECT_EQ(plug.RandomNext(), 0xBD41E840u); // no variate was drawn
}

TEST_F(TransportTest, JumpToBeginningWithFramesStillLandsOnTheRegionStart)
{
    ASSERT_GT(plug.Analysis().FrameCount(), 0);
    SetRegion(2.0 / 40, 1.0);
    plug.GetRenderer().SetPosition(3.5);
    Press(kPosBegin);
    EXPECT_EQ(plug.GetRenderer().Position(), 2.0);
}

TEST_F(TransportTest, AuditionEntersAndLeaves)
{
    plug.GetRenderer().SetPosition(5.5);
    Press(kAudition);
    EXPECT_TRUE(plug.Auditioning());
    EXPECT_EQ(plug.GetRenderer().Position(), 0.0);

    // 300 is far beyond the clip's 40 frames, because the position counts samples while
    // auditioning. Entering again would put it back to 0.
    plug.GetRenderer().SetPosition(300.0); // the audition plays on
    Press(kAudition);                      // same mode: nothing happens
    EXPECT_EQ(plug.GetRenderer().Position(), 300.0);

    ControlsOf(plug).auditionSwitch->SetValueFromPlug(1.0);
    Release(kAudition);
    EXPECT_FALSE(plug.Auditioning());
    EXPECT_EQ(plug.GetRenderer().Position(), 0.0);
    EXPECT_EQ(ControlsOf(plug).auditionSwitch->GetValue(), 0.0);

    plug.GetRenderer().SetPosition(4.0);
    Release(kAudition); // not auditioning: nothing happens
    EXPECT_EQ(plug.GetRenderer().Position(), 4.0);
}

TEST_F(TransportTest, LeavingAuditionClearsTheParameterWithoutAReaction)
{
    Press(kAudition);
    ASSERT_EQ(Value(kAudition), 1.0);
    plug.GetRenderer().SetPosition(100.0);
    // No button is released here, so the call itself has to bring the parameter, the switch and
    // the position back to 0.
    plug.LeaveAuditionMode();
    EXPECT_EQ(Value(kAudition), 0.0);
    EXPECT_FALSE(plug.Auditioning());
    EXPECT_EQ(plug.GetRenderer().Position(), 0.0);
    EXPECT_EQ(ControlsOf(plug).auditionSwitch->GetValue(), 0.0);
}

TEST_F(TransportTest, AuditionIsNotBlockedWhileRestoring)
{
    ASSERT_TRUE(instanceclips::BeginRestore(plug));
    Press(kAudition);
    EXPECT_TRUE(plug.Auditioning());
}

TEST_F(TransportTest, ButtonsWithoutControlsAreSkipped)
{
    // A refresh that did not check these pointers would dereference null. Pause is pressed and not
    // released, so it outranks both Play and the playing host at the end.
    ControlsOf(plug).playSwitch = nullptr;
    ControlsOf(plug).pauseSwitch = nullptr;
    ControlsOf(plug).auditionSwitch = nullptr;
    Press(kPlay);
    Press(kPause);
    Press(kAudition);
    Release(kAudition);
    HostBlock(true);
    EXPECT_EQ(State(), kPaused);
}

} // namespace

// The hosting library's plug-in session, as the zorvelt tool drives the built plug-in: the
// process level it reports, the frame geometry from the play report, and a load and analysis
// followed to its end however many process calls it takes.

#include "cli/CliSupport.h"

#include "contract/ParameterIds.h"
#include "contract/StateChunk.h"
#include "tools/hosting/PluginSession.h"

#include <string>

namespace
{

using namespace cli;

class CliSession : public CliTest
{
};

// The tool's host says "offline" (the level at which the plug-in's process calls wait for
// its job); a host that has not asked for it says "realtime" inside process calls and "user"
// outside them, as the host-level suites expect.
TEST_F(CliSession, TheToolsHostRendersOffline)
{
    hosting::PluginSession session(ZORVELT_PLUGIN_PATH, 512);
    session.Start(44100.0);
    VstEffectRecord* effect = session.Plugin().Effect();
    EXPECT_EQ(hosting::HostedPlugin::HostCallback(effect, vst2::HostOp::GetCurrentProcessLevel, 0, 0, nullptr,
                                                  0.0f),
              vst2::ProcessLevel::Offline);

    std::string error;
    std::unique_ptr<hosting::HostedPlugin> plain = hosting::HostedPlugin::Load(ZORVELT_PLUGIN_PATH, &error);
    ASSERT_NE(plain, nullptr) << error;
    plain->Open();
    EXPECT_EQ(hosting::HostedPlugin::HostCallback(plain->Effect(), vst2::HostOp::GetCurrentProcessLevel, 0, 0,
                                                  nullptr, 0.0f),
              vst2::ProcessLevel::User);
}

// The geometry comes from the plug-in; a clip handed over in a state is loaded and analysed
// by FollowJob, which ends with the job and the clip whole.
TEST_F(CliSession, FollowsTheJobToItsEnd)
{
    const fs::path clip = Sox("tone.wav", {"-n"}, {"-r", "44100", "-b", "16", "-c", "2"},
                              {"synth", "2", "sine", "440", "gain", "-6"});
    hosting::PluginSession session(ZORVELT_PLUGIN_PATH, 256);
    EXPECT_GT(session.Hop(), 0);
    EXPECT_EQ(session.FrameSize() % session.Hop(), 0);
    session.Start(44100.0);
    std::optional<statechunk::ProgramState> state =
        statechunk::ParseProgramChunk(session.Plugin().GetChunk(true));
    ASSERT_TRUE(state);
    state->path = clip.string();
    ASSERT_TRUE(session.Plugin().SetChunk(statechunk::BuildProgramChunk(*state), true));
    const PlayReport done = session.FollowJob([](const PlayReport&) {});
    EXPECT_EQ(done.jobBusy, 0);
    EXPECT_EQ(done.jobEnd, kJobEndComplete);
    EXPECT_EQ(done.clipLength, 88200);
    EXPECT_EQ(done.frameCount, (88200 + session.Hop() - 1) / session.Hop());
    EXPECT_EQ(done.hop, session.Hop());

    // Settled and playing: the next reports move the position.
    session.Settle(44100.0, [] {});
    session.PressPlay();
    for (int k = 0; k < 40; ++k) session.Process(256);
    EXPECT_GT(session.Report().position, 0.0);
    EXPECT_THROW(session.Index("NoSuchParameter"), hosting::SessionError);
}

} // namespace

// The transport as a host sees it: the time-information request in every block
// for a host that plays, stops or gives no time information, the transport
// parameters, and a restored project that was saved while playing.
#include "HostSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace
{

using hosting::HostedPlugin;
using hosting::Transport;

class TransportHost : public ::testing::TestWithParam<Transport>
{
protected:
    void SetUp() override
    {
        plugin = hosttest::LoadReadyPlugin(256);
        ASSERT_NE(plugin, nullptr);
        plugin->SetTransport(GetParam());
    }
    // Runs n blocks; returns the peak of everything rendered.
    double Blocks(int n)
    {
        double peak = 0.0;
        for (int b = 0; b < n; ++b)
        {
            hosttest::StereoBuffer<float> in(256), out(256, 0.25f);
            plugin->Process(in.channels, out.channels, 256);
            peak = std::max(peak, out.Peak(256));
        }
        return peak;
    }
    std::unique_ptr<HostedPlugin> plugin;
};

std::string TransportName(const ::testing::TestParamInfo<Transport>& info)
{
    switch (info.param)
    {
    case Transport::Playing:
        return "HostPlaying";
    case Transport::Stopped:
        return "HostStopped";
    default:
        return "NoTimeInformation";
    }
}

TEST_P(TransportHost, EveryBlockAsksForTheMusicalTimeFields)
{
    const int before = plugin->TimeRequests();
    EXPECT_EQ(Blocks(5), 0.0);
    EXPECT_EQ(plugin->TimeRequests() - before, 5);
    EXPECT_EQ(plugin->LastTimeRequestMask(), 0x3E00);
}

TEST_P(TransportHost, TransportButtonsWithoutAClipStaySilent)
{
    plugin->SetParameter(kHostSync, 1.0f);
    EXPECT_EQ(Blocks(3), 0.0);
    plugin->SetParameter(kPlay, 1.0f);
    EXPECT_EQ(Blocks(3), 0.0);
    plugin->SetParameter(kPause, 1.0f);
    plugin->SetParameter(kStop, 1.0f);
    for (int jump : {kPosBegin, kPosEnd, kPosRand}) plugin->SetParameter(jump, 1.0f);
    EXPECT_EQ(Blocks(3), 0.0);
    plugin->SetParameter(kPause, 0.0f);
    plugin->SetParameter(kHostSync, 0.0f);
    EXPECT_EQ(Blocks(3), 0.0);

    // The switches keep what the host wrote; the transport state itself is not a parameter.
    EXPECT_EQ(plugin->ParamDisplay(kPlay), "on");
    EXPECT_EQ(plugin->ParamDisplay(kStop), "on");
    EXPECT_EQ(plugin->ParamDisplay(kPause), "off");
    EXPECT_EQ(plugin->ParamDisplay(kHostSync), "off");
}

TEST_P(TransportHost, ProjectSavedWhilePlayingIsAcceptedAndKeepsItsValues)
{
    plugin->SetParameter(kPlay, 1.0f);
    plugin->SetParameter(kHostSync, 1.0f);
    Blocks(2);
    const std::vector<uint8_t> saved = plugin->GetChunk(true);
    ASSERT_FALSE(saved.empty());

    auto other = hosttest::LoadReadyPlugin(256);
    ASSERT_NE(other, nullptr);
    other->SetTransport(GetParam());
    ASSERT_TRUE(other->SetChunk(saved, true));
    EXPECT_EQ(other->ParamDisplay(kPlay), "on");
    EXPECT_EQ(other->ParamDisplay(kHostSync), "on");
    hosttest::StereoBuffer<float> in(256), out(256, 0.25f);
    other->Process(in.channels, out.channels, 256);
    EXPECT_EQ(out.Peak(256), 0.0);
}

INSTANTIATE_TEST_SUITE_P(Hosts, TransportHost,
                         ::testing::Values(Transport::Playing, Transport::Stopped, Transport::NoTimeInfo),
                         TransportName);

} // namespace

// Nothing allocates in the process call: the plug-in's heap use is counted through
// the counting malloc that this executable exports to the plug-in (the plug-in's own
// C++ run-time allocates with it).
#include "HostSupport.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

namespace
{

using testsupport::AllocationCounter;

int* volatile gSink = nullptr; // keeps the optimiser from removing the allocation below

TEST(FrameworkAllocation, CounterSeesAllocations)
{
    // Guards the test below against passing because nothing is counted at all.
    AllocationCounter::Start();
    gSink = new int(3);
    delete gSink;
    EXPECT_EQ(AllocationCounter::Stop(), 1);
}

TEST(FrameworkAllocation, CounterSeesThePluginsAllocations)
{
#ifdef _WIN32
    GTEST_SKIP() << "the Windows plug-in carries its own C++ runtime: its heap use is not visible here";
#endif
    AllocationCounter::Start();
    std::unique_ptr<hosting::HostedPlugin> plugin = hosttest::LoadPlugin();
    const long count = AllocationCounter::Stop();
    ASSERT_NE(plugin, nullptr);
    EXPECT_GT(count, 71) << "constructing the instance inside the binary is counted (71 parameter objects alone)";
}

TEST(FrameworkAllocation, ProcessCallsAllocateNothing)
{
    std::unique_ptr<hosting::HostedPlugin> plugin = hosttest::LoadReadyPlugin(512);
    ASSERT_NE(plugin, nullptr);
    hosttest::StereoBuffer<float> inF(2048), outF(2048);
    hosttest::StereoBuffer<double> inD(2048), outD(2048);
    const hosting::Transport transports[] = {hosting::Transport::Playing, hosting::Transport::Stopped,
                                             hosting::Transport::NoTimeInfo};
    auto run = [&](int calls) {
        for (int i = 0; i < calls; ++i)
        {
            plugin->SetTransport(transports[(i / 10) % 3]);
            // Block sizes a host may use, including one larger than announced.
            const int frames = (i % 4 == 3) ? 2048 : 512 - (i % 3);
            if (i % 2)
                plugin->Process(inF.channels, outF.channels, frames);
            else
                plugin->ProcessDouble(inD.channels, outD.channels, frames);
        }
    };
    run(60); // warm-up
    AllocationCounter::Start();
    run(300);
    EXPECT_EQ(AllocationCounter::Stop(), 0);
}

} // namespace

#pragma once
// Helpers of the VST 3 suites: the built bundle loaded through our VST 3 host, set up as a
// DAW sets up an instrument, and the same for the VST 2 binary beside it, so the two
// formats can be compared call for call.

#include "ChunkSupport.h"
#include "HostSupport.h"
#include "tools/hosting/Vst3Host.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vst3test
{

using hosting::HostedVst3;

// Loads the bundle (ZORVELT_VST3_BUNDLE unless another path is given); null with a test
// failure when it cannot be loaded.
inline std::unique_ptr<HostedVst3> LoadVst3(const std::string& bundle = ZORVELT_VST3_BUNDLE)
{
    std::string error;
    std::unique_ptr<HostedVst3> plugin = HostedVst3::Load(bundle, &error);
    EXPECT_NE(plugin, nullptr) << error;
    return plugin;
}

// Loaded, set up at 44100 Hz for blocks of up to `block` samples and activated, with the
// transport stopped (as chunktest::Session sets up the VST 2 plug-in), and, as that one,
// rendering offline: a process call that finds the analysis job running waits for it.
inline std::unique_ptr<HostedVst3> LoadReadyVst3(int block = 512, int32_t sampleSize = ::vst3::kSample32,
                                                 int32_t processMode = ::vst3::kOffline)
{
    std::unique_ptr<HostedVst3> plugin = LoadVst3();
    if (!plugin) return plugin;
    EXPECT_TRUE(plugin->Setup(44100.0, block, sampleSize, processMode));
    plugin->SetTransport(HostedVst3::Transport::Stopped);
    return plugin;
}

// Both formats' instances, prepared alike for float blocks of `block` samples.
struct Pair
{
    explicit Pair(int blockSize = 512) : block(blockSize), vst2(blockSize), out3(blockSize)
    {
        vst3 = LoadReadyVst3(blockSize);
    }

    // One float block through each; false (with a failure) at the first sample that differs.
    bool ProcessBoth()
    {
        vst2.ProcessIsSilent();
        vst3->Process(out3.channels, block);
        for (int i = 0; i < block; ++i)
        {
            const size_t n = static_cast<size_t>(i);
            if (vst2.buffer.left[n] != out3.left[n] || vst2.buffer.right[n] != out3.right[n])
            {
                ADD_FAILURE() << "sample " << i << ": VST 2 " << vst2.buffer.left[n] << " "
                              << vst2.buffer.right[n] << ", VST 3 " << out3.left[n] << " " << out3.right[n];
                return false;
            }
        }
        return true;
    }
    // A host write to both: VST 2's setParameter, a change in VST 3's next process call.
    void Write(int index, float value)
    {
        vst2.Press(index, value);
        vst3->QueueParameter(static_cast<::vst3::ParamID>(index), value);
    }
    bool Restore(const std::vector<uint8_t>& chunk)
    {
        const bool two = vst2.plugin->SetChunk(chunk, true);
        const bool three = vst3->SetState(chunk);
        EXPECT_EQ(two, three);
        return two && three;
    }

    int block;
    chunktest::Session vst2;
    std::unique_ptr<HostedVst3> vst3;
    hosttest::StereoBuffer<float> out3;
};

} // namespace vst3test

// Our hosting library against a VST 2 plug-in that is not ours: Debian's
// dragonfly-reverb-vst (installed by tools/install-deps.sh). Its name, parameter
// count and parameter names are those of the package's LV2 description of the
// same plug-in. It exports only the old entry name "main".
#include "HostSupport.h"
#include "tools/hosting/PluginInfo.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>

namespace
{

constexpr const char* kRoomReverb = "/usr/lib/lxvst/DragonflyRoomReverb-vst.so";

TEST(FrameworkThirdParty, ReadsDragonflyRoomReverb)
{
#ifdef _WIN32
    GTEST_SKIP() << kRoomReverb << " is a Linux plug-in binary";
#endif
    if (!std::filesystem::exists(kRoomReverb)) GTEST_SKIP() << kRoomReverb << " is not installed (dragonfly-reverb-vst)";
    std::unique_ptr<hosting::HostedPlugin> plugin = hosttest::LoadPlugin(kRoomReverb);
    ASSERT_NE(plugin, nullptr);
    plugin->Open();
    plugin->SetSampleRate(48000.0);
    plugin->SetBlockSize(256);

    const hosting::PluginInfo info = hosting::Describe(*plugin);
    EXPECT_EQ(info.effectName, "Dragonfly Room Reverb");
    EXPECT_EQ(info.vstVersion, 2400);
    EXPECT_EQ(info.inputs, 2);
    EXPECT_EQ(info.outputs, 2);
    ASSERT_EQ(info.parameters.size(), 17u);
    const char* names[] = {"Dry Level", "Early Level", "Early Send", "Late Level", "Size",       "Width",
                           "Predelay",  "Decay",       "Diffuse",    "Spin",       "Wander",     "High Cut",
                           "Early Damp", "Late Damp",  "Low Boost",  "Boost Freq", "Low Cut"};
    for (size_t i = 0; i < 17; ++i) EXPECT_EQ(info.parameters[i].name, names[i]) << i;

    std::ostringstream text;
    hosting::WriteInfo(info, text);
    EXPECT_NE(text.str().find("Name:           Dragonfly Room Reverb\n"), std::string::npos);
    EXPECT_NE(text.str().find("Parameters:     17\n"), std::string::npos);

    // It processes through our host too.
    plugin->Resume();
    hosttest::StereoBuffer<float> in(256), out(256, 1.0f);
    plugin->Process(in.channels, out.channels, 256);
    EXPECT_EQ(out.Peak(256), 0.0) << "silence in, silence out";
}

TEST(FrameworkThirdParty, MissingBinaryOrEntryIsReported)
{
    std::string error;
    EXPECT_EQ(hosting::HostedPlugin::Load("/nonexistent/plugin.so", &error), nullptr);
    EXPECT_NE(error.find("/nonexistent/plugin.so"), std::string::npos);
    // A shared library without a VST 2 entry point.
#ifdef _WIN32
    const char* library = "C:\\windows\\system32\\kernel32.dll";
#else
    const char* library = "/lib/x86_64-linux-gnu/libm.so.6";
#endif
    if (!std::filesystem::exists(library)) GTEST_SKIP();
    error.clear();
    EXPECT_EQ(hosting::HostedPlugin::Load(library, &error), nullptr);
    EXPECT_NE(error.find("entry point"), std::string::npos) << error;
}

TEST(FrameworkThirdParty, InfoFormatting)
{
    EXPECT_EQ(hosting::FourCharacters(vst2::FourCC('Z', 'v', 'l', 't')), "Zvlt");
    EXPECT_EQ(hosting::FourCharacters(0x01020304), "");
    EXPECT_EQ(hosting::Hex(0x5A766C74), "0x5A766C74");
    EXPECT_EQ(hosting::FlagNames(vst2::Flag::CanReplace | vst2::Flag::IsSynth | (1 << 20)),
              "can-replace, is-synth, other 0x00100000");
    EXPECT_EQ(hosting::FlagNames(0), "none");
    EXPECT_EQ(hosting::CategoryName(vst2::Category::Synth), "synthesizer");
}

} // namespace

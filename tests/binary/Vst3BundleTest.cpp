// The built VST 3 bundle as a host's scan sees it: the layout, the factory and its one class
// (named, versioned and categorised as the VST 2 plug-in gives it), the component that is
// its own controller, the buses of an instrument, and a module that loads and unloads again
// and again.
#include "Vst3Support.h"

#include "host/vst3/Vst3Interface.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace
{

namespace fs = std::filesystem;
using namespace vst3;

// The expected file and folder names are written out here, while the path itself comes from the
// hosting helper, so the helper's lookup is checked along with the bundle's layout.
TEST(Vst3Bundle, HoldsTheBinaryWhereHostsLookForIt)
{
    const fs::path bundle = ZORVELT_VST3_BUNDLE;
    EXPECT_EQ(bundle.filename(), "Zorvelt.vst3");
    EXPECT_TRUE(fs::is_directory(bundle / "Contents" / "Resources"));
    const fs::path binary = hosting::Vst3BinaryOf(bundle.string());
#ifdef _WIN32
    EXPECT_EQ(binary.filename(), "Zorvelt.vst3");
    // The pointer size is that of the test program, so on Windows the test has to be built with
    // the same bitness as the bundle it inspects.
    EXPECT_EQ(binary.parent_path().filename(), sizeof(void*) == 8 ? "x86_64-win" : "x86-win");
#else
    EXPECT_EQ(binary.filename(), "Zorvelt.so");
    EXPECT_EQ(binary.parent_path().filename(), "x86_64-linux");
#endif
    EXPECT_TRUE(fs::is_regular_file(binary));
}

TEST(Vst3Bundle, TheFactoryNamesTheInstrumentAsTheVst2PluginDoes)
{
    // Both plug-ins are loaded side by side so that vendor, name, version and id are compared with
    // what the VST 2 binary reports.
    std::unique_ptr<hosting::HostedPlugin> vst2 = hosttest::LoadPlugin();
    std::unique_ptr<hosting::HostedVst3> vst3 = vst3test::LoadVst3();
    ASSERT_NE(vst2, nullptr);
    ASSERT_NE(vst3, nullptr);
    const hosting::Vst3FactoryFacts& factory = vst3->Factory();
    EXPECT_EQ(factory.vendor, vst2->Vendor());
    EXPECT_NE(factory.flags & PFactoryInfo::kUnicode, 0);
    // Stops the test on any other count, since classes[0] is read next.
    ASSERT_EQ(factory.classes.size(), 1u) << "one class: the component is its own controller";

    const hosting::Vst3ClassFacts& c = factory.classes[0];
    EXPECT_EQ(c.category, kAudioModuleClass);
    EXPECT_EQ(c.cardinality, kManyInstances);
    EXPECT_EQ(c.name, vst2->EffectName());
    ASSERT_TRUE(c.hasInfo2);
    EXPECT_EQ(c.subCategories, "Instrument|Sampler");
    EXPECT_EQ(c.vendor, vst2->Vendor());
    const int32_t v = vst2->VendorVersion();
    char version[32];
    // The VST 2 version is unpacked as sixteen bits of major and eight each of minor and patch:
    // 0x00010203 gives "1.2.3". A decimal-style number such as 1203 would come out as "0.4.179".
    std::snprintf(version, sizeof version, "%d.%d.%d", (v >> 16) & 0xFFFF, (v >> 8) & 0xFF, v & 0xFF);
    EXPECT_EQ(c.version, version);
    EXPECT_EQ(c.classFlags & kDistributable, 0u);
    ASSERT_TRUE(c.hasUnicodeInfo);
    EXPECT_EQ(c.unicodeName, c.name);
    EXPECT_EQ(c.unicodeVendor, c.vendor);

    // The id derived from the VST 2 plug-in: "VST", its unique ID, its name in lower case.
    const int32_t id = vst2->UniqueID();
    // The ID's four bytes straddle two words: for "Zvlt" (0x5A766C74) a is 0x5653545A and b is
    // 0x766C747A. The cast to unsigned keeps a negative ID from smearing its sign bit into "VST".
    const uint32_t a = 0x56535400u | (static_cast<uint32_t>(id) >> 24);
    const uint32_t b = (static_cast<uint32_t>(id) << 8) | 'z';
    EXPECT_EQ(c.cid, MakeUid(a, b, 0x6F727665, 0x6C740000));
#ifndef _WIN32
    // Three, four and seven letters make 14 of the 16 bytes; the last two are zero. Windows stores
    // the id in COM's GUID layout, which reorders the leading bytes, so the text reads straight
    // only elsewhere.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(c.cid.bytes), 14), "VSTZvltzorvelt");
#endif

    EXPECT_TRUE(vst3->SingleObject());
    IComponent* component = vst3->Component();
    EXPECT_EQ(component->getBusCount(kAudio, kInput), 0);
    EXPECT_EQ(component->getBusCount(kAudio, kOutput), 1);
    EXPECT_EQ(component->getBusCount(kEvent, kInput), 1);
    EXPECT_EQ(component->getBusCount(kEvent, kOutput), 1);
    BusInfo bus{};
    ASSERT_EQ(component->getBusInfo(kAudio, kOutput, 0, bus), kResultOk);
    EXPECT_EQ(bus.channelCount, 2);
    EXPECT_EQ(bus.busType, kMain);
    EXPECT_NE(bus.flags & BusInfo::kDefaultActive, 0u);
    EXPECT_EQ(vst3->Processor()->getLatencySamples(), 0u);
    EXPECT_EQ(vst3->Processor()->getTailSamples(), kInfiniteTail) << "it plays by itself";
}

TEST(Vst3Bundle, LoadsAndUnloadsAgainAndAgain)
{
    for (int round = 0; round < 10; ++round)
    {
        // Puts the round's number into any failure message. The plug-in is destroyed at the end of
        // each pass, before the next load.
        SCOPED_TRACE(round);
        std::unique_ptr<hosting::HostedVst3> plugin = vst3test::LoadReadyVst3(256);
        ASSERT_NE(plugin, nullptr);
        hosttest::StereoBuffer<float> out(256);
        plugin->Process(out.channels, 256);
        EXPECT_EQ(plugin->GetState().size(), static_cast<size_t>(chunktest::kDefaultProgramSize));
    }
    std::string error;
    EXPECT_EQ(hosting::HostedVst3::Load(std::string(ZORVELT_VST3_BUNDLE) + "-missing", &error), nullptr);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(hosting::HostedVst3::Load(ZORVELT_PLUGIN_PATH, &error), nullptr)
        << "the VST 2 binary is no VST 3 module";
    // The string still holds the first failure's text, so being non-empty would prove nothing
    // here; the entry point's name ties the message to this load.
    EXPECT_NE(error.find("GetPluginFactory"), std::string::npos) << error;
}

} // namespace

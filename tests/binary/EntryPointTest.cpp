// Both names a host may look the plug-in up by, VSTPluginMain and the older "main",
// called straight from the module as a host calls them: each call gives a new, working
// instance with the published facts. The 32-bit Windows export of "main" is made by
// hand in the entry point's source, so this calls it for real there.
#include "HostSupport.h"
#include "tools/hosting/ModuleLoader.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

namespace Op = vst2::Op;

intptr_t HostCallback(VstEffectRecord*, int32_t opcode, int32_t, intptr_t, void*, float)
{
    return opcode == vst2::HostOp::Version ? vst2::kInterfaceVersion : 0;
}

using Entry = VstEffectRecord* (*)(VstDispatcherProc);

class EntryPoint : public testing::TestWithParam<const char*>
{
protected:
    void SetUp() override
    {
        std::string error;
        module = hosting::OpenModule(ZORVELT_PLUGIN_PATH, &error);
        ASSERT_NE(module, nullptr) << error;
        entry = reinterpret_cast<Entry>(hosting::FindSymbol(module, GetParam()));
        ASSERT_NE(entry, nullptr) << GetParam() << " is not exported";
    }
    void TearDown() override
    {
        if (module) hosting::CloseModule(module);
    }

    intptr_t Dispatch(VstEffectRecord* effect, int32_t opcode, int32_t index = 0, intptr_t value = 0,
                      void* ptr = nullptr, float opt = 0.0f)
    {
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    }

    void* module = nullptr;
    Entry entry = nullptr;
};

TEST_P(EntryPoint, GivesANewWorkingInstanceEachCall)
{
    VstEffectRecord* first = entry(&HostCallback);
    VstEffectRecord* second = entry(&HostCallback);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_NE(first->object, second->object);

    for (VstEffectRecord* effect : {first, second})
    {
        EXPECT_EQ(effect->magic, vst2::kEffectMagic);
        EXPECT_EQ(effect->numParams, 52);
        EXPECT_EQ(effect->numPrograms, 6);
        EXPECT_EQ(effect->numOutputs, 2);
        EXPECT_EQ(effect->uniqueID, vst2::FourCC('Z', 'v', 'l', 't'));
        EXPECT_EQ(effect->version, 0x00000505);
        EXPECT_NE(effect->flags & vst2::Flag::IsSynth, 0);
        ASSERT_NE(effect->processReplacing, nullptr);
        ASSERT_NE(effect->processDoubleReplacing, nullptr);

        Dispatch(effect, Op::Open);
        EXPECT_EQ(Dispatch(effect, Op::GetVstVersion), vst2::kInterfaceVersion);
        EXPECT_EQ(Dispatch(effect, Op::GetVendorVersion), 0x00000505);
        Dispatch(effect, Op::SetSampleRate, 0, 0, nullptr, 48000.0f);
        Dispatch(effect, Op::SetBlockSize, 0, 256);
        Dispatch(effect, Op::MainsChanged, 0, 1);
        hosttest::StereoBuffer<float> in(256), out(256, 0.5f);
        effect->processReplacing(effect, in.channels, out.channels, 256);
        EXPECT_EQ(out.Peak(256), 0.0) << "no clip loaded: silence";
        hosttest::StereoBuffer<double> inD(256), outD(256, 0.5);
        effect->processDoubleReplacing(effect, inD.channels, outD.channels, 256);
        EXPECT_EQ(outD.Peak(256), 0.0);
    }
    // Closing one leaves the other working.
    Dispatch(first, Op::Close);
    EXPECT_EQ(Dispatch(second, Op::GetVstVersion), vst2::kInterfaceVersion);
    Dispatch(second, Op::Close);
}

INSTANTIATE_TEST_SUITE_P(Names, EntryPoint, testing::Values("VSTPluginMain", "main"),
                         [](const testing::TestParamInfo<const char*>& info)
                         { return std::string(info.param); });

} // namespace

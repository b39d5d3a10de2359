// The built plug-in as a host sees it through the VST 2 interface: the record,
// the strings, the parameters and programs, MIDI, sample rates and process calls.
#include "HostSupport.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>

namespace
{

using hosting::HostedPlugin;
using hosting::MidiEvent;
using hosttest::StereoBuffer;

class FrameworkHost : public ::testing::Test
{
protected:
    void SetUp() override
    {
        plugin = hosttest::LoadReadyPlugin();
        ASSERT_NE(plugin, nullptr);
    }
    std::unique_ptr<HostedPlugin> plugin;
};

TEST_F(FrameworkHost, RecordFacts)
{
    EXPECT_EQ(plugin->Effect()->magic, vst2::kEffectMagic);
    EXPECT_EQ(plugin->VstVersion(), 2400);
    EXPECT_EQ(plugin->Category(), vst2::Category::Synth);
    EXPECT_EQ(plugin->NumParams(), 52);
    EXPECT_EQ(plugin->NumPrograms(), 6);
    EXPECT_EQ(plugin->NumInputs(), 2);
    EXPECT_EQ(plugin->NumOutputs(), 2);
    EXPECT_EQ(plugin->InitialDelay(), 0);
    EXPECT_EQ(plugin->UniqueID(), vst2::FourCC('Z', 'v', 'l', 't'));
    EXPECT_EQ(plugin->Version(), 0x00000505);
    EXPECT_EQ(plugin->VendorVersion(), 0x00000505);
    EXPECT_EQ(plugin->EffectName(), "Zorvelt");
    EXPECT_EQ(plugin->Vendor(), "Veldtrane");
    EXPECT_EQ(plugin->Product(), "");
    const int32_t required = vst2::Flag::CanMono | vst2::Flag::CanReplace | vst2::Flag::CanDoubleReplace |
                             vst2::Flag::ProgramChunks | vst2::Flag::IsSynth;
    EXPECT_EQ(plugin->Flags() & required, required);
    // has-editor is announced only once the editor can open a platform window.
    EXPECT_EQ(plugin->Flags() & ~(required | vst2::Flag::HasEditor), 0);
}

TEST_F(FrameworkHost, EditorRectangleIs720By650)
{
    int width = 0, height = 0;
    if (!plugin->EditorRect(&width, &height)) GTEST_SKIP() << "the instance attaches no editor yet";
    EXPECT_EQ(width, 720);
    EXPECT_EQ(height, 650);
}

TEST_F(FrameworkHost, CanDoAnswers)
{
    for (const char* yes : {"receiveVstEvents", "receiveVstMidiEvent", "sendVstEvents", "sendVstMidiEvent"})
        EXPECT_EQ(plugin->CanDo(yes), 1) << yes;
    for (const char* no : {"plugAsChannelInsert", "plugAsSend"}) EXPECT_EQ(plugin->CanDo(no), -1) << no;
    EXPECT_EQ(plugin->CanDo("offline"), 0);
}

TEST_F(FrameworkHost, ProgramsAreTheSixUserPresets)
{
    ASSERT_EQ(plugin->NumPrograms(), 6);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(plugin->ProgramName(i), "user preset " + std::to_string(6 - i)) << i;
    EXPECT_EQ(plugin->Program(), 0);
    EXPECT_EQ(plugin->CurrentProgramName(), "user preset 6");
    plugin->SetProgram(4);
    EXPECT_EQ(plugin->Program(), 4);
    EXPECT_EQ(plugin->CurrentProgramName(), "user preset 2");
    plugin->SetProgram(6); // out of range: ignored
    EXPECT_EQ(plugin->Program(), 4);
    EXPECT_EQ(plugin->ProgramName(6), "");
}

TEST_F(FrameworkHost, ParameterNamesAndTexts)
{
    struct Row
    {
        int index;
        const char* name;
        const char* display;
    };
    const Row rows[] = {{0, "Level", "0.71"},   {1, "", "0"},        {2, "FFT_Size", "1024"}, {3, "RateTran", "0"},
                        {5, "RateSame", "Enabled"}, {6, "RateXtrm", "off"}, {7, "BlurTran", "10.00"}, {11, "", "0"},
                        {13, "Dir", "Fwd"}, {15, "TrScale", "0.50"}, {19, "Meters", "on"}, {42, "FwdRev", "off"},
                        {51, "", "0"}};
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.index);
        EXPECT_EQ(plugin->ParamName(r.index), r.name);
        EXPECT_EQ(plugin->ParamDisplay(r.index), r.display);
        EXPECT_EQ(plugin->ParamLabel(r.index), "");
    }
}

TEST_F(FrameworkHost, HostWritesAreRoundedForSwitchesAndPlaceholders)
{
    plugin->SetParameter(5, 0.4f); // "RateSame": stays enabled
    EXPECT_EQ(plugin->GetParameter(5), 0.0f);
    EXPECT_EQ(plugin->ParamDisplay(5), "Enabled");
    plugin->SetParameter(5, 0.6f);
    EXPECT_EQ(plugin->GetParameter(5), 1.0f);
    EXPECT_EQ(plugin->ParamDisplay(5), "Disabled");
    plugin->SetParameter(10, 0.7f); // placeholder
    EXPECT_EQ(plugin->GetParameter(10), 1.0f);
    plugin->SetParameter(4, 0.3f); // "RateNom": a double keeps the host's value
    EXPECT_FLOAT_EQ(plugin->GetParameter(4), 0.3f);
    EXPECT_EQ(plugin->ParamDisplay(4), "0.3000");
    plugin->SetParameter(4, std::nanf(""));
    EXPECT_FLOAT_EQ(plugin->GetParameter(4), 0.3f) << "a NaN write is not stored";
    EXPECT_EQ(plugin->ParamName(52), "") << "editor-only parameters are not the host's";
    EXPECT_EQ(plugin->GetParameter(52), 0.0f);
}

TEST_F(FrameworkHost, NoteAndControllerMessagesAreSwallowedOtherMidiIsEchoed)
{
    plugin->SendMidi({{0, 0x90, 60, 100}, {2, 0x80, 60, 0}, {3, 0xB0, 7, 90}, {5, 0xE0, 0x00, 0x40}});
    StereoBuffer<float> in(64), out(64);
    plugin->Process(in.channels, out.channels, 64);
    ASSERT_EQ(plugin->ReceivedMidi().size(), 1u);
    EXPECT_EQ(plugin->ReceivedMidi()[0], (MidiEvent{5, 0xE0, 0x00, 0x40}));
    plugin->Process(in.channels, out.channels, 64);
    EXPECT_EQ(plugin->ReceivedMidi().size(), 1u) << "echoed once";
}

class FrameworkHostBlocks : public FrameworkHost, public ::testing::WithParamInterface<int>
{
};

TEST_P(FrameworkHostBlocks, FloatAndDoubleProcessCallsDeliverSilence)
{
    const int frames = GetParam();
    // Inputs full of signal: the plug-in never reads them. Outputs pre-filled so that silence is written.
    StereoBuffer<float> inF(frames, 0.25f), outF(frames, 0.5f);
    StereoBuffer<double> inD(frames, 0.25), outD(frames, 0.5);
    for (int round = 0; round < 3; ++round)
    {
        plugin->Process(inF.channels, outF.channels, frames);
        plugin->ProcessDouble(inD.channels, outD.channels, frames);
        EXPECT_EQ(outF.Peak(frames), 0.0);
        EXPECT_EQ(outD.Peak(frames), 0.0);
        outF.Fill(0.5f);
        outD.Fill(0.5);
    }
    if (frames == 0)
    {
        EXPECT_EQ(outF.left[0], 0.5f) << "a 0-frame call writes nothing";
        EXPECT_EQ(outD.left[0], 0.5);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, FrameworkHostBlocks, ::testing::Values(0, 1, 7, 1024, 8192));

TEST_F(FrameworkHost, OddSampleRatesAreSurvived)
{
    // Rates of 0 or below (and non-finite ones) are refused; the instance goes on at its rate.
    for (const double rate : {48000.0, 0.0, -44100.0, static_cast<double>(std::nanf("")), 96000.0})
    {
        SCOPED_TRACE(rate);
        plugin->SetSampleRate(rate);
        StereoBuffer<float> in(256), out(256, 0.5f);
        plugin->Process(in.channels, out.channels, 256);
        EXPECT_EQ(out.Peak(256), 0.0);
    }
}

TEST_F(FrameworkHost, NullBuffersAreIgnored)
{
    StereoBuffer<float> in(16), out(16, 0.5f);
    float* halfNull[2] = {out.channels[0], nullptr};
    plugin->Process(in.channels, nullptr, 16);
    plugin->Process(in.channels, halfNull, 16);
    EXPECT_EQ(out.left[0], 0.5f);
    plugin->Process(nullptr, out.channels, 16);
    EXPECT_EQ(out.Peak(16), 0.0) << "missing inputs are silence";
}

TEST_F(FrameworkHost, ProgramChunkHasTheHeaderAndRoundTrips)
{
    std::vector<uint8_t> chunk = plugin->GetChunk(true);
    ASSERT_GE(chunk.size(), 8u + 71u * 8u) << "header and at least the 71 parameter values";
    EXPECT_EQ(std::string(chunk.begin(), chunk.begin() + 4), "tffp");
    EXPECT_EQ(chunk[4], 0x00);
    EXPECT_EQ(chunk[6], 0x01) << "version 0x00010000, little-endian";
    const float before = plugin->GetParameter(0);
    plugin->SetParameter(0, 0.1f);
    EXPECT_TRUE(plugin->SetChunk(chunk, true));
    EXPECT_FLOAT_EQ(plugin->GetParameter(0), before);
    std::vector<uint8_t> cut(chunk.begin(), chunk.begin() + 8 + 20);
    EXPECT_FALSE(plugin->SetChunk(cut, true));
    const std::vector<uint8_t> bank = plugin->GetChunk(false);
    EXPECT_GT(bank.size(), chunk.size());
    EXPECT_TRUE(plugin->SetChunk(bank, false));
}

TEST_F(FrameworkHost, TimeInformationIsAskedForTheMusicalFields)
{
    StereoBuffer<float> in(64), out(64);
    plugin->Process(in.channels, out.channels, 64);
    EXPECT_GT(plugin->TimeRequests(), 0);
    EXPECT_EQ(plugin->LastTimeRequestMask(), 0x3E00);
}

} // namespace

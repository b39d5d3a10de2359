// The parameter table as a host sees it through the plug-in binary: names, default
// normalised values and display texts of all 52 host-visible parameters, and how
// host writes come back.
#include "HostSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{

using hosting::HostedPlugin;

class ParametersHost : public ::testing::Test
{
protected:
    void SetUp() override
    {
        plugin = hosttest::LoadReadyPlugin();
        ASSERT_NE(plugin, nullptr);
    }
    std::unique_ptr<HostedPlugin> plugin;
};

struct Expected
{
    const char* name;
    float normalised;
    const char* display;
};

// Index i of the table is parameter i. Displays: labels for enumerations and switches,
// "0" for zero, otherwise as many decimals as the step (0.01: two, 0.0025: four, blank: none).
const Expected kTable[52] = {
    {"Level", 0.70794578f, "0.71"}, // 0: unity gain
    {"", 0.0f, "0"},
    {"FFT_Size", 0.5f, "1024"},
    {"RateTran", 0.0f, "0"},
    {"RateNom", 0.0f, "0"},
    {"RateSame", 0.0f, "Enabled"},
    {"RateXtrm", 0.0f, "off"},
    {"BlurTran", 0.01f, "10.00"},
    {"BlurNom", 0.01f, "10.00"},
    {"BlurSame", 0.0f, "Enabled"},
    {"", 0.0f, "0"}, // 10
    {"", 0.0f, "0"}, // region start
    {"", 1.0f, "1"}, // region end: the whole clip
    {"Dir", 0.0f, "Fwd"},
    {"Audition", 0.0f, "off"},
    {"TrScale", 0.5f, "0.50"},
    {"Pitch", 0.5f, "0"},
    {"Wander", 0.0f, "0"},
    {"BlurPure", 0.0f, "off"},
    {"Meters", 1.0f, "on"},
    {"W.Stay", 0.0f, "0"}, // 20
    {"W.Pref", 0.5f, "0.50"},
    {"H.Enab1", 0.0f, "off"},
    {"H.Enab2", 1.0f, "on"},
    {"H.Enab3", 0.0f, "off"},
    {"", 0.0f, "0"},
    {"", 0.0f, "0"},
    {"", 0.0f, "0"},
    {"H.Gain1", 1.0f, "1.00"},
    {"H.Gain2", 1.0f, "1.00"},
    {"H.Gain3", 1.0f, "1.00"}, // 30
    {"Play", 0.0f, "off"},
    {"Stop", 0.0f, "off"},
    {"Pause", 0.0f, "off"},
    {"PosBegin", 0.0f, "off"},
    {"PosEnd", 0.0f, "off"},
    {"PosRand", 0.0f, "off"},
    {"HostSync", 0.0f, "off"},
    {"Semiton", 0.0f, "off"},
    {"W.Enab", 0.0f, "off"},
    {"Fwd", 1.0f, "on"}, // 40
    {"Rev", 0.0f, "off"},
    {"FwdRev", 0.0f, "off"},
    {"", 0.0f, "0"},
    {"", 0.0f, "0"},
    {"", 0.0f, "0"},
    {"", 0.0f, "0"},
    {"", 0.0f, "0"},
    {"", 0.0f, "0"},
    {"", 0.0f, "0"},
    {"", 0.0f, "0"}, // 50
    {"", 0.0f, "0"},
};

TEST_F(ParametersHost, EveryHostVisibleParameter)
{
    ASSERT_EQ(plugin->NumParams(), 52);
    for (int i = 0; i < 52; ++i)
    {
        SCOPED_TRACE(i);
        const Expected& e = kTable[i];
        EXPECT_EQ(plugin->ParamName(i), e.name);
        EXPECT_FLOAT_EQ(plugin->GetParameter(i), e.normalised);
        EXPECT_EQ(plugin->ParamDisplay(i), e.display);
        EXPECT_EQ(plugin->ParamLabel(i), "");
    }
}

// Every program holds the default state, so selecting one gives the same table.
TEST_F(ParametersHost, EveryProgramHoldsTheDefaults)
{
    plugin->SetParameter(12, 0.0f);
    plugin->SetParameter(0, 0.2f);
    for (int p = 5; p >= 0; --p)
    {
        SCOPED_TRACE(p);
        plugin->SetProgram(p);
        ASSERT_EQ(plugin->Program(), p);
        for (int i = 0; i < 52; ++i) EXPECT_FLOAT_EQ(plugin->GetParameter(i), kTable[i].normalised) << i;
    }
}

TEST_F(ParametersHost, ProgramChunkCarriesTheFullRegion)
{
    const std::vector<uint8_t> chunk = plugin->GetChunk(true);
    ASSERT_GE(chunk.size(), 8u + 71u * 8u);
    double start = -1.0, end = -1.0, level = 0.0;
    std::memcpy(&level, chunk.data() + 8, sizeof level);
    std::memcpy(&start, chunk.data() + 8 + 11 * 8, sizeof start);
    std::memcpy(&end, chunk.data() + 8 + 12 * 8, sizeof end);
    EXPECT_NEAR(level, 0.70795, 1e-5);
    EXPECT_EQ(start, 0.0);
    EXPECT_EQ(end, 1.0);
}

TEST_F(ParametersHost, HostWritesComeBackAsTheTableRoundsThem)
{
    struct Write
    {
        int index;
        float value;
        float readBack;
        const char* display;
    };
    const Write writes[] = {
        {5, 0.4f, 0.0f, "Enabled"},  // "RateSame" below half: variation stays on
        {5, 0.6f, 1.0f, "Disabled"}, // above half: off
        {0, 0.0f, 0.0f, "0"},        // "Level" at silence
        {0, 1.0f, 1.0f, "1.00"},     // "Level" at +6 dB
        {1, 0.3f, 0.0f, "0"},        // placeholders round to 0 or 1
        {10, 0.7f, 1.0f, "1"},
        {11, 0.49f, 0.0f, "0"},
        {12, 0.51f, 1.0f, "1"},
        {47, 0.9f, 1.0f, "1"},
        {2, 0.3f, 0.5f, "1024"}, // enumeration of three: nearest step
        {2, 0.8f, 1.0f, "2048"},
        {2, 0.2f, 0.0f, "512"},
        {13, 0.5f, 0.5f, "Rev"},
        {4, 0.5f, 0.5f, "0.5000"}, // step 0.0025: four decimals
        {8, 0.0125f, 0.0125f, "12.50"},
        {15, 1.0f, 1.0f, "1.00"},
    };
    for (const Write& w : writes)
    {
        SCOPED_TRACE(std::to_string(w.index) + " <- " + std::to_string(w.value));
        plugin->SetParameter(w.index, w.value);
        EXPECT_FLOAT_EQ(plugin->GetParameter(w.index), w.readBack);
        EXPECT_EQ(plugin->ParamDisplay(w.index), w.display);
    }
}

TEST_F(ParametersHost, PitchWritesWithSemitonesOn)
{
    plugin->SetParameter(38, 1.0f); // "Semiton"
    EXPECT_EQ(plugin->ParamDisplay(38), "on");
    plugin->SetParameter(16, 0.0f); // -1
    EXPECT_EQ(plugin->ParamDisplay(16), "-1.00");
    EXPECT_FLOAT_EQ(plugin->GetParameter(16), 0.0f);
    plugin->SetParameter(16, 0.005f); // -0.99
    EXPECT_EQ(plugin->ParamDisplay(16), "-0.99");
    EXPECT_FLOAT_EQ(plugin->GetParameter(16), 0.005f);
}

TEST_F(ParametersHost, ReverseButtonLeavesDirUntilTheHostWritesIt)
{
    plugin->SetParameter(41, 1.0f); // "Rev" pressed
    EXPECT_EQ(plugin->ParamDisplay(41), "on");
    EXPECT_EQ(plugin->ParamDisplay(13), "Fwd");
    EXPECT_FLOAT_EQ(plugin->GetParameter(13), 0.0f);
    EXPECT_EQ(plugin->ParamDisplay(40), "on"); // the buttons' parameters are not rewritten

    plugin->SetParameter(13, 1.0f);
    EXPECT_EQ(plugin->ParamDisplay(13), "Fwd-Rev");
    EXPECT_EQ(plugin->ParamDisplay(41), "on");
}

TEST_F(ParametersHost, WritingEveryParameterKeepsTheOutputSilentAndFinite)
{
    // Without a clip nothing may sound, whatever the host sets.
    for (float v : {0.0f, 1.0f, 0.5f, 0.123f})
        for (int i = 0; i < 52; ++i) plugin->SetParameter(i, v);
    hosttest::StereoBuffer<float> in(512), out(512, 0.5f);
    plugin->Process(in.channels, out.channels, 512);
    EXPECT_EQ(out.Peak(512), 0.0);
    hosttest::StereoBuffer<double> din(512), dout(512, 0.5);
    plugin->ProcessDouble(din.channels, dout.channels, 512);
    EXPECT_EQ(dout.Peak(512), 0.0);
}

} // namespace

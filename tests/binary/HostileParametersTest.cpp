// Host parameter writes a careless or hostile host makes: NaN, infinities, values
// outside 0..1, huge and denormal numbers, on every host-visible index and on indices the
// host does not have. What the host reads back stays finite and in [0, 1], a value that is
// no number leaves the parameter as it was, every text stays terminated within eight
// characters, and the instance keeps playing finite, bounded audio.

#include "RobustSupport.h"

#include <gtest/gtest.h>

#if defined(__GLIBC__)
#include <fenv.h>
#endif

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace
{

using hosting::HostedPlugin;
namespace Op = vst2::Op;

constexpr int kBlock = 512;

struct HostileValue
{
    const char* name;
    float value;
    bool finite; // a finite write is clamped and stored; any other is refused
};

const HostileValue kValues[] = {
    {"nan", std::numeric_limits<float>::quiet_NaN(), false},
    {"plus_inf", std::numeric_limits<float>::infinity(), false},
    {"minus_inf", -std::numeric_limits<float>::infinity(), false},
    {"huge_as_float", static_cast<float>(1e300), false}, // a double 1e300 arrives as +inf
    {"minus_one", -1.0f, true},
    {"two", 2.0f, true},
    {"float_max", std::numeric_limits<float>::max(), true},
    {"denormal", std::numeric_limits<float>::denorm_min(), true},
    {"minus_denormal", -std::numeric_limits<float>::denorm_min(), true},
    {"minus_zero", -0.0f, true},
    {"just_below_one", 0.99999994f, true},
};

// A string opcode's answer in a buffer whose bytes past eight characters and the
// terminator are markers: the text, or a failure when a marker changed or no terminator came.
::testing::AssertionResult ShortText(HostedPlugin& plugin, int32_t opcode, int index,
                                     std::string* text = nullptr)
{
    constexpr uint8_t kMarker = 0x5A;
    std::vector<uint8_t> buffer(512, kMarker);
    std::fill(buffer.begin(), buffer.begin() + vst2::kMaxParamStringLength + 1, 0);
    plugin.Dispatch(opcode, index, 0, buffer.data());
    for (size_t i = vst2::kMaxParamStringLength + 1; i < buffer.size(); ++i)
        if (buffer[i] != kMarker) return ::testing::AssertionFailure() << "byte " << i << " written";
    const void* nul = std::memchr(buffer.data(), 0, vst2::kMaxParamStringLength + 1);
    if (!nul) return ::testing::AssertionFailure() << "no terminator within eight characters";
    if (text) *text = reinterpret_cast<const char*>(buffer.data());
    return ::testing::AssertionSuccess();
}

class HostileParameters : public ::testing::Test
{
protected:
    void SetUp() override
    {
        plugin = hosttest::LoadReadyPlugin(kBlock);
        ASSERT_NE(plugin, nullptr);
        plugin->SetTransport(hosting::Transport::Stopped);
        fresh = plugin->GetChunk(true);
        ASSERT_TRUE(robust::LoadClip(*plugin, fresh, robust::WriteClip("hostile-parameters")));
        for (int i = 0; i < kHostParamCount; ++i) initial.push_back(plugin->GetParameter(i));
        plugin->SetParameter(kPlay, 1.0f);
    }

    // Blocks of float and double output; false at the first sample that is not finite or
    // beyond the bound.
    ::testing::AssertionResult ProcessIsSane(int blocks)
    {
        for (int b = 0; b < blocks; ++b)
        {
            double peak = 0.0;
            if (b % 2 == 0)
            {
                hosttest::StereoBuffer<float> in(kBlock), out(kBlock, 0.5f);
                plugin->Process(in.channels, out.channels, kBlock);
                if (!robust::FiniteWithin(out, kBlock, robust::kOutputBound, &peak))
                    return ::testing::AssertionFailure() << "float block " << b << " peaks at " << peak;
            }
            else
            {
                hosttest::StereoBuffer<double> in(kBlock), out(kBlock, 0.5);
                plugin->ProcessDouble(in.channels, out.channels, kBlock);
                if (!robust::FiniteWithin(out, kBlock, robust::kOutputBound, &peak))
                    return ::testing::AssertionFailure() << "double block " << b << " peaks at " << peak;
            }
            loudest = std::fmax(loudest, peak);
        }
        return ::testing::AssertionSuccess();
    }

    std::unique_ptr<HostedPlugin> plugin;
    std::vector<uint8_t> fresh;
    std::vector<float> initial; // the normalised values after the clip was loaded
    double loudest = 0.0;       // of every block ProcessIsSane saw
};

TEST_F(HostileParameters, EveryIndexTakesEveryOddValueSafely)
{
    for (int index = 0; index < kHostParamCount; ++index)
    {
        for (const HostileValue& v : kValues)
        {
            SCOPED_TRACE("index " + std::to_string(index) + ", " + v.name);
            const float before = plugin->GetParameter(index);
            plugin->SetParameter(index, v.value);
            const float after = plugin->GetParameter(index);
            EXPECT_TRUE(std::isfinite(after));
            EXPECT_GE(after, 0.0f);
            EXPECT_LE(after, 1.0f);
            if (!v.finite)
            {
                EXPECT_EQ(after, before) << "a write that is no number changed the value";
            }
            std::string display;
            EXPECT_TRUE(ShortText(*plugin, Op::GetParamDisplay, index, &display));
            EXPECT_FALSE(display.empty()) << "every value has a display text";
            EXPECT_TRUE(ShortText(*plugin, Op::GetParamName, index));
            EXPECT_TRUE(ShortText(*plugin, Op::GetParamLabel, index));
        }
        // Back to the values the host saw first, so one parameter's extreme does not hide
        // another's (a restore would load the clip again and render nothing for a while).
        for (int i = 0; i < kHostParamCount; ++i) plugin->SetParameter(i, initial[static_cast<size_t>(i)]);
        plugin->SetParameter(kPlay, 1.0f);
        EXPECT_TRUE(ProcessIsSane(3));
    }
    EXPECT_GT(loudest, 0.0) << "the clip never sounded: the checks above saw only silence";
}

// Each finite extreme written to every parameter at once (so all voices, the blur, the
// rates and the wander sit at their ends together), interleaved with audio.
TEST_F(HostileParameters, AllParametersAtOnceKeepTheAudioFinite)
{
    for (const HostileValue& v : kValues)
    {
        SCOPED_TRACE(v.name);
        for (int index = 0; index < kHostParamCount; ++index) plugin->SetParameter(index, v.value);
        plugin->SetParameter(kPause, 0.0f);
        plugin->SetParameter(kPlay, 1.0f);
        EXPECT_TRUE(ProcessIsSane(12));
        for (int index = 0; index < kHostParamCount; ++index)
        {
            const float value = plugin->GetParameter(index);
            EXPECT_TRUE(value >= 0.0f && value <= 1.0f) << index << ": " << value;
        }
    }
}

// The state a host saves after odd writes holds only finite values, and reads back unchanged.
TEST_F(HostileParameters, StateAfterOddWritesRoundTrips)
{
    for (const HostileValue& v : kValues)
        for (int index = 0; index < kHostParamCount; ++index) plugin->SetParameter(index, v.value);
    const std::vector<uint8_t> state = plugin->GetChunk(true);
    ASSERT_EQ(state.size(), fresh.size() + chunktest::Path(state).size());
    for (int index = 0; index < chunktest::kParamCount; ++index)
        EXPECT_TRUE(std::isfinite(chunktest::Param(state, index))) << index;
    ASSERT_TRUE(plugin->SetChunk(state, true));
    EXPECT_EQ(plugin->GetChunk(true), state);
    EXPECT_TRUE(ProcessIsSane(4));
}

TEST_F(HostileParameters, IndicesTheHostDoesNotHaveAreIgnored)
{
    const std::vector<uint8_t> before = plugin->GetChunk(true);
    for (const int index : {-1, kHostParamCount, 60, 70, 71, 1000, INT_MAX, INT_MIN})
    {
        SCOPED_TRACE(index);
        for (const HostileValue& v : kValues) plugin->SetParameter(index, v.value);
        EXPECT_EQ(plugin->GetParameter(index), 0.0f);
        std::string text;
        EXPECT_TRUE(ShortText(*plugin, Op::GetParamDisplay, index, &text));
        EXPECT_EQ(text, "");
        EXPECT_TRUE(ShortText(*plugin, Op::GetParamName, index, &text));
        EXPECT_EQ(text, "");
        EXPECT_TRUE(ShortText(*plugin, Op::GetParamLabel, index));
    }
    EXPECT_EQ(plugin->GetChunk(true), before);
}

// Some hosts run with floating-point traps on (division by zero, invalid operations and
// overflow raise a signal). Every call a host makes, with every odd value, must then still
// return instead of trapping: the plug-in computes nothing that divides by zero or overflows
// outside its process call, which masks the traps itself.
TEST_F(HostileParameters, HostWithFloatingPointTrapsEnabled)
{
#if defined(__GLIBC__)
    struct Traps
    {
        Traps() { feenableexcept(FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW); }
        ~Traps() { fedisableexcept(FE_ALL_EXCEPT); }
    };
    std::vector<uint8_t> program, bank;
    {
        Traps traps;
        for (int index = -1; index <= kHostParamCount; ++index)
            for (const HostileValue& v : kValues)
            {
                plugin->SetParameter(index, v.value);
                (void)plugin->GetParameter(index);
                (void)plugin->ParamDisplay(index);
            }
        for (const double rate : {0.0, 1.0, -1.0, 1e30, 8000.0, 384000.0, 44100.0})
            plugin->SetSampleRate(rate);
        program = plugin->GetChunk(true);
        bank = plugin->GetChunk(false);
        plugin->SetChunk(program, true);
        plugin->SetChunk(bank, false);
        plugin->SetProgram(3);
        plugin->SetProgramName("traps");
        plugin->SetParameter(kPlay, 1.0f);
        hosttest::StereoBuffer<float> in(kBlock), out(kBlock);
        for (int b = 0; b < 40; ++b) plugin->Process(in.channels, out.channels, kBlock);
    }
    EXPECT_FALSE(program.empty());
    EXPECT_FALSE(bank.empty());
    EXPECT_TRUE(ProcessIsSane(4));
#else
    GTEST_SKIP() << "floating-point traps are switched with glibc's feenableexcept";
#endif
}

} // namespace

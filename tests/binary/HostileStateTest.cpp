// Projects with values the editor never makes. A stored volume envelope with levels far
// above unity, positions out of order or beyond the clip, nodes a denormal apart (a slope
// no double holds): the restore keeps the values as stored, and the gain stays between
// silence and unity, so the output stays finite and never louder than the plain envelope.
// Clips so short that they have a single analysis frame or a handful, played with
// every direction, wander, the region at its ends, 1000 ms blur and audition.
// A bank with preset names far longer than a host's program-name field: the names are
// kept up to the preset's 255 bytes, and the host gets at most 24 characters of each.

#include "RobustSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace
{

using hosting::HostedPlugin;

struct EnvelopeRow
{
    const char* name;
    double nodes[8];    // x1, y1, x2, y2, x3, y3, x4, y4
    bool sameAsDefault; // the gain equals the default's unity over the whole clip
};

void PrintTo(const EnvelopeRow& row, std::ostream* out)
{
    *out << row.name;
}

const EnvelopeRow kRows[] = {
    {"level_1e300", {0.0, 0.0, 0.0, 1e300, 1.0, 1e300, 1.0, 0.0}, true},
    {"level_two", {0.0, 0.0, 0.0, 2.0, 1.0, 2.0, 1.0, 0.0}, true},
    {"denormal_apart", {0.0, 0.0, 1.5e-314, 1.0, 1.0, 1.0, 1.0, 0.0}, true},
    {"smallest_denormal_step", {5e-324, 1.0, 1e-320, 1.0, 1.0, 1.0, 1.0, 0.0}, false},
    {"negative_levels", {0.0, -1e300, 0.5, -1.0, 0.7, -5.0, 1.0, 0.0}, false},
    {"positions_beyond_the_clip", {-1e308, 1.0, 1e308, 1.0, -1e308, 1.0, 1e308, 1.0}, false},
    {"out_of_order", {0.9, 1.0, 0.1, 0.5, 0.5, 1.0, 0.2, 1.0}, false},
    {"steep_and_huge", {0.5, 1e308, 0.5000001, -1e308, 0.6, 1e308, 1.0, 0.0}, false},
};

class HostileEnvelope : public ::testing::TestWithParam<EnvelopeRow>
{
};

// Two instances load the same clip, one with the default envelope and one with the row's;
// both play the same blocks.
TEST_P(HostileEnvelope, GainStaysBetweenSilenceAndUnity)
{
    const EnvelopeRow& row = GetParam();
    auto plain = hosttest::LoadReadyPlugin(512);
    auto odd = hosttest::LoadReadyPlugin(512);
    ASSERT_TRUE(plain && odd);
    plain->SetTransport(hosting::Transport::Stopped);
    odd->SetTransport(hosting::Transport::Stopped);
    const std::vector<uint8_t> fresh = plain->GetChunk(true);
    const std::string clip = robust::WriteClip("hostile-envelope");

    std::vector<uint8_t> damaged = chunktest::WithPath(fresh, clip);
    chunktest::SetEnvelope(damaged, row.nodes);
    ASSERT_TRUE(robust::LoadClip(*plain, fresh, clip));
    ASSERT_TRUE(odd->SetChunk(damaged, true));
    {
        hosttest::StereoBuffer<float> in(512), out(512);
        for (int64_t i = 0; i < chunktest::kJobCalls + 2; ++i) odd->Process(in.channels, out.channels, 512);
    }
    // Stored as written: a project reopened in a later version finds its own values.
    EXPECT_EQ(odd->GetChunk(true), damaged);

    plain->SetParameter(kPlay, 1.0f);
    odd->SetParameter(kPlay, 1.0f);
    double plainPeak = 0.0;
    for (int b = 0; b < 120; ++b)
    {
        SCOPED_TRACE(b);
        hosttest::StereoBuffer<double> in(512), a(512), z(512);
        plain->ProcessDouble(in.channels, a.channels, 512);
        odd->ProcessDouble(in.channels, z.channels, 512);
        double peak = 0.0;
        ASSERT_TRUE(robust::FiniteWithin(z, 512, robust::kOutputBound, &peak)) << peak;
        plainPeak = std::fmax(plainPeak, a.Peak(512));
        for (size_t i = 0; i < 512; ++i)
        {
            if (row.sameAsDefault)
            {
                ASSERT_EQ(z.left[i], a.left[i]);
                ASSERT_EQ(z.right[i], a.right[i]);
            }
            else
            {
                // One gain per block between 0 and 1 scales the same synthesised samples.
                ASSERT_LE(std::fabs(z.left[i]), std::fabs(a.left[i]));
                ASSERT_LE(std::fabs(z.right[i]), std::fabs(a.right[i]));
            }
        }
    }
    EXPECT_GT(plainPeak, 0.0) << "comparing silences proves nothing";
}

INSTANTIATE_TEST_SUITE_P(Nodes, HostileEnvelope, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<EnvelopeRow>& info)
                         { return std::string(info.param.name); });

// The bank chunk with every preset's name replaced by `names[i]`.
std::vector<uint8_t> BankWithNames(const std::vector<uint8_t>& bank, const std::vector<std::string>& names)
{
    std::vector<uint8_t> out(bank.begin(), bank.begin() + chunktest::kHeaderSize);
    size_t at = chunktest::kHeaderSize;
    for (size_t preset = 0; preset < names.size(); ++preset)
    {
        const int32_t oldLength = chunktest::Read<int32_t>(bank, at);
        at += 4 + static_cast<size_t>(oldLength);
        const int32_t length = static_cast<int32_t>(names[preset].size());
        out.resize(out.size() + 4);
        std::memcpy(out.data() + out.size() - 4, &length, 4);
        out.insert(out.end(), names[preset].begin(), names[preset].end());
        // The initialised byte and the state block stay as they were.
        const bool initialised = bank[at] != 0;
        size_t end = at + 1;
        if (initialised)
        {
            const int32_t pathLength = chunktest::Read<int32_t>(bank, end + chunktest::kParamCount * 8);
            end += chunktest::kParamCount * 8 + 4 + static_cast<size_t>(pathLength) + 64;
        }
        out.insert(out.end(), bank.begin() + static_cast<std::ptrdiff_t>(at),
                   bank.begin() + static_cast<std::ptrdiff_t>(end));
        at = end;
    }
    return out;
}

TEST(HostileBank, LongPresetNamesReachTheHostCut)
{
    auto plugin = hosttest::LoadReadyPlugin(512);
    ASSERT_NE(plugin, nullptr);
    const std::vector<std::string> names = {std::string(300, 'a'),        std::string(255, 'b'),
                                            std::string(24, 'c'),         std::string(100000, 'd'),
                                            std::string("e\x01\x7f\xff"), ""};
    ASSERT_TRUE(plugin->SetChunk(BankWithNames(plugin->GetChunk(false), names), false));
    for (int preset = 0; preset < 6; ++preset)
    {
        SCOPED_TRACE(preset);
        constexpr uint8_t kMarker = 0x3C;
        std::vector<uint8_t> buffer(4096, kMarker);
        std::fill(buffer.begin(), buffer.begin() + vst2::kMaxProgramNameLength + 1, 0);
        plugin->Dispatch(vst2::Op::GetProgramNameIndexed, preset, 0, buffer.data());
        for (size_t i = vst2::kMaxProgramNameLength + 1; i < buffer.size(); ++i)
            ASSERT_EQ(buffer[i], kMarker) << "byte " << i << " written";
        const std::string shown(reinterpret_cast<const char*>(buffer.data()));
        EXPECT_EQ(shown, names[static_cast<size_t>(preset)].substr(0, vst2::kMaxProgramNameLength));
    }
    // The bank saved now carries each name cut to the preset's field of 255 bytes.
    const std::vector<uint8_t> saved = plugin->GetChunk(false);
    EXPECT_EQ(chunktest::Read<int32_t>(saved, chunktest::kHeaderSize), 255);
    ASSERT_TRUE(plugin->SetChunk(saved, false));
    EXPECT_EQ(plugin->GetChunk(false), saved);
}

struct ShortClip
{
    int64_t frames;
    int channels;
};

class HostileShortClip : public ::testing::TestWithParam<ShortClip>
{
};

TEST_P(HostileShortClip, PlaysSafelyInEveryMode)
{
    const ShortClip& c = GetParam();
    auto plugin = hosttest::LoadReadyPlugin(512);
    ASSERT_NE(plugin, nullptr);
    plugin->SetTransport(hosting::Transport::Stopped);
    const std::vector<uint8_t> fresh = plugin->GetChunk(true);
    const std::string path = testwav::WorkDir(ZORVELT_TEST_WORK_DIR, "hostile-short") + "/short.wav";
    ASSERT_TRUE(testwav::Write(path, testwav::Signal(c.frames, c.channels, 44100), c.channels, 44100));
    ASSERT_TRUE(robust::LoadClip(*plugin, fresh, path));

    // Settings as normalised host values: {index, value} pairs applied before each stretch.
    const std::vector<std::vector<std::pair<int, float>>> modes = {
        {{31, 1.0f}},                                     // play forward
        {{41, 1.0f}},                                     // reverse
        {{42, 1.0f}},                                     // forward-reverse
        {{39, 1.0f}, {17, 1.0f}, {20, 0.0f}},             // wander every step
        {{39, 1.0f}, {17, 1.0f}, {20, 1.0f}, {21, 0.0f}}, // long excursions backwards
        {{7, 1.0f}, {8, 1.0f}, {18, 0.0f}},               // 1000 ms blur
        {{18, 1.0f}, {6, 1.0f}, {4, 1.0f}},               // pure, 10^9 x
        {{11, 1.0f}, {12, 0.0f}},                         // reversed region: silence
        {{11, 0.0f}, {12, 1.0f}, {36, 1.0f}, {35, 1.0f}}, // jumps
        {{14, 1.0f}},                                     // audition to the clip's end
        {{16, 0.0f}, {22, 1.0f}, {24, 1.0f}},             // an octave down, every voice
        {{16, 1.0f}},                                     // an octave up
    };
    for (size_t m = 0; m < modes.size(); ++m)
    {
        SCOPED_TRACE("mode " + std::to_string(m));
        for (const auto& [index, value] : modes[m]) plugin->SetParameter(index, value);
        plugin->SetParameter(31, 1.0f);
        for (int b = 0; b < 30; ++b)
        {
            hosttest::StereoBuffer<double> in(700), out(700);
            plugin->ProcessDouble(in.channels, out.channels, 700);
            double peak = 0.0;
            ASSERT_TRUE(robust::FiniteWithin(out, 700, robust::kOutputBound, &peak))
                << "block " << b << ": " << peak;
        }
    }
    const std::vector<uint8_t> saved = plugin->GetChunk(true);
    ASSERT_TRUE(plugin->SetChunk(saved, true));
    EXPECT_EQ(plugin->GetChunk(true), saved);
}

INSTANTIATE_TEST_SUITE_P(Frames, HostileShortClip,
                         ::testing::Values(ShortClip{1, 1}, ShortClip{2, 2}, ShortClip{100, 2},
                                           ShortClip{1023, 1}, ShortClip{1024, 2}, ShortClip{1025, 2},
                                           ShortClip{3072, 1}, ShortClip{4096, 2}, ShortClip{4097, 1},
                                           ShortClip{9000, 2}),
                         [](const ::testing::TestParamInfo<ShortClip>& info) {
                             return std::to_string(info.param.frames) + "_frames_" +
                                    std::to_string(info.param.channels) + "ch";
                         });

} // namespace

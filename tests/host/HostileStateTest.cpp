// Projects whose stored volume envelope holds values the editor never makes: levels far
// above unity, positions out of order or beyond the clip, nodes a denormal apart (a slope
// no double holds). The restore keeps the values as stored, and the gain stays between
// silence and unity, so the output stays finite and never louder than the plain envelope.

#include "RobustSupport.h"

#include <gtest/gtest.h>

#include <cmath>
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
    double nodes[8];      // x1, y1, x2, y2, x3, y3, x4, y4
    bool sameAsDefault;   // the gain equals the default's unity over the whole clip
};

void PrintTo(const EnvelopeRow& row, std::ostream* out) { *out << row.name; }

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
        for (int64_t i = 0; i < chunktest::JobCalls(22050, 22050) + 2; ++i) odd->Process(in.channels, out.channels, 512);
    }
    // Stored as written: a project reopened in a later version finds its own values.
    EXPECT_EQ(odd->GetChunk(true), damaged);

    plain->SetParameter(chunktest::kPlay, 1.0f);
    odd->SetParameter(chunktest::kPlay, 1.0f);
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
                         [](const ::testing::TestParamInfo<EnvelopeRow>& info) { return std::string(info.param.name); });

} // namespace

#include "engine/Envelope.h"

#include <gtest/gtest.h>

#include <array>

namespace
{

VolumeEnvelopeModel ModelWith(std::array<double, 8> values)
{
    VolumeEnvelopeModel model;
    model.SetNodes(values.data());
    return model;
}

TEST(VolumeEnvelope, DefaultIsOneSegmentAtUnityEverywhere)
{
    VolumeEnvelopeModel model;
    ASSERT_EQ(model.segmentCount, 1);
    EXPECT_EQ(model.segments[0].start, 0.0);
    EXPECT_EQ(model.segments[0].end, 1.0);
    EXPECT_EQ(model.segments[0].startLevel, 1.0);
    EXPECT_EQ(model.segments[0].slope, 0.0);

    int32_t cache = 0;
    for (double x : {0.0, 1e-9, 0.25, 0.5, 0.999, 1.0})
    {
        SCOPED_TRACE(x);
        EXPECT_EQ(model.Evaluate(x, cache), 1.0);
    }
}

TEST(VolumeEnvelope, FadeInOverTheFirstHalf)
{
    const VolumeEnvelopeModel model = ModelWith({0, 0, 0.5, 1, 1, 1, 1, 0});
    ASSERT_EQ(model.segmentCount, 2);
    struct Case
    {
        double x, gain;
    };
    int32_t cache = 0;
    for (const Case& c : {Case{0.0, 0.0}, Case{0.25, 0.5}, Case{0.5, 1.0}, Case{0.75, 1.0}, Case{0.125, 0.25}})
    {
        SCOPED_TRACE(c.x);
        EXPECT_DOUBLE_EQ(model.Evaluate(c.x, cache), c.gain);
    }
}

// Node 3 and node 4 share x = 0.5: the curve steps from 1 down to 0.25 with no
// segment joining them, and at the shared position the segment used last wins.
TEST(VolumeEnvelope, CoincidentNodesMakeAStep)
{
    const VolumeEnvelopeModel model = ModelWith({0, 0, 0, 1, 0.5, 1, 0.5, 0.25});
    ASSERT_EQ(model.segmentCount, 2);

    int32_t cache = 0;
    EXPECT_DOUBLE_EQ(model.Evaluate(0.4, cache), 1.0);
    EXPECT_EQ(cache, 0);
    EXPECT_DOUBLE_EQ(model.Evaluate(0.5, cache), 1.0);
    EXPECT_DOUBLE_EQ(model.Evaluate(0.6, cache), 0.2); // 0.25 - 0.5 * 0.1
    EXPECT_EQ(cache, 1);
    EXPECT_DOUBLE_EQ(model.Evaluate(0.5, cache), 0.25);
}

TEST(VolumeEnvelope, OutsideEverySegmentFollowsTheCachedOneAlongItsSlope)
{
    // Unity to 0.5, then down to 0.5 at the end, then a step to the end point (1, 0).
    const VolumeEnvelopeModel model = ModelWith({0, 0, 0, 1, 0.5, 1, 1, 0.5});
    ASSERT_EQ(model.segmentCount, 2);

    int32_t cache = 0;
    EXPECT_DOUBLE_EQ(model.Evaluate(0.75, cache), 0.75);
    ASSERT_EQ(cache, 1);
    EXPECT_DOUBLE_EQ(model.Evaluate(1.2, cache), 0.3); // extended: 1 - (1.2 - 0.5)
    EXPECT_EQ(cache, 1);

    EXPECT_DOUBLE_EQ(model.Evaluate(0.25, cache), 1.0);
    ASSERT_EQ(cache, 0);
    EXPECT_DOUBLE_EQ(model.Evaluate(-0.1, cache), 1.0); // the first segment is flat
}

// The cache outlives a rebuild. After a five-segment curve has left it on segment 4,
// a rebuilt one-segment curve must not read the cleared entry there (gain 0).
TEST(VolumeEnvelope, CacheBeyondARebuiltTableIsNotUsed)
{
    VolumeEnvelopeModel model = ModelWith({0.2, 0.5, 0.4, 1, 0.6, 1, 0.8, 0.5});
    ASSERT_EQ(model.segmentCount, 5);
    int32_t cache = 0;
    EXPECT_DOUBLE_EQ(model.Evaluate(0.9, cache), 0.25);
    ASSERT_EQ(cache, 4);

    const double defaults[8] = {0, 0, 0, 1, 1, 1, 1, 0};
    model.SetNodes(defaults);
    ASSERT_EQ(model.segmentCount, 1);
    EXPECT_EQ(model.Evaluate(0.0, cache), 1.0);
    EXPECT_EQ(model.Evaluate(1.0, cache), 1.0);
    EXPECT_EQ(cache, 0);
}

TEST(VolumeEnvelope, NodesRoundTripInStoredOrder)
{
    VolumeEnvelopeModel model;
    double values[8];
    model.GetNodes(values);
    const double defaults[8] = {0, 0, 0, 1, 1, 1, 1, 0};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(values[i], defaults[i]) << i;

    // A restore that only reached the first three values keeps the rest.
    values[0] = 0.1;
    values[1] = 0.2;
    values[2] = 0.3;
    model.SetNodes(values);
    double back[8];
    model.GetNodes(back);
    const double expected[8] = {0.1, 0.2, 0.3, 1, 1, 1, 1, 0};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(back[i], expected[i]) << i;
    EXPECT_EQ(model.nodes[0].x, 0.1);
    EXPECT_EQ(model.nodes[1].y, 1.0);
    // (0, 0) -> (0.1, 0.2) -> (0.3, 1) -> (1, 1) -> (1, 0): three segments, rebuilt by SetNodes.
    EXPECT_EQ(model.segmentCount, 3);
}

} // namespace

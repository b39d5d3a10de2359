// The plug-in's private play report (contract/PlayReport.h), through the binary as our
// render tool asks for it: answered only to its own codes, the job and the clip as they
// are, and a prediction of the next frame step that the step then makes exactly, for
// every direction, with transient rates and with wander.

#include "ChunkSupport.h"
#include "support/TestWav.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

namespace
{

using namespace chunktest;

constexpr int kHop = 1024;

PlayReport Ask(hosting::HostedPlugin& plugin)
{
    PlayReport report;
    EXPECT_TRUE(plugin.QueryPlayReport(&report));
    return report;
}

TEST(PlayReport, AnswersOnlyItsOwnCodes)
{
    std::unique_ptr<hosting::HostedPlugin> plugin = hosttest::LoadReadyPlugin();
    ASSERT_TRUE(plugin);
    struct Case
    {
        const char* name;
        int32_t index;
        intptr_t value;
        int32_t size;
    };
    const Case cases[] = {
        {"another vendor", 0x5374436F, kPlayReportQuery, static_cast<int32_t>(sizeof(PlayReport))},
        {"another query", kPlayReportVendor, 1, static_cast<int32_t>(sizeof(PlayReport))},
        {"a smaller record", kPlayReportVendor, kPlayReportQuery,
         static_cast<int32_t>(sizeof(PlayReport)) - 8},
        {"no size", kPlayReportVendor, kPlayReportQuery, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        unsigned char record[sizeof(PlayReport)];
        std::memset(record, 0xA5, sizeof record);
        std::memcpy(record + offsetof(PlayReport, size), &c.size, sizeof c.size);
        unsigned char before[sizeof record];
        std::memcpy(before, record, sizeof record);
        EXPECT_EQ(plugin->Dispatch(vst2::Op::VendorSpecific, c.index, c.value, record), 0);
        EXPECT_EQ(std::memcmp(before, record, sizeof record), 0);
    }
    EXPECT_EQ(plugin->Dispatch(vst2::Op::VendorSpecific, kPlayReportVendor, kPlayReportQuery, nullptr), 0);
    // Without a clip: nothing to play.
    const PlayReport empty = Ask(*plugin);
    EXPECT_EQ(empty.jobBusy, 0);
    EXPECT_EQ(empty.frameCount, 0);
    EXPECT_EQ(empty.playable, 0);
}

// The engine's frame geometry, and how each job ended: a whole clip, a file that cannot
// be read (the previous clip stays), one that is missing.
TEST(PlayReport, TellsTheFrameGeometryAndHowTheLastJobEnded)
{
    const std::string dir = testwav::WorkDir(ZORVELT_TEST_WORK_DIR, "host-play-report-end");
    const std::string good = dir + "/good.wav";
    ASSERT_TRUE(testwav::WriteSignal(good, 3000, 1, 44100));
    const std::string text = dir + "/not-audio.wav";
    {
        std::FILE* f = std::fopen(text.c_str(), "wb");
        ASSERT_TRUE(f);
        std::fputs("these bytes are no audio file at all", f);
        std::fclose(f);
    }
    struct Case
    {
        const char* name;
        std::string path;
        int32_t end;
    };
    const Case cases[] = {
        {"a whole clip", good, kJobEndComplete},
        {"not an audio file", text, kJobEndUnreadable},
        {"a missing file", dir + "/missing.wav", kJobEndUnreadable},
        {"the clip again", good, kJobEndComplete},
    };
    std::unique_ptr<hosting::HostedPlugin> plugin = hosttest::LoadReadyPlugin(512);
    ASSERT_TRUE(plugin);
    const std::vector<uint8_t> chunk = plugin->GetChunk(true);
    hosttest::StereoBuffer<float> buffer(512);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(plugin->SetChunk(WithPath(chunk, c.path), true));
        PlayReport report = Ask(*plugin);
        for (int calls = 0; report.jobBusy && calls < 1000; ++calls)
        {
            plugin->Process(buffer.channels, buffer.channels, 512);
            report = Ask(*plugin);
        }
        ASSERT_EQ(report.jobBusy, 0);
        EXPECT_EQ(report.jobEnd, c.end);
        EXPECT_EQ(report.hop, kHop);
        EXPECT_EQ(report.frameSize, 4 * kHop);
        EXPECT_EQ(report.clipLength, 3000); // the good clip, kept through the failures
    }
}

struct Motion
{
    const char* name;
    double rateNom, rateTran; // real values; a transient rate only when they differ
    int direction;
    double wander; // wander factor; 0: off
};

class PlayReportMotion : public ::testing::TestWithParam<Motion>
{
};

// The report follows the job, then predicts each frame step exactly: the step lands where
// it said, wraps or bounces when it said, and comes when the hop is read.
TEST_P(PlayReportMotion, PredictsEveryFrameStep)
{
    const Motion& m = GetParam();
    const std::string dir = testwav::WorkDir(ZORVELT_TEST_WORK_DIR, "host-play-report");
    const std::string path = dir + "/clip.wav";
    const int64_t frames = 30000;
    ASSERT_TRUE(testwav::Write(path, testwav::Signal(frames, 2, 44100), 2, 44100));

    std::unique_ptr<hosting::HostedPlugin> plugin = hosttest::LoadReadyPlugin(512);
    ASSERT_TRUE(plugin);
    plugin->SetTransport(hosting::Transport::Stopped); // the plug-in's own Play drives it
    std::vector<uint8_t> chunk = plugin->GetChunk(true);
    SetParamValue(chunk, kRateNom, m.rateNom);
    SetParamValue(chunk, kRateTran, m.rateTran);
    SetParamValue(chunk, kRateSame, m.rateTran == m.rateNom ? 1.0 : 0.0);
    SetParamValue(chunk, kDir, m.direction);
    SetParamValue(chunk, kFwd, m.direction == 0);
    SetParamValue(chunk, kRev, m.direction == 1);
    SetParamValue(chunk, kFwdRev, m.direction == 2);
    SetParamValue(chunk, kWEnab, m.wander > 0.0);
    SetParamValue(chunk, kWander, m.wander);
    SetParamValue(chunk, kWStay, 0.01); // 50 ms: excursions of a few steps
    SetParamValue(chunk, kWPref, 0.5);
    SetParamValue(chunk, kRegionStart, 0.25);
    SetParamValue(chunk, kRegionEnd, 0.75);
    ASSERT_TRUE(plugin->SetChunk(WithPath(chunk, path), true));

    hosttest::StereoBuffer<float> buffer(kHop); // calls of up to a hop
    PlayReport report = Ask(*plugin);
    EXPECT_EQ(report.jobBusy, 1);
    double progress = 0.0;
    for (int calls = 0; report.jobBusy && calls < 1000; ++calls)
    {
        plugin->Process(buffer.channels, buffer.channels, 512);
        report = Ask(*plugin);
        EXPECT_GE(report.jobProgress, progress);
        progress = report.jobProgress;
    }
    ASSERT_EQ(report.jobBusy, 0);
    const int32_t f = static_cast<int32_t>(CeilDiv(frames, kHop));
    EXPECT_EQ(report.clipLength, frames);
    EXPECT_EQ(report.frameCount, f);
    EXPECT_EQ(report.regionStartFrame, static_cast<int32_t>(0.25 * f));
    EXPECT_EQ(report.regionEndFrame, static_cast<int32_t>(0.75 * f));
    EXPECT_EQ(report.playable, 1);
    EXPECT_EQ(report.direction, m.direction);

    plugin->SetParameter(kPosBegin, 1.0f);
    plugin->SetParameter(kPlay, 1.0f);
    int wraps = 0, reversals = 0;
    for (int step = 0; step < 200; ++step)
    {
        const PlayReport before = Ask(*plugin);
        ASSERT_GE(before.samplesToNextStep, 1);
        ASSERT_LE(before.samplesToNextStep, kHop);
        // Up to one sample before the step: nothing moves yet.
        if (before.samplesToNextStep > 1)
        {
            plugin->Process(buffer.channels, buffer.channels, before.samplesToNextStep - 1);
            const PlayReport waiting = Ask(*plugin);
            EXPECT_EQ(waiting.position, before.position);
            EXPECT_EQ(waiting.nextPosition, before.nextPosition);
            EXPECT_EQ(waiting.samplesToNextStep, 1);
        }
        plugin->Process(buffer.channels, buffer.channels, 1);
        const PlayReport after = Ask(*plugin);
        ASSERT_EQ(after.position, before.nextPosition) << "step " << step;
        EXPECT_EQ(after.samplesToNextStep, kHop);
        EXPECT_GE(after.position, report.regionStartFrame);
        EXPECT_LT(after.position, report.regionEndFrame);
        const bool forward = after.position > before.position;
        EXPECT_EQ(before.nextWraps != 0, before.nextMove == 0 ? !forward
                                         : before.nextMove == 1
                                             ? forward
                                             : after.travelDirection != before.travelDirection)
            << "step " << step;
        wraps += before.nextWraps;
        reversals += before.nextMove != m.direction;
    }
    // The rows reach what they are for: without wander the region (15 frames) wraps or
    // bounces within 200 steps at these rates; wander changes moves.
    if (m.wander == 0.0)
    {
        EXPECT_GT(wraps, 0);
    }
    else
    {
        EXPECT_GT(reversals, 0);
    }
}

void PrintTo(const Motion& m, std::ostream* out)
{
    *out << m.name;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PlayReportMotion,
    ::testing::Values(Motion{"forward at 1x", 0.0, 0.0, 0, 0.0},
                      Motion{"forward at 2.7x", std::log10(2.7) / 3.0, std::log10(2.7) / 3.0, 0, 0.0},
                      Motion{"reverse with transients", std::log10(2.7) / 3.0, 0.0, 1, 0.0},
                      Motion{"back and forth", 0.0, 0.0, 2, 0.0},
                      Motion{"wandering", std::log10(1.5) / 3.0, std::log10(1.5) / 3.0, 0, 0.4},
                      Motion{"wandering back and forth", 0.0, 0.0, 2, 0.6}),
    [](const ::testing::TestParamInfo<Motion>& info)
    {
        std::string name = info.param.name;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

} // namespace

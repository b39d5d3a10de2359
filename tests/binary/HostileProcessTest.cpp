// Process calls as odd hosts make them: every block size from 0 to 65536 and random ones,
// float and double interleaved, sample rates from nonsense to 384 kHz changed between
// blocks and in the middle of a load, null channel pointers, inputs that are the outputs,
// and suspend / resume in between. The output is always finite and bounded, and a call
// the plug-in cannot serve leaves the host's buffers as they were.

#include "RobustSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{

using hosting::HostedPlugin;
namespace Op = vst2::Op;

constexpr int64_t kClipFrames = 22050;

// A plug-in with the test clip loaded and playing, driven with any block size and precision.
class HostileProcess : public ::testing::Test
{
protected:
    void SetUp() override
    {
        plugin = hosttest::LoadReadyPlugin(1024);
        ASSERT_NE(plugin, nullptr);
        plugin->SetTransport(hosting::Transport::Stopped);
        fresh = plugin->GetChunk(true);
        clip = robust::WriteClip("hostile-process", kClipFrames);
        ASSERT_TRUE(robust::LoadClip(*plugin, fresh, clip));
        plugin->SetParameter(kPlay, 1.0f);
    }

    // One block; a failure names the first sample that is not finite or beyond the bound.
    // Samples past `frames` (and every sample for frames <= 0) must keep the host's fill.
    ::testing::AssertionResult Block(int frames, bool useDouble)
    {
        constexpr float kFill = 0.125f;
        const int size = frames > 0 ? frames + 16 : 16;
        double peak = 0.0;
        if (useDouble)
        {
            hosttest::StereoBuffer<double> in(size), out(size, kFill);
            plugin->ProcessDouble(in.channels, out.channels, frames);
            if (!robust::FiniteWithin(out, frames, robust::kOutputBound, &peak))
                return ::testing::AssertionFailure() << "double block of " << frames << " peaks at " << peak;
            for (size_t i = static_cast<size_t>(frames > 0 ? frames : 0); i < out.left.size(); ++i)
                if (out.left[i] != kFill || out.right[i] != kFill)
                    return ::testing::AssertionFailure() << "sample " << i << " past the block written";
        }
        else
        {
            hosttest::StereoBuffer<float> in(size), out(size, kFill);
            plugin->Process(in.channels, out.channels, frames);
            if (!robust::FiniteWithin(out, frames, robust::kOutputBound, &peak))
                return ::testing::AssertionFailure() << "float block of " << frames << " peaks at " << peak;
            for (size_t i = static_cast<size_t>(frames > 0 ? frames : 0); i < out.left.size(); ++i)
                if (out.left[i] != kFill || out.right[i] != kFill)
                    return ::testing::AssertionFailure() << "sample " << i << " past the block written";
        }
        loudest = std::fmax(loudest, peak);
        return ::testing::AssertionSuccess();
    }

    std::unique_ptr<HostedPlugin> plugin;
    std::vector<uint8_t> fresh;
    std::string clip;
    double loudest = 0.0;
};

const int kBlockSizes[] = {0, 1, 2, 7, 63, 64, 1023, 1024, 1025, 4096, 8192, 65536};

// Each size, announced or not (the host said 1024), float and double in turn.
TEST_F(HostileProcess, EveryBlockSizeInBothPrecisions)
{
    for (const bool announce : {false, true})
        for (const int frames : kBlockSizes)
        {
            SCOPED_TRACE(std::to_string(frames) + (announce ? " announced" : " unannounced"));
            if (announce) plugin->SetBlockSize(frames);
            for (int i = 0; i < 4; ++i) ASSERT_TRUE(Block(frames, i % 2 == 1));
        }
    EXPECT_GT(loudest, 0.0) << "the clip never sounded";
}

TEST_F(HostileProcess, NegativeFrameCountsWriteNothing)
{
    for (const int frames : {-1, -1024, INT_MIN})
    {
        SCOPED_TRACE(frames);
        EXPECT_TRUE(Block(frames, false));
        EXPECT_TRUE(Block(frames, true));
    }
}

TEST_F(HostileProcess, RandomBlockSizesFromAFixedSeed)
{
    std::mt19937 random(20261222u);
    for (int i = 0; i < 400; ++i)
    {
        // Mostly small blocks, now and then one of up to 70000 samples (past the float
        // path's largest buffer, so it runs in pieces).
        const int frames =
            random() % 8 == 0 ? static_cast<int>(random() % 70001) : static_cast<int>(random() % 600);
        if (random() % 16 == 0) plugin->SetBlockSize(static_cast<int>(random() % 9000));
        ASSERT_TRUE(Block(frames, random() % 2 == 0)) << "call " << i;
    }
    EXPECT_GT(loudest, 0.0);
}

const double kOddRates[] = {
    0.0,      -1.0,    std::numeric_limits<double>::quiet_NaN(), 1.0,     8000.0, 192000.0,
    384000.0, 44100.0, -std::numeric_limits<double>::infinity(), 22050.0, 96000.0};

TEST_F(HostileProcess, SampleRateChangesBetweenBlocks)
{
    std::mt19937 random(7u);
    for (int i = 0; i < 200; ++i)
    {
        if (i % 5 == 0)
        {
            const double rate = kOddRates[random() % std::size(kOddRates)];
            SCOPED_TRACE(rate);
            // Some hosts suspend around a rate change, others do not.
            if (random() % 2) plugin->Suspend();
            plugin->SetSampleRate(rate);
            if (!plugin->IsResumed()) plugin->Resume();
        }
        ASSERT_TRUE(Block(static_cast<int>(random() % 2000), random() % 2 == 0)) << "call " << i;
    }
}

// The clip loads at the rate the engine had when the load began; changing the rate on
// the way, even to one the engine refuses, must neither stop the job nor break playback.
TEST_F(HostileProcess, SampleRateChangesDuringALoad)
{
    for (const double rate : kOddRates)
    {
        SCOPED_TRACE(rate);
        plugin->SetSampleRate(44100.0);
        ASSERT_TRUE(plugin->SetChunk(chunktest::WithPath(fresh, clip), true));
        for (int i = 0; i < 2; ++i) ASSERT_TRUE(Block(512, false)); // into the decoding
        plugin->SetSampleRate(rate);
        for (int i = 0; i < 10; ++i) ASSERT_TRUE(Block(512, i % 2 == 0)); // into the analysis
        plugin->SetSampleRate(rate == 8000.0 ? 384000.0 : 8000.0);
        for (int i = 0; i < 30; ++i) ASSERT_TRUE(Block(512, i % 2 == 1));
        plugin->SetParameter(kPlay, 1.0f);
        for (int i = 0; i < 60; ++i) ASSERT_TRUE(Block(777, i % 2 == 1));
        EXPECT_EQ(chunktest::Path(plugin->GetChunk(true)), clip);
    }
    EXPECT_GT(loudest, 0.0);
}

// A new clip loaded at each odd rate (the engine keeps its last good one for those it
// refuses) plays finite audio.
TEST_F(HostileProcess, ClipLoadedAtExtremeRatesPlays)
{
    for (const double rate : {1.0, 8000.0, 192000.0, 384000.0, 0.0, -5.0})
    {
        SCOPED_TRACE(rate);
        plugin->SetSampleRate(rate);
        // At 384 kHz the clip is 8.7 times longer: more calls for its analysis.
        ASSERT_TRUE(plugin->SetChunk(chunktest::WithPath(fresh, clip), true));
        for (int i = 0; i < 200; ++i) ASSERT_TRUE(Block(512, i % 3 == 0));
        plugin->SetParameter(kPlay, 1.0f);
        for (int i = 0; i < 80; ++i) ASSERT_TRUE(Block(1024, i % 3 == 1));
    }
}

// Null pointer arrays and null channels: nothing is written, nothing crashes, and the
// next proper call plays on.
TEST_F(HostileProcess, NullChannelPointers)
{
    hosttest::StereoBuffer<float> in(256), out(256, 0.125f);
    hosttest::StereoBuffer<double> din(256), dout(256, 0.125);
    VstEffectRecord* effect = plugin->Effect();

    effect->processReplacing(effect, in.channels, nullptr, 256);
    effect->processDoubleReplacing(effect, din.channels, nullptr, 256);
    effect->processReplacing(effect, nullptr, out.channels, 256); // no inputs: fine, they are never read
    effect->processDoubleReplacing(effect, nullptr, dout.channels, 256);
    EXPECT_TRUE(robust::FiniteWithin(out, 256, robust::kOutputBound));
    EXPECT_TRUE(robust::FiniteWithin(dout, 256, robust::kOutputBound));

    float* halfFloat[2] = {out.left.data(), nullptr};
    double* halfDouble[2] = {nullptr, dout.right.data()};
    float* noFloat[2] = {nullptr, nullptr};
    out.Fill(0.125f);
    dout.Fill(0.125);
    effect->processReplacing(effect, in.channels, halfFloat, 256);
    effect->processDoubleReplacing(effect, din.channels, halfDouble, 256);
    effect->processReplacing(effect, noFloat, noFloat, 256);
    effect->processAccumulating(effect, in.channels, halfFloat, 256);
    effect->processAccumulating(effect, nullptr, nullptr, 256);
    for (int i = 0; i < 256; ++i)
    {
        ASSERT_EQ(out.left[static_cast<size_t>(i)], 0.125f);
        ASSERT_EQ(dout.right[static_cast<size_t>(i)], 0.125);
    }
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(Block(512, i % 2 == 0));
    EXPECT_GT(loudest, 0.0);
}

// Hosts that process in place hand the same buffers as inputs and outputs. The inputs are
// never read, so the output is the one a host with separate buffers gets, sample for sample.
TEST_F(HostileProcess, InPlaceBuffersGiveTheSameOutput)
{
    auto other = hosttest::LoadReadyPlugin(1024);
    ASSERT_NE(other, nullptr);
    other->SetTransport(hosting::Transport::Stopped);
    // Both instances from the same start: a fresh load each.
    ASSERT_TRUE(robust::LoadClip(*plugin, fresh, clip));
    ASSERT_TRUE(robust::LoadClip(*other, fresh, clip));
    plugin->SetParameter(kPlay, 1.0f);
    other->SetParameter(kPlay, 1.0f);

    bool sounded = false;
    for (int b = 0; b < 60; ++b)
    {
        const int frames = 300 + 37 * b;
        if (b % 2 == 0)
        {
            hosttest::StereoBuffer<float> shared(frames, 0.75f), in(frames, 0.75f), out(frames);
            plugin->Process(shared.channels, shared.channels, frames);
            other->Process(in.channels, out.channels, frames);
            ASSERT_EQ(shared.left, out.left) << "block " << b;
            ASSERT_EQ(shared.right, out.right) << "block " << b;
            sounded = sounded || out.Peak(frames) > 0.0;
        }
        else
        {
            hosttest::StereoBuffer<double> shared(frames, 0.75), in(frames, 0.75), out(frames);
            plugin->ProcessDouble(shared.channels, shared.channels, frames);
            other->ProcessDouble(in.channels, out.channels, frames);
            ASSERT_EQ(shared.left, out.left) << "block " << b;
            ASSERT_EQ(shared.right, out.right) << "block " << b;
            sounded = sounded || out.Peak(frames) > 0.0;
        }
    }
    EXPECT_TRUE(sounded) << "a comparison of silences proves nothing";
}

// Suspend / resume and stop / start process, in every order hosts use, between blocks.
TEST_F(HostileProcess, SuspendAndResumeInBetween)
{
    std::mt19937 random(99u);
    for (int i = 0; i < 300; ++i)
    {
        switch (random() % 6)
        {
        case 0:
            plugin->Dispatch(Op::MainsChanged, 0, 0);
            break;
        case 1:
            plugin->Dispatch(Op::MainsChanged, 0, 1);
            break;
        case 2:
            plugin->Dispatch(Op::StopProcess);
            break;
        case 3:
            plugin->Dispatch(Op::StartProcess);
            break;
        default:
            break;
        }
        ASSERT_TRUE(Block(static_cast<int>(random() % 1500), random() % 2 == 0)) << "call " << i;
    }
    EXPECT_GT(loudest, 0.0);
}

// After a mono arrangement the host passes one channel pointer each way: the plug-in
// reads no second pointer (the arrays below have exactly one entry, so a sanitizer
// build sees any read past them) and writes only the one channel.
TEST_F(HostileProcess, MonoArrangementUsesOneChannelPointer)
{
    VstSpeakerArrangementHead mono{0, 1};
    ASSERT_EQ(plugin->Dispatch(Op::SetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(&mono), &mono), 1);
    for (int b = 0; b < 60; ++b)
    {
        const int frames = 256 + 31 * b;
        if (b % 2)
        {
            std::vector<float> input(static_cast<size_t>(frames)), output(static_cast<size_t>(frames), 0.5f);
            auto inputs = std::make_unique<float*[]>(1);
            auto outputs = std::make_unique<float*[]>(1);
            inputs[0] = input.data();
            outputs[0] = output.data();
            plugin->Process(inputs.get(), outputs.get(), frames);
            for (float v : output) ASSERT_TRUE(std::isfinite(v) && std::fabs(v) <= robust::kOutputBound);
            for (float v : output) loudest = std::fmax(loudest, std::fabs(v));
        }
        else
        {
            std::vector<double> input(static_cast<size_t>(frames)), output(static_cast<size_t>(frames), 0.5);
            auto inputs = std::make_unique<double*[]>(1);
            auto outputs = std::make_unique<double*[]>(1);
            inputs[0] = input.data();
            outputs[0] = output.data();
            plugin->ProcessDouble(inputs.get(), outputs.get(), frames);
            for (double v : output) ASSERT_TRUE(std::isfinite(v) && std::fabs(v) <= robust::kOutputBound);
            for (double v : output) loudest = std::fmax(loudest, std::fabs(v));
        }
    }
    EXPECT_GT(loudest, 0.0);
    // Back to stereo: both channels again.
    VstSpeakerArrangementHead stereo{1, 2};
    ASSERT_EQ(plugin->Dispatch(Op::SetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(&stereo), &stereo),
              1);
    ASSERT_TRUE(Block(1024, false));
    ASSERT_TRUE(Block(1024, true));
}

} // namespace

namespace
{

// A float file of huge (finite) samples: whatever the settings, no output sample is
// infinite or beyond 60 dB over full scale, in either precision.
TEST(HostileFile, HugeSamplesGiveNoInfiniteOutput)
{
    const std::string path = testwav::WorkDir(ZORVELT_TEST_WORK_DIR, "host-hostile-file") + "/huge.wav";
    std::vector<double> huge(2 * 44100);
    for (size_t i = 0; i < huge.size(); ++i) huge[i] = 3e38 * std::sin(0.05 * static_cast<double>(i / 2));
    ASSERT_TRUE(testwav::Write(path, huge, 2, 44100, testwav::Encoding::kFloat32));

    struct Case
    {
        const char* name;
        int param;
        double value;
    };
    const Case cases[] = {
        {"pure at 1x", kBlurPure, 1.0},
        {"blurred and slowed", kRateNom, 0.3},
        {"level at its top", kLevel, 1.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::unique_ptr<HostedPlugin> plugin = hosttest::LoadReadyPlugin(512);
        ASSERT_NE(plugin, nullptr);
        plugin->SetTransport(hosting::Transport::Stopped);
        std::vector<uint8_t> chunk = chunktest::WithPath(plugin->GetChunk(true), path);
        chunktest::SetParamValue(chunk, c.param, c.value);
        ASSERT_TRUE(plugin->SetChunk(chunk, true));
        {
            hosttest::StereoBuffer<float> in(512), out(512);
            plugin->Process(in.channels, out.channels, 512); // the job, and the restore's end
        }
        plugin->SetParameter(kPlay, 1.0f);
        double loudest = 0.0;
        for (int i = 0; i < 80; ++i)
        {
            double peak = 0.0;
            if (i % 2)
            {
                hosttest::StereoBuffer<double> in(512), out(512);
                plugin->ProcessDouble(in.channels, out.channels, 512);
                ASSERT_TRUE(robust::FiniteWithin(out, 512, 1000.0, &peak))
                    << "double block " << i << ": " << peak;
            }
            else
            {
                hosttest::StereoBuffer<float> in(512), out(512);
                plugin->Process(in.channels, out.channels, 512);
                ASSERT_TRUE(robust::FiniteWithin(out, 512, 1000.0, &peak))
                    << "float block " << i << ": " << peak;
            }
            loudest = std::fmax(loudest, peak);
        }
        EXPECT_EQ(loudest, 1000.0) << "the file is loud: the limit holds it";
    }
}

} // namespace

// A seeded random sequence of host operations on an instance with a clip: parameter
// writes (sane and odd), program changes, chunk gets and sets (whole, cut and with odd
// envelope and region values), sample rates, block sizes, float and double process calls,
// MIDI, the transport and the settings at their extremes (10^9 x slow-down, pitch an
// octave either way, every voice at full level, 1000 ms blur, wander at its ends). No call
// may crash or hang, every block is finite and bounded, and at the end the instance's
// state writes and reads back unchanged. The long run is disabled by default.

#include "RobustSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace
{

using hosting::HostedPlugin;
namespace Op = vst2::Op;

constexpr int64_t kClipFrames = 22050;

struct StressReport
{
    int64_t blocks = 0;
    int64_t soundingBlocks = 0;
    double peak = 0.0;
};

class Stress
{
public:
    Stress(HostedPlugin& plugin, uint32_t seed, std::string clip, std::vector<uint8_t> fresh)
        : mPlugin(plugin), mRandom(seed), mClip(std::move(clip)), mFresh(std::move(fresh))
    {
    }

    // Runs `operations` random operations; stops at the first block that is not sane.
    ::testing::AssertionResult Run(int operations)
    {
        for (int op = 0; op < operations; ++op)
        {
            const int kind = static_cast<int>(mRandom() % 100);
            if (kind < 35)
            {
                if (!Process())
                    return ::testing::AssertionFailure()
                           << "operation " << op << ": " << mFailure << ", after:" << Trail();
            }
            else if (kind < 55)
                WriteParameter();
            else if (kind < 63)
                Transport();
            else if (kind < 68)
                Extremes();
            else if (kind < 71)
            {
                const int program = static_cast<int>(mRandom() % 9) - 1; // -1 ... 7: two out of range
                Log("program " + std::to_string(program));
                mPlugin.SetProgram(program);
            }
            else if (kind < 75)
                Chunk();
            else if (kind < 78)
                SampleRate();
            else if (kind < 81)
            {
                const int size = static_cast<int>(mRandom() % 5000) - 10;
                Log("block size " + std::to_string(size));
                mPlugin.SetBlockSize(size);
            }
            else if (kind < 85)
                Midi();
            else if (kind < 88)
            {
                Log(mPlugin.IsResumed() ? "suspend" : "resume");
                if (mPlugin.IsResumed())
                    mPlugin.Suspend();
                else
                    mPlugin.Resume();
            }
            else if (kind < 91)
            {
                const int transport = static_cast<int>(mRandom() % 3);
                Log("host transport " + std::to_string(transport));
                mPlugin.SetTransport(static_cast<hosting::Transport>(transport));
            }
            else if (kind < 93)
                Reload();
            else
            {
                // Stretches of plain playback let the slow settings play a while.
                for (int i = 0; i < 8; ++i)
                    if (!Process())
                        return ::testing::AssertionFailure()
                               << "operation " << op << ": " << mFailure << ", after:" << Trail();
            }
        }
        return ::testing::AssertionSuccess();
    }

    const StressReport& Report() const { return mReport; }

private:
    // The last operations, for the failure message.
    void Log(std::string text)
    {
        if (mLog.size() >= 40) mLog.erase(mLog.begin());
        mLog.push_back(std::move(text));
    }
    std::string Trail() const
    {
        std::string text;
        for (const std::string& line : mLog) text += "\n  " + line;
        return text;
    }

    double Uniform() { return std::uniform_real_distribution<double>(0.0, 1.0)(mRandom); }

    float OddValue()
    {
        const float values[] = {0.0f,
                                1.0f,
                                0.5f,
                                -1.0f,
                                2.0f,
                                std::numeric_limits<float>::quiet_NaN(),
                                std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity(),
                                std::numeric_limits<float>::denorm_min(),
                                std::numeric_limits<float>::max()};
        return values[mRandom() % std::size(values)];
    }

    bool Process()
    {
        // Mostly host-sized blocks; now and then an odd one.
        int frames = 0;
        switch (mRandom() % 8)
        {
        case 0:
            frames = static_cast<int>(mRandom() % 8);
            break;
        case 1:
            frames = static_cast<int>(mRandom() % 9000);
            break;
        default:
            frames = 64 << (mRandom() % 5);
            break; // 64 ... 1024
        }
        double peak = 0.0;
        bool ok = true;
        if (mRandom() % 2)
        {
            mFloat.left.resize(static_cast<size_t>(frames) + 1);
            mFloat.right.resize(static_cast<size_t>(frames) + 1);
            mFloat.channels[0] = mFloat.left.data();
            mFloat.channels[1] = mFloat.right.data();
            mFloatIn.left.resize(mFloat.left.size());
            mFloatIn.right.resize(mFloat.left.size());
            mFloatIn.channels[0] = mFloatIn.left.data();
            mFloatIn.channels[1] = mFloatIn.right.data();
            mFloat.Fill(0.5f);
            mPlugin.Process(mFloatIn.channels, mFloat.channels, frames);
            ok = robust::FiniteWithin(mFloat, frames, robust::kOutputBound, &peak);
        }
        else
        {
            mDouble.left.resize(static_cast<size_t>(frames) + 1);
            mDouble.right.resize(static_cast<size_t>(frames) + 1);
            mDouble.channels[0] = mDouble.left.data();
            mDouble.channels[1] = mDouble.right.data();
            mDouble.Fill(0.5);
            // In place, as some hosts do.
            mPlugin.ProcessDouble(mDouble.channels, mDouble.channels, frames);
            ok = robust::FiniteWithin(mDouble, frames, robust::kOutputBound, &peak);
        }
        Log("process " + std::to_string(frames) + " peak " + std::to_string(peak));
        ++mReport.blocks;
        if (peak > 0.0) ++mReport.soundingBlocks;
        mReport.peak = std::fmax(mReport.peak, peak);
        if (!ok) mFailure = "block of " + std::to_string(frames) + " peaks at " + std::to_string(peak);
        return ok;
    }

    void WriteParameter()
    {
        const int index = static_cast<int>(mRandom() % 56) - 2; // -2 ... 53: a few outside
        const float value = mRandom() % 3 ? static_cast<float>(Uniform()) : OddValue();
        Log("parameter " + std::to_string(index) + " = " + std::to_string(value));
        mPlugin.SetParameter(index, value);
        if (mRandom() % 4 == 0) (void)mPlugin.ParamDisplay(index);
    }

    void Transport()
    {
        const int buttons[] = {kPlay, kStop, kPause, kAudition, kPosBegin, kPosEnd, kPosRand, kHostSync};
        const int button = buttons[mRandom() % std::size(buttons)];
        const float value = mRandom() % 3 ? 1.0f : 0.0f;
        Log("button " + std::to_string(button) + " = " + std::to_string(value));
        mPlugin.SetParameter(button, value);
        // Play again most of the time, so the sequence mostly renders.
        if (mRandom() % 2)
        {
            mPlugin.SetParameter(kPause, 0.0f);
            mPlugin.SetParameter(kPlay, 1.0f);
        }
    }

    // The settings at their ends, several at once.
    void Extremes()
    {
        const int which = static_cast<int>(mRandom() % 7);
        Log("extremes " + std::to_string(which));
        switch (which)
        {
        case 0: // 10^9 x: a frame every 10^9 hops, or the transient rate at 1x
            mPlugin.SetParameter(kRateXtrm, 1.0f);
            mPlugin.SetParameter(kRateNom, 1.0f);
            mPlugin.SetParameter(kRateTran, mRandom() % 2 ? 0.0f : 1.0f);
            mPlugin.SetParameter(kRateSame, mRandom() % 2 ? 0.0f : 1.0f);
            mPlugin.SetParameter(kTrScale, mRandom() % 2 ? 0.0f : 1.0f);
            break;
        case 1: // an octave down or up, semitones or not
            mPlugin.SetParameter(kPitch, mRandom() % 2 ? 0.0f : 1.0f);
            mPlugin.SetParameter(kSemiton, mRandom() % 2 ? 0.0f : 1.0f);
            break;
        case 2: // every voice on at full level, and the output level at its top
            for (int v = 0; v < 3; ++v)
            {
                mPlugin.SetParameter(kHEnab1 + v, 1.0f);
                mPlugin.SetParameter(kHGain1 + v, 1.0f);
            }
            mPlugin.SetParameter(kLevel, 1.0f);
            break;
        case 3: // 1000 ms blur, pure or not
            mPlugin.SetParameter(kBlurNom, 1.0f);
            mPlugin.SetParameter(kBlurTran, 1.0f);
            mPlugin.SetParameter(kBlurSame, mRandom() % 2 ? 0.0f : 1.0f);
            mPlugin.SetParameter(kBlurPure, mRandom() % 2 ? 0.0f : 1.0f);
            break;
        case 4: // wander every step, excursions of 5 s, either preference
            mPlugin.SetParameter(kWEnab, 1.0f);
            mPlugin.SetParameter(kWander, 1.0f);
            mPlugin.SetParameter(kWStay, 1.0f);
            mPlugin.SetParameter(kWPref, mRandom() % 2 ? 0.0f : 1.0f);
            break;
        case 5: // the region: empty, whole, or reversed; any direction
            mPlugin.SetParameter(kRegionStart, mRandom() % 2 ? 0.0f : 1.0f);
            mPlugin.SetParameter(kRegionEnd, mRandom() % 2 ? 0.0f : 1.0f);
            mPlugin.SetParameter(kDir, static_cast<float>(mRandom() % 3) / 2.0f);
            mPlugin.SetParameter(kFwd + static_cast<int>(mRandom() % 3), 1.0f);
            break;
        default: // back to the ordinary rate and direction
            mPlugin.SetParameter(kRateXtrm, 0.0f);
            mPlugin.SetParameter(kRateNom, static_cast<float>(Uniform()));
            mPlugin.SetParameter(kFwdRev, 0.0f);
            mPlugin.SetParameter(kWEnab, 0.0f);
            break;
        }
    }

    // A restore of the current state, cut or with odd values where a damaged project has them.
    void Chunk()
    {
        const bool program = mRandom() % 3 != 0;
        std::vector<uint8_t> chunk = mPlugin.GetChunk(program);
        if (chunk.empty()) return;
        const int which = static_cast<int>(mRandom() % 6);
        Log(std::string("chunk ") + (program ? "program " : "bank ") + std::to_string(which));
        switch (which)
        {
        case 0:
            break; // as it was
        case 1:
            chunk.resize(mRandom() % chunk.size());
            break;
        case 2: // the envelope nodes at odd values (program chunks only: the layout is known)
            if (program)
            {
                const double odd[] = {
                    1e300, -1e300, 5e-324, -5e-324, 1e-310,
                    0.0,   1.0,    2.0,    -1.0,    std::numeric_limits<double>::quiet_NaN(),
                    1e15,  0.5};
                const size_t at = chunktest::EnvelopeAt(chunk);
                for (int i = 0; i < 8; ++i)
                    if (mRandom() % 2)
                        chunktest::Write(chunk, at + 8 * static_cast<size_t>(i),
                                         odd[mRandom() % std::size(odd)]);
            }
            break;
        case 3: // a region inside one frame, reversed, or outside the clip
            if (program)
            {
                const double odd[] = {0.3, 0.3000001, 0.0, 1.0, -0.5, 1.5, 0.99999, 1e-9};
                chunktest::SetParamValue(chunk, kRegionStart, odd[mRandom() % std::size(odd)]);
                chunktest::SetParamValue(chunk, kRegionEnd, odd[mRandom() % std::size(odd)]);
            }
            break;
        case 4: // any parameter at an odd real value
            if (program)
            {
                const double odd[] = {1e300, -1e300, 5e-324, std::numeric_limits<double>::infinity(),
                                      -1.0,  1e9};
                chunktest::SetParamValue(chunk, static_cast<int>(mRandom() % chunktest::kParamCount),
                                         odd[mRandom() % std::size(odd)]);
            }
            break;
        default: // a few random bytes
            for (int n = 0; n < 4; ++n) chunk[mRandom() % chunk.size()] = static_cast<uint8_t>(mRandom());
            break;
        }
        mPlugin.SetChunk(chunk, program);
    }

    void SampleRate()
    {
        const double rates[] = {44100.0,
                                48000.0,
                                8000.0,
                                96000.0,
                                192000.0,
                                384000.0,
                                22050.0,
                                1.0,
                                0.0,
                                -1.0,
                                std::numeric_limits<double>::quiet_NaN()};
        const double rate = rates[mRandom() % std::size(rates)];
        Log("sample rate " + std::to_string(rate));
        mPlugin.SetSampleRate(rate);
    }

    void Midi()
    {
        std::vector<hosting::MidiEvent> events(mRandom() % 6);
        for (hosting::MidiEvent& e : events)
        {
            e.offset = static_cast<int>(mRandom() % 2048) - 100;
            e.status = static_cast<uint8_t>(mRandom());
            e.data1 = static_cast<uint8_t>(mRandom());
            e.data2 = static_cast<uint8_t>(mRandom());
        }
        Log("midi " + std::to_string(events.size()));
        mPlugin.SendMidi(events);
        mPlugin.ClearReceivedMidi(); // the echo is checked elsewhere; here only its safety
    }

    // The clip again from the fresh state (so the long run keeps having something to play).
    void Reload()
    {
        Log("reload");
        mPlugin.SetSampleRate(44100.0);
        mPlugin.SetChunk(chunktest::WithPath(mFresh, mClip), true);
    }

    HostedPlugin& mPlugin;
    std::mt19937 mRandom;
    std::string mClip;
    std::vector<uint8_t> mFresh;
    StressReport mReport;
    std::string mFailure;
    std::vector<std::string> mLog;
    hosttest::StereoBuffer<float> mFloat{1}, mFloatIn{1};
    hosttest::StereoBuffer<double> mDouble{1};
};

struct StressCase
{
    uint32_t seed;
    int operations;
};

void RunStress(const StressCase& c)
{
    auto plugin = hosttest::LoadReadyPlugin(512);
    ASSERT_NE(plugin, nullptr);
    plugin->SetTransport(hosting::Transport::Stopped);
    const std::vector<uint8_t> fresh = plugin->GetChunk(true);
    const std::string clip = robust::WriteClip("robust-stress", kClipFrames);
    ASSERT_TRUE(robust::LoadClip(*plugin, fresh, clip));
    plugin->SetParameter(kPlay, 1.0f);

    Stress stress(*plugin, c.seed, clip, fresh);
    ASSERT_TRUE(stress.Run(c.operations));
    const StressReport& report = stress.Report();
    // Guard against a sequence that only ever rendered silence.
    EXPECT_GT(report.soundingBlocks, report.blocks / 20) << report.soundingBlocks << " of " << report.blocks;
    std::printf("seed %u: %lld blocks, %lld sounding, peak %.3f\n", c.seed,
                static_cast<long long>(report.blocks), static_cast<long long>(report.soundingBlocks),
                report.peak);

    // Whatever happened, the state the host saves now reads back as the same state.
    plugin->SetSampleRate(44100.0);
    plugin->Resume();
    for (const bool program : {true, false})
    {
        SCOPED_TRACE(program ? "program chunk" : "bank chunk");
        const std::vector<uint8_t> saved = plugin->GetChunk(program);
        ASSERT_FALSE(saved.empty());
        ASSERT_TRUE(plugin->SetChunk(saved, program));
        EXPECT_EQ(plugin->GetChunk(program), saved);
    }
    // And the instance still plays the clip after a plain restore.
    ASSERT_TRUE(robust::LoadClip(*plugin, fresh, clip));
    const double peak = robust::PlayPeak(*plugin, 40);
    // The start-up ramp is at full level 50 ms in: the clip's 0.45 sine peaks near 0.34.
    EXPECT_GT(peak, 0.2);
    EXPECT_LT(peak, robust::kOutputBound);
}

class RobustStress : public ::testing::TestWithParam<StressCase>
{
};

TEST_P(RobustStress, RandomHostOperationsStaySafe)
{
    RunStress(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Seeds, RobustStress,
                         ::testing::Values(StressCase{1u, 3000}, StressCase{20261222u, 3000}),
                         [](const ::testing::TestParamInfo<StressCase>& info)
                         { return "seed" + std::to_string(info.param.seed); });

// For manual runs: --gtest_also_run_disabled_tests --gtest_filter='*LongRun*'
TEST(RobustStressLong, DISABLED_LongRunManySeeds)
{
    for (uint32_t seed = 100; seed < 110; ++seed)
    {
        SCOPED_TRACE(seed);
        RunStress(StressCase{seed, 100000});
    }
}

} // namespace

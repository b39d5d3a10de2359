/*
 * Checks a plug-in instance through its public calls: what construction leaves behind, how a
 * sample rate reaches the ramp, display interval and meters, which MIDI messages come back, and
 * how timer ticks and processed blocks drive the editor. The plain cases build their own instance,
 * while the TEST_F cases share the fixture's `plug`, output buffers and `Block` helper. Whether
 * `OnHostOpen` has run matters: before it the voices hold their bare defaults, after it voice 1
 * has a ratio of 1. Cases that expect a reset first set a non-zero value, so that the reset can be
 * seen.
 */
#include "PluginRig.h"
#include "support/InstanceEditor.h"

#include "host/ByteChunk.h"
#include "host/IGraphics.h"
#include "host/platform/offscreen/OffscreenBackend.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64)
#include <xmmintrin.h>
// MSVC defines _M_X64 but not __SSE2__, hence the two conditions; without either, the
// floating-point mode test at the end is left out of the build.
#define HAVE_MXCSR 1
#endif

namespace
{

TEST(Instance, ConstructionGivesTheDeclaredPlugIn)
{
    TestZorvelt plug;
    EXPECT_EQ(plug.NParams(), 71);
    // The host sees 52 of the 71 parameters; the other 19 still take part in the saved state, as
    // the size check in the region test shows.
    EXPECT_EQ(plug.NHostParams(), 52);
    EXPECT_STREQ(plug.GetEffectName(), "Zorvelt");
    EXPECT_STREQ(plug.GetProductName(), "");
    EXPECT_STREQ(plug.GetMfrName(), "Veldtrane");
    EXPECT_EQ(plug.GetEffectVersion(), 0x00000505);
    EXPECT_EQ(plug.GetUniqueID(), 0x5A766C74); // 'Zvlt'
    EXPECT_EQ(plug.GetMfrID(), 0x5664746E);    // 'Vdtn'
    EXPECT_EQ(plug.GetLatency(), 0);
    EXPECT_FALSE(plug.DoesMIDI());
    EXPECT_TRUE(plug.DoesStateChunks());
    EXPECT_TRUE(plug.IsInstrument());
    EXPECT_EQ(plug.NOutChannels(), 2);
}

TEST(Instance, SixPresetsNamedInCreationOrderWithTheFirstCurrent)
{
    TestZorvelt plug;
    ASSERT_EQ(plug.NPresets(), 6);
    EXPECT_EQ(plug.GetCurrentPresetIdx(), 0);
    for (int i = 0; i < 6; ++i)
    {
        SCOPED_TRACE(i);
        // The names count down while the index counts up: index 0 is "user preset 6" and index 5
        // is "user preset 1".
        EXPECT_EQ(std::string(plug.GetPresetName(i)), "user preset " + std::to_string(6 - i));
        EXPECT_TRUE(plug.GetPreset(i)->mInitialized);
    }
}

// The presets are captured before any reaction runs; they must still carry the whole
// clip as the region (start 0, end 1), or selecting a program would play nothing.
TEST(Instance, CapturedDefaultStateHoldsTheFullRegion)
{
    TestZorvelt plug;
    for (int i = 0; i < 6; ++i)
    {
        SCOPED_TRACE(i);
        const ByteChunk& chunk = plug.GetPreset(i)->mChunk;
        double start = -1, end = -1;
        // A preset's chunk is a plain run of 8-byte doubles in parameter order, so a parameter's
        // byte offset is its index times 8. Starting from -1 makes a read that wrote nothing fail
        // the comparisons below.
        ASSERT_GT(chunk.Get(&start, kRegionStart * 8), 0);
        ASSERT_GT(chunk.Get(&end, kRegionEnd * 8), 0);
        EXPECT_EQ(start, 0.0);
        EXPECT_EQ(end, 1.0);
    }

    plug.OnHostOpen();
    void* data = nullptr;
    const int size = plug.GetChunkForHost(&data, false);
    // The host's chunk has 8 bytes ahead of the same doubles, so 71 parameters need at least 8 +
    // 568 = 576 bytes. The offset used below must include those 8 bytes.
    ASSERT_GE(size, 8 + 71 * 8);
    double end = 0;
    std::memcpy(&end, static_cast<const char*>(data) + 8 + kRegionEnd * 8, sizeof end);
    EXPECT_EQ(end, 1.0);

    // A host that picks a program after the region was narrowed gets the whole clip back.
    plug.GetParam(kRegionEnd)->Set(0.0);
    // Program 3 was captured at construction, so it still holds an end of 1 although the live
    // parameter is now 0.
    ASSERT_TRUE(plug.SetProgramFromHost(3));
    EXPECT_EQ(plug.GetParam(kRegionEnd)->Value(), 1.0);
    EXPECT_EQ(plug.GetParam(kRegionStart)->Value(), 0.0);
}

TEST(Instance, MemberDefaultsAfterConstruction)
{
    TestZorvelt plug;
    EXPECT_EQ(plug.EngineRate(), 44100.0);
    EXPECT_EQ(plug.SamplePeriod(), 1.0 / 44100.0);
    EXPECT_FALSE(plug.Restoring());
    EXPECT_EQ(plug.Transport().state, kStopped);
    EXPECT_FALSE(plug.Transport().play);
    EXPECT_FALSE(plug.Transport().pause);
    EXPECT_FALSE(plug.Transport().hostSync);
    EXPECT_EQ(plug.GetRenderer().StartupRamp().time, 0.05);
    EXPECT_EQ(plug.GetRenderer().StartupRamp().value, 0.0);
    EXPECT_EQ(plug.GetRenderer().DisplayInterval(), 4410);
    EXPECT_EQ(plug.GetRenderer().DisplayCountdown(), 4410);
    EXPECT_EQ(plug.GetRenderer().MeterInterval(), 32);
    EXPECT_EQ(plug.MaxLevel().decibels, 6.0);
    EXPECT_EQ(plug.GetRenderer().CurrentRate(), 1.0);
    EXPECT_EQ(plug.GetRenderer().Position(), 0.0);
    EXPECT_EQ(plug.Envelope().segmentCount, 1);
    EXPECT_EQ(plug.GetRenderer().Meter(0).timeMs, 300.0);
    // Reactions have not run yet: the voices keep their record defaults.
    EXPECT_FALSE(plug.Settings().voices[1].enabled);
    EXPECT_EQ(plug.Settings().voices[1].ratio, 0.0);
}

// ---- sample rate ----

struct RateCase
{
    // The expected display interval is a tenth of the rate with the fraction dropped: 11025.5
    // gives 1102.55 and so 1102, and a rate of 5 gives 0.5 and so 0.
    double rate;
    int32_t interval;
};

class EngineRate : public ::testing::TestWithParam<RateCase>
{
};

TEST_P(EngineRate, SetsRampIntervalAndFollowers)
{
    // Inside this fixture GetParam is GoogleTest's, returning the rate case, and not the plug-in's
    // parameter lookup.
    const RateCase c = GetParam();
    TestZorvelt plug;
    plug.GetRenderer().StartupRamp().value = 0.7;
    double level[1] = {0.5}, right[1] = {0.5};
    plug.GetRenderer().ApplyGainAndMeters(level, right, 1, 1.0, 1.0); // the meters hold a level
    ASSERT_GT(plug.GetRenderer().Meter(0).meanSquare, 0.0);
    plug.SetEngineRate(c.rate);

    EXPECT_EQ(plug.EngineRate(), c.rate);
    EXPECT_EQ(plug.SamplePeriod(), 1.0 / c.rate);
    EXPECT_EQ(plug.GetRenderer().StartupRamp().time, 0.05);
    EXPECT_EQ(plug.GetRenderer().StartupRamp().sampleRate, c.rate);
    // Compared exactly, so the engine has to arrive at the very same double. At 44100 the divisor
    // is 0.05 * 44100 = 2205 samples, which gives a coefficient of about 0.99687 and a step of
    // about 0.00313.
    EXPECT_EQ(plug.GetRenderer().StartupRamp().coefficient, std::exp(-6.91 / (0.05 * c.rate)));
    EXPECT_EQ(plug.GetRenderer().StartupRamp().step, 1.0 - plug.GetRenderer().StartupRamp().coefficient);
    EXPECT_EQ(plug.GetRenderer().StartupRamp().value, 0.0);
    EXPECT_EQ(plug.GetRenderer().DisplayInterval(), c.interval);
    EXPECT_EQ(plug.GetRenderer().DisplayCountdown(), c.interval);
    for (int channel = 0; channel < 2; ++channel)
    {
        const MeterFollower& m = plug.GetRenderer().Meter(channel);
        EXPECT_EQ(m.sampleRate, c.rate);
        // The meters use the same formula with their 300 ms written as 0.3 s, which is 13230
        // samples at 44100.
        EXPECT_EQ(m.coefficient, std::exp(-6.91 / (0.3 * c.rate)));
        EXPECT_EQ(m.meanSquare, 0.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, EngineRate,
                         ::testing::Values(RateCase{44100, 4410}, RateCase{48000, 4800},
                                           RateCase{96000, 9600}, RateCase{22050, 2205},
                                           RateCase{11025.5, 1102}, RateCase{5, 0}));

TEST(Instance, NonPositiveOrNonFiniteRatesAreIgnored)
{
    TestZorvelt plug;
    plug.SetEngineRate(48000);
    plug.GetRenderer().StartupRamp().value = 0.5;
    // NaN compares false with everything, so a check written as `rate <= 0` would let it through;
    // the engine's check has to reject it as well.
    for (double rate : {0.0, -1.0, -48000.0, std::numeric_limits<double>::quiet_NaN()})
    {
        SCOPED_TRACE(rate);
        plug.SetEngineRate(rate);
        EXPECT_EQ(plug.EngineRate(), 48000.0);
        EXPECT_EQ(plug.GetRenderer().DisplayInterval(), 4800);
        EXPECT_EQ(plug.GetRenderer().StartupRamp().value, 0.5);
    }
    // A huge rate keeps the display interval representable.
    plug.SetEngineRate(1e12);
    // A tenth of 1e12 is 1e11, far beyond the 32-bit limit of 2147483647, so the interval must be
    // clamped before it is converted.
    EXPECT_EQ(plug.GetRenderer().DisplayInterval(), INT32_MAX);
}

TEST(Instance, ResetWithAnUnchangedRateKeepsTheRampRunning)
{
    TestZorvelt plug;
    plug.OnHostOpen();
    plug.GetRenderer().StartupRamp().value = 0.5;
    // The rate equals the one set at construction, so the host path leaves the ramp alone.
    // SetEngineRate has no such shortcut: the 44100 case above expects the ramp back at 0 although
    // the rate is the same.
    plug.SetSampleRateFromHost(44100);
    EXPECT_EQ(plug.GetRenderer().StartupRamp().value, 0.5);

    plug.SetSampleRateFromHost(48000);
    EXPECT_EQ(plug.EngineRate(), 48000.0);
    EXPECT_EQ(plug.GetRenderer().StartupRamp().value, 0.0);

    plug.GetRenderer().StartupRamp().value = 0.25;
    plug.SetSampleRateFromHost(0.0);
    plug.SetSampleRateFromHost(-44100.0);
    EXPECT_EQ(plug.EngineRate(), 48000.0);
    EXPECT_EQ(plug.GetRenderer().StartupRamp().value, 0.25);
}

// ---- random generator ----

TEST(Instance, RandomGeneratorStartsFromItsFixedSeed)
{
    TestZorvelt plug;
    // Reference values computed independently from z = 0xFFFFEDCB, w = 0x1234.
    EXPECT_EQ(plug.RandomNext(), 0xBD41E840u);
    EXPECT_EQ(plug.RandomNext(), 0x790018FFu);
    EXPECT_DOUBLE_EQ(plug.RandomUniform(), 0.27326640353381315);
    EXPECT_DOUBLE_EQ(plug.RandomUniform(), 0.15642315083100067);
}

// ---- MIDI ----

TEST(Instance, NotesAndControllersAreIgnoredEverythingElseIsEchoed)
{
    struct Case
    {
        uint8_t status;
        bool echoed;
    };
    // The upper four bits decide: 0x8, 0x9 and 0xB are note off, note on and controller, and are
    // swallowed. The lower four vary so that the result is shown not to depend on channel 1.
    const Case cases[] = {{0x80, false}, {0x93, false}, {0xBF, false}, {0xE0, true}, {0xC5, true},
                          {0xD0, true},  {0xA2, true},  {0xF8, true},  {0xF0, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.status));
        // A fresh instance for each case keeps `sentMidi` empty at the start, so its size alone
        // tells whether this message was echoed.
        TestZorvelt plug;
        plug.OnHostOpen();
        IMidiMsg msg;
        msg.mOffset = 17;
        msg.mStatus = c.status;
        msg.mData1 = 0x12;
        msg.mData2 = 0x7F;
        plug.OnMidiMessage(&msg);
        ASSERT_EQ(plug.sentMidi.size(), c.echoed ? 1u : 0u);
        if (c.echoed)
        {
            EXPECT_EQ(plug.sentMidi[0].mStatus, c.status);
            EXPECT_EQ(plug.sentMidi[0].mData1, 0x12);
            EXPECT_EQ(plug.sentMidi[0].mData2, 0x7F);
            EXPECT_EQ(plug.sentMidi[0].mOffset, 17);
        }
        // Nothing the engine reads has changed.
        EXPECT_EQ(plug.Transport().state, kStopped);
        EXPECT_EQ(plug.Settings().voices[1].ratio, 1.0);
    }
}

// ---- bypass indicator ----

TEST(Instance, BypassIndicatorBlinksOverSixStopTicksAndOneBlockHidesIt)
{
    TestZorvelt plug;
    plug.OnHostOpen();
    IGraphics* gui = plug.GetGUI();
    ASSERT_NE(gui, nullptr);
    // Declared after the instance and therefore destroyed before it, while the editor it was given
    // still exists.
    OffscreenBackend screen(gui);
    auto* indicator = static_cast<IBitmapControl*>(ControlsOf(plug).bypassIndicator);
    ASSERT_TRUE(indicator->IsHidden()); // hidden from the start

    // No audio: the first stop tick is the seventh idle timer tick, later ones every 24.
    const double values[] = {0.2, 0.4, 0.6, 0.8, 1.0, 0.0, 0.2, 0.4};
    // The value climbs by 0.2 and goes from 1.0 back to 0.0, a cycle of six; the bitmap's second
    // frame shows from 0.6 upwards.
    const int frames[] = {0, 0, 1, 1, 1, 0, 0, 0};
    for (int tick = 1; tick < 7; ++tick) screen.Tick();
    EXPECT_TRUE(indicator->IsHidden());
    for (int i = 0; i < 8; ++i)
    {
        SCOPED_TRACE(i);
        screen.Tick();
        EXPECT_FALSE(indicator->IsHidden());
        EXPECT_NEAR(indicator->GetValue(), values[i], 1e-12); // sums of 0.2 steps
        EXPECT_EQ(indicator->FrameIndex(), frames[i]);
        // These 23 ticks and the one that opens the next pass make up the 24 between stop ticks.
        for (int idle = 1; idle < 24; ++idle) screen.Tick();
        EXPECT_NEAR(indicator->GetValue(), values[i], 1e-12); // unchanged between stop ticks
    }

    // One processed block: the next tick hides it.
    std::vector<double> a(64), b(64);
    double* out[2] = {a.data(), b.data()};
    plug.MarkProcessed();
    plug.ProcessBlock(out, out, 64);
    screen.Tick();
    EXPECT_TRUE(indicator->IsHidden());
}

TEST(Instance, EditorHooksWithoutAnEditorDoNothing)
{
    TestZorvelt plug;
    plug.OnHostOpen();
    plug.OnProcessingStopped();
    plug.OnProcessingResumed();
    // A null and an empty path must both be accepted; the case passes by getting through all four
    // calls.
    plug.OnFileDropped(nullptr);
    plug.OnFileDropped("");
    SUCCEED();
}

// ---- process block ----

TEST_F(PluginTest, ProcessBlockClearsBothOutputsForAnyBlockSize)
{
    // The sizes include a single frame, an odd count and 4097, one more than a power of two, so no
    // fixed or rounded block length can be assumed.
    for (int n : {1, 7, 64, 1024, 4097})
    {
        SCOPED_TRACE(n);
        Block(n);
        for (int i = 0; i < n; ++i)
        {
            ASSERT_EQ(out0[static_cast<size_t>(i)], 0.0);
            ASSERT_EQ(out1[static_cast<size_t>(i)], 0.0);
        }
    }
    Block(0);
    double* none[2] = {nullptr, nullptr};
    plug.ProcessBlock(none, none, 16); // a host handing no buffers is not written to
    SUCCEED();
}

TEST_F(PluginTest, ProcessBlockEndsARestoreAndRefreshesTheButtons)
{
    // A restored "Pause" does not refresh its switch during the restore; the next block does.
    plug.GetParam(kPause)->Set(1.0);
    ASSERT_TRUE(instanceclips::BeginRestore(plug));
    // Forces the switch to disagree with the parameter, so the 1 read after the block can only
    // come from the refresh.
    ControlsOf(plug).pauseSwitch->SetValueFromPlug(0.0);
    Block();
    EXPECT_FALSE(plug.Restoring());
    EXPECT_EQ(ControlsOf(plug).pauseSwitch->GetValue(), 1.0);
    EXPECT_EQ(plug.hostQueries, 1);
}

#ifdef HAVE_MXCSR
// At namespace scope so that the hook below can write it without a capture. It starts at 0, so the
// flush and mask checks fail if the hook never runs.
unsigned gModeInsideBlock = 0;

TEST_F(PluginTest, ProcessBlockFlushesDenormalsAndRestoresTheCallersMode)
{
    const unsigned caller = _mm_getcsr();
    // The caller runs with round-toward-zero and no flushing; the block must not keep that.
    const unsigned callerMode = (caller & ~0x8040u) | 0x6000u;
    _mm_setcsr(callerMode);
    // The host query is made while a block is being processed, which makes it the place to sample
    // the mode in force there.
    plug.onHostQuery = [] { gModeInsideBlock = _mm_getcsr(); };
    Block();
    const unsigned after = _mm_getcsr();
    // The thread's real mode goes back before the first expectation, so the checks and later tests
    // do not run with altered rounding.
    _mm_setcsr(caller);

    // The whole register is compared, so the sticky exception flags must come back too, not just
    // the mode bits.
    EXPECT_EQ(after, callerMode);
    EXPECT_EQ(gModeInsideBlock & 0x8000u, 0x8000u); // flush to zero
    EXPECT_EQ(gModeInsideBlock & 0x0040u, 0x0040u); // denormals are zero
    EXPECT_EQ(gModeInsideBlock & 0x1F80u, 0x1F80u); // every exception masked
    EXPECT_EQ(gModeInsideBlock & 0x6000u, 0u);      // round to nearest
}
#endif

} // namespace

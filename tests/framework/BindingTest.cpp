// The VST 2 binding seen from a host: the effect record, the dispatcher, the
// process calls, parameters, programs, chunks, MIDI and the time query.
#include "TestPlug.h"
#include "support/AllocationCounter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

namespace Op = vst2::Op;

// Each test starts with a fresh host, a six-program instance and that instance's effect record.
// Tests drive the instance through the record's function pointers, as a host would, then check the
// answers against what the instance and the host object have recorded. The host stays alive while
// the destructor body closes the instance, because members are destroyed only after that body has
// run.
class Binding : public ::testing::Test
{
protected:
    TestHost host;
    // A raw pointer, because the Close opcode deletes the instance and a smart pointer would
    // delete it again. It must stay declared ahead of the record, whose initialiser calls through
    // it.
    TestPlug* plug = new TestPlug(6);
    VstEffectRecord* effect = plug->Effect();

    ~Binding() override
    {
        // A test that closes the instance itself must set plug to null, or this would call through
        // a record that is already gone.
        if (plug) effect->dispatcher(effect, Op::Close, 0, 0, nullptr, 0.0f);
    }

    intptr_t Dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                      float opt = 0.0f)
    {
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    }

    // A string opcode answered into a buffer pre-filled with a marker, so writes past the limit show.
    std::string Text(int32_t opcode, int32_t index, int limit, bool* overran = nullptr)
    {
        char buffer[512];
        std::memset(buffer, '#', sizeof buffer);
        Dispatch(opcode, index, 0, buffer);
        // The terminator may sit at buffer[limit], so limit + 1 is the first byte that must keep
        // its marker. With a limit of 8, the text fills bytes 0 to 7, the zero can be byte 8, and
        // byte 9 must still be '#'.
        if (overran) *overran = buffer[limit + 1] != '#';
        // The search is bounded by the buffer size, so an answer without a terminator fails the
        // test instead of running past the array.
        const void* end = std::memchr(buffer, '\0', sizeof buffer);
        EXPECT_NE(end, nullptr) << "always terminated";
        if (!end) return {};
        EXPECT_LE(static_cast<const char*>(end) - buffer, limit);
        return std::string(buffer);
    }
};

TEST_F(Binding, RecordFacts)
{
    EXPECT_EQ(effect->magic, vst2::FourCC('V', 's', 't', 'P'));
    EXPECT_EQ(effect->numParams, kHostParams);
    EXPECT_EQ(effect->numPrograms, 6);
    EXPECT_EQ(effect->numInputs, 2);
    EXPECT_EQ(effect->numOutputs, 2);
    EXPECT_EQ(effect->uniqueID, vst2::FourCC('T', 's', 't', 'P'));
    EXPECT_EQ(effect->version, 0x00010203);
    EXPECT_EQ(effect->initialDelay, 0);
    EXPECT_EQ(VstBinding::Of(effect), &plug->Binding());
    EXPECT_EQ(effect->hostReserved1, 0);
    EXPECT_NE(effect->processReplacing, nullptr);
    EXPECT_NE(effect->processDoubleReplacing, nullptr);
    // The whole flag word is compared, so an extra flag fails the test just as a missing one does.
    const int32_t expected = vst2::Flag::CanMono | vst2::Flag::CanReplace | vst2::Flag::CanDoubleReplace |
                             vst2::Flag::ProgramChunks | vst2::Flag::IsSynth | vst2::Flag::HasEditor;
    EXPECT_EQ(effect->flags, expected) << "an editor with this build's window back end";
    EXPECT_EQ(Dispatch(Op::GetVstVersion), 2400);
    EXPECT_EQ(Dispatch(Op::GetPlugCategory), vst2::Category::Synth);
    EXPECT_EQ(Dispatch(Op::GetVendorVersion), 0x00010203);
    EXPECT_EQ(Text(Op::GetEffectName, 0, 32), "Test Plug");
    EXPECT_EQ(Text(Op::GetVendorString, 0, 64), "Test Vendor");
    EXPECT_EQ(Text(Op::GetProductString, 0, 64), "Test Product");
}

// The editor flag follows the attached GUI. Without one the flag is clear and the rectangle and
// open calls answer 0; after a GUI that can open a window is attached, the same calls succeed.
TEST(BindingEditor, HasEditorOnlyWithAWindowThatOpens)
{
    // Stands in for a real window: opening only sets the open state and returns a non-null
    // pointer, so EditOpen can succeed here without a parent.
    struct WindowGui : IGraphics
    {
        using IGraphics::IGraphics;
        bool CanOpenWindow() const override { return true; }
        void* OpenWindow(void*) override
        {
            mWindowOpen = true;
            return this;
        }
    };
    TestHost host;
    auto* plug = new TestPlug(2, false);
    VstEffectRecord* effect = plug->Effect();
    EXPECT_EQ(effect->flags & vst2::Flag::HasEditor, 0);
    // Starts as a non-null junk pointer, so the null seen afterwards proves that the failed call
    // cleared it.
    VstRectRecord* rect = reinterpret_cast<VstRectRecord*>(1);
    EXPECT_EQ(plug->Dispatch(Op::EditGetRect, 0, 0, &rect), 0);
    EXPECT_EQ(rect, nullptr);
    EXPECT_EQ(plug->Dispatch(Op::EditOpen), 0);

    plug->AttachEditor(new WindowGui(plug, 720, 650));
    // The record is fetched again after attaching, and its flags are read only then.
    effect = plug->Effect();
    EXPECT_NE(effect->flags & vst2::Flag::HasEditor, 0);
    ASSERT_EQ(plug->Dispatch(Op::EditGetRect, 0, 0, &rect), 1);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->left, 0);
    EXPECT_EQ(rect->top, 0);
    EXPECT_EQ(rect->right, 720);
    EXPECT_EQ(rect->bottom, 650);
    EXPECT_EQ(plug->Dispatch(Op::EditOpen), 1);
    EXPECT_TRUE(plug->GetGUI()->WindowIsOpen());
    EXPECT_EQ(plug->Dispatch(Op::EditClose), 1);
    EXPECT_FALSE(plug->GetGUI()->WindowIsOpen());
    EXPECT_EQ(plug->Dispatch(Op::EditGetRect), 0) << "null pointer";
    // This test has no fixture to clean up after it, so it closes its own instance.
    plug->Dispatch(Op::Close);
}

// The fixture's GUI still reports its size when no window can open, so a host can ask for the
// rectangle before it opens the editor. Closing answers 1 even though nothing was opened.
TEST_F(Binding, EditorRectWithoutWindow)
{
    VstRectRecord* rect = nullptr;
    ASSERT_EQ(Dispatch(Op::EditGetRect, 0, 0, &rect), 1);
    EXPECT_EQ(rect->right - rect->left, 720);
    EXPECT_EQ(rect->bottom - rect->top, 650);
    EXPECT_EQ(Dispatch(Op::EditOpen), 0) << "no parent window";
    EXPECT_FALSE(plug->GetGUI()->WindowIsOpen());
    EXPECT_EQ(Dispatch(Op::EditIdle), 0) << "nothing to idle for";
    EXPECT_EQ(Dispatch(Op::EditClose), 1);
}

TEST_F(Binding, CloseDeletesTheInstance)
{
    // The live count is static and shared by all instances, so the test compares against a
    // starting value and not against zero.
    const int before = TestPlug::sLiveInstances;
    EXPECT_EQ(Dispatch(Op::Close), 1);
    // Keeps the fixture's destructor from closing the instance a second time.
    plug = nullptr;
    EXPECT_EQ(TestPlug::sLiveInstances, before - 1);
}

TEST_F(Binding, OpenRunsEveryReactionOnceInOrder)
{
    // Entries logged before this point are dropped, so the log holds only what Open causes. The
    // check runs to kAllParams, not to kHostParams, the count the host is told, with one entry per
    // parameter in index order.
    plug->ClearLog();
    Dispatch(Op::Open);
    ASSERT_EQ(plug->log.size(), static_cast<size_t>(kAllParams));
    for (int i = 0; i < kAllParams; ++i) EXPECT_EQ(plug->log[i], "change " + std::to_string(i));
}

TEST_F(Binding, UnknownOpcodesAndForeignRecordsAnswerZero)
{
    for (const int32_t opcode : {9, 16, 30, 41, 57, 80, 1000, -3})
        EXPECT_EQ(Dispatch(opcode, 1, 1, nullptr, 1.0f), 0) << opcode;
    // A full copy of the real record with only the magic changed, so the magic alone decides the
    // zero answer.
    VstEffectRecord fake = *effect;
    fake.magic = 0;
    EXPECT_EQ(effect->dispatcher(&fake, Op::GetVstVersion, 0, 0, nullptr, 0.0f), 0);
    VstEffectRecord copy = *effect; // right magic and object, but not the instance's record
    EXPECT_EQ(effect->dispatcher(&copy, Op::GetVstVersion, 0, 0, nullptr, 0.0f), 0);
    EXPECT_EQ(effect->dispatcher(nullptr, Op::GetVstVersion, 0, 0, nullptr, 0.0f), 0);
    // The null-record setter and the process call below have no result to compare. They pass by
    // returning without touching the record or the null channels.
    effect->setParameter(nullptr, 0, 1.0f);
    EXPECT_EQ(effect->getParameter(nullptr, 0), 0.0f);
    float* channels[2] = {nullptr, nullptr};
    effect->processReplacing(nullptr, channels, channels, 16);
}

TEST_F(Binding, CanDoAnswers)
{
    // The answers have three values: 1 for yes, -1 for no and 0 for a text the binding does not
    // know, which includes the empty one.
    struct Case
    {
        const char* text;
        intptr_t answer;
    };
    for (const Case c :
         {Case{"receiveVstEvents", 1}, Case{"receiveVstMidiEvent", 1}, Case{"sendVstEvents", 1},
          Case{"sendVstMidiEvent", 1}, Case{"plugAsChannelInsert", -1}, Case{"plugAsSend", -1},
          Case{"bypass", 0}, Case{"", 0}})
    {
        SCOPED_TRACE(c.text);
        char text[64];
        // Dispatch takes a non-const void pointer, so the literal is copied into a writable buffer
        // first.
        std::strcpy(text, c.text);
        EXPECT_EQ(Dispatch(Op::CanDo, 0, 0, text), c.answer);
    }
    EXPECT_EQ(Dispatch(Op::CanDo), 0) << "null pointer";
}

// ---- parameters ----

TEST_F(Binding, ParameterTextsStayWithinTheLimits)
{
    struct Case
    {
        int index;
        const char* name;
        const char* display;
    };
    // Redefines the parameter so that both texts press on the limit. The 26-character name must be
    // cut to its first 8, "A very l", while 1000 with two decimals gives the 7 characters of
    // "1000.00" and fits whole.
    plug->GetParam(kLevel)->InitDouble("A very long parameter name", 0.5, 0.0, 1000.0, 0.01);
    plug->GetParam(kLevel)->Set(1000.0);
    for (const Case c :
         {Case{kLevel, "A very l", "1000.00"}, Case{kMode, "Mode", "B"}, Case{kSwitch, "Switch", "off"},
          Case{kBlank, "", "0"}, Case{kRate, "RateTran", "0"}, Case{kPitch, "Pitch", "0"}})
    {
        SCOPED_TRACE(c.index);
        // Starts true, so the false expected below can only come from the marker check in Text.
        bool overran = true;
        EXPECT_EQ(Text(Op::GetParamName, c.index, 8, &overran), c.name);
        EXPECT_FALSE(overran);
        EXPECT_EQ(Text(Op::GetParamDisplay, c.index, 8, &overran), c.display);
        EXPECT_FALSE(overran);
        EXPECT_EQ(Text(Op::GetParamLabel, c.index, 8), "");
    }
}

TEST_F(Binding, OutOfRangeParameterIndicesAreSafe)
{
    // Covers an index below the range, the first one past the host's count, a parameter that
    // exists but is hidden from the host, and a huge value. The int{} wrappers give the list a
    // single element type.
    for (const int index : {-1, int{kHostParams}, int{kEditorOnly}, 1 << 30})
    {
        SCOPED_TRACE(index);
        EXPECT_EQ(Text(Op::GetParamName, index, 8), "");
        EXPECT_EQ(Text(Op::GetParamDisplay, index, 8), "");
        EXPECT_EQ(Dispatch(Op::CanBeAutomated, index), 0);
        EXPECT_EQ(effect->getParameter(effect, index), 0.0f);
        // The write has no answer to check here; the check after the loop shows that it did not
        // reach the editor-only parameter.
        effect->setParameter(effect, index, 1.0f);
    }
    EXPECT_EQ(plug->GetParam(kEditorOnly)->Value(), 0.0)
        << "editor-only parameters are out of the host's reach";
    EXPECT_EQ(Dispatch(Op::CanBeAutomated, kPitch), 1);
    EXPECT_EQ(Dispatch(Op::GetParamName, 0), 0) << "null pointer";
}

TEST_F(Binding, HostParameterWritesAreNormalisedAndRounded)
{
    plug->ClearLog();
    // The write is rounded to a whole step and reads back as that step. The value 1 reading back
    // as 0.5 fits a range of 0 to 2, where 0.74 gives 1.48 and rounds to 1.
    effect->setParameter(effect, kMode, 0.74f);
    EXPECT_EQ(plug->GetParam(kMode)->Value(), 1.0);
    EXPECT_FLOAT_EQ(effect->getParameter(effect, kMode), 0.5f);
    // A quarter of the way through a range of -1 to 1 is -1 + 0.25 * 2 = -0.5, a value that is
    // kept without rounding to a whole number.
    effect->setParameter(effect, kPitch, 0.25f);
    EXPECT_DOUBLE_EQ(plug->GetParam(kPitch)->Value(), -0.5);
    EXPECT_EQ(Text(Op::GetParamDisplay, kPitch, 8), "-0.50");
    // Each accepted write causes exactly one reaction, logged under the parameter's own index.
    ASSERT_EQ(plug->log.size(), 2u);
    EXPECT_EQ(plug->log[0], "change 1");
    EXPECT_EQ(plug->log[1], "change 5");
}

TEST_F(Binding, NonFiniteHostWritesAreIgnored)
{
    plug->ClearLog();
    for (const float v : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
        effect->setParameter(effect, kLevel, v);
    // The value from before the writes is still there and no reaction was logged, so a refused
    // write is dropped whole and not clamped.
    EXPECT_EQ(plug->GetParam(kLevel)->Value(), 0.5);
    EXPECT_TRUE(plug->log.empty());
}

// ---- programs ----

TEST_F(Binding, ProgramNamesAndSelection)
{
    EXPECT_EQ(Dispatch(Op::GetProgram), 0);
    EXPECT_EQ(Text(Op::GetProgramName, 0, 24), "user preset 6");
    // In this instance the names count down while the indices count up: index 0 is "user preset 6"
    // and index 5 is "user preset 1". Only index 3 matches its own number.
    for (int i = 0; i < 6; ++i)
    {
        char name[64] = {};
        EXPECT_EQ(Dispatch(Op::GetProgramNameIndexed, i, 0, name), 1);
        EXPECT_EQ(std::string(name), "user preset " + std::to_string(6 - i));
    }
    EXPECT_EQ(Dispatch(Op::GetProgramNameIndexed, 6, 0, nullptr), 0);
    EXPECT_EQ(Text(Op::GetProgramNameIndexed, 6, 24), "");
    EXPECT_EQ(Text(Op::GetProgramNameIndexed, -1, 24), "");

    Dispatch(Op::SetProgram, 0, 3);
    EXPECT_EQ(Dispatch(Op::GetProgram), 3);
    EXPECT_EQ(Text(Op::GetProgramName, 0, 24), "user preset 3");
    // A refused selection must leave program 3 current and must not fall back to the first or last
    // one.
    for (const intptr_t bad : {intptr_t{6}, intptr_t{-1}, INTPTR_MAX})
    {
        Dispatch(Op::SetProgram, 0, bad);
        EXPECT_EQ(Dispatch(Op::GetProgram), 3);
    }
}

TEST_F(Binding, SetProgramNameRecapturesAndIsCutToTheLimit)
{
    Dispatch(Op::SetProgram, 0, 2);
    // Changes the live value without touching the stored program. Naming the program must then
    // store the current state along with the name, which the chunk check below reads back as 0.25.
    plug->GetParam(kLevel)->Set(0.25);
    char name[] = "A name far longer than twenty-four characters";
    Dispatch(Op::SetProgramName, 0, 0, name);
    bool overran = true;
    EXPECT_EQ(Text(Op::GetProgramName, 0, 24, &overran), std::string(name, 24));
    EXPECT_FALSE(overran);
    double level = 0;
    // Reads the first value in the stored chunk, starting at position 0.
    plug->GetPreset(2)->mChunk.Get(&level, 0);
    EXPECT_EQ(level, 0.25);
    Dispatch(Op::SetProgramName); // null pointer
    EXPECT_EQ(Text(Op::GetProgramName, 0, 24), std::string(name, 24));
}

// ---- chunks ----

TEST_F(Binding, ChunksThroughTheDispatcher)
{
    plug->GetParam(kLevel)->Set(0.2);
    void* data = nullptr;
    const intptr_t size = Dispatch(Op::GetChunk, 1, 0, &data); // index 1: program
    // Eight bytes come ahead of the values, then one 8-byte double for each parameter, including
    // those the host cannot see.
    ASSERT_EQ(size, 8 + kAllParams * 8);
    ASSERT_NE(data, nullptr);
    // The bytes are copied out before the next GetChunk, so the test does not depend on how long
    // the binding keeps its buffer unchanged.
    const std::vector<uint8_t> program(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    const intptr_t bankSize = Dispatch(Op::GetChunk, 0, 0, &data); // index 0: bank
    EXPECT_GT(bankSize, size);

    // Moves the value away from 0.2, so finding 0.2 again proves that the chunk was applied.
    plug->GetParam(kLevel)->Set(0.9);
    std::vector<uint8_t> copy = program;
    EXPECT_EQ(Dispatch(Op::SetChunk, 1, static_cast<intptr_t>(copy.size()), copy.data()), 1);
    EXPECT_EQ(plug->GetParam(kLevel)->Value(), 0.2);

    // 20 bytes are the 8 leading ones, one whole value and half of the next, so the read ends in
    // the middle of a double.
    EXPECT_EQ(Dispatch(Op::SetChunk, 1, 20, copy.data()), 0) << "cut inside the values";
    EXPECT_EQ(Dispatch(Op::SetChunk, 1, 100, nullptr), 0);
    EXPECT_EQ(Dispatch(Op::SetChunk, 1, -5, copy.data()), 0);
    EXPECT_EQ(Dispatch(Op::GetChunk, 1, 0, nullptr), 0);
}

// ---- sample rate, block size, activation ----

TEST_F(Binding, OnlyPositiveFiniteSampleRatesAreTaken)
{
    struct Case
    {
        float rate;
        double expected;
    };
    // The order matters: each refused rate must leave the 48000 taken by the first case, and the
    // final 96000 shows that a good rate is still accepted after the refusals.
    const Case cases[] = {{48000.0f, 48000.0},
                          {0.0f, 48000.0},
                          {-44100.0f, 48000.0},
                          {std::numeric_limits<float>::quiet_NaN(), 48000.0},
                          {std::numeric_limits<float>::infinity(), 48000.0},
                          {96000.0f, 96000.0}};
    int resets = plug->resetCalls;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.rate);
        Dispatch(Op::SetSampleRate, 0, 0, nullptr, c.rate);
        EXPECT_EQ(plug->GetSampleRate(), c.expected);
        // The expected count goes up by one per case, so a refused rate must cause exactly one
        // reset too.
        EXPECT_EQ(plug->resetCalls, ++resets) << "OnReset runs after each";
    }
}

TEST_F(Binding, BlockSizeAndDeactivationReset)
{
    const int resets = plug->resetCalls;
    Dispatch(Op::SetBlockSize, 0, 256);
    EXPECT_EQ(plug->GetBlockSize(), 256);
    Dispatch(Op::SetBlockSize, 0, 0);
    Dispatch(Op::SetBlockSize, 0, -8);
    EXPECT_EQ(plug->GetBlockSize(), 256);
    Dispatch(Op::MainsChanged, 0, 1);
    // The three block size calls account for the three resets, although 0 and -8 were refused as
    // sizes. Resuming adds none, and the deactivation below adds the fourth.
    EXPECT_EQ(plug->resetCalls, resets + 3) << "resume resets nothing";
    Dispatch(Op::MainsChanged, 0, 0);
    EXPECT_EQ(plug->resetCalls, resets + 4);
}

// ---- processing ----

struct Buffers
{
    // All samples start at 9, so a test can tell samples that were never written from silence.
    explicit Buffers(int frames)
        : f{std::vector<float>(frames, 9.0f), std::vector<float>(frames, 9.0f)},
          d{std::vector<double>(frames, 9.0), std::vector<double>(frames, 9.0)}
    {
        fp[0] = f[0].data();
        fp[1] = f[1].data();
        dp[0] = d[0].data();
        dp[1] = d[1].data();
    }
    std::vector<float> f[2];
    std::vector<double> d[2];
    // These point into the vectors above. A copied Buffers would still point at the storage of its
    // source, so create each one in place.
    float* fp[2];
    double* dp[2];
};

TEST_F(Binding, FloatBlocksLargerThanTheBuffersRunInPieces)
{
    // Announcing 64 frames does not lower the limit: pieces of up to 1024 are still allowed below.
    Dispatch(Op::SetBlockSize, 0, 64);
    Dispatch(Op::MainsChanged, 0, 1);
    // That makes 3077 frames, so at least four pieces are needed, and the odd 5 at the end leaves
    // a short last one.
    const int frames = 1024 * 3 + 5; // larger than the 1024 frames prepared at construction
    Buffers in(frames), out(frames);
    effect->processReplacing(effect, in.fp, out.fp, frames);
    int total = 0;
    for (const int n : plug->blockSizes)
    {
        EXPECT_LE(n, 1024);
        total += n;
    }
    EXPECT_EQ(total, frames);
    EXPECT_GT(plug->blockSizes.size(), 1u);
    // The test instance writes a running frame count to the left channel and its negative to the
    // right. Finding i at frame i shows that the pieces join in order with no gap, repeat or wrong
    // offset.
    for (int i = 0; i < frames; ++i)
    {
        ASSERT_EQ(out.f[0][i], static_cast<float>(i)) << i;
        ASSERT_EQ(out.f[1][i], -static_cast<float>(i)) << i;
    }
}

TEST_F(Binding, AnnouncedBlockSizeIsPreparedOutsideTheProcessCall)
{
    // Must come before the process call. It raises the prepared size from 1024 to 4096, which lets
    // the block arrive in one piece.
    Dispatch(Op::SetBlockSize, 0, 4096);
    Buffers in(4096), out(4096);
    effect->processReplacing(effect, in.fp, out.fp, 4096);
    ASSERT_EQ(plug->blockSizes.size(), 1u);
    EXPECT_EQ(plug->blockSizes[0], 4096);
}

TEST_F(Binding, DoubleBlocksGoStraightThrough)
{
    // Far more than the 1024 frames prepared at construction, and no larger size is announced, so
    // a single piece shows that double blocks are not bound by that size.
    const int frames = 8192;
    Buffers in(frames), out(frames);
    effect->processDoubleReplacing(effect, in.dp, out.dp, frames);
    ASSERT_EQ(plug->blockSizes.size(), 1u);
    EXPECT_EQ(plug->blockSizes[0], frames);
    EXPECT_EQ(out.d[0][frames - 1], frames - 1.0);
    EXPECT_EQ(out.d[1][frames - 1], -(frames - 1.0));
}

TEST_F(Binding, DoubleBlockWithoutInputsUsesSilentInputs)
{
    const int frames = 3000;
    Buffers out(frames);
    effect->processDoubleReplacing(effect, nullptr, out.dp, frames);
    // Without inputs the block may be split, so only the sum of the pieces is checked, not their
    // number.
    int total = 0;
    for (const int n : plug->blockSizes) total += n;
    EXPECT_EQ(total, frames);
    EXPECT_EQ(out.d[0][frames - 1], frames - 1.0);
}

TEST_F(Binding, AccumulatingProcessAddsToTheOutputs)
{
    Buffers in(4), out(4);
    effect->processAccumulating(effect, in.fp, out.fp, 4);
    // Frame 3 of the generated signal is 3 on the left and -3 on the right, added to the 9 already
    // there: 12 and 6.
    EXPECT_EQ(out.f[0][3], 9.0f + 3.0f);
    EXPECT_EQ(out.f[1][3], 9.0f - 3.0f);
}

TEST_F(Binding, EmptyOrNullProcessCallsDoNothing)
{
    Buffers in(8), out(8);
    // One missing output channel refuses the whole call, so even the valid left channel must keep
    // its 9.
    float* halfNull[2] = {out.fp[0], nullptr};
    effect->processReplacing(effect, in.fp, out.fp, 0);
    effect->processReplacing(effect, in.fp, out.fp, -5);
    effect->processReplacing(effect, in.fp, nullptr, 8);
    effect->processReplacing(effect, in.fp, halfNull, 8);
    effect->processDoubleReplacing(effect, in.dp, out.dp, 0);
    effect->processDoubleReplacing(effect, in.dp, nullptr, 8);
    EXPECT_TRUE(plug->blockSizes.empty());
    EXPECT_EQ(out.f[0][0], 9.0f);
    EXPECT_FALSE(plug->ConsumeProcessedFlag()) << "not marked as processed either";
}

TEST_F(Binding, ProcessingMarksTheProcessedFlag)
{
    Buffers in(8), out(8);
    EXPECT_FALSE(plug->ConsumeProcessedFlag());
    effect->processDoubleReplacing(effect, in.dp, out.dp, 8);
    EXPECT_TRUE(plug->ConsumeProcessedFlag());
    EXPECT_FALSE(plug->ConsumeProcessedFlag()) << "read and cleared";
}

// An arrangement head followed by zeroed room for speakers. The tests fill in only the head, whose
// second field is the channel count.
struct Arrangement
{
    VstSpeakerArrangementHead head;
    char speakers[8 * 112];
};

TEST_F(Binding, MonoArrangementTouchesOnlyTheFirstChannel)
{
    Arrangement in{{0, 1}, {}}, out{{0, 1}, {}};
    // The input arrangement travels as an integer in the value argument and the output arrangement
    // as the pointer.
    EXPECT_EQ(Dispatch(Op::SetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(&in), &out), 1);
    float input[16] = {}, output[16];
    std::fill(std::begin(output), std::end(output), 9.0f);
    // The arrays hold a single pointer each, so reading a second channel would run past their end.
    float* ins[1] = {input};
    float* outs[1] = {output};
    effect->processReplacing(effect, ins, outs, 16); // a mono host passes one channel each
    EXPECT_EQ(output[15], 15.0f);
    double dIn[16] = {}, dOut[16] = {};
    double* dIns[1] = {dIn};
    double* dOuts[1] = {dOut};
    effect->processDoubleReplacing(effect, dIns, dOuts, 16);
    // The frame count runs on across calls: the float call used 0 to 15, so the last of these 16
    // frames is 31.
    EXPECT_EQ(dOut[15], 31.0);

    Arrangement bad{{0, 3}, {}};
    EXPECT_EQ(Dispatch(Op::SetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(&bad), &out), 0);
    // One input with two outputs is refused, though each count is accepted when paired with its
    // equal.
    Arrangement one{{0, 1}, {}}, two{{0, 2}, {}};
    EXPECT_EQ(Dispatch(Op::SetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(&one), &two), 0)
        << "not in \"1-1 2-2\"";
    EXPECT_EQ(Dispatch(Op::SetSpeakerArrangement, 0, 0, &two), 0);
    EXPECT_EQ(Dispatch(Op::SetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(&two), &two), 1);
}

// ---- MIDI ----

VstMidiEventRecord Midi(uint8_t status, uint8_t d1, uint8_t d2, int offset)
{
    VstMidiEventRecord e{};
    e.type = vst2::EventType::Midi;
    e.byteSize = sizeof e;
    e.deltaFrames = offset;
    e.midiData[0] = static_cast<char>(status);
    e.midiData[1] = static_cast<char>(d1);
    e.midiData[2] = static_cast<char>(d2);
    return e;
}

TEST_F(Binding, MidiInReachesTheInstanceAndItsOutputReachesTheHostInTheProcessCall)
{
    // The test instance sends back only the second and fourth of these, which is why the host
    // later sees two messages and not four.
    VstMidiEventRecord events[4] = {Midi(0x90, 60, 100, 0), Midi(0xE1, 0, 64, 3), Midi(0xB0, 7, 1, 5),
                                    Midi(0xF8, 0, 0, 9)};
    VstEventRecord sysex{};
    sysex.type = vst2::EventType::SysEx;
    VstEventListOf<6> list{};
    list.numEvents = 6;
    // The list holds pointers to the general event record, so the MIDI records are cast and told
    // apart by their type field.
    for (int i = 0; i < 4; ++i) list.events[i] = reinterpret_cast<VstEventRecord*>(&events[i]);
    // This entry and the null one after it are counted in numEvents, and both must be skipped
    // without refusing the rest of the list.
    list.events[4] = &sysex;
    list.events[5] = nullptr;
    EXPECT_EQ(Dispatch(Op::ProcessEvents, 0, 0, &list), 1);
    ASSERT_EQ(plug->midiIn.size(), 4u) << "MIDI events only";
    EXPECT_EQ(plug->midiIn[1].mStatus, 0xE1);
    EXPECT_EQ(plug->midiIn[1].mData2, 64);
    EXPECT_EQ(plug->midiIn[1].mOffset, 3);
    EXPECT_TRUE(host.midi.empty()) << "sent with the next process call";

    Buffers in(16), out(16);
    effect->processReplacing(effect, in.fp, out.fp, 16);
    ASSERT_EQ(host.midi.size(), 2u);
    // Both messages reach the host in one batch, not in one call each.
    EXPECT_EQ(host.midiBatchSizes.size(), 1u);
    EXPECT_EQ(host.midi[0].bytes, (std::array<uint8_t, 3>{0xE1, 0, 64}));
    EXPECT_EQ(host.midi[0].offset, 3);
    EXPECT_EQ(host.midi[1].bytes, (std::array<uint8_t, 3>{0xF8, 0, 0}));
    effect->processReplacing(effect, in.fp, out.fp, 16);
    EXPECT_EQ(host.midi.size(), 2u) << "sent once";
    EXPECT_EQ(Dispatch(Op::ProcessEvents, 0, 0, nullptr), 0);
}

TEST_F(Binding, MidiOutputBeyondTheQueueIsDropped)
{
    // 400 must stay above kMidiQueueSize. With a queue of exactly 400 nothing would be dropped and
    // the test would still pass.
    std::vector<VstMidiEventRecord> events(400, Midi(0xE0, 1, 2, 0));
    // Room for the list head and 400 event pointers in one zeroed block, which is freed at the end
    // of the test.
    std::vector<uint8_t> storage(sizeof(VstEventList) + sizeof(VstEventRecord*) * 400);
    auto* list = reinterpret_cast<VstEventList*>(storage.data());
    list->numEvents = 400;
    for (int i = 0; i < 400; ++i) list->events[i] = reinterpret_cast<VstEventRecord*>(&events[i]);
    Dispatch(Op::ProcessEvents, 0, 0, list);
    Buffers in(4), out(4);
    effect->processReplacing(effect, in.fp, out.fp, 4);
    EXPECT_EQ(host.midi.size(), static_cast<size_t>(VstBinding::kMidiQueueSize));
}

// ---- host transport ----

struct TimeCase
{
    // Becomes the suffix of the generated test name, so it must be unique and use only characters
    // that GoogleTest accepts there.
    const char* name;
    TestHost::TimeMode mode;
    bool playing;
};

class HostPlaying : public Binding, public ::testing::WithParamInterface<TimeCase>
{
};

TEST_P(HostPlaying, AsksForTheMusicalFields)
{
    host.timeMode = GetParam().mode;
    EXPECT_EQ(plug->IsHostPlaying(), GetParam().playing);
    // One IsHostPlaying call makes exactly one request, with the same mask whatever the host
    // answers.
    ASSERT_EQ(host.timeRequests.size(), 1u);
    EXPECT_EQ(host.timeRequests[0], 0x3E00);
}

// Only a usable answer that says stopped gives false. With no answer, or one without valid musical
// fields, the host counts as playing.
INSTANTIATE_TEST_SUITE_P(Table, HostPlaying,
                         ::testing::Values(TimeCase{"NoTimeInformation", TestHost::TimeMode::NoAnswer, true},
                                           TimeCase{"Playing", TestHost::TimeMode::Playing, true},
                                           TimeCase{"Stopped", TestHost::TimeMode::Stopped, false},
                                           TimeCase{"NoMusicalFieldValid",
                                                    TestHost::TimeMode::NoMusicalFields, true}),
                         [](const ::testing::TestParamInfo<TimeCase>& info)
                         { return std::string(info.param.name); });

TEST(BindingWithoutHost, WorksWithoutAHostCallback)
{
    struct Bare : IPlugBase
    {
        Bare() : IPlugBase(2, "2-2", 1, "Bare", "", "", 1, 1, 1, 0, false, false, false) {}
    };
    // Create takes ownership, so the raw pointer is taken before the move. It is valid until the
    // Close at the end.
    auto owned = std::make_unique<Bare>();
    Bare* plug = owned.get();
    VstEffectRecord* effect = VstBinding::Create(std::move(owned), nullptr);
    ASSERT_NE(effect, nullptr);
    EXPECT_TRUE(plug->IsHostPlaying());
    EXPECT_FALSE(plug->IsRenderingOffline());
    EXPECT_EQ(effect->flags & (vst2::Flag::CanMono | vst2::Flag::IsSynth | vst2::Flag::ProgramChunks), 0);
    EXPECT_EQ(effect->dispatcher(effect, Op::GetPlugCategory, 0, 0, nullptr, 0.0f), vst2::Category::Effect);
    // With a null callback there is no host to tell. This call and the MIDI send below pass by
    // returning normally.
    plug->SetParameterFromGUI(0, 1.0);
    IMidiMsg msg;
    plug->SendMidiMsg(&msg);
    float a[4] = {}, b[4] = {};
    float* io[2] = {a, b};
    effect->processReplacing(effect, io, io, 4);
    EXPECT_EQ(a[0], 0.0f) << "the base process call delivers silence";
    effect->dispatcher(effect, Op::Close, 0, 0, nullptr, 0.0f);
}

} // namespace

namespace
{

TEST_F(Binding, ProcessCallsAllocateNothing)
{
    // Recording block sizes would grow a vector inside the process call and be counted as an
    // allocation.
    plug->recordBlocks = false;
    plug->log.reserve(1000); // the test instance's own logs
    plug->midiIn.reserve(1000);
    host.timeMode = TestHost::TimeMode::Playing;
    host.timeRequests.reserve(10000);
    host.midi.reserve(10000);
    host.midiBatchSizes.reserve(10000);
    Buffers in(5000), out(5000);
    VstMidiEventRecord bend = Midi(0xE0, 0, 64, 1);
    VstEventListOf<1> list{};
    list.numEvents = 1;
    list.events[0] = reinterpret_cast<VstEventRecord*>(&bend);
    // Run twice: the first pass lets anything that grows once reach its final size, and only the
    // second is counted.
    auto run = [&]
    {
        for (int i = 0; i < 50; ++i)
        {
            Dispatch(Op::ProcessEvents, 0, 0, &list);              // echoed during the next process call
            effect->processReplacing(effect, in.fp, out.fp, 5000); // larger than the buffers: in pieces
            effect->processAccumulating(effect, in.fp, out.fp, 64);
            effect->processDoubleReplacing(effect, in.dp, out.dp, 5000);
            effect->processDoubleReplacing(effect, nullptr, out.dp, 3000);
            effect->setParameter(effect, kLevel, 0.3f);
            (void)effect->getParameter(effect, kLevel);
        }
    };
    run();
    testsupport::AllocationCounter::Start();
    run();
    EXPECT_EQ(testsupport::AllocationCounter::Stop(), 0);
    // Two runs of 50 rounds with one echoed message each give 100, so the MIDI path was really
    // used while counting.
    EXPECT_EQ(host.midi.size(), 100u);
    EXPECT_GT(plug->hostPlayingBlocks, 0);
}

} // namespace

namespace
{

TEST_F(Binding, EveryHookRunsUnderTheInstanceLock)
{
    // Makes the test instance note each hook that is entered without the lock. The calls below
    // then go through the host's ways in and the editor's.
    plug->checkLock = true;
    Buffers in(32), out(32);
    VstMidiEventRecord bend = Midi(0xE0, 0, 64, 1);
    VstEventListOf<1> list{};
    list.numEvents = 1;
    list.events[0] = reinterpret_cast<VstEventRecord*>(&bend);
    void* data = nullptr;

    Dispatch(Op::Open);
    Dispatch(Op::SetSampleRate, 0, 0, nullptr, 48000.0f);
    Dispatch(Op::SetBlockSize, 0, 512);
    Dispatch(Op::MainsChanged, 0, 0);
    Dispatch(Op::ProcessEvents, 0, 0, &list);
    effect->processReplacing(effect, in.fp, out.fp, 32);
    effect->processDoubleReplacing(effect, in.dp, out.dp, 32);
    effect->setParameter(effect, kLevel, 0.25f);
    const intptr_t size = Dispatch(Op::GetChunk, 1, 0, &data);
    // SetChunk gets a copy, so the binding never reads from the buffer it handed out itself.
    std::vector<uint8_t> chunk(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    Dispatch(Op::SetChunk, 1, static_cast<intptr_t>(chunk.size()), chunk.data());
    Dispatch(Op::SetProgram, 0, 2);
    plug->SetParameterFromGUI(kSwitch, 1.0); // the editor thread's way in
    plug->GetGUI()->EnableFileDrops(true);
    plug->GetGUI()->OnFilesDropped({"/tmp/a.wav"});

    // The streamed front() is evaluated only when the check fails, and then the list has an entry.
    EXPECT_TRUE(plug->unlockedHooks.empty()) << plug->unlockedHooks.front();
    // These last checks show that hooks did run, since an empty list of offenders would also
    // result if none had.
    EXPECT_EQ(plug->droppedFiles.size(), 1u);
    EXPECT_FALSE(plug->blockSizes.empty());
    EXPECT_FALSE(plug->midiIn.empty());
}

TEST_F(Binding, TimerHooksRunWithoutTheLock)
{
    // The editor timer's two hooks touch only the indicator and must not wait for the audio thread.
    struct Probe : TestPlug
    {
        using TestPlug::TestPlug;
        // Both start true, so the test also fails if a hook is never called.
        bool stoppedHeld = true, resumedHeld = true;
        bool HeldElsewhere()
        {
            bool taken = false;
            // The attempt is made from a second thread because a mutex that its owner may enter
            // again would look free to the calling thread. TryEnter does not wait, so the join
            // below returns even while the lock is held.
            std::thread other(
                [&]
                {
                    if (Mutex().TryEnter())
                    {
                        taken = true;
                        Mutex().Leave();
                    }
                });
            other.join();
            return !taken;
        }
        void OnProcessingStopped() override { stoppedHeld = HeldElsewhere(); }
        void OnProcessingResumed() override { resumedHeld = HeldElsewhere(); }
    };
    auto* probe = new Probe(2);
    // Seven ticks without a process call between them are enough to report processing as stopped.
    // MarkProcessed then takes the place of a process call, and the next tick reports it as
    // resumed.
    for (int i = 0; i < 7; ++i) probe->GetGUI()->OnTimerTick();
    probe->MarkProcessed();
    probe->GetGUI()->OnTimerTick();
    EXPECT_FALSE(probe->stoppedHeld);
    EXPECT_FALSE(probe->resumedHeld);
    // The probe is separate from the fixture's instance, so it needs its own Close.
    probe->Dispatch(Op::Close);
}

} // namespace

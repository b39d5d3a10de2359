// The built VST 3 plug-in against the VST 2 one, as a host sees them: the same parameter
// table and texts, the same sound for the same chunk and writes (sample for sample, at any
// block size), the same state bytes, programs and MIDI echo; the transport from the process
// context; rendering that allocates nothing; and careless hosts' calls.
#include "RobustSupport.h"
#include "Vst3Support.h"

#include "support/AllocationCounter.h"
#include "support/TestWav.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace
{

using namespace vst3;
using hosting::HostedVst3;
using vst3test::Pair;

// One second of sound at the 44100 Hz that the clip is written with and the plug-ins are set up
// for.
constexpr int64_t kClipFrames = 44100;

// Writes the test clip under the suite's own directory name and returns its path. The write is
// checked with EXPECT because ASSERT needs a void function, so the path comes back even after a
// failed write and the calling test carries on.
std::string WriteClip(const char* suite)
{
    const std::string path = testwav::WorkDir(ZORVELT_TEST_WORK_DIR, suite) + "/clip.wav";
    EXPECT_TRUE(testwav::Write(path, testwav::Signal(kClipFrames, 2, 44100), 2, 44100));
    return path;
}

// The default program naming the clip, with the whole clip as region.
std::vector<uint8_t> ClipChunk(const std::string& path)
{
    // The chunk comes from a ready VST 2 instance, so the byte layout is the plug-in's own and
    // only the path and the two region values are edited. Both formats then restore these same
    // bytes.
    std::unique_ptr<hosting::HostedPlugin> plugin = hosttest::LoadReadyPlugin();
    std::vector<uint8_t> chunk = chunktest::WithPath(plugin->GetChunk(true), path);
    chunktest::SetParamValue(chunk, kRegionStart, 0.0);
    chunktest::SetParamValue(chunk, kRegionEnd, 1.0);
    return chunk;
}

// Asks a fresh VST 2 instance for every expected title, label and default, so no table is kept
// here. The one parameter beyond kHostParamCount is the program parameter, checked at the end.
TEST(Vst3Parameters, TheTableOfVst2WithIdsEqualToIndices)
{
    std::unique_ptr<hosting::HostedPlugin> vst2 = hosttest::LoadReadyPlugin();
    std::unique_ptr<HostedVst3> vst3 = vst3test::LoadReadyVst3();
    ASSERT_NE(vst2, nullptr);
    ASSERT_NE(vst3, nullptr);
    ASSERT_EQ(vst3->ParameterCount(), kHostParamCount + 1);
    int hidden = 0;
    for (int i = 0; i < kHostParamCount; ++i)
    {
        SCOPED_TRACE(i);
        hosting::Vst3ParameterFacts facts;
        ASSERT_TRUE(vst3->ParameterInfo(i, &facts));
        EXPECT_EQ(facts.id, static_cast<ParamID>(i));
        EXPECT_EQ(facts.title, vst2->ParamName(i));
        EXPECT_EQ(facts.units, vst2->ParamLabel(i));
        // VST 2 keeps floats and VST 3 doubles, so the VST 3 value is narrowed before the
        // comparison; a default such as 0.1 would otherwise differ in its last digits.
        EXPECT_FLOAT_EQ(static_cast<float>(vst3->GetNormalized(facts.id)), vst2->GetParameter(i));
        if (facts.title.empty())
        {
            // Placeholders and the region the editor sets are not for the host's lists.
            EXPECT_EQ(facts.flags, ParameterInfo::kIsHidden | ParameterInfo::kIsReadOnly);
            ++hidden;
            continue;
        }
        // With kIsList masked out, kCanAutomate must be the only flag left: a titled parameter
        // that is also hidden or read-only fails here.
        EXPECT_EQ(facts.flags & ~ParameterInfo::kIsList, ParameterInfo::kCanAutomate);
        // Switches have one step, enumerations one less than their labels, the rest none.
        const std::string off = vst3->StringByValue(facts.id, 0.0);
        // A switch is recognised by its text at 0.0 and not by a flag. The order matters: a switch
        // that also carries kIsList must still have exactly one step, which the list branch would
        // not insist on.
        if (off == "off")
            EXPECT_EQ(facts.stepCount, 1);
        else if (facts.flags & ParameterInfo::kIsList)
            EXPECT_GE(facts.stepCount, 1);
        else
            EXPECT_EQ(facts.stepCount, 0);
    }
    // The count is 1 + 1 + 3 + 9 + 2 = 16. It has to be changed together with the table whenever a
    // placeholder gets a title or another one is added.
    EXPECT_EQ(hidden, 16) << "placeholders 1, 10, 25 to 27, 43 to 51, and the region 11 and 12";
    // The loop above accepts a parameter without kIsList as a continuous one, so these
    // enumerations and switches are named here; losing the flag would otherwise pass unnoticed.
    for (int i : {kFftSize, kRateSame, kBlurSame, kDir})
    {
        hosting::Vst3ParameterFacts facts;
        vst3->ParameterInfo(i, &facts);
        EXPECT_NE(facts.flags & ParameterInfo::kIsList, 0) << i;
    }
    // The normalized value 1.0 is the last entry of the list.
    EXPECT_EQ(vst3->StringByValue(kFftSize, 1.0), "2048");

    ParamID program = 0;
    int steps = 0;
    ASSERT_TRUE(vst3->ProgramParameter(&program, &steps));
    EXPECT_GE(program, static_cast<ParamID>(kHostParamCount)) << "outside the host-visible indices";
    // A stepped parameter has one step fewer than it has values: kPresetCount programs lie at
    // 0/steps, 1/steps and so on up to steps/steps.
    EXPECT_EQ(steps, kPresetCount - 1);
}

TEST(Vst3Parameters, DisplayTextsAndTheirValuesAsVst2GivesThem)
{
    std::unique_ptr<hosting::HostedPlugin> vst2 = hosttest::LoadReadyPlugin();
    std::unique_ptr<HostedVst3> vst3 = vst3test::LoadReadyVst3();
    ASSERT_NE(vst2, nullptr);
    ASSERT_NE(vst3, nullptr);
    for (int i = 0; i < kHostParamCount; ++i)
    {
        // Each value is an exact binary fraction (0.7109375 is 91/128), so float and double hold
        // the same number and a difference in text cannot come from the conversion.
        for (float value : {0.0f, 0.125f, 0.25f, 0.5f, 0.7109375f, 1.0f})
        {
            SCOPED_TRACE(std::to_string(i) + " at " + std::to_string(value));
            // VST 2 shows only the value a parameter currently has, so it must be written before
            // its text is read. The VST 3 call takes the value as an argument and needs no write.
            vst2->SetParameter(i, value);
            const std::string text = vst2->ParamDisplay(i);
            EXPECT_EQ(vst3->StringByValue(static_cast<ParamID>(i), value), text);
            // The text reads as a value that shows the same text.
            double back = -1.0;
            // Texts are compared and not values, because display rounding lets many values share
            // one text; the value read back may differ from the one sent as long as it shows the
            // same. Hidden parameters go through this as well.
            ASSERT_TRUE(vst3->ValueByString(static_cast<ParamID>(i), text, &back)) << text;
            EXPECT_EQ(vst3->StringByValue(static_cast<ParamID>(i), back), text);
        }
    }
    double value = 0.0;
    EXPECT_TRUE(vst3->ValueByString(kDir, "fwd-rev", &value));
    EXPECT_DOUBLE_EQ(value, 1.0);
    // Text that is neither a number nor a label must be refused, not read as some default value.
    EXPECT_FALSE(vst3->ValueByString(kLevel, "loud", &value));
}

// The same chunk and the same writes, block for block: the VST 3 plug-in plays what the
// VST 2 one plays, sample for sample.
TEST(Vst3Render, SameSoundAsVst2ForTheSameChunkAndWrites)
{
    const std::string clip = WriteClip("vst3-render");
    struct Row
    {
        const char* name;
        int block;
        std::vector<std::pair<int, float>> writes; // after Play
    };
    // Each row pairs a block size with the writes that bring in other parts of the engine. 333 is
    // no power of two, so block edges fall at uneven places.
    const std::vector<Row> rows = {
        {"slower, pitched, three voices",
         512,
         {{kRateNom, 0.3f}, {kPitch, 0.625f}, {kHEnab1, 1.0f}, {kHEnab3, 1.0f}}},
        {"wandering, blurred, odd blocks", 333, {{kWEnab, 1.0f}, {kWander, 0.6f}, {kBlurNom, 0.05f}}},
        {"reverse in small blocks", 64, {{kRev, 1.0f}, {kRateNom, 0.1f}}},
    };
    const std::vector<uint8_t> chunk = ClipChunk(clip);
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // A new pair for each row, so no voice, random state or parameter is left over from the
        // row before.
        Pair pair(row.block);
        ASSERT_NE(pair.vst3, nullptr);
        ASSERT_TRUE(pair.Restore(chunk));
        ASSERT_TRUE(pair.ProcessBoth()); // the job's first step
        pair.Write(kPlay, 1.0f);
        // Pair::Write sets the VST 2 parameter at once but queues the VST 3 change for the next
        // process call. With no block in between, both plug-ins hear all the writes from the start
        // of the same block.
        for (const auto& [index, value] : row.writes) pair.Write(index, value);
        double energy = 0.0;
        // About three seconds of sound whatever the block size: 132300 / 512 gives 258 calls,
        // 132300 / 64 gives 2067.
        const int calls = static_cast<int>(3 * 44100 / row.block);
        for (int call = 0; call < calls; ++call)
        {
            ASSERT_TRUE(pair.ProcessBoth()) << "call " << call;
            // Measuring the VST 3 output is enough, since ProcessBoth has just shown the VST 2 one
            // to be equal. Without this sum two silent plug-ins would pass.
            energy += pair.out3.Peak(row.block);
            // Halfway, a host write in the middle of playing.
            if (call == calls / 2) pair.Write(kLevel, 0.5f);
        }
        EXPECT_GT(energy, 0.0) << "they played";
    }
}

// Two instances differ only in the sample size they are set up for and get the same state and the
// same writes. Narrowing each double must give exactly the float the other one delivered.
TEST(Vst3Render, DoublePrecisionBlocksAreTheFloatOnesUnrounded)
{
    const std::string clip = WriteClip("vst3-render-double");
    const std::vector<uint8_t> chunk = ClipChunk(clip);
    std::unique_ptr<HostedVst3> single = vst3test::LoadReadyVst3(256, kSample32);
    std::unique_ptr<HostedVst3> dual = vst3test::LoadReadyVst3(256, kSample64);
    ASSERT_TRUE(single->SetState(chunk));
    ASSERT_TRUE(dual->SetState(chunk));
    hosttest::StereoBuffer<float> f(256);
    hosttest::StereoBuffer<double> d(256);
    double energy = 0.0;
    for (int call = 0; call < 400; ++call)
    {
        // The first block runs before Play is pressed, as in the comparison with VST 2, so that
        // the clip's loading starts first.
        if (call == 1)
        {
            single->QueueParameter(kPlay, 1.0);
            dual->QueueParameter(kPlay, 1.0);
        }
        single->Process(f.channels, 256);
        dual->ProcessDouble(d.channels, 256);
        for (size_t i = 0; i < 256; ++i)
        {
            ASSERT_EQ(f.left[i], static_cast<float>(d.left[i])) << call << " " << i;
            ASSERT_EQ(f.right[i], static_cast<float>(d.right[i])) << call << " " << i;
        }
        energy += d.Peak(256);
    }
    EXPECT_GT(energy, 0.0);
}

TEST(Vst3Render, RenderingALoadedClipAllocatesNothing)
{
    const std::string clip = WriteClip("vst3-render-allocation");
    std::unique_ptr<HostedVst3> plugin = vst3test::LoadReadyVst3(2048);
    ASSERT_TRUE(plugin->SetState(ClipChunk(clip)));
    hosttest::StereoBuffer<float> out(2048);
    // Loading may allocate, so it gets these blocks to finish before counting starts. The writes
    // and one more block follow, which also keeps the start of playing out of the count.
    for (int call = 0; call < 100; ++call) plugin->Process(out.channels, 512);
    plugin->QueueParameter(kPlay, 1.0);
    plugin->QueueParameter(kHEnab3, 1.0);
    plugin->QueueParameter(kWEnab, 1.0);
    plugin->QueueParameter(kWander, 0.5);
    plugin->Process(out.channels, 512);
    double energy = 0.0;
    // The counted stretch holds no assertion, as the test framework's own allocations could be
    // counted too; sound is only summed here and judged after Stop.
    testsupport::AllocationCounter::Start();
    for (int call = 0; call < 2000; ++call)
    {
        // The pitch moves every hundredth call, from call 50 on, and alternates: 0.6 at call 50,
        // 0.4 at call 150, 0.6 at call 250.
        if (call % 100 == 50) plugin->QueueParameter(kPitch, call % 200 == 50 ? 0.6 : 0.4);
        // Sizes run from 100 to 1999, under the 2048 of the set-up: call 35 asks for 100 + 1855 =
        // 1955 frames, call 36 for 100 + 8 = 108.
        plugin->Process(out.channels, 100 + (call * 53) % 1900);
        // The smallest block has 100 frames, so these first 100 samples are freshly rendered on
        // every call.
        energy += out.Peak(100);
    }
    EXPECT_EQ(testsupport::AllocationCounter::Stop(), 0);
    EXPECT_GT(energy, 0.0) << "the counted calls rendered sound";
}

TEST(Vst3State, SavedAndRestoredByteForByteAndTheSameAsVst2s)
{
    const std::string clip = WriteClip("vst3-state");
    Pair pair;
    ASSERT_NE(pair.vst3, nullptr);
    ASSERT_TRUE(pair.Restore(ClipChunk(clip)));
    for (int call = 0; call < 60; ++call) pair.ProcessBoth();
    pair.Write(kRateNom, 0.4f);
    pair.Write(kDir, 1.0f);
    pair.Write(kHGain2, 0.3f);
    // The VST 3 writes are still queued until this block, so reading its state earlier would miss
    // them while VST 2 already has them.
    pair.ProcessBoth();
    const std::vector<uint8_t> state = pair.vst3->GetState();
    EXPECT_EQ(state, pair.vst2.plugin->GetChunk(true)) << "the VST 2 program chunk of the same state";
    EXPECT_EQ(chunktest::Path(state), clip);

    std::unique_ptr<HostedVst3> fresh = vst3test::LoadReadyVst3();
    // A stream may return fewer bytes than asked for, so the plug-in has to go on reading until it
    // has the whole state.
    ASSERT_TRUE(fresh->SetState(state, 5)) << "read from a stream that gives five bytes at a time";
    // Read before any process call, when the clip cannot yet have been loaded by one: the state
    // must already name it and hold every value.
    EXPECT_EQ(fresh->GetState(), state);
    hosttest::StereoBuffer<float> out(512);
    fresh->Process(out.channels, 512);
    EXPECT_EQ(fresh->GetState(), state) << "and again once the load has started";
    // Equal bytes speak for the component only. GetNormalized asks the controller, which must have
    // followed the restored state too.
    for (ParamID id : {ParamID(kRateNom), ParamID(kDir), ParamID(kHGain2)})
        EXPECT_DOUBLE_EQ(fresh->GetNormalized(id), pair.vst3->GetNormalized(id)) << id;
}

TEST(Vst3State, AVst2BankChunkAndAnotherProgramsState)
{
    std::unique_ptr<hosting::HostedPlugin> vst2 = hosttest::LoadReadyPlugin();
    vst2->SetProgram(2);
    vst2->SetProgramName("drone");
    vst2->SetParameter(kLevel, 0.25f);
    // GetChunk(false) is the whole bank and GetChunk(true) the current program alone; the two
    // calls below depend on that difference.
    const std::vector<uint8_t> bank = vst2->GetChunk(false);

    std::unique_ptr<HostedVst3> vst3 = vst3test::LoadReadyVst3();
    ASSERT_TRUE(vst3->SetState(bank)) << "what a VST 2 host stores";
    const std::vector<HostedVst3::ProgramList> lists = vst3->ProgramLists();
    ASSERT_EQ(lists.size(), 1u);
    ASSERT_EQ(lists[0].programs.size(), static_cast<size_t>(kPresetCount));
    EXPECT_EQ(lists[0].programs[2], "drone");
    // A bank says nothing of the current program: chosen, it is VST 2's.
    ParamID program = 0;
    ASSERT_TRUE(vst3->ProgramParameter(&program, nullptr));
    // Program 2 as a normalized value is 2 divided by the number of steps.
    ASSERT_TRUE(vst3->SetNormalized(program, 2.0 / (kPresetCount - 1)));
    EXPECT_EQ(vst3->GetState(), vst2->GetChunk(true));

    // The controller given another program's state shows its values until the component
    // restores it.
    std::vector<uint8_t> other = vst3->GetState();
    // Only this copy is changed, and it goes straight to the controller. The component keeps its
    // own Level, so 0.9 below can come from nowhere but the controller.
    chunktest::SetParamValue(other, kLevel, 0.9);
    hosting::vst3host::MemoryStream stream(other);
    ASSERT_EQ(vst3->Controller()->setComponentState(&stream), kResultOk);
    EXPECT_DOUBLE_EQ(vst3->GetNormalized(kLevel), 0.9);
    EXPECT_EQ(vst3->StringByValue(kLevel, vst3->GetNormalized(kLevel)), "0.90");
}

TEST(Vst3Programs, TheListAndTheProgramChangeAsVst2)
{
    // A bank whose programs differ in "Level", restored in both.
    std::unique_ptr<hosting::HostedPlugin> vst2 = hosttest::LoadReadyPlugin();
    std::vector<uint8_t> bank = vst2->GetChunk(false);
    // One offset per program state in the bank; the double written there is the program's Level.
    // Program 0 gets 0.1, program 4 gets 0.5.
    const std::vector<size_t> states = chunktest::BankStates(bank);
    ASSERT_EQ(states.size(), static_cast<size_t>(kPresetCount));
    for (size_t p = 0; p < states.size(); ++p)
        chunktest::Write(bank, states[p], 0.1 * static_cast<double>(p + 1));
    ASSERT_TRUE(vst2->SetChunk(bank, false));
    std::unique_ptr<HostedVst3> vst3 = vst3test::LoadReadyVst3();
    ASSERT_TRUE(vst3->SetState(bank));

    const std::vector<HostedVst3::ProgramList> lists = vst3->ProgramLists();
    ASSERT_EQ(lists.size(), 1u);
    for (int p = 0; p < kPresetCount; ++p)
        EXPECT_EQ(lists[0].programs[static_cast<size_t>(p)], vst2->ProgramName(p));

    ParamID program = 0;
    ASSERT_TRUE(vst3->ProgramParameter(&program, nullptr));
    hosttest::StereoBuffer<float> out(512), in(512);
    // The order goes up, down and up again, so a plug-in that only steps forward or keeps the
    // first choice fails.
    for (int p : {4, 1, 5})
    {
        SCOPED_TRACE(p);
        vst2->SetProgram(p);
        vst3->QueueParameter(program, p / double(kPresetCount - 1));
        // Drops what earlier calls sent out, so the changes examined below belong to this program.
        // The queued program change has to survive this, as the next process call must deliver it.
        vst3->ClearReceived();
        vst3->Process(out.channels, 512);
        EXPECT_EQ(vst3->GetState(), vst2->GetChunk(true));
        EXPECT_EQ(vst3->StringByValue(program, vst3->GetNormalized(program)), vst2->CurrentProgramName());
        // The values the program brought go to the host as the processor's changes.
        bool level = false;
        // The order and number of the changes are left open; one with the right Level is enough.
        // The tolerance covers VST 2's float: program 5 has 0.6, which a float holds as about
        // 0.60000002.
        for (const HostedVst3::OutputChange& change : vst3->OutputChanges())
            level =
                level || (change.id == kLevel && std::fabs(change.value - vst2->GetParameter(kLevel)) < 1e-6);
        EXPECT_TRUE(level);
    }

    // Chosen on the controller, as a host's program menu does: loaded at once.
    vst3->Handler().calls.clear();
    // No process call follows, so the state compared below must have changed through the
    // controller alone.
    ASSERT_TRUE(vst3->SetNormalized(program, 0.0));
    vst2->SetProgram(0);
    EXPECT_EQ(vst3->GetState(), vst2->GetChunk(true));
    // Has to stop the test, since back() needs at least one entry. The last call being Restart
    // means the host is told to read the values again.
    ASSERT_FALSE(vst3->Handler().calls.empty());
    EXPECT_EQ(vst3->Handler().calls.back().kind, hosting::vst3host::ComponentHandler::Call::Restart);
}

TEST(Vst3Midi, NotesAreSwallowedAndTheRestComesBackAsVst2EchoesIt)
{
    std::unique_ptr<hosting::HostedPlugin> vst2 = hosttest::LoadReadyPlugin();
    std::unique_ptr<HostedVst3> vst3 = vst3test::LoadReadyVst3();
    // Every event has its own offset, and the channels and data differ, so a swapped field or a
    // changed order shows. Of the seven, the note on, the note off and the control change do not
    // come back.
    const std::vector<hosting::MidiEvent> sent2 = {
        {0, 0x90, 60, 100}, {5, 0x80, 60, 0},  {7, 0xB0, 7, 90},   {9, 0xE1, 0x12, 0x40},
        {11, 0xC2, 5, 0},   {13, 0xD3, 77, 0}, {15, 0xA4, 61, 33},
    };
    std::vector<hosting::Vst3MidiEvent> sent3;
    for (const hosting::MidiEvent& e : sent2) sent3.push_back({e.offset, e.status, e.data1, e.data2});
    vst2->SendMidi(sent2);
    hosttest::StereoBuffer<float> in(64), out(64);
    vst2->Process(in.channels, out.channels, 64);
    vst3->QueueMidi(sent3);
    vst3->Process(out.channels, 64);

    std::vector<hosting::Vst3MidiEvent> echoed2;
    for (const hosting::MidiEvent& e : vst2->ReceivedMidi())
        echoed2.push_back({e.offset, e.status, e.data1, e.data2});
    EXPECT_EQ(vst3->ReceivedMidi(), echoed2);
    EXPECT_EQ(echoed2.size(), 4u) << "pitch bend, program change, channel and poly pressure";
    // Poly pressure as its own event; the messages without one as legacy MIDI.
    ASSERT_EQ(vst3->ReceivedEvents().size(), 4u);
    EXPECT_EQ(vst3->ReceivedEvents()[3].type, Event::kPolyPressureEvent);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(vst3->ReceivedEvents()[i].type, Event::kLegacyMidiCcOutEvent);
}

TEST(Vst3Transport, ThePlayingFlagOfTheProcessContextIsTheHostsTransport)
{
    const std::string clip = WriteClip("vst3-transport");
    std::vector<uint8_t> chunk = ClipChunk(clip);
    // With host sync on, the transport alone starts the sound; Play is never written in this test.
    chunktest::SetParamValue(chunk, kHostSync, 1.0);
    struct Row
    {
        const char* name;
        HostedVst3::Transport transport;
        bool sounds;
    };
    const Row rows[] = {
        {"stopped", HostedVst3::Transport::Stopped, false},
        {"playing", HostedVst3::Transport::Playing, true},
        {"no context: no answer, counts as playing", HostedVst3::Transport::NoContext, true},
        {"no musical field: no answer", HostedVst3::Transport::NoMusicalFields, true},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        std::unique_ptr<HostedVst3> plugin = vst3test::LoadReadyVst3();
        ASSERT_TRUE(plugin->SetState(chunk));
        hosttest::StereoBuffer<float> out(512);
        // These blocks run with the transport stopped, as LoadReadyVst3 leaves it, so the clip is
        // loaded before the row's transport applies and silence later cannot be a load still under
        // way.
        for (int64_t call = 0; call < chunktest::kJobCalls + 2; ++call)
            plugin->Process(out.channels, 512);
        plugin->SetTransport(row.transport);
        double peak = 0.0;
        // Forty blocks of 512 are 20480 frames, nearly half a second, which gives a playing
        // instance time to be heard.
        for (int call = 0; call < 40; ++call)
        {
            plugin->Process(out.channels, 512);
            peak = std::max(peak, out.Peak(512));
        }
        EXPECT_EQ(peak > 0.0, row.sounds) << peak;
    }
}

} // namespace

namespace
{

// A seeded random sequence of what careless VST 3 hosts do, on an instance with a clip:
// parameter changes with odd values, ids and offsets (several in one block), controller
// writes, program changes both ways, states whole, cut and foreign, odd set-ups, float and
// double process calls of odd sizes (0 too), odd events, every transport. No call may
// crash, every block is finite and bounded, and the final state reads back unchanged.
TEST(Vst3Hostile, SeededSequencesOfOddHostCalls)
{
    const std::string clip = WriteClip("vst3-hostile");
    const std::vector<uint8_t> chunk = ClipChunk(clip);
    for (uint32_t seed : {1u, 2u, 3u})
    {
        SCOPED_TRACE(seed);
        // A fixed seed makes a failure repeatable, and the trace names it. The generator's numbers
        // are set by the C++ standard but those of uniform_real_distribution are not, so a
        // sequence repeats only with the same standard library.
        std::mt19937 random(seed);
        auto uniform = [&](double lo, double hi)
        { return std::uniform_real_distribution<double>(lo, hi)(random); };
        // Gives 0 to n - 1. n must be above zero, as the remainder by zero is undefined.
        auto pick = [&](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
        std::unique_ptr<HostedVst3> plugin = vst3test::LoadReadyVst3(4096);
        ASSERT_TRUE(plugin->SetState(chunk));
        ParamID program = 0;
        ASSERT_TRUE(plugin->ProgramParameter(&program, nullptr));
        hosttest::StereoBuffer<float> f(4096);
        hosttest::StereoBuffer<double> d(4096);
        const double odd[] = {
            -1.0,   2.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
            1e-300, 0.5};
        for (int op = 0; op < 1500; ++op)
        {
            // The limits below are running totals: 40 in 100 operations process a block, 20 queue
            // a parameter, 5 restore a state, and so on. Anything queued waits for the next
            // process call, which is how several changes meet in one block.
            const int kind = pick(100);
            if (kind < 40)
            {
                // One call in five has no frames. The others go up to 4096, the size of the
                // buffers, which can be more than the last random Setup announced.
                const int frames = pick(5) == 0 ? 0 : 1 + pick(4096);
                if (pick(2))
                {
                    // Filled first so that a block the plug-in fails to write does not hold the
                    // previous call's good sound.
                    f.Fill(7.0f);
                    plugin->Process(f.channels, frames);
                    ASSERT_TRUE(robust::FiniteWithin(f, frames, robust::kOutputBound)) << "operation " << op;
                }
                else
                {
                    d.Fill(7.0);
                    plugin->ProcessDouble(d.channels, frames);
                    ASSERT_TRUE(robust::FiniteWithin(d, frames, robust::kOutputBound)) << "operation " << op;
                }
            }
            else if (kind < 60)
            {
                // One id in ten is any 32-bit number, which will hardly ever belong to a
                // parameter.
                const ParamID id =
                    pick(10) == 0 ? static_cast<ParamID>(random()) : static_cast<ParamID>(pick(kParamCount));
                const double value = pick(4) == 0 ? odd[pick(6)] : uniform(0.0, 1.0);
                // One change in three has an offset from -50 to 99949, so before the block or far
                // past its end.
                plugin->QueueParameter(id, value, pick(3) == 0 ? pick(100000) - 50 : 0);
            }
            else if (kind < 66)
            {
                // About a quarter of these values lie below 0 and a quarter above 1.
                plugin->SetNormalized(static_cast<ParamID>(pick(kHostParamCount)), uniform(-0.5, 1.5));
            }
            else if (kind < 70)
            {
                const double value =
                    pick(3) == 0 ? odd[pick(6)] : pick(kPresetCount) / double(kPresetCount - 1);
                if (pick(2))
                    plugin->QueueParameter(program, value);
                else
                    plugin->SetNormalized(program, value);
            }
            else if (kind < 75)
            {
                std::vector<uint8_t> state = pick(2) ? plugin->GetState() : chunk;
                // The new length is anything from 0 to the full size, both included, so the empty
                // state and the uncut one occur too.
                if (pick(2)) state.resize(static_cast<size_t>(pick(static_cast<int>(state.size()) + 1)));
                // Up to eight bytes are inverted. The loop tests for an empty state because
                // pick(0) would divide by zero.
                if (pick(4) == 0)
                    for (int i = 0; i < 8 && !state.empty(); ++i)
                        state[static_cast<size_t>(pick(int(state.size())))] ^= 0xFF;
                // The result is not checked, since a damaged state may be refused; what counts is
                // that later blocks stay bounded.
                plugin->SetState(state, pick(3) == 0 ? 1 + pick(16) : 0);
            }
            else if (kind < 82)
            {
                const HostedVst3::Transport transports[] = {
                    HostedVst3::Transport::Playing, HostedVst3::Transport::Stopped,
                    HostedVst3::Transport::NoContext, HostedVst3::Transport::NoMusicalFields};
                plugin->SetTransport(transports[pick(4)]);
                // The mode given with each process call is drawn apart from the one Setup was
                // told, so the two can disagree.
                plugin->SetCallProcessMode(pick(3));
            }
            else if (kind < 90)
            {
                Event event{};
                event.type = static_cast<uint16_t>(pick(9) == 8 ? Event::kLegacyMidiCcOutEvent : pick(8));
                event.sampleOffset = pick(10000) - 100;
                // Channels run from -5 to 34, pitches from -50 to 249 and velocities from -1 to 2,
                // each range reaching past both ends of what is valid.
                event.noteOn = NoteOnEvent{static_cast<int16_t>(pick(40) - 5),
                                           static_cast<int16_t>(pick(300) - 50),
                                           0.0f,
                                           static_cast<float>(uniform(-1.0, 2.0)),
                                           0,
                                           -1};
                if (event.type == Event::kLegacyMidiCcOutEvent)
                    event.midiCCOut = LegacyMidiCcOutEvent{
                        static_cast<uint8_t>(pick(256)), static_cast<int8_t>(pick(256) - 128),
                        static_cast<int8_t>(pick(256) - 128), static_cast<int8_t>(pick(256) - 128)};
                // The kinds of event share one storage, so in a data event the note numbers above
                // would be read as its size and byte pointer. Size zero and a null pointer replace
                // them.
                if (event.type == Event::kDataEvent || event.type >= Event::kNoteExpressionTextEvent)
                    event.data = DataEvent{0, 0, nullptr};
                plugin->QueueEvent(event);
            }
            else if (kind < 95)
            {
                const double rates[] = {8000.0, 44100.0, 96000.0, 192000.0};
                const int32_t sizes[] = {kSample32, kSample64};
                plugin->Setup(rates[pick(4)], 1 + pick(4096), sizes[pick(2)], pick(3));
            }
            else
            {
                plugin->ClearReceived();
                plugin->Deactivate();
                plugin->Setup(44100.0, 4096);
            }
        }
        // Random operations may have left any rate, block size and sample format, so the instance
        // is set up for float blocks again before the last call.
        plugin->Setup(44100.0, 4096);
        // Delivers whatever is still queued, so that no pending change is missing from the state
        // read next.
        plugin->Process(f.channels, 512);
        const std::vector<uint8_t> state = plugin->GetState();
        std::unique_ptr<HostedVst3> fresh = vst3test::LoadReadyVst3();
        ASSERT_TRUE(fresh->SetState(state));
        // A value that loading would clamp or replace must not have got into the saved state, or
        // the bytes would differ here.
        EXPECT_EQ(fresh->GetState(), state);
    }
}

} // namespace

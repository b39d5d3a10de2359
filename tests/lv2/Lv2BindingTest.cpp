// The LV2 binding seen from a host, with the framework's small test instance: the port
// layout, instantiation, control ports as host writes (and the editor's own writes coming
// back), the freewheel port, the host's transport, MIDI in and out, block lengths and the
// state interface.
#include "Lv2Rig.h"
#include "Lv2TestPlug.h"

#include <gtest/gtest.h>

#include <lv2/atom/atom.h>
#include <lv2/midi/midi.h>
#include <lv2/time/time.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{

using namespace lv2test;

// Five fixed ports come first, so Gain is port 5, Mode 6 and Press 9. Press is four past the first
// control because the unnamed parameter's port, "extra", sits between it and Switch.
// LayoutFollowsTheParameterTable checks these positions.
constexpr uint32_t kGainPort = lv2port::kFirstControl + 0;
constexpr uint32_t kModePort = lv2port::kFirstControl + 1;
constexpr uint32_t kPressPort = lv2port::kFirstControl + 4;

// Describes the ports to the rig from the binding's own layout, so these tests need no bundle on
// disk. The instance made here only supplies the parameter table and is gone when the function
// returns.
std::vector<RigPort> RigPorts()
{
    Lv2TestPlug plug(false);
    std::vector<RigPort> ports;
    for (const Lv2Port& port : Lv2PortLayout(plug, TestInfo()))
    {
        RigPort rig;
        rig.index = port.index;
        rig.symbol = port.symbol;
        rig.defaultValue = port.defaultValue;
        switch (port.kind)
        {
        case Lv2PortKind::AudioOut:
            rig.kind = RigPort::Kind::AudioOut;
            break;
        case Lv2PortKind::EventsIn:
            rig.kind = RigPort::Kind::EventsIn;
            break;
        case Lv2PortKind::EventsOut:
            rig.kind = RigPort::Kind::EventsOut;
            break;
        // To the host both are a single float it writes before a run, so the rig needs no kind of
        // its own for freewheel.
        case Lv2PortKind::Freewheel:
        case Lv2PortKind::Control:
            rig.kind = RigPort::Kind::Control;
            break;
        }
        ports.push_back(rig);
    }
    return ports;
}

// The rig comes back without a call to Activate; a test that wants one makes it itself. Whatever
// instantiation logged is still in the plug's logs, so tests that count changes clear them first,
// except the one that checks instantiation.
std::unique_ptr<Lv2Rig> MakeRig(const RigOptions& options = {})
{
    auto rig = std::make_unique<Lv2Rig>(Lv2PluginDescriptor(TestModule()), RigPorts(), options);
    EXPECT_TRUE(rig->Ok());
    return rig;
}

// The changes of one parameter logged since the last clear.
std::vector<double> ChangesOf(const Lv2TestPlug& plug, int idx)
{
    std::vector<double> values;
    for (const Lv2TestPlug::Change& change : plug.changes)
        if (change.idx == idx) values.push_back(change.value);
    return values;
}

// The value in the machine's own byte order, ready to be copied over a parameter inside a saved
// chunk.
std::vector<uint8_t> DoubleBytes(double value)
{
    std::vector<uint8_t> bytes(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

// Bytes that are not allowed become one underscore each and are never merged: the five between
// "Fwd" and "Rev" give five underscores, and the two UTF-8 bytes of the o with dots give two. A
// leading digit gets an underscore in front, and an empty name becomes a single one, because an
// LV2 symbol may neither start with a digit nor be empty.
TEST(Lv2Ports, SymbolsKeepOnlyLettersDigitsAndUnderscores)
{
    const struct
    {
        const char* name;
        const char* symbol;
    } rows[] = {
        {"W.Stay", "W_Stay"},           {"FFT_Size", "FFT_Size"}, {"H.Enab1", "H_Enab1"},
        {"Fwd <-> Rev", "Fwd_____Rev"}, {"1st", "_1st"},          {"", "_"},
        {"Zo\xC3\xB6m", "Zo__m"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Lv2Symbol(row.name), row.symbol);
    }
}

TEST(Lv2Ports, LayoutFollowsTheParameterTable)
{
    Lv2TestPlug plug(false);
    const std::vector<Lv2Port> ports = Lv2PortLayout(plug, TestInfo());
    // An ASSERT, because the loop below indexes the ten rows of the table by port.
    ASSERT_EQ(ports.size(), 10u) << "five fixed ports, four named parameters and the unnamed one asked for";
    const struct
    {
        Lv2PortKind kind;
        const char* symbol;
        int param;
    } fixed[] = {
        {Lv2PortKind::AudioOut, "out_l", -1},      {Lv2PortKind::AudioOut, "out_r", -1},
        {Lv2PortKind::EventsIn, "events_in", -1},  {Lv2PortKind::EventsOut, "events_out", -1},
        {Lv2PortKind::Freewheel, "freewheel", -1}, {Lv2PortKind::Control, "Gain", kGain},
        {Lv2PortKind::Control, "Mode", kMode},     {Lv2PortKind::Control, "Switch", kSwitch},
        {Lv2PortKind::Control, "extra", kExtra},   {Lv2PortKind::Control, "Press_Me", kPress},
    };
    for (size_t i = 0; i < ports.size(); ++i)
    {
        SCOPED_TRACE(fixed[i].symbol);
        // LV2 port indices must run from 0 without gaps, so the index has to equal the position in
        // the list.
        EXPECT_EQ(ports[i].index, i);
        EXPECT_EQ(ports[i].kind, fixed[i].kind);
        EXPECT_EQ(ports[i].symbol, fixed[i].symbol);
        EXPECT_EQ(ports[i].paramIdx, fixed[i].param);
    }
    EXPECT_EQ(ports[kGainPort].name, "Gain");
    EXPECT_EQ(ports[kGainPort].defaultValue, 1.0f);
    EXPECT_EQ(ports[kGainPort].maximum, 2.0f);
    EXPECT_FALSE(ports[kGainPort].integer || ports[kGainPort].toggled || ports[kGainPort].enumeration);
    const Lv2Port& mode = ports[kModePort];
    EXPECT_TRUE(mode.integer && mode.enumeration && !mode.toggled);
    // Three scale points stand for the values 0 to 2, so the last one has to agree with the port's
    // maximum.
    ASSERT_EQ(mode.scalePoints.size(), 3u);
    EXPECT_EQ(mode.scalePoints[2].label, "C");
    EXPECT_EQ(mode.scalePoints[2].value, 2.0f);
    EXPECT_EQ(mode.maximum, 2.0f);
    EXPECT_EQ(mode.defaultValue, 1.0f);
    EXPECT_TRUE(ports[lv2port::kFirstControl + 2].toggled);
    EXPECT_FALSE(ports[lv2port::kFirstControl + 2].trigger);
    EXPECT_EQ(ports[lv2port::kFirstControl + 3].name, "Extra");
    // A trigger is a toggle with one more property, which tells Press from the plain Switch. The
    // display name keeps the dot that the symbol had to replace.
    EXPECT_TRUE(ports[kPressPort].toggled && ports[kPressPort].trigger);
    EXPECT_EQ(ports[kPressPort].name, "Press.Me");
}

TEST(Lv2Instantiate, NeedsTheUridMapAndAPositiveRate)
{
    const LV2_Descriptor* descriptor = Lv2PluginDescriptor(TestModule());
    ASSERT_NE(descriptor, nullptr);
    EXPECT_STREQ(descriptor->URI, "urn:zorvelt:test-plug");
    UridMap urids;
    LV2_Feature map{LV2_URID__map, urids.MapFeature()};
    // LV2 feature lists end with a null entry. A list with nothing before it and no list at all
    // are separate cases for the reader, and both have to be refused.
    const LV2_Feature* none[] = {nullptr};
    const LV2_Feature* withMap[] = {&map, nullptr};
    EXPECT_EQ(descriptor->instantiate(descriptor, 44100.0, "", none), nullptr);
    EXPECT_EQ(descriptor->instantiate(descriptor, 44100.0, "", nullptr), nullptr);
    EXPECT_EQ(descriptor->instantiate(descriptor, 0.0, "", withMap), nullptr);
    // NaN compares false with everything, so a check written as "rate <= 0" would let it through.
    EXPECT_EQ(descriptor->instantiate(descriptor, std::nan(""), "", withMap), nullptr);
    LV2_Handle handle = descriptor->instantiate(descriptor, 48000.0, "", withMap);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(Lv2Binding::Of(handle)->Plug().GetSampleRate(), 48000.0);
    descriptor->cleanup(handle);
}

// The nominal length decides the block size when the host gives one, otherwise the maximum does,
// otherwise the framework's initial size. The scratch length follows the maximum alone, held
// between a default and an upper bound: 8192 is taken as it is, 2048 is raised to the default, and
// 1048576 is cut to the bound although the block size keeps the full number.
TEST(Lv2Instantiate, OpensTheInstanceAsAHostOpensIt)
{
    const struct
    {
        const char* name;
        RigOptions options;
        int blockSize;
        int scratch;
    } rows[] = {
        {"no options",
         {44100.0, 0, 0, false, 8192},
         IPlugBase::kInitialBlockSize,
         Lv2Binding::kDefaultScratchFrames},
        {"nominal and maximum", {48000.0, 8192, 512, true, 8192}, 512, 8192},
        {"maximum only", {48000.0, 2048, 0, true, 8192}, 2048, Lv2Binding::kDefaultScratchFrames},
        {"longer than the pieces", {48000.0, 1 << 20, 0, true, 8192}, 1 << 20, Lv2Binding::kMaxScratchFrames},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        auto rig = MakeRig(row.options);
        Lv2TestPlug& plug = Lv2TestPlug::Of(rig->Handle());
        // The log is read without clearing it, so it still holds what instantiation caused. A
        // missing or doubled reaction changes the count, and the loop then checks the order.
        ASSERT_EQ(plug.changes.size(), static_cast<size_t>(kAllParams))
            << "every reaction once, in index order";
        for (int i = 0; i < kAllParams; ++i) EXPECT_EQ(plug.changes[static_cast<size_t>(i)].idx, i);
        EXPECT_EQ(plug.GetSampleRate(), row.options.sampleRate);
        EXPECT_EQ(plug.GetBlockSize(), row.blockSize);
        EXPECT_EQ(Lv2Binding::Of(rig->Handle())->ScratchFrames(), row.scratch);
    }
}

TEST(Lv2Instantiate, OffersTheStateInterfaceOnly)
{
    const LV2_Descriptor* descriptor = Lv2PluginDescriptor(TestModule());
    EXPECT_NE(descriptor->extension_data(LV2_STATE__interface), nullptr);
    EXPECT_EQ(descriptor->extension_data("http://lv2plug.in/ns/ext/worker#interface"), nullptr);
    EXPECT_EQ(descriptor->extension_data(nullptr), nullptr);
    EXPECT_EQ(Lv2Binding::Of(nullptr), nullptr);
    // Memory that is not a binding has to be recognised by its content. The array gives the check
    // 256 readable bytes to look at.
    uint32_t notOurs[64] = {1, 2, 3};
    EXPECT_EQ(Lv2Binding::Of(notOurs), nullptr);
}

// The binding acts when a port's value differs from what it held before, then brings the new value
// into the parameter's range and step. For Gain, 0.5, 0.25, 0.5 makes three writes, while 1.5 held
// for three runs makes one. A NaN never equals itself, so a bare comparison would see a change in
// each run; the row with two NaNs expects no write until 0.5 arrives.
TEST(Lv2ControlPorts, AChangedPortIsAHostWriteInRealUnits)
{
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    const struct
    {
        const char* name;
        const char* symbol;
        std::vector<float> values; // one per run
        int param;
        std::vector<double> changes;
        double finalValue;
    } rows[] = {
        {"the default is no write", "Gain", {1.0f, 1.0f}, kGain, {}, 1.0},
        {"a new value, once", "Gain", {1.5f, 1.5f, 1.5f}, kGain, {1.5}, 1.5},
        {"each change", "Gain", {0.5f, 0.25f, 0.5f}, kGain, {0.5, 0.25, 0.5}, 0.5},
        {"clamped to the range", "Gain", {5.0f}, kGain, {2.0}, 2.0},
        {"a non-finite value is not stored", "Gain", {kNaN, kNaN, 0.5f}, kGain, {0.5}, 0.5},
        {"an enumeration rounds to its step", "Mode", {1.6f}, kMode, {2.0}, 2.0},
        {"a boolean rounds", "Switch", {0.4f, 0.6f}, kSwitch, {0.0, 1.0}, 1.0},
        {"the unnamed parameter's port", "extra", {1.0f}, kExtra, {1.0}, 1.0},
        {"which takes a fraction as it is", "extra", {0.3f, 0.7f}, kExtra, {0.3f, 0.7f}, 0.7f},
        {"within its range", "extra", {-2.0f}, kExtra, {0.0}, 0.0},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        // A new rig for each row, so the ports start at their defaults and no earlier row's value
        // counts as the previous one.
        auto rig = MakeRig();
        Lv2TestPlug& plug = Lv2TestPlug::Of(rig->Handle());
        rig->Activate();
        plug.ClearLogs();
        for (float value : row.values)
        {
            rig->Set(row.symbol, value);
            rig->Run(64);
        }
        EXPECT_EQ(ChangesOf(plug, row.param), row.changes);
        EXPECT_DOUBLE_EQ(plug.GetParam(row.param)->Value(), row.finalValue);
        // The total equals the count for the one parameter, so a write that leaked to another port
        // would show here.
        EXPECT_EQ(plug.changes.size(), row.changes.size()) << "no other parameter moves";
    }
}

// The binding compares the port with its own last value, not with the parameter. After the restore
// the port still holds 1.0 while Gain is 0.25; if the two were compared, the next run would
// overwrite the restored value.
TEST(Lv2ControlPorts, ValuesThePluginSetsStayUntilTheHostMovesThePort)
{
    auto rig = MakeRig();
    Lv2TestPlug& plug = Lv2TestPlug::Of(rig->Handle());
    rig->Run(64);
    // A restored state (a chunk of the plain parameter layout) sets Gain to 0.25.
    StateMap state;
    ASSERT_EQ(rig->Save(&state), LV2_STATE_SUCCESS);
    std::vector<uint8_t>& chunk = state[TestInfo().programKey].bytes;
    const std::vector<uint8_t> gain = DoubleBytes(0.25);
    // Gain is the first value in the chunk, after eight leading bytes, so its double fills bytes 8
    // to 15.
    std::copy(gain.begin(), gain.end(), chunk.begin() + 8);
    ASSERT_EQ(rig->Restore(state), LV2_STATE_SUCCESS);
    // Cleared after the restore, whose own reactions would otherwise count as port writes.
    plug.ClearLogs();
    for (int run = 0; run < 3; ++run) rig->Run(64);
    EXPECT_EQ(plug.GetParam(kGain)->Value(), 0.25) << "the port still holds what it held: no write";
    EXPECT_TRUE(plug.changes.empty());
    // The host sets 1.0 again, which differs from the parameter but not from the port, so nothing
    // may happen. Only 0.75 is a move.
    rig->Set("Gain", 1.0f);
    rig->Run(64);
    EXPECT_TRUE(plug.changes.empty()) << "the host wrote what the port held";
    rig->Set("Gain", 0.75f);
    rig->Run(64);
    EXPECT_EQ(ChangesOf(plug, kGain), std::vector<double>{0.75});
}

// When the new port value is what the parameter's double narrows to, the binding writes that
// double back instead of the widened float. Without this, a host that reads a value and sets it
// again would change the stored digits, and a saved project would no longer match.
TEST(Lv2ControlPorts, TheFloatOfTheParametersOwnValueKeepsItExactly)
{
    auto rig = MakeRig();
    Lv2TestPlug& plug = Lv2TestPlug::Of(rig->Handle());
    // A value no float holds, as a restored state or a preset brings it.
    const double exact = 0.1234567890123;
    StateMap state;
    ASSERT_EQ(rig->Save(&state), LV2_STATE_SUCCESS);
    const std::vector<uint8_t> bytes = DoubleBytes(exact);
    std::copy(bytes.begin(), bytes.end(), state[TestInfo().programKey].bytes.begin() + 8);
    ASSERT_EQ(rig->Restore(state), LV2_STATE_SUCCESS);
    plug.ClearLogs();
    rig->Set("Gain", static_cast<float>(exact)); // the host shows and sets what it read back
    rig->Run(64);
    EXPECT_EQ(ChangesOf(plug, kGain), std::vector<double>{exact}) << "a write, with the exact value";
    // The exact value is not held on to: a float that does not stand for it is written as usual.
    rig->Set("Gain", 0.5f);
    rig->Run(64);
    EXPECT_EQ(plug.GetParam(kGain)->Value(), 0.5);
}

// EchoFromUi notes a value the editor wrote, and the binding takes a matching port move as the
// host's copy instead of a write. A note is used up by its match. In "then the host's own write"
// the first 1 matches the note, so the following 0 and 1 both reach the parameter. In the last row
// the two notes cover the first 1 and the 0, which leaves the final 1 as the host's.
TEST(Lv2ControlPorts, TheHostsCopyOfAnEditorWriteIsNoNewWrite)
{
    const struct
    {
        const char* name;
        std::vector<float> notes;         // what the editor wrote, in order
        std::vector<float> portValues;    // the port in successive runs
        std::vector<double> pressChanges; // host writes of "Press" the binding makes
    } rows[] = {
        {"the copy", {1.0f}, {1.0f, 1.0f}, {}},
        {"a press and its release", {1.0f, 0.0f}, {1.0f, 0.0f}, {}},
        {"only the last of them", {1.0f, 0.0f}, {0.0f}, {}},
        {"the copy a run late", {1.0f}, {0.0f, 1.0f}, {}},
        {"then the host's own write", {1.0f}, {1.0f, 0.0f, 1.0f}, {0.0, 1.0}},
        {"a value the editor did not write", {1.0f, 0.0f}, {1.0f, 1.0f, 0.0f, 1.0f}, {1.0}},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        auto rig = MakeRig();
        Lv2TestPlug& plug = Lv2TestPlug::Of(rig->Handle());
        Lv2Binding* binding = Lv2Binding::Of(rig->Handle());
        rig->Run(64);
        for (float note : row.notes) binding->EchoFromUi(kPressPort, note);
        // Cleared after the notes, so the log holds only what the port values cause.
        plug.ClearLogs();
        for (float value : row.portValues)
        {
            rig->Set("Press_Me", value);
            rig->Run(64);
        }
        EXPECT_EQ(ChangesOf(plug, kPress), row.pressChanges);
    }
}

TEST(Lv2ControlPorts, AnEditorNoteWhoseCopyNeverComesExpires)
{
    auto rig = MakeRig(); // 44.1 kHz: notes wait two seconds of audio
    Lv2TestPlug& plug = Lv2TestPlug::Of(rig->Handle());
    Lv2Binding::Of(rig->Handle())->EchoFromUi(kGainPort, 0.5f);
    rig->Run(4096);
    // These 22 runs are 90112 frames, 2.04 s at 44.1 kHz, so the two seconds are over even if the
    // wait is counted from the end of the first run.
    for (int run = 0; run < 22; ++run) rig->Run(4096); // 2.1 s
    plug.ClearLogs();
    rig->Set("Gain", 0.5f);
    rig->Run(64);
    // A note that never expired would swallow this write, and the host's automation would be lost
    // without a trace.
    EXPECT_EQ(ChangesOf(plug, kGain), std::vector<double>{0.5}) << "a host write of the same value acts";
}

// The port is read as a boolean with its threshold between 0.4 and 0.6, and the level has to be in
// force for the block of the same run.
TEST(Lv2Run, FreewheelIsTheOfflineProcessLevel)
{
    const struct
    {
        float freewheel;
        bool offline;
    } rows[] = {{0.0f, false}, {1.0f, true}, {0.4f, false}, {0.6f, true}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.freewheel);
        auto rig = MakeRig();
        Lv2TestPlug& plug = Lv2TestPlug::Of(rig->Handle());
        rig->Set("freewheel", row.freewheel);
        plug.ClearLogs();
        rig->Run(64);
        ASSERT_EQ(plug.blocks.size(), 1u);
        EXPECT_EQ(plug.blocks[0].offline, row.offline);
        EXPECT_EQ(plug.changes.size(), 0u) << "the freewheel port is not a parameter";
    }
}

TEST(Lv2Run, TheHostsTransportComesWithTimePosition)
{
    auto rig = MakeRig();
    Lv2TestPlug& plug = Lv2TestPlug::Of(rig->Handle());
    UridMap& urids = rig->Urids();
    std::vector<bool> playing;
    // Adds one answer per run to the list compared at the end. Clearing the blocks first makes the
    // entry at 0 the current run's, and at() throws if the run processed no block.
    auto run = [&]
    {
        plug.blocks.clear();
        rig->Run(64);
        playing.push_back(plug.blocks.at(0).hostPlaying);
    };
    run(); // before any position: no answer, taken as playing
    rig->QueuePosition(0, 0.0f);
    run();
    run(); // the host's last word holds
    rig->QueuePosition(10, 1.0f);
    run();
    // A position without a speed (only a bar) changes nothing.
    std::vector<uint8_t> bar(8 + 8 + 8 + 8, 0);
    const uint32_t words[] = {0, urids.Map(LV2_TIME__Position), urids.Map(LV2_TIME__bar), 0,
                              8, urids.Map(LV2_ATOM__Long)};
    std::memcpy(bar.data(), words, sizeof words);
    rig->QueueRawEvent(0, urids.Map(LV2_ATOM__Object), bar);
    run();
    // Stopped, told as a double in an object of the older blank type.
    std::vector<uint8_t> stop(8 + 8 + 8 + 8, 0);
    const uint32_t stopWords[] = {0, urids.Map(LV2_TIME__Position), urids.Map(LV2_TIME__speed), 0,
                                  8, urids.Map(LV2_ATOM__Double)};
    std::memcpy(stop.data(), stopWords, sizeof stopWords);
    const double zero = 0.0;
    std::memcpy(stop.data() + sizeof stopWords, &zero, sizeof zero);
    // Hosts may send the speed as a float or a double, and the old blank type has the same body as
    // an object, so both forms have to be understood.
    rig->QueueRawEvent(0, urids.Map(LV2_ATOM__Blank), stop);
    run();
    // Other objects are not positions.
    std::vector<uint8_t> other = stop;
    const uint32_t otherType = urids.Map("urn:zorvelt:test#NotAPosition");
    std::memcpy(other.data() + 4, &otherType, 4);
    const double one = 1.0;
    std::memcpy(other.data() + sizeof stopWords, &one, sizeof one);
    rig->QueueRawEvent(0, urids.Map(LV2_ATOM__Object), other);
    run();
    EXPECT_EQ(playing, (std::vector<bool>{true, false, false, true, true, false, false}));
}

// Of nine events five are whole MIDI messages and reach the instance; the length has to fit the
// status byte exactly. The instance sends back what it receives except the note on, so four come
// out. Offset 90000 in a block of 512 becomes 511, which keeps the message and an offset the
// instance can use.
TEST(Lv2Run, MidiInGoesToTheInstanceAndItsMessagesComeOut)
{
    auto rig = MakeRig();
    Lv2TestPlug& plug = Lv2TestPlug::Of(rig->Handle());
    rig->QueueMidi(10, {0x90, 60, 100});       // note on: in, not echoed
    rig->QueueMidi(20, {0xE1, 0x00, 0x48});    // pitch bend: echoed
    rig->QueueMidi(30, {0xC2, 5});             // program change: two bytes
    rig->QueueMidi(40, {0x3C, 0x40});          // no status byte: not MIDI
    rig->QueueMidi(50, {0xF0, 0x7E, 0xF7});    // system exclusive: left out
    rig->QueueMidi(60, {0xB0, 7, 100, 1});     // four bytes: not one message
    rig->QueueMidi(70, {0x90, 61});            // a note on cut short
    rig->QueueMidi(80, {0xF8});                // clock: one byte
    rig->QueueMidi(90000, {0xE0, 0x7F, 0x7F}); // past the block: at its last frame
    rig->Run(512);
    ASSERT_EQ(plug.midiIn.size(), 5u);
    const int offsets[] = {10, 20, 30, 80, 511};
    const uint8_t statuses[] = {0x90, 0xE1, 0xC2, 0xF8, 0xE0};
    for (size_t i = 0; i < plug.midiIn.size(); ++i)
    {
        EXPECT_EQ(plug.midiIn[i].mOffset, offsets[i]);
        EXPECT_EQ(plug.midiIn[i].mStatus, statuses[i]);
    }
    EXPECT_EQ(plug.midiIn[1].mData2, 0x48);
    EXPECT_EQ(plug.midiIn[2].mData1, 5);
    EXPECT_TRUE(rig->LastOutputWasSequence());
    const std::vector<MidiOut> expected = {
        {20, {0xE1, 0x00, 0x48}}, {30, {0xC2, 5}}, {80, {0xF8}}, {511, {0xE0, 0x7F, 0x7F}}};
    EXPECT_EQ(rig->MidiReceived(), expected);
    // A second run without input shows that the output is started afresh: nothing from the first
    // run may be left in it.
    rig->Run(512);
    EXPECT_TRUE(rig->LastOutputWasSequence()) << "an empty sequence when nothing goes out";
    EXPECT_TRUE(rig->MidiReceived().empty());
}

TEST(Lv2Run, AFullEventOutputDropsWholeEvents)
{
    // The sequence header takes 16 bytes, and a three-byte message takes a 16-byte event header
    // plus 8 bytes with padding. Room for one is therefore exactly 40 bytes. With 24 bytes the
    // header fits but no event does, and 8 bytes cannot hold even the header, so no sequence may
    // be written.
    const struct
    {
        const char* name;
        uint32_t capacity;
        size_t events;
        bool sequence;
    } rows[] = {
        {"room for one", static_cast<uint32_t>(sizeof(LV2_Atom_Sequence) + sizeof(LV2_Atom_Event) + 8), 1,
         true},
        {"room for none", static_cast<uint32_t>(sizeof(LV2_Atom_Sequence) + 8), 0, true},
        {"not even a sequence", 8, 0, false},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        RigOptions options;
        options.eventsOutCapacity = row.capacity;
        auto rig = MakeRig(options);
        // All three bends are echoed by the instance, so the capacity alone decides how many the
        // host receives.
        for (int i = 0; i < 3; ++i) rig->QueueMidi(i, {0xE0, 0, static_cast<uint8_t>(i)});
        rig->Run(64);
        EXPECT_EQ(rig->LastOutputWasSequence(), row.sequence);
        EXPECT_EQ(rig->MidiReceived().size(), row.events);
    }
}

TEST(Lv2Run, DamagedEventInputIsReadWithinItsBounds)
{
    auto rig = MakeRig();
    Lv2TestPlug& plug = Lv2TestPlug::Of(rig->Handle());
    // An event whose body runs past the sequence's end: reading stops there.
    rig->QueueMidi(0, {0xE0, 0, 1});
    rig->QueueMidi(1, {0xE0, 0, 2});
    // Taking eight bytes off the claimed size leaves the second event's message outside the
    // sequence.
    rig->AdjustNextSequenceSize(-8);
    rig->Run(64);
    ASSERT_EQ(plug.midiIn.size(), 1u);
    EXPECT_EQ(plug.midiIn[0].mData2, 1);
    // A sequence that claims more than it holds: the zeros after it read as empty events.
    rig->QueueMidi(0, {0xE0, 0, 3});
    rig->AdjustNextSequenceSize(4096);
    rig->Run(64);
    // The log is not cleared between the parts, so the count goes from one to two: the real event
    // is read and the zeros behind it add no message.
    ASSERT_EQ(plug.midiIn.size(), 2u);
    EXPECT_EQ(plug.midiIn[1].mData2, 3);
    // An object cut short is not read past its end.
    rig->QueueRawEvent(0, rig->Urids().Map(LV2_ATOM__Object), std::vector<uint8_t>(4, 0xFF));
    rig->Run(64);
    EXPECT_TRUE(plug.blocks.back().hostPlaying);
}

// A run longer than the scratch length is split: 10000 frames with a maximum of 4096 give 4096,
// 4096 and 1808.
TEST(Lv2Run, LongRunsAreProcessedInPieces)
{
    RigOptions options;
    options.maxBlock = 4096;
    options.nominalBlock = 0;
    auto rig = MakeRig(options);
    Lv2TestPlug& plug = Lv2TestPlug::Of(rig->Handle());
    plug.ClearLogs();
    rig->Run(10000);
    ASSERT_EQ(plug.blocks.size(), 3u);
    EXPECT_EQ(plug.blocks[0].frames, 4096);
    EXPECT_EQ(plug.blocks[1].frames, 4096);
    EXPECT_EQ(plug.blocks[2].frames, 1808);
    // The instance numbers its samples, negated on the right, so the output has to count on across
    // the joins. If a piece were written to the start of the buffer again, sample 0 would not be
    // 0. A float holds whole numbers of this size exactly, so equality is the right test.
    for (int i = 0; i < 10000; ++i)
    {
        ASSERT_EQ(rig->Left()[static_cast<size_t>(i)], static_cast<float>(i)) << i;
        ASSERT_EQ(rig->Right()[static_cast<size_t>(i)], -static_cast<float>(i)) << i;
    }
    plug.ClearLogs();
    rig->Run(0);
    EXPECT_TRUE(plug.blocks.empty()) << "an empty run processes nothing";
}

TEST(Lv2Run, UnconnectedPortsAreLeftAlone)
{
    auto rig = MakeRig();
    Lv2TestPlug& plug = Lv2TestPlug::Of(rig->Handle());
    // Twelve indices cover the ten real ports and two past the end; 1000 is far outside. Hosts may
    // connect null, so a run has to go on without any port memory: the block is still processed,
    // at the live level, with no parameter moved.
    for (uint32_t port = 0; port < 12; ++port) rig->Descriptor()->connect_port(rig->Handle(), port, nullptr);
    rig->Descriptor()->connect_port(rig->Handle(), 1000, nullptr);
    plug.ClearLogs();
    rig->Run(256);
    ASSERT_EQ(plug.blocks.size(), 1u);
    EXPECT_FALSE(plug.blocks[0].offline);
    EXPECT_TRUE(plug.changes.empty());
}

TEST(Lv2State, HoldsTheProgramChunk)
{
    auto rig = MakeRig();
    Lv2TestPlug& plug = Lv2TestPlug::Of(rig->Handle());
    rig->Set("Gain", 0.5f);
    rig->Run(64);
    StateMap state;
    ASSERT_EQ(rig->Save(&state), LV2_STATE_SUCCESS);
    // Only a chunk from which a clip's path can be read adds the file key; this test instance's
    // chunk has none.
    ASSERT_EQ(state.size(), 1u) << "a chunk of another layout names no file";
    const StateValue& program = state[TestInfo().programKey];
    EXPECT_EQ(program.type, LV2_ATOM__Chunk);
    EXPECT_EQ(program.flags, static_cast<uint32_t>(LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE));
    void* data = nullptr;
    // The pointer leads to memory the instance keeps, so the bytes are copied for the comparison
    // and not freed here.
    const int size = plug.GetChunkForHost(&data, false);
    ASSERT_GT(size, 0);
    EXPECT_EQ(program.bytes,
              std::vector<uint8_t>(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size));

    // A second instance that has never seen 0.5 on its port, so the value can only come from the
    // state.
    auto fresh = MakeRig();
    Lv2TestPlug& other = Lv2TestPlug::Of(fresh->Handle());
    ASSERT_EQ(fresh->Restore(state), LV2_STATE_SUCCESS);
    EXPECT_EQ(other.GetParam(kGain)->Value(), 0.5);
}

// Each row starts from a valid saved program and spoils one thing, so the status names that fault.
// The type is wrong while there are 64 bytes to read, and an empty chunk gives the same answer as
// a missing key. Twelve bytes end halfway through Gain's double, which begins at byte 8.
TEST(Lv2State, RefusesWhatIsNotItsProgram)
{
    const struct
    {
        const char* name;
        const char* type; // null: the key is missing
        size_t size;
        int status;
    } rows[] = {
        {"no program", nullptr, 0, LV2_STATE_ERR_NO_PROPERTY},
        {"another type", LV2_ATOM__String, 64, LV2_STATE_ERR_BAD_TYPE},
        {"empty", LV2_ATOM__Chunk, 0, LV2_STATE_ERR_NO_PROPERTY},
        {"cut inside the values", LV2_ATOM__Chunk, 12, LV2_STATE_ERR_UNKNOWN},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        auto rig = MakeRig();
        StateMap saved;
        ASSERT_EQ(rig->Save(&saved), LV2_STATE_SUCCESS);
        StateMap state;
        // With a null type the state stays empty, which is the case of the missing key.
        if (row.type)
        {
            StateValue value = saved[TestInfo().programKey];
            value.type = row.type;
            value.bytes.resize(row.size);
            state[TestInfo().programKey] = value;
        }
        EXPECT_EQ(rig->Restore(state), row.status);
    }
}

} // namespace

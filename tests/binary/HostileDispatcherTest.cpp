// The dispatcher against a hostile host: every opcode from 0 to 100 (close last) with
// null pointers, out-of-range indices and program numbers, odd values and floats, and
// with large buffers whose bytes past the interface's string limits are markers. The
// answers must be safe, nothing may be written past a limit, and the instance must still
// load, play and round-trip its state afterwards.

#include "RobustSupport.h"
#include "tools/hosting/ModuleLoader.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace
{

using hosting::HostedPlugin;
namespace Op = vst2::Op;

constexpr size_t kBufferSize = 1 << 16;
constexpr uint8_t kMarker = 0xA5;

struct OddArguments
{
    const char* name;
    int32_t index;
    intptr_t value;
    float opt;
};

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Indices -1, 52 (first past the host's parameters), 71 (past all parameters), INT_MAX;
// program numbers -1, 6 (first past the presets), 1000 in the value; odd floats.
const OddArguments kOdd[] = {
    {"zeros", 0, 0, 0.0f},
    {"minus_one", -1, -1, -1.0f},
    {"first_past_params", 52, 6, kNaN},
    {"past_all_params", 71, 1000, kInf},
    {"int_max", INT_MAX, std::numeric_limits<intptr_t>::max(), 1e30f},
    {"int_min", INT_MIN, std::numeric_limits<intptr_t>::min(), -kInf},
    {"huge_value", 5, static_cast<intptr_t>(INT_MAX) - 1, 1e-40f}, // a denormal float
    {"program_past_end", 6, 6, 0.5f},
    {"negative_value", 1, -1000, -1e30f},
};

// Where each string opcode may write: the text of at most this many characters and a terminator.
int StringLimit(int32_t opcode)
{
    switch (opcode)
    {
    case Op::GetProgramName:
    case Op::GetProgramNameIndexed:
        return vst2::kMaxProgramNameLength;
    case Op::GetParamLabel:
    case Op::GetParamDisplay:
    case Op::GetParamName:
        return vst2::kMaxParamStringLength;
    case Op::GetEffectName:
        return vst2::kMaxEffectNameLength;
    case Op::GetVendorString:
        return vst2::kMaxVendorStringLength;
    case Op::GetProductString:
        return vst2::kMaxProductStringLength;
    default:
        return -1;
    }
}

// Opcodes that may write something other than a string into the buffer: a pointer at its start.
bool WritesPointer(int32_t opcode)
{
    return opcode == Op::EditGetRect || opcode == Op::GetChunk;
}

// Values no host can have made from a pointer: the lowest and highest 64 KiB, misaligned
// ones, and on 64-bit systems every negative one.
bool NeverAPointer(intptr_t value)
{
    if (value > -0x10000 && value < 0x10000) return true;
    if (value % 4 != 0) return true;
    return sizeof(void*) == 8 && value < 0;
}

// Opcodes the plug-in answers (or may answer once the editor window exists: its idle
// call); every other one must answer 0 whatever it is given.
const std::set<int32_t> kAnswered = {
    Op::EditIdle,
    Op::Open,
    Op::SetProgram,
    Op::GetProgram,
    Op::SetProgramName,
    Op::GetProgramName,
    Op::GetParamLabel,
    Op::GetParamDisplay,
    Op::GetParamName,
    Op::SetSampleRate,
    Op::SetBlockSize,
    Op::MainsChanged,
    Op::EditGetRect,
    Op::EditOpen,
    Op::EditClose,
    Op::GetChunk,
    Op::SetChunk,
    Op::ProcessEvents,
    Op::CanBeAutomated,
    Op::GetProgramNameIndexed,
    Op::GetPlugCategory,
    Op::SetSpeakerArrangement,
    Op::GetEffectName,
    Op::GetVendorString,
    Op::GetProductString,
    Op::GetVendorVersion,
    Op::CanDo,
    Op::GetVstVersion,
    Op::SetProcessPrecision,
};

class HostileDispatcher : public ::testing::Test
{
protected:
    void SetUp() override
    {
        plugin = hosttest::LoadReadyPlugin(512);
        ASSERT_NE(plugin, nullptr);
        plugin->SetTransport(hosting::Transport::Stopped);
        fresh = plugin->GetChunk(true);
        ASSERT_FALSE(fresh.empty());
        clip = robust::WriteClip("hostile-dispatcher");
    }

    intptr_t Call(int32_t opcode, const OddArguments& args, void* ptr)
    {
        return plugin->Dispatch(opcode, args.index, args.value, ptr, args.opt);
    }

    // One block of each precision; both must be finite (the instance keeps running).
    void ProcessBoth()
    {
        hosttest::StereoBuffer<float> in(256), out(256, 0.5f);
        plugin->Process(in.channels, out.channels, 256);
        EXPECT_TRUE(robust::FiniteWithin(out, 256, robust::kOutputBound));
        hosttest::StereoBuffer<double> din(256), dout(256, 0.5);
        plugin->ProcessDouble(din.channels, dout.channels, 256);
        EXPECT_TRUE(robust::FiniteWithin(dout, 256, robust::kOutputBound));
    }

    // After the barrage: a sane rate, the clip loads and plays, names and state are intact.
    void ExpectStillWorks()
    {
        plugin->SetSampleRate(44100.0);
        plugin->SetBlockSize(512);
        plugin->Resume();
        plugin->SetTransport(hosting::Transport::Stopped);
        EXPECT_EQ(plugin->NumParams(), 52);
        EXPECT_EQ(plugin->NumPrograms(), 6);
        EXPECT_EQ(plugin->EffectName(), "Zorvelt");
        EXPECT_EQ(plugin->ParamName(0), "Level");
        ASSERT_TRUE(robust::LoadClip(*plugin, fresh, clip));
        // The start-up ramp rises once per sample and is at full level 50 ms in; the clip's
        // 0.45 sine then peaks near 0.34.
        const double peak = robust::PlayPeak(*plugin, 40);
        EXPECT_GT(peak, 0.2);
        EXPECT_LT(peak, robust::kOutputBound);
        const std::vector<uint8_t> state = plugin->GetChunk(true);
        ASSERT_TRUE(plugin->SetChunk(state, true));
        EXPECT_EQ(plugin->GetChunk(true), state);
        EXPECT_EQ(chunktest::Path(state), clip);
    }

    std::unique_ptr<HostedPlugin> plugin;
    std::vector<uint8_t> fresh;
    std::string clip;
};

TEST_F(HostileDispatcher, NullPointersAndOddArgumentsOnEveryOpcode)
{
    for (int32_t opcode = 0; opcode <= 100; ++opcode)
    {
        if (opcode == Op::Close) continue;
        for (const OddArguments& args : kOdd)
        {
            SCOPED_TRACE("opcode " + std::to_string(opcode) + ", " + args.name);
            const intptr_t answer = Call(opcode, args, nullptr);
            if (!kAnswered.count(opcode))
            {
                EXPECT_EQ(answer, 0);
            }
            // Opcodes that read or write through the pointer do nothing without one.
            if (StringLimit(opcode) >= 0 || WritesPointer(opcode) || opcode == Op::SetChunk ||
                opcode == Op::ProcessEvents || opcode == Op::SetSpeakerArrangement)
            {
                EXPECT_EQ(answer, 0);
            }
            if (opcode == Op::GetProgram)
            {
                EXPECT_TRUE(answer >= 0 && answer < 6) << answer;
            }
            if (opcode == Op::CanBeAutomated)
            {
                EXPECT_EQ(answer, args.index >= 0 && args.index < 52 ? 1 : 0);
            }
        }
        ProcessBoth();
    }
    ExpectStillWorks();
}

// Zeroed buffers, with markers past each string opcode's limit; then buffers full of
// markers, which any write by an opcode that should not write would change.
TEST_F(HostileDispatcher, LargeBuffersAreWrittenOnlyWithinTheLimits)
{
    std::vector<uint8_t> buffer(kBufferSize);
    for (const bool zeroed : {true, false})
    {
        for (int32_t opcode = 0; opcode <= 100; ++opcode)
        {
            // Close comes last; the editor-open pointer is a window handle, not memory.
            if (opcode == Op::Close || opcode == Op::EditOpen) continue;
            const int limit = StringLimit(opcode);
            for (const OddArguments& args : kOdd)
            {
                // A chunk's size is the buffer's own; a host cannot hand over more than it has.
                if (opcode == Op::SetChunk && (args.value > static_cast<intptr_t>(kBufferSize))) continue;
                // On 32-bit systems a negative value can be a real pointer to high memory.
                if (opcode == Op::SetSpeakerArrangement && !NeverAPointer(args.value)) continue;
                SCOPED_TRACE(std::string(zeroed ? "zeroed" : "markers") + ", opcode " +
                             std::to_string(opcode) + ", " + args.name);
                std::fill(buffer.begin(), buffer.end(), zeroed ? 0 : kMarker);
                size_t untouchedFrom = 0;
                if (limit >= 0)
                    untouchedFrom = static_cast<size_t>(limit) + 1;
                else if (WritesPointer(opcode))
                    untouchedFrom = sizeof(void*);
                else if (zeroed)
                    untouchedFrom = kBufferSize; // reading zeros is all these may do
                if (zeroed && limit >= 0)
                    std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(untouchedFrom), buffer.end(),
                              kMarker);

                const intptr_t answer = Call(opcode, args, buffer.data());
                if (!kAnswered.count(opcode))
                {
                    EXPECT_EQ(answer, 0);
                }

                size_t changed = kBufferSize;
                for (size_t i = untouchedFrom; i < kBufferSize; ++i)
                    if (buffer[i] != kMarker && !(zeroed && limit < 0 && buffer[i] == 0))
                    {
                        changed = i;
                        break;
                    }
                EXPECT_EQ(changed, kBufferSize) << "byte " << changed << " written past the limit";
                if (limit >= 0)
                {
                    // A terminated text within the limit (an empty one where there is none).
                    const void* nul = std::memchr(buffer.data(), 0, static_cast<size_t>(limit) + 1);
                    EXPECT_NE(nul, nullptr) << "no terminator within " << limit << " characters";
                }
            }
            ProcessBoth();
        }
    }
    ExpectStillWorks();
}

// The speaker-arrangement call carries its input arrangement as a pointer in the value:
// a value no host could have made from a pointer is refused without being read.
TEST_F(HostileDispatcher, SpeakerArrangementRefusesValuesThatAreNoPointers)
{
    std::vector<uint8_t> output(256, 0);
    VstSpeakerArrangementHead stereo{1, 2};
    std::memcpy(output.data(), &stereo, sizeof stereo);
    const intptr_t odd[] = {-1,
                            1,
                            4096,
                            65535,
                            -65532,
                            std::numeric_limits<intptr_t>::min(),
                            std::numeric_limits<intptr_t>::max(),
                            static_cast<intptr_t>(0x12345679)};
    for (const intptr_t value : odd)
    {
        if (!NeverAPointer(value)) continue;
        SCOPED_TRACE(value);
        EXPECT_EQ(plugin->Dispatch(Op::SetSpeakerArrangement, 0, value, output.data()), 0);
    }
    // A real pair still connects.
    EXPECT_EQ(plugin->Dispatch(Op::SetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(&stereo), &stereo),
              1);
    ProcessBoth();
}

// Close with odd arguments deletes the instance (the host forgets the record with it)
// and writes nothing.
TEST_F(HostileDispatcher, CloseWithOddArgumentsComesLast)
{
    std::vector<uint8_t> buffer(kBufferSize, kMarker);
    ProcessBoth();
    EXPECT_EQ(plugin->CloseWith(-1, -1, buffer.data(), kNaN), 1);
    EXPECT_FALSE(plugin->IsOpen());
    for (uint8_t b : buffer) ASSERT_EQ(b, kMarker);
}

// A host that never sends the open call, and one that hands the entry point no callback
// at all: both still get a working instance, finite audio and their state back.
TEST(HostileHost, NoOpenCallAndNoHostCallback)
{
    std::string error;
    void* module = hosting::OpenModule(ZORVELT_PLUGIN_PATH, &error);
    ASSERT_NE(module, nullptr) << error;
    using Entry = VstEffectRecord* (*)(VstDispatcherProc);
    auto entry = reinterpret_cast<Entry>(hosting::FindSymbol(module, "VSTPluginMain"));
    ASSERT_NE(entry, nullptr);
    for (const bool open : {false, true})
    {
        SCOPED_TRACE(open ? "opened" : "never opened");
        VstEffectRecord* effect = entry(nullptr);
        ASSERT_NE(effect, nullptr);
        auto dispatch = [effect](int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                                 float opt = 0.0f)
        { return effect->dispatcher(effect, opcode, index, value, ptr, opt); };
        if (open) dispatch(Op::Open);
        dispatch(Op::SetSampleRate, 0, 0, nullptr, 44100.0f);
        dispatch(Op::MainsChanged, 0, 1);
        hosttest::StereoBuffer<float> in(512), out(512, 0.5f);
        for (int i = 0; i < 4; ++i)
        {
            effect->processReplacing(effect, in.channels, out.channels, 512);
            EXPECT_TRUE(robust::FiniteWithin(out, 512, robust::kOutputBound));
        }
        // MIDI to echo with nobody to echo it to.
        VstMidiEventRecord bend{};
        bend.type = vst2::EventType::Midi;
        bend.byteSize = sizeof bend;
        bend.midiData[0] = static_cast<char>(0xE0);
        VstEventList list{};
        list.numEvents = 1;
        list.events[0] = reinterpret_cast<VstEventRecord*>(&bend);
        dispatch(Op::ProcessEvents, 0, 0, &list);
        effect->setParameter(effect, 0, 1.0f);
        effect->processReplacing(effect, in.channels, out.channels, 512);
        EXPECT_TRUE(robust::FiniteWithin(out, 512, robust::kOutputBound));
        void* data = nullptr;
        const intptr_t size = dispatch(Op::GetChunk, 1, 0, &data);
        ASSERT_GT(size, 0);
        std::vector<uint8_t> state(static_cast<const uint8_t*>(data),
                                   static_cast<const uint8_t*>(data) + size);
        EXPECT_EQ(dispatch(Op::SetChunk, 1, size, state.data()), 1);
        dispatch(Op::MainsChanged, 0, 0);
        EXPECT_EQ(dispatch(Op::Close), 1);
    }
    hosting::CloseModule(module);
}

// A host may close an instance at any moment: in the middle of a load or the analysis, in
// audition, with MIDI still queued for the echo, without suspending first. Nothing may be
// left behind or touched after the close (the sanitizer build checks both).
TEST(HostileHost, CloseInTheMiddleOfAnything)
{
    const std::string clip = robust::WriteClip("hostile-close");
    std::vector<uint8_t> fresh;
    {
        auto probe = hosttest::LoadReadyPlugin(512);
        ASSERT_NE(probe, nullptr);
        fresh = probe->GetChunk(true);
    }
    // 0 ... 24 calls: before the load, inside the decoding, the analysis, at its end, and playing.
    for (int calls = 0; calls < 25; ++calls)
    {
        SCOPED_TRACE(calls);
        auto plugin = hosttest::LoadReadyPlugin(512);
        ASSERT_NE(plugin, nullptr);
        plugin->SetTransport(hosting::Transport::Stopped);
        ASSERT_TRUE(plugin->SetChunk(chunktest::WithPath(fresh, clip), true));
        plugin->SetParameter(kPlay, 1.0f);
        if (calls % 3 == 1) plugin->SetParameter(14, 1.0f); // audition
        hosttest::StereoBuffer<float> in(512), out(512);
        for (int i = 0; i < calls; ++i) plugin->Process(in.channels, out.channels, 512);
        plugin->SendMidi(
            {{0, 0xE0, 1, 2}, {5, 0xF8, 0, 0}}); // echoed at the next process call, which never comes
        // Suspended first, as hosts should, or straight from running.
        EXPECT_EQ(plugin->CloseWith(0, 0, nullptr, 0.0f, calls % 2 == 1), 1);
        EXPECT_FALSE(plugin->IsOpen());
    }
}

} // namespace

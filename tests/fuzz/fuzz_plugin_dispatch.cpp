// Fuzz target: a hostile host's sequence of dispatcher, parameter, set-up, MIDI and
// process calls into the built plug-in binary. Each input starts from the default
// bank at 44.1 kHz, 512-sample blocks, resumed, transport stopped.
//
// The input is a list of at most 64 operations, each a selector byte (modulo 12)
// and its argument bytes (a missing byte reads as 0):
//   0 dispatcher call: opcode (modulo 101; close, editor open and the event list
//     are left to their own operations), index (kIndices), value (kValues), float
//     (kFloats), pointer (modulo 4: null; a zeroed buffer; a buffer of marker
//     bytes; up to 64 more input bytes, then marker bytes)
//   1 setParameter: index (kIndices), value (kFloats)
//   2 getParameter: index (modulo 80)
//   3 float process call, 4 double process call: frame count (kFrames)
//   5 sample rate (kRates)   6 block size (kBlocks)   7 resume (odd) or suspend (even)
//   8 event list: count (modulo 9), per event a delta byte (signed, times 64) and
//     three MIDI bytes
//   9 the default program with the test clip loaded as a program chunk
//   10 transport (modulo 3: playing, stopped, no time information)
//   11 setParameter with byte / 255, then the parameter's display text: index
//     (kIndices), value byte
//
// Aborts: output samples not finite or beyond +-16; a host parameter read outside
// 0..1; a string answer without its terminator within the interface's length or a
// byte written past it; at the end, back at the usual set-up, the same as any
// output, and the program chunk refused or changed when handed back (the
// momentary buttons and Zoom zeroed).
//
// ZORVELT_FUZZ_SEEDS=<folder> makes the target write its starting seeds there
// (run with -runs=0).

#include "PluginFuzz.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace
{
using namespace pluginfuzz;
namespace Op = vst2::Op;

constexpr size_t kBufferSize = 1 << 16;
constexpr uint8_t kMarker = 0xA5;
constexpr int kMaxFrames = 1 << 17;
constexpr float kOutputBound = 16.0f;
constexpr int kMaxOperations = 64;
constexpr int kMaxEvents = 8;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr int32_t kIndices[16] = {0, -1, 1, 5, 6, 14, 31, 51, 52, 56, 57, 70, 71, 1000, INT_MAX, INT_MIN};
constexpr intptr_t kValues[13] = {0,
                                  1,
                                  -1,
                                  6,
                                  1000,
                                  512,
                                  4096,
                                  INT_MAX,
                                  std::numeric_limits<intptr_t>::max(),
                                  std::numeric_limits<intptr_t>::min(),
                                  -1000,
                                  2,
                                  3};
constexpr float kFloats[16] = {0.0f,   1.0f,   0.5f, -1.0f,    kNaN,   kInf,   -kInf,   1e30f,
                               -1e30f, 1e-40f, 2.0f, 44100.0f, 0.999f, 0.001f, 8000.0f, 192000.0f};
constexpr int kFrames[16] = {0, 1, 7, 64, 512, 513, 4096, 65536, kMaxFrames, -1, 3, 1024, 100, 2, 256, 8192};
constexpr double kRates[8] = {44100.0, 0.0, -1.0, 1.0, 8000.0, 192000.0, 1e9, 22050.0};
constexpr int kBlocks[8] = {512, 0, -1, 1, 7, 4096, 1 << 20, INT_MAX};

hosting::HostedPlugin* gPlugin = nullptr;
std::vector<uint8_t> gDefaultBank, gClipProgram;
std::vector<uint8_t> gBuffer(kBufferSize);
std::vector<float> gLeft(kMaxFrames), gRight(kMaxFrames), gInLeft(kMaxFrames), gInRight(kMaxFrames);
std::vector<double> gLeftD(kMaxFrames), gRightD(kMaxFrames), gInLeftD(kMaxFrames), gInRightD(kMaxFrames);

struct Reader
{
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool More() const { return at < size; }
    uint8_t Byte() { return at < size ? data[at++] : 0; }
};

// The interface's length limit of a string answer, or -1 for other opcodes.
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

template <typename T> void RequireBounded(const std::vector<T>& left, const std::vector<T>& right, int frames)
{
    for (int i = 0; i < frames; ++i)
        if (!std::isfinite(left[i]) || !std::isfinite(right[i]) || std::fabs(left[i]) > kOutputBound ||
            std::fabs(right[i]) > kOutputBound)
            Fail("output samples are finite and within +-16");
}

void ProcessFloat(int frames)
{
    float* inputs[2] = {gInLeft.data(), gInRight.data()};
    float* outputs[2] = {gLeft.data(), gRight.data()};
    const int n = std::max(frames, 0);
    std::fill(gLeft.begin(), gLeft.begin() + n, 0.5f);
    std::fill(gRight.begin(), gRight.begin() + n, 0.5f);
    gPlugin->Process(inputs, outputs, frames);
    RequireBounded(gLeft, gRight, n);
}

void ProcessDouble(int frames)
{
    double* inputs[2] = {gInLeftD.data(), gInRightD.data()};
    double* outputs[2] = {gLeftD.data(), gRightD.data()};
    const int n = std::max(frames, 0);
    std::fill(gLeftD.begin(), gLeftD.begin() + n, 0.5);
    std::fill(gRightD.begin(), gRightD.begin() + n, 0.5);
    gPlugin->ProcessDouble(inputs, outputs, frames);
    RequireBounded(gLeftD, gRightD, n);
}

void Dispatch(Reader& in)
{
    int32_t opcode = in.Byte() % 101;
    if (opcode == Op::Close || opcode == Op::EditOpen || opcode == Op::ProcessEvents) opcode = Op::GetProgram;
    const int32_t index = kIndices[in.Byte() % 16];
    intptr_t value = kValues[in.Byte() % 13];
    const float option = kFloats[in.Byte() % 16];
    const uint8_t pointerKind = in.Byte() % 4;
    const int limit = StringLimit(opcode);
    void* pointer = nullptr;
    size_t fromInput = 0;
    if (pointerKind != 0)
    {
        std::fill(gBuffer.begin(), gBuffer.end(), pointerKind == 1 ? 0 : kMarker);
        if (pointerKind == 1 && limit >= 0) std::fill(gBuffer.begin() + limit + 1, gBuffer.end(), kMarker);
        if (pointerKind == 3)
            for (; fromInput < 64 && in.More(); ++fromInput) gBuffer[fromInput] = in.Byte();
        gBuffer.back() = 0; // a string a host hands over ends somewhere
        pointer = gBuffer.data();
    }
    // A host hands over no more chunk than it has, and a speaker arrangement's value
    // is a pointer too.
    if (opcode == Op::SetChunk && (value < 0 || value > static_cast<intptr_t>(kBufferSize))) value = 64;
    if (opcode == Op::SetSpeakerArrangement && pointer) value = reinterpret_cast<intptr_t>(gBuffer.data());
    gPlugin->Dispatch(opcode, index, value, pointer, option);
    if (!pointer || limit < 0) return;
    if (!std::memchr(gBuffer.data(), 0, static_cast<size_t>(limit) + 1))
        Fail("a string answer ends within its limit");
    for (size_t i = std::max(static_cast<size_t>(limit) + 1, fromInput); i + 1 < kBufferSize; ++i)
        if (gBuffer[i] != kMarker)
        {
            std::fprintf(stderr, "opcode %d index %d: byte %zu is 0x%02x\n", opcode, index, i, gBuffer[i]);
            Fail("a string answer writes nothing past its limit");
        }
}

void SendEvents(Reader& in)
{
    // The host's own list, sized for its events as hosts build it.
    static VstMidiEventRecord midi[kMaxEvents];
    static VstEventListOf<kMaxEvents> list;
    const int count = in.Byte() % (kMaxEvents + 1);
    list.numEvents = count;
    for (int k = 0; k < count; ++k)
    {
        midi[k] = VstMidiEventRecord{};
        midi[k].type = vst2::EventType::Midi;
        midi[k].byteSize = static_cast<int32_t>(sizeof(VstMidiEventRecord));
        midi[k].deltaFrames = static_cast<int8_t>(in.Byte()) * 64;
        for (int b = 0; b < 3; ++b) midi[k].midiData[b] = static_cast<char>(in.Byte());
        list.events[k] = reinterpret_cast<VstEventRecord*>(&midi[k]);
    }
    gPlugin->Dispatch(Op::ProcessEvents, 0, 0, &list);
}

void Run(Reader& in)
{
    switch (in.Byte() % 12)
    {
    case 0:
        Dispatch(in);
        break;
    case 1:
    {
        const int32_t index = kIndices[in.Byte() % 16];
        gPlugin->SetParameter(index, kFloats[in.Byte() % 16]);
        break;
    }
    case 2:
    {
        const int index = in.Byte() % 80;
        const float value = gPlugin->GetParameter(index);
        if (index < gPlugin->NumParams() && !(value >= 0.0f && value <= 1.0f))
            Fail("parameters read within 0..1");
        break;
    }
    case 3:
        ProcessFloat(kFrames[in.Byte() % 16]);
        break;
    case 4:
        ProcessDouble(kFrames[in.Byte() % 16]);
        break;
    case 5:
        gPlugin->SetSampleRate(kRates[in.Byte() % 8]);
        break;
    case 6:
        gPlugin->SetBlockSize(kBlocks[in.Byte() % 8]);
        break;
    case 7:
        if (in.Byte() & 1)
            gPlugin->Resume();
        else
            gPlugin->Suspend();
        break;
    case 8:
        SendEvents(in);
        break;
    case 9:
        gPlugin->SetChunk(gClipProgram, true);
        break;
    case 10:
        gPlugin->SetTransport(static_cast<hosting::Transport>(in.Byte() % 3));
        break;
    case 11:
    {
        const int32_t index = kIndices[in.Byte() % 16];
        gPlugin->SetParameter(index, static_cast<float>(in.Byte()) / 255.0f);
        (void)gPlugin->ParamDisplay(index);
        break;
    }
    }
}

void Prepare()
{
    gPlugin->SetSampleRate(44100.0);
    gPlugin->SetBlockSize(512);
    gPlugin->Resume();
}

void WriteSeed(const std::string& folder, const char* name, const std::vector<uint8_t>& bytes)
{
    const std::string path = folder + "/" + name;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) Fail("seed not written");
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (std::fclose(file) != 0 || !written) Fail("seed not written");
}

// A few sessions a host might run: the clip loaded and played, notes held over
// blocks, parameters set and shown, the set-up changed between blocks, and every
// string query.
void WriteSeeds(const std::string& folder)
{
    WriteSeed(folder, "clip-play", {9, 10, 0, 3, 4, 1, 6, 1, 3, 4, 3, 4, 3, 7, 4, 4, 10, 1, 3, 4});
    WriteSeed(folder, "notes",
              {10, 0, 8,    3, 0,  0x90, 60,   100, 2,  0x90, 64,   90, 4,  0x80, 60,   0,  3,  4, 8,
               4,  0, 0xB0, 1, 64, 1,    0xE0, 0,   64, 6,    0x90, 67, 80, 0xFF, 0x90, 72, 70, 3, 4});
    WriteSeed(folder, "parameters", {1, 0, 2, 1, 6, 12, 11, 5, 200, 2, 5, 2, 0, 2, 51, 11, 7, 3, 3, 4});
    WriteSeed(folder, "setup", {5, 4, 6, 4, 3, 6, 7, 0, 7, 1, 5, 5, 3, 4, 6, 3, 4, 7, 5, 6, 3, 11});
    std::vector<uint8_t> strings;
    for (int32_t opcode :
         {Op::GetProgramName, Op::GetProgramNameIndexed, Op::GetParamLabel, Op::GetParamDisplay,
          Op::GetParamName, Op::GetEffectName, Op::GetVendorString, Op::GetProductString})
        strings.insert(strings.end(), {0, static_cast<uint8_t>(opcode), 3, 0, 0, 2});
    WriteSeed(folder, "strings", strings);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    gPlugin = &LoadPlugin(512);
    const std::string clip = WriteTestClip("dispatch.wav", 30000);
    gDefaultBank = gPlugin->GetChunk(false);
    gClipProgram = WithPath(gPlugin->GetChunk(true), clip);
    if (gDefaultBank.empty() || gClipProgram.size() < kSmallestProgram) Fail("the default state reads");
    if (const char* folder = std::getenv("ZORVELT_FUZZ_SEEDS")) WriteSeeds(folder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Prepare();
    gPlugin->SetTransport(hosting::Transport::Stopped);
    if (!gPlugin->SetChunk(gDefaultBank, false)) Fail("the default bank loads");
    ProcessFloat(64);

    Reader in{data, size};
    for (int operations = 0; in.More() && operations < kMaxOperations; ++operations) Run(in);

    // Back at the usual set-up it still plays and hands its state back unchanged.
    Prepare();
    for (int i = 0; i < 3; ++i) ProcessFloat(512);
    std::vector<uint8_t> program = gPlugin->GetChunk(true);
    if (program.size() < kSmallestProgram) Fail("the program chunk holds a whole state");
    ClearVolatile(program, kHeaderSize);
    if (!gPlugin->SetChunk(program, true)) Fail("the plug-in's own program chunk loads");
    RequireSame(program, gPlugin->GetChunk(true), "the program chunk reads back unchanged");
    return 0;
}

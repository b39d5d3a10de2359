#pragma once
// Our declarations of the VST 2 binary interface: the effect record a plug-in
// hands to its host, the opcode numbers of both directions, the flag bits, the
// time-information record and the event records. Written from the interface's
// published facts. Pointer-sized fields are intptr_t, so the same layout is right
// for 32-bit and 64-bit hosts. Shared by the plug-in binding and our own host.

#include <cstddef>
#include <cstdint>
#include <cstring>

struct VstEffectRecord;

// Host -> plug-in entry points stored in the record.
using VstDispatcherProc = intptr_t (*)(VstEffectRecord* effect, int32_t opcode, int32_t index, intptr_t value,
                                       void* ptr, float opt);
using VstProcessProc = void (*)(VstEffectRecord* effect, float** inputs, float** outputs, int32_t frames);
using VstProcessDoubleProc = void (*)(VstEffectRecord* effect, double** inputs, double** outputs, int32_t frames);
using VstSetParameterProc = void (*)(VstEffectRecord* effect, int32_t index, float value);
using VstGetParameterProc = float (*)(VstEffectRecord* effect, int32_t index);

// The record every VST 2 plug-in instance is known by. Field order and sizes are fixed by the interface.
struct VstEffectRecord
{
    int32_t magic; // vst2::kEffectMagic
    VstDispatcherProc dispatcher;
    VstProcessProc processAccumulating; // old accumulating process call
    VstSetParameterProc setParameter;
    VstGetParameterProc getParameter;
    int32_t numPrograms;
    int32_t numParams;
    int32_t numInputs;
    int32_t numOutputs;
    int32_t flags; // vst2::Flag bits
    intptr_t hostReserved1; // the host's to use; the plug-in leaves both at 0
    intptr_t hostReserved2;
    int32_t initialDelay; // latency in samples
    int32_t realQualities;
    int32_t offQualities;
    float ioRatio;
    void* object; // the plug-in's instance
    void* user;
    int32_t uniqueID;
    int32_t version; // the plug-in's own version
    VstProcessProc processReplacing;
    VstProcessDoubleProc processDoubleReplacing;
    char future[56];
};

namespace vst2
{

// Four characters packed big-endian: 'VstP'.
constexpr int32_t FourCC(char a, char b, char c, char d)
{
    return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint8_t>(a)) << 24) |
                                (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 16) |
                                (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 8) |
                                static_cast<uint32_t>(static_cast<uint8_t>(d)));
}

constexpr int32_t kEffectMagic = FourCC('V', 's', 't', 'P');
constexpr int32_t kInterfaceVersion = 2400;

// String limits, in characters; a terminator follows the text.
constexpr int kMaxProgramNameLength = 24;
constexpr int kMaxParamStringLength = 8; // parameter name, label and display text
constexpr int kMaxVendorStringLength = 64;
constexpr int kMaxProductStringLength = 64;
constexpr int kMaxEffectNameLength = 32;

// Effect record flag bits.
namespace Flag
{
enum : int32_t
{
    HasEditor = 1 << 0,
    CanMono = 1 << 3,
    CanReplace = 1 << 4,
    ProgramChunks = 1 << 5,
    IsSynth = 1 << 8,
    NoSoundInStop = 1 << 9,
    CanDoubleReplace = 1 << 12,
};
}

// Opcodes of the plug-in's dispatcher (host -> plug-in).
namespace Op
{
enum : int32_t
{
    Open = 0,
    Close = 1,
    SetProgram = 2,
    GetProgram = 3,
    SetProgramName = 4,
    GetProgramName = 5,
    GetParamLabel = 6,
    GetParamDisplay = 7,
    GetParamName = 8,
    SetSampleRate = 10,
    SetBlockSize = 11,
    MainsChanged = 12,
    EditGetRect = 13,
    EditOpen = 14,
    EditClose = 15,
    EditIdle = 19,
    Identify = 22,
    GetChunk = 23,
    SetChunk = 24,
    ProcessEvents = 25,
    CanBeAutomated = 26,
    String2Parameter = 27,
    GetProgramNameIndexed = 29,
    GetInputProperties = 33,
    GetOutputProperties = 34,
    GetPlugCategory = 35,
    SetSpeakerArrangement = 42,
    SetBypass = 44,
    GetEffectName = 45,
    GetVendorString = 47,
    GetProductString = 48,
    GetVendorVersion = 49,
    VendorSpecific = 50,
    CanDo = 51,
    GetTailSize = 52,
    Idle = 53,
    GetParameterProperties = 56,
    GetVstVersion = 58,
    GetMidiKeyName = 66,
    BeginSetProgram = 67,
    EndSetProgram = 68,
    GetSpeakerArrangement = 69,
    StartProcess = 71,
    StopProcess = 72,
    SetProcessPrecision = 77,
    GetNumMidiInputChannels = 78,
    GetNumMidiOutputChannels = 79,
};
}

// Opcodes of the host callback (plug-in -> host).
namespace HostOp
{
enum : int32_t
{
    Automate = 0,
    Version = 1,
    CurrentId = 2,
    Idle = 3,
    GetTime = 7,
    ProcessEvents = 8,
    IOChanged = 13,
    SizeWindow = 15,
    GetSampleRate = 16,
    GetBlockSize = 17,
    GetCurrentProcessLevel = 23,
    GetAutomationState = 24,
    GetVendorString = 32,
    GetProductString = 33,
    GetVendorVersion = 34,
    CanDo = 37,
    GetLanguage = 38,
    UpdateDisplay = 42,
    BeginEdit = 43,
    EndEdit = 44,
};
}

// Plug-in categories (answer to Op::GetPlugCategory).
namespace Category
{
enum : int32_t
{
    Unknown = 0,
    Effect = 1,
    Synth = 2,
};
}

// Answers of Op::CanDo.
namespace CanDoAnswer
{
enum : int32_t
{
    No = -1,
    DontKnow = 0,
    Yes = 1,
};
}

// Process precision (value of Op::SetProcessPrecision).
namespace Precision
{
enum : int32_t
{
    Single = 0,
    Double = 1,
};
}

// Flag bits of VstTimeRecord::flags.
namespace TimeFlag
{
enum : int32_t
{
    TransportChanged = 1 << 0,
    TransportPlaying = 1 << 1,
    CycleActive = 1 << 2,
    Recording = 1 << 3,
    AutomationWriting = 1 << 6,
    AutomationReading = 1 << 7,
    NanosValid = 1 << 8,
    PpqPosValid = 1 << 9,
    TempoValid = 1 << 10,
    BarsValid = 1 << 11,
    CyclePosValid = 1 << 12,
    TimeSigValid = 1 << 13,
    SmpteValid = 1 << 14,
    ClockValid = 1 << 15,
};
// The musical fields a plug-in asks for to learn whether the transport runs:
// position, tempo, bar start, cycle and time signature.
constexpr int32_t kMusicalFields = PpqPosValid | TempoValid | BarsValid | CyclePosValid | TimeSigValid;
static_assert(kMusicalFields == 0x3E00);
} // namespace TimeFlag

// Process levels (answer to HostOp::GetCurrentProcessLevel).
namespace ProcessLevel
{
enum : int32_t
{
    Unknown = 0,
    User = 1,
    Realtime = 2,
    Prefetch = 3,
    Offline = 4,
};
}

// Event record types.
namespace EventType
{
enum : int32_t
{
    Midi = 1,
    SysEx = 6,
};
}

} // namespace vst2

// The host's time information (answer to HostOp::GetTime).
struct VstTimeRecord
{
    double samplePos;
    double sampleRate;
    double nanoSeconds;
    double ppqPos;
    double tempo;
    double barStartPos;
    double cycleStartPos;
    double cycleEndPos;
    int32_t timeSigNumerator;
    int32_t timeSigDenominator;
    int32_t smpteOffset;
    int32_t smpteFrameRate;
    int32_t samplesToNextClock;
    int32_t flags; // vst2::TimeFlag bits
};

// A generic event; its type says which record it really is.
struct VstEventRecord
{
    int32_t type;
    int32_t byteSize; // size of the record after these two fields
    int32_t deltaFrames;
    int32_t flags;
    char data[16];
};

struct VstMidiEventRecord
{
    int32_t type; // vst2::EventType::Midi
    int32_t byteSize;
    int32_t deltaFrames; // sample offset in the block
    int32_t flags;
    int32_t noteLength;
    int32_t noteOffset;
    char midiData[4]; // status, data 1, data 2, 0
    char detune;
    char noteOffVelocity;
    char reserved1;
    char reserved2;
};

// A list of event pointers; the interface declares two entries, senders append as many as they have.
template <int N> struct VstEventListOf
{
    int32_t numEvents;
    intptr_t reserved;
    VstEventRecord* events[N];
};
using VstEventList = VstEventListOf<2>;

// Entry i of an event list of any length. The declared array has two entries, so entries
// past them are read and written through the list's bytes, not by indexing the array.
inline VstEventRecord* EventListEntry(const VstEventList* list, int32_t i)
{
    VstEventRecord* event = nullptr;
    std::memcpy(&event,
                reinterpret_cast<const unsigned char*>(list) + offsetof(VstEventList, events) +
                    sizeof(VstEventRecord*) * static_cast<size_t>(i),
                sizeof event);
    return event;
}

inline void SetEventListEntry(VstEventList* list, int32_t i, VstEventRecord* event)
{
    std::memcpy(reinterpret_cast<unsigned char*>(list) + offsetof(VstEventList, events) +
                    sizeof(VstEventRecord*) * static_cast<size_t>(i),
                &event, sizeof event);
}

// The editor rectangle (answer to Op::EditGetRect), 16-bit edges in this order.
struct VstRectRecord
{
    int16_t top;
    int16_t left;
    int16_t bottom;
    int16_t right;
};

// Speaker arrangement (Op::SetSpeakerArrangement); only the channel count is read here.
struct VstSpeakerArrangementHead
{
    int32_t type;
    int32_t numChannels;
};

static_assert(sizeof(VstTimeRecord) == 88);
static_assert(sizeof(VstEventRecord) == 32);
static_assert(sizeof(VstMidiEventRecord) == 32);
static_assert(sizeof(VstRectRecord) == 8);
static_assert(offsetof(VstEventList, events) == sizeof(intptr_t) * 2);
#if INTPTR_MAX == INT64_MAX
static_assert(offsetof(VstEffectRecord, numPrograms) == 40);
static_assert(offsetof(VstEffectRecord, hostReserved1) == 64);
static_assert(offsetof(VstEffectRecord, object) == 96);
static_assert(offsetof(VstEffectRecord, uniqueID) == 112);
static_assert(offsetof(VstEffectRecord, processReplacing) == 120);
static_assert(sizeof(VstEffectRecord) == 192);
#else
static_assert(offsetof(VstEffectRecord, numPrograms) == 20);
static_assert(offsetof(VstEffectRecord, object) == 64);
static_assert(offsetof(VstEffectRecord, processReplacing) == 80);
static_assert(sizeof(VstEffectRecord) == 144);
#endif

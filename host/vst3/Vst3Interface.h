/*
 * Defines the calls and records through which a host and a plug-in work together across a binary
 * boundary. A host starts at the factory, creates an object by class id and reaches its other
 * interfaces through queryInterface, with counted references deciding how long an object lives.
 * Setup and bus calls come before processing; then each block arrives as one ProcessData with
 * audio, parameter changes, events and transport. The edit controller reports user edits through
 * IComponentHandler, and a view talks to its window's owner through IPlugFrame. Method order,
 * field order and field width are part of the contract.
 */
#pragma once
// Our own declarations of the VST 3 binary interface, written from its public facts: the
// interface ids, the methods of each interface in vtable order, the records hosts and
// plug-ins exchange and the constants they use. Only what Zorvelt and our own host use.
//
// An interface is a class of pure virtual methods and no destructor in the vtable, so the
// vtable is the interface's; on Windows every method uses the stdcall convention (it
// matters on 32 bits), elsewhere the platform's default. Interface ids are 16 bytes: on
// Windows in the COM layout (first word little-endian, then two 16-bit halves each
// little-endian, then eight bytes in order), elsewhere each of the four 32-bit words
// big-endian. Result codes are COM's HRESULTs on Windows and small integers elsewhere.
// The records keep their natural layout on the targets we build (x86-64, and 32-bit
// Windows, where 64-bit members are 8-aligned as on x86-64); the sizes are checked below.

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(_WIN32)
#define VST3_CALL __stdcall
#else
#define VST3_CALL
#endif

namespace vst3
{

using tresult = int32_t;
using TBool = uint8_t;
using TChar = char16_t;
using String128 = TChar[128];
using FIDString = const char*;
using ParamID = uint32_t;
using ParamValue = double;
using UnitID = int32_t;
using ProgramListID = int32_t;
using SpeakerArrangement = uint64_t;
using TSamples = int64_t;
using TQuarterNotes = double;

// Counts TChars and not bytes: a String128 takes 256 bytes and holds at most 127 characters of
// text before the terminator.
constexpr int kStringSize = 128; // characters of a String128, terminator included

#if defined(_WIN32)
// The casts carry patterns above the int32_t range into tresult as negative numbers, so failures
// here are below zero while kResultFalse is 1. kResultOk and kResultTrue share the value 0, so one
// switch can't have a case for both.
constexpr tresult kNoInterface = static_cast<tresult>(0x80004002u);
constexpr tresult kResultOk = 0;
constexpr tresult kResultTrue = 0;
constexpr tresult kResultFalse = 1;
constexpr tresult kInvalidArgument = static_cast<tresult>(0x80070057u);
constexpr tresult kNotImplemented = static_cast<tresult>(0x80004001u);
constexpr tresult kInternalError = static_cast<tresult>(0x80004005u);
constexpr tresult kNotInitialized = static_cast<tresult>(0x8000FFFFu);
constexpr tresult kOutOfMemory = static_cast<tresult>(0x8007000Eu);
#else
// Here the failures other than kNoInterface are positive, so a test for a negative result that
// works on Windows would miss them. Compare with kResultOk or a named code instead.
constexpr tresult kNoInterface = -1;
constexpr tresult kResultOk = 0;
constexpr tresult kResultTrue = 0;
constexpr tresult kResultFalse = 1;
constexpr tresult kInvalidArgument = 2;
constexpr tresult kNotImplemented = 3;
constexpr tresult kInternalError = 4;
constexpr tresult kNotInitialized = 5;
constexpr tresult kOutOfMemory = 6;
#endif

// ---- interface and class ids ----

struct Uid
{
    uint8_t bytes[16];
    bool operator==(const Uid&) const = default;
};

// Lays out the four words of an id as the bytes that cross the interface. For IPluginBase the
// words 0x22888DDB and 0x156E45AE become DB 8D 88 22 6E 15 AE 45 on Windows and 22 88 8D DB 15 6E
// 45 AE elsewhere; the last two words give the same eight bytes on both.
constexpr Uid MakeUid(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
#if defined(_WIN32)
    return Uid{{static_cast<uint8_t>(a), static_cast<uint8_t>(a >> 8), static_cast<uint8_t>(a >> 16),
                static_cast<uint8_t>(a >> 24), static_cast<uint8_t>(b >> 16), static_cast<uint8_t>(b >> 24),
                static_cast<uint8_t>(b), static_cast<uint8_t>(b >> 8), static_cast<uint8_t>(c >> 24),
                static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c),
                static_cast<uint8_t>(d >> 24), static_cast<uint8_t>(d >> 16), static_cast<uint8_t>(d >> 8),
                static_cast<uint8_t>(d)}};
#else
    return Uid{{static_cast<uint8_t>(a >> 24), static_cast<uint8_t>(a >> 16), static_cast<uint8_t>(a >> 8),
                static_cast<uint8_t>(a), static_cast<uint8_t>(b >> 24), static_cast<uint8_t>(b >> 16),
                static_cast<uint8_t>(b >> 8), static_cast<uint8_t>(b), static_cast<uint8_t>(c >> 24),
                static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c),
                static_cast<uint8_t>(d >> 24), static_cast<uint8_t>(d >> 16), static_cast<uint8_t>(d >> 8),
                static_cast<uint8_t>(d)}};
#endif
}

// True when the 16 bytes at `id` (a host's or plug-in's id; null is no id) are `uid`.
inline bool SameUid(const void* id, const Uid& uid)
{
    // Ids are raw bytes and may contain zeros, as the first eight of FUnknown's are, so a string
    // comparison would stop too early. The caller must supply 16 readable bytes.
    return id && std::memcmp(id, uid.bytes, sizeof uid.bytes) == 0;
}

// Gives an id in the pointer type queryInterface takes. The pointer refers into `uid` and must not
// outlive it, and the bytes have no terminator.
inline const char* UidBytes(const Uid& uid)
{
    return reinterpret_cast<const char*>(uid.bytes);
}

// ---- the base interfaces ----

class FUnknown
{
public:
    // The id of COM's IUnknown, whose three methods these match in order. Each derived interface
    // declares its own `iid` to hide this one; without it, T::iid would quietly name the base's.
    static constexpr Uid iid = MakeUid(0x00000000, 0x00000000, 0xC0000000, 0x00000046);
    virtual tresult VST3_CALL queryInterface(const char* iid, void** object) = 0;
    virtual uint32_t VST3_CALL addRef() = 0;
    virtual uint32_t VST3_CALL release() = 0;

protected:
    // Protected, so deleting through an interface pointer does not compile: an object ends through
    // release, in the module that allocated it.
    ~FUnknown() = default;
};

class IPluginBase : public FUnknown
{
public:
    static constexpr Uid iid = MakeUid(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);
    virtual tresult VST3_CALL initialize(FUnknown* context) = 0;
    virtual tresult VST3_CALL terminate() = 0;

protected:
    ~IPluginBase() = default;
};

// A byte stream the host hands over for a state.
class IBStream : public FUnknown
{
public:
    static constexpr Uid iid = MakeUid(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);
    enum SeekMode : int32_t
    {
        kSeekSet = 0,
        kSeekCur = 1,
        kSeekEnd = 2
    };
    virtual tresult VST3_CALL read(void* buffer, int32_t numBytes, int32_t* numBytesRead) = 0;
    virtual tresult VST3_CALL write(void* buffer, int32_t numBytes, int32_t* numBytesWritten) = 0;
    // The offset is signed and relative to what `mode` names: -4 with kSeekCur steps back four
    // bytes.
    virtual tresult VST3_CALL seek(int64_t position, int32_t mode, int64_t* result) = 0;
    virtual tresult VST3_CALL tell(int64_t* position) = 0;

protected:
    ~IBStream() = default;
};

// ---- the factory ----

struct PFactoryInfo
{
    enum Flags : int32_t
    {
        kNoFlags = 0,
        kClassesDiscardable = 1 << 0,
        kLicenseCheck = 1 << 1,
        kComponentNonDiscardable = 1 << 3,
        kUnicode = 1 << 4
    };
    char vendor[64];
    char url[256];
    char email[128];
    int32_t flags;
};

constexpr int32_t kManyInstances = 0x7FFFFFFF;
// The class categories of a plug-in's factory.
constexpr const char* kAudioModuleClass = "Audio Module Class";
constexpr const char* kComponentControllerClass = "Component Controller Class";

struct PClassInfo
{
    uint8_t cid[16];
    int32_t cardinality;
    char category[32];
    char name[64];
};

struct PClassInfo2
{
    uint8_t cid[16];
    int32_t cardinality;
    char category[32];
    char name[64];
    uint32_t classFlags;
    char subCategories[128];
    char vendor[64];
    char version[64];
    char sdkVersion[64];
};

// Not PClassInfo2 with wider text throughout: category and subCategories stay char. The wider name
// also moves what follows, with classFlags at byte 180 here and 116 in PClassInfo2, so the two
// can't stand in for each other.
struct PClassInfoW
{
    uint8_t cid[16];
    int32_t cardinality;
    char category[32];
    TChar name[64];
    uint32_t classFlags;
    char subCategories[128];
    TChar vendor[64];
    TChar version[64];
    TChar sdkVersion[64];
};

// PClassInfo2::classFlags
enum ComponentFlags : uint32_t
{
    kDistributable = 1 << 0,
    kSimpleModeSupported = 1 << 1
};

class IPluginFactory : public FUnknown
{
public:
    static constexpr Uid iid = MakeUid(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);
    virtual tresult VST3_CALL getFactoryInfo(PFactoryInfo* info) = 0;
    virtual int32_t VST3_CALL countClasses() = 0;
    virtual tresult VST3_CALL getClassInfo(int32_t index, PClassInfo* info) = 0;
    // Despite their type, `cid` and `iid` point to 16 raw bytes and not to text. The object comes
    // back with a reference for the caller.
    virtual tresult VST3_CALL createInstance(FIDString cid, FIDString iid, void** object) = 0;

protected:
    ~IPluginFactory() = default;
};

// Extends by deriving, so the seven inherited methods keep their vtable slots and getClassInfo2
// takes the next one. A method inserted in an existing interface would shift those after it and
// make hosts and plug-ins already built call the wrong function.
class IPluginFactory2 : public IPluginFactory
{
public:
    static constexpr Uid iid = MakeUid(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);
    virtual tresult VST3_CALL getClassInfo2(int32_t index, PClassInfo2* info) = 0;

protected:
    ~IPluginFactory2() = default;
};

class IPluginFactory3 : public IPluginFactory2
{
public:
    static constexpr Uid iid = MakeUid(0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931);
    virtual tresult VST3_CALL getClassInfoUnicode(int32_t index, PClassInfoW* info) = 0;
    virtual tresult VST3_CALL setHostContext(FUnknown* context) = 0;

protected:
    ~IPluginFactory3() = default;
};

// ---- the component ----

enum MediaTypes : int32_t
{
    kAudio = 0,
    kEvent = 1
};

enum BusDirections : int32_t
{
    kInput = 0,
    kOutput = 1
};

enum BusTypes : int32_t
{
    kMain = 0,
    kAux = 1
};

struct BusInfo
{
    enum BusFlags : uint32_t
    {
        kDefaultActive = 1 << 0,
        kIsControlVoltage = 1 << 1
    };
    int32_t mediaType;
    int32_t direction;
    int32_t channelCount;
    String128 name;
    int32_t busType;
    uint32_t flags;
};

struct RoutingInfo
{
    int32_t mediaType;
    int32_t busIndex;
    int32_t channel;
};

enum IoModes : int32_t
{
    kSimple = 0,
    kAdvanced = 1,
    kOfflineProcessing = 2
};

class IComponent : public IPluginBase
{
public:
    static constexpr Uid iid = MakeUid(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);
    virtual tresult VST3_CALL getControllerClassId(char* classId) = 0;
    virtual tresult VST3_CALL setIoMode(int32_t mode) = 0;
    virtual int32_t VST3_CALL getBusCount(int32_t type, int32_t direction) = 0;
    virtual tresult VST3_CALL getBusInfo(int32_t type, int32_t direction, int32_t index, BusInfo& bus) = 0;
    virtual tresult VST3_CALL getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) = 0;
    virtual tresult VST3_CALL activateBus(int32_t type, int32_t direction, int32_t index, TBool state) = 0;
    // Buses and setupProcessing are settled while the component is inactive; then come
    // setActive(1), setProcessing(1) and the process calls, and the two switches are undone in
    // reverse order.
    virtual tresult VST3_CALL setActive(TBool state) = 0;
    virtual tresult VST3_CALL setState(IBStream* state) = 0;
    virtual tresult VST3_CALL getState(IBStream* state) = 0;

protected:
    ~IComponent() = default;
};

// ---- processing ----

namespace Speaker
{
// One bit per speaker, so the number of set bits is the bus's channel count: kStereo is 1 | 2 = 3,
// two channels. These shifts are done in int, so a speaker at bit 31 or above needs a 64-bit
// operand.
constexpr SpeakerArrangement kLeft = 1 << 0;
constexpr SpeakerArrangement kRight = 1 << 1;
constexpr SpeakerArrangement kCentre = 1 << 19; // the one speaker of a mono bus
constexpr SpeakerArrangement kStereo = kLeft | kRight;
constexpr SpeakerArrangement kMono = kCentre;
} // namespace Speaker

enum ProcessModes : int32_t
{
    kRealtime = 0,
    kPrefetch = 1,
    kOffline = 2
};

enum SymbolicSampleSizes : int32_t
{
    kSample32 = 0,
    kSample64 = 1
};

constexpr uint32_t kNoTail = 0;
constexpr uint32_t kInfiniteTail = 0xFFFFFFFFu;

struct ProcessSetup
{
    int32_t processMode;
    int32_t symbolicSampleSize;
    int32_t maxSamplesPerBlock;
    double sampleRate;
};

struct AudioBusBuffers
{
    int32_t numChannels;
    // One bit per channel, channel 0 lowest: 5 (binary 101) marks channels 0 and 2 as silent.
    uint64_t silenceFlags;
    // Nothing in this record tells which pointer is in use; symbolicSampleSize of the ProcessData
    // does, kSample32 for the float arrays and kSample64 for the double ones.
    union
    {
        float** channelBuffers32;
        double** channelBuffers64;
    };
};

struct FrameRate
{
    uint32_t framesPerSecond;
    uint32_t flags;
};

struct Chord
{
    uint8_t keyNote;
    uint8_t rootNote;
    int16_t chordMask;
};

struct ProcessContext
{
    enum StatesAndFlags : uint32_t
    {
        kPlaying = 1 << 1,
        kCycleActive = 1 << 2,
        kRecording = 1 << 3,
        kSystemTimeValid = 1 << 8,
        kProjectTimeMusicValid = 1 << 9,
        kTempoValid = 1 << 10,
        kBarPositionValid = 1 << 11,
        kCycleValid = 1 << 12,
        kTimeSigValid = 1 << 13,
        kSmpteValid = 1 << 14,
        kClockValid = 1 << 15,
        kContTimeValid = 1 << 17,
        kChordValid = 1 << 18
    };
    // Every flag that says an optional field holds information.
    static constexpr uint32_t kAnyFieldValid = kSystemTimeValid | kProjectTimeMusicValid | kTempoValid |
                                               kBarPositionValid | kCycleValid | kTimeSigValid | kSmpteValid |
                                               kClockValid | kContTimeValid | kChordValid;
    // Test a field's flag before reading it: tempo holds a value only when `state & kTempoValid`
    // is non-zero. kCycleValid covers both cycle ends and kTimeSigValid both parts of the
    // signature, while sampleRate and projectTimeSamples have no flag. kPlaying, kCycleActive and
    // kRecording describe the transport itself, which is why kAnyFieldValid leaves them out.
    uint32_t state;
    double sampleRate;
    TSamples projectTimeSamples;
    int64_t systemTime;
    TSamples continousTimeSamples;
    TQuarterNotes projectTimeMusic;
    TQuarterNotes barPositionMusic;
    TQuarterNotes cycleStartMusic;
    TQuarterNotes cycleEndMusic;
    double tempo;
    int32_t timeSigNumerator;
    int32_t timeSigDenominator;
    Chord chord;
    int32_t smpteOffsetSubframes;
    FrameRate frameRate;
    int32_t samplesToNextClock;
};

class IParamValueQueue : public FUnknown
{
public:
    static constexpr Uid iid = MakeUid(0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA);
    virtual ParamID VST3_CALL getParameterId() = 0;
    virtual int32_t VST3_CALL getPointCount() = 0;
    virtual tresult VST3_CALL getPoint(int32_t index, int32_t& sampleOffset, ParamValue& value) = 0;
    virtual tresult VST3_CALL addPoint(int32_t sampleOffset, ParamValue value, int32_t& index) = 0;

protected:
    ~IParamValueQueue() = default;
};

class IParameterChanges : public FUnknown
{
public:
    static constexpr Uid iid = MakeUid(0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D);
    virtual int32_t VST3_CALL getParameterCount() = 0;
    // The index runs over the parameters changed in this block, from 0 to getParameterCount() - 1;
    // which parameter a queue belongs to comes from its getParameterId.
    virtual IParamValueQueue* VST3_CALL getParameterData(int32_t index) = 0;
    virtual IParamValueQueue* VST3_CALL addParameterData(const ParamID& id, int32_t& index) = 0;

protected:
    ~IParameterChanges() = default;
};

// ---- events ----

struct NoteOnEvent
{
    int16_t channel;
    int16_t pitch;
    float tuning;
    float velocity;
    int32_t length;
    int32_t noteId;
};

struct NoteOffEvent
{
    int16_t channel;
    int16_t pitch;
    float velocity;
    int32_t noteId;
    float tuning;
};

// Copying the event copies the pointer and not the bytes, so keeping the data past the call that
// delivered it needs a copy of its own. The text pointers of the events below work the same way.
struct DataEvent
{
    uint32_t size;
    uint32_t type;
    const uint8_t* bytes;
};

struct PolyPressureEvent
{
    int16_t channel;
    int16_t pitch;
    float pressure;
    int32_t noteId;
};

struct NoteExpressionValueEvent
{
    uint32_t typeId;
    int32_t noteId;
    double value;
};

struct NoteExpressionTextEvent
{
    uint32_t typeId;
    int32_t noteId;
    uint32_t textLen;
    const TChar* text;
};

struct ChordEvent
{
    int16_t root;
    int16_t bassNote;
    int16_t mask;
    uint16_t textLen;
    const TChar* text;
};

struct ScaleEvent
{
    int16_t root;
    int16_t mask;
    uint16_t textLen;
    const TChar* text;
};

// A MIDI message with no event type of its own, as a plug-in sends it to the host.
struct LegacyMidiCcOutEvent
{
    uint8_t controlNumber; // 0 ... 127 a control change, or one of the numbers below
    int8_t channel;
    // MIDI data bytes have seven bits, so 0 ... 127 fits the signed type. A pitch bend of 8192,
    // the centre, goes out as value 0 and value2 64, since 64 * 128 + 0 = 8192.
    int8_t value;
    int8_t value2;
};

// LegacyMidiCcOutEvent::controlNumber beyond the control changes.
enum ControllerNumbers : uint8_t
{
    kAfterTouch = 128,        // value: the channel pressure
    kPitchBend = 129,         // value: low 7 bits, value2: high 7 bits
    kCtrlProgramChange = 130, // value: the program
    kCtrlPolyPressure = 131,  // value: the key, value2: the pressure
    kCtrlQuarterFrame = 132
};

// `type` selects the union member to read and must be set along with it. sampleOffset counts from
// the start of the block the event list belongs to.
struct Event
{
    enum EventFlags : uint16_t
    {
        kIsLive = 1 << 0
    };
    enum EventTypes : uint16_t
    {
        kNoteOnEvent = 0,
        kNoteOffEvent = 1,
        kDataEvent = 2,
        kPolyPressureEvent = 3,
        kNoteExpressionValueEvent = 4,
        kNoteExpressionTextEvent = 5,
        kChordEvent = 6,
        kScaleEvent = 7,
        kLegacyMidiCcOutEvent = 65535
    };
    int32_t busIndex;
    int32_t sampleOffset;
    TQuarterNotes ppqPosition;
    uint16_t flags;
    uint16_t type;
    union
    {
        NoteOnEvent noteOn;
        NoteOffEvent noteOff;
        DataEvent data;
        PolyPressureEvent polyPressure;
        NoteExpressionValueEvent noteExpressionValue;
        NoteExpressionTextEvent noteExpressionText;
        ChordEvent chord;
        ScaleEvent scale;
        LegacyMidiCcOutEvent midiCCOut;
    };
};

class IEventList : public FUnknown
{
public:
    static constexpr Uid iid = MakeUid(0x3A2C4214, 0x346349FE, 0xB2C4F397, 0xB9695A44);
    virtual int32_t VST3_CALL getEventCount() = 0;
    virtual tresult VST3_CALL getEvent(int32_t index, Event& event) = 0;
    virtual tresult VST3_CALL addEvent(Event& event) = 0;

protected:
    ~IEventList() = default;
};

// Everything for one block. `inputs` and `outputs` point to numInputs and numOutputs records, one
// per bus. The change lists, event lists and context are optional, so test each for null. A host
// may also send a call with numSamples 0 just to deliver parameter changes.
struct ProcessData
{
    int32_t processMode;
    int32_t symbolicSampleSize;
    int32_t numSamples;
    int32_t numInputs;
    int32_t numOutputs;
    AudioBusBuffers* inputs;
    AudioBusBuffers* outputs;
    IParameterChanges* inputParameterChanges;
    IParameterChanges* outputParameterChanges;
    IEventList* inputEvents;
    IEventList* outputEvents;
    ProcessContext* processContext;
};

class IAudioProcessor : public FUnknown
{
public:
    static constexpr Uid iid = MakeUid(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);
    virtual tresult VST3_CALL setBusArrangements(SpeakerArrangement* inputs, int32_t numIns,
                                                 SpeakerArrangement* outputs, int32_t numOuts) = 0;
    virtual tresult VST3_CALL getBusArrangement(int32_t direction, int32_t index,
                                                SpeakerArrangement& arr) = 0;
    // A yes is kResultTrue, which is 0, and a no is kResultFalse, which is 1: compare with the
    // constant, because a plain truth test reads the answer backwards.
    virtual tresult VST3_CALL canProcessSampleSize(int32_t symbolicSampleSize) = 0;
    virtual uint32_t VST3_CALL getLatencySamples() = 0;
    virtual tresult VST3_CALL setupProcessing(ProcessSetup& setup) = 0;
    virtual tresult VST3_CALL setProcessing(TBool state) = 0;
    // Runs on the host's audio thread against a deadline, so an implementation must not wait on
    // locks, files or memory allocation.
    virtual tresult VST3_CALL process(ProcessData& data) = 0;
    virtual uint32_t VST3_CALL getTailSamples() = 0;

protected:
    ~IAudioProcessor() = default;
};

// Which fields of the process context the processor reads.
class IProcessContextRequirements : public FUnknown
{
public:
    static constexpr Uid iid = MakeUid(0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0);
    // A separate numbering from ProcessContext::state: tempo is bit 6 here and bit 10 there. These
    // bits ask for fields; the host's state bits tell which ones came.
    enum Flags : uint32_t
    {
        kNeedSystemTime = 1 << 0,
        kNeedContinousTime = 1 << 1,
        kNeedProjectTimeMusic = 1 << 2,
        kNeedBarPositionMusic = 1 << 3,
        kNeedCycleMusic = 1 << 4,
        kNeedSamplesToNextClock = 1 << 5,
        kNeedTempo = 1 << 6,
        kNeedTimeSignature = 1 << 7,
        kNeedChord = 1 << 8,
        kNeedFrameRate = 1 << 9,
        kNeedTransportState = 1 << 10
    };
    virtual uint32_t VST3_CALL getProcessContextRequirements() = 0;

protected:
    ~IProcessContextRequirements() = default;
};

// ---- the edit controller ----

struct ParameterInfo
{
    enum ParameterFlags : int32_t
    {
        kNoFlags = 0,
        kCanAutomate = 1 << 0,
        kIsReadOnly = 1 << 1,
        kIsWrapAround = 1 << 2,
        kIsList = 1 << 3,
        kIsHidden = 1 << 4,
        kIsProgramChange = 1 << 15,
        kIsBypass = 1 << 16
    };
    ParamID id;
    String128 title;
    String128 shortTitle;
    String128 units;
    // 0 means a continuous parameter; otherwise it is the number of steps between values, one less
    // than the values themselves: 3 gives four, at normalized 0, 1/3, 2/3 and 1.
    int32_t stepCount;
    ParamValue defaultNormalizedValue;
    UnitID unitId;
    int32_t flags;
};

// IComponentHandler::restartComponent
enum RestartFlags : int32_t
{
    kReloadComponent = 1 << 0,
    kIoChanged = 1 << 1,
    kParamValuesChanged = 1 << 2,
    kLatencyChanged = 1 << 3,
    kParamTitlesChanged = 1 << 4,
    kMidiCCAssignmentChanged = 1 << 5
};

class IComponentHandler : public FUnknown
{
public:
    static constexpr Uid iid = MakeUid(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);
    // One user gesture is beginEdit, the performEdit calls as the value moves, then endEdit for
    // the same id, which lets the host record it as one automation pass.
    virtual tresult VST3_CALL beginEdit(ParamID id) = 0;
    virtual tresult VST3_CALL performEdit(ParamID id, ParamValue valueNormalized) = 0;
    virtual tresult VST3_CALL endEdit(ParamID id) = 0;
    virtual tresult VST3_CALL restartComponent(int32_t flags) = 0;

protected:
    ~IComponentHandler() = default;
};

class IPlugView;

// The name createView is asked for.
constexpr const char* kEditorViewType = "editor";

class IEditController : public IPluginBase
{
public:
    static constexpr Uid iid = MakeUid(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);
    // Receives the stream written by the component's getState, so that the controller's parameters
    // show the processor's values.
    virtual tresult VST3_CALL setComponentState(IBStream* state) = 0;
    // The controller's own state. IComponent declares setState and getState with identical
    // signatures, so in a class deriving from both, one override answers both interfaces and can't
    // tell which was called.
    virtual tresult VST3_CALL setState(IBStream* state) = 0;
    virtual tresult VST3_CALL getState(IBStream* state) = 0;
    virtual int32_t VST3_CALL getParameterCount() = 0;
    // Takes a position, 0 to getParameterCount() - 1; the methods below that name a parameter take
    // the ParamID found in its record, which needn't equal the position.
    virtual tresult VST3_CALL getParameterInfo(int32_t paramIndex, ParameterInfo& info) = 0;
    // `string` is room for a String128, though the pointer type doesn't say so: write at most 128
    // TChars with the terminator.
    virtual tresult VST3_CALL getParamStringByValue(ParamID id, ParamValue valueNormalized,
                                                    TChar* string) = 0;
    virtual tresult VST3_CALL getParamValueByString(ParamID id, TChar* string,
                                                    ParamValue& valueNormalized) = 0;
    virtual ParamValue VST3_CALL normalizedParamToPlain(ParamID id, ParamValue valueNormalized) = 0;
    virtual ParamValue VST3_CALL plainParamToNormalized(ParamID id, ParamValue plainValue) = 0;
    virtual ParamValue VST3_CALL getParamNormalized(ParamID id) = 0;
    virtual tresult VST3_CALL setParamNormalized(ParamID id, ParamValue value) = 0;
    virtual tresult VST3_CALL setComponentHandler(IComponentHandler* handler) = 0;
    virtual IPlugView* VST3_CALL createView(FIDString name) = 0;

protected:
    ~IEditController() = default;
};

// ---- units and program lists ----

constexpr UnitID kRootUnitId = 0;
// 0 is the root unit's id, so absence needs a value outside the ids: the root names -1 as its
// parent.
constexpr UnitID kNoParentUnitId = -1;
constexpr ProgramListID kNoProgramListId = -1;

struct UnitInfo
{
    UnitID id;
    UnitID parentUnitId;
    String128 name;
    ProgramListID programListId;
};

struct ProgramListInfo
{
    ProgramListID id;
    String128 name;
    int32_t programCount;
};

class IUnitInfo : public FUnknown
{
public:
    static constexpr Uid iid = MakeUid(0x3D4BD6B5, 0x913A4FD2, 0xA886E768, 0xA5EB92C1);
    virtual int32_t VST3_CALL getUnitCount() = 0;
    virtual tresult VST3_CALL getUnitInfo(int32_t unitIndex, UnitInfo& info) = 0;
    virtual int32_t VST3_CALL getProgramListCount() = 0;
    virtual tresult VST3_CALL getProgramListInfo(int32_t listIndex, ProgramListInfo& info) = 0;
    virtual tresult VST3_CALL getProgramName(ProgramListID listId, int32_t programIndex, TChar* name) = 0;
    virtual tresult VST3_CALL getProgramInfo(ProgramListID listId, int32_t programIndex,
                                             const char* attributeId, TChar* attributeValue) = 0;
    virtual tresult VST3_CALL hasProgramPitchNames(ProgramListID listId, int32_t programIndex) = 0;
    virtual tresult VST3_CALL getProgramPitchName(ProgramListID listId, int32_t programIndex,
                                                  int16_t midiPitch, TChar* name) = 0;
    virtual UnitID VST3_CALL getSelectedUnit() = 0;
    virtual tresult VST3_CALL selectUnit(UnitID unitId) = 0;
    virtual tresult VST3_CALL getUnitByBus(int32_t type, int32_t direction, int32_t busIndex, int32_t channel,
                                           UnitID& unitId) = 0;
    // With a programIndex below 0 the first argument is a unit id, otherwise a program list id.
    virtual tresult VST3_CALL setUnitProgramData(int32_t listOrUnitId, int32_t programIndex,
                                                 IBStream* data) = 0;

protected:
    ~IUnitInfo() = default;
};

// ---- the host ----

class IHostApplication : public FUnknown
{
public:
    static constexpr Uid iid = MakeUid(0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5);
    virtual tresult VST3_CALL getName(TChar* name) = 0;
    virtual tresult VST3_CALL createInstance(char* cid, char* iid, void** object) = 0;

protected:
    ~IHostApplication() = default;
};

// ---- the editor's view ----

constexpr const char* kPlatformTypeHWND = "HWND";
constexpr const char* kPlatformTypeX11EmbedWindowID = "X11EmbedWindowID";

// Edges and not a size: width is right - left, so left 100 and right 500 make 400.
struct ViewRect
{
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

class IPlugFrame;

class IPlugView : public FUnknown
{
public:
    static constexpr Uid iid = MakeUid(0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29);
    virtual tresult VST3_CALL isPlatformTypeSupported(FIDString type) = 0;
    // What `parent` holds depends on `type`: an HWND, or for X11 the window's id carried in the
    // pointer value, which is no address and must not be dereferenced.
    virtual tresult VST3_CALL attached(void* parent, FIDString type) = 0;
    virtual tresult VST3_CALL removed() = 0;
    virtual tresult VST3_CALL onWheel(float distance) = 0;
    virtual tresult VST3_CALL onKeyDown(TChar key, int16_t keyCode, int16_t modifiers) = 0;
    virtual tresult VST3_CALL onKeyUp(TChar key, int16_t keyCode, int16_t modifiers) = 0;
    virtual tresult VST3_CALL getSize(ViewRect* size) = 0;
    virtual tresult VST3_CALL onSize(ViewRect* newSize) = 0;
    virtual tresult VST3_CALL onFocus(TBool state) = 0;
    virtual tresult VST3_CALL setFrame(IPlugFrame* frame) = 0;
    virtual tresult VST3_CALL canResize() = 0;
    virtual tresult VST3_CALL checkSizeConstraint(ViewRect* rect) = 0;

protected:
    ~IPlugView() = default;
};

class IPlugFrame : public FUnknown
{
public:
    static constexpr Uid iid = MakeUid(0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3);
    // The view's request for a new size; the host answers by resizing its window and calling the
    // view's onSize, so layout belongs there.
    virtual tresult VST3_CALL resizeView(IPlugView* view, ViewRect* newSize) = 0;

protected:
    ~IPlugFrame() = default;
};

// On Linux the host's frame also runs the view's file descriptors and timers on the
// host's user-interface thread.
class IEventHandler : public FUnknown
{
public:
    static constexpr Uid iid = MakeUid(0x561E65C9, 0x13A0496F, 0x813A2C35, 0x654D7983);
    virtual void VST3_CALL onFDIsSet(int fd) = 0;

protected:
    ~IEventHandler() = default;
};

class ITimerHandler : public FUnknown
{
public:
    static constexpr Uid iid = MakeUid(0x10BDD94F, 0x41424774, 0x821FAD8F, 0xECA72CA9);
    virtual void VST3_CALL onTimer() = 0;

protected:
    ~ITimerHandler() = default;
};

// Reached by queryInterface on the IPlugFrame. Handlers stay registered until they are taken out
// by the same pointer, so a view must unregister its own before they are destroyed, or the loop
// would call a dead object.
class IRunLoop : public FUnknown
{
public:
    static constexpr Uid iid = MakeUid(0x18C35366, 0x97764F1A, 0x9C5B8385, 0x7A871389);
    virtual tresult VST3_CALL registerEventHandler(IEventHandler* handler, int fd) = 0;
    virtual tresult VST3_CALL unregisterEventHandler(IEventHandler* handler) = 0;
    virtual tresult VST3_CALL registerTimer(ITimerHandler* handler, uint64_t milliseconds) = 0;
    virtual tresult VST3_CALL unregisterTimer(ITimerHandler* handler) = 0;

protected:
    ~IRunLoop() = default;
};

// ---- the module's entry points ----

// GetPluginFactory: the factory, with a reference for the caller.
using GetFactoryProc = IPluginFactory*(VST3_CALL*)();
// Linux: ModuleEntry (the module's handle) once after loading, ModuleExit before unloading.
using ModuleEntryProc = bool(VST3_CALL*)(void* sharedLibraryHandle);
using ModuleExitProc = bool(VST3_CALL*)();
// Windows: InitDll after loading, ExitDll before unloading.
using InitDllProc = bool(VST3_CALL*)();
using ExitDllProc = bool(VST3_CALL*)();

// ---- layout checks ----

static_assert(sizeof(PFactoryInfo) == 452);
static_assert(sizeof(PClassInfo) == 116);
static_assert(sizeof(PClassInfo2) == 440);
static_assert(sizeof(PClassInfoW) == 696);
static_assert(sizeof(BusInfo) == 276);
static_assert(sizeof(ProcessSetup) == 24);
static_assert(sizeof(AudioBusBuffers) == 24);
// The last field ends at byte 108; the struct rounds up to 112 because its 64-bit members need a
// multiple of 8.
static_assert(sizeof(ProcessContext) == 112);
static_assert(offsetof(ProcessContext, tempo) == 72 && offsetof(ProcessContext, samplesToNextClock) == 104);
// The header fields end at byte 20, and the union's 8-byte alignment moves it to 24. The union
// takes 24 bytes on both pointer widths, for different reasons: on 64 bits NoteExpressionTextEvent
// fills 24, on 32 bits the 20 bytes of NoteOnEvent are rounded up.
static_assert(sizeof(Event) == 48 && offsetof(Event, noteOn) == 24);
// Five int32_t take 20 bytes. 8-byte pointers then need four bytes of padding, 20 + 4 + 7 * 8 =
// 80; 4-byte ones need none, 20 + 7 * 4 = 48.
static_assert(sizeof(ProcessData) == 20 + (sizeof(void*) == 8 ? 4 : 0) + 7 * sizeof(void*));
static_assert(sizeof(ParameterInfo) == 792 && offsetof(ParameterInfo, defaultNormalizedValue) == 776);
static_assert(sizeof(UnitInfo) == 268);
static_assert(sizeof(ProgramListInfo) == 264);
static_assert(sizeof(ViewRect) == 16);

} // namespace vst3

/*
 * Hosts a VST 3 plug-in inside the calling process. Load opens the module, creates the component,
 * processor and controller and connects them; the destructor takes them down again with the module
 * last. Setup has to succeed before audio is processed. Queued parameters and events wait in the
 * input lists until the next Process or ProcessDouble, which share RunProcess; what the plug-in
 * sends back is gathered by CollectOutputs and piles up until ClearReceived. Parameter, program
 * and editor calls go to the controller, private queries to the component.
 */
#include "tools/hosting/Vst3Host.h"

#include "host/vst3/Vst3Private.h"
#include "host/vst3/Vst3Text.h"
#include "tools/hosting/ModuleLoader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

namespace hosting
{

namespace
{

using namespace ::vst3;
namespace fs = std::filesystem;

#ifdef _WIN32
constexpr const char* kPlatformType = kPlatformTypeHWND;
#if INTPTR_MAX == INT64_MAX
constexpr const char* kArchitectureFolder = "x86_64-win";
#else
constexpr const char* kArchitectureFolder = "x86-win";
#endif
// Under Windows the binary carries the same suffix as its bundle:
// Foo.vst3/Contents/x86_64-win/Foo.vst3.
constexpr const char* kBinarySuffix = ".vst3";
#else
constexpr const char* kPlatformType = kPlatformTypeX11EmbedWindowID;
#if defined(__x86_64__)
constexpr const char* kArchitectureFolder = "x86_64-linux";
#elif defined(__aarch64__)
constexpr const char* kArchitectureFolder = "aarch64-linux";
#else
constexpr const char* kArchitectureFolder = "i386-linux";
#endif
constexpr const char* kBinarySuffix = ".so";
#endif

// Asks an object for another of its interfaces. A successful queryInterface adds a reference, so
// whoever receives the pointer owes it a Release; a null object or a refusal gives null.
template <typename I> I* Query(FUnknown* object)
{
    if (!object) return nullptr;
    void* answer = nullptr;
    if (object->queryInterface(UidBytes(I::iid), &answer) != kResultOk) return nullptr;
    return static_cast<I*>(answer);
}

// Takes the pointer by reference and nulls it, so releasing the same member a second time does
// nothing.
template <typename I> void Release(I*& object)
{
    if (object) object->release();
    object = nullptr;
}

int MidiByte(double unit)
{
    return static_cast<int>(std::lround(std::clamp(unit, 0.0, 1.0) * 127.0));
}

} // namespace

// Turns a bundle folder into the path of the binary in it: on 64-bit x86 Linux "/plugins/Foo.vst3"
// gives "/plugins/Foo.vst3/Contents/x86_64-linux/Foo.so". A path that is no directory, including
// one that does not exist, comes back unchanged, which lets a caller name the binary directly and
// leaves a wrong path for OpenModule to report.
std::string Vst3BinaryOf(const std::string& bundle)
{
    std::error_code error;
    if (!fs::is_directory(bundle, error)) return bundle;
    fs::path path(bundle);
    // Without this step "Foo.vst3/" would have an empty file name, and the stem used for the
    // binary's name would be empty too.
    if (path.filename().empty()) path = path.parent_path(); // a trailing separator
    return (path / "Contents" / kArchitectureFolder / (path.stem().string() + kBinarySuffix)).string();
}

std::unique_ptr<HostedVst3> HostedVst3::Load(const std::string& bundle, std::string* error)
{
    auto fail = [&](const std::string& message) -> std::unique_ptr<HostedVst3>
    {
        if (error) *error = message;
        return nullptr;
    };
    const std::string binary = Vst3BinaryOf(bundle);
    std::string message;
    void* module = OpenModule(binary, &message);
    if (!module) return fail(message);

    std::unique_ptr<HostedVst3> host(new HostedVst3());
    // From here on the host owns the module, so each early return below runs the destructor, which
    // releases whatever has been created so far and unloads the binary.
    host->mModule = module;
    // Clearing a vector keeps its capacity, so collecting does not reallocate until more than 4096
    // entries of one kind have piled up between two ClearReceived calls.
    host->mReceivedMidi.reserve(4096);
    host->mReceivedEvents.reserve(4096);
    host->mOutputChanges.reserve(4096);
#ifdef _WIN32
    // The entry function is optional: a missing symbol is accepted, and only one that exists and
    // returns false ends the load.
    if (auto init = reinterpret_cast<InitDllProc>(FindSymbol(module, "InitDll")); init && !init())
        return fail(binary + ": InitDll failed");
#else
    if (auto entry = reinterpret_cast<ModuleEntryProc>(FindSymbol(module, "ModuleEntry"));
        entry && !entry(module))
        return fail(binary + ": ModuleEntry failed");
#endif
    auto getFactory = reinterpret_cast<GetFactoryProc>(FindSymbol(module, "GetPluginFactory"));
    if (!getFactory) return fail(binary + " has no VST 3 entry point (GetPluginFactory)");
    host->mFactory = getFactory();
    if (!host->mFactory) return fail(binary + ": GetPluginFactory returned no factory");

    // The factory's facts, in each of its versions.
    PFactoryInfo factoryInfo{};
    if (host->mFactory->getFactoryInfo(&factoryInfo) == kResultOk)
    {
        // The length is bounded by the field's size because a text that fills its array need not
        // end in a null character.
        host->mFactoryFacts.vendor.assign(factoryInfo.vendor,
                                          strnlen(factoryInfo.vendor, sizeof factoryInfo.vendor));
        host->mFactoryFacts.url.assign(factoryInfo.url, strnlen(factoryInfo.url, sizeof factoryInfo.url));
        host->mFactoryFacts.email.assign(factoryInfo.email,
                                         strnlen(factoryInfo.email, sizeof factoryInfo.email));
        host->mFactoryFacts.flags = factoryInfo.flags;
    }
    IPluginFactory2* factory2 = Query<IPluginFactory2>(host->mFactory);
    IPluginFactory3* factory3 = Query<IPluginFactory3>(host->mFactory);
    // The host context is handed over before any class is instantiated, so the plug-in has it by
    // the time the component is created.
    if (factory3) factory3->setHostContext(&host->mApplication);
    const int32_t classes = host->mFactory->countClasses();
    for (int32_t i = 0; i < classes; ++i)
    {
        Vst3ClassFacts facts;
        PClassInfo info{};
        // A class that cannot be described is left out, so a position in the facts can differ from
        // the factory's index. Creation below goes by class id and does not depend on it.
        if (host->mFactory->getClassInfo(i, &info) != kResultOk) continue;
        // A class id is 16 raw bytes that may include zeros, so it is copied as memory and not as
        // a string.
        std::memcpy(facts.cid.bytes, info.cid, 16);
        facts.cardinality = info.cardinality;
        facts.category.assign(info.category, strnlen(info.category, sizeof info.category));
        facts.name.assign(info.name, strnlen(info.name, sizeof info.name));
        PClassInfo2 info2{};
        if (factory2 && factory2->getClassInfo2(i, &info2) == kResultOk)
        {
            facts.hasInfo2 = true;
            facts.classFlags = info2.classFlags;
            facts.subCategories.assign(info2.subCategories,
                                       strnlen(info2.subCategories, sizeof info2.subCategories));
            facts.vendor.assign(info2.vendor, strnlen(info2.vendor, sizeof info2.vendor));
            facts.version.assign(info2.version, strnlen(info2.version, sizeof info2.version));
            facts.sdkVersion.assign(info2.sdkVersion, strnlen(info2.sdkVersion, sizeof info2.sdkVersion));
        }
        PClassInfoW infoW{};
        if (factory3 && factory3->getClassInfoUnicode(i, &infoW) == kResultOk)
        {
            facts.hasUnicodeInfo = true;
            facts.unicodeName = FromUtf16(infoW.name, 64);
            facts.unicodeVendor = FromUtf16(infoW.vendor, 64);
        }
        host->mFactoryFacts.classes.push_back(facts);
    }
    // Everything wanted from the two newer interfaces has been copied into the facts, so their
    // references can go; mFactory itself is kept until the destructor.
    Release(factory2);
    Release(factory3);

    // The component of the first audio module class, its processor and its controller.
    const auto audioModule =
        std::find_if(host->mFactoryFacts.classes.begin(), host->mFactoryFacts.classes.end(),
                     [](const Vst3ClassFacts& c) { return c.category == kAudioModuleClass; });
    if (audioModule == host->mFactoryFacts.classes.end())
        return fail(binary + ": the factory has no audio module class");
    void* object = nullptr;
    if (host->mFactory->createInstance(UidBytes(audioModule->cid), UidBytes(IComponent::iid), &object) !=
            kResultOk ||
        !object)
        return fail(binary + ": the audio module class made no component");
    // The instance was requested under IComponent's id, so the returned pointer already has that
    // type and a plain cast is enough.
    host->mComponent = static_cast<IComponent*>(object);
    if (host->mComponent->initialize(&host->mApplication) != kResultOk)
        return fail(binary + ": the component did not initialise");
    host->mProcessor = Query<IAudioProcessor>(host->mComponent);
    if (!host->mProcessor) return fail(binary + ": the component is no audio processor");
    // A plug-in may implement component and controller in one object. The query then succeeds and
    // mSingleObject records it, because that object has already been initialised through the
    // component and must not be initialised or terminated a second time.
    host->mController = Query<IEditController>(host->mComponent);
    host->mSingleObject = host->mController != nullptr;
    if (!host->mController)
    {
        // Otherwise the component names the class of a separate controller. That object needs its
        // own initialize, and the outcome is kept so that the destructor terminates it only if
        // initialize succeeded.
        char cid[16] = {};
        object = nullptr;
        if (host->mComponent->getControllerClassId(cid) == kResultOk &&
            host->mFactory->createInstance(cid, UidBytes(IEditController::iid), &object) == kResultOk &&
            object)
        {
            host->mController = static_cast<IEditController*>(object);
            host->mControllerInitialized = host->mController->initialize(&host->mApplication) == kResultOk;
        }
    }
    if (!host->mController) return fail(binary + ": no edit controller");
    // Edits reported through the handler collect in its toProcessor list, which RunProcess empties
    // into the next process call.
    host->mController->setComponentHandler(&host->mHandler);
    // May be null, as a controller need not offer units; ProgramLists then returns an empty list.
    host->mUnits = Query<IUnitInfo>(host->mController);

    // Buses as a DAW connects an instrument: stereo out, MIDI in and out.
    SpeakerArrangement stereo = Speaker::kStereo;
    // The answers to these four calls are not examined, so a plug-in without event buses, for
    // example, still loads.
    host->mProcessor->setBusArrangements(nullptr, 0, &stereo, 1);
    host->mComponent->activateBus(kAudio, kOutput, 0, 1);
    host->mComponent->activateBus(kEvent, kInput, 0, 1);
    host->mComponent->activateBus(kEvent, kOutput, 0, 1);
    // The controller starts from the component's state.
    vst3host::MemoryStream state;
    if (host->mComponent->getState(&state) == kResultOk)
    {
        // Writing moved the stream's position, so it is rewound for the controller to read from
        // the first byte.
        state.position = 0;
        host->mController->setComponentState(&state);
    }
    return host;
}

// Order matters here: the editor closes and processing stops while the controller and component
// still live, every interface is released before the factory, and the module goes last because the
// code of all these objects lies inside it. Load can fail half way, hence the tests for null.
HostedVst3::~HostedVst3()
{
    CloseEditor();
    if (mActive) Deactivate();
    // Detached first, so that the controller keeps no pointer to a handler that is about to
    // disappear with this host.
    if (mController) mController->setComponentHandler(nullptr);
    Release(mUnits);
    // In the single-object case the component's terminate below covers the controller as well.
    if (mController && !mSingleObject && mControllerInitialized) mController->terminate();
    Release(mController);
    Release(mProcessor);
    if (mComponent) mComponent->terminate();
    Release(mComponent);
    Release(mFactory);
    if (mModule)
    {
#ifdef _WIN32
        if (auto exit = reinterpret_cast<ExitDllProc>(FindSymbol(mModule, "ExitDll"))) exit();
#else
        if (auto exit = reinterpret_cast<ModuleExitProc>(FindSymbol(mModule, "ModuleExit"))) exit();
#endif
        CloseModule(mModule);
    }
}

// Prepares the processor for a rate, largest block and sample size, and may be called again to
// change them. VST 3 accepts setupProcessing only while the component is inactive, so a running
// one is deactivated first. The first refusal returns false with mActive still false, although the
// new values have already been stored.
bool HostedVst3::Setup(double sampleRate, int maxBlock, int32_t sampleSize, int32_t processMode)
{
    if (mActive) Deactivate();
    ProcessSetup setup{processMode, sampleSize, maxBlock, sampleRate};
    mSampleRate = sampleRate;
    mMaxBlock = maxBlock;
    mSetupSampleSize = sampleSize;
    mCallProcessMode = processMode;
    if (mProcessor->canProcessSampleSize(sampleSize) != kResultTrue) return false;
    if (mProcessor->setupProcessing(setup) != kResultOk) return false;
    if (mComponent->setActive(1) != kResultOk) return false;
    mProcessor->setProcessing(1);
    mActive = true;
    return true;
}

// Undoes Setup in reverse: processing stops before the component is made inactive.
void HostedVst3::Deactivate()
{
    mProcessor->setProcessing(0);
    mComponent->setActive(0);
    mActive = false;
}

// Rebuilds the time information for the coming block from mSamplePosition, at a fixed 120 bpm in
// 4/4. At 48000 Hz, position 132000 is 2.75 seconds, which makes 5.5 quarter notes and a bar start
// at floor(5.5 / 4) * 4 = 4.
void HostedVst3::FillContext(int frames)
{
    (void)frames;
    mContext = ProcessContext{};
    mContext.sampleRate = mSampleRate;
    mContext.projectTimeSamples = mSamplePosition;
    mContext.continousTimeSamples = mSamplePosition;
    // In this mode the plug-in gets the rate and the sample positions, but no tempo, bar or
    // playing flag.
    if (mTransport == Transport::NoMusicalFields) return;
    mContext.state = ProcessContext::kTempoValid | ProcessContext::kProjectTimeMusicValid |
                     ProcessContext::kBarPositionValid | ProcessContext::kTimeSigValid |
                     ProcessContext::kContTimeValid;
    if (mTransport == Transport::Playing) mContext.state |= ProcessContext::kPlaying;
    mContext.tempo = 120.0;
    mContext.projectTimeMusic =
        mSampleRate > 0.0 ? mSamplePosition / mSampleRate * 2.0 : 0.0; // two beats a second
    mContext.barPositionMusic = std::floor(mContext.projectTimeMusic / 4.0) * 4.0;
    mContext.timeSigNumerator = 4;
    mContext.timeSigDenominator = 4;
}

// The shared body of both process calls; the size of Sample decides at compile time which buffer
// pointer of the bus is filled. The caller must have run Setup with the same sample size, pass no
// more frames than its maxBlock and supply mOutputChannels channel pointers.
template <typename Sample> void HostedVst3::RunProcess(Sample** outputs, int frames, int32_t sampleSize)
{
    // Edits the host took from the controller go to the processor first, as a DAW's do.
    for (const auto& [id, value] : mHandler.toProcessor) mInputChanges.Add(id, value);
    mHandler.toProcessor.clear();

    AudioBusBuffers bus{};
    bus.numChannels = mOutputChannels;
    if constexpr (sizeof(Sample) == sizeof(float))
        bus.channelBuffers32 = reinterpret_cast<float**>(outputs);
    else
        bus.channelBuffers64 = reinterpret_cast<double**>(outputs);
    ProcessData data{};
    data.processMode = mCallProcessMode;
    data.symbolicSampleSize = sampleSize;
    data.numSamples = frames;
    data.numInputs = 0;
    data.numOutputs = 1;
    data.outputs = &bus;
    data.inputParameterChanges = &mInputChanges;
    data.outputParameterChanges = &mOutputChangeList;
    data.inputEvents = &mInputEvents;
    data.outputEvents = &mOutputEvents;
    FillContext(frames);
    // FillContext has run in any case; NoContext only withholds the pointer, to present a host
    // that supplies no context at all.
    data.processContext = mTransport == Transport::NoContext ? nullptr : &mContext;
    // The output lists are emptied before the call so that they hold this block's answers only.
    // The input lists are emptied after it, so that what was queued reaches exactly one block.
    mOutputChangeList.Clear();
    mOutputEvents.events.clear();
    mProcessor->process(data);
    mInputChanges.Clear();
    mInputEvents.events.clear();
    CollectOutputs();
    // A call with zero frames still passes on parameters and events but leaves the position where
    // it was.
    if (frames > 0) mSamplePosition += frames;
}

void HostedVst3::Process(float** outputs, int frames)
{
    RunProcess(outputs, frames, kSample32);
}

void HostedVst3::ProcessDouble(double** outputs, int frames)
{
    RunProcess(outputs, frames, kSample64);
}

// Appends one block's output to the received lists. Every event is kept in its original form, and
// those with a MIDI equivalent are also translated to bytes; the `continue` branches skip that
// second step. Offsets stay relative to the block that produced them.
void HostedVst3::CollectOutputs()
{
    for (const Event& event : mOutputEvents.events)
    {
        mReceivedEvents.push_back(event);
        Vst3MidiEvent midi;
        midi.offset = event.sampleOffset;
        switch (event.type)
        {
        case Event::kNoteOnEvent:
            // A note-on for pitch 60 on channel 2 with velocity 0.5 becomes the bytes 0x92, 60,
            // 64.
            midi = {event.sampleOffset, static_cast<uint8_t>(0x90 | (event.noteOn.channel & 0x0F)),
                    static_cast<uint8_t>(event.noteOn.pitch & 0x7F),
                    static_cast<uint8_t>(MidiByte(event.noteOn.velocity))};
            break;
        case Event::kNoteOffEvent:
            midi = {event.sampleOffset, static_cast<uint8_t>(0x80 | (event.noteOff.channel & 0x0F)),
                    static_cast<uint8_t>(event.noteOff.pitch & 0x7F),
                    static_cast<uint8_t>(MidiByte(event.noteOff.velocity))};
            break;
        case Event::kPolyPressureEvent:
            midi = {event.sampleOffset, static_cast<uint8_t>(0xA0 | (event.polyPressure.channel & 0x0F)),
                    static_cast<uint8_t>(event.polyPressure.pitch & 0x7F),
                    static_cast<uint8_t>(MidiByte(event.polyPressure.pressure))};
            break;
        case Event::kLegacyMidiCcOutEvent:
        {
            const LegacyMidiCcOutEvent& cc = event.midiCCOut;
            const uint8_t channel = static_cast<uint8_t>(cc.channel & 0x0F);
            const uint8_t value = static_cast<uint8_t>(cc.value & 0x7F);
            const uint8_t value2 = static_cast<uint8_t>(cc.value2 & 0x7F);
            // Numbers below 128 are ordinary MIDI controllers. VST 3 puts channel pressure, pitch
            // bend, program change and poly pressure above them, and each gets its own status byte
            // here. Pitch bend carries its low seven bits in value and the high seven in value2,
            // so a centred bend is 0, 64.
            if (cc.controlNumber < 128)
                midi = {event.sampleOffset, static_cast<uint8_t>(0xB0 | channel), cc.controlNumber, value};
            else if (cc.controlNumber == kAfterTouch)
                midi = {event.sampleOffset, static_cast<uint8_t>(0xD0 | channel), value, 0};
            else if (cc.controlNumber == kPitchBend)
                midi = {event.sampleOffset, static_cast<uint8_t>(0xE0 | channel), value, value2};
            else if (cc.controlNumber == kCtrlProgramChange)
                midi = {event.sampleOffset, static_cast<uint8_t>(0xC0 | channel), value, 0};
            else if (cc.controlNumber == kCtrlPolyPressure)
                midi = {event.sampleOffset, static_cast<uint8_t>(0xA0 | channel), value, value2};
            else
                continue;
            break;
        }
        default:
            continue;
        }
        mReceivedMidi.push_back(midi);
    }
    // Goes by the list's `used` count and flattens the queues: three points for one parameter
    // become three entries with the same id.
    for (int32_t q = 0; q < mOutputChangeList.used; ++q)
    {
        const vst3host::ParamValueQueue& queue = mOutputChangeList.queues[q];
        for (int32_t p = 0; p < queue.count; ++p)
            mOutputChanges.push_back({queue.id, queue.offsets[p], queue.values[p]});
    }
}

void HostedVst3::ClearReceived()
{
    mReceivedMidi.clear();
    mReceivedEvents.clear();
    mOutputChanges.clear();
}

// Holds the change for the next process call; offset is the sample position inside that block.
void HostedVst3::QueueParameter(ParamID id, double value, int32_t offset)
{
    mInputChanges.Add(id, value, offset);
}

void HostedVst3::QueueEvent(const Event& event)
{
    // addEvent takes a reference to a modifiable event, so the caller's constant one is copied
    // first.
    Event copy = event;
    mInputEvents.addEvent(copy);
}

// The counterpart of the translation in CollectOutputs: MIDI bytes become VST 3 events for the
// next process call. Velocity and pressure are divided by 127, so a byte of 64 sent through here
// and back through MidiByte is 64 again.
void HostedVst3::QueueMidi(const std::vector<Vst3MidiEvent>& events)
{
    for (const Vst3MidiEvent& midi : events)
    {
        Event event{};
        event.busIndex = 0;
        event.sampleOffset = midi.offset;
        const int16_t channel = static_cast<int16_t>(midi.status & 0x0F);
        switch (midi.status >> 4)
        {
        case 0x9:
            event.type = Event::kNoteOnEvent;
            // The -1 is VST 3's mark for a note without an id, so note-offs are matched by channel
            // and pitch; the tuning and length are left at zero.
            event.noteOn =
                NoteOnEvent{channel, static_cast<int16_t>(midi.data1), 0.0f, midi.data2 / 127.0f, 0, -1};
            break;
        case 0x8:
            event.type = Event::kNoteOffEvent;
            event.noteOff =
                NoteOffEvent{channel, static_cast<int16_t>(midi.data1), midi.data2 / 127.0f, -1, 0.0f};
            break;
        case 0xA:
            event.type = Event::kPolyPressureEvent;
            event.polyPressure =
                PolyPressureEvent{channel, static_cast<int16_t>(midi.data1), midi.data2 / 127.0f, -1};
            break;
        default:
        {
            event.type = Event::kLegacyMidiCcOutEvent;
            LegacyMidiCcOutEvent cc{};
            cc.channel = static_cast<int8_t>(channel);
            // The first data byte is the value for every message here except a control change,
            // where it is the controller number and the second byte is the value. The bytes 0xE3,
            // 0, 64 thus become a pitch bend on channel 3 with value 0 and value2 64.
            cc.value = static_cast<int8_t>(midi.data1 & 0x7F);
            switch (midi.status >> 4)
            {
            case 0xB:
                cc.controlNumber = midi.data1 & 0x7F;
                cc.value = static_cast<int8_t>(midi.data2 & 0x7F);
                break;
            case 0xC:
                cc.controlNumber = kCtrlProgramChange;
                break;
            case 0xD:
                cc.controlNumber = kAfterTouch;
                break;
            case 0xE:
                cc.controlNumber = kPitchBend;
                cc.value2 = static_cast<int8_t>(midi.data2 & 0x7F);
                break;
            default:
                // This continues the outer loop over the messages, so QueueEvent is not reached; a
                // status below 0x80 ends up here as well.
                continue; // no event for system messages
            }
            event.midiCCOut = cc;
            break;
        }
        }
        QueueEvent(event);
    }
}

int HostedVst3::ParameterCount()
{
    return mController->getParameterCount();
}

// Copies the controller's description into plain strings and numbers. On false *facts has not been
// touched.
bool HostedVst3::ParameterInfo(int index, Vst3ParameterFacts* facts)
{
    ::vst3::ParameterInfo info{};
    if (mController->getParameterInfo(index, info) != kResultOk) return false;
    facts->id = info.id;
    facts->title = FromUtf16(info.title);
    facts->shortTitle = FromUtf16(info.shortTitle);
    facts->units = FromUtf16(info.units);
    facts->stepCount = info.stepCount;
    facts->defaultNormalized = info.defaultNormalizedValue;
    facts->unitId = info.unitId;
    facts->flags = info.flags;
    return true;
}

std::string HostedVst3::StringByValue(ParamID id, double normalized)
{
    String128 text{};
    if (mController->getParamStringByValue(id, normalized, text) != kResultOk) return "(none)";
    return FromUtf16(text);
}

// Lets the plug-in parse a text as a parameter value. The result may be null when only the answer
// matters, and it is not written on failure.
bool HostedVst3::ValueByString(ParamID id, const std::string& text, double* normalized)
{
    String128 wide{};
    CopyToUtf16(text.c_str(), wide, kStringSize);
    double value = 0.0;
    if (mController->getParamValueByString(id, wide, value) != kResultOk) return false;
    if (normalized) *normalized = value;
    return true;
}

double HostedVst3::GetNormalized(ParamID id)
{
    return mController->getParamNormalized(id);
}

// Sets the controller's value only; for the processor to follow, the change has to be queued with
// QueueParameter.
bool HostedVst3::SetNormalized(ParamID id, double value)
{
    return mController->setParamNormalized(id, value) == kResultOk;
}

std::vector<HostedVst3::ProgramList> HostedVst3::ProgramLists()
{
    std::vector<ProgramList> lists;
    if (!mUnits) return lists;
    for (int32_t i = 0; i < mUnits->getProgramListCount(); ++i)
    {
        ProgramListInfo info{};
        if (mUnits->getProgramListInfo(i, info) != kResultOk) continue;
        ProgramList list;
        list.id = info.id;
        list.name = FromUtf16(info.name);
        for (int32_t p = 0; p < info.programCount; ++p)
        {
            String128 name{};
            // A name that cannot be read still takes a place in the list, so that an index in
            // `programs` remains the program's number.
            list.programs.push_back(mUnits->getProgramName(info.id, p, name) == kResultOk ? FromUtf16(name)
                                                                                          : "(none)");
        }
        lists.push_back(list);
    }
    return lists;
}

// Finds the first parameter flagged as a program change. Its step count is one less than the
// number of values it can take, so 128 programs give 127. Either result pointer may be null.
bool HostedVst3::ProgramParameter(ParamID* id, int* steps)
{
    for (int i = 0; i < ParameterCount(); ++i)
    {
        Vst3ParameterFacts facts;
        if (!ParameterInfo(i, &facts) || (facts.flags & ::vst3::ParameterInfo::kIsProgramChange) == 0)
            continue;
        if (id) *id = facts.id;
        if (steps) *steps = facts.stepCount;
        return true;
    }
    return false;
}

// An empty result stands for a refusal as well as for a component that wrote nothing.
std::vector<uint8_t> HostedVst3::GetState()
{
    vst3host::MemoryStream stream;
    if (mComponent->getState(&stream) != kResultOk) return {};
    return stream.data;
}

// Component and controller each get their own stream, because reading the first one moves its
// position. The controller receives the state even when the component refused it, and the return
// value speaks for the component alone.
bool HostedVst3::SetState(const std::vector<uint8_t>& bytes, int32_t piece)
{
    vst3host::MemoryStream stream(bytes);
    stream.piece = piece;
    const bool taken = mComponent->setState(&stream) == kResultOk;
    vst3host::MemoryStream copy(bytes);
    copy.piece = piece;
    mController->setComponentState(&copy);
    return taken;
}

std::vector<uint8_t> HostedVst3::GetControllerState()
{
    vst3host::MemoryStream stream;
    // An empty vector remains a valid answer from a controller that stores nothing, so a refusal
    // needs a value of its own.
    if (mController->getState(&stream) != kResultOk) return {0xFF}; // not a state anybody writes
    return stream.data;
}

bool HostedVst3::SetControllerState(const std::vector<uint8_t>& bytes)
{
    vst3host::MemoryStream stream(bytes);
    return mController->setState(&stream) == kResultOk;
}

bool HostedVst3::QueryPlayReport(PlayReport* report)
{
    *report = PlayReport{};
    // The size is filled in before the query, and the reset above keeps numbers from an earlier
    // call out of the report when the plug-in lacks the interface.
    report->size = static_cast<int32_t>(sizeof(PlayReport));
    IPrivateQuery* query = Query<IPrivateQuery>(mComponent);
    if (!query) return false;
    const bool answered = query->query(kPlayReportVendor, kPlayReportQuery, report) == 1;
    query->release();
    return answered;
}

std::vector<uint32_t> HostedVst3::QueryEditorPicture(int width, int height)
{
    if (width <= 0 || height <= 0) return {};
    IPrivateQuery* query = Query<IPrivateQuery>(mComponent);
    if (!query) return {};
    // Both factors are widened before multiplying, so the product is not computed in int. The
    // plug-in draws straight into this vector, one 32-bit value per pixel, during the query below.
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
    EditorPicture picture;
    picture.pixels = pixels.data();
    picture.size = static_cast<int32_t>(sizeof(EditorPicture));
    picture.width = width;
    picture.height = height;
    const bool answered = query->query(kPlayReportVendor, kEditorPictureQuery, &picture) == 1;
    query->release();
    if (!answered) return {};
    return pixels;
}

// Opens the plug-in's view in the given parent window, closing an earlier view first. The frame is
// set before attaching, so the view can already reach its host while it is being attached.
bool HostedVst3::OpenEditor(void* parent)
{
    CloseEditor();
    mView = mController->createView(kEditorViewType);
    if (!mView) return false;
    if (mView->isPlatformTypeSupported(kPlatformType) != kResultTrue ||
        mView->setFrame(&mFrame) != kResultOk || mView->attached(parent, kPlatformType) != kResultOk)
    {
        // The view was not attached, so it is dropped without the removed() call that CloseEditor
        // makes.
        mView->setFrame(nullptr);
        Release(mView);
        return false;
    }
    return true;
}

// Does nothing without a view, which lets OpenEditor and the destructor call it unconditionally.
// The view is detached from its parent window before it loses its frame and its last reference
// here.
void HostedVst3::CloseEditor()
{
    if (!mView) return;
    mView->removed();
    mView->setFrame(nullptr);
    Release(mView);
}

bool HostedVst3::EditorSize(int* width, int* height)
{
    if (!mView) return false;
    ViewRect rect{};
    if (mView->getSize(&rect) != kResultOk) return false;
    // The view reports edges, not a size: left 10 and right 810 make a width of 800.
    if (width) *width = rect.right - rect.left;
    if (height) *height = rect.bottom - rect.top;
    return true;
}

} // namespace hosting

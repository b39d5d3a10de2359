/*
 * Runs a VST 2 plug-in inside this process. Load opens the module and obtains the effect record
 * from its entry point; after that most requests go out through Dispatch, and the plug-in's own
 * calls arrive in HostCallback, which finds the instance and passes them to Answer. Both
 * directions share the instance's state: the process calls advance the sample position that time
 * requests report, and the stored rate and block size answer the plug-in's questions. Load does
 * not open the plug-in, so the caller goes on with Open, the rate and block size, and Resume
 * before processing. Once closed, the record is dropped and requests yield zeros or empty results.
 */
#include "tools/hosting/VstHost.h"

#include "tools/hosting/ModuleLoader.h"

#include <cstring>

namespace hosting
{

namespace
{

using EntryProc = VstEffectRecord* (*)(VstDispatcherProc hostCallback);

// The instance whose entry point is running: its record is not known yet.
thread_local HostedPlugin* sLoading = nullptr;

constexpr int kTextBufferSize = 256;

} // namespace

std::unique_ptr<HostedPlugin> HostedPlugin::Load(const std::string& path, std::string* error)
{
    std::string message;
    void* module = OpenModule(path, &message);
    if (!module)
    {
        if (error) *error = message;
        return nullptr;
    }
    void* entry = FindSymbol(module, "VSTPluginMain");
    // Older VST 2 plug-ins export their entry point as main, so that name is tried second.
    if (!entry) entry = FindSymbol(module, "main");
    if (!entry)
    {
        if (error) *error = path + " has no VST 2 entry point (VSTPluginMain or main)";
        // No instance owns the module yet, so it is closed by hand; once mModule is set below, the
        // destructor does it.
        CloseModule(module);
        return nullptr;
    }

    std::unique_ptr<HostedPlugin> plugin(new HostedPlugin());
    plugin->mModule = module;
    plugin->mReceivedMidi.reserve(4096); // the callback appends without allocating in process calls
    plugin->mAutomations.reserve(1024);

    // Plug-ins call the host from within their entry point, before there is a record to identify
    // them by. Being thread-local, the pointer keeps loads on different threads apart.
    sLoading = plugin.get();
    VstEffectRecord* effect = reinterpret_cast<EntryProc>(entry)(&HostedPlugin::HostCallback);
    sLoading = nullptr;
    // On failure mEffect is still null, so the destructor's Close sends nothing to the plug-in.
    if (!effect || effect->magic != vst2::kEffectMagic || !effect->dispatcher)
    {
        if (error) *error = path + ": the entry point returned no VST 2 effect";
        return nullptr; // the destructor unloads the module
    }
    // The way back from a record to its instance: HostCallback reads this field on later calls.
    effect->hostReserved1 = reinterpret_cast<intptr_t>(plugin.get());
    plugin->mEffect = effect;
    return plugin;
}

HostedPlugin::~HostedPlugin()
{
    // The dispatcher's code lives in the module, so the plug-in has to be closed before the module
    // is unloaded.
    Close();
    CloseModule(mModule);
}

intptr_t HostedPlugin::Dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    // Makes requests harmless after Close: they answer 0, which the text getters turn into an
    // empty string.
    if (!mEffect) return 0;
    return mEffect->dispatcher(mEffect, opcode, index, value, ptr, opt);
}

void HostedPlugin::Open()
{
    Dispatch(vst2::Op::Open);
}

void HostedPlugin::Close()
{
    CloseWith(0, 0, nullptr, 0.0f);
}

// Closes the plug-in with arguments of the caller's choice and returns its answer. With
// suspendFirst false a running plug-in gets the close without being stopped first. A second call
// finds no record and returns 0.
intptr_t HostedPlugin::CloseWith(int32_t index, intptr_t value, void* ptr, float opt, bool suspendFirst)
{
    if (!mEffect) return 0;
    if (mResumed && suspendFirst) Suspend();
    mResumed = false;
    const intptr_t answer = Dispatch(vst2::Op::Close, index, value, ptr, opt);
    // A VST 2 plug-in frees its effect on the close request, so the pointer must not be used
    // again. It stays set during the request, so callbacks made from there are still answered in
    // full.
    mEffect = nullptr;
    return answer;
}

void HostedPlugin::SetSampleRate(double rate)
{
    // Stored before the request, so a plug-in that asks for the rate while handling it hears the
    // new one. The request itself carries a float; the full double is kept for time info.
    mSampleRate = rate;
    Dispatch(vst2::Op::SetSampleRate, 0, 0, nullptr, static_cast<float>(rate));
}

void HostedPlugin::SetBlockSize(int frames)
{
    mBlockSize = frames;
    Dispatch(vst2::Op::SetBlockSize, 0, frames);
}

void HostedPlugin::Resume()
{
    // Switched on first, then told that processing starts; Suspend undoes the two in reverse
    // order.
    Dispatch(vst2::Op::MainsChanged, 0, 1);
    Dispatch(vst2::Op::StartProcess);
    mResumed = true;
}

void HostedPlugin::Suspend()
{
    Dispatch(vst2::Op::StopProcess);
    Dispatch(vst2::Op::MainsChanged, 0, 0);
    mResumed = false;
}

void HostedPlugin::Process(float** inputs, float** outputs, int frames)
{
    if (!mEffect || !mEffect->processReplacing) return;
    // Set only around the call, so a plug-in asking for its process level from inside hears
    // realtime.
    mInProcess = true;
    mEffect->processReplacing(mEffect, inputs, outputs, frames);
    mInProcess = false;
    // Advanced after the call, so time requests made during it see the block's first sample: in
    // the third call of 512 frames that is 1024, if counting began at 0.
    if (frames > 0) mTime.samplePos += frames;
}

void HostedPlugin::ProcessDouble(double** inputs, double** outputs, int frames)
{
    if (!CanProcessDouble()) return;
    mInProcess = true;
    mEffect->processDoubleReplacing(mEffect, inputs, outputs, frames);
    mInProcess = false;
    if (frames > 0) mTime.samplePos += frames;
}

bool HostedPlugin::CanProcessDouble() const
{
    // Both are required: the function pointer and the flag by which the plug-in declares double
    // precision.
    return mEffect && mEffect->processDoubleReplacing && (mEffect->flags & vst2::Flag::CanDoubleReplace);
}

int HostedPlugin::NumParams() const
{
    return mEffect ? mEffect->numParams : 0;
}
int HostedPlugin::NumPrograms() const
{
    return mEffect ? mEffect->numPrograms : 0;
}
int HostedPlugin::NumInputs() const
{
    return mEffect ? mEffect->numInputs : 0;
}
int HostedPlugin::NumOutputs() const
{
    return mEffect ? mEffect->numOutputs : 0;
}
int32_t HostedPlugin::Flags() const
{
    return mEffect ? mEffect->flags : 0;
}
int32_t HostedPlugin::UniqueID() const
{
    return mEffect ? mEffect->uniqueID : 0;
}
int32_t HostedPlugin::Version() const
{
    return mEffect ? mEffect->version : 0;
}
int HostedPlugin::InitialDelay() const
{
    return mEffect ? mEffect->initialDelay : 0;
}

std::string HostedPlugin::Text(int32_t opcode, int32_t index)
{
    char buffer[kTextBufferSize] = {};
    // The request tells the plug-in nothing about the buffer's size, so it is larger than the
    // short texts of VST 2 need.
    Dispatch(opcode, index, 0, buffer);
    buffer[kTextBufferSize - 1] = '\0';
    return buffer;
}

std::string HostedPlugin::EffectName()
{
    return Text(vst2::Op::GetEffectName, 0);
}
std::string HostedPlugin::Vendor()
{
    return Text(vst2::Op::GetVendorString, 0);
}
std::string HostedPlugin::Product()
{
    return Text(vst2::Op::GetProductString, 0);
}
int32_t HostedPlugin::VendorVersion()
{
    return static_cast<int32_t>(Dispatch(vst2::Op::GetVendorVersion));
}
int32_t HostedPlugin::VstVersion()
{
    return static_cast<int32_t>(Dispatch(vst2::Op::GetVstVersion));
}
int32_t HostedPlugin::Category()
{
    return static_cast<int32_t>(Dispatch(vst2::Op::GetPlugCategory));
}

intptr_t HostedPlugin::CanDo(const char* text)
{
    char buffer[kTextBufferSize] = {};
    // The dispatcher takes a non-const pointer, so the text is copied. At most 255 characters go
    // into the zeroed buffer, which leaves the last byte as terminator.
    std::strncpy(buffer, text ? text : "", kTextBufferSize - 1);
    return Dispatch(vst2::Op::CanDo, 0, 0, buffer);
}

bool HostedPlugin::EditorRect(int* width, int* height)
{
    VstRectRecord* rect = nullptr;
    // The plug-in stores the address of its own rectangle in our pointer; if it stores none, the
    // pointer stays null and the size is unknown.
    Dispatch(vst2::Op::EditGetRect, 0, 0, &rect);
    if (!rect) return false;
    if (width) *width = rect->right - rect->left;
    if (height) *height = rect->bottom - rect->top;
    return true;
}

float HostedPlugin::GetParameter(int index) const
{
    if (!mEffect || !mEffect->getParameter) return 0.0f;
    return mEffect->getParameter(mEffect, index);
}

void HostedPlugin::SetParameter(int index, float value)
{
    if (mEffect && mEffect->setParameter) mEffect->setParameter(mEffect, index, value);
}

std::string HostedPlugin::ParamName(int index)
{
    return Text(vst2::Op::GetParamName, index);
}
std::string HostedPlugin::ParamLabel(int index)
{
    return Text(vst2::Op::GetParamLabel, index);
}
std::string HostedPlugin::ParamDisplay(int index)
{
    return Text(vst2::Op::GetParamDisplay, index);
}

int HostedPlugin::Program()
{
    return static_cast<int>(Dispatch(vst2::Op::GetProgram));
}

void HostedPlugin::SetProgram(int index)
{
    // The begin and end requests bracket the change, and the program number travels in the value
    // argument, not in the index.
    Dispatch(vst2::Op::BeginSetProgram);
    Dispatch(vst2::Op::SetProgram, 0, index);
    Dispatch(vst2::Op::EndSetProgram);
}

std::string HostedPlugin::ProgramName(int index)
{
    return Text(vst2::Op::GetProgramNameIndexed, index);
}
std::string HostedPlugin::CurrentProgramName()
{
    return Text(vst2::Op::GetProgramName, 0);
}

void HostedPlugin::SetProgramName(const std::string& name)
{
    char buffer[kTextBufferSize] = {};
    // strncpy adds no terminator to a name it cuts; the zeroed rest of the buffer supplies it.
    std::strncpy(buffer, name.c_str(), vst2::kMaxProgramNameLength);
    Dispatch(vst2::Op::SetProgramName, 0, 0, buffer);
}

std::vector<uint8_t> HostedPlugin::GetChunk(bool program)
{
    void* data = nullptr;
    // Index 1 asks for the current program alone, 0 for the whole bank. The plug-in answers with
    // the size and a pointer to its own memory, which is copied below before another request can
    // change it.
    const intptr_t size = Dispatch(vst2::Op::GetChunk, program ? 1 : 0, 0, &data);
    if (size <= 0 || !data) return {};
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    return std::vector<uint8_t>(bytes, bytes + size);
}

bool HostedPlugin::SetChunk(const std::vector<uint8_t>& data, bool program)
{
    // The plug-in gets its own copy to read from, as a host hands over project data.
    std::vector<uint8_t> copy = data;
    // The size goes in the value argument, and empty data is sent as a null pointer with size 0.
    // Any answer other than 0 counts as accepted.
    return Dispatch(vst2::Op::SetChunk, program ? 1 : 0, static_cast<intptr_t>(copy.size()),
                    copy.empty() ? nullptr : copy.data()) != 0;
}

bool HostedPlugin::QueryPlayReport(PlayReport* report)
{
    *report = PlayReport{};
    report->size = static_cast<int32_t>(sizeof(PlayReport));
    // Success is an answer of exactly 1; a closed plug-in gives 0, and the report then keeps its
    // defaults with the size filled in.
    return Dispatch(vst2::Op::VendorSpecific, kPlayReportVendor, kPlayReportQuery, report) == 1;
}

std::vector<uint32_t> HostedPlugin::QueryEditorPicture(int width, int height)
{
    if (width <= 0 || height <= 0) return {};
    // Widened before multiplying: 50000 by 50000 is 2500000000, too much for a 32-bit int.
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
    EditorPicture picture;
    picture.pixels = pixels.data();
    picture.size = static_cast<int32_t>(sizeof(EditorPicture));
    picture.width = width;
    picture.height = height;
    // The plug-in draws straight into the vector's memory; without an answer of 1 the pixels are
    // discarded and the result is empty.
    if (Dispatch(vst2::Op::VendorSpecific, kPlayReportVendor, kEditorPictureQuery, &picture) != 1) return {};
    return pixels;
}

void HostedPlugin::SendMidi(const std::vector<MidiEvent>& events)
{
    // Sized in full before addresses are taken, because growing later would move the records the
    // list points to. Records and list are members since a VST 2 plug-in may read them until the
    // following process call.
    mOutgoing.assign(events.size(), VstMidiEventRecord{});
    // Raw bytes for the header plus a pointer per event, so 3 events add 24 bytes on a 64-bit
    // system.
    mOutgoingList.assign(sizeof(VstEventList) + sizeof(VstEventRecord*) * events.size(), 0);
    auto* list = reinterpret_cast<VstEventList*>(mOutgoingList.data());
    list->numEvents = static_cast<int32_t>(events.size());
    for (size_t i = 0; i < events.size(); ++i)
    {
        VstMidiEventRecord& e = mOutgoing[i];
        e.type = vst2::EventType::Midi;
        e.byteSize = static_cast<int32_t>(sizeof(VstMidiEventRecord));
        // Frames from the start of the next block, so the events have to be sent before the
        // process call they belong to.
        e.deltaFrames = events[i].offset;
        e.midiData[0] = static_cast<char>(events[i].status);
        e.midiData[1] = static_cast<char>(events[i].data1);
        e.midiData[2] = static_cast<char>(events[i].data2);
        SetEventListEntry(list, static_cast<int32_t>(i), reinterpret_cast<VstEventRecord*>(&e));
    }
    Dispatch(vst2::Op::ProcessEvents, 0, 0, list);
}

intptr_t HostedPlugin::HostCallback(VstEffectRecord* effect, int32_t opcode, int32_t index, intptr_t value,
                                    void* ptr, float opt)
{
    HostedPlugin* host = nullptr;
    // The field is still empty while the entry point runs, and some callbacks come with no record
    // at all; both cases fall through to sLoading.
    if (effect && effect->hostReserved1)
    {
        auto* candidate = reinterpret_cast<HostedPlugin*>(effect->hostReserved1);
        if (candidate->mTag == kTag) host = candidate;
    }
    if (!host) host = sLoading;
    // Answered even without an instance, as plug-ins commonly ask for the version first and give
    // up when they get 0.
    if (opcode == vst2::HostOp::Version) return vst2::kInterfaceVersion;
    if (!host) return 0;
    return host->Answer(opcode, index, value, ptr, opt);
}

intptr_t HostedPlugin::Answer(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    namespace H = vst2::HostOp;
    switch (opcode)
    {
    case H::Automate:
        mAutomations.push_back({index, opt});
        return 0;
    case H::CurrentId:
        // While the plug-in is loading there is no record yet, so the id is 0.
        return mEffect ? mEffect->uniqueID : 0;
    case H::Idle:
        return 0;
    case H::GetTime:
    {
        ++mTimeRequests;
        // The mask is only recorded; the same fields are filled whatever the plug-in asked for.
        mLastTimeMask = value;
        if (mTransport == Transport::NoTimeInfo) return 0;
        mTime.sampleRate = mSampleRate;
        mTime.tempo = 120.0;
        // At 44100 Hz, sample 88200 is second 2 and so quarter note 4.0. A rate of 0 gives
        // position 0 instead of a division by zero.
        mTime.ppqPos = mSampleRate > 0.0 ? mTime.samplePos / mSampleRate * 2.0 : 0.0; // two beats a second
        // Start of the current bar of four quarters: 9.5 / 4 = 2.375 is cut to 2, and the bar
        // starts at 8.0.
        mTime.barStartPos = static_cast<double>(static_cast<int64_t>(mTime.ppqPos / 4.0)) * 4.0;
        mTime.timeSigNumerator = 4;
        mTime.timeSigDenominator = 4;
        mTime.flags = vst2::TimeFlag::PpqPosValid | vst2::TimeFlag::TempoValid | vst2::TimeFlag::BarsValid |
                      vst2::TimeFlag::TimeSigValid;
        if (mTransport == Transport::Playing) mTime.flags |= vst2::TimeFlag::TransportPlaying;
        // Points into this instance, so the next time request overwrites what the plug-in reads
        // here.
        return reinterpret_cast<intptr_t>(&mTime);
    }
    case H::ProcessEvents:
    {
        const auto* list = static_cast<const VstEventList*>(ptr);
        if (!list) return 0;
        for (int32_t i = 0; i < list->numEvents; ++i)
        {
            const VstEventRecord* event = EventListEntry(list, i);
            // Other event types, such as sysex, are skipped; the list is still reported as
            // handled.
            if (!event || event->type != vst2::EventType::Midi) continue;
            const auto* midi = reinterpret_cast<const VstMidiEventRecord*>(event);
            mReceivedMidi.push_back({midi->deltaFrames, static_cast<uint8_t>(midi->midiData[0]),
                                     static_cast<uint8_t>(midi->midiData[1]),
                                     static_cast<uint8_t>(midi->midiData[2])});
        }
        return 1;
    }
    case H::IOChanged:
        return 1;
    case H::SizeWindow:
        return 0;
    case H::GetSampleRate:
        // The answer is an integer, so a fraction of the rate is cut off; the time info carries
        // the exact value.
        return static_cast<intptr_t>(mSampleRate);
    case H::GetBlockSize:
        return mBlockSize;
    case H::GetCurrentProcessLevel:
        // An offline render is offline throughout; otherwise realtime inside process calls.
        if (mOffline) return vst2::ProcessLevel::Offline;
        return mInProcess ? vst2::ProcessLevel::Realtime : vst2::ProcessLevel::User;
    case H::GetAutomationState:
        return 1; // automation off
    case H::GetVendorString:
        if (ptr) std::strcpy(static_cast<char*>(ptr), "Veldtrane");
        return ptr ? 1 : 0;
    case H::GetProductString:
        if (ptr) std::strcpy(static_cast<char*>(ptr), "zorvelt host");
        return ptr ? 1 : 0;
    case H::GetVendorVersion:
        return 1;
    case H::CanDo:
    {
        const char* text = static_cast<const char*>(ptr);
        if (!text) return 0;
        for (const char* yes : {"sendVstEvents", "sendVstMidiEvent", "sendVstTimeInfo", "receiveVstEvents",
                                "receiveVstMidiEvent", "supplyIdle"})
            if (std::strcmp(text, yes) == 0) return 1;
        // In VST 2 a 0 means "don't know", where a definite no would be -1.
        return 0;
    }
    case H::GetLanguage:
        return 1; // English
    case H::UpdateDisplay:
        return 1;
    // Accepted but not recorded; only the automated values themselves end up in mAutomations.
    case H::BeginEdit:
    case H::EndEdit:
        return 1;
    default:
        return 0;
    }
}

} // namespace hosting

/*
 * Connects a plug-in instance to a VST2 host through the C record the host holds. The static entry
 * points find the binding with Of, take the instance's mutex, and pass the call to Dispatch,
 * ProcessFloat, ProcessDouble or the parameter methods, while open, close and idle of the editor
 * go to DispatchEditor without the lock. In the other direction the instance calls the binding to
 * send MIDI, report parameter changes and ask about the transport. Outgoing MIDI collects in a
 * queue that is flushed to the host after a block. Exceptions are caught at the entry points, so
 * none unwinds into the host.
 */
#include "host/vst2/VstBinding.h"

#include "host/IGraphics.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#endif

using Binding = VstBinding;

namespace
{

// Writes at most maxChars characters of text and a terminator into a host buffer.
void CopyToHost(void* ptr, const char* text, int maxChars)
{
    // The buffer must have room for maxChars + 1 bytes, as the terminator comes on top of the
    // limit. A null text gives an empty string, and strnlen keeps a long or unterminated text from
    // being read past maxChars.
    if (!ptr) return;
    char* out = static_cast<char*>(ptr);
    const size_t length = text ? strnlen(text, static_cast<size_t>(maxChars)) : 0;
    if (length > 0) std::memcpy(out, text, length);
    out[length] = '\0';
}

// A pointer-sized integer a host could have made from a real pointer: none lies in the
// lowest or the highest 64 KiB of the address space (never mapped on Linux or Windows),
// and on 64-bit systems user memory has no negative address. The speaker-arrangement
// call carries a pointer in its value.
bool PlausiblePointer(intptr_t value)
{
    // For example, 0xFFFF is refused here, and 0x10002 passes here but fails the alignment test
    // below with 4-byte alignment; 0x10004 passes both.
    if (value > -0x10000 && value < 0x10000) return false;
#if INTPTR_MAX == INT64_MAX
    if (value < 0) return false;
#endif
    // The records read through it hold 32-bit fields.
    if ((static_cast<uintptr_t>(value) & (alignof(int32_t) - 1)) != 0) return false;
#ifdef _WIN32
    // A large-address-aware 32-bit host on 64-bit Windows has user memory above 2 GiB,
    // so there the sign says nothing; Windows can tell whether the record is readable.
    MEMORY_BASIC_INFORMATION region;
    if (VirtualQuery(reinterpret_cast<const void*>(value), &region, sizeof region) == 0) return false;
    const DWORD readable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                           PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    if (region.State != MEM_COMMIT || (region.Protect & readable) == 0 || (region.Protect & PAGE_GUARD) != 0)
        return false;
    const uintptr_t regionEnd = reinterpret_cast<uintptr_t>(region.BaseAddress) + region.RegionSize;
    // A record that begins in a readable region but runs past its end is refused, since only this
    // one region was queried.
    if (regionEnd - static_cast<uintptr_t>(value) < sizeof(VstSpeakerArrangementHead)) return false;
#endif
    return true;
}

// Picks the calls that Dispatcher runs without the instance lock. EditGetRect is not among them
// and goes through Dispatch under the lock.
bool IsEditorOpcode(int32_t opcode)
{
    return opcode == vst2::Op::EditOpen || opcode == vst2::Op::EditClose || opcode == vst2::Op::EditIdle;
}

bool Equals(const void* ptr, const char* text)
{
    // A can-do string longer than any we know cannot match; read no further than that.
    return ptr && std::strncmp(static_cast<const char*>(ptr), text, 64) == 0;
}

} // namespace

// ---- the binding ----

VstEffectRecord* VstBinding::Create(std::unique_ptr<IPlugBase> plug, VstHostCallback host)
{
    // The binding takes over the instance and lives until the host sends Close. The host gets a
    // pointer to a record inside the binding, so that pointer dies with it.
    if (!plug) return nullptr;
    VstBinding* binding = new VstBinding(plug.release(), host, true);
    return binding->Record();
}

// Channel counts are clamped to kMaxChannels because the scratch buffers and the pointer arrays in
// the process functions have exactly that many entries. All channels count as connected until the
// host sets a speaker arrangement.
VstBinding::VstBinding(IPlugBase* plug, VstHostCallback host, bool ownsPlug)
    : mPlug(plug), mOwnsPlug(ownsPlug), mHost(host),
      mNumInputs(std::clamp(mPlug->NInChannels(), 0, kMaxChannels)),
      mNumOutputs(std::clamp(mPlug->NOutChannels(), 0, kMaxChannels)), mConnectedInputs(mNumInputs),
      mConnectedOutputs(mNumOutputs)
{
    mRecord.magic = vst2::kEffectMagic;
    mRecord.dispatcher = &VstBinding::Dispatcher;
    mRecord.processAccumulating = &VstBinding::ProcessAccumulating;
    mRecord.setParameter = &VstBinding::SetParameter;
    mRecord.getParameter = &VstBinding::GetParameter;
    mRecord.processReplacing = &VstBinding::ProcessReplacing;
    mRecord.processDoubleReplacing = &VstBinding::ProcessDoubleReplacing;
    mRecord.ioRatio = 1.0f;
    // Of goes from the record back to the binding through this pointer, so it has to be set before
    // the host sees the record.
    mRecord.object = this;
    mPlug->SetHost(this);
    // Gives the process functions buffers to work with even if the host never sends SetBlockSize.
    ReserveScratch(IPlugBase::kInitialBlockSize);
    RefreshRecord();
}

VstBinding::~VstBinding()
{
    // The instance goes first; nothing it does on the way may reach a binding half gone.
    mPlug->SetHost(nullptr);
    if (mOwnsPlug) delete mPlug;
}

// Refreshes first, so the caller sees the instance's present counts, flags and latency instead of
// those from construction.
VstEffectRecord* VstBinding::Record()
{
    RefreshRecord();
    return &mRecord;
}

// Without a host to ask, the transport counts as running, the same answer as for a host that gives
// no time information.
bool VstBinding::IsHostPlaying()
{
    if (!mHost) return true;
    const intptr_t answer =
        mHost(&mRecord, vst2::HostOp::GetTime, 0, vst2::TimeFlag::kMusicalFields, nullptr, 0.0f);
    const VstTimeRecord* time = reinterpret_cast<const VstTimeRecord*>(answer);
    // No time information, or none of the musical fields: the transport counts as running.
    if (!time || (time->flags & vst2::TimeFlag::kMusicalFields) == 0) return true;
    // The playing bit is trusted only after the test above has shown that the host filled in at
    // least one of the requested fields.
    return (time->flags & vst2::TimeFlag::TransportPlaying) != 0;
}

bool VstBinding::IsRenderingOffline()
{
    if (!mHost) return false;
    return mHost(&mRecord, vst2::HostOp::GetCurrentProcessLevel, 0, 0, nullptr, 0.0f) ==
           vst2::ProcessLevel::Offline;
}

// The queue is guarded by the same mutex the process entry points hold, so a message cannot slip
// in from another thread while FlushMidi builds its list.
void VstBinding::SendMidiMsg(const IMidiMsg& msg)
{
    MutexLock lock(&mPlug->Mutex());
    if (mMidiCount >= kMidiQueueSize) return; // full until the next process call: dropped
    VstMidiEventRecord& event = mMidiOut[mMidiCount++];
    // Slots are used again after a flush, so the old event is wiped before the fields are set.
    event = VstMidiEventRecord{};
    event.type = vst2::EventType::Midi;
    event.byteSize = static_cast<int32_t>(sizeof(VstMidiEventRecord));
    event.deltaFrames = msg.mOffset;
    event.midiData[0] = static_cast<char>(msg.mStatus);
    event.midiData[1] = static_cast<char>(msg.mData1);
    event.midiData[2] = static_cast<char>(msg.mData2);
}

// Indexes outside the range of host parameters are not reported, as the host knows parameters by
// the count in the record.
void VstBinding::InformHostOfParamChange(int idx, double normalizedValue)
{
    if (!mHost || idx < 0 || idx >= mPlug->NHostParams()) return;
    mHost(&mRecord, vst2::HostOp::Automate, idx, 0, nullptr, static_cast<float>(normalizedValue));
}

// Worked out from the instance at each refresh. Both replace flags are set unconditionally because
// ProcessReplacing and ProcessDoubleReplacing are always in the record.
int32_t Binding::Flags() const
{
    int32_t flags = vst2::Flag::CanReplace | vst2::Flag::CanDoubleReplace;
    if (mPlug->LegalIO(1, 1)) flags |= vst2::Flag::CanMono;
    if (mPlug->DoesStateChunks()) flags |= vst2::Flag::ProgramChunks;
    if (mPlug->IsInstrument()) flags |= vst2::Flag::IsSynth;
    // Announced only when the editor can really open a window.
    if (mPlug->GetGUI() && mPlug->GetGUI()->CanOpenWindow()) flags |= vst2::Flag::HasEditor;
    return flags;
}

void Binding::RefreshRecord()
{
    mRecord.numPrograms = mPlug->NPresets();
    mRecord.numParams = mPlug->NHostParams();
    // These are the fixed channel counts, not the connected ones: a speaker arrangement changes
    // what the process functions read and write, not what the record announces.
    mRecord.numInputs = mNumInputs;
    mRecord.numOutputs = mNumOutputs;
    mRecord.flags = Flags();
    mRecord.initialDelay = mPlug->GetLatency();
    mRecord.uniqueID = mPlug->GetUniqueID();
    mRecord.version = mPlug->GetEffectVersion();
}

// Guards the entry points against a foreign or stale record. The last test compares addresses, so
// a bytewise copy of the record, with the right magic and object, is still refused.
VstBinding* Binding::Of(VstEffectRecord* effect)
{
    if (!effect || effect->magic != vst2::kEffectMagic || !effect->object) return nullptr;
    VstBinding* binding = static_cast<VstBinding*>(effect->object);
    if (&binding->mRecord != effect) return nullptr;
    return binding;
}

// Buffers only grow: a request no larger than mScratchFrames returns at once. Blocks above
// kMaxScratchFrames need no bigger buffers, because the process functions split them into pieces.
void Binding::ReserveScratch(int frames)
{
    frames = std::clamp(frames, 1, kMaxScratchFrames);
    if (frames <= mScratchFrames) return;
    try
    {
        for (int c = 0; c < kMaxChannels; ++c)
        {
            mInScratch[c].assign(static_cast<size_t>(frames), 0.0);
            mOutScratch[c].assign(static_cast<size_t>(frames), 0.0);
        }
        // Set only once every channel has its new size, so that mScratchFrames never promises more
        // than the smallest buffer holds.
        mScratchFrames = frames;
    }
    catch (...)
    {
        // Out of memory: keep working in pieces of what is left.
        for (int c = 0; c < kMaxChannels; ++c)
        {
            // Channels already enlarged shrink back to the old size, which needs no new memory. If
            // the very first reservation fails, the size stays 0 and the process functions return
            // without touching a buffer.
            mInScratch[c].resize(static_cast<size_t>(mScratchFrames));
            mOutScratch[c].resize(static_cast<size_t>(mScratchFrames));
        }
    }
}

// Sends the queued messages as one list whose entries point straight at the queue's slots, without
// copying them.
void Binding::FlushMidi()
{
    if (mMidiCount == 0) return;
    mMidiList.numEvents = mMidiCount;
    mMidiList.reserved = 0;
    for (int i = 0; i < mMidiCount; ++i)
        mMidiList.events[i] = reinterpret_cast<VstEventRecord*>(&mMidiOut[i]);
    // The count is cleared even when there is no host; otherwise the queue would fill up and
    // SendMidiMsg would drop everything after that.
    mMidiCount = 0;
    if (mHost) mHost(&mRecord, vst2::HostOp::ProcessEvents, 0, 0, &mMidiList, 0.0f);
}

// The instance works in double, so samples are converted through the scratch buffers on the way in
// and out. A block longer than the buffers runs in pieces: with room for 512 frames, 1200 become
// 512, 512 and 176.
void Binding::ProcessFloat(float** inputs, float** outputs, int frames, bool accumulate)
{
    if (frames <= 0 || !outputs || mScratchFrames <= 0) return;
    // One missing buffer among the connected outputs skips the whole block: the instance does not
    // run and nothing is written.
    for (int c = 0; c < mConnectedOutputs; ++c)
        if (!outputs[c]) return;

    double* in[kMaxChannels];
    double* out[kMaxChannels];
    // Set once for all pieces, since each piece starts again at the front of the scratch buffers;
    // only the host's pointers move on by done.
    for (int c = 0; c < kMaxChannels; ++c)
    {
        in[c] = mInScratch[c].data();
        out[c] = mOutScratch[c].data();
    }
    for (int done = 0; done < frames;)
    {
        const int n = std::min(frames - done, mScratchFrames);
        for (int c = 0; c < mNumInputs; ++c)
        {
            // An unconnected or null input is fed silence. It has to be filled for each piece,
            // because the buffer still holds samples from earlier.
            const float* source = (inputs && c < mConnectedInputs) ? inputs[c] : nullptr;
            if (source)
                for (int i = 0; i < n; ++i) in[c][i] = source[done + i];
            else
                std::fill_n(in[c], n, 0.0);
        }
        mPlug->MarkProcessed();
        mPlug->ProcessBlock(in, out, n);
        // What the instance writes to unconnected outputs stays in the scratch buffers and is
        // dropped.
        for (int c = 0; c < mConnectedOutputs; ++c)
        {
            float* target = outputs[c] + done;
            if (accumulate)
                for (int i = 0; i < n; ++i) target[i] += static_cast<float>(out[c][i]);
            else
                for (int i = 0; i < n; ++i) target[i] = static_cast<float>(out[c][i]);
        }
        done += n;
    }
    // Comes after the last piece, so the host gets one event list for the whole block however many
    // pieces it took.
    FlushMidi();
}

// Works on the host's buffers without conversion. Scratch buffers stand in only for channels the
// host did not supply, and only then is the block cut into pieces.
void Binding::ProcessDouble(double** inputs, double** outputs, int frames)
{
    if (frames <= 0 || !outputs || mScratchFrames <= 0) return;
    for (int c = 0; c < mConnectedOutputs; ++c)
        if (!outputs[c]) return;

    // Direct processing needs every channel connected and every input present; the connected
    // outputs were checked above. An instance with no inputs qualifies even when the inputs array
    // is null.
    bool direct = mConnectedInputs == mNumInputs && mConnectedOutputs == mNumOutputs;
    for (int c = 0; c < mNumInputs && direct; ++c) direct = inputs && inputs[c];
    if (direct)
    {
        // The host's own buffers: one call for the whole block.
        mPlug->MarkProcessed();
        mPlug->ProcessBlock(inputs, outputs, frames);
        FlushMidi();
        return;
    }

    // Missing or unconnected channels run through the preallocated buffers, in pieces.
    double* in[kMaxChannels];
    double* out[kMaxChannels];
    for (int done = 0; done < frames;)
    {
        const int n = std::min(frames - done, mScratchFrames);
        for (int c = 0; c < mNumInputs; ++c)
        {
            double* source = (inputs && c < mConnectedInputs) ? inputs[c] : nullptr;
            if (source)
            {
                in[c] = source + done;
            }
            else
            {
                in[c] = mInScratch[c].data();
                std::fill_n(in[c], n, 0.0);
            }
        }
        // Connected outputs are written in place at the current position. The others get a scratch
        // buffer, so the instance always has somewhere to write on each of its channels.
        for (int c = 0; c < mNumOutputs; ++c)
            out[c] = c < mConnectedOutputs ? outputs[c] + done : mOutScratch[c].data();
        mPlug->MarkProcessed();
        mPlug->ProcessBlock(in, out, n);
        done += n;
    }
    FlushMidi();
}

// Runs without the instance lock, so it must stay away from state the audio thread shares. With no
// editor, each of these calls answers 0.
intptr_t Binding::DispatchEditor(int32_t opcode, void* ptr)
{
    IGraphics* graphics = mPlug->GetGUI();
    if (!graphics) return 0;
    switch (opcode)
    {
    case vst2::Op::EditOpen:
        // ptr: the host's parent window (an X11 window id on Linux, an HWND on Windows).
        if (!graphics->CanOpenWindow()) return 0;
        return graphics->OpenWindow(ptr) ? 1 : 0;
    case vst2::Op::EditClose:
        graphics->CloseWindow();
        return 1;
    case vst2::Op::EditIdle:
        graphics->OnIdle();
        // Asked after OnIdle, so a window that closed during the idle call is already reported as
        // closed.
        return graphics->WindowIsOpen() ? 1 : 0;
    default:
        return 0;
    }
}

// Handles the calls that need the instance lock, which Dispatcher holds around it. Opcodes not
// listed answer 0, which VST2 hosts read as not supported.
intptr_t Binding::Dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    IPlugBase* plug = mPlug;
    namespace Op = vst2::Op;
    switch (opcode)
    {
    case Op::Open:
        plug->OnHostOpen();
        return 0;

    case Op::SetProgram:
        // The range is checked before the cast: on a 64-bit system a value of 4294967296 would
        // otherwise turn into program 0.
        if (value >= 0 && value < plug->NPresets()) plug->SetProgramFromHost(static_cast<int>(value));
        return 0;
    case Op::GetProgram:
        return plug->GetCurrentPresetIdx();
    case Op::SetProgramName:
        if (ptr)
        {
            // The host's name is cut to the limit and terminated in a local copy before the
            // instance sees it.
            char name[vst2::kMaxProgramNameLength + 1];
            CopyToHost(name, static_cast<const char*>(ptr), vst2::kMaxProgramNameLength);
            plug->SetProgramNameFromHost(name);
        }
        return 0;
    case Op::GetProgramName:
        CopyToHost(ptr, plug->GetPresetName(plug->GetCurrentPresetIdx()), vst2::kMaxProgramNameLength);
        return 0;
    case Op::GetProgramNameIndexed:
        if (index < 0 || index >= plug->NPresets())
        {
            // A bad index still leaves an empty string, so the host does not show whatever was in
            // its buffer before.
            CopyToHost(ptr, "", vst2::kMaxProgramNameLength);
            return 0;
        }
        CopyToHost(ptr, plug->GetPresetName(index), vst2::kMaxProgramNameLength);
        return ptr ? 1 : 0;

    case Op::GetParamLabel:
    case Op::GetParamDisplay:
    case Op::GetParamName:
    {
        const IParam* param = index < plug->NHostParams() ? plug->GetParam(index) : nullptr;
        if (!param)
        {
            CopyToHost(ptr, "", vst2::kMaxParamStringLength);
            return 0;
        }
        if (opcode == Op::GetParamLabel)
            CopyToHost(ptr, param->GetLabelForHost(), vst2::kMaxParamStringLength);
        else if (opcode == Op::GetParamName)
            CopyToHost(ptr, param->GetNameForHost(), vst2::kMaxParamStringLength);
        else
            CopyToHost(ptr, param->GetDisplayForHost().c_str(), vst2::kMaxParamStringLength);
        return ptr ? 1 : 0;
    }
    case Op::CanBeAutomated:
        return index >= 0 && index < plug->NHostParams() ? 1 : 0;

    case Op::SetSampleRate:
        plug->SetSampleRateFromHost(static_cast<double>(opt));
        return 0;
    case Op::SetBlockSize:
    {
        // Clamped to 0..INT_MAX before narrowing. A size of 0 or less leaves the scratch buffers
        // alone, but the instance is still told 0.
        const int frames = value > INT_MAX ? INT_MAX : (value < 0 ? 0 : static_cast<int>(value));
        if (frames > 0) ReserveScratch(frames);
        plug->SetBlockSizeFromHost(frames);
        return 0;
    }
    case Op::MainsChanged:
        // The reset happens on switching off, not on; a nonzero value does nothing.
        if (value == 0) plug->OnReset(); // deactivated
        return 0;

    case Op::EditGetRect:
    {
        if (!ptr) return 0;
        VstRectRecord** rect = static_cast<VstRectRecord**>(ptr);
        IGraphics* graphics = plug->GetGUI();
        if (!graphics)
        {
            *rect = nullptr;
            return 0;
        }
        // The host receives a pointer to this member and reads it after the call returns, so a
        // local record would not do.
        mEditRect.top = 0;
        mEditRect.left = 0;
        mEditRect.bottom = static_cast<int16_t>(graphics->Height());
        mEditRect.right = static_cast<int16_t>(graphics->Width());
        *rect = &mEditRect;
        return 1;
    }

    case Op::GetChunk:
    {
        if (!ptr) return 0;
        // In VST2, index 0 asks for the whole bank and 1 for the current program, so the flag
        // passed on means the bank.
        return plug->GetChunkForHost(static_cast<void**>(ptr), index == 0);
    }
    case Op::SetChunk:
    {
        // The value is the size of the data in bytes. It is refused above INT_MAX because the
        // instance takes the size as an int.
        if (!ptr || value <= 0 || value > INT_MAX) return 0;
        return plug->SetChunkFromHost(ptr, static_cast<int>(value), index == 0) ? 1 : 0;
    }

    case Op::ProcessEvents:
    {
        const VstEventList* list = static_cast<const VstEventList*>(ptr);
        if (!list) return 0;
        // A count of 0 or less delivers nothing and still answers 1. Events other than short MIDI
        // messages, such as system exclusive ones, are passed over.
        for (int32_t i = 0; i < list->numEvents; ++i)
        {
            const VstEventRecord* event = EventListEntry(list, i);
            if (!event || event->type != vst2::EventType::Midi) continue;
            const VstMidiEventRecord* midi = reinterpret_cast<const VstMidiEventRecord*>(event);
            IMidiMsg msg;
            msg.mOffset = midi->deltaFrames;
            // MIDI bytes come as char, which may be signed: a note-on status of 0x90 can read as
            // -112, and the cast to uint8_t makes it 144 again.
            msg.mStatus = static_cast<uint8_t>(midi->midiData[0]);
            msg.mData1 = static_cast<uint8_t>(midi->midiData[1]);
            msg.mData2 = static_cast<uint8_t>(midi->midiData[2]);
            plug->OnMidiMessage(&msg);
        }
        return 1;
    }

    case Op::GetPlugCategory:
        return plug->IsInstrument() ? vst2::Category::Synth : vst2::Category::Effect;
    case Op::SetSpeakerArrangement:
    {
        // The input arrangement comes as a pointer in the value: refused unless it can be one.
        if (!PlausiblePointer(value) || !PlausiblePointer(reinterpret_cast<intptr_t>(ptr))) return 0;
        const auto* input = reinterpret_cast<const VstSpeakerArrangementHead*>(value);
        const auto* output = static_cast<const VstSpeakerArrangementHead*>(ptr);
        // An arrangement wider than the fixed channel counts is refused before the instance is
        // asked.
        if (input->numChannels > mNumInputs || output->numChannels > mNumOutputs) return 0;
        if (!plug->LegalIO(input->numChannels, output->numChannels)) return 0;
        // Stored only after both tests, so a refusal leaves the last accepted arrangement in
        // force. With 1 of 2 inputs connected, the process functions feed silence to the second.
        mConnectedInputs = input->numChannels;
        mConnectedOutputs = output->numChannels;
        return 1;
    }
    case Op::GetEffectName:
        CopyToHost(ptr, plug->GetEffectName(), vst2::kMaxEffectNameLength);
        return ptr ? 1 : 0;
    case Op::GetVendorString:
        CopyToHost(ptr, plug->GetMfrName(), vst2::kMaxVendorStringLength);
        return ptr ? 1 : 0;
    case Op::GetProductString:
        CopyToHost(ptr, plug->GetProductName(), vst2::kMaxProductStringLength);
        return ptr ? 1 : 0;
    case Op::GetVendorVersion:
        return plug->GetEffectVersion();
    case Op::CanDo:
        // A null string matches nothing and falls through to DontKnow, as does a question not
        // listed here.
        if (Equals(ptr, "receiveVstEvents") || Equals(ptr, "receiveVstMidiEvent") ||
            Equals(ptr, "sendVstEvents") || Equals(ptr, "sendVstMidiEvent") ||
            Equals(ptr, "receiveVstTimeInfo"))
            return vst2::CanDoAnswer::Yes;
        if (Equals(ptr, "plugAsChannelInsert") || Equals(ptr, "plugAsSend")) return vst2::CanDoAnswer::No;
        return vst2::CanDoAnswer::DontKnow;
    case Op::GetVstVersion:
        return vst2::kInterfaceVersion;
    case Op::SetProcessPrecision:
        return 1; // both precisions are processed
    case Op::VendorSpecific:
        (void)opt;
        return plug->OnPrivateQuery(index, value, ptr);
    default:
        return 0;
    }
}

// ---- entry points stored in the record ----

intptr_t Binding::Dispatcher(VstEffectRecord* effect, int32_t opcode, int32_t index, intptr_t value,
                             void* ptr, float opt)
{
    // An effect pointer that does not lead to a live binding is answered with 0, before any lock
    // is taken.
    VstBinding* binding = Of(effect);
    if (!binding) return 0;
    try
    {
        if (opcode == vst2::Op::Close)
        {
            // Wait for any call still inside the instance, then delete it (and with it the lock).
            {
                MutexLock lock(&binding->mPlug->Mutex());
            }
            // An owned instance is deleted by the binding's destructor. Otherwise only the
            // instance is deleted here. Either way, binding must not be used after this point.
            if (binding->mOwnsPlug)
                delete binding;
            else
                delete binding->mPlug;
            return 1;
        }
        // The editor's window calls run without the instance lock: a window that waits for its
        // events or a dialog must never keep the audio thread waiting. They come on the host's
        // user-interface thread, which is also the only one that closes the instance.
        if (IsEditorOpcode(opcode)) return binding->DispatchEditor(opcode, ptr);
        // Held until Dispatch returns, so program changes, state loading and block size changes
        // cannot overlap with audio processing.
        MutexLock lock(&binding->mPlug->Mutex());
        return binding->Dispatch(opcode, index, value, ptr, opt);
    }
    catch (...)
    {
        // The lock has already been released by unwinding when this is reached, so a failed call
        // does not block the next one.
        return 0;
    }
}

// Overwrites the connected outputs. If the instance throws, the block ends there and the outputs
// keep whatever was written so far.
void Binding::ProcessReplacing(VstEffectRecord* effect, float** inputs, float** outputs, int32_t frames)
{
    VstBinding* binding = Of(effect);
    if (!binding) return;
    try
    {
        MutexLock lock(&binding->mPlug->Mutex());
        binding->ProcessFloat(inputs, outputs, frames, false);
    }
    catch (...)
    {
    }
}

// Adds to what the outputs already hold instead of overwriting it; otherwise the same path as
// ProcessReplacing.
void Binding::ProcessAccumulating(VstEffectRecord* effect, float** inputs, float** outputs, int32_t frames)
{
    VstBinding* binding = Of(effect);
    if (!binding) return;
    try
    {
        MutexLock lock(&binding->mPlug->Mutex());
        binding->ProcessFloat(inputs, outputs, frames, true);
    }
    catch (...)
    {
    }
}

// There is no accumulating form for double, so ProcessDouble takes no such flag.
void Binding::ProcessDoubleReplacing(VstEffectRecord* effect, double** inputs, double** outputs,
                                     int32_t frames)
{
    VstBinding* binding = Of(effect);
    if (!binding) return;
    try
    {
        MutexLock lock(&binding->mPlug->Mutex());
        binding->ProcessDouble(inputs, outputs, frames);
    }
    catch (...)
    {
    }
}

// Takes the lock, so a change from another thread waits for the running block and takes effect
// between blocks, not in the middle of one.
void Binding::SetParameter(VstEffectRecord* effect, int32_t index, float value)
{
    VstBinding* binding = Of(effect);
    if (!binding) return;
    try
    {
        IPlugBase& plug = *binding->mPlug;
        MutexLock lock(&plug.Mutex());
        plug.SetParameterFromHost(index, static_cast<double>(value));
    }
    catch (...)
    {
    }
}

// Answers 0 both for an unknown record and when the instance throws, so the host cannot tell these
// from a parameter that stands at 0.
float Binding::GetParameter(VstEffectRecord* effect, int32_t index)
{
    VstBinding* binding = Of(effect);
    if (!binding) return 0.0f;
    try
    {
        IPlugBase& plug = *binding->mPlug;
        MutexLock lock(&plug.Mutex());
        return static_cast<float>(plug.GetParameterForHost(index));
    }
    catch (...)
    {
        return 0.0f;
    }
}

/*
 * Sits between one plug-in instance and an LV2 host. Create builds the binding, the host connects
 * its buffers, and each Run then works through one block under the instance lock: MIDI left over
 * from before, the editor's notes, control ports, incoming events, audio. What the instance sends
 * back during that call goes straight into the output sequence; outside it, into a queue for the
 * next Run. The editor's thread hands its notes over through a lock-free ring, while parameter
 * changes bound for the host wait in a list under the lock. Save and Restore call the host's
 * functions with the lock released and hold it only around the instance's chunk.
 */
#include "host/lv2/Lv2Binding.h"

#include "contract/StateChunk.h"
#include "host/IGraphics.h"
#include "host/lv2/Lv2UiBinding.h"

#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/time/time.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace
{

const void* FindFeature(const LV2_Feature* const* features, const char* uri)
{
    // The list ends with a null pointer, and a null list counts as empty. A feature present with
    // null data looks the same as an absent one, so this suits only features that carry data, as
    // those asked for here do.
    if (!features) return nullptr;
    for (const LV2_Feature* const* f = features; *f; ++f)
        if ((*f)->URI && std::strcmp((*f)->URI, uri) == 0) return (*f)->data;
    return nullptr;
}

// The bytes a MIDI message takes, from its status byte; 0 for what is not a status byte or
// needs more than three bytes (system exclusive).
uint32_t MidiLength(uint8_t status)
{
    // Data bytes lie below 0x80, so a message without its status byte (running status) gets 0.
    // ReadEvents then skips it and WriteMidiOut does not send it.
    if (status < 0x80) return 0;
    // The mask drops the channel and the bit that separates 0xC0 from 0xD0: 0xD5 & 0xE0 is 0xC0,
    // giving 2, while 0x93 gives 0x80 and 0xE1 gives 0xE0, both 3.
    if (status < 0xF0) return (status & 0xE0) == 0xC0 ? 2 : 3; // program change, channel pressure: 2
    switch (status)
    {
    case 0xF1: // time code quarter frame
    case 0xF3: // song select
        return 2;
    case 0xF2: // song position
        return 3;
    case 0xF0: // system exclusive
    case 0xF7:
        return 0;
    default:
        return 1;
    }
}

bool SameFloat(float a, float b)
{
    // NaN never equals itself, so without the second test a port resting at NaN would look changed
    // in every block.
    return a == b || (std::isnan(a) && std::isnan(b));
}

// A number atom's value; false for any other type.
bool NumberValue(const LV2_Atom* atom, uint32_t available, LV2_URID floatType, LV2_URID doubleType,
                 LV2_URID intType, LV2_URID longType, double* out)
{
    // The header must fit before atom->size may be read, and the size is compared by subtraction
    // because adding the header to a huge size could wrap around. On false, *out is left as it
    // was.
    if (available < sizeof(LV2_Atom) || atom->size > available - sizeof(LV2_Atom)) return false;
    const void* body = atom + 1;
    if (atom->type == floatType && atom->size >= sizeof(float))
        *out = *static_cast<const float*>(body);
    else if (atom->type == doubleType && atom->size >= sizeof(double))
        *out = *static_cast<const double*>(body);
    else if (atom->type == intType && atom->size >= sizeof(int32_t))
        *out = *static_cast<const int32_t*>(body);
    else if (atom->type == longType && atom->size >= sizeof(int64_t))
        *out = static_cast<double>(*static_cast<const int64_t*>(body));
    else
        return false;
    return true;
}

// The free function for paths the host's map-path feature returns.
void FreePath(const LV2_State_Free_Path* freePath, char* path)
{
    if (!path) return;
    if (freePath && freePath->free_path)
        freePath->free_path(freePath->handle, path);
    else
        std::free(path); // hosts before state:freePath allocate with malloc
}

} // namespace

// ---- construction ----

Lv2Binding* Lv2Binding::Create(std::unique_ptr<IPlugBase> plug, const Lv2PluginInfo& info, double sampleRate,
                               const LV2_Feature* const* features)
{
    if (!plug) return nullptr;
    auto* map = static_cast<LV2_URID_Map*>(const_cast<void*>(FindFeature(features, LV2_URID__map)));
    if (!map || !map->map) return nullptr; // a required feature
    if (!std::isfinite(sampleRate) || sampleRate <= 0.0) return nullptr;
    // The constructor maps the URIs and sets this object as the instance's host, so both are in
    // place before OnHostOpen can call back and before ReadOptions compares keys.
    Lv2Binding* binding = new Lv2Binding(std::move(plug), info, map, features);
    // As a VST 2 host opens an instance: the open call, then the rate and the block size.
    IPlugBase& p = *binding->mPlug;
    MutexLock lock(&p.Mutex());
    p.OnHostOpen();
    p.SetSampleRateFromHost(sampleRate);
    // Counted in frames, since Run has no other clock: at 48000 Hz a note waits 96000 frames.
    binding->mEchoLifetime = static_cast<uint64_t>(2.0 * sampleRate);
    binding->ReadOptions(features);
    return binding;
}

Lv2Binding::Lv2Binding(std::unique_ptr<IPlugBase> plug, const Lv2PluginInfo& info, LV2_URID_Map* map,
                       const LV2_Feature* const* features)
    : mPlug(std::move(plug)), mInfo(info), mMap(map), mInstantiateFeatures(features)
{
    // The layout is worked out from the instance, so mPlug must already hold it. The control slots
    // below are built from this list.
    mPorts = Lv2PortLayout(*mPlug, mInfo);
    auto uri = [this](const char* text) { return mMap->map(mMap->handle, text); };
    mUris.atomChunk = uri(LV2_ATOM__Chunk);
    mUris.atomPath = uri(LV2_ATOM__Path);
    mUris.atomSequence = uri(LV2_ATOM__Sequence);
    mUris.atomObject = uri(LV2_ATOM__Object);
    mUris.atomBlank = uri(LV2_ATOM__Blank);
    mUris.atomFloat = uri(LV2_ATOM__Float);
    mUris.atomDouble = uri(LV2_ATOM__Double);
    mUris.atomInt = uri(LV2_ATOM__Int);
    mUris.atomLong = uri(LV2_ATOM__Long);
    mUris.atomFrameTime = uri(LV2_ATOM__frameTime);
    mUris.midiEvent = uri(LV2_MIDI__MidiEvent);
    mUris.timePosition = uri(LV2_TIME__Position);
    mUris.timeSpeed = uri(LV2_TIME__speed);
    mUris.maxBlockLength = uri(LV2_BUF_SIZE__maxBlockLength);
    mUris.nominalBlockLength = uri(LV2_BUF_SIZE__nominalBlockLength);
    mUris.programKey = uri(mInfo.programKey);
    mUris.fileKey = uri(mInfo.fileKey);
    lv2_atom_forge_init(&mForge, mMap);

    // One entry per parameter, -1 until a control port claims it; PortOfParam passes that on as
    // "no port".
    mControlOfParam.assign(static_cast<size_t>(mPlug->NParams()), -1);
    for (const Lv2Port& port : mPorts)
    {
        if (port.kind != Lv2PortKind::Control) continue;
        ControlSlot slot;
        slot.paramIdx = port.paramIdx;
        slot.port = port.index;
        // What a host that starts from the description's defaults holds: not a write.
        slot.lastSeen = port.defaultValue;
        // The slot's position is recorded before the push, so it is the index the slot is about to
        // get. ConnectPort and DrainEchoes find a slot by port number minus kFirstControl, so the
        // layout must list the control ports in order and without gaps from there on.
        mControlOfParam[static_cast<size_t>(port.paramIdx)] = static_cast<int>(mControls.size());
        mControls.push_back(slot);
    }
    mPlug->SetHost(this);
    // Gives ProcessAudio its buffers even when the host announces no block length; ReadOptions can
    // only enlarge them.
    ReserveScratch(kDefaultScratchFrames);
}

Lv2Binding::~Lv2Binding()
{
    // Cleared first, so that Of no longer accepts this handle while the rest is taken down. The
    // editor is told next, while the instance still exists.
    mHandle.magic = 0;
    if (mUi) mUi->OnBindingGone();
    mUi = nullptr;
    // Wait for any call still inside the instance, then delete it (and with it the lock).
    {
        // The inner scope must end before the reset below: the mutex belongs to the instance, and
        // unlocking it after the instance is gone would touch freed memory. Clearing the host
        // keeps the instance from calling into this object while it is being destroyed.
        MutexLock lock(&mPlug->Mutex());
        mPlug->SetHost(nullptr);
    }
    mPlug.reset();
}

Lv2Binding* Lv2Binding::Of(void* handle)
{
    if (!handle) return nullptr;
    uint32_t magic = 0;
    // Copies just the four marker bytes, which asks nothing of the pointer's alignment. This
    // relies on magic staying the first member of HandleRecord.
    std::memcpy(&magic, handle, sizeof magic);
    if (magic != kMagic) return nullptr;
    return static_cast<HandleRecord*>(handle)->binding;
}

void Lv2Binding::ReadOptions(const LV2_Feature* const* features)
{
    const auto* options = static_cast<const LV2_Options_Option*>(FindFeature(features, LV2_OPTIONS__options));
    int maxBlock = 0;
    int nominalBlock = 0;
    for (const LV2_Options_Option* o = options; o && o->key != 0; ++o)
    {
        // Only 32-bit integer options meant for this instance are read; others are passed over,
        // and the loop ends at the entry with key 0.
        if (o->context != LV2_OPTIONS_INSTANCE || !o->value || o->type != mUris.atomInt ||
            o->size < sizeof(int32_t))
            continue;
        const int32_t value = *static_cast<const int32_t*>(o->value);
        if (o->key == mUris.maxBlockLength) maxBlock = value;
        if (o->key == mUris.nominalBlockLength) nominalBlock = value;
    }
    // The scratch follows the larger length, the instance is told the nominal one if there is one.
    // With a maximum of 8192 and a nominal 512 the buffers hold 8192 frames and the instance hears
    // 512; without a nominal length it hears 8192.
    ReserveScratch(std::max(maxBlock, nominalBlock));
    const int announced = nominalBlock > 0 ? nominalBlock : maxBlock;
    if (announced > 0) mPlug->SetBlockSizeFromHost(announced);
}

void Lv2Binding::ReserveScratch(int frames)
{
    frames = std::clamp(frames, 1, kMaxScratchFrames);
    // The scratch never shrinks. Requests of zero or less were raised to 1 above, so they end here
    // once the default is in place.
    if (frames <= mScratchFrames) return;
    try
    {
        for (int c = 0; c < 2; ++c)
        {
            mInScratch[c].assign(static_cast<size_t>(frames), 0.0);
            mOutScratch[c].assign(static_cast<size_t>(frames), 0.0);
        }
        // Set only after all four buffers have grown, so mScratchFrames never promises more than
        // the smallest of them holds. If one allocation throws, the handler cuts the buffers
        // already enlarged back to the old length, which needs no memory.
        mScratchFrames = frames;
    }
    catch (...)
    {
        // Out of memory: keep working in pieces of what is left.
        for (int c = 0; c < 2; ++c)
        {
            mInScratch[c].resize(static_cast<size_t>(mScratchFrames));
            mOutScratch[c].resize(static_cast<size_t>(mScratchFrames));
        }
    }
}

// ---- ports and life cycle ----

void Lv2Binding::ConnectPort(uint32_t port, void* data)
{
    // A null pointer disconnects a port, and the code that uses the buffers tests for it. No lock
    // is taken here, which is why this must not overlap Run.
    switch (port)
    {
    case lv2port::kOutLeft:
    case lv2port::kOutRight:
        // The port number is itself the index, so the two outputs have to be ports 0 and 1.
        mOut[port] = static_cast<float*>(data);
        return;
    case lv2port::kEventsIn:
        mEventsIn = static_cast<const LV2_Atom_Sequence*>(data);
        return;
    case lv2port::kEventsOut:
        mEventsOut = static_cast<LV2_Atom_Sequence*>(data);
        return;
    case lv2port::kFreewheel:
        mFreewheel = static_cast<const float*>(data);
        return;
    default:
        // The lower bound is tested first because the subtraction is unsigned: a smaller port
        // number would wrap to a huge index.
        if (port >= lv2port::kFirstControl && port - lv2port::kFirstControl < mControls.size())
            mControls[port - lv2port::kFirstControl].buffer = static_cast<const float*>(data);
        return; // an index we do not have: ignored
    }
}

void Lv2Binding::Activate()
{
    MutexLock lock(&mPlug->Mutex());
    // Pending echoes expire at an absolute frame count. Once the count restarts at zero, old notes
    // would outlive their two seconds by far, so they are cleared along with it.
    mFramesProcessed = 0;
    for (ControlSlot& slot : mControls) slot.nPending = 0;
}

void Lv2Binding::Deactivate()
{
    MutexLock lock(&mPlug->Mutex());
    mPlug->OnReset(); // as a VST 2 host's suspend
}

void Lv2Binding::Run(uint32_t frames)
{
    MutexLock lock(&mPlug->Mutex());
    // While this is set, SendMidiMsg writes directly into the open sequence instead of queueing.
    mInRun = true;
    mOffline = mFreewheel && *mFreewheel > 0.5f;
    // The sequence must be open before anything below can make the instance send MIDI. Queued
    // messages come first and at offset 0, since WriteMidiOut keeps times from going backwards.
    // Without a usable output buffer they are discarded, as the queue is emptied either way.
    BeginMidiOut();
    for (int i = 0; i < mMidiQueued; ++i)
    {
        IMidiMsg msg = mMidiQueue[static_cast<size_t>(i)];
        msg.mOffset = 0;
        WriteMidiOut(msg);
    }
    mMidiQueued = 0;
    // The notes have to be in their slots before the ports are compared, or the host's copy of an
    // editor change would pass for a new write. Controls and events follow before the audio, so
    // this block is already rendered with them.
    DrainEchoes();
    ApplyControlPorts();
    ReadEvents(frames);
    ProcessAudio(frames);
    EndMidiOut();
    mFramesProcessed += frames;
    mInRun = false;
}

// ---- control ports ----

void Lv2Binding::EchoFromUi(uint32_t port, float value)
{
    // One thread writes this index and one reads it. The counters run freely and wrap at 2^32;
    // their unsigned difference still gives the fill level, and as 1024 divides 2^32 the slot
    // order survives the wrap.
    const uint32_t write = mEchoWrite.load(std::memory_order_relaxed);
    if (write - mEchoRead.load(std::memory_order_acquire) >= kEchoQueueSize) return;
    mEchoes[write % kEchoQueueSize] = {port, value};
    // Published after the note is stored: the release pairs with the acquire in DrainEchoes, so
    // the audio thread cannot see the new count without the note.
    mEchoWrite.store(write + 1, std::memory_order_release);
}

void Lv2Binding::DrainEchoes()
{
    uint32_t read = mEchoRead.load(std::memory_order_relaxed);
    const uint32_t write = mEchoWrite.load(std::memory_order_acquire);
    for (; read != write; ++read)
    {
        const EchoNote note = mEchoes[read % kEchoQueueSize];
        // The port number comes from the editor's side unchecked, so a note that names no control
        // slot is dropped here.
        if (note.port < lv2port::kFirstControl || note.port - lv2port::kFirstControl >= mControls.size())
            continue;
        ControlSlot& slot = mControls[note.port - lv2port::kFirstControl];
        if (slot.nPending == kPendingEchoes)
        {
            // The oldest note gives way.
            std::copy(slot.pending.begin() + 1, slot.pending.end(), slot.pending.begin());
            --slot.nPending;
        }
        slot.pending[static_cast<size_t>(slot.nPending++)] = {note.value, mFramesProcessed + mEchoLifetime};
    }
    // Frees the places only after the notes have been copied out; from here on EchoFromUi may
    // overwrite them.
    mEchoRead.store(read, std::memory_order_release);
}

bool Lv2Binding::TakeEcho(ControlSlot& slot, float value)
{
    // Notes whose copy never came (a host that coalesced or dropped the editor's writes) expire.
    int kept = 0;
    // Packs the live notes to the front in place, oldest first. That is safe to do in one pass
    // because kept never runs ahead of i.
    for (int i = 0; i < slot.nPending; ++i)
        if (slot.pending[static_cast<size_t>(i)].expiresAt >= mFramesProcessed)
            slot.pending[static_cast<size_t>(kept++)] = slot.pending[static_cast<size_t>(i)];
    slot.nPending = kept;
    for (int i = 0; i < slot.nPending; ++i)
    {
        if (!SameFloat(slot.pending[static_cast<size_t>(i)].value, value)) continue;
        // This copy and every earlier note are done with (a host may pass on only the last).
        std::copy(slot.pending.begin() + i + 1, slot.pending.begin() + slot.nPending, slot.pending.begin());
        // With notes 0.2, 0.5, 0.7 and the value 0.5 the match is at i = 1: 0.7 moves to the front
        // and one note remains. 0.2 goes too, since the host has already moved past it.
        slot.nPending -= i + 1;
        return true;
    }
    return false;
}

void Lv2Binding::ApplyControlPorts()
{
    // Runs in port order. Only a change against lastSeen counts as a write, so a port that rests
    // does not overwrite a value that the editor or a restored state has set since.
    for (ControlSlot& slot : mControls)
    {
        if (!slot.buffer) continue;
        const float value = *slot.buffer;
        if (SameFloat(value, slot.lastSeen)) continue;
        // Recorded before any test that may skip the value, so an echo or a non-finite value is
        // dealt with once and not again in each block.
        slot.lastSeen = value;
        // The host's copy of what the editor wrote: the parameter holds it already.
        if (TakeEcho(slot, value)) continue;
        // Left in place, an old note could later match a genuine host write of the same value and
        // swallow it.
        slot.nPending = 0; // the host's own write supersedes the editor's
        IParam* param = mPlug->GetParam(slot.paramIdx);
        if (!param || !std::isfinite(value)) continue; // a non-finite value is not stored
        // A host holds values as floats: the float of the parameter's own value means that
        // value (a preset's or a restored state's exact double is not cut to a float).
        const double current = param->Value();
        // If the parameter holds 0.1, the port can only carry the nearest float, about
        // 0.1000000015; the two match as floats and the double 0.1 stays. A port value of 0.25
        // does not match and is taken as it is.
        const double real = static_cast<float>(current) == value ? current : static_cast<double>(value);
        if (param->Type() == IParam::kTypeNone)
        {
            // An unnamed parameter with a port of its own carries a fraction (the region's
            // ends): stored as it is, where a VST 2 write would round it to 0 or 1 and a
            // host restoring its port values would lose the region.
            if (IGraphics* graphics = mPlug->GetGUI())
                graphics->SetParameterFromPlug(slot.paramIdx, real, false);
            // The value is stored before the notification, so that OnParameterChange finds the new
            // one in the parameter.
            param->Set(real);
            mPlug->OnParameterChange(slot.paramIdx);
            continue;
        }
        mPlug->SetParameterFromHost(slot.paramIdx, param->GetNormalized(real));
    }
}

int Lv2Binding::PortOfParam(int paramIdx) const
{
    if (paramIdx < 0 || paramIdx >= static_cast<int>(mControlOfParam.size())) return -1;
    const int slot = mControlOfParam[static_cast<size_t>(paramIdx)];
    return slot < 0 ? -1 : static_cast<int>(mControls[static_cast<size_t>(slot)].port);
}

// ---- events ----

void Lv2Binding::ReadEvents(uint32_t frames)
{
    if (!mEventsIn || mEventsIn->atom.type != mUris.atomSequence) return;
    const uint32_t size = mEventsIn->atom.size; // the body: its header and the events
    // The size must cover the body's header before the unit can be read and before the first
    // event's position means anything.
    if (size < sizeof(LV2_Atom_Sequence_Body)) return;
    const auto* base = reinterpret_cast<const uint8_t*>(&mEventsIn->body);
    // Time stamps in frames (unit 0 or frameTime); other units are read as the block's start.
    const bool inFrames = mEventsIn->body.unit == 0 || mEventsIn->body.unit == mUris.atomFrameTime;
    uint32_t at = sizeof(LV2_Atom_Sequence_Body);
    // Padding can carry the position past the end, so it is compared with the size before the
    // unsigned subtraction. In a body of 27 bytes, a three-byte message at 8 ends at 27, but its
    // padded end is 32.
    while (at <= size && size - at >= sizeof(LV2_Atom_Event))
    {
        const auto* event = reinterpret_cast<const LV2_Atom_Event*>(base + at);
        const uint32_t bodySize = event->body.size;
        if (bodySize > size - at - sizeof(LV2_Atom_Event)) break; // runs past the sequence
        const auto* body = reinterpret_cast<const uint8_t*>(event + 1);
        // The length has to be exactly what the status byte calls for. Cut-off messages and
        // several packed into one event are therefore skipped, as is system exclusive, whose
        // length is given as 0.
        if (event->body.type == mUris.midiEvent && bodySize >= 1 && bodySize <= 3 &&
            MidiLength(body[0]) == bodySize)
        {
            IMidiMsg msg;
            const int64_t time = inFrames ? event->time.frames : 0;
            const int64_t last = frames > 0 ? static_cast<int64_t>(frames) - 1 : 0;
            // Keeps the offset inside the block: with 256 frames, a time of 300 becomes 255 and a
            // negative one 0. A run of zero frames puts every event at 0.
            msg.mOffset = static_cast<int>(std::clamp<int64_t>(time, 0, last));
            msg.mStatus = body[0];
            msg.mData1 = bodySize > 1 ? body[1] : 0;
            msg.mData2 = bodySize > 2 ? body[2] : 0;
            mPlug->OnMidiMessage(&msg);
        }
        else if ((event->body.type == mUris.atomObject || event->body.type == mUris.atomBlank) &&
                 bodySize >= sizeof(LV2_Atom_Object_Body))
        {
            ReadPosition(reinterpret_cast<const LV2_Atom_Object_Body*>(body), bodySize);
        }
        // Events start at multiples of eight bytes: the 16-byte header and a three-byte message
        // make 19, so the next event is 24 further on. The bounds check above also keeps this sum
        // from overflowing.
        at += static_cast<uint32_t>(
            lv2_atom_pad_size(static_cast<uint32_t>(sizeof(LV2_Atom_Event)) + bodySize));
    }
}

void Lv2Binding::ReadPosition(const LV2_Atom_Object_Body* object, uint32_t size)
{
    if (object->otype != mUris.timePosition) return;
    const auto* base = reinterpret_cast<const uint8_t*>(object);
    uint32_t at = sizeof(LV2_Atom_Object_Body);
    while (at <= size && size - at >= sizeof(LV2_Atom_Property_Body))
    {
        const auto* property = reinterpret_cast<const LV2_Atom_Property_Body*>(base + at);
        const uint32_t valueSize = property->value.size;
        // A value that runs past the object ends the reading; a speed found before it stays in
        // force.
        if (valueSize > size - at - sizeof(LV2_Atom_Property_Body)) return;
        double speed = 0.0;
        if (property->key == mUris.timeSpeed &&
            NumberValue(&property->value, static_cast<uint32_t>(sizeof(LV2_Atom)) + valueSize,
                        mUris.atomFloat, mUris.atomDouble, mUris.atomInt, mUris.atomLong, &speed) &&
            std::isfinite(speed))
        {
            // Both fields outlast the block, so a position without a usable speed, or a block
            // without any position, leaves the transport as last reported. Negative speed counts
            // as playing.
            mHostSpeedKnown = true;
            mHostPlaying = speed != 0.0;
        }
        at += static_cast<uint32_t>(
            lv2_atom_pad_size(static_cast<uint32_t>(sizeof(LV2_Atom_Property_Body)) + valueSize));
    }
}

void Lv2Binding::BeginMidiOut()
{
    // Stays false when there is no buffer or it is too small for an empty sequence; WriteMidiOut
    // and EndMidiOut then do nothing.
    mMidiOutOpen = false;
    mLastMidiOutTime = 0;
    if (!mEventsOut) return;
    // The host hands the space available in the atom's size; read, as LV2's own
    // examples read it, as the whole buffer (hosts that mean the body alone leave us a
    // header's worth to spare).
    const uint32_t capacity = mEventsOut->atom.size;
    if (capacity < sizeof(LV2_Atom_Sequence)) return;
    lv2_atom_forge_set_buffer(&mForge, reinterpret_cast<uint8_t*>(mEventsOut), capacity);
    // Opens the sequence with unit 0, time stamps in frames. The forge keeps a pointer to
    // mSequenceFrame and enlarges the sequence's size through it with each write, so the frame is
    // a member and must stay put until EndMidiOut pops it.
    mMidiOutOpen = lv2_atom_forge_sequence_head(&mForge, &mSequenceFrame, 0) != 0;
}

void Lv2Binding::WriteMidiOut(const IMidiMsg& msg)
{
    if (!mMidiOutOpen) return;
    const uint32_t length = MidiLength(msg.mStatus);
    if (length == 0) return;
    // Only whole events: an event that does not fit is dropped, the sequence stays valid.
    const uint32_t needed = lv2_atom_pad_size(static_cast<uint32_t>(sizeof(LV2_Atom_Event)) + length);
    if (mForge.size < mForge.offset || mForge.size - mForge.offset < needed) return;
    // A message for an earlier frame than the last one written is moved up to it: after one at 64,
    // an offset of 10 is stamped 64.
    const int64_t time = std::max<int64_t>(msg.mOffset, mLastMidiOutTime); // in time order
    const uint8_t bytes[3] = {msg.mStatus, msg.mData1, msg.mData2};
    // An event is laid out as time, atom header, body, so these three calls must keep this order.
    lv2_atom_forge_frame_time(&mForge, time);
    lv2_atom_forge_atom(&mForge, length, mUris.midiEvent);
    lv2_atom_forge_write(&mForge, bytes, length);
    mLastMidiOutTime = time;
}

void Lv2Binding::EndMidiOut()
{
    if (mMidiOutOpen) lv2_atom_forge_pop(&mForge, &mSequenceFrame);
    mMidiOutOpen = false;
}

// ---- audio ----

void Lv2Binding::ProcessAudio(uint32_t frames)
{
    if (frames == 0 || mScratchFrames <= 0) return;
    // The inputs are zeroed when the scratch is allocated and not written by this class
    // afterwards; the instance is handed silence.
    double* in[2] = {mInScratch[0].data(), mInScratch[1].data()};
    double* out[2] = {mOutScratch[0].data(), mOutScratch[1].data()};
    for (uint32_t done = 0; done < frames;)
    {
        // Long blocks go through in pieces: 10000 frames with a scratch of 4096 become 4096, 4096
        // and 1808. Each piece is copied to the host's buffer at done, the frames already
        // delivered.
        const int n =
            static_cast<int>(std::min<uint32_t>(frames - done, static_cast<uint32_t>(mScratchFrames)));
        mPlug->MarkProcessed();
        mPlug->ProcessBlock(in, out, n);
        for (int c = 0; c < 2; ++c)
        {
            if (!mOut[c]) continue;
            float* target = mOut[c] + done;
            for (int i = 0; i < n; ++i) target[i] = static_cast<float>(out[c][i]);
        }
        done += static_cast<uint32_t>(n);
    }
}

// ---- IPlugHost ----

bool Lv2Binding::IsHostPlaying()
{
    // Before the host's first position the host has said nothing: taken as playing.
    return !mHostSpeedKnown || mHostPlaying;
}

bool Lv2Binding::IsRenderingOffline()
{
    // Sampled once at the start of each Run, so the answer cannot change within a block; false
    // until the first one.
    return mOffline;
}

void Lv2Binding::SendMidiMsg(const IMidiMsg& msg)
{
    // The instance may call this from inside Run, where the same thread already holds the lock, so
    // the mutex has to be re-entrant.
    MutexLock lock(&mPlug->Mutex());
    if (mInRun && mMidiOutOpen)
    {
        WriteMidiOut(msg);
        return;
    }
    // A message that finds the queue full is dropped; those already waiting keep their order.
    if (mMidiQueued < kMidiQueueSize) mMidiQueue[static_cast<size_t>(mMidiQueued++)] = msg;
}

void Lv2Binding::InformHostOfParamChange(int idx, double normalizedValue)
{
    (void)normalizedValue; // the parameter holds the value as stored
    MutexLock lock(&mPlug->Mutex());
    const int port = PortOfParam(idx);
    const IParam* param = mPlug->GetParam(idx);
    // Kept only while an editor is attached, because it is the editor that collects these changes
    // and passes them to the host. Past the list's capacity a change is dropped.
    if (port < 0 || !param || !mUi || mNEditorChanges >= kEditorChanges) return;
    mEditorChanges[static_cast<size_t>(mNEditorChanges++)] = {static_cast<uint32_t>(port),
                                                              static_cast<float>(param->Value())};
}

// ---- the editor's side ----

bool Lv2Binding::AttachUi(Lv2UiBinding* ui)
{
    MutexLock lock(&mPlug->Mutex());
    // Attaching the same editor again succeeds, and like a first attach it discards changes left
    // in the list.
    if (mUi && mUi != ui) return false;
    mUi = ui;
    mNEditorChanges = 0;
    return true;
}

void Lv2Binding::DetachUi(Lv2UiBinding* ui)
{
    MutexLock lock(&mPlug->Mutex());
    // Compared first, so that an editor whose attach was refused cannot detach the one in place.
    if (mUi == ui) mUi = nullptr;
}

int Lv2Binding::TakeEditorChanges(EditorChange* out, int capacity)
{
    MutexLock lock(&mPlug->Mutex());
    const int n = std::min(mNEditorChanges, capacity);
    for (int i = 0; i < n; ++i) out[i] = mEditorChanges[static_cast<size_t>(i)];
    mNEditorChanges = 0;
    return n;
}

// ---- state ----

LV2_State_Status Lv2Binding::Save(LV2_State_Store_Function store, LV2_State_Handle handle, uint32_t flags,
                                  const LV2_Feature* const* features)
{
    (void)flags;
    if (!store) return LV2_STATE_ERR_UNKNOWN;
    std::vector<uint8_t> chunk;
    {
        MutexLock lock(&mPlug->Mutex());
        void* data = nullptr;
        const int size = mPlug->GetChunkForHost(&data, false);
        if (size <= 0 || !data) return LV2_STATE_ERR_UNKNOWN;
        const auto* bytes = static_cast<const uint8_t*>(data);
        // Copied while the lock is held, so the host's store function below runs without it and
        // cannot hold up the audio thread.
        chunk.assign(bytes, bytes + size);
    }
    LV2_State_Status status =
        static_cast<LV2_State_Status>(store(handle, mUris.programKey, chunk.data(), chunk.size(),
                                            mUris.atomChunk, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE));
    if (status != LV2_STATE_SUCCESS) return status;

    // The path is also stored as a property of its own, typed as a path, so that the host can
    // translate it when a project moves. A chunk that does not parse, or holds no path, is
    // complete as stored above.
    const std::optional<statechunk::ProgramState> state = statechunk::ParseProgramChunk(chunk);
    if (!state || state->path.empty()) return LV2_STATE_SUCCESS;
    const auto* mapPath = static_cast<const LV2_State_Map_Path*>(FindFeature(features, LV2_STATE__mapPath));
    if (!mapPath)
        mapPath =
            static_cast<const LV2_State_Map_Path*>(FindFeature(mInstantiateFeatures, LV2_STATE__mapPath));
    const auto* freePath =
        static_cast<const LV2_State_Free_Path*>(FindFeature(features, LV2_STATE__freePath));
    if (mapPath && mapPath->abstract_path)
    {
        char* abstract = mapPath->abstract_path(mapPath->handle, state->path.c_str());
        if (!abstract) return LV2_STATE_ERR_UNKNOWN;
        // Stored with its terminating zero, hence the + 1, and released only after the host's
        // function has returned.
        status =
            static_cast<LV2_State_Status>(store(handle, mUris.fileKey, abstract, std::strlen(abstract) + 1,
                                                mUris.atomPath, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE));
        FreePath(freePath, abstract);
        return status;
    }
    return static_cast<LV2_State_Status>(store(handle, mUris.fileKey, state->path.c_str(),
                                               state->path.size() + 1, mUris.atomPath,
                                               LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE));
}

LV2_State_Status Lv2Binding::Restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle,
                                     uint32_t flags, const LV2_Feature* const* features)
{
    (void)flags;
    if (!retrieve) return LV2_STATE_ERR_UNKNOWN;
    size_t size = 0;
    uint32_t type = 0;
    uint32_t valueFlags = 0;
    const void* data = retrieve(handle, mUris.programKey, &size, &type, &valueFlags);
    if (!data || size == 0) return LV2_STATE_ERR_NO_PROPERTY;
    if (type != mUris.atomChunk) return LV2_STATE_ERR_BAD_TYPE;
    // SetChunkFromHost takes the length as an int, so a larger size could not be passed on.
    if (size > static_cast<size_t>(INT32_MAX)) return LV2_STATE_ERR_UNKNOWN;
    const auto* bytes = static_cast<const uint8_t*>(data);
    std::vector<uint8_t> chunk(bytes, bytes + size);

    // The clip's path, where the host keeps it (maybe moved with the project), replaces the
    // chunk's own; a chunk without the program layout keeps what it holds.
    size_t pathSize = 0;
    const void* path = retrieve(handle, mUris.fileKey, &pathSize, &type, &valueFlags);
    if (path && pathSize > 0 && type == mUris.atomPath && statechunk::ParseProgramChunk(chunk))
    {
        // The stored size may or may not include the terminating zero, and strnlen handles both:
        // "a.wav" gives five characters from a size of 5 or 6, and nothing beyond the size is
        // read.
        const std::string stored(static_cast<const char*>(path),
                                 strnlen(static_cast<const char*>(path), pathSize));
        std::string absolute = stored;
        const auto* mapPath =
            static_cast<const LV2_State_Map_Path*>(FindFeature(features, LV2_STATE__mapPath));
        if (!mapPath)
            mapPath =
                static_cast<const LV2_State_Map_Path*>(FindFeature(mInstantiateFeatures, LV2_STATE__mapPath));
        const auto* freePath =
            static_cast<const LV2_State_Free_Path*>(FindFeature(features, LV2_STATE__freePath));
        if (mapPath && mapPath->absolute_path && !stored.empty())
        {
            // If the host returns no mapping, the path is used as stored.
            if (char* mapped = mapPath->absolute_path(mapPath->handle, stored.c_str()))
            {
                absolute = mapped;
                FreePath(freePath, mapped);
            }
        }
        chunk = statechunk::WithPath(chunk, absolute);
    }

    // Taken only now, after the last call to the host, so the audio thread waits just for the
    // instance to take in the chunk.
    MutexLock lock(&mPlug->Mutex());
    const bool accepted = mPlug->SetChunkFromHost(chunk.data(), static_cast<int>(chunk.size()), false);
    return accepted ? LV2_STATE_SUCCESS : LV2_STATE_ERR_UNKNOWN;
}

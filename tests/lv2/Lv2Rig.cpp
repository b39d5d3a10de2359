/*
 * Acts as an LV2 host for tests: it maps URIs to numbers, instantiates a plugin from a bare
 * descriptor or through lilv, owns the buffers its ports connect to and runs it. Construction goes
 * in a fixed order: features, instance, port connections. Between runs callers change control
 * values and queue events; a run turns the queue into the input sequence, calls the plugin and
 * collects the MIDI it wrote. State is saved to and restored from a map in memory, with an
 * optional folder for path mapping. UiRig hosts an editor alike and records its port writes and
 * resize requests.
 */
#include "Lv2Rig.h"

#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/midi/midi.h>
#include <lv2/time/time.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace lv2test
{

// ---- URIDs ----

UridMap::UridMap()
{
    // The C callbacks find their object through this handle, so a UridMap must stay at its address
    // once a plugin has the features.
    mMap.handle = this;
    mMap.map = [](LV2_URID_Map_Handle handle, const char* uri)
    { return static_cast<UridMap*>(handle)->Map(uri); };
    mUnmap.handle = this;
    mUnmap.unmap = [](LV2_URID_Unmap_Handle handle, LV2_URID urid)
    { return static_cast<UridMap*>(handle)->Unmap(urid); };
}

LV2_URID UridMap::Map(const char* uri)
{
    if (!uri) return 0;
    std::lock_guard<std::mutex> lock(mMutex);
    auto found = mIds.find(uri);
    if (found != mIds.end()) return found->second;
    mUris.emplace_back(uri);
    // An id is the position in mUris plus one: the first URI gets 1, as 0 means no URID in LV2. A
    // URI seen before returned its old id above.
    const LV2_URID id = static_cast<LV2_URID>(mUris.size());
    mIds.emplace(uri, id);
    return id;
}

const char* UridMap::Unmap(LV2_URID urid)
{
    std::lock_guard<std::mutex> lock(mMutex);
    if (urid == 0 || urid > mUris.size()) return nullptr;
    // The pointer is used after the lock is released, so the strings in mUris must not move when
    // later URIs are appended.
    return mUris[urid - 1].c_str();
}

// ---- the instance ----

void Lv2Rig::BuildFeatures(const RigOptions& options)
{
    mMapFeature = {LV2_URID__map, mUrids.MapFeature()};
    mUnmapFeature = {LV2_URID__unmap, mUrids.UnmapFeature()};
    mFeatureList = {&mMapFeature, &mUnmapFeature};
    // The option entries below point at these members rather than hold copies, so the values must
    // live as long as the instance. A length of zero or less leaves its option out.
    mMaxBlock = options.maxBlock;
    mNominalBlock = options.nominalBlock;
    const LV2_URID intType = mUrids.Map(LV2_ATOM__Int);
    if (mMaxBlock > 0)
        mOptions.push_back({LV2_OPTIONS_INSTANCE, 0, mUrids.Map(LV2_BUF_SIZE__maxBlockLength),
                            sizeof(int32_t), intType, &mMaxBlock});
    if (mNominalBlock > 0)
        mOptions.push_back({LV2_OPTIONS_INSTANCE, 0, mUrids.Map(LV2_BUF_SIZE__nominalBlockLength),
                            sizeof(int32_t), intType, &mNominalBlock});
    // A zeroed entry ends the array. It has to be the last push before data() is taken, since
    // growth can move the entries.
    mOptions.push_back({LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr});
    if (options.offerOptions)
    {
        mOptionsFeature = {LV2_OPTIONS__options, mOptions.data()};
        mBoundedFeature = {LV2_BUF_SIZE__boundedBlockLength, nullptr};
        mFeatureList.push_back(&mOptionsFeature);
        mFeatureList.push_back(&mBoundedFeature);
    }
    mFeatureList.push_back(nullptr);
    mSequenceType = mUrids.Map(LV2_ATOM__Sequence);
    mChunkType = mUrids.Map(LV2_ATOM__Chunk);
    mMidiType = mUrids.Map(LV2_MIDI__MidiEvent);

    // At least 65536 frames, even for a smaller maxBlock. Run does not check its frame count
    // against this.
    const size_t frames = static_cast<size_t>(std::max(options.maxBlock, 1 << 16));
    mAudio[0].assign(frames, 0.0f);
    mAudio[1].assign(frames, 0.0f);
    mEventsIn.assign(8192, 0);
    mEventsOutCapacity = options.eventsOutCapacity;
    // Rounded up to 8-byte words, plus two spare ones: a capacity of 8192 gives 1024 + 2. The
    // spare words leave room for the atom header, which the capacity announced in Run does not
    // count.
    mEventsOut.assign((mEventsOutCapacity + 7) / 8 + 2, 0);
}

// The caller describes the ports, and the bundle path is empty. A failed instantiation leaves
// mHandle null, which ConnectAll, Run, Save and Restore check for.
Lv2Rig::Lv2Rig(const LV2_Descriptor* descriptor, std::vector<RigPort> ports, const RigOptions& options)
    : mDescriptor(descriptor), mPorts(std::move(ports))
{
    BuildFeatures(options);
    if (!mDescriptor) return;
    mHandle = mDescriptor->instantiate(mDescriptor, options.sampleRate, "", mFeatureList.data());
    ConnectAll();
}

Lv2Rig::Lv2Rig(LilvWorld* world, const LilvPlugin* plugin, const RigOptions& options)
{
    BuildFeatures(options);
    if (!plugin) return;
    LilvNode* audio = lilv_new_uri(world, LV2_CORE__AudioPort);
    LilvNode* atom = lilv_new_uri(world, LV2_ATOM__AtomPort);
    LilvNode* input = lilv_new_uri(world, LV2_CORE__InputPort);
    LilvNode* control = lilv_new_uri(world, LV2_CORE__ControlPort);
    for (uint32_t i = 0; i < lilv_plugin_get_num_ports(plugin); ++i)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
        RigPort info;
        info.index = i;
        info.symbol = lilv_node_as_string(lilv_port_get_symbol(plugin, port));
        const bool in = lilv_port_is_a(plugin, port, input);
        // Direction matters only for atom ports here; an audio port counts as an output whichever
        // way it goes.
        if (lilv_port_is_a(plugin, port, audio))
            info.kind = RigPort::Kind::AudioOut;
        else if (lilv_port_is_a(plugin, port, atom))
            info.kind = in ? RigPort::Kind::EventsIn : RigPort::Kind::EventsOut;
        else if (lilv_port_is_a(plugin, port, control))
            info.kind = RigPort::Kind::Control;
        // Stays null when the port declares no default; RigPort's own initial value then stands,
        // and lilv_node_free accepts null.
        LilvNode* def = nullptr;
        lilv_port_get_range(plugin, port, &def, nullptr, nullptr);
        if (def) info.defaultValue = lilv_node_as_float(def);
        lilv_node_free(def);
        mPorts.push_back(info);
    }
    lilv_node_free(audio);
    lilv_node_free(atom);
    lilv_node_free(input);
    lilv_node_free(control);
    mLilvInstance = lilv_plugin_instantiate(plugin, options.sampleRate, mFeatureList.data());
    if (!mLilvInstance) return;
    // With descriptor and handle taken out of the lilv instance, the other methods drive both
    // kinds of rig through the same calls.
    mDescriptor = lilv_instance_get_descriptor(mLilvInstance);
    mHandle = lilv_instance_get_handle(mLilvInstance);
    ConnectAll();
}

// Deactivation comes before cleanup, as LV2 demands. lilv_instance_free calls the plugin's cleanup
// itself, so just one of the two branches may run.
Lv2Rig::~Lv2Rig()
{
    if (!mHandle) return;
    if (mActive) Deactivate();
    if (mLilvInstance)
        lilv_instance_free(mLilvInstance);
    else
        mDescriptor->cleanup(mHandle);
}

void Lv2Rig::ConnectAll()
{
    if (!mHandle) return;
    uint32_t maxIndex = 0;
    for (const RigPort& port : mPorts) maxIndex = std::max(maxIndex, port.index);
    // Sized once, before addresses are handed out: a later resize could leave the plugin with
    // dangling pointers. A highest index of 5 gives 6 floats, with unused slots for ports of other
    // kinds.
    mControls.assign(maxIndex + 1, 0.0f);
    int audio = 0;
    for (const RigPort& port : mPorts)
    {
        void* buffer = nullptr;
        switch (port.kind)
        {
        case RigPort::Kind::AudioOut:
            // The first two audio ports in list order get the left and right buffers; further ones
            // are connected to null.
            buffer = audio < 2 ? mAudio[audio++].data() : nullptr;
            break;
        case RigPort::Kind::EventsIn:
            buffer = mEventsIn.data();
            break;
        case RigPort::Kind::EventsOut:
            buffer = mEventsOut.data();
            break;
        case RigPort::Kind::Control:
            mControls[port.index] = port.defaultValue;
            buffer = &mControls[port.index];
            break;
        }
        mDescriptor->connect_port(mHandle, port.index, buffer);
    }
}

const RigPort* Lv2Rig::Port(const std::string& symbol) const
{
    for (const RigPort& port : mPorts)
        if (port.symbol == symbol) return &port;
    return nullptr;
}

// The callback is optional in LV2, so mActive is set even without one. Run does not look at
// mActive; callers keep the order.
void Lv2Rig::Activate()
{
    if (mHandle && mDescriptor->activate) mDescriptor->activate(mHandle);
    mActive = true;
}

void Lv2Rig::Deactivate()
{
    if (mHandle && mDescriptor->deactivate) mDescriptor->deactivate(mHandle);
    mActive = false;
}

// Writes straight into the connected buffer, so the plugin sees the value at its next run. An
// unknown symbol is ignored. A known one needs a live instance, because ConnectAll sizes
// mControls.
void Lv2Rig::Set(const std::string& symbol, float value)
{
    if (const RigPort* port = Port(symbol)) mControls[port->index] = value;
}

float Lv2Rig::Get(const std::string& symbol) const
{
    const RigPort* port = Port(symbol);
    // NaN equals nothing, so a test that compares a mistyped symbol's value fails.
    return port ? mControls[port->index] : std::nanf("");
}

float* Lv2Rig::ControlBuffer(uint32_t port)
{
    return port < mControls.size() ? &mControls[port] : nullptr;
}

// Events reach the plugin in the order they were queued, without sorting, so callers must queue
// them in time order.
void Lv2Rig::QueueMidi(int64_t time, std::vector<uint8_t> bytes)
{
    mQueue.push_back({time, mUrids.Map(LV2_MIDI__MidiEvent), std::move(bytes)});
}

void Lv2Rig::QueuePosition(int64_t time, float speed)
{
    // An object body (id, otype) and one property (key, context, atom header, float value).
    std::vector<uint8_t> body(8 + 8 + 8 + 8, 0);
    // Six words fill 24 bytes; the float follows at offset 24 and the last 4 bytes stay zero,
    // padding the property to 8 bytes.
    const uint32_t words[] = {0, mUrids.Map(LV2_TIME__Position),       mUrids.Map(LV2_TIME__speed),
                              0, static_cast<uint32_t>(sizeof(float)), mUrids.Map(LV2_ATOM__Float)};
    std::memcpy(body.data(), words, sizeof words);
    std::memcpy(body.data() + sizeof words, &speed, sizeof speed);
    mQueue.push_back({time, mUrids.Map(LV2_ATOM__Object), body});
}

void Lv2Rig::QueueRawEvent(int64_t time, LV2_URID type, const std::vector<uint8_t>& body)
{
    mQueue.push_back({time, type, body});
}

// Test code counts allocations across Run, so this only copies into existing buffers and uses
// URIDs mapped at construction.
void Lv2Rig::WriteEventsIn()
{
    auto* bytes = reinterpret_cast<uint8_t*>(mEventsIn.data());
    std::fill(mEventsIn.begin(), mEventsIn.end(), 0);
    auto* sequence = reinterpret_cast<LV2_Atom_Sequence*>(bytes);
    sequence->atom.type = mSequenceType;
    sequence->body.unit = 0;
    uint32_t at = sizeof(LV2_Atom_Sequence);
    for (const QueuedEvent& event : mQueue)
    {
        const uint32_t size = static_cast<uint32_t>(sizeof(LV2_Atom_Event) + event.body.size());
        // The first event that does not fit ends the loop; it and those after it are lost, since
        // the queue is cleared below.
        if (at + size > mEventsIn.size() * 8) break;
        auto* e = reinterpret_cast<LV2_Atom_Event*>(bytes + at);
        e->time.frames = event.time;
        e->body.size = static_cast<uint32_t>(event.body.size());
        e->body.type = event.type;
        if (!event.body.empty()) std::memcpy(e + 1, event.body.data(), event.body.size());
        // Events start on 8-byte boundaries: a 3-byte MIDI message takes 16 + 3 = 19 bytes and
        // advances by 24.
        at += (size + 7) & ~7u;
    }
    // The size leaves out the atom's own 8-byte header: 8 for an empty sequence, 32 with one
    // 3-byte message. mSizeAdjust skews the stated size for this one run.
    sequence->atom.size = static_cast<uint32_t>(static_cast<int32_t>(at - sizeof(LV2_Atom)) + mSizeAdjust);
    mSizeAdjust = 0;
    mQueue.clear();
}

void Lv2Rig::ReadEventsOut()
{
    mMidiOut.clear();
    const auto* sequence = reinterpret_cast<const LV2_Atom_Sequence*>(mEventsOut.data());
    // Run marks the buffer as a chunk, so a sequence type here shows that the plugin wrote its
    // output. Otherwise the MIDI list stays empty.
    mOutputWasSequence = sequence->atom.type == mSequenceType;
    if (!mOutputWasSequence) return;
    LV2_ATOM_SEQUENCE_FOREACH(sequence, event)
    {
        if (event->body.type != mMidiType) continue;
        const auto* data = reinterpret_cast<const uint8_t*>(event + 1);
        // Copied, because the next Run zeroes the buffer.
        mMidiOut.push_back({event->time.frames, std::vector<uint8_t>(data, data + event->body.size)});
    }
}

void Lv2Rig::Run(uint32_t frames, bool readOutput)
{
    if (!mHandle) return;
    WriteEventsIn();
    // The output port: an atom:Chunk whose size is the space available.
    std::fill(mEventsOut.begin(), mEventsOut.end(), 0);
    auto* out = reinterpret_cast<LV2_Atom*>(mEventsOut.data());
    out->type = mChunkType;
    out->size = mEventsOutCapacity;
    mDescriptor->run(mHandle, frames);
    // Reading grows vectors, so a caller that counts allocations passes false and reads the output
    // afterwards; the buffer keeps it until the next Run.
    if (readOutput) ReadEventsOut();
}

// ---- state ----

namespace
{

// Carried through the opaque state handle. Save sets only out and Restore only in, so Store and
// Retrieve must not be swapped.
struct StateContext
{
    Lv2Rig* rig;
    UridMap* urids;
    StateMap* out;
    const StateMap* in;
};

LV2_State_Status Store(LV2_State_Handle handle, uint32_t key, const void* value, size_t size, uint32_t type,
                       uint32_t flags)
{
    auto* context = static_cast<StateContext*>(handle);
    StateValue stored;
    // Types and keys are kept as URIs, not numbers, because another rig's UridMap may number them
    // differently when it restores this map.
    stored.type = context->urids->Unmap(type) ? context->urids->Unmap(type) : "";
    stored.flags = flags;
    const auto* bytes = static_cast<const uint8_t*>(value);
    // The bytes are copied at once, as the plugin's value need only last for this call.
    stored.bytes.assign(bytes, bytes + size);
    (*context->out)[context->urids->Unmap(key)] = stored;
    return LV2_STATE_SUCCESS;
}

const void* Retrieve(LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags)
{
    auto* context = static_cast<StateContext*>(handle);
    const char* uri = context->urids->Unmap(key);
    auto found = uri ? context->in->find(uri) : context->in->end();
    if (found == context->in->end()) return nullptr;
    *size = found->second.bytes.size();
    *type = context->urids->Map(found->second.type.c_str());
    *flags = found->second.flags;
    // Points into the caller's StateMap, which must stay unchanged until restore returns. A
    // missing key gave null above.
    return found->second.bytes.data();
}

// Paths inside the folder are kept relative to it; the rest as they are.
struct MapPathContext
{
    std::string dir;
};

char* AbstractPath(LV2_State_Map_Path_Handle handle, const char* absolute)
{
    const std::string& dir = static_cast<MapPathContext*>(handle)->dir;
    std::string path = absolute;
    // The slash in the prefix keeps sibling folders out: with dir /a/project,
    // /a/project/audio/clip.wav becomes audio/clip.wav, but /a/project2/clip.wav stays whole.
    if (path.rfind(dir + "/", 0) == 0) path = path.substr(dir.size() + 1);
    // Allocated with malloc, since the plugin that asked for the path must free it.
    return strdup(path.c_str());
}

char* AbsolutePath(LV2_State_Map_Path_Handle handle, const char* abstract)
{
    const std::string& dir = static_cast<MapPathContext*>(handle)->dir;
    std::string path = abstract;
    // The reverse of AbstractPath, but with the folder given to this call, so a state saved in one
    // folder resolves in another. Absolute and empty paths pass unchanged.
    if (!path.empty() && path[0] != '/') path = dir + "/" + path;
    return strdup(path.c_str());
}

} // namespace

int Lv2Rig::Save(StateMap* out, const std::string* mapDir)
{
    const auto* state = static_cast<const LV2_State_Interface*>(
        mDescriptor->extension_data ? mDescriptor->extension_data(LV2_STATE__interface) : nullptr);
    // Negative, so it differs from LV2_STATE_SUCCESS and the other LV2 status values.
    if (!state || !mHandle) return -1;
    StateContext context{this, &mUrids, out, nullptr};
    MapPathContext pathContext{mapDir ? *mapDir : ""};
    LV2_State_Map_Path mapPath{&pathContext, &AbstractPath, &AbsolutePath};
    const LV2_Feature mapFeature{LV2_STATE__mapPath, &mapPath};
    // Without mapDir the first entry is null, which makes the feature list empty. The contexts
    // live on this stack frame, so the plugin may use them only during the call.
    const LV2_Feature* features[] = {mapDir ? &mapFeature : nullptr, nullptr};
    return state->save(mHandle, &Store, &context, LV2_STATE_IS_POD, features);
}

int Lv2Rig::Restore(const StateMap& in, const std::string* mapDir)
{
    const auto* state = static_cast<const LV2_State_Interface*>(
        mDescriptor->extension_data ? mDescriptor->extension_data(LV2_STATE__interface) : nullptr);
    if (!state || !mHandle) return -1;
    StateContext context{this, &mUrids, nullptr, &in};
    MapPathContext pathContext{mapDir ? *mapDir : ""};
    LV2_State_Map_Path mapPath{&pathContext, &AbstractPath, &AbsolutePath};
    const LV2_Feature mapFeature{LV2_STATE__mapPath, &mapPath};
    const LV2_Feature* features[] = {mapDir ? &mapFeature : nullptr, nullptr};
    return state->restore(mHandle, &Retrieve, &context, 0, features);
}

// ---- the editor ----

UiRig::UiRig(const LV2UI_Descriptor* descriptor, const char* pluginUri, LV2_Handle instance, void* parent,
             LV2_URID_Map* map, bool instanceAccess)
    : mDescriptor(descriptor)
{
    mResize = {this, &UiRig::Resize};
    mAccessFeature = {"http://lv2plug.in/ns/ext/instance-access", instance};
    mParentFeature = {LV2_UI__parent, parent};
    mResizeFeature = {LV2_UI__resize, &mResize};
    mIdleFeature = {LV2_UI__idleInterface, nullptr};
    mMapFeature = {LV2_URID__map, map};
    if (instanceAccess) mFeatureList.push_back(&mAccessFeature);
    if (parent) mFeatureList.push_back(&mParentFeature);
    mFeatureList.push_back(&mResizeFeature);
    mFeatureList.push_back(&mIdleFeature);
    mFeatureList.push_back(&mMapFeature);
    mFeatureList.push_back(nullptr);
    if (!mDescriptor) return;
    // The editor may call back while it is being instantiated, so the resize feature and the list
    // are complete before this. Passing this as controller lets WriteFunction find the rig.
    mHandle = mDescriptor->instantiate(mDescriptor, pluginUri, "", &UiRig::WriteFunction, this, &mWidget,
                                       mFeatureList.data());
    if (mDescriptor->extension_data)
        mIdle = static_cast<const LV2UI_Idle_Interface*>(mDescriptor->extension_data(LV2_UI__idleInterface));
}

UiRig::~UiRig()
{
    Cleanup();
}

// Can be called before the destructor does so: the cleared handle makes a second call do nothing
// and stops Idle and PortEvent.
void UiRig::Cleanup()
{
    if (mHandle) mDescriptor->cleanup(mHandle);
    mHandle = nullptr;
}

int UiRig::Idle()
{
    // A non-zero result means the editor has closed, so a missing editor or idle interface reports
    // 1.
    return mHandle && mIdle ? mIdle->idle(mHandle) : 1;
}

void UiRig::PortEvent(uint32_t port, float value)
{
    if (mHandle && mDescriptor->port_event) mDescriptor->port_event(mHandle, port, sizeof(float), 0, &value);
}

// The swap empties mWrites, so a write is handed out once.
std::vector<UiRig::Write> UiRig::TakeWrites()
{
    std::vector<Write> writes;
    writes.swap(mWrites);
    return writes;
}

void UiRig::WriteFunction(LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t protocol,
                          const void* buffer)
{
    auto* rig = static_cast<UiRig*>(controller);
    // Protocol 0 is a plain float control value; other writes are dropped.
    if (protocol != 0 || size != sizeof(float)) return;
    float value = 0.0f;
    std::memcpy(&value, buffer, sizeof value);
    rig->mWrites.push_back({port, value});
}

int UiRig::Resize(LV2UI_Feature_Handle handle, int width, int height)
{
    auto* rig = static_cast<UiRig*>(handle);
    rig->mResizeWidth = width;
    rig->mResizeHeight = height;
    return 0;
}

} // namespace lv2test

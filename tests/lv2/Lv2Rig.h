#pragma once
// A small LV2 host of our own for the LV2 suites: the features a host offers (URID map and
// unmap, options with the block lengths, bounded block length), one buffer per port, the
// event input written as a host writes it (MIDI, time:Position) and the event output read
// back, the state interface called with a store of our own (and a map-path feature that
// keeps paths relative to a folder), and the editor's descriptor driven as a host drives
// it. The instance comes from a descriptor directly (the binding's unit tests) or from lilv
// (the built bundle). One thread plays all of the host's threads.

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace lv2test
{

class UridMap
{
public:
    UridMap();
    LV2_URID Map(const char* uri);
    const char* Unmap(LV2_URID urid);
    LV2_URID_Map* MapFeature() { return &mMap; }
    LV2_URID_Unmap* UnmapFeature() { return &mUnmap; }

private:
    std::mutex mMutex;
    std::unordered_map<std::string, LV2_URID> mIds;
    std::vector<std::string> mUris; // index = URID - 1
    LV2_URID_Map mMap{};
    LV2_URID_Unmap mUnmap{};
};

struct RigPort
{
    enum class Kind
    {
        AudioOut,
        EventsIn,
        EventsOut,
        Control
    };
    uint32_t index = 0;
    Kind kind = Kind::Control;
    std::string symbol;
    float defaultValue = 0.0f;
};

struct MidiOut
{
    int64_t time;
    std::vector<uint8_t> bytes;
    bool operator==(const MidiOut&) const = default;
};

// One stored state value: type URI, flags and bytes.
struct StateValue
{
    std::string type;
    uint32_t flags = 0;
    std::vector<uint8_t> bytes;
};
using StateMap = std::map<std::string, StateValue>; // by key URI

struct RigOptions
{
    double sampleRate = 44100.0;
    int maxBlock = 4096;     // also the capacity of the audio buffers; 0: no option given
    int nominalBlock = 4096; // 0: no option given
    bool offerOptions = true;
    uint32_t eventsOutCapacity = 8192;
};

class Lv2Rig
{
public:
    // An instance of `descriptor` (the host's instantiate call with our features).
    Lv2Rig(const LV2_Descriptor* descriptor, std::vector<RigPort> ports, const RigOptions& options = {});
    // An instance of the plug-in lilv found (lilv loads the binary).
    Lv2Rig(LilvWorld* world, const LilvPlugin* plugin, const RigOptions& options = {});
    ~Lv2Rig(); // deactivates when active, then the cleanup call
    Lv2Rig(const Lv2Rig&) = delete;
    Lv2Rig& operator=(const Lv2Rig&) = delete;

    bool Ok() const { return mHandle != nullptr; }
    LV2_Handle Handle() const { return mHandle; }
    const LV2_Descriptor* Descriptor() const { return mDescriptor; }
    LilvInstance* Lilv() const { return mLilvInstance; } // null for an instance made from a descriptor
    UridMap& Urids() { return mUrids; }
    const LV2_Feature* const* Features() const { return mFeatureList.data(); }
    const std::vector<RigPort>& Ports() const { return mPorts; }
    const RigPort* Port(const std::string& symbol) const;

    void Activate();
    void Deactivate();
    // The run call; the queued events go in, the output events come back (MidiReceived),
    // read after the call unless readOutput is false (ReadOutput reads them later).
    void Run(uint32_t frames, bool readOutput = true);
    void ReadOutput() { ReadEventsOut(); }
    const std::vector<float>& Left() const { return mAudio[0]; }
    const std::vector<float>& Right() const { return mAudio[1]; }

    // Control ports by symbol (the freewheel port included).
    void Set(const std::string& symbol, float value);
    float Get(const std::string& symbol) const;
    float* ControlBuffer(uint32_t port);

    // ---- the event input of the next run ----
    void QueueMidi(int64_t time, std::vector<uint8_t> bytes);
    // A time:Position object carrying time:speed as a float (the transport).
    void QueuePosition(int64_t time, float speed);
    // Any atom, as written (for odd or damaged input).
    void QueueRawEvent(int64_t time, LV2_URID type, const std::vector<uint8_t>& body);
    // The next sequence's own size field is made `bytes` larger (or smaller) than what is written.
    void AdjustNextSequenceSize(int32_t bytes) { mSizeAdjust = bytes; }
    const std::vector<MidiOut>& MidiReceived() const { return mMidiOut; }
    bool LastOutputWasSequence() const { return mOutputWasSequence; }

    // ---- state (host's main thread) ----
    // The state interface's save; nullptr mapDir: no map-path feature. Returns the status.
    int Save(StateMap* out, const std::string* mapDir = nullptr);
    int Restore(const StateMap& in, const std::string* mapDir = nullptr);

private:
    void BuildFeatures(const RigOptions& options);
    void ConnectAll();
    void WriteEventsIn();
    void ReadEventsOut();

    UridMap mUrids;
    const LV2_Descriptor* mDescriptor = nullptr;
    LV2_Handle mHandle = nullptr;
    LilvInstance* mLilvInstance = nullptr;
    bool mActive = false;
    std::vector<RigPort> mPorts;
    std::vector<float> mControls; // by port index
    std::vector<float> mAudio[2];
    std::vector<uint64_t> mEventsIn;  // 8-byte aligned
    std::vector<uint64_t> mEventsOut; // 8-byte aligned
    uint32_t mEventsOutCapacity = 0;
    struct QueuedEvent
    {
        int64_t time;
        LV2_URID type;
        std::vector<uint8_t> body;
    };
    std::vector<QueuedEvent> mQueue;
    int32_t mSizeAdjust = 0;
    std::vector<MidiOut> mMidiOut;
    bool mOutputWasSequence = false;

    // Mapped once: a run allocates nothing of ours.
    LV2_URID mSequenceType = 0, mChunkType = 0, mMidiType = 0;
    int32_t mMaxBlock = 0;
    int32_t mNominalBlock = 0;
    std::vector<LV2_Options_Option> mOptions;
    LV2_Feature mMapFeature{}, mUnmapFeature{}, mOptionsFeature{}, mBoundedFeature{};
    std::vector<const LV2_Feature*> mFeatureList;
};

// The editor of an instance, created through its UI descriptor as a host creates it:
// instance access, the parent window, ui:resize and the idle interface; write_function
// calls are recorded.
class UiRig
{
public:
    struct Write
    {
        uint32_t port;
        float value;
    };
    // parent: the host's window; null offers no ui:parent. instanceAccess false offers none.
    UiRig(const LV2UI_Descriptor* descriptor, const char* pluginUri, LV2_Handle instance, void* parent,
          LV2_URID_Map* map, bool instanceAccess = true);
    ~UiRig(); // the cleanup call
    UiRig(const UiRig&) = delete;
    UiRig& operator=(const UiRig&) = delete;

    bool Ok() const { return mHandle != nullptr; }
    LV2UI_Widget Widget() const { return mWidget; }
    int Idle();
    void PortEvent(uint32_t port, float value);
    std::vector<Write> TakeWrites();
    int ResizeWidth() const { return mResizeWidth; }
    int ResizeHeight() const { return mResizeHeight; }
    void Cleanup();

private:
    static void WriteFunction(LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t protocol,
                              const void* buffer);
    static int Resize(LV2UI_Feature_Handle handle, int width, int height);

    const LV2UI_Descriptor* mDescriptor;
    LV2UI_Handle mHandle = nullptr;
    LV2UI_Widget mWidget = nullptr;
    const LV2UI_Idle_Interface* mIdle = nullptr;
    std::vector<Write> mWrites;
    int mResizeWidth = 0;
    int mResizeHeight = 0;
    LV2UI_Resize mResize{};
    LV2_Feature mAccessFeature{}, mParentFeature{}, mResizeFeature{}, mIdleFeature{}, mMapFeature{};
    std::vector<const LV2_Feature*> mFeatureList;
};

} // namespace lv2test

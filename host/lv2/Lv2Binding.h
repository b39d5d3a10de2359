#pragma once
// The LV2 binding: one per instance an LV2 host creates (the LV2_Handle). It owns the
// instance, maps the ports onto it (control ports are host writes of parameters, the event
// input carries MIDI and the host's transport, the event output MIDI back, the freewheel
// port the offline process level), answers the state interface with the instance's
// program chunk and is the instance's IPlugHost. Everything a host hands over is checked
// here. The editor (Lv2UiBinding) reaches the instance through this object (instance
// access) and reports what it wrote to the host (EchoFromUi), so that the host's echo of
// the editor's own change is not taken for a new host write.

#include "host/IPlugBase.h"
#include "host/lv2/Lv2Ports.h"

#include <lv2/atom/forge.h>
#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class Lv2UiBinding;

class Lv2Binding final : public IPlugHost
{
public:
    static constexpr uint32_t kMagic = 0x5A6C7632; // 'Zlv2': marks a handle as ours
    // Blocks longer than this are processed in pieces, whatever length the host announces.
    static constexpr int kMaxScratchFrames = 1 << 16;
    static constexpr int kDefaultScratchFrames = 4096;
    static constexpr int kMidiQueueSize = 256;
    static constexpr int kEchoQueueSize = 1024;
    static constexpr int kPendingEchoes = 4; // per port, awaiting the host's copy
    static constexpr int kEditorChanges = 256;

    // Host's instantiation thread: binds a new instance. Null (the instance deleted) when the
    // host offers no urid:map or the sample rate is not positive and finite.
    static Lv2Binding* Create(std::unique_ptr<IPlugBase> plug, const Lv2PluginInfo& info, double sampleRate,
                              const LV2_Feature* const* features);
    // What the host holds as the instance's handle: a plain record whose first word marks it
    // as ours, so a handle that is not ours is told apart without reading it as a binding.
    struct HandleRecord
    {
        uint32_t magic;
        Lv2Binding* binding;
    };
    LV2_Handle HostHandle() { return &mHandle; }
    // The binding behind a handle a host (or our editor, through instance access) hands
    // back; null for anything that is not ours.
    static Lv2Binding* Of(void* handle);

    ~Lv2Binding() override; // detaches the editor, then deletes the instance
    Lv2Binding(const Lv2Binding&) = delete;
    Lv2Binding& operator=(const Lv2Binding&) = delete;

    IPlugBase& Plug() { return *mPlug; }
    const std::vector<Lv2Port>& Ports() const { return mPorts; }
    const Lv2PluginInfo& Info() const { return mInfo; }

    // ---- the plug-in's functions (LV2_Descriptor) ----
    // Any thread the host likes, never during Run.
    void ConnectPort(uint32_t port, void* data);
    void Activate();
    void Deactivate();
    // Audio thread; takes the instance lock for the whole call.
    void Run(uint32_t frames);
    // Host's main thread; take the instance lock. Features: those of the call.
    LV2_State_Status Save(LV2_State_Store_Function store, LV2_State_Handle handle, uint32_t flags,
                          const LV2_Feature* const* features);
    LV2_State_Status Restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle, uint32_t flags,
                             const LV2_Feature* const* features);

    // ---- IPlugHost (instance lock held) ----
    bool IsHostPlaying() override;
    bool IsRenderingOffline() override;
    void SendMidiMsg(const IMidiMsg& msg) override;
    void InformHostOfParamChange(int idx, double normalizedValue) override;

    // ---- the editor's side (host's user-interface thread) ----
    // One editor at a time: false when another one is attached.
    bool AttachUi(Lv2UiBinding* ui);
    void DetachUi(Lv2UiBinding* ui);
    // The editor is about to write `value` to control port `port` through the host; the
    // port's next change to that value is the host's copy of it, not a new write.
    // Lock-free; a full queue drops the note.
    void EchoFromUi(uint32_t port, float value);
    // The host-visible parameters the editor changed since the last call, in order, as
    // (control port, real value) pairs; instance lock held (by the caller).
    struct EditorChange
    {
        uint32_t port;
        float value;
    };
    int TakeEditorChanges(EditorChange* out, int capacity);
    // The control port of a parameter; -1 for a parameter without one.
    int PortOfParam(int paramIdx) const;

    // ---- what the binding's tests look at ----
    int ScratchFrames() const { return mScratchFrames; }
    bool HostTransportKnown() const { return mHostSpeedKnown; }

private:
    struct Uris
    {
        LV2_URID atomChunk, atomPath, atomSequence, atomObject, atomBlank, atomFloat, atomDouble, atomInt,
            atomLong, atomFrameTime, midiEvent, timePosition, timeSpeed, maxBlockLength, nominalBlockLength,
            programKey, fileKey;
    };
    struct PendingEcho
    {
        float value;
        uint64_t expiresAt; // in processed frames
    };
    struct ControlSlot
    {
        const float* buffer = nullptr;
        int paramIdx = -1;
        uint32_t port = 0;
        float lastSeen = 0.0f;
        std::array<PendingEcho, kPendingEchoes> pending{};
        int nPending = 0;
    };
    struct EchoNote
    {
        uint32_t port;
        float value;
    };

    Lv2Binding(std::unique_ptr<IPlugBase> plug, const Lv2PluginInfo& info, LV2_URID_Map* map,
               const LV2_Feature* const* features);
    void ReadOptions(const LV2_Feature* const* features);
    void ReserveScratch(int frames);
    void DrainEchoes();
    bool TakeEcho(ControlSlot& slot, float value);
    void ApplyControlPorts();
    void ReadEvents(uint32_t frames);
    void ReadPosition(const LV2_Atom_Object_Body* body, uint32_t size);
    void BeginMidiOut();
    void WriteMidiOut(const IMidiMsg& msg);
    void EndMidiOut();
    void ProcessAudio(uint32_t frames);

    HandleRecord mHandle{kMagic, this};
    std::unique_ptr<IPlugBase> mPlug;
    Lv2PluginInfo mInfo;
    std::vector<Lv2Port> mPorts;
    LV2_URID_Map* mMap;
    Uris mUris{};
    const LV2_Feature* const* mInstantiateFeatures; // the host keeps them for the instance's life

    // Port buffers.
    float* mOut[2] = {nullptr, nullptr};
    const LV2_Atom_Sequence* mEventsIn = nullptr;
    LV2_Atom_Sequence* mEventsOut = nullptr;
    const float* mFreewheel = nullptr;
    std::vector<ControlSlot> mControls; // one per control port, in port order
    std::vector<int> mControlOfParam;   // parameter index -> slot, -1 for none

    // Audio thread (instance lock held).
    int mScratchFrames = 0;
    std::vector<double> mInScratch[2];
    std::vector<double> mOutScratch[2];
    bool mInRun = false;
    bool mOffline = false;
    bool mHostSpeedKnown = false; // a time:Position with a speed has arrived
    bool mHostPlaying = true;
    uint64_t mFramesProcessed = 0;
    uint64_t mEchoLifetime = 88200; // frames a pending echo waits for its copy: two seconds
    LV2_Atom_Forge mForge{};
    LV2_Atom_Forge_Frame mSequenceFrame{};
    bool mMidiOutOpen = false;
    int64_t mLastMidiOutTime = 0;
    std::array<IMidiMsg, kMidiQueueSize> mMidiQueue{}; // sent outside a run: goes with the next
    int mMidiQueued = 0;

    // Editor notes: written by the user-interface thread, read by the audio thread.
    std::array<EchoNote, kEchoQueueSize> mEchoes{};
    std::atomic<uint32_t> mEchoWrite{0};
    std::atomic<uint32_t> mEchoRead{0};
    // Changes made in the editor (instance lock held on both sides).
    std::array<EditorChange, kEditorChanges> mEditorChanges{};
    int mNEditorChanges = 0;
    Lv2UiBinding* mUi = nullptr; // user-interface thread only
};

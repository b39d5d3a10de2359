#pragma once
// The VST 2 binding: one per instance a VST 2 host creates. It owns the instance and the
// effect record the host holds, answers the dispatcher, turns process calls into
// ProcessBlock and is the instance's IPlugHost (transport, process level, MIDI out,
// automation). Everything a host hands over is checked here.

#include "host/IPlugBase.h"
#include "host/vst2/VstInterface.h"

#include <memory>
#include <vector>

// The host's callback, as the entry point receives it (pointer-sized integer arguments).
using VstHostCallback = intptr_t (*)(VstEffectRecord* effect, int32_t opcode, int32_t index, intptr_t value,
                                     void* ptr, float opt);

class VstBinding final : public IPlugHost
{
public:
    static constexpr int kMaxChannels = 8;
    // Blocks larger than this are processed in pieces, whatever block size the host announces.
    static constexpr int kMaxScratchFrames = 1 << 16;
    static constexpr int kMidiQueueSize = 256;

    // Binds a new instance to a host and returns the record the entry point hands over;
    // the binding owns the instance from now on (effClose deletes both). Null for no instance.
    static VstEffectRecord* Create(std::unique_ptr<IPlugBase> plug, VstHostCallback host);
    // The binding behind a record a host hands back; null for anything that is not ours.
    static VstBinding* Of(VstEffectRecord* effect);

    // A binding that owns the instance (effClose deletes both), or one an instance holds
    // for itself (effClose deletes the instance, whose destructor deletes the binding).
    VstBinding(IPlugBase* plug, VstHostCallback host, bool ownsPlug);
    ~VstBinding() override;
    VstBinding(const VstBinding&) = delete;
    VstBinding& operator=(const VstBinding&) = delete;

    IPlugBase& Plug() { return *mPlug; }
    VstEffectRecord* Record();

    // ---- IPlugHost ----
    bool IsHostPlaying() override;
    bool IsRenderingOffline() override;
    void SendMidiMsg(const IMidiMsg& msg) override;
    void InformHostOfParamChange(int idx, double normalizedValue) override;

    // Dispatcher and process entry points stored in the record.
    static intptr_t Dispatcher(VstEffectRecord* effect, int32_t opcode, int32_t index, intptr_t value,
                               void* ptr, float opt);
    static void ProcessReplacing(VstEffectRecord* effect, float** inputs, float** outputs, int32_t frames);
    static void ProcessAccumulating(VstEffectRecord* effect, float** inputs, float** outputs, int32_t frames);
    static void ProcessDoubleReplacing(VstEffectRecord* effect, double** inputs, double** outputs,
                                       int32_t frames);
    static void SetParameter(VstEffectRecord* effect, int32_t index, float value);
    static float GetParameter(VstEffectRecord* effect, int32_t index);

    // The state the binding's tests look at.
    int ScratchFrames() const { return mScratchFrames; }
    int ConnectedInputs() const { return mConnectedInputs; }
    int ConnectedOutputs() const { return mConnectedOutputs; }

private:
    intptr_t Dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
    // effEditOpen, effEditClose, effEditIdle: host's user-interface thread, no lock held.
    intptr_t DispatchEditor(int32_t opcode, void* ptr);
    void ProcessFloat(float** inputs, float** outputs, int frames, bool accumulate);
    void ProcessDouble(double** inputs, double** outputs, int frames);
    // Sizes the float conversion buffers for blocks of up to `frames` (dispatcher thread only).
    void ReserveScratch(int frames);
    void FlushMidi();
    int32_t Flags() const;
    void RefreshRecord();

    IPlugBase* mPlug;
    bool mOwnsPlug;
    VstHostCallback mHost;
    VstEffectRecord mRecord{};
    VstRectRecord mEditRect{};
    int mNumInputs;
    int mNumOutputs;
    int mConnectedInputs; // after a speaker arrangement: mono or stereo
    int mConnectedOutputs;
    int mScratchFrames = 0;
    std::vector<double> mInScratch[kMaxChannels];
    std::vector<double> mOutScratch[kMaxChannels];
    VstMidiEventRecord mMidiOut[kMidiQueueSize]{};
    VstEventListOf<kMidiQueueSize> mMidiList{};
    int mMidiCount = 0;
};

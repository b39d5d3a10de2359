#pragma once
// The VST 2 side of IPlugVST: the effect record, the host callback, the
// preallocated buffers of the process calls and the outgoing MIDI queue.
// Private to host/vst2/ (and to tests that look at the binding's state).

#include "host/IPlugVST.h"
#include "host/vst2/VstInterface.h"

#include <vector>

struct IPlugVST::Binding
{
    static constexpr int kMaxChannels = 8;
    // Blocks larger than this are processed in pieces, whatever block size the host announces.
    static constexpr int kMaxScratchFrames = 1 << 16;
    static constexpr int kMidiQueueSize = 256;

    explicit Binding(IPlugVST* plug, VstHostCallback host);

    // Dispatcher and process entry points stored in the record.
    static intptr_t Dispatcher(VstEffectRecord* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                               float opt);
    static void ProcessReplacing(VstEffectRecord* effect, float** inputs, float** outputs, int32_t frames);
    static void ProcessAccumulating(VstEffectRecord* effect, float** inputs, float** outputs, int32_t frames);
    static void ProcessDoubleReplacing(VstEffectRecord* effect, double** inputs, double** outputs, int32_t frames);
    static void SetParameter(VstEffectRecord* effect, int32_t index, float value);
    static float GetParameter(VstEffectRecord* effect, int32_t index);

    // The instance behind a record handed back by the host; null for anything that is not ours.
    static IPlugVST* PlugOf(VstEffectRecord* effect);

    intptr_t Dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
    // effEditOpen, effEditClose, effEditIdle: host's user-interface thread, no lock held.
    intptr_t DispatchEditor(int32_t opcode, void* ptr);
    void ProcessFloat(float** inputs, float** outputs, int frames, bool accumulate);
    void ProcessDouble(double** inputs, double** outputs, int frames);
    // Sizes the float conversion buffers for blocks of up to `frames` (dispatcher thread only).
    void ReserveScratch(int frames);
    void QueueMidi(const IMidiMsg& msg);
    void FlushMidi();
    int32_t Flags() const;
    void RefreshRecord();

    IPlugVST* mPlug;
    VstHostCallback mHost;
    VstEffectRecord mRecord{};
    VstRectRecord mEditRect{};
    int mNumInputs;
    int mNumOutputs;
    int mConnectedInputs;  // after a speaker arrangement: mono or stereo
    int mConnectedOutputs;
    int mScratchFrames = 0;
    std::vector<double> mInScratch[kMaxChannels];
    std::vector<double> mOutScratch[kMaxChannels];
    VstMidiEventRecord mMidiOut[kMidiQueueSize]{};
    VstEventListOf<kMidiQueueSize> mMidiList{};
    int mMidiCount = 0;
};

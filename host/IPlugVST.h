#pragma once
// The framework instance bound to a VST 2 host: owns the effect record and the
// host callback, answers the dispatcher and turns process calls into ProcessBlock.

#include "host/IPlugBase.h"

struct VstEffectRecord; // our declaration of the host-facing record (host/vst2/VstInterface.h)

// The host's callback, as the entry point receives it (pointer-sized integer arguments).
using VstHostCallback = intptr_t (*)(VstEffectRecord* effect, int32_t opcode, int32_t index, intptr_t value,
                                     void* ptr, float opt);

struct IPlugInstanceInfo
{
    VstHostCallback mHostCallback = nullptr;
};

class IPlugVST : public IPlugBase
{
public:
    IPlugVST(IPlugInstanceInfo instanceInfo, int nParams, const char* channelIOStr, int nPresets,
             const char* effectName, const char* productName, const char* mfrName, int vendorVersion,
             int uniqueID, int mfrID, int latency, bool plugDoesMidi, bool plugDoesChunks, bool plugIsInst);
    ~IPlugVST() override;

    // The record handed to the host by the entry point.
    VstEffectRecord* GetEffectRecord();

    bool IsHostPlaying() override;
    void SendMidiMsg(const IMidiMsg* msg) override;
    void InformHostOfParamChange(int idx, double normalizedValue) override;
    // effVendorSpecific, passed on as the host sent it (dispatcher thread, lock held);
    // 0 for anything the plug-in does not know.
    virtual intptr_t OnVendorSpecific(int32_t index, intptr_t value, void* ptr, float opt)
    {
        (void)index;
        (void)value;
        (void)ptr;
        (void)opt;
        return 0;
    }

    // For the binding (host/vst2/); not for the program.
    struct Binding;
    Binding* GetBinding() { return mBinding; }

private:
    Binding* mBinding;
};

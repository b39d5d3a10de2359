#pragma once
// The module's plug-in factory: one class, the audio module whose object is also its edit
// controller (Vst3Binding.h). GetPluginFactory hands it out; it lives as long as the module.

#include "host/vst3/Vst3Binding.h"
#include "host/vst3/Vst3Interface.h"

#include <atomic>

namespace vst3
{

class Vst3Factory final : public IPluginFactory3
{
public:
    // The module's one factory, made on the first call with the module's description.
    static Vst3Factory* Get(const ClassDescription& description);

    tresult VST3_CALL queryInterface(const char* iid, void** object) override;
    uint32_t VST3_CALL addRef() override;
    uint32_t VST3_CALL release() override;

    tresult VST3_CALL getFactoryInfo(PFactoryInfo* info) override;
    int32_t VST3_CALL countClasses() override;
    tresult VST3_CALL getClassInfo(int32_t index, PClassInfo* info) override;
    // Instances are made one at a time across the process (CreateZorvelt's lock).
    tresult VST3_CALL createInstance(FIDString cid, FIDString iid, void** object) override;
    tresult VST3_CALL getClassInfo2(int32_t index, PClassInfo2* info) override;
    tresult VST3_CALL getClassInfoUnicode(int32_t index, PClassInfoW* info) override;
    tresult VST3_CALL setHostContext(FUnknown* context) override;

private:
    explicit Vst3Factory(const ClassDescription& description) : mDescription(description) {}
    ~Vst3Factory() = default;

    ClassDescription mDescription;
    std::atomic<uint32_t> mRefs{1};
};

} // namespace vst3

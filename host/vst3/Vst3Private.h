#pragma once
// Our own tools' private queries (contract/PlayReport.h, contract/EditorPicture.h) through
// VST 3: an interface of our own that the component answers to queryInterface, carrying
// the same index, value and pointer as the VST 2 vendor-specific call. No real host knows
// it. The answer is the instance's (1 when answered, 0 for anything it does not know).

#include "host/vst3/Vst3Interface.h"

namespace vst3
{

class IPrivateQuery : public FUnknown
{
public:
    // 'Zvlt' 'Priv' 'ateQ' 'uery'
    static constexpr Uid iid = MakeUid(0x5A766C74, 0x50726976, 0x61746551, 0x75657279);
    // Any thread; takes the instance lock.
    virtual intptr_t VST3_CALL query(int32_t index, intptr_t value, void* ptr) = 0;

protected:
    ~IPrivateQuery() = default;
};

} // namespace vst3

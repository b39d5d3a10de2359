/*
 * Presents one plug-in class to a host and builds its instances. A host obtains the factory, reads
 * the class record at index 0 in one of three forms, then passes the class id back to
 * createInstance, which returns the interface asked for. The records and createInstance draw on
 * mDescription, the copy taken at construction, so the id a host reads is the id it must send.
 * Each record is cleared before it is filled.
 */
#include "host/vst3/Vst3Factory.h"

#include "host/vst3/Vst3Text.h"

#include <cstring>

namespace vst3
{

namespace
{

// The interface version the declarations follow, as hosts read it from a class.
constexpr const char* kSdkVersion = "VST 3.7.0";

} // namespace

// The function-local static is built once, even when several threads make the first call together.
// A later call gets the same object and its description argument is ignored. No reference is added
// here.
Vst3Factory* Vst3Factory::Get(const ClassDescription& description)
{
    static Vst3Factory factory(description);
    return &factory;
}

tresult VST3_CALL Vst3Factory::queryInterface(const char* iid, void** object)
{
    if (!object) return kInvalidArgument;
    *object = nullptr;
    if (!iid) return kInvalidArgument;
    // FUnknown and the three factory interfaces form a single inheritance chain, so one
    // IPluginFactory3 pointer answers each of these four ids.
    if (!SameUid(iid, FUnknown::iid) && !SameUid(iid, IPluginFactory::iid) &&
        !SameUid(iid, IPluginFactory2::iid) && !SameUid(iid, IPluginFactory3::iid))
        return kNoInterface;
    *object = static_cast<IPluginFactory3*>(this);
    addRef();
    return kResultOk;
}

// The factory lives as long as the module: the count is kept for hosts that look at it.
uint32_t VST3_CALL Vst3Factory::addRef()
{
    return mRefs.fetch_add(1, std::memory_order_relaxed) + 1;
}

// The count stops at 1 and nothing is deleted: from 3 this returns 2, while at 1 it returns 1 and
// leaves the count alone.
uint32_t VST3_CALL Vst3Factory::release()
{
    const uint32_t count = mRefs.load(std::memory_order_relaxed);
    if (count <= 1) return 1;
    return mRefs.fetch_sub(1, std::memory_order_relaxed) - 1;
}

tresult VST3_CALL Vst3Factory::getFactoryInfo(PFactoryInfo* info)
{
    if (!info) return kInvalidArgument;
    std::memset(info, 0, sizeof *info);
    CopyToAscii(mDescription.vendor, info->vendor, sizeof info->vendor);
    CopyToAscii(mDescription.url, info->url, sizeof info->url);
    CopyToAscii(mDescription.email, info->email, sizeof info->email);
    info->flags = PFactoryInfo::kUnicode;
    return kResultOk;
}

int32_t VST3_CALL Vst3Factory::countClasses()
{
    // Must agree with the index checks below, which accept 0 and nothing else.
    return 1;
}

tresult VST3_CALL Vst3Factory::getClassInfo(int32_t index, PClassInfo* info)
{
    if (index != 0 || !info) return kInvalidArgument;
    std::memset(info, 0, sizeof *info);
    std::memcpy(info->cid, mDescription.cid.bytes, sizeof info->cid);
    info->cardinality = kManyInstances;
    CopyToAscii(kAudioModuleClass, info->category, sizeof info->category);
    CopyToAscii(mDescription.name, info->name, sizeof info->name);
    return kResultOk;
}

tresult VST3_CALL Vst3Factory::getClassInfo2(int32_t index, PClassInfo2* info)
{
    if (index != 0 || !info) return kInvalidArgument;
    std::memset(info, 0, sizeof *info);
    std::memcpy(info->cid, mDescription.cid.bytes, sizeof info->cid);
    info->cardinality = kManyInstances;
    CopyToAscii(kAudioModuleClass, info->category, sizeof info->category);
    CopyToAscii(mDescription.name, info->name, sizeof info->name);
    info->classFlags = 0; // processor and controller in one object: not distributable
    CopyToAscii(mDescription.subCategories, info->subCategories, sizeof info->subCategories);
    CopyToAscii(mDescription.vendor, info->vendor, sizeof info->vendor);
    CopyToAscii(mDescription.version, info->version, sizeof info->version);
    CopyToAscii(kSdkVersion, info->sdkVersion, sizeof info->sdkVersion);
    return kResultOk;
}

tresult VST3_CALL Vst3Factory::getClassInfoUnicode(int32_t index, PClassInfoW* info)
{
    if (index != 0 || !info) return kInvalidArgument;
    std::memset(info, 0, sizeof *info);
    std::memcpy(info->cid, mDescription.cid.bytes, sizeof info->cid);
    info->cardinality = kManyInstances;
    CopyToAscii(kAudioModuleClass, info->category, sizeof info->category);
    // The limit is in characters: 64 TChars occupy 128 bytes, so sizeof would claim twice the room
    // there is.
    CopyToUtf16(mDescription.name, info->name, 64);
    info->classFlags = 0;
    CopyToAscii(mDescription.subCategories, info->subCategories, sizeof info->subCategories);
    CopyToUtf16(mDescription.vendor, info->vendor, 64);
    CopyToUtf16(mDescription.version, info->version, 64);
    CopyToUtf16(kSdkVersion, info->sdkVersion, 64);
    return kResultOk;
}

tresult VST3_CALL Vst3Factory::setHostContext(FUnknown* context)
{
    (void)context; // nothing of the host's is needed before an instance exists
    return kResultOk;
}

tresult VST3_CALL Vst3Factory::createInstance(FIDString cid, FIDString iid, void** object)
{
    if (!object) return kInvalidArgument;
    *object = nullptr;
    if (!cid || !iid) return kInvalidArgument;
    if (!SameUid(cid, mDescription.cid)) return kNoInterface;
    try
    {
        // With no create function set, Create receives null. A null result from it is reported as
        // out of memory.
        Vst3Plugin* plugin = Vst3Plugin::Create(mDescription.create ? mDescription.create() : nullptr);
        if (!plugin) return kOutOfMemory;
        const tresult result = plugin->queryInterface(iid, object);
        plugin->release(); // the caller's reference, if it got one, keeps it
        return result;
    }
    catch (...)
    {
        // An exception must not cross the binary interface, where the host may come from another
        // compiler, so it becomes a result code.
        return kInternalError;
    }
}

} // namespace vst3

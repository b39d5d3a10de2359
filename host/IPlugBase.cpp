/*
 * Holds an instance's parameters, presets and editor, and carries values between the host, the
 * editor and saved state. Host writes go through SetParameterFromHost and editor writes through
 * SetParameterFromGUI; both store the value before calling OnParameterChange. Presets and host
 * chunks are made by SerializeState and read by UnserializeState, so loading a filled preset
 * overwrites the live parameters. Methods that take mMutex call each other, as GetChunkForHost
 * does with StoreCurrentPreset, so the lock must be recursive.
 */
#include "host/IPlugBase.h"

#include "host/IGraphics.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

constexpr const char* kUserPresetName = "user preset";

// Copies at most kNameSize - 1 bytes of name and terminates: longer names are cut.
void SetPresetNameField(IPreset& preset, const char* name, size_t length)
{
    const size_t n = length < static_cast<size_t>(IPreset::kNameSize - 1) ? length : IPreset::kNameSize - 1;
    if (n > 0) std::memcpy(preset.mName, name, n);
    preset.mName[n] = '\0';
}

// "1-1 2-2": the (inputs, outputs) pairs the plug-in supports.
std::vector<std::pair<int, int>> ParseChannelIO(const char* text)
{
    std::vector<std::pair<int, int>> pairs;
    if (!text) return pairs;
    const char* p = text;
    while (*p)
    {
        while (*p == ' ') ++p;
        if (!*p) break;
        char* end = nullptr;
        const long in = std::strtol(p, &end, 10);
        // A malformed pair ends the parsing but keeps the pairs before it: "1-1 2x 2-2" gives only
        // 1-1.
        if (end == p || *end != '-') break;
        p = end + 1;
        const long out = std::strtol(p, &end, 10);
        if (end == p) break;
        p = end;
        // A pair outside 0..64 is dropped and parsing goes on with the next one.
        if (in >= 0 && out >= 0 && in <= 64 && out <= 64) pairs.emplace_back(static_cast<int>(in), static_cast<int>(out));
        while (*p && *p != ' ') ++p;
    }
    return pairs;
}

} // namespace

IPlugBase::IPlugBase(int nParams, const char* channelIOStr, int nPresets, const char* effectName,
                     const char* productName, const char* mfrName, int vendorVersion, int uniqueID, int mfrID,
                     int latency, bool plugDoesMidi, bool plugDoesChunks, bool plugIsInst)
    : mNHostParams(nParams > 0 ? nParams : 0),
      mEffectName(effectName ? effectName : ""),
      mProductName(productName ? productName : ""),
      mMfrName(mfrName ? mfrName : ""),
      mVersion(vendorVersion),
      mUniqueID(uniqueID),
      mMfrID(mfrID),
      mLatency(latency),
      mDoesMidi(plugDoesMidi),
      mDoesChunks(plugDoesChunks),
      mIsInst(plugIsInst)
{
    mParams.reserve(static_cast<size_t>(mNHostParams));
    for (int i = 0; i < mNHostParams; ++i) mParams.push_back(new IParam());
    if (nPresets > 0) mPresets.resize(static_cast<size_t>(nPresets));

    mChannelIO = ParseChannelIO(channelIOStr);
    if (!mChannelIO.empty())
    {
        // The counts are the largest over all pairs, taken separately: "1-2 2-1" gives 2 and 2,
        // though LegalIO accepts just the two listed pairs. When nothing parsed, the defaults
        // stay.
        mNInChannels = 0;
        mNOutChannels = 0;
        for (const auto& [in, out] : mChannelIO)
        {
            if (in > mNInChannels) mNInChannels = in;
            if (out > mNOutChannels) mNOutChannels = out;
        }
    }
}

IPlugBase::~IPlugBase()
{
    // The editor goes first because it points back to this instance, so the parameters still exist
    // while it is torn down.
    delete mGraphics;
    mGraphics = nullptr;
    for (IParam* param : mParams) delete param;
    mParams.clear();
}

// Default processing is silence. It clears mNOutChannels buffers, so outputs must have at least
// that many entries; null entries are skipped.
void IPlugBase::ProcessBlock(double** inputs, double** outputs, int nFrames)
{
    (void)inputs;
    if (!outputs || nFrames <= 0) return;
    for (int c = 0; c < mNOutChannels; ++c)
        if (outputs[c]) std::memset(outputs[c], 0, sizeof(double) * static_cast<size_t>(nFrames));
}

bool IPlugBase::LegalIO(int nIn, int nOut) const
{
    for (const auto& [in, out] : mChannelIO)
        if (in == nIn && out == nOut) return true;
    return false;
}

IParam* IPlugBase::GetParam(int idx) const
{
    if (idx < 0 || idx >= NParams()) return nullptr;
    return mParams[static_cast<size_t>(idx)];
}

// Parameters added here lie above mNHostParams: SetParameterFromHost ignores them and
// SetParameterFromGUI does not report them, but SerializeParams still saves them.
void IPlugBase::AppendParams(int n)
{
    for (int i = 0; i < n; ++i) mParams.push_back(new IParam());
}

void IPlugBase::SetParameterFromGUI(int idx, double normalizedValue)
{
    MutexLock lock(&mMutex);
    IParam* param = GetParam(idx);
    if (!param || !std::isfinite(normalizedValue)) return;
    // Set clamps but does not round to a step, unlike the host path. Storing comes first so that
    // OnParameterChange finds the new value.
    param->Set(param->GetNonNormalized(normalizedValue));
    if (idx < mNHostParams) InformHostOfParamChange(idx, param->GetNormalized());
    OnParameterChange(idx);
}

void IPlugBase::NotifyAllParameterChanges()
{
    MutexLock lock(&mMutex);
    for (int i = 0; i < NParams(); ++i) OnParameterChange(i);
}

void IPlugBase::RefreshParameterControls()
{
    if (!mGraphics) return;
    for (int i = 0; i < NParams(); ++i) mGraphics->SetParameterFromPlug(i, mParams[static_cast<size_t>(i)]->GetNormalized(), true);
}

// The format is the bare doubles in mParams order, with no count or names, so adding or reordering
// parameters changes how saved state is read.
bool IPlugBase::SerializeParams(ByteChunk* chunk)
{
    if (!chunk) return false;
    bool ok = true;
    for (const IParam* param : mParams)
    {
        const double value = param->Value();
        // Put stands before ok so that it still runs after an earlier failure.
        ok = chunk->Put(&value) > 0 && ok;
    }
    return ok;
}

int IPlugBase::UnserializeParams(ByteChunk* chunk, int startPos)
{
    int pos = startPos;
    for (IParam* param : mParams)
    {
        double value = 0.0;
        pos = chunk ? chunk->Get(&value, pos) : -1;
        if (pos < 0)
        {
            // The chunk ended inside this value: it reads as 0, the rest keep theirs.
            param->Set(0.0);
            return -1;
        }
        param->Set(value); // clamped; a non-finite value keeps the old one
    }
    return pos;
}

bool IPlugBase::LoadPreset(int idx)
{
    MutexLock lock(&mMutex);
    IPreset* preset = GetPreset(idx);
    if (!preset) return false;
    bool ok = false;
    // A filled preset overwrites the parameters; an empty one is instead filled from them, so
    // picking an empty slot keeps the current values.
    if (preset->mInitialized)
    {
        ok = UnserializeState(&preset->mChunk, 0) > 0;
    }
    else
    {
        // The number is one more than the count of names containing the text, so with two such
        // presets the new one becomes "user preset 3".
        int count = 0;
        for (const IPreset& other : mPresets)
            if (std::strstr(other.mName, kUserPresetName)) ++count;
        char name[IPreset::kNameSize];
        std::snprintf(name, sizeof name, "%s %d", kUserPresetName, count + 1);
        SetPresetNameField(*preset, name, std::strlen(name));
        preset->mInitialized = true;
        preset->mChunk.Clear();
        ok = SerializeState(&preset->mChunk);
    }
    // The index moves only on success, so a later StoreCurrentPreset does not write into a slot
    // that failed to load.
    if (ok)
    {
        mCurrentPresetIdx = idx;
        RefreshParameterControls();
    }
    return ok;
}

void IPlugBase::StoreCurrentPreset(const char* name)
{
    MutexLock lock(&mMutex);
    IPreset* preset = GetPreset(mCurrentPresetIdx);
    if (!preset) return;
    preset->mChunk.Clear();
    // A preset that holds a state is not empty: the bank must carry it.
    if (SerializeState(&preset->mChunk)) preset->mInitialized = true;
    if (name && *name) SetPresetNameField(*preset, name, std::strlen(name));
}

const char* IPlugBase::GetPresetName(int idx) const
{
    if (idx < 0 || idx >= NPresets()) return "";
    return mPresets[static_cast<size_t>(idx)].mName;
}

IPreset* IPlugBase::GetPreset(int idx)
{
    if (idx < 0 || idx >= NPresets()) return nullptr;
    return &mPresets[static_cast<size_t>(idx)];
}

void IPlugBase::EnsureDefaultPreset()
{
    MutexLock lock(&mMutex);
    if (!mPresets.empty()) return;
    mPresets.resize(1);
    mCurrentPresetIdx = 0;
    LoadPreset(0);
}

void IPlugBase::AttachEditor(IGraphics* graphics)
{
    // Attaching the same editor again must return early, or it would be deleted while still in
    // use. Otherwise this takes ownership, and null just removes the current editor.
    if (graphics == mGraphics) return;
    delete mGraphics;
    mGraphics = graphics;
}

void IPlugBase::SetSampleRateFromHost(double rate)
{
    MutexLock lock(&mMutex);
    if (std::isfinite(rate) && rate > 0.0) mSampleRate = rate;
    // OnReset runs even when the rate is refused, with the old one still in place.
    OnReset();
}

void IPlugBase::SetBlockSizeFromHost(int blockSize)
{
    MutexLock lock(&mMutex);
    if (blockSize > 0) mBlockSize = blockSize;
    OnReset();
}

void IPlugBase::OnHostOpen() { NotifyAllParameterChanges(); }

void IPlugBase::SetParameterFromHost(int idx, double normalizedValue)
{
    MutexLock lock(&mMutex);
    IParam* param = GetParam(idx);
    if (!param || idx >= mNHostParams || !std::isfinite(normalizedValue)) return;
    // The controls show what will be stored: the value after clamping and step rounding.
    if (mGraphics) mGraphics->SetParameterFromPlug(idx, param->SnapNormalized(normalizedValue), true);
    // With three enum entries, 0.6 maps to 1.2 and rounds to 1, so the parameter stores 1 and the
    // control was given 0.5.
    param->SetNormalized(normalizedValue);
    OnParameterChange(idx);
}

double IPlugBase::GetParameterForHost(int idx) const
{
    const IParam* param = GetParam(idx);
    if (!param || idx >= mNHostParams) return 0.0;
    return param->GetNormalized();
}

int IPlugBase::GetChunkForHost(void** data, bool isBank)
{
    MutexLock lock(&mMutex);
    if (!data) return 0;
    *data = nullptr;
    // The host gets a pointer into this member, valid until the buffer is next cleared or
    // replaced. Separate buffers keep a bank request from disturbing a program chunk the host
    // still holds.
    ByteChunk& buffer = isBank ? mBankBuffer : mProgramBuffer;
    buffer.Clear();
    const int32_t magic = kChunkMagic;
    const int32_t version = kChunkVersion;
    bool ok = buffer.Put(&magic) > 0 && buffer.Put(&version) > 0;
    if (ok)
    {
        if (isBank)
        {
            // Brings the current preset up to date, so edits made since it was loaded reach the
            // bank.
            StoreCurrentPreset();
            ok = SerializeBank(&buffer);
        }
        else
        {
            ok = SerializeState(&buffer);
        }
    }
    if (!ok || buffer.Size() <= 0)
    {
        buffer.Clear();
        return 0;
    }
    *data = buffer.Data();
    return buffer.Size();
}

bool IPlugBase::SetChunkFromHost(const void* data, int size, bool isBank)
{
    MutexLock lock(&mMutex);
    // Nothing to read: refused before any parameter is touched.
    if (!data || size <= 0) return false;
    ByteChunk& buffer = isBank ? mBankBuffer : mProgramBuffer;
    if (data != buffer.Data() || size != buffer.Size())
    {
        // The host may hand back the buffer it got from us: copy through a temporary.
        ByteChunk incoming;
        if (incoming.PutBytes(data, size) != size) return false;
        buffer = incoming;
    }

    int pos = 0;
    int32_t version = 0;
    int32_t magic = 0;
    // With the magic number, the header is two 4-byte integers and reading goes on at 8. Without
    // it, pos stays 0 and the whole data is read as a bare state.
    if (buffer.Get(&magic, 0) > 0 && magic == kChunkMagic)
        pos = buffer.Get(&version, 4);

    if (isBank && pos >= 0 && version >= kChunkVersion)
    {
        pos = UnserializeBank(&buffer, pos);
    }
    else
    {
        if (pos >= 0) pos = UnserializeState(&buffer, pos);
        StoreCurrentPreset();
    }
    if (pos < 0) return false;
    RefreshParameterControls();
    return true;
}

// No preset count is stored, so UnserializeBank relies on having the same number of presets as the
// writer.
bool IPlugBase::SerializeBank(ByteChunk* chunk)
{
    if (!chunk) return false;
    bool ok = true;
    for (const IPreset& preset : mPresets)
    {
        ok = chunk->PutStr(preset.mName) > 0 && ok;
        const uint8_t initialized = preset.mInitialized ? 1 : 0;
        ok = chunk->Put(&initialized) > 0 && ok;
        if (preset.mInitialized) ok = chunk->PutChunk(&preset.mChunk) >= 0 && ok;
    }
    return ok;
}

int IPlugBase::UnserializeBank(ByteChunk* chunk, int startPos)
{
    MutexLock lock(&mMutex);
    int pos = startPos;
    for (IPreset& preset : mPresets)
    {
        if (pos < 0) break;
        std::string name;
        pos = chunk ? chunk->GetStr(&name, pos) : -1;
        SetPresetNameField(preset, name.c_str(), name.size()); // cut to the 255-byte field
        uint8_t initialized = 0;
        pos = chunk ? chunk->Get(&initialized, pos) : -1;
        if (pos < 0) break;
        preset.mInitialized = initialized != 0;
        if (preset.mInitialized)
        {
            // The state passes through the live parameters and is then serialised again into the
            // preset. UnserializeState must stop exactly at the state's end, because the next name
            // follows directly.
            pos = UnserializeState(chunk, pos);
            if (pos > 0)
            {
                preset.mChunk.Clear();
                SerializeState(&preset.mChunk);
            }
        }
    }
    // The loop leaves the parameters at the last state read, so the current preset is loaded
    // again; its index is not part of the bank.
    LoadPreset(mCurrentPresetIdx);
    return pos;
}

// The saved state: 71 parameter values, the path of the loaded file and the eight
// values of the volume envelope, written into the host's chunk and read back from it.
// Both directions run under the instance lock.

#include "plugin/State.h"

#include "analysis/FftBufferList.h"
#include "plugin/Zorvelt.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

int ReadStatePath(const ByteChunk& chunk, int position, std::string& path)
{
    path.clear();
    int32_t length = 0;
    const int afterLength = chunk.Get(&length, position);
    if (afterLength < 0) return -1;
    if (length == 0) return afterLength;
    if (length < 0 || static_cast<int64_t>(afterLength) + length > static_cast<int64_t>(chunk.Size()))
        return -1;
    try
    {
        path.assign(reinterpret_cast<const char*>(chunk.Data()) + afterLength, static_cast<size_t>(length));
    }
    catch (...)
    {
        path.clear();
        return -1;
    }
    return afterLength + length;
}

void ComputeRegionIndices(Zorvelt& plug)
{
    const IParam* startParam = plug.GetParam(kRegionStart);
    const IParam* endParam = plug.GetParam(kRegionEnd);
    const double start = std::clamp(startParam ? startParam->Value() : 0.0, 0.0, 1.0);
    const double end = std::clamp(endParam ? endParam->Value() : 1.0, 0.0, 1.0);
    const double frames = plug.mFrameLists[0] ? plug.mFrameLists[0]->Count() : 0;
    const double length = plug.mClipLength;
    plug.mRegionStartFrame = static_cast<int32_t>(start * frames);
    plug.mRegionEndFrame = static_cast<int32_t>(end * frames);
    plug.mRegionStartSample = static_cast<int32_t>(start * length);
    plug.mRegionEndSample = static_cast<int32_t>(end * length);
}

namespace
{

// Editor hand-overs. The region selector, the envelope control and the waveform displays
// are only forward-declared in this build (their classes come with the editor), so their
// references stay null and these have nothing to do yet.
void ShadeRegion(Zorvelt& plug, double start, double end)
{
    (void)plug.mWaveformDisplay;
    (void)start;
    (void)end;
}
void SetRegionSelection(Zorvelt& plug, double start, double end)
{
    (void)plug.mRegionSelector;
    (void)start;
    (void)end;
}
void CopyToEnvelopeControl(Zorvelt& plug, const double values[8])
{
    (void)plug.mEnvelopeControl;
    (void)values;
}
void ClearClipDisplays(Zorvelt& plug)
{
    (void)plug.mWaveformDisplay;
    (void)plug.mContourDisplay;
}

double ParamValue(const Zorvelt& plug, int index, double fallback)
{
    const IParam* param = plug.GetParam(index);
    return param ? param->Value() : fallback;
}

} // namespace

void Zorvelt::ApplyRegion()
{
    ComputeRegionIndices(*this);
    ShadeRegion(*this, ParamValue(*this, kRegionStart, 0.0), ParamValue(*this, kRegionEnd, 1.0));
}

bool Zorvelt::SerializeState(ByteChunk* chunk)
{
    MutexLock lock(&mMutex);
    if (!chunk) return false;
    if (!SerializeParams(chunk)) return false;

    // The path goes as its bytes (a NUL inside a restored path survives the round trip).
    if (mFilePath.size() > static_cast<size_t>(INT32_MAX - 8)) return false;
    const int32_t length = static_cast<int32_t>(mFilePath.size());
    if (chunk->Put(&length) < 0 || chunk->PutBytes(mFilePath.data(), length) < 0) return false;

    double values[8];
    mEnvelope.GetNodes(values);
    for (const double& value : values)
        if (chunk->Put(&value) < 0) return false;
    return true;
}

int Zorvelt::UnserializeState(ByteChunk* chunk, int startPos)
{
    MutexLock lock(&mMutex);
    if (!chunk) return -1;
    mRestoring = true; // cleared by the next ProcessBlock

    int position = UnserializeParams(chunk, startPos);
    NotifyAllParameterChanges();

    std::string path;
    position = position < 0 ? -1 : ReadStatePath(*chunk, position, path);
    mFilePath.swap(path);
    if (mFileNameReadout) mFileNameReadout->SetTextFromPlug(mFilePath.c_str());
    ClearClipDisplays(*this);

    // Values up to the first that does not fit; the others keep the envelope's own. A
    // non-finite value is not taken either, so a damaged chunk cannot silence the output.
    double values[8];
    mEnvelope.GetNodes(values);
    for (double& value : values)
    {
        double read = 0.0;
        position = chunk->Get(&read, position);
        if (position < 0) break;
        if (std::isfinite(read)) value = read;
    }
    mEnvelope.SetNodes(values);
    CopyToEnvelopeControl(*this, values);

    ApplyRegion();
    SetRegionSelection(*this, ParamValue(*this, kRegionStart, 0.0), ParamValue(*this, kRegionEnd, 1.0));

    // An empty path loads nothing; an unchanged one is loaded again.
    RequestLoad(mFilePath.c_str());
    return position;
}

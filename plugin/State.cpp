// The saved state: 71 parameter values, the path of the loaded file and the eight
// values of the volume envelope, written into the host's chunk and read back from it.
// Both directions run under the instance lock.

#include "plugin/State.h"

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

namespace
{

double ParamValue(const Zorvelt& plug, int index, double fallback)
{
    const IParam* param = plug.GetParam(index);
    return param ? param->Value() : fallback;
}

} // namespace

void Zorvelt::ComputeRegionIndices()
{
    const double start = std::clamp(ParamValue(*this, kRegionStart, 0.0), 0.0, 1.0);
    const double end = std::clamp(ParamValue(*this, kRegionEnd, 1.0), 0.0, 1.0);
    const double frames = mAnalysis.FrameCount();
    const double length = mAnalysis.ClipLength();
    RegionIndices& region = mSettings.region;
    region.startFrame = static_cast<int32_t>(start * frames);
    region.endFrame = static_cast<int32_t>(end * frames);
    region.startSample = static_cast<int32_t>(start * length);
    region.endSample = static_cast<int32_t>(end * length);
}

void Zorvelt::ApplyRegion()
{
    ComputeRegionIndices();
    if (mEditor)
        mEditor->ShadeRegion(ParamValue(*this, kRegionStart, 0.0), ParamValue(*this, kRegionEnd, 1.0));
}

bool Zorvelt::SerializeState(ByteChunk* chunk)
{
    MutexLock lock(&mMutex);
    if (!chunk) return false;
    if (!SerializeParams(chunk)) return false;

    // The path goes as its bytes (a NUL inside a restored path survives the round trip).
    std::lock_guard<std::mutex> pathLock(mFilePathLock);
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
    {
        // From here on the path is the restored one: a job requested before the restore
        // (still running) no longer names its clip when it switches.
        std::lock_guard<std::mutex> pathLock(mFilePathLock);
        mFilePath.swap(path);
        ++mPathGeneration;
    }
    if (mEditor)
    {
        mEditor->ShowFileName(FilePath().c_str());
        mEditor->RedrawClipDisplays();
    }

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
    if (mEditor) mEditor->ShowEnvelope(values);

    ApplyRegion();
    if (mEditor)
        mEditor->ShowRegionSelection(ParamValue(*this, kRegionStart, 0.0),
                                     ParamValue(*this, kRegionEnd, 1.0));

    // An empty path loads nothing; an unchanged one is loaded again.
    RequestLoad(FilePath().c_str());
    return position;
}

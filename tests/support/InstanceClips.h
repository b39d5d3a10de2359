#pragma once
// Putting a clip into an instance as a user does: a file handed to the loader (a 64-bit
// float WAV at the engine rate, so every sample arrives exactly) and the job run to its
// end by process calls; and starting a restore as a host does it.

#include "host/ByteChunk.h"
#include "plugin/Zorvelt.h"
#include "support/TestWav.h"

#include <atomic>
#include <string>
#include <vector>

namespace instanceclips
{

// Loads the clip (right channel only when given) through the job, process calls of
// `blockSize` samples; returns the calls the job took, or -1 when the file could not be
// written or the job did not end.
inline int Load(Zorvelt& plug, const std::vector<double>& left, const std::vector<double>* right = nullptr,
                int blockSize = 64)
{
    static std::atomic<int> serial{0};
    const std::string path = testwav::WorkDir(ZORVELT_TEST_WORK_DIR, "InstanceClips") + "/clip" +
                             std::to_string(serial++) + ".wav";
    const int channels = right ? 2 : 1;
    std::vector<double> interleaved;
    interleaved.reserve(left.size() * static_cast<size_t>(channels));
    for (size_t k = 0; k < left.size(); ++k)
    {
        interleaved.push_back(left[k]);
        if (right) interleaved.push_back((*right)[k]);
    }
    if (!testwav::Write(path, interleaved, channels, 44100, testwav::Encoding::kFloat64)) return -1;
    {
        MutexLock lock(&plug.Mutex());
        plug.RequestLoad(path.c_str());
    }
    std::vector<double> a(static_cast<size_t>(blockSize)), b(a.size()), c(a.size()), d(a.size());
    double* inputs[2] = {a.data(), b.data()};
    double* outputs[2] = {c.data(), d.data()};
    int calls = 0;
    while (plug.Analysis().Busy() && calls < 1000000)
    {
        plug.ProcessBlock(inputs, outputs, blockSize);
        ++calls;
    }
    return plug.Analysis().Busy() ? -1 : calls;
}

// A silent mono clip of n samples.
inline int LoadSilence(Zorvelt& plug, int n)
{
    return Load(plug, std::vector<double>(static_cast<size_t>(n), 0.0));
}

// Restores the instance's own state with `path` in place of its own (an empty path loads
// nothing again) and, when given, these eight envelope values: the reactions run with the
// restoring flag set, which the next process call clears.
inline bool Restore(Zorvelt& plug, const std::string& path = std::string(), const double* envelope = nullptr)
{
    ByteChunk saved;
    if (!plug.SerializeState(&saved)) return false;
    const int paramBytes = kParamCount * 8;
    int32_t length = 0;
    if (saved.Get(&length, paramBytes) < 0) return false;
    ByteChunk state;
    state.PutBytes(saved.Data(), paramBytes);
    state.PutStr(path.c_str());
    if (envelope)
        for (int k = 0; k < 8; ++k) state.Put(&envelope[k]);
    else
        state.PutBytes(saved.Data() + paramBytes + 4 + length, 8 * 8);
    return plug.UnserializeState(&state, 0) == state.Size();
}

// A restore of the instance's own state that loads nothing: what a test needs to see the
// reactions while the restoring flag is set.
inline bool BeginRestore(Zorvelt& plug)
{
    return Restore(plug);
}

} // namespace instanceclips

#pragma once
// One instance of our own plug-in driven as a host drives it for an offline render: the
// binary loaded and opened, the rate and block size set, process calls of whole blocks,
// the load and analysis job followed through the plug-in's private play report
// (contract/PlayReport.h), the start-up fade settled and Play pressed. Shared by the
// zorvelt tool's render and snapshot and by the suites that do the same. One thread.

#include "contract/PlayReport.h"
#include "tools/hosting/VstHost.h"

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace hosting
{

// A plug-in that cannot be loaded, is not ours or stops answering; the message is one line.
class SessionError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class PluginSession
{
public:
    // Loads and opens the binary with the transport stopped (the render's transport is the
    // plug-in's own Play) and the offline process level; throws SessionError when it cannot
    // be loaded, has fewer than two outputs or does not answer the play report.
    PluginSession(const std::string& path, int block);

    // Sample rate, block size, resume; the channel buffers.
    void Start(double rate);

    // One process call of `frames` (1 ... the block size); the outputs in Left() / Right().
    void Process(int frames);

    // The play report now; throws SessionError when the plug-in stops answering it.
    PlayReport Report();
    // Output samples per frame step and samples of one analysis frame, as the plug-in reports
    // them (the engine's geometry: the same for every clip).
    int Hop() const { return mGeometry.hop; }
    int FrameSize() const { return mGeometry.frameSize; }

    // Process calls of whole blocks while the plug-in's job runs, however many it takes;
    // `each` sees the report after every call (and may throw to stop). The report once the
    // job is done.
    PlayReport FollowJob(const std::function<void(const PlayReport&)>& each);

    // Silent, stopped blocks until the start-up fade of a new clip is complete: the 50 ms
    // one-pole ramp advances once per sample, so 0.1 x rate blocks of up to 64 samples bring
    // it to full level in double precision. `check` runs every 1024 blocks.
    void Settle(double rate, const std::function<void()>& check);

    // The position to the region's start, then Play.
    void PressPlay();

    // A parameter's index by its host-visible name (the first of that name); SessionError
    // when there is none.
    int Index(const std::string& name) const;
    void Set(const std::string& name, double normalised);

    HostedPlugin& Plugin() { return *mPlugin; }
    const double* Left() const { return mOut[0].data(); }
    const double* Right() const { return mOut[1].data(); }
    int Block() const { return mBlock; }

private:
    std::unique_ptr<HostedPlugin> mPlugin;
    int mBlock;
    bool mDouble = false;
    PlayReport mGeometry;
    std::map<std::string, int> mIndex;
    std::vector<std::vector<double>> mIn, mOut;
    std::vector<std::vector<float>> mInF, mOutF;
    std::vector<double*> mInPtr, mOutPtr;
    std::vector<float*> mInPtrF, mOutPtrF;
};

} // namespace hosting

/*
 * Drives one loaded plug-in through an offline render. The constructor loads it and checks that it
 * is usable; Start must come before the first Process, because it builds the channel buffers and
 * pointer tables which Process hands over. FollowJob and Settle advance the plug-in by calling
 * Process repeatedly, and Report reads its state between calls. Left and Right find their samples
 * in the double buffers whichever precision the plug-in runs in.
 */
#include "tools/hosting/PluginSession.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace hosting
{

PluginSession::PluginSession(const std::string& path, int block) : mBlock(block)
{
    std::string error;
    mPlugin = HostedPlugin::Load(path, &error);
    if (!mPlugin) throw SessionError("cannot load the plug-in: " + error);
    mPlugin->SetTransport(Transport::Stopped);
    mPlugin->SetOfflineRendering(true);
    mPlugin->Open();
    const int outputs = mPlugin->NumOutputs();
    if (outputs < 2) throw SessionError("the plug-in has " + std::to_string(outputs) + " outputs, not two");
    for (int i = 0; i < mPlugin->NumParams(); ++i)
    {
        const std::string name = mPlugin->ParamName(i);
        // Unnamed parameters stay out of the map, and of two with the same name the lower index
        // wins.
        if (!name.empty() && !mIndex.count(name)) mIndex[name] = i;
    }
    if (!mPlugin->QueryPlayReport(&mGeometry) || mGeometry.hop <= 0 || mGeometry.frameSize <= 0)
        throw SessionError("the plug-in at " + path +
                           " does not answer the render's play query (is it Zorvelt?)");
}

void PluginSession::Start(double rate)
{
    mPlugin->SetSampleRate(rate);
    mPlugin->SetBlockSize(mBlock);
    mPlugin->Resume();
    mDouble = mPlugin->CanProcessDouble();
    const size_t n = static_cast<size_t>(mBlock);
    const size_t inputs = static_cast<size_t>(std::max(mPlugin->NumInputs(), 0));
    const size_t outputs = static_cast<size_t>(mPlugin->NumOutputs());
    mIn.assign(inputs, std::vector<double>(n, 0.0));
    mOut.assign(outputs, std::vector<double>(n, 0.0));
    mInF.assign(inputs, std::vector<float>(n, 0.0f));
    mOutF.assign(outputs, std::vector<float>(n, 0.0f));
    mInPtr.clear();
    mOutPtr.clear();
    mInPtrF.clear();
    mOutPtrF.clear();
    // The tables point into the vectors assigned above, so they have to be rebuilt after every
    // assign.
    for (auto& v : mIn) mInPtr.push_back(v.data());
    for (auto& v : mOut) mOutPtr.push_back(v.data());
    for (auto& v : mInF) mInPtrF.push_back(v.data());
    for (auto& v : mOutF) mOutPtrF.push_back(v.data());
}

void PluginSession::Process(int frames)
{
    if (mDouble)
    {
        mPlugin->ProcessDouble(mInPtr.empty() ? nullptr : mInPtr.data(), mOutPtr.data(), frames);
        return;
    }
    mPlugin->Process(mInPtrF.empty() ? nullptr : mInPtrF.data(), mOutPtrF.data(), frames);
    // Only the first two channels are widened to double, since Left and Right read no others.
    for (size_t c = 0; c < 2; ++c)
        for (int k = 0; k < frames; ++k) mOut[c][static_cast<size_t>(k)] = mOutF[c][static_cast<size_t>(k)];
}

PlayReport PluginSession::Report()
{
    PlayReport report;
    if (!mPlugin->QueryPlayReport(&report))
        throw SessionError("the plug-in stopped answering the play query");
    return report;
}

PlayReport PluginSession::FollowJob(const std::function<void(const PlayReport&)>& each)
{
    PlayReport report = Report();
    // With no job running at entry, `each` is never called and the first report is returned.
    while (report.jobBusy)
    {
        Process(mBlock);
        report = Report();
        each(report);
    }
    return report;
}

void PluginSession::Settle(double rate, const std::function<void()>& check)
{
    const int settleFrames = std::min(mBlock, 64);
    // At 48000 Hz this gives 4800 blocks; with 64 frames each that is 307200 samples, or 6.4
    // seconds.
    const int64_t settleBlocks = static_cast<int64_t>(std::ceil(0.1 * rate));
    for (int64_t k = 0; k < settleBlocks; ++k)
    {
        // The mask is zero at k = 0 too, so the check also runs before the first block.
        if ((k & 1023) == 0) check();
        Process(settleFrames);
    }
}

void PluginSession::PressPlay()
{
    // Going through 1.0 makes the write of 0.0 a change of value even when the parameter already
    // stood at 0.0.
    Set("PosBegin", 1.0);
    Set("PosBegin", 0.0);
    Set("Play", 1.0);
}

int PluginSession::Index(const std::string& name) const
{
    auto it = mIndex.find(name);
    if (it == mIndex.end()) throw SessionError("the plug-in has no parameter \"" + name + "\"");
    return it->second;
}

void PluginSession::Set(const std::string& name, double normalised)
{
    mPlugin->SetParameter(Index(name), static_cast<float>(normalised));
}

} // namespace hosting

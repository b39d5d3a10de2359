#include "clip/ClipLoader.h"

#include "clip/SampleBlocks.h"

#include <cstring>
#include <limits>
#include <new>

ClipLoader::~ClipLoader()
{
    Release();
}

void ClipLoader::Release()
{
    for (int32_t c = 0; c < kStoredChannels; ++c)
    {
        delete mStaging[c];
        mStaging[c] = nullptr;
        delete mConverters[c];
        mConverters[c] = nullptr;
    }
    mStagedChannels = 0;
}

namespace
{
// The whole frames the file holds from the reader's position (the first sample
// byte) on, but no more than claimed. A last frame cut off part-way is dropped.
uint32_t FramesPresent(const FileReader& reader, uint32_t claimed, int32_t channels, SampleEncoding encoding)
{
    const int64_t position = reader.Position();
    const int64_t frameBytes = int64_t{channels} * BytesPerSample(encoding);
    if (position < 0 || frameBytes <= 0 || reader.ByteSize() <= position) return 0;
    const int64_t whole = (reader.ByteSize() - position) / frameBytes;
    return whole < int64_t{claimed} ? static_cast<uint32_t>(whole) : claimed;
}
} // namespace

void ClipLoader::Open(const char* path, AudioFile* target, double engineRate)
{
    Release();
    mTargetRate = engineRate;
    mChannelCount = 0;
    mFrameCount = 0;
    mFramesDecoded = 0;
    mComplete = false;
    mFailed = false;
    mOutOfMemory = false;
    mEncoding = SampleEncoding::None;
    mOutputFrames = 0;
    mTarget = target;

    HeaderFacts facts;
    bool accepted = false;
    if (target && mReader.Open(path))
    {
        if (IsWave(mReader))
            accepted = ParseWave(mReader, target, facts);
        else if (IsAiff(mReader))
            accepted = ParseAiff(mReader, target, facts);
    }
    if (!accepted)
    {
        mReader.Close();
        return;
    }
    mChannelCount = facts.channelCount;
    mEncoding = facts.encoding;
    const uint32_t frames = FramesPresent(mReader, facts.frameCount, facts.channelCount, facts.encoding);
    target->length = target->sourceLength = static_cast<double>(frames);
    PrepareConversion(frames, facts.channelCount, facts.quality, facts.sourceRate);
}

void ClipLoader::PrepareConversion(uint32_t frames, int32_t channels, ConverterQuality quality,
                                   double sourceRate)
{
    mFrameCount = frames;
    if (frames == 0) return; // nothing to load: the first step completes without a switch

    // A length no channel buffer can hold (or no number at all, from a rate at
    // the edge of the double range) fails the load at its first step.
    const double ratio = mTargetRate / sourceRate;
    const double exact = ratio * static_cast<double>(frames);
    if (!(exact >= 0.0) || !(exact < static_cast<double>(kMaxBufferSamples) + 1.0))
    {
        mFailed = true;
        mOutOfMemory = true;
        return;
    }
    mOutputFrames = static_cast<int64_t>(exact);
    mStepOutputLimit = kFramesPerStep * ratio > static_cast<double>(kMaxOutputPerStep)
                           ? kMaxOutputPerStep
                           : std::numeric_limits<int64_t>::max();

    mStagedChannels = channels < kStoredChannels ? channels : kStoredChannels;
    for (int32_t c = 0; c < mStagedChannels; ++c)
    {
        mStaging[c] = new (std::nothrow) StagingRecord;
        mConverters[c] = new (std::nothrow) RateConverter(sourceRate, mTargetRate, quality);
        if (!mStaging[c] || !mConverters[c] || !mConverters[c]->IsValid())
        {
            mFailed = true;
            mOutOfMemory = !mStaging[c] || !mConverters[c];
            return;
        }
        mStaging[c]->remaining = mOutputFrames;
    }
    mTarget->length = static_cast<double>(mOutputFrames);
    mTarget->sampleRate = mTargetRate;
}

bool ClipLoader::Fail()
{
    mFailed = true;
    return false;
}

bool ClipLoader::Step()
{
    if (mFailed) return false;
    // What a bounded step could not append comes first; while some is left the
    // converters take no new input.
    int64_t rooms[kStoredChannels] = {mStepOutputLimit, mStepOutputLimit};
    for (int32_t c = 0; c < mStagedChannels; ++c)
        if (!AppendHeld(c, rooms[c])) return Fail();
    if (HoldsOutput()) return true;

    const uint32_t left = mFrameCount - mFramesDecoded;
    const uint32_t n = left < kFramesPerStep ? left : kFramesPerStep;

    // Every channel gets one sample per frame, so all staging records fill alike
    // and all converters make the same number of frames.
    bool ok = true;
    uint32_t done = 0;
    while (done < n && ok && HasRoom(rooms))
    {
        const int32_t fill = mStaging[0]->fill;
        const uint32_t room = static_cast<uint32_t>(kStagingSize - fill);
        const uint32_t chunk = n - done < room ? n - done : room;
        double* outputs[kStoredChannels] = {};
        for (int32_t c = 0; c < mStagedChannels; ++c) outputs[c] = mStaging[c]->samples + fill;
        ok = DecodeFrames(mReader, mEncoding, mChannelCount, chunk, outputs, mStagedChannels);
        done += chunk;
        for (int32_t c = 0; c < mStagedChannels; ++c)
        {
            mStaging[c]->fill += static_cast<int32_t>(chunk);
            if (mStaging[c]->fill == kStagingSize && !PushChannel(c, rooms[c])) return Fail();
        }
    }
    mFramesDecoded += done;
    if (!ok) return Fail();
    if (mFramesDecoded < mFrameCount) return true;
    if (!DrawOutTails(rooms)) return Fail();
    mComplete = mStagedChannels == 0 || (mStaging[0]->remaining <= 0 && !HoldsOutput());
    return true;
}

bool ClipLoader::PushChannel(int32_t channel, int64_t& room)
{
    StagingRecord& staging = *mStaging[channel];
    if (staging.fill > 0)
    {
        const double* output = nullptr;
        const int32_t produced = mConverters[channel]->Process(staging.samples, staging.fill, output);
        if (produced < 0) return false;
        // Frames past the output length (the last block's overshoot) are dropped.
        const int64_t kept = produced < staging.remaining ? produced : staging.remaining;
        staging.held = output;
        staging.heldCount = static_cast<int32_t>(kept);
        staging.remaining -= kept;
    }
    staging.fill = 0;
    return AppendHeld(channel, room);
}

bool ClipLoader::AppendHeld(int32_t channel, int64_t& room)
{
    StagingRecord& staging = *mStaging[channel];
    const int32_t take = staging.heldCount < room ? staging.heldCount : static_cast<int32_t>(room);
    if (take <= 0) return true;
    ExtensibleSampleBuffer<double>& buffer = channel == 0 ? mTarget->left : mTarget->right;
    if (buffer.Append(staging.held, take) != take)
    {
        mOutOfMemory = true; // out of blocks
        return false;
    }
    staging.held += take;
    staging.heldCount -= take;
    room -= take;
    return true;
}

bool ClipLoader::HoldsOutput() const
{
    for (int32_t c = 0; c < mStagedChannels; ++c)
        if (mStaging[c]->heldCount > 0) return true;
    return false;
}

bool ClipLoader::HasRoom(const int64_t* rooms) const
{
    // A channel still holding frames has no room left: AppendHeld stops only there.
    for (int32_t c = 0; c < mStagedChannels; ++c)
        if (rooms[c] <= 0) return false;
    return true;
}

bool ClipLoader::DrawOutTails(int64_t* rooms)
{
    // Zero blocks draw the converters' tails out until channel 0 has its full
    // length; every channel converts the same input, so all end together. The
    // first push converts what is left of the file's last block.
    if (mStagedChannels == 0) return true;
    while (mStaging[0]->remaining > 0 && HasRoom(rooms))
    {
        for (int32_t c = 0; c < mStagedChannels; ++c)
        {
            if (!PushChannel(c, rooms[c])) return false;
            std::memset(mStaging[c]->samples, 0, sizeof mStaging[c]->samples);
            mStaging[c]->fill = kStagingSize;
        }
    }
    return true;
}

#include "clip/ClipLoader.h"

#include "clip/SampleBlocks.h"

#include <cstring>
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

void ClipLoader::Open(const char* path, AudioFile* target, double engineRate)
{
    Release();
    mTargetRate = engineRate;
    mChannelCount = 0;
    mFrameCount = 0;
    mFramesDecoded = 0;
    mComplete = false;
    mFailed = false;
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
    PrepareConversion(facts.frameCount, facts.channelCount, facts.quality, facts.sourceRate);
}

void ClipLoader::PrepareConversion(uint32_t frames, int32_t channels, ConverterQuality quality,
                                   double sourceRate)
{
    mFrameCount = frames;
    if (frames == 0) return; // nothing to load: the first step completes without a switch

    // A length no channel buffer can hold (or no number at all, from a rate at
    // the edge of the double range) fails the load at its first step.
    const double exact = (mTargetRate / sourceRate) * static_cast<double>(frames);
    if (!(exact >= 0.0) || !(exact < static_cast<double>(kMaxBufferSamples) + 1.0))
    {
        mFailed = true;
        return;
    }
    mOutputFrames = static_cast<int64_t>(exact);

    mStagedChannels = channels < kStoredChannels ? channels : kStoredChannels;
    for (int32_t c = 0; c < mStagedChannels; ++c)
    {
        mStaging[c] = new (std::nothrow) StagingRecord;
        mConverters[c] = new (std::nothrow) RateConverter(sourceRate, mTargetRate, quality);
        if (!mStaging[c] || !mConverters[c] || !mConverters[c]->IsValid())
        {
            mFailed = true;
            return;
        }
        mStaging[c]->remaining = mOutputFrames;
    }
    mTarget->length = static_cast<double>(mOutputFrames);
    mTarget->sampleRate = mTargetRate;
}

bool ClipLoader::Step()
{
    if (mFailed) return false;
    const uint32_t left = mFrameCount - mFramesDecoded;
    const uint32_t n = left < kFramesPerStep ? left : kFramesPerStep;

    // Every channel gets one sample per frame, so all staging records fill alike.
    bool ok = true;
    uint32_t done = 0;
    while (done < n && ok)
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
            if (mStaging[c]->fill == kStagingSize && !PushChannel(c))
            {
                mFailed = true;
                return false;
            }
        }
    }
    mFramesDecoded += done;
    if (!ok)
    {
        mFailed = true;
        return false;
    }
    if (mFramesDecoded >= mFrameCount)
    {
        if (!FlushConverters())
        {
            mFailed = true;
            return false;
        }
        mComplete = true;
    }
    return true;
}

bool ClipLoader::PushChannel(int32_t channel)
{
    StagingRecord& staging = *mStaging[channel];
    int32_t produced = 0;
    const double* output = nullptr;
    if (staging.fill > 0)
    {
        produced = mConverters[channel]->Process(staging.samples, staging.fill, output);
        if (produced < 0) return false;
    }
    const int64_t take = produced < staging.remaining ? produced : staging.remaining;
    if (take > 0)
    {
        ExtensibleSampleBuffer<double>& buffer = channel == 0 ? mTarget->left : mTarget->right;
        if (buffer.Append(output, static_cast<int32_t>(take)) != take) return false; // out of blocks
    }
    staging.remaining -= take;
    staging.fill = 0;
    return true;
}

bool ClipLoader::FlushConverters()
{
    if (mStagedChannels == 0 || mStaging[0]->remaining <= 0) return true;
    // Zero blocks draw the converters' tails out until channel 0 has its full
    // length; every channel converts the same input, so all end together.
    do
    {
        for (int32_t c = 0; c < mStagedChannels; ++c)
        {
            if (!PushChannel(c)) return false;
            std::memset(mStaging[c]->samples, 0, sizeof mStaging[c]->samples);
            mStaging[c]->fill = kStagingSize;
        }
    } while (mStaging[0]->remaining > 0);
    return true;
}

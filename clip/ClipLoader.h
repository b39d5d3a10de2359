#pragma once
// Imports one audio file into a clip slot at the engine's sample rate, a
// bounded step at a time. One loader per load, owned by the analysis job.
// Open runs when a load is requested; Step runs on the audio thread inside the
// process call. Both with the instance lock held.

#include "clip/AudioFileReader.h"
#include "clip/FileReader.h"
#include "clip/RateConverter.h"

#include <cstdint>

class AudioFile;

class ClipLoader
{
public:
    static constexpr uint32_t kFramesPerStep = 10000;
    // Converted frames a step appends per channel at most, when kFramesPerStep
    // frames would convert to more (a rate ratio above 6.5536). Below that a
    // step reads its kFramesPerStep frames and, after the last one, the whole
    // tail, whatever that makes.
    static constexpr int64_t kMaxOutputPerStep = int64_t{1} << 16;
    static constexpr int32_t kStagingSize = RateConverter::kMaxInput;

    ClipLoader() = default;
    virtual ~ClipLoader();
    ClipLoader(const ClipLoader&) = delete;
    ClipLoader& operator=(const ClipLoader&) = delete;

    // Opens path, walks its header and prepares the conversion into target at
    // engineRate. The frames loaded are those the header claims, but no more
    // than the whole frames the file holds past its first sample byte (a header
    // left by a program that never finished writing may claim gigabytes). A
    // file that cannot be read, is not WAV or AIFF, is rejected by the walk or
    // holds no frames leaves FrameCount() at 0; one whose conversion cannot be
    // set up (memory, a rate too far from the engine's, a length no buffer
    // holds) fails at its first Step. The caller has cleared target's buffers
    // (and reserved one sample in each).
    void Open(const char* path, AudioFile* target, double engineRate);

    // Decodes at most kFramesPerStep frames into the target, converting on the
    // way; after the last frame the converters' tails are drawn out and the load
    // is complete. Where the conversion multiplies the frames, a step stops once
    // it has appended kMaxOutputPerStep frames per channel and the next step
    // goes on from there. False when the file cannot be read or memory runs out.
    // bounded: 10000 frames and, at ratios above 6.5536, 2^16 output frames per channel per call
    bool Step();

    int32_t ChannelCount() const { return mChannelCount; }
    uint32_t FrameCount() const { return mFrameCount; }
    uint32_t FramesDecoded() const { return mFramesDecoded; }
    bool IsComplete() const { return mComplete; }
    // After a failed Step: the failure was memory (or a length no buffer holds), not the file.
    bool OutOfMemory() const { return mOutOfMemory; }
    double TargetRate() const { return mTargetRate; }
    // Frames every stored channel ends with: the converted length.
    int64_t OutputFrameCount() const { return mOutputFrames; }

private:
    struct StagingRecord
    {
        double samples[kStagingSize];
        int32_t fill = 0;
        int64_t remaining = 0; // converted frames still to be produced for the clip
        // Converted frames a bounded step had no room for, in the converter's
        // output (valid until its next Process call, which waits for them).
        const double* held = nullptr;
        int32_t heldCount = 0;
    };

    // Clips store two channels; later channels are read past, not converted.
    static constexpr int32_t kStoredChannels = 2;

    void PrepareConversion(uint32_t frames, int32_t channels, ConverterQuality quality, double sourceRate);
    // Each takes the channel's (or every channel's) room left in this step and
    // lowers it by what was appended; false when memory runs out.
    bool PushChannel(int32_t channel, int64_t& room);
    bool AppendHeld(int32_t channel, int64_t& room);
    bool DrawOutTails(int64_t* rooms);
    bool HoldsOutput() const;
    bool HasRoom(const int64_t* rooms) const;
    bool Fail();
    void Release();

    AudioFile* mTarget = nullptr;
    FileReader mReader;
    double mTargetRate = 44100.0;
    int32_t mChannelCount = 0;
    uint32_t mFrameCount = 0;
    uint32_t mFramesDecoded = 0;
    bool mComplete = false;
    SampleEncoding mEncoding = SampleEncoding::None;
    int64_t mOutputFrames = 0;
    int64_t mStepOutputLimit = 0; // kMaxOutputPerStep, or no limit (the int64 maximum)
    int32_t mStagedChannels = 0;  // channels with a staging record and a converter
    StagingRecord* mStaging[kStoredChannels] = {};
    RateConverter* mConverters[kStoredChannels] = {};
    bool mFailed = false; // set-up ran out of memory or the length cannot be stored
    bool mOutOfMemory = false;
};

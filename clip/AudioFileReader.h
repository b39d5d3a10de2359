#pragma once
// WAV (RIFF/WAVE) and AIFF (FORM/AIFF) without a codec library: recognition,
// the header walk that stops at the first sample byte, and the frame decoders
// that turn samples into doubles in -1 ... 1 (floating-point samples unchanged).
// Called by the loader under the instance lock: the walk when a load is
// requested, the decoders from the load steps on the audio thread.

#include "clip/FileReader.h"
#include "clip/RateConverter.h"

#include <cstdint>

class AudioClip;

enum class SampleEncoding : int32_t
{
    None,
    Unsigned8,  // WAV 8 bits
    Signed8,    // AIFF 8 bits
    Signed16BE, // AIFF 16 bits
    Signed24BE, // AIFF 24 bits
    Signed32BE, // AIFF 32 bits
    Signed16LE, // WAV 16 bits
    Signed24LE, // WAV 24 bits
    Signed32LE, // WAV 32 bits, integer
    Float32LE,  // WAV 32 bits, floating point
    Float64LE,  // WAV 64 bits, floating point
};

// Bytes one sample of the encoding takes in the file (0 for None).
constexpr int32_t BytesPerSample(SampleEncoding encoding)
{
    switch (encoding)
    {
    case SampleEncoding::Unsigned8:
    case SampleEncoding::Signed8:
        return 1;
    case SampleEncoding::Signed16BE:
    case SampleEncoding::Signed16LE:
        return 2;
    case SampleEncoding::Signed24BE:
    case SampleEncoding::Signed24LE:
        return 3;
    case SampleEncoding::Signed32BE:
    case SampleEncoding::Signed32LE:
    case SampleEncoding::Float32LE:
        return 4;
    case SampleEncoding::Float64LE:
        return 8;
    case SampleEncoding::None:
        break;
    }
    return 0;
}

// What an accepted walk found.
struct HeaderFacts
{
    int32_t channelCount = 0;
    double sourceRate = 0.0;
    uint32_t frameCount = 0;
    SampleEncoding encoding = SampleEncoding::None;
    ConverterQuality quality = ConverterQuality::Class16Bit;
};

// Recognition: each rewinds and reads the first twelve bytes.
bool IsWave(FileReader& reader);
bool IsAiff(FileReader& reader);

// Header walks. On acceptance the stream is at the first sample byte and facts
// are set; the clip (if given) gets channel count, rates and lengths from the
// file. On rejection the result is false and facts.frameCount stays 0.
bool ParseWave(FileReader& reader, AudioClip* clip, HeaderFacts& facts);
bool ParseAiff(FileReader& reader, AudioClip* clip, HeaderFacts& facts);

// Decodes count interleaved frames of channelCount channels. Sample k of channel
// c goes to outputs[c][k] for c < outputCount; the samples of later channels are
// passed over. A sample the file does not hold (it ends early) decodes as 0.0,
// and so does a floating-point sample that is not finite or, at 64 bits, lies
// beyond the 32-bit float range. The result is false
// when the stream's error flag is set afterwards.
bool DecodeFrames(FileReader& reader, SampleEncoding encoding, int32_t channelCount, uint32_t count,
                  double* const* outputs, int32_t outputCount);

/*
 * Recognises WAV and AIFF files, finds their samples and turns them into doubles. The loader asks
 * IsWave, then IsAiff, and runs the matching parser, which walks the chunks, keeps the sample
 * format it meets and stops at the sample chunk with the reader on the first sample byte.
 * DecodeFrames reads on from wherever the reader stands, so repeated calls deliver consecutive
 * frames. Nothing is kept here between calls: the reader's position and flags and the caller's
 * HeaderFacts carry the state.
 */
#include "clip/AudioFileReader.h"

#include "clip/SampleBlocks.h"

#include <cfloat>
#include <cmath>
#include <cstring>

namespace
{
// Chunk identifiers as the 32-bit word their four bytes make in the file's byte order.
constexpr uint32_t LittleTag(const char (&t)[5])
{
    // The cast to uint8_t comes first so that a negative char cannot spread sign bits over the
    // other bytes. "RIFF" (52 49 46 46 hex) gives 0x46464952, the value ReadU32LE returns for
    // those bytes.
    return uint32_t(uint8_t(t[0])) | uint32_t(uint8_t(t[1])) << 8 | uint32_t(uint8_t(t[2])) << 16 |
           uint32_t(uint8_t(t[3])) << 24;
}
constexpr uint32_t BigTag(const char (&t)[5])
{
    return uint32_t(uint8_t(t[0])) << 24 | uint32_t(uint8_t(t[1])) << 16 | uint32_t(uint8_t(t[2])) << 8 |
           uint32_t(uint8_t(t[3]));
}

constexpr uint32_t kRiff = LittleTag("RIFF");
// The reversed spellings cover identifiers stored backwards. Just the identifier is matched both
// ways; the sizes and fields after it are read as little-endian in either case.
constexpr uint32_t kRiffReversed = LittleTag("FFIR");
constexpr uint32_t kWave = LittleTag("WAVE");
constexpr uint32_t kWaveReversed = LittleTag("EVAW");
constexpr uint32_t kFormat = LittleTag("fmt ");
constexpr uint32_t kFormatReversed = LittleTag(" tmf");
constexpr uint32_t kData = LittleTag("data");
constexpr uint32_t kDataReversed = LittleTag("atad");
constexpr uint32_t kIrss = LittleTag("irss");

constexpr uint32_t kForm = BigTag("FORM");
constexpr uint32_t kAiff = BigTag("AIFF");
constexpr uint32_t kCommon = BigTag("COMM");
constexpr uint32_t kSound = BigTag("SSND");

constexpr uint16_t kFormatFloat = 3;
constexpr uint16_t kFormatExtensible = 0xFFFE;

// Chunks start at even offsets, so both walks test this before reading an identifier and step over
// one byte if needed.
bool AtOddPosition(const FileReader& reader)
{
    return (reader.Position() & 1) != 0;
}

// Skips an ordinary chunk's body and its pad byte.
void SkipChunkBody(FileReader& reader, uint32_t size)
{
    // Two skips rather than one of size + 1, which would wrap to 0 for a size of 0xFFFFFFFF.
    reader.Skip(size);
    if (size & 1) reader.Skip(1);
}

// 8 and 16 bits share the lower class; 24, 32 and 64 bits get the higher one, floating point
// included.
ConverterQuality QualityForBits(int32_t bits)
{
    return bits <= 16 ? ConverterQuality::Class16Bit : ConverterQuality::Class24Bit;
}

// The last step of a successful walk. Both parsers clear the facts first and set the frame count
// nowhere else, which is why a rejected file leaves it at 0. Both clip lengths are in source
// frames here; the loader later replaces length with the converted one.
void Accept(AudioClip* clip, HeaderFacts& facts, int32_t channels, double rate, uint32_t frames,
            SampleEncoding encoding, int32_t bits)
{
    facts.channelCount = channels;
    facts.sourceRate = rate;
    facts.frameCount = frames;
    facts.encoding = encoding;
    facts.quality = QualityForBits(bits);
    if (clip)
    {
        clip->length = clip->sourceLength = static_cast<double>(frames);
    }
}

// Runs as soon as the format is read, before the rate is checked, so a file rejected later has
// already changed the clip's channel count and rates.
void StoreFormat(AudioClip* clip, int32_t channels, double rate)
{
    if (!clip) return;
    clip->channelCount = channels;
    clip->sampleRate = clip->sourceRate = rate;
}
} // namespace

bool IsWave(FileReader& reader)
{
    reader.Rewind();
    const uint32_t tag = reader.ReadU32LE();
    const uint32_t size = reader.ReadU32LE();
    const uint32_t form = reader.ReadU32LE();
    // One check after the three reads is enough: a file shorter than twelve bytes has raised a
    // flag by now.
    if (reader.AnyFlag()) return false;
    const uint32_t fileSize = reader.FileSize();
    // The size may be smaller than the file, which admits bytes after the RIFF body. In a
    // 1000-byte file 992 is the exact value, 900 passes and 1001 is refused.
    return (tag == kRiff || tag == kRiffReversed) && (size == fileSize - 8 || size <= fileSize) &&
           (form == kWave || form == kWaveReversed);
}

// Stricter than IsWave: the size must match exactly (992 for 1000 bytes) and no reversed spelling
// is accepted. On success the reader is left at byte 12, where ParseAiff starts its walk.
bool IsAiff(FileReader& reader)
{
    reader.Rewind();
    const uint32_t tag = reader.ReadU32BE();
    const uint32_t size = reader.ReadU32BE();
    const uint32_t form = reader.ReadU32BE();
    if (reader.AnyFlag()) return false;
    return tag == kForm && size == reader.FileSize() - 8 && form == kAiff;
}

// Checks just the first tag again and relies on IsWave for size and form. The loop has no end
// condition of its own: it returns at the sample chunk, on a bad format, or when a read past the
// last chunk raises a flag.
bool ParseWave(FileReader& reader, AudioClip* clip, HeaderFacts& facts)
{
    facts = HeaderFacts{};
    reader.Rewind();
    const uint32_t tag = reader.ReadU32LE();
    if (reader.AnyFlag() || (tag != kRiff && tag != kRiffReversed)) return false;
    reader.Skip(8); // size and form words

    uint16_t formatTag = 0;
    uint16_t subFormat = 0; // first two bytes of the extensible sub-format, 0 when absent
    int32_t channels = 0;
    uint32_t bits = 0;
    for (;;)
    {
        if (AtOddPosition(reader)) reader.Skip(1);
        const uint32_t id = reader.ReadU32LE();
        if (reader.AnyFlag()) return false;

        if (id == kFormat || id == kFormatReversed)
        {
            const uint32_t n = reader.ReadU32LE();
            formatTag = reader.ReadU16LE();
            // Read as signed, so a count of 0xFFFF becomes -1 and fails the channels < 1 test at
            // the sample chunk.
            channels = reader.ReadS16LE();
            const uint32_t rate = reader.ReadU32LE();
            reader.ReadU32LE(); // byte rate
            reader.ReadS16LE(); // block align
            bits = reader.ReadU16LE();
            // Cleared so that a second format chunk does not inherit the sub-format of the first.
            subFormat = 0;
            // Sixteen bytes of the body have been read. With a size of 18 the last two hold the
            // length of an extension, which is skipped; a size of 16 leaves nothing to do.
            if (n == 18)
            {
                reader.Skip(reader.ReadU16LE());
            }
            else if (n > 18)
            {
                // An extensible format's sub-format follows the extra length, the
                // valid bits and the channel mask; its first two bytes are the
                // format code that tells floating point from integer.
                if (formatTag == kFormatExtensible && n >= 26)
                {
                    reader.ReadU16LE(); // extra length
                    reader.ReadU16LE(); // valid bits
                    reader.ReadU32LE(); // channel mask
                    subFormat = reader.ReadU16LE();
                    // 16 + 2 + 2 + 4 + 2 = 26 bytes are consumed by now, so a 40-byte chunk has 14
                    // left.
                    reader.Skip(n - 26);
                }
                else
                {
                    reader.Skip(n - 16);
                }
            }
            StoreFormat(clip, channels, static_cast<double>(rate));
            // The loader divides the engine rate by this value, so zero must not get through.
            if (rate == 0) return false;
            facts.sourceRate = static_cast<double>(rate);
        }
        else if (id == kRiff || id == kRiffReversed)
        {
            // Takes the header alone, not the body, so the walk continues with the chunks inside.
            reader.ReadU32LE(); // size
            reader.ReadU32LE(); // form
        }
        else if (id == kData || id == kDataReversed || id == kIrss)
        {
            const uint32_t size = reader.ReadU32LE();
            // A size cut off by the end of the file says nothing about the samples.
            if (reader.AnyFlag()) return false;
            // Channels are still 0 if no format chunk came first, so sample data ahead of its
            // format is refused here.
            if (channels < 1 || bits < 8) return false;
            // The distinction matters at 32 and 64 bits; the narrower sizes are decoded as
            // integers whatever this says.
            const bool isFloat =
                formatTag == kFormatFloat || (formatTag == kFormatExtensible && subFormat == kFormatFloat);
            SampleEncoding encoding = SampleEncoding::None;
            switch (bits)
            {
            case 8:
                encoding = SampleEncoding::Unsigned8;
                break;
            case 16:
                encoding = SampleEncoding::Signed16LE;
                break;
            case 24:
                encoding = SampleEncoding::Signed24LE;
                break;
            case 32:
                encoding = isFloat ? SampleEncoding::Float32LE : SampleEncoding::Signed32LE;
                break;
            case 64:
                // 64-bit integers have no decoder and are refused below.
                encoding = isFloat ? SampleEncoding::Float64LE : SampleEncoding::None;
                break;
            default:
                break;
            }
            if (encoding == SampleEncoding::None) return false;
            // Rounds down to whole frames: 1003 bytes of 16-bit stereo give 1003 / 2 = 501, then
            // 501 / 2 = 250. This is the header's claim; the loader lowers it to what the file
            // holds.
            const uint32_t frames = size / static_cast<uint32_t>(channels) / (bits / 8);
            Accept(clip, facts, channels, facts.sourceRate, frames, encoding, static_cast<int32_t>(bits));
            return true;
        }
        else
        {
            SkipChunkBody(reader, reader.ReadU32LE());
        }
    }
}

// The common chunk must precede the sound chunk, since channels, frames, bits and rate all come
// from it; otherwise channels is still 0 and the file is refused.
bool ParseAiff(FileReader& reader, AudioClip* clip, HeaderFacts& facts)
{
    facts = HeaderFacts{};
    if (!IsAiff(reader)) return false;

    int32_t channels = 0;
    uint32_t frames = 0;
    int32_t bits = 0;
    double rate = 0.0;
    for (;;)
    {
        if (AtOddPosition(reader)) reader.Skip(1);
        const uint32_t id = reader.ReadU32BE();
        if (reader.AnyFlag()) return false;

        if (id == kCommon)
        {
            reader.ReadU32BE(); // size: exactly the 18 bytes below are read
            channels = reader.ReadS16BE();
            frames = reader.ReadU32BE();
            bits = reader.ReadS16BE();
            rate = reader.ReadExtendedBE();
            // The negated comparison in the check below also refuses a rate that is not a number,
            // which rate <= 0.0 would let pass.
            StoreFormat(clip, channels, rate);
            // An exponent beyond the double range (or the infinity pattern) names no rate.
            if (!(rate > 0.0) || std::isinf(rate)) return false;
        }
        else if (id == kSound)
        {
            reader.ReadU32BE(); // size
            // The number of bytes between this chunk's header and the first sample; skipping them
            // puts the reader where DecodeFrames must start.
            const uint32_t offset = reader.ReadU32BE();
            reader.ReadU32BE(); // block size
            // A header cut off by the end of the file is like sample data cut off
            // there: the frame count comes from the common chunk and the missing
            // samples decode as silence.
            reader.Skip(offset);
            if (channels < 1 || bits < 8) return false;
            SampleEncoding encoding = SampleEncoding::None;
            switch (bits)
            {
            case 8:
                encoding = SampleEncoding::Signed8;
                break;
            case 16:
                encoding = SampleEncoding::Signed16BE;
                break;
            case 24:
                encoding = SampleEncoding::Signed24BE;
                break;
            case 32:
                encoding = SampleEncoding::Signed32BE;
                break;
            default:
                // Sizes between whole bytes, such as 12 or 20 bits, end here.
                return false;
            }
            Accept(clip, facts, channels, rate, frames, encoding, bits);
            return true;
        }
        else
        {
            SkipChunkBody(reader, reader.ReadU32BE());
        }
    }
}

namespace
{
// Moves bit 23 into the sign bit, then shifts back with sign copies: 0xFFFFFF becomes 0xFFFFFF00,
// which is -256, and then -1.
int32_t SignExtend24(uint32_t word)
{
    return static_cast<int32_t>(word << 8) >> 8;
}

// b must hold BytesPerSample(encoding) bytes. Integers are divided by the size of their negative
// range, so the lowest value gives exactly -1.0 and the highest stays just below 1 (32767 / 32768
// at 16 bits).
double Decode(SampleEncoding encoding, const uint8_t* b)
{
    switch (encoding)
    {
    case SampleEncoding::Unsigned8:
        // Unsigned samples have their zero at 128: 0 gives -1.0, 128 gives 0.0 and 255 gives 127 /
        // 128.
        return (int32_t{b[0]} - 128) / 128.0;
    case SampleEncoding::Signed8:
        return static_cast<int8_t>(b[0]) / 128.0;
    case SampleEncoding::Signed16BE:
        return static_cast<int16_t>(b[0] << 8 | b[1]) / 32768.0;
    case SampleEncoding::Signed16LE:
        return static_cast<int16_t>(b[1] << 8 | b[0]) / 32768.0;
    case SampleEncoding::Signed24BE:
        return SignExtend24(uint32_t{b[0]} << 16 | uint32_t{b[1]} << 8 | b[2]) / 8388608.0;
    case SampleEncoding::Signed24LE:
        return SignExtend24(uint32_t{b[2]} << 16 | uint32_t{b[1]} << 8 | b[0]) / 8388608.0;
    case SampleEncoding::Signed32BE:
        // Assembled unsigned because a top byte of 0x80 or more, shifted by 24 as an int, would
        // not fit.
        return static_cast<int32_t>(uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 |
                                    b[3]) /
               2147483648.0;
    case SampleEncoding::Signed32LE:
        return static_cast<int32_t>(uint32_t{b[3]} << 24 | uint32_t{b[2]} << 16 | uint32_t{b[1]} << 8 |
                                    b[0]) /
               2147483648.0;
    case SampleEncoding::Float32LE:
    {
        const uint32_t word = uint32_t{b[3]} << 24 | uint32_t{b[2]} << 16 | uint32_t{b[1]} << 8 | b[0];
        float value;
        // Copies the bit pattern; a cast would convert the integer's value instead.
        std::memcpy(&value, &word, sizeof value);
        return std::isfinite(value) ? static_cast<double>(value) : 0.0;
    }
    case SampleEncoding::Float64LE:
    {
        uint64_t word = 0;
        // Goes from the last byte down, so b[7] ends up as the most significant.
        for (int k = 7; k >= 0; --k) word = word << 8 | b[k];
        double value;
        // A NaN fails the comparison below as well and so becomes 0.0.
        std::memcpy(&value, &word, sizeof value);
        // Beyond the 32-bit float range no recording holds values, and the
        // converter's and the analysis's sums and squares would overflow.
        return std::fabs(value) <= static_cast<double>(FLT_MAX) ? value : 0.0;
    }
    case SampleEncoding::None:
        break;
    }
    return 0.0;
}

// The encoding is a template parameter so that the sample size is a constant and Decode's switch
// can be settled at compile time instead of per sample.
template <SampleEncoding kEncoding>
bool DecodeLoop(FileReader& reader, int32_t channelCount, uint32_t count, double* const* outputs,
                int32_t outputCount)
{
    constexpr int32_t kBytes = BytesPerSample(kEncoding);
    const int32_t stored = channelCount < outputCount ? channelCount : outputCount;
    // Frames up to the size of the scratch are read whole; in wider frames the
    // wanted samples are read one by one and the rest is seeked over, so a frame
    // costs the same however many channels the file has.
    uint8_t frame[4096];
    // Computed in 64 bits because channelCount is not bounded here.
    const int64_t frameBytes = int64_t{channelCount} * kBytes;
    if (frameBytes <= int64_t{sizeof frame})
    {
        for (uint32_t k = 0; k < count; ++k)
        {
            const size_t got = reader.ReadBytes(frame, static_cast<size_t>(frameBytes));
            for (int32_t c = 0; c < stored; ++c)
            {
                const size_t end = static_cast<size_t>(c + 1) * kBytes;
                // A sample counts if its last byte arrived. With 3 bytes of a 16-bit stereo frame,
                // channel 0 ends at 2 and is decoded, while channel 1 ends at 4 and becomes 0.0.
                outputs[c][k] = end <= got ? Decode(kEncoding, frame + end - kBytes) : 0.0;
            }
        }
    }
    else
    {
        // For 2000 channels at 24 bits with two stored, 6000 - 6 = 5994 bytes lead to the next
        // frame.
        const uint32_t skipBytes = static_cast<uint32_t>(frameBytes - int64_t{stored} * kBytes);
        for (uint32_t k = 0; k < count; ++k)
        {
            for (int32_t c = 0; c < stored; ++c)
                outputs[c][k] = reader.ReadBytes(frame, kBytes) == kBytes ? Decode(kEncoding, frame) : 0.0;
            if (skipBytes) reader.Skip(skipBytes);
        }
    }
    return !reader.HasError();
}
} // namespace

// Each output must have room for count doubles. Calls that continue one file must pass the same
// encoding and channel count, or reading would no longer start on a frame boundary.
bool DecodeFrames(FileReader& reader, SampleEncoding encoding, int32_t channelCount, uint32_t count,
                  double* const* outputs, int32_t outputCount)
{
    // Nothing is read or written in this case, so the outputs keep their contents; the same holds
    // for None below.
    if (channelCount < 1 || outputCount < 0) return !reader.HasError();
    switch (encoding)
    {
    case SampleEncoding::Unsigned8:
        return DecodeLoop<SampleEncoding::Unsigned8>(reader, channelCount, count, outputs, outputCount);
    case SampleEncoding::Signed8:
        return DecodeLoop<SampleEncoding::Signed8>(reader, channelCount, count, outputs, outputCount);
    case SampleEncoding::Signed16BE:
        return DecodeLoop<SampleEncoding::Signed16BE>(reader, channelCount, count, outputs, outputCount);
    case SampleEncoding::Signed24BE:
        return DecodeLoop<SampleEncoding::Signed24BE>(reader, channelCount, count, outputs, outputCount);
    case SampleEncoding::Signed32BE:
        return DecodeLoop<SampleEncoding::Signed32BE>(reader, channelCount, count, outputs, outputCount);
    case SampleEncoding::Signed16LE:
        return DecodeLoop<SampleEncoding::Signed16LE>(reader, channelCount, count, outputs, outputCount);
    case SampleEncoding::Signed24LE:
        return DecodeLoop<SampleEncoding::Signed24LE>(reader, channelCount, count, outputs, outputCount);
    case SampleEncoding::Signed32LE:
        return DecodeLoop<SampleEncoding::Signed32LE>(reader, channelCount, count, outputs, outputCount);
    case SampleEncoding::Float32LE:
        return DecodeLoop<SampleEncoding::Float32LE>(reader, channelCount, count, outputs, outputCount);
    case SampleEncoding::Float64LE:
        return DecodeLoop<SampleEncoding::Float64LE>(reader, channelCount, count, outputs, outputCount);
    case SampleEncoding::None:
        break;
    }
    return !reader.HasError();
}

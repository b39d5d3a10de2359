/*
 * Checks that decoding yields the expected doubles, first on files built byte by byte and then on
 * fixtures whose reference samples come from sox. DecodeFile is the common path: open, recognise
 * WAV or AIFF, parse the header into HeaderFacts, then decode into one vector per channel.
 * DecodeBytes puts a file built in memory on disk and takes the same path. Two tests also drive
 * the reader themselves, because DecodeFile supplies an output for every channel and they need
 * fewer outputs than channels.
 */
#include "ClipTestFiles.h"
#include "clip/AudioFileReader.h"
#include "clip/SampleBlocks.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>

namespace
{
// Result of one decode. accepted stays false when the file cannot be opened, is neither WAV nor
// AIFF, or has its header refused; channels is then empty, so tests assert accepted before they
// index it.
struct Decoded
{
    bool accepted = false;
    HeaderFacts facts;
    std::vector<std::vector<double>> channels;
    bool decodeResult = false;
};

// Walks the file and decodes `frames` frames (all declared ones when -1) of every channel.
Decoded DecodeFile(const std::string& path, int64_t frames = -1)
{
    Decoded d;
    FileReader reader;
    if (!reader.Open(path.c_str())) return d;
    if (IsWave(reader))
        d.accepted = ParseWave(reader, nullptr, d.facts);
    else if (IsAiff(reader))
        d.accepted = ParseAiff(reader, nullptr, d.facts);
    if (!d.accepted) return d;
    // A caller may ask for more frames than the header declares, to see what is delivered past the
    // end.
    const uint32_t n = frames < 0 ? d.facts.frameCount : static_cast<uint32_t>(frames);
    // The fill value is neither silence nor a value an integer sample can decode to, so a frame
    // that DecodeFrames leaves unwritten fails the comparison instead of passing as 0.0.
    d.channels.assign(static_cast<size_t>(d.facts.channelCount), std::vector<double>(n, -99.0));
    std::vector<double*> outputs;
    // Taken by reference, because the pointers must lead into d.channels; a copy would be gone
    // before DecodeFrames writes through them.
    for (auto& c : d.channels) outputs.push_back(c.data());
    // The same reader goes from parsing straight to decoding with no seek in between, so nothing
    // may move it between the two calls.
    d.decodeResult = DecodeFrames(reader, d.facts.encoding, d.facts.channelCount, n, outputs.data(),
                                  static_cast<int32_t>(outputs.size()));
    return d;
}

// The file name is fixed, so a second call in the same test overwrites the first file, and the
// last one stays on disk for the test to open again.
Decoded DecodeBytes(const Bytes& file, int64_t frames = -1)
{
    const std::string path = ScratchPath("decode.bin");
    WriteFile(path, file);
    return DecodeFile(path, frames);
}

// One table entry: name labels failures, and expected must hold exactly as many values as the file
// has frames.
struct ValueRow
{
    const char* name;
    Bytes file;
    std::vector<double> expected; // channel 0
};

Bytes Le32Bytes(uint32_t v)
{
    return ByteWriter().Le32(v).bytes;
}
Bytes FloatBytes(float f)
{
    // The bit pattern is copied, not converted, so that NaN, infinities and denormals reach the
    // file as they are.
    uint32_t word;
    std::memcpy(&word, &f, sizeof word);
    return Le32Bytes(word);
}
Bytes DoubleBytes(double v)
{
    uint64_t word;
    std::memcpy(&word, &v, sizeof word);
    // Low word first, which together with Le32 gives the little-endian order of a 64-bit WAV
    // sample.
    return ByteWriter().Le32(static_cast<uint32_t>(word)).Le32(static_cast<uint32_t>(word >> 32)).bytes;
}
Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Rewrites a sox float WAV's format chunk (tag 3, 18 bytes) as WAVE_FORMAT_EXTENSIBLE
// with the float sub-format, the way most other audio programs write floats.
Bytes AsExtensibleFloat(const Bytes& soxFile)
{
    // sox: RIFF header (12), "fmt " (8 + 18), then "fact" and "data".
    EXPECT_EQ(std::memcmp(soxFile.data() + 12, "fmt ", 4), 0);
    // EXPECT rather than ASSERT, since this function returns a value. Only the low byte of the
    // size is compared; 18 fits in it.
    EXPECT_EQ(soxFile[16], 18);
    // The format body starts at 12 + 8 = 20, so the tag is at 20, the channels at 22, the rate at
    // 24 and the bits per sample at 34.
    const uint16_t channels = static_cast<uint16_t>(soxFile[22] | soxFile[23] << 8);
    // Each byte is widened first: shifting a promoted int by 24 could run into the sign bit.
    const uint32_t rate = uint32_t{soxFile[24]} | uint32_t{soxFile[25]} << 8 | uint32_t{soxFile[26]} << 16 |
                          uint32_t{soxFile[27]} << 24;
    const uint16_t bits = static_cast<uint16_t>(soxFile[34] | soxFile[35] << 8);
    ByteWriter chunks;
    chunks.Raw(Chunk("fmt ", WaveExtensibleBody(3, channels, rate, bits), true));
    // Everything from offset 38 on is kept as it stands, so "fact" and "data" stay byte for byte
    // the same and only the format chunk differs. Wave then computes a new outer size, as the
    // format body grew from 18 to 40 bytes.
    chunks.Raw(Bytes(soxFile.begin() + 12 + 8 + 18, soxFile.end()));
    return Wave(chunks.bytes);
}
} // namespace

TEST(Decoders, IntegerEdgeValues)
{
    // Integers are divided by half their range, a power of two, so the quotients are exact in a
    // double and can be compared with EXPECT_EQ. Unsigned 8-bit is shifted first: 255 gives (255 -
    // 128) / 128 = 127/128. The minimum reaches -1.0, while the maximum stays one step below 1.0.
    // WAV rows cover little-endian and AIFF rows big-endian order.
    const ValueRow rows[] = {
        {"unsigned 8: 128, 0, 255",
         SimpleWave(1, 1, 8000, 8, {128, 0, 255, 1}),
         {0.0, -1.0, 127.0 / 128, -127.0 / 128}},
        {"signed 8 (AIFF): 0x80, 0x7F, 0xFF",
         SimpleAiff(1, 3, 8, 8000, {0x80, 0x7F, 0xFF}),
         {-1.0, 127.0 / 128, -1.0 / 128}},
        {"signed 16 LE: -32768, 32767, -1",
         SimpleWave(1, 1, 8000, 16, {0x00, 0x80, 0xFF, 0x7F, 0xFF, 0xFF}),
         {-1.0, 32767.0 / 32768, -1.0 / 32768}},
        {"signed 16 BE: -32768, 32767, 256",
         SimpleAiff(1, 3, 16, 8000, {0x80, 0x00, 0x7F, 0xFF, 0x01, 0x00}),
         {-1.0, 32767.0 / 32768, 256.0 / 32768}},
        {"signed 24 LE: FF FF 7F, 00 00 80, FF FF FF, 01 00 00",
         SimpleWave(1, 1, 8000, 24, {0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x00}),
         {8388607.0 / 8388608, -1.0, -1.0 / 8388608, 1.0 / 8388608}},
        {"signed 24 BE: 7F FF FF, 80 00 00, FF FF FE",
         SimpleAiff(1, 3, 24, 8000, {0x7F, 0xFF, 0xFF, 0x80, 0x00, 0x00, 0xFF, 0xFF, 0xFE}),
         {8388607.0 / 8388608, -1.0, -2.0 / 8388608}},
        {"signed 32 LE: min, max, -1",
         SimpleWave(1, 1, 8000, 32,
                    Cat({Le32Bytes(0x80000000), Le32Bytes(0x7FFFFFFF), Le32Bytes(0xFFFFFFFF)})),
         {-1.0, 2147483647.0 / 2147483648.0, -1.0 / 2147483648.0}},
        {"signed 32 BE: min, max, 1",
         SimpleAiff(1, 3, 32, 8000, {0x80, 0, 0, 0, 0x7F, 0xFF, 0xFF, 0xFF, 0, 0, 0, 1}),
         {-1.0, 2147483647.0 / 2147483648.0, 1.0 / 2147483648.0}},
        // Floats pass through unchanged: nothing clipped or scaled.
        {"float 32",
         SimpleWave(3, 1, 8000, 32, Cat({FloatBytes(0.25f), FloatBytes(-1.5f), FloatBytes(1e-40f)})),
         {0.25, -1.5, static_cast<double>(1e-40f)}},
        {"float 64",
         SimpleWave(3, 1, 8000, 64, Cat({DoubleBytes(0.1), DoubleBytes(-3.0), DoubleBytes(4.9e-324)})),
         {0.1, -3.0, 4.9e-324}},
        // Not-a-number or infinite samples would spread through the converter
        // and reach the host's mix; they decode as silence.
        {"float 32 non-finite",
         SimpleWave(3, 1, 8000, 32,
                    Cat({FloatBytes(std::numeric_limits<float>::quiet_NaN()),
                         FloatBytes(std::numeric_limits<float>::infinity()),
                         FloatBytes(-std::numeric_limits<float>::infinity()), FloatBytes(0.5f)})),
         {0.0, 0.0, 0.0, 0.5}},
        {"float 64 non-finite",
         SimpleWave(3, 1, 8000, 64,
                    Cat({DoubleBytes(std::numeric_limits<double>::quiet_NaN()),
                         DoubleBytes(-std::numeric_limits<double>::infinity()), DoubleBytes(0.5)})),
         {0.0, 0.0, 0.5}},
        // Values no 32-bit float can hold would overflow the converter's sums
        // into infinities (found by the fuzzer); they are silenced like those.
        {"float 64 beyond the float range",
         SimpleWave(
             3, 1, 8000, 64,
             Cat({DoubleBytes(1e300), DoubleBytes(-1e39), DoubleBytes(3.0e38), DoubleBytes(-FLT_MAX)})),
         {0.0, 0.0, 3.0e38, -static_cast<double>(FLT_MAX)}},
    };
    for (const ValueRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        const Decoded d = DecodeBytes(row.file);
        ASSERT_TRUE(d.accepted);
        ASSERT_TRUE(d.decodeResult);
        // Must stop the test on a mismatch, because the loop below indexes the decoded channel by
        // the length of expected.
        ASSERT_EQ(d.channels[0].size(), row.expected.size());
        for (size_t k = 0; k < row.expected.size(); ++k) EXPECT_EQ(d.channels[0][k], row.expected[k]) << k;
    }
}

TEST(Decoders, SamplesTheFileDoesNotHoldAreSilence)
{
    // The data chunk claims 6 stereo 16-bit frames; the file holds 2.5 frames and one stray byte.
    ByteWriter data;
    // Built by hand because Chunk would write the true size. The field says 24 bytes, which is 6
    // frames of 4 bytes, while only 5 * 2 + 1 = 11 bytes follow.
    data.Tag("data")
        .Le32(24)
        .Le16(1000)
        .Le16(static_cast<uint16_t>(-2000))
        .Le16(3000)
        .Le16(4000)
        .Le16(5000)
        .U8(0x7F);
    ByteWriter chunks;
    chunks.Raw(Chunk("fmt ", WaveFormatBody(1, 2, 44100, 16), true)).Raw(data.bytes);
    const Decoded d = DecodeBytes(Wave(chunks.bytes));
    ASSERT_TRUE(d.accepted);
    EXPECT_EQ(d.facts.frameCount, 6u);
    EXPECT_TRUE(d.decodeResult) << "running out of file is not a stream error";
    // The third left sample is complete and must survive although its frame is cut short; the
    // right one has only its byte 0x7F and becomes 0.
    const std::vector<double> left = {1000 / 32768.0, 3000 / 32768.0, 5000 / 32768.0, 0, 0, 0};
    const std::vector<double> right = {-2000 / 32768.0, 4000 / 32768.0, 0, 0, 0, 0};
    EXPECT_EQ(d.channels[0], left);
    EXPECT_EQ(d.channels[1], right) << "the half sample before the end is silence too";

    // Unsigned 8-bit: a missing byte is silence, not the -1.0 that byte 0 would be.
    const Decoded u8 = DecodeBytes(Wave(Cat({Chunk("fmt ", WaveFormatBody(1, 1, 8000, 8), true),
                                             ByteWriter().Tag("data").Le32(4).U8(255).bytes})));
    ASSERT_TRUE(u8.accepted);
    EXPECT_EQ(u8.channels[0], (std::vector<double>{127.0 / 128, 0, 0, 0}));
}

TEST(Decoders, ChannelsBeyondTheOutputsArePassedOver)
{
    // Four channels, 24-bit: only the first two are wanted.
    ByteWriter samples;
    for (int frame = 0; frame < 3; ++frame)
        for (int c = 0; c < 4; ++c)
        {
            // Each value names its frame and channel: frame 1, channel 1 is 2001. A wrong stride
            // therefore shows up, as stepping by two channels instead of four would put 1002 where
            // 2000 belongs.
            const int32_t v = (frame + 1) * 1000 + c;
            samples.U8(static_cast<uint8_t>(v))
                .U8(static_cast<uint8_t>(v >> 8))
                .U8(static_cast<uint8_t>(v >> 16));
        }
    const std::string path = ScratchPath("four.wav");
    WriteFile(path, SimpleWave(1, 4, 8000, 24, samples.bytes));
    FileReader reader;
    ASSERT_TRUE(reader.Open(path.c_str()));
    HeaderFacts facts;
    ASSERT_TRUE(IsWave(reader) && ParseWave(reader, nullptr, facts));
    std::vector<double> a(3), b(3);
    double* outputs[2] = {a.data(), b.data()};
    // Four is the channel count in the file and sets the frame width of 12 bytes; the last
    // argument is the number of outputs, here the first two channels.
    ASSERT_TRUE(DecodeFrames(reader, facts.encoding, 4, 3, outputs, 2));
    for (int frame = 0; frame < 3; ++frame)
    {
        EXPECT_EQ(a[frame], ((frame + 1) * 1000 + 0) / 8388608.0);
        EXPECT_EQ(b[frame], ((frame + 1) * 1000 + 1) / 8388608.0);
    }
}

TEST(Decoders, WideFramesSkipTheUnwantedChannels)
{
    // 3000 channels of 16 bits make a frame wider than the read-whole scratch.
    const int channels = 3000;
    ByteWriter samples;
    for (int frame = 0; frame < 2; ++frame)
        for (int c = 0; c < channels; ++c) samples.Le16(static_cast<uint16_t>(frame * 10 + c));
    // Three frames are requested although the file holds two, so the third must come back as
    // silence. One frame takes 3000 * 2 = 6000 bytes.
    const Decoded d = DecodeBytes(SimpleWave(1, channels, 8000, 16, samples.bytes), 3);
    ASSERT_TRUE(d.accepted);
    EXPECT_EQ(d.facts.frameCount, 2u);
    ASSERT_EQ(d.channels.size(), static_cast<size_t>(channels));
    EXPECT_EQ(d.channels[0][1], 10 / 32768.0);
    // The last channel of the second frame, 10 + 2999 = 3009, proves that the far end of a wide
    // frame lands in the right place.
    EXPECT_EQ(d.channels[2999][1], (10 + 2999) / 32768.0);
    EXPECT_EQ(d.channels[5][2], 0.0) << "frame past the end";

    // Only two wanted: the others are seeked over.
    const std::string path = ScratchPath("decode.bin");
    // This opens the file DecodeBytes wrote above, so no other DecodeBytes call may come in
    // between.
    FileReader reader;
    ASSERT_TRUE(reader.Open(path.c_str()));
    HeaderFacts facts;
    ASSERT_TRUE(IsWave(reader) && ParseWave(reader, nullptr, facts));
    std::vector<double> a(2), b(2);
    double* outputs[2] = {a.data(), b.data()};
    ASSERT_TRUE(DecodeFrames(reader, facts.encoding, channels, 2, outputs, 2));
    // The second frame must give 10 and 11. Without the skip over the other 2998 channels it would
    // give 2 and 3, the next samples of the first frame.
    EXPECT_EQ(a, (std::vector<double>{0.0, 10 / 32768.0}));
    EXPECT_EQ(b, (std::vector<double>{1 / 32768.0, 11 / 32768.0}));
}

// Every encoding the reader accepts, written by sox, decodes to exactly the
// values sox decodes from the same file.
struct SoxRow
{
    // Also the name of the reference: SoxDecoded appends ".f64" to it.
    const char* file;
    int32_t channels;
    double rate;
    SampleEncoding encoding;
    // Compared for RIFF files only; in AIFF rows it has no effect.
    bool extensible; // format tag 0xFFFE in the file
};

class SoxFixture : public testing::TestWithParam<SoxRow>
{
};

TEST_P(SoxFixture, DecodesExactlyAsSoxDoes)
{
    const SoxRow& row = GetParam();
    const std::string path = FixturePath(row.file);
    ASSERT_FALSE(path.empty());
    const std::vector<double> expected = SoxDecoded(row.file);
    ASSERT_FALSE(expected.empty());

    const Bytes raw = ReadFile(path);
    // The format tag sits at bytes 20 and 21 when "fmt " is the first chunk, hence the size check.
    // 0xFFFE is stored low byte first, as FE FF. This confirms that the fixture really exercises
    // the header variant its row claims.
    if (raw.size() > 21 && std::memcmp(raw.data(), "RIFF", 4) == 0)
    {
        EXPECT_EQ(raw[20] == 0xFE && raw[21] == 0xFF, row.extensible) << "the fixture's format tag";
    }

    const Decoded d = DecodeFile(path);
    ASSERT_TRUE(d.accepted);
    EXPECT_TRUE(d.decodeResult);
    EXPECT_EQ(d.facts.channelCount, row.channels);
    EXPECT_EQ(d.facts.sourceRate, row.rate);
    EXPECT_EQ(d.facts.encoding, row.encoding);
    // Frames times channels must equal the reference length, or the index arithmetic below could
    // leave the decoded vectors.
    ASSERT_EQ(static_cast<size_t>(d.facts.frameCount) * row.channels, expected.size());
    size_t mismatches = 0;
    for (size_t k = 0; k < expected.size(); ++k)
    {
        // The reference is interleaved and the decoded data is per channel: with 3 channels, k = 7
        // is channel 1, frame 2.
        const double got = d.channels[k % row.channels][k / row.channels];
        // The counter rises on each mismatch, but only the first five are printed, so a badly
        // broken decoder does not flood the log.
        if (got != expected[k] && mismatches++ < 5)
            ADD_FAILURE() << "sample " << k << ": " << got << " vs sox " << expected[k];
    }
    EXPECT_EQ(mismatches, 0u);
    // Guard against a vacuous pass: the noise channel spans most of the range.
    double peak = 0;
    for (double v : expected) peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 0.9);
}

// WAV rows pair plain and extensible headers for 16, 24 and 32-bit integers; AIFF rows cover
// signed 8-bit and the big-endian encodings.
INSTANTIATE_TEST_SUITE_P(
    AllEncodings, SoxFixture,
    testing::Values(SoxRow{"wav-u8-mono.wav", 1, 44100, SampleEncoding::Unsigned8, false},
                    SoxRow{"wav-u8-stereo.wav", 2, 22050, SampleEncoding::Unsigned8, false},
                    SoxRow{"wav-s16-mono.wav", 1, 44100, SampleEncoding::Signed16LE, false},
                    SoxRow{"wav-s16-stereo.wav", 2, 48000, SampleEncoding::Signed16LE, false},
                    SoxRow{"wav-s16-3ch.wav", 3, 48000, SampleEncoding::Signed16LE, true},
                    SoxRow{"wav-s16-3ch-plain.wav", 3, 44100, SampleEncoding::Signed16LE, false},
                    SoxRow{"wav-s24-mono.wav", 1, 96000, SampleEncoding::Signed24LE, true},
                    SoxRow{"wav-s24-stereo-plain.wav", 2, 44100, SampleEncoding::Signed24LE, false},
                    SoxRow{"wav-s32-stereo.wav", 2, 48000, SampleEncoding::Signed32LE, true},
                    SoxRow{"wav-s32-mono-plain.wav", 1, 44100, SampleEncoding::Signed32LE, false},
                    SoxRow{"wav-f32-mono.wav", 1, 44100, SampleEncoding::Float32LE, false},
                    SoxRow{"wav-f32-3ch.wav", 3, 48000, SampleEncoding::Float32LE, false},
                    SoxRow{"wav-f64-stereo.wav", 2, 44100, SampleEncoding::Float64LE, false},
                    SoxRow{"wav-f64-3ch.wav", 3, 88200, SampleEncoding::Float64LE, false},
                    SoxRow{"aiff-s8-mono.aiff", 1, 44100, SampleEncoding::Signed8, false},
                    SoxRow{"aiff-s16-stereo.aiff", 2, 48000, SampleEncoding::Signed16BE, false},
                    SoxRow{"aiff-s24-3ch.aiff", 3, 44100, SampleEncoding::Signed24BE, false},
                    SoxRow{"aiff-s32-mono.aiff", 1, 22050, SampleEncoding::Signed32BE, false}),
    [](const testing::TestParamInfo<SoxRow>& info)
    {
        std::string name = info.param.file;
        // Test names may hold only letters, digits and underscores, so "wav-u8-mono.wav" becomes
        // "wav_u8_mono_wav". File names in the table must still differ after this replacement.
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

TEST(Decoders, ExtensibleFloatDecodesAsFloat)
{
    // sox writes floats with tag 3 only; the same samples under the extensible
    // tag must decode to the same values, not as integers.
    for (const char* name : {"wav-f32-3ch.wav", "wav-f64-stereo.wav"})
    {
        SCOPED_TRACE(name);
        const std::string path = FixturePath(name);
        ASSERT_FALSE(path.empty());
        const Bytes extensible = AsExtensibleFloat(ReadFile(path));
        // Low byte of the 0xFFFE tag, to be sure the rewrite took effect before the two decodes
        // are compared.
        ASSERT_EQ(extensible[20], 0xFE);
        const Decoded viaTag3 = DecodeFile(path);
        const Decoded viaExtensible = DecodeBytes(extensible);
        ASSERT_TRUE(viaTag3.accepted);
        ASSERT_TRUE(viaExtensible.accepted);
        EXPECT_EQ(viaExtensible.facts.encoding, viaTag3.facts.encoding);
        EXPECT_EQ(viaExtensible.facts.frameCount, viaTag3.facts.frameCount);
        // Compares every sample of every channel exactly, since both files carry the same data
        // bytes.
        EXPECT_EQ(viaExtensible.channels, viaTag3.channels);
    }
}

TEST(Decoders, TheSameSignalAgreesAcrossEncodingsWithinTheirPrecision)
{
    // The sine channel of two fixtures sox generated alike: the 24-bit file holds
    // the 64-bit one's values rounded to its step, so they agree within one step.
    const Decoded reference = DecodeFile(FixturePath("wav-f64-stereo.wav"));
    ASSERT_TRUE(reference.accepted);
    struct Row
    {
        const char* file;
        // Largest difference allowed, in decoded units; 1/8388608 is one step of a 24-bit sample.
        double step;
    };
    const Row rows[] = {{"wav-s24-stereo-plain.wav", 1.0 / 8388608}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.file);
        const Decoded d = DecodeFile(FixturePath(row.file));
        ASSERT_TRUE(d.accepted);
        // Equal lengths keep the index k valid in both decodes. Channel 1 is read from each, so
        // every file listed needs at least two channels.
        ASSERT_EQ(d.facts.frameCount, reference.facts.frameCount);
        for (size_t k = 0; k < reference.channels[1].size(); ++k)
            ASSERT_NEAR(d.channels[1][k], reference.channels[1][k], row.step) << k;
    }
}

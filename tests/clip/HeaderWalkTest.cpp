/*
 * Builds WAV and AIFF files in memory, runs the recognise-and-parse sequence on them and checks
 * what the header walk reports. Each file goes through a scratch file, is tried as WAV first and
 * as AIFF only if that fails, and yields facts such as frame count, encoding and converter
 * quality. Tables of small files cover chunk order, format fields, sizes and rates; later tests
 * cut files at every length and feed in seeded random bytes. A rejected walk has to leave the
 * frame count at zero, and an accepted one with a whole header has to leave the stream on the
 * first sample.
 */
#include "ClipTestFiles.h"
#include "clip/AudioFileReader.h"
#include "clip/SampleBlocks.h"

#include <gtest/gtest.h>
#include <random>

namespace
{
// Result of recognising and walking one file the way the loader does.
struct Walk
{
    bool isWave = false;
    bool isAiff = false;
    bool accepted = false;
    HeaderFacts facts;
    int64_t position = -1; // stream position after an accepted walk
};

// clip is optional and goes to the parser as it is, null included. Every call rewrites the same
// scratch file, so results are returned by value and nothing refers back to it.
Walk WalkBytes(const Bytes& bytes, AudioClip* clip = nullptr)
{
    const std::string path = ScratchPath("walk.bin");
    WriteFile(path, bytes);
    Walk walk;
    FileReader reader;
    if (!reader.Open(path.c_str())) return walk;
    walk.isWave = IsWave(reader);
    if (walk.isWave)
        walk.accepted = ParseWave(reader, clip, walk.facts);
    else
    {
        // IsWave has already read from this reader, so this also checks that a second recogniser
        // can start over on the same stream.
        walk.isAiff = IsAiff(reader);
        if (walk.isAiff) walk.accepted = ParseAiff(reader, clip, walk.facts);
    }
    if (walk.accepted) walk.position = reader.Position();
    return walk;
}

Bytes Pcm16(std::initializer_list<int16_t> values)
{
    ByteWriter w;
    for (int16_t v : values) w.Le16(static_cast<uint16_t>(v));
    return w.bytes;
}

// These 8 bytes serve several formats, and the expected frame counts follow from that: 8 frames as
// 8-bit mono, 4 as 16-bit mono, 2 as 32-bit mono.
const Bytes kFourSamples = Pcm16({1, -1, 1000, -32768});

Bytes FormatChunk(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits)
{
    return Chunk("fmt ", WaveFormatBody(tag, channels, rate, bits), true);
}
Bytes DataChunk(const Bytes& samples)
{
    return Chunk("data", samples, true);
}

Bytes Join(std::initializer_list<Bytes> parts)
{
    ByteWriter w;
    for (const Bytes& p : parts) w.Raw(p);
    return w.bytes;
}

// A format chunk body of n bytes: the PCM fields, then extra bytes.
Bytes FormatOfSize(uint32_t n, uint16_t tag, uint16_t bits, const Bytes& extra)
{
    // n is written as the declared size without being checked against the bytes that follow, so a
    // row can declare 18 and still carry 24.
    ByteWriter w;
    w.Tag("fmt ").Le32(n).Raw(WaveFormatBody(tag, 1, 44100, bits)).Raw(extra);
    return w.bytes;
}

// The AIFF table uses this as well. A rejected row stops after accepted; its encoding and quality
// defaults are not compared, while the frame count must then be zero.
struct WaveRow
{
    const char* name;
    Bytes file;
    bool accepted;
    uint32_t frames = 0;
    SampleEncoding encoding = SampleEncoding::None;
    ConverterQuality quality = ConverterQuality::Class16Bit;
};

void CheckRows(const std::vector<WaveRow>& rows)
{
    for (const WaveRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        const Walk walk = WalkBytes(row.file);
        EXPECT_EQ(walk.accepted, row.accepted);
        EXPECT_EQ(walk.facts.frameCount, row.accepted ? row.frames : 0u);
        if (row.accepted)
        {
            EXPECT_EQ(walk.facts.encoding, row.encoding);
            EXPECT_EQ(walk.facts.quality, row.quality);
        }
    }
}
} // namespace

TEST(HeaderWalk, RecognisesWaveByItsRiffSize)
{
    const Bytes exact = SimpleWave(1, 1, 44100, 16, kFourSamples);
    // exact is 52 bytes: 12 for the RIFF header, 24 for the format chunk and 16 for the data
    // chunk. Its proper size field is therefore 44, while the rows below go up to 52, which still
    // passes, and 53, which does not. The limit is the file size itself, not the file size less
    // the first 8 bytes.
    const uint32_t size = static_cast<uint32_t>(exact.size());
    struct Row
    {
        const char* name;
        Bytes file;
        bool isWave;
    };
    Bytes trailing = exact;
    trailing.insert(trailing.end(), 7, 0xAB);
    Bytes reversed = exact;
    std::copy_n("FFIR", 4, reversed.begin());
    std::copy_n("EVAW", 4, reversed.begin() + 8);
    Bytes form = exact;
    std::copy_n("AVI ", 4, form.begin() + 8);
    const Row rows[] = {
        {"size = file size - 8", exact, true},
        {"size smaller than the file (trailing bytes)", trailing, true},
        {"size = file size", Wave(Join({FormatChunk(1, 1, 44100, 16), DataChunk(kFourSamples)}), size), true},
        {"size one past the file",
         Wave(Join({FormatChunk(1, 1, 44100, 16), DataChunk(kFourSamples)}), size + 1), false},
        {"size far past the file",
         Wave(Join({FormatChunk(1, 1, 44100, 16), DataChunk(kFourSamples)}), 0xFFFFFFF0), false},
        {"tags reversed", reversed, true},
        {"another RIFF form", form, false},
        {"AIFF file", SimpleAiff(1, 2, 16, 44100, {0, 1, 0, 2}), false},
        {"eleven bytes", Bytes(exact.begin(), exact.begin() + 11), false},
        {"empty", {}, false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(WalkBytes(row.file).isWave, row.isWave);
    }
}

TEST(HeaderWalk, WaveChunkRules)
{
    const Bytes fmt16 = FormatChunk(1, 1, 44100, 16);
    const Bytes data = DataChunk(kFourSamples);
    // A format chunk is judged on its own: a first one with rate 0 rejects the file even when a
    // good one follows, while of two good ones the second counts. The nested RIFF header is
    // stepped over as 12 bytes; going by its stated size of 100 would run off the end. Frame
    // counts use whole divisions, size by channels and then by bytes per sample: 13 / 3 = 4, 4 / 2
    // = 2. The declared size counts even if the file is shorter, so 2000000 bytes give 1000000
    // frames.
    std::vector<WaveRow> rows = {
        {"fmt then data", Wave(Join({fmt16, data})), true, 4, SampleEncoding::Signed16LE},
        {"LIST between fmt and data", Wave(Join({fmt16, Chunk("LIST", Bytes(12, 'x'), true), data})), true, 4,
         SampleEncoding::Signed16LE},
        {"odd chunk with its pad byte", Wave(Join({fmt16, Chunk("junk", Bytes(3, 'x'), true, true), data})),
         true, 4, SampleEncoding::Signed16LE},
        // The walk skips size + 1 and lands inside "data": the identifier read
        // there is garbage whose size runs off the end.
        {"odd chunk without its pad byte",
         Wave(Join({fmt16, Chunk("junk", Bytes(3, 'x'), true, false), data})), false},
        {"data before fmt", Wave(Join({data, fmt16})), false},
        {"no fmt at all", Wave(Join({Chunk("LIST", Bytes(4, 0), true), data})), false},
        {"no data at all", Wave(Join({fmt16})), false},
        {"nested RIFF header",
         Wave(Join({fmt16, ByteWriter().Tag("RIFF").Le32(100).Tag("WAVE").bytes, data})), true, 4,
         SampleEncoding::Signed16LE},
        {"reversed identifiers",
         Wave(
             Join({Chunk(" tmf", WaveFormatBody(1, 1, 44100, 16), true), Chunk("atad", kFourSamples, true)})),
         true, 4, SampleEncoding::Signed16LE},
        {"irss sample chunk", Wave(Join({fmt16, Chunk("irss", kFourSamples, true)})), true, 4,
         SampleEncoding::Signed16LE},
        {"sample chunk reversed irss is unknown", Wave(Join({fmt16, Chunk("ssri", kFourSamples, true)})),
         false},
        {"zero rate", Wave(Join({FormatChunk(1, 1, 0, 16), data})), false},
        {"zero channels", Wave(Join({FormatChunk(1, 0, 44100, 16), data})), false},
        {"negative channels", Wave(Join({FormatChunk(1, 0xFFFF, 44100, 16), data})), false},
        {"bits 0", Wave(Join({FormatChunk(1, 1, 44100, 0), data})), false},
        {"bits 4", Wave(Join({FormatChunk(1, 1, 44100, 4), data})), false},
        {"bits 7", Wave(Join({FormatChunk(1, 1, 44100, 7), data})), false},
        {"bits 12", Wave(Join({FormatChunk(1, 1, 44100, 12), data})), false},
        {"bits 20", Wave(Join({FormatChunk(1, 1, 44100, 20), data})), false},
        {"8 bits", Wave(Join({FormatChunk(1, 1, 44100, 8), data})), true, 8, SampleEncoding::Unsigned8},
        {"8 bits, tag 3 still integer", Wave(Join({FormatChunk(3, 1, 44100, 8), data})), true, 8,
         SampleEncoding::Unsigned8},
        {"24 bits", Wave(Join({FormatChunk(1, 1, 44100, 24), DataChunk(Bytes(9, 0))})), true, 3,
         SampleEncoding::Signed24LE, ConverterQuality::Class24Bit},
        {"32 bits tag 1", Wave(Join({FormatChunk(1, 1, 44100, 32), data})), true, 2,
         SampleEncoding::Signed32LE, ConverterQuality::Class24Bit},
        {"32 bits tag 3", Wave(Join({FormatChunk(3, 1, 44100, 32), data})), true, 2,
         SampleEncoding::Float32LE, ConverterQuality::Class24Bit},
        {"32 bits tag 6 is integer", Wave(Join({FormatChunk(6, 1, 44100, 32), data})), true, 2,
         SampleEncoding::Signed32LE, ConverterQuality::Class24Bit},
        {"64 bits tag 3", Wave(Join({FormatChunk(3, 1, 44100, 64), DataChunk(Bytes(16, 0))})), true, 2,
         SampleEncoding::Float64LE, ConverterQuality::Class24Bit},
        {"64 bits tag 1", Wave(Join({FormatChunk(1, 1, 44100, 64), DataChunk(Bytes(16, 0))})), false},
        {"frames: size div channels div bytes",
         Wave(Join({FormatChunk(1, 3, 44100, 16), DataChunk(Bytes(13, 0))})), true, 2,
         SampleEncoding::Signed16LE},
        {"data claims more than the file holds",
         Wave(Join({fmt16, ByteWriter().Tag("data").Le32(2000000).Raw(kFourSamples).bytes})), true, 1000000,
         SampleEncoding::Signed16LE},
        {"zero-length data", Wave(Join({fmt16, DataChunk({})})), true, 0, SampleEncoding::Signed16LE},
        {"unknown chunk size past the end",
         Wave(Join({fmt16, ByteWriter().Tag("junk").Le32(0xFFFFFFF0).bytes, data})), false},
        // 0xFFFFFFFF is odd; the pad must not wrap the skip round to nothing.
        {"unknown chunk size 0xFFFFFFFF",
         Wave(Join({fmt16, ByteWriter().Tag("junk").Le32(0xFFFFFFFF).bytes, data})), false},
        {"data chunk size cut off", Wave(Join({fmt16, ByteWriter().Tag("data").U8(8).bytes})), false},
        {"fmt chunk cut off", Wave(ByteWriter().Tag("fmt ").Le32(16).Le16(1).Le16(1).bytes), false},
        {"later fmt replaces the first",
         Wave(Join({FormatChunk(1, 1, 0, 16), FormatChunk(1, 2, 44100, 8), data})), false},
        {"later fmt replaces the first (accepted)",
         Wave(Join({FormatChunk(1, 1, 44100, 16), FormatChunk(1, 2, 44100, 8), data})), true, 4,
         SampleEncoding::Unsigned8},
    };
    CheckRows(rows);
}

TEST(HeaderWalk, FormatChunkSizes)
{
    const Bytes data = DataChunk(kFourSamples);
    const Bytes pcm = WaveFormatBody(1, 1, 44100, 16);
    ByteWriter fourteen; // the old format record without bits per sample
    // The walk takes 16 bytes of fields even here, so bits per sample comes from the "da" of the
    // next identifier: 0x6164, or 24932, which is no supported width.
    fourteen.Tag("fmt ").Le32(14).Raw(Bytes(pcm.begin(), pcm.begin() + 14));
    // With size 18 the length to skip comes from inside the chunk: 18 is declared, but 16 + 2 + 6
    // = 24 bytes are consumed before the next identifier. With 19 the body starts at offset 20 and
    // ends at 39, so one pad byte leads to the data chunk at 40.
    std::vector<WaveRow> rows = {
        {"16 bytes", Wave(Join({FormatOfSize(16, 1, 16, {}), data})), true, 4, SampleEncoding::Signed16LE},
        // 18: the extra length is read and that many bytes skipped (6 here).
        {"18 with extra length 6", Wave(Join({FormatOfSize(18, 1, 16, {6, 0, 1, 2, 3, 4, 5, 6}), data})),
         true, 4, SampleEncoding::Signed16LE},
        {"18 with extra length 0", Wave(Join({FormatOfSize(18, 3, 32, {0, 0}), data})), true, 2,
         SampleEncoding::Float32LE, ConverterQuality::Class24Bit},
        {"20: n - 16 bytes skipped", Wave(Join({FormatOfSize(20, 1, 16, {9, 9, 9, 9}), data})), true, 4,
         SampleEncoding::Signed16LE},
        // 19 ends on an odd position; the walk steps over the pad byte.
        {"19 with its pad byte", Wave(Join({FormatOfSize(19, 1, 16, {7, 7, 7, 0}), data})), true, 4,
         SampleEncoding::Signed16LE},
        {"14: two bytes of the next chunk are read as bits", Wave(Join({fourteen.bytes, data})), false},
    };
    CheckRows(rows);
}

TEST(HeaderWalk, ExtensibleFormatTakesFloatFromItsSubFormat)
{
    // The data is 16 bytes of mono, so the frame count is 16 divided by the sample width, rounded
    // down: 5 for 24-bit, with one byte left over.
    auto extensible = [](uint16_t code, uint16_t bits)
    {
        return Wave(
            Join({Chunk("fmt ", WaveExtensibleBody(code, 1, 48000, bits), true), DataChunk(Bytes(16, 0))}));
    };
    // An extensible body that is too short to hold a sub-format keeps the integer reading.
    ByteWriter shortBody;
    // 16 + 2 + 2 + 4 makes the declared 24 bytes. The extra length says 6, against 22 in a full
    // extensible body, so there is no sub-format code to read.
    shortBody.Tag("fmt ").Le32(24).Raw(WaveFormatBody(0xFFFE, 1, 48000, 32)).Le16(6).Le16(32).Le32(0);
    // The sub-format code changes the outcome only at 32 and 64 bits: there 3 means float, while
    // code 1 gives integers at 32 bits and a rejection at 64. At 24 bits the code makes no
    // difference.
    std::vector<WaveRow> rows = {
        {"32-bit float sub-format", extensible(3, 32), true, 4, SampleEncoding::Float32LE,
         ConverterQuality::Class24Bit},
        {"32-bit PCM sub-format", extensible(1, 32), true, 4, SampleEncoding::Signed32LE,
         ConverterQuality::Class24Bit},
        {"64-bit float sub-format", extensible(3, 64), true, 2, SampleEncoding::Float64LE,
         ConverterQuality::Class24Bit},
        {"64-bit PCM sub-format", extensible(1, 64), false},
        {"16-bit PCM sub-format", extensible(1, 16), true, 8, SampleEncoding::Signed16LE},
        {"24-bit float sub-format is still 24-bit integer", extensible(3, 24), true, 5,
         SampleEncoding::Signed24LE, ConverterQuality::Class24Bit},
        {"no room for a sub-format", Wave(Join({shortBody.bytes, DataChunk(Bytes(16, 0))})), true, 4,
         SampleEncoding::Signed32LE, ConverterQuality::Class24Bit},
    };
    CheckRows(rows);
}

TEST(HeaderWalk, AcceptedWaveStopsAtTheFirstSampleAndFillsTheClip)
{
    // The 5-byte LIST chunk needs a pad byte, so a walk that missed it would not reach the data.
    // 12 bytes of 24-bit stereo are 12 / 2 / 3 = 2 frames.
    const Bytes file =
        Wave(Join({FormatChunk(1, 2, 48000, 24), Chunk("LIST", Bytes(5, 1), true), DataChunk(Bytes(12, 0))}));
    AudioClip clip;
    const Walk walk = WalkBytes(file, &clip);
    ASSERT_TRUE(walk.accepted);
    // DecodeFrames is given the reader but no offset, so the walk must stop exactly where the
    // samples begin.
    EXPECT_EQ(walk.position, static_cast<int64_t>(file.size()) - 12);
    EXPECT_EQ(walk.facts.channelCount, 2);
    EXPECT_EQ(walk.facts.sourceRate, 48000.0);
    EXPECT_EQ(walk.facts.frameCount, 2u);
    EXPECT_EQ(clip.channelCount, 2);
    EXPECT_EQ(clip.sampleRate, 48000.0);
    EXPECT_EQ(clip.sourceRate, 48000.0);
    EXPECT_EQ(clip.length, 2.0);
    EXPECT_EQ(clip.sourceLength, 2.0);
}

TEST(HeaderWalk, AiffRules)
{
    const Bytes comm = Chunk("COMM", AiffCommonBody(1, 3, 16, ExtendedRate(44100)), false);
    const Bytes ssnd = Chunk("SSND", AiffSoundBody({0, 1, 0, 2, 0, 3}), false);
    const Bytes good = Aiff(Join({comm, ssnd}));
    // Unlike the RIFF size, the FORM size has to match the file size less 8 exactly; the rows
    // below show that one less or one more is enough to reject.
    const uint32_t formSize = static_cast<uint32_t>(good.size() - 8);
    auto withRate = [&](const Bytes& rate10) {
        return Aiff(Join({Chunk("COMM", AiffCommonBody(1, 3, 16, rate10), false), ssnd}));
    };
    auto withBits = [&](int16_t bits) {
        return Aiff(Join({Chunk("COMM", AiffCommonBody(1, 3, bits, ExtendedRate(44100)), false), ssnd}));
    };
    Bytes aifc = good;
    std::copy_n("AIFC", 4, aifc.begin() + 8);
    // 0xC00E is 0x400E with the sign bit set, so this is -44100. Only a finite rate above zero
    // passes. NaN has its own row because "rate <= 0" is false for it, so that comparison alone
    // would let it through.
    const Bytes minusRate = {0xC0, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};
    const Bytes nanRate = {0x7F, 0xFF, 0xC0, 0, 0, 0, 0, 0, 0, 0};
    const Bytes infiniteRate = {0x7F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0};
    const Bytes beyondDoubles = {0x7F, 0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0}; // reads as infinity
    // A file with no SSND identifier is rejected although the common chunk already gave the frame
    // count, and one with SSND first is rejected too, so both presence and order matter. Once SSND
    // has been found after COMM, a cut in the rest of its header no longer rejects the file.
    std::vector<WaveRow> rows = {
        {"COMM then SSND", good, true, 3, SampleEncoding::Signed16BE},
        {"FORM size one less", Aiff(Join({comm, ssnd}), formSize - 1), false},
        {"FORM size one more", Aiff(Join({comm, ssnd}), formSize + 1), false},
        {"AIFC", aifc, false},
        {"other chunks skipped, odd one padded",
         Aiff(Join({Chunk("NAME", Bytes(5, 'n'), false), comm, Chunk("ANNO", Bytes(2, 'a'), false), ssnd})),
         true, 3, SampleEncoding::Signed16BE},
        {"SSND before COMM", Aiff(Join({ssnd, comm})), false},
        {"zero rate", withRate(ExtendedRate(0)), false},
        {"negative rate", withRate(minusRate), false},
        {"NaN rate", withRate(nanRate), false},
        {"infinite rate", withRate(infiniteRate), false},
        {"rate beyond the double range", withRate(beyondDoubles), false},
        {"8 bits", withBits(8), true, 3, SampleEncoding::Signed8},
        {"24 bits", withBits(24), true, 3, SampleEncoding::Signed24BE, ConverterQuality::Class24Bit},
        {"32 bits", withBits(32), true, 3, SampleEncoding::Signed32BE, ConverterQuality::Class24Bit},
        {"7 bits", withBits(7), false},
        {"12 bits", withBits(12), false},
        {"64 bits", withBits(64), false},
        {"negative bits", withBits(-16), false},
        {"zero channels",
         Aiff(Join({Chunk("COMM", AiffCommonBody(0, 3, 16, ExtendedRate(44100)), false), ssnd})), false},
        {"frames from COMM, not from SSND size",
         Aiff(Join({Chunk("COMM", AiffCommonBody(2, 5000, 16, ExtendedRate(8000)), false), ssnd})), true,
         5000, SampleEncoding::Signed16BE},
        {"no SSND", Aiff(comm), false},
        // The frame count is the common chunk's; samples past the end decode as silence.
        {"SSND header cut off", Aiff(Join({comm, ByteWriter().Tag("SSND").Be32(8).Be32(0).bytes})), true, 3,
         SampleEncoding::Signed16BE},
        {"SSND header cut off in the size",
         Aiff(Join({comm, ByteWriter().Tag("SSND").U8(0).U8(0).bytes})), true, 3, SampleEncoding::Signed16BE},
        {"unknown chunk size past the end",
         Aiff(Join({comm, ByteWriter().Tag("junk").Be32(0xFFFFFFFF).bytes, ssnd})), false},
    };
    CheckRows(rows);
}

TEST(HeaderWalk, AiffRateAndOffset)
{
    ByteWriter comm;
    comm.Raw(Chunk("COMM", AiffCommonBody(2, 1, 16, {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}), false));
    // The sound body starts with two 4-byte fields, offset and block size. Here the offset is 6,
    // so 14 bytes lie between the chunk's size field and the single stereo 16-bit frame.
    const Bytes file = Aiff(Join({comm.bytes, Chunk("SSND", AiffSoundBody({1, 2, 3, 4}, 6), false)}));
    AudioClip clip;
    const Walk walk = WalkBytes(file, &clip);
    ASSERT_TRUE(walk.accepted);
    EXPECT_EQ(walk.facts.sourceRate, 44100.0);
    EXPECT_EQ(clip.sourceRate, 44100.0);
    EXPECT_EQ(clip.channelCount, 2);
    EXPECT_EQ(clip.length, 1.0);
    EXPECT_EQ(walk.position, static_cast<int64_t>(file.size()) - 4) << "the offset's bytes are skipped";
}

TEST(HeaderWalk, TruncatedHeadersAreRejectedAtEveryLength)
{
    // Each prefix gets its size field fixed up so recognition passes and the
    // walk itself meets the end of the file.
    const Bytes wave = Wave(Join(
        {FormatChunk(1, 2, 44100, 16), Chunk("LIST", Bytes(6, 1), true), DataChunk(Pcm16({5, 6, 7, 8}))}));
    // The whole file is 12 + 24 + 14 + 16 = 66 bytes, so the samples start at 58. The shortest
    // accepted prefix therefore holds no samples at all.
    const size_t waveHeader = wave.size() - 8; // everything before the samples
    for (size_t n = 12; n <= wave.size(); ++n)
    {
        SCOPED_TRACE("WAV prefix " + std::to_string(n));
        Bytes prefix(wave.begin(), wave.begin() + static_cast<std::ptrdiff_t>(n));
        const uint32_t size = static_cast<uint32_t>(n - 8);
        for (int k = 0; k < 4; ++k) prefix[4 + k] = static_cast<uint8_t>(size >> (8 * k));
        const Walk walk = WalkBytes(prefix);
        ASSERT_TRUE(walk.isWave);
        EXPECT_EQ(walk.accepted, n >= waveHeader);
        // A data chunk the file ends inside still declares its two frames.
        EXPECT_EQ(walk.facts.frameCount, n >= waveHeader ? 2u : 0u);
    }

    const Bytes aiff = Aiff(Join({Chunk("COMM", AiffCommonBody(1, 2, 16, ExtendedRate(22050)), false),
                                  Chunk("SSND", AiffSoundBody({1, 2, 3, 4}), false)}));
    // An AIFF's frame count comes from its common chunk: once the sound chunk's
    // identifier is read, a file that ends inside the rest of that chunk's header
    // is sample data cut off early (it decodes as silence), not a broken header.
    const size_t aiffSoundId = 12 + 8 + 18 + 4;
    // aiffSoundId is 42: 12 for the FORM header, 8 and 18 for the common chunk, 4 for the SSND
    // identifier. The last 16 of the 58 bytes, the chunk size, offset, block size and samples, can
    // be cut without a rejection.
    for (size_t n = 12; n <= aiff.size(); ++n)
    {
        SCOPED_TRACE("AIFF prefix " + std::to_string(n));
        Bytes prefix(aiff.begin(), aiff.begin() + static_cast<std::ptrdiff_t>(n));
        const uint32_t size = static_cast<uint32_t>(n - 8);
        for (int k = 0; k < 4; ++k) prefix[4 + k] = static_cast<uint8_t>(size >> (24 - 8 * k));
        const Walk walk = WalkBytes(prefix);
        ASSERT_TRUE(walk.isAiff);
        EXPECT_EQ(walk.accepted, n >= aiffSoundId);
        EXPECT_EQ(walk.facts.frameCount, n >= aiffSoundId ? 2u : 0u);
    }

    // Without the fix-up, a cut file fails recognition while its size field
    // exceeds the file size; from there on the header is whole.
    const size_t riffSize = wave.size() - 8;
    // The stored size stays 58, and recognition compares it with the cut length. riffSize and
    // waveHeader are both 58 here, because the samples take as many bytes as the tag and size
    // field at the front, so the two conditions turn true together.
    for (size_t n = 0; n < wave.size(); ++n)
        EXPECT_EQ(WalkBytes(Bytes(wave.begin(), wave.begin() + static_cast<std::ptrdiff_t>(n))).accepted,
                  n >= riffSize && n >= waveHeader)
            << n;
}

TEST(HeaderWalk, RandomBytesNeverCrashOrHang)
{
    // Random files, some with a valid-looking start so the walk gets going;
    // every accepted one is decoded a little way. Seeded: the same files every run.
    std::mt19937 random(20240611);
    const Bytes starts[] = {
        {},
        Wave(FormatChunk(1, 2, 44100, 16)),
        Aiff(Chunk("COMM", AiffCommonBody(2, 100, 16, ExtendedRate(44100)), false)),
    };
    int accepted = 0;
    for (int round = 0; round < 600; ++round)
    {
        Bytes file = starts[round % 3];
        const size_t extra = random() % 200;
        for (size_t k = 0; k < extra; ++k) file.push_back(static_cast<uint8_t>(random()));
        // The tag goes between the format chunk and the random bytes, so the first four of those
        // become the data chunk's size, usually a very large one.
        if (round % 3 == 1 && random() % 2)
            file.insert(file.end() - static_cast<std::ptrdiff_t>(extra), {'d', 'a', 't', 'a'});
        // Fix the size field now and then, so recognition passes.
        if (file.size() >= 8 && random() % 2)
        {
            const uint32_t size = static_cast<uint32_t>(file.size() - 8);
            // An AIFF with bytes appended needs this, because its size must match exactly. A
            // longer WAV passes anyway, since its old size of 28 is still within the file.
            for (int k = 0; k < 4; ++k)
                file[4 + k] = static_cast<uint8_t>(round % 3 == 2 ? size >> (24 - 8 * k) : size >> (8 * k));
        }
        AudioClip clip;
        const std::string path = ScratchPath("random.bin");
        WriteFile(path, file);
        FileReader reader;
        ASSERT_TRUE(reader.Open(path.c_str()));
        HeaderFacts facts;
        bool ok = false;
        if (IsWave(reader))
            ok = ParseWave(reader, &clip, facts);
        else if (IsAiff(reader))
            ok = ParseAiff(reader, &clip, facts);
        if (!ok)
        {
            // The AIFF start already declares 100 frames, but without a sound chunk none of them
            // may show up here.
            EXPECT_EQ(facts.frameCount, 0u);
            continue;
        }
        ++accepted;
        ASSERT_GE(facts.channelCount, 1);
        // A random data size can declare hundreds of millions of frames, so the cap keeps the
        // buffers small.
        const uint32_t frames = facts.frameCount < 64 ? facts.frameCount : 64;
        std::vector<double> out0(frames), out1(frames);
        double* outputs[2] = {out0.data(), out1.data()};
        // Running out of data must not count as a failure: 64 stereo 16-bit frames need 256 bytes,
        // more than the at most 199 random ones in the file.
        EXPECT_TRUE(DecodeFrames(reader, facts.encoding, facts.channelCount, frames, outputs, 2));
    }
    // Without this, a parser that rejected everything would get through the loop with no decoding
    // done.
    EXPECT_GT(accepted, 0) << "some random files get through to the decoders";
}

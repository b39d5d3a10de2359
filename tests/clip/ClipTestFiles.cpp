/*
 * Builds WAV and AIFF files in memory for the tests and moves such bytes to and from disk. A body
 * function fills a ByteWriter, Chunk puts an identifier and a size before the body, and Wave or
 * Aiff wraps the joined chunks in the outer header; SimpleWave and SimpleAiff run that whole path.
 * ScratchPath and FixturePath both work under ZORVELT_TEST_WORK_DIR: the first creates a folder
 * per test, the second looks up fixtures that must already be there.
 */
#include "ClipTestFiles.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

ByteWriter& ByteWriter::Raw(const Bytes& more)
{
    bytes.insert(bytes.end(), more.begin(), more.end());
    return *this;
}
// The loop copies four characters without looking for a terminator, so shorter identifiers must be
// padded by the caller, as in "fmt " with its space.
ByteWriter& ByteWriter::Tag(const char* four)
{
    for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<uint8_t>(four[k]));
    return *this;
}
ByteWriter& ByteWriter::U8(uint8_t v)
{
    bytes.push_back(v);
    return *this;
}
ByteWriter& ByteWriter::Le16(uint16_t v)
{
    return U8(v & 0xFF).U8(v >> 8);
}
ByteWriter& ByteWriter::Le32(uint32_t v)
{
    return Le16(v & 0xFFFF).Le16(v >> 16);
}
ByteWriter& ByteWriter::Be16(uint16_t v)
{
    return U8(v >> 8).U8(v & 0xFF);
}
ByteWriter& ByteWriter::Be32(uint32_t v)
{
    return Be16(v >> 16).Be16(v & 0xFFFF);
}
ByteWriter& ByteWriter::Zeros(size_t n)
{
    bytes.insert(bytes.end(), n, 0);
    return *this;
}

Bytes ExtendedRate(uint32_t rate)
{
    ByteWriter w;
    // Zero has no leading one bit, so the search below would run past bit 0; it is written as ten
    // zero bytes instead.
    if (rate == 0) return w.Zeros(10).bytes;
    int top = 31;
    while (!(rate >> top)) --top;
    // The leading one moves to bit 63, because this format stores it explicitly. For 44100 top is
    // 15, so the exponent field is 16383 + 15 = 0x400E and the mantissa starts with AC 44,
    // followed by six zero bytes.
    const uint64_t mantissa = uint64_t{rate} << (63 - top);
    w.Be16(static_cast<uint16_t>(16383 + top));
    w.Be32(static_cast<uint32_t>(mantissa >> 32)).Be32(static_cast<uint32_t>(mantissa));
    return w.bytes;
}

Bytes Chunk(const char* id, const Bytes& body, bool littleEndian, bool pad)
{
    ByteWriter w;
    w.Tag(id);
    if (littleEndian)
        w.Le32(static_cast<uint32_t>(body.size()));
    else
        w.Be32(static_cast<uint32_t>(body.size()));
    w.Raw(body);
    // The pad byte is not counted in the size field: a 3-byte body has size 3 but takes 8 + 3 + 1
    // = 12 bytes.
    if (pad && (body.size() & 1)) w.U8(0);
    return w.bytes;
}

Bytes WaveFormatBody(uint16_t formatTag, uint16_t channels, uint32_t rate, uint16_t bits)
{
    ByteWriter w;
    // Bytes per frame: 2 channels of 16 bits give 4, and at 44100 Hz the byte rate below is
    // 176400.
    const uint16_t align = static_cast<uint16_t>(channels * (bits / 8));
    w.Le16(formatTag).Le16(channels).Le32(rate).Le32(rate * align).Le16(align).Le16(bits);
    return w.bytes;
}

Bytes WaveExtensibleBody(uint16_t code, uint16_t channels, uint32_t rate, uint16_t bits)
{
    ByteWriter w;
    w.Raw(WaveFormatBody(0xFFFE, channels, rate, bits));
    // 22 counts the bytes after this field: valid bits (2), channel mask (4, left at 0) and the
    // GUID (16).
    w.Le16(22).Le16(bits).Le32(0);
    // Sub-format GUID: the format code, then the fixed tail of the base GUID.
    w.Le16(code).Raw({0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71});
    return w.bytes;
}

Bytes Wave(const Bytes& chunks, int64_t riffSize)
{
    ByteWriter w;
    // The computed size adds 4 for the "WAVE" tag. A riffSize of 0 or more is written as given,
    // even if it contradicts the contents.
    w.Tag("RIFF").Le32(riffSize >= 0 ? static_cast<uint32_t>(riffSize)
                                     : static_cast<uint32_t>(chunks.size() + 4));
    w.Tag("WAVE").Raw(chunks);
    return w.bytes;
}

Bytes SimpleWave(uint16_t formatTag, uint16_t channels, uint32_t rate, uint16_t bits, const Bytes& samples)
{
    ByteWriter w;
    w.Raw(Chunk("fmt ", WaveFormatBody(formatTag, channels, rate, bits), true));
    w.Raw(Chunk("data", samples, true));
    return Wave(w.bytes);
}

Bytes AiffCommonBody(int16_t channels, uint32_t frames, int16_t bits, const Bytes& rate10)
{
    ByteWriter w;
    w.Be16(static_cast<uint16_t>(channels)).Be32(frames).Be16(static_cast<uint16_t>(bits)).Raw(rate10);
    return w.bytes;
}

Bytes AiffSoundBody(const Bytes& samples, uint32_t offset)
{
    ByteWriter w;
    w.Be32(offset).Be32(0).Zeros(offset).Raw(samples);
    return w.bytes;
}

Bytes Aiff(const Bytes& chunks, int64_t formSize)
{
    ByteWriter w;
    w.Tag("FORM").Be32(formSize >= 0 ? static_cast<uint32_t>(formSize)
                                     : static_cast<uint32_t>(chunks.size() + 4));
    w.Tag("AIFF").Raw(chunks);
    return w.bytes;
}

Bytes SimpleAiff(int16_t channels, uint32_t frames, int16_t bits, uint32_t rate, const Bytes& samples)
{
    ByteWriter w;
    w.Raw(Chunk("COMM", AiffCommonBody(channels, frames, bits, ExtendedRate(rate)), false));
    w.Raw(Chunk("SSND", AiffSoundBody(samples), false));
    return Aiff(w.bytes);
}

Bytes Float64Wave(uint16_t channels, uint32_t rate, const std::vector<double>& interleaved)
{
    ByteWriter samples;
    for (double v : interleaved)
    {
        // Copying the bits keeps every value exact, NaN payloads included; the low word goes first
        // for little-endian order.
        uint64_t word;
        std::memcpy(&word, &v, sizeof word);
        samples.Le32(static_cast<uint32_t>(word)).Le32(static_cast<uint32_t>(word >> 32));
    }
    return SimpleWave(3, channels, rate, 64, samples.bytes);
}

std::string ScratchPath(const std::string& name)
{
    // One folder per test: CTest runs the tests of this suite in parallel processes.
    std::string test = "none";
    if (const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info())
        test = std::string(info->test_suite_name()) + "." + info->name();
    // Names of parameterized tests contain slashes, which would otherwise split the folder into
    // nested ones.
    for (char& c : test)
        if (c == '/') c = '_';
    const std::filesystem::path folder = std::filesystem::path(ZORVELT_TEST_WORK_DIR) / "clip" / test;
    std::filesystem::create_directories(folder);
    return (folder / name).string();
}

void WriteFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // ASSERT_TRUE needs a void function and leaves only this one; the calling test runs on after a
    // failure.
    ASSERT_TRUE(out.good()) << path;
}

// A file that cannot be opened gives an empty result and no test failure, so callers check for
// that themselves.
Bytes ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string FixturePath(const std::string& name)
{
    const std::filesystem::path folder = std::filesystem::path(ZORVELT_TEST_WORK_DIR) / "clip-fixtures";
    // Tests for the "complete" entry only, not for the requested name.
    if (!std::filesystem::exists(folder / "complete"))
    {
        ADD_FAILURE() << "the sox fixtures are missing in " << folder.string()
                      << " (install sox and rebuild test_clip)";
        return std::string();
    }
    return (folder / name).string();
}

std::vector<double> SoxDecoded(const std::string& name)
{
    const std::string path = FixturePath(name + ".f64");
    if (path.empty()) return {};
    const Bytes raw = ReadFile(path);
    // Whole doubles only: a remainder of fewer than 8 bytes is dropped.
    std::vector<double> values(raw.size() / sizeof(double));
    std::memcpy(values.data(), raw.data(), values.size() * sizeof(double));
    return values;
}

#pragma once
// Files for the clip tests: byte-by-byte builders for WAV and AIFF headers,
// scratch paths, and the sox fixtures with the samples sox decodes from them.

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// Appends fields in either byte order.
struct ByteWriter
{
    Bytes bytes;

    ByteWriter& Raw(const Bytes& more);
    ByteWriter& Tag(const char* four); // four characters, in file order
    ByteWriter& U8(uint8_t v);
    ByteWriter& Le16(uint16_t v);
    ByteWriter& Le32(uint32_t v);
    ByteWriter& Be16(uint16_t v);
    ByteWriter& Be32(uint32_t v);
    ByteWriter& Zeros(size_t n);
    size_t Size() const { return bytes.size(); }
};

// The ten bytes of an 80-bit extended float holding an integer rate exactly.
Bytes ExtendedRate(uint32_t rate);

// Chunk: identifier, 32-bit size in the given byte order, body, pad byte when odd (if asked).
Bytes Chunk(const char* id, const Bytes& body, bool littleEndian, bool pad = true);

// A 16-byte PCM format body.
Bytes WaveFormatBody(uint16_t formatTag, uint16_t channels, uint32_t rate, uint16_t bits);
// A 40-byte WAVE_FORMAT_EXTENSIBLE body whose sub-format starts with code.
Bytes WaveExtensibleBody(uint16_t code, uint16_t channels, uint32_t rate, uint16_t bits);

// RIFF/WAVE around the chunks, size field = file size - 8 unless given.
Bytes Wave(const Bytes& chunks, int64_t riffSize = -1);
// The usual file: "fmt " with a PCM body, then "data".
Bytes SimpleWave(uint16_t formatTag, uint16_t channels, uint32_t rate, uint16_t bits, const Bytes& samples);

// 18-byte COMM body.
Bytes AiffCommonBody(int16_t channels, uint32_t frames, int16_t bits, const Bytes& rate10);
// SSND body: offset, block size 0, then the offset's filler and the samples.
Bytes AiffSoundBody(const Bytes& samples, uint32_t offset = 0);
// FORM/AIFF around the chunks, size field = file size - 8 unless given.
Bytes Aiff(const Bytes& chunks, int64_t formSize = -1);
Bytes SimpleAiff(int16_t channels, uint32_t frames, int16_t bits, uint32_t rate, const Bytes& samples);

// A 64-bit float WAV of the interleaved samples.
Bytes Float64Wave(uint16_t channels, uint32_t rate, const std::vector<double>& interleaved);

// Scratch folder of the running test (created on first use) and a path inside it.
std::string ScratchPath(const std::string& name);
void WriteFile(const std::string& path, const Bytes& bytes);
Bytes ReadFile(const std::string& path);

// Folder of the sox fixtures; empty string and a test failure when missing.
std::string FixturePath(const std::string& name);
// The samples sox decodes from a fixture, interleaved.
std::vector<double> SoxDecoded(const std::string& name);

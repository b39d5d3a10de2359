#pragma once
// The benchmarks' input files: a stereo 16-bit WAV of a sine pair with a little noise,
// written block by block so that long files need no whole-file buffer; and a 64-bit float
// WAV of given samples, which the plug-in reads back exactly.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace benchwav
{

inline void PutU32(std::FILE* f, uint32_t v)
{
    const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                          static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
    std::fwrite(b, 1, 4, f);
}

inline void PutU16(std::FILE* f, uint32_t v)
{
    const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    std::fwrite(b, 1, 2, f);
}

// `frames` stereo frames at `rate`: 440 Hz left and 660 Hz right at 0.45 plus noise at
// 0.05. False when the file could not be written.
inline bool WriteStereo(const std::string& path, int64_t frames, int rate)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const uint32_t dataSize = static_cast<uint32_t>(frames * 2 * 2);
    std::fwrite("RIFF", 1, 4, f);
    PutU32(f, 36 + dataSize);
    std::fwrite("WAVEfmt ", 1, 8, f);
    PutU32(f, 16);
    PutU16(f, 1);
    PutU16(f, 2);
    PutU32(f, static_cast<uint32_t>(rate));
    PutU32(f, static_cast<uint32_t>(rate) * 4);
    PutU16(f, 4);
    PutU16(f, 16);
    std::fwrite("data", 1, 4, f);
    PutU32(f, dataSize);
    uint32_t x = 1;
    std::vector<int16_t> block;
    block.reserve(2 * 4096);
    for (int64_t i = 0; i < frames; ++i)
    {
        for (int c = 0; c < 2; ++c)
        {
            x = x * 1664525u + 1013904223u;
            const double noise = static_cast<double>(x >> 8) / 8388608.0 - 1.0;
            const double v = 0.45 * std::sin(2.0 * 3.14159265358979323846 * (440.0 + 220.0 * c) *
                                             static_cast<double>(i) / rate) +
                             0.05 * noise;
            block.push_back(static_cast<int16_t>(std::lround(v * 32767.0)));
        }
        if (block.size() == block.capacity() || i + 1 == frames)
        {
            std::fwrite(block.data(), sizeof(int16_t), block.size(), f);
            block.clear();
        }
    }
    return std::fclose(f) == 0;
}

// Interleaved samples of `channels` channels as a 64-bit float WAV. False when the file
// could not be written.
inline bool WriteFloat64(const std::string& path, const std::vector<double>& interleaved, int channels,
                         int rate)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const auto dataSize = static_cast<uint32_t>(interleaved.size() * sizeof(double));
    std::fwrite("RIFF", 1, 4, f);
    PutU32(f, 36 + dataSize);
    std::fwrite("WAVEfmt ", 1, 8, f);
    PutU32(f, 16);
    PutU16(f, 3); // IEEE float
    PutU16(f, static_cast<uint32_t>(channels));
    PutU32(f, static_cast<uint32_t>(rate));
    PutU32(f, static_cast<uint32_t>(rate * channels * 8));
    PutU16(f, static_cast<uint32_t>(channels * 8));
    PutU16(f, 64);
    std::fwrite("data", 1, 4, f);
    PutU32(f, dataSize);
    std::fwrite(interleaved.data(), sizeof(double), interleaved.size(), f); // little-endian hosts
    return std::fclose(f) == 0;
}

} // namespace benchwav

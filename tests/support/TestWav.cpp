#include "TestWav.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace testwav
{

namespace
{

void PutU16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}

void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    PutU16(out, v & 0xFFFF);
    PutU16(out, v >> 16);
}

void PutTag(std::vector<uint8_t>& out, const char* tag)
{
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(tag[i]));
}

} // namespace

bool Write(const std::string& path, const std::vector<double>& interleaved, int channels, int sampleRate,
           Encoding encoding)
{
    if (channels < 1) return false;
    const uint32_t bytesPerSample = encoding == Encoding::kPcm16 ? 2 : 4;
    const uint32_t dataSize = static_cast<uint32_t>(interleaved.size()) * bytesPerSample;
    std::vector<uint8_t> out;
    out.reserve(44 + dataSize);
    PutTag(out, "RIFF");
    PutU32(out, 36 + dataSize);
    PutTag(out, "WAVE");
    PutTag(out, "fmt ");
    PutU32(out, 16);
    PutU16(out, encoding == Encoding::kPcm16 ? 1 : 3);
    PutU16(out, static_cast<uint32_t>(channels));
    PutU32(out, static_cast<uint32_t>(sampleRate));
    PutU32(out, static_cast<uint32_t>(sampleRate) * static_cast<uint32_t>(channels) * bytesPerSample);
    PutU16(out, static_cast<uint32_t>(channels) * bytesPerSample);
    PutU16(out, bytesPerSample * 8);
    PutTag(out, "data");
    PutU32(out, dataSize);
    for (double v : interleaved)
    {
        if (encoding == Encoding::kPcm16)
        {
            const double clamped = v > 1.0 ? 1.0 : (v < -1.0 ? -1.0 : v);
            const long q = std::lround(clamped * 32767.0);
            PutU16(out, static_cast<uint32_t>(static_cast<uint16_t>(static_cast<int16_t>(q))));
        }
        else
        {
            const float f = static_cast<float>(v);
            uint32_t bits = 0;
            static_assert(sizeof(bits) == sizeof(f));
            std::memcpy(&bits, &f, sizeof(bits));
            PutU32(out, bits);
        }
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool ok = std::fwrite(out.data(), 1, out.size(), file) == out.size();
    return std::fclose(file) == 0 && ok;
}

std::vector<double> Signal(int64_t frames, int channels, int sampleRate, uint32_t seed)
{
    std::vector<double> v(static_cast<size_t>(frames * channels));
    uint32_t x = seed;
    const double pi = 3.14159265358979323846;
    for (int64_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
        {
            x = x * 1664525u + 1013904223u;
            const double noise = static_cast<double>(x >> 8) / 8388608.0 - 1.0;
            const double frequency = 440.0 * (1.0 + 0.5 * c);
            v[static_cast<size_t>(i * channels + c)] =
                0.45 * std::sin(2.0 * pi * frequency * static_cast<double>(i) / sampleRate) + 0.05 * noise;
        }
    return v;
}

std::string WorkDir(const char* root, const char* suite)
{
    std::filesystem::path dir = std::filesystem::path(root) / suite;
    if (const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info())
    {
        std::string name = std::string(test->test_suite_name()) + "." + test->name();
        for (char& c : name)
            if (c == '/') c = '_';
        dir /= name;
    }
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    return dir.string();
}

} // namespace testwav

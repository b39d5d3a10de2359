/*
 * Builds WAV files byte by byte and makes the signal that goes into them. Write assembles the
 * whole file in memory, while WriteSignal sends the header first and then encodes the samples in
 * blocks; both go through Header and PutSample, so equal samples give equal bytes. Signal and
 * WriteSignal draw from a SignalSource, whose state moves on with each sample, so a signal can
 * only be made in order from its start. WorkDir makes the folder such files can go into.
 */
#include "TestWav.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace testwav
{

namespace
{

// Writes the low 16 bits, low byte first, whatever the byte order of the machine: 0x1234 gives 34
// 12. Higher bits are dropped.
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

namespace
{

uint32_t BytesPerSample(Encoding encoding)
{
    return encoding == Encoding::kPcm16 ? 2 : (encoding == Encoding::kFloat32 ? 4 : 8);
}

std::vector<uint8_t> Header(uint32_t dataSize, int channels, int sampleRate, Encoding encoding)
{
    const uint32_t bytesPerSample = BytesPerSample(encoding);
    std::vector<uint8_t> out;
    PutTag(out, "RIFF");
    // The size counts what follows this field: the 44 header bytes less the first 8, plus the
    // data. Every sample size is even, so the data needs no pad byte.
    PutU32(out, 36 + dataSize);
    PutTag(out, "WAVE");
    PutTag(out, "fmt ");
    PutU32(out, 16);
    // 1 marks integer PCM, 3 marks IEEE float of either width.
    PutU16(out, encoding == Encoding::kPcm16 ? 1 : 3);
    PutU16(out, static_cast<uint32_t>(channels));
    PutU32(out, static_cast<uint32_t>(sampleRate));
    // Bytes per second, then bytes per frame: 16-bit stereo at 44100 gives 176400 and 4.
    PutU32(out, static_cast<uint32_t>(sampleRate) * static_cast<uint32_t>(channels) * bytesPerSample);
    PutU16(out, static_cast<uint32_t>(channels) * bytesPerSample);
    PutU16(out, bytesPerSample * 8);
    PutTag(out, "data");
    PutU32(out, dataSize);
    return out;
}

void PutSample(std::vector<uint8_t>& out, double v, Encoding encoding)
{
    if (encoding == Encoding::kPcm16)
    {
        const double clamped = v > 1.0 ? 1.0 : (v < -1.0 ? -1.0 : v);
        // 1.0 gives 32767 and -1.0 gives -32767; 0.5 gives 16384, as lround takes halves away from
        // zero.
        const long q = std::lround(clamped * 32767.0);
        PutU16(out, static_cast<uint32_t>(static_cast<uint16_t>(static_cast<int16_t>(q))));
    }
    else if (encoding == Encoding::kFloat64)
    {
        uint64_t bits = 0;
        std::memcpy(&bits, &v, sizeof(bits));
        PutU32(out, static_cast<uint32_t>(bits));
        PutU32(out, static_cast<uint32_t>(bits >> 32));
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

// The samples of Signal, one after the other in interleaved order.
class SignalSource
{
public:
    SignalSource(int channels, int sampleRate, uint32_t seed)
        : mChannels(channels), mRate(sampleRate), mX(seed)
    {
    }

    double Next()
    {
        // Unsigned arithmetic wraps at 32 bits, so a seed gives the same sequence everywhere. The
        // top 24 bits become noise in [-1, 1).
        mX = mX * 1664525u + 1013904223u;
        const double noise = static_cast<double>(mX >> 8) / 8388608.0 - 1.0;
        const double pi = 3.14159265358979323846;
        const double frequency = 440.0 * (1.0 + 0.5 * mChannel);
        const double v =
            0.45 * std::sin(2.0 * pi * frequency * static_cast<double>(mFrame) / mRate) + 0.05 * noise;
        // The frame number moves on only after the last channel, so all channels of a frame share
        // one time.
        if (++mChannel == mChannels)
        {
            mChannel = 0;
            ++mFrame;
        }
        return v;
    }

private:
    int mChannels;
    int mRate;
    uint32_t mX;
    int mChannel = 0;
    int64_t mFrame = 0;
};

bool Put(std::FILE* file, const std::vector<uint8_t>& bytes)
{
    return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

} // namespace

bool Write(const std::string& path, const std::vector<double>& interleaved, int channels, int sampleRate,
           Encoding encoding)
{
    if (channels < 1) return false;
    const uint32_t bytesPerSample = BytesPerSample(encoding);
    const uint32_t dataSize = static_cast<uint32_t>(interleaved.size()) * bytesPerSample;
    std::vector<uint8_t> out = Header(dataSize, channels, sampleRate, encoding);
    out.reserve(44 + dataSize);
    for (double v : interleaved) PutSample(out, v, encoding);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool ok = Put(file, out);
    // Closed first, so that a failed write does not leave the file open; closing can fail too,
    // when it flushes the last buffered bytes.
    return std::fclose(file) == 0 && ok;
}

bool WriteSignal(const std::string& path, int64_t frames, int channels, int sampleRate, Encoding encoding,
                 uint32_t seed)
{
    if (channels < 1 || frames < 0) return false;
    const uint64_t bytesPerSample = BytesPerSample(encoding);
    const uint64_t dataSize =
        static_cast<uint64_t>(frames) * static_cast<uint64_t>(channels) * bytesPerSample;
    // The RIFF size field holds 36 + dataSize in 32 bits.
    if (dataSize > 0xFFFFFFFFull - 36) return false;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    bool ok = Put(file, Header(static_cast<uint32_t>(dataSize), channels, sampleRate, encoding));
    SignalSource source(channels, sampleRate, seed);
    std::vector<uint8_t> out;
    const int64_t samples = frames * channels;
    for (int64_t done = 0; ok && done < samples;)
    {
        // Encodes at most 65536 samples at a time: 100000 samples go out as 65536 and 34464.
        const int64_t n = std::min<int64_t>(samples - done, 1 << 16);
        out.clear();
        for (int64_t i = 0; i < n; ++i) PutSample(out, source.Next(), encoding);
        ok = Put(file, out);
        done += n;
    }
    return std::fclose(file) == 0 && ok;
}

std::vector<double> Signal(int64_t frames, int channels, int sampleRate, uint32_t seed)
{
    std::vector<double> v(static_cast<size_t>(frames * channels));
    SignalSource source(channels, sampleRate, seed);
    for (double& sample : v) sample = source.Next();
    return v;
}

std::string WorkDir(const char* root, const char* suite)
{
    std::filesystem::path dir = std::filesystem::path(root) / suite;
    if (const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info())
    {
        std::string name = std::string(test->test_suite_name()) + "." + test->name();
        // Names of parameterised tests contain slashes, which would make nested folders: Name/0
        // becomes Name_0.
        for (char& c : name)
            if (c == '/') c = '_';
        dir /= name;
    }
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    return dir.string();
}

} // namespace testwav

#include "clip/ClipLoader.h"
#include "ClipTestFiles.h"
#include "clip/SampleBlocks.h"
#include "support/AllocationCounter.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <random>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace
{
const double kPi = 3.14159265358979323846;

struct LoadResult
{
    bool ok = true; // no step failed
    int steps = 0;
};

// Prepares the clip the way a load request does, opens the file and steps the
// loader until it completes or fails.
LoadResult Load(ClipLoader& loader, AudioFile& clip, const std::string& path, double engineRate)
{
    clip.SetPath(path.c_str());
    clip.left.Clear();
    clip.right.Clear();
    clip.left.Reserve(1);
    clip.right.Reserve(1);
    loader.Open(path.c_str(), &clip, engineRate);
    LoadResult result;
    while (!loader.IsComplete() && result.steps < 100000)
    {
        ++result.steps;
        if (!loader.Step())
        {
            result.ok = false;
            break;
        }
    }
    return result;
}

std::vector<double> Channel(const ExtensibleSampleBuffer<double>& buffer)
{
    std::vector<double> v(static_cast<size_t>(buffer.Size()));
    for (int32_t i = 0; i < buffer.Size(); ++i) v[static_cast<size_t>(i)] = buffer[i];
    return v;
}

std::vector<double> Deinterleave(const std::vector<double>& interleaved, int channels, int channel)
{
    std::vector<double> v;
    for (size_t k = static_cast<size_t>(channel); k < interleaved.size(); k += static_cast<size_t>(channels))
        v.push_back(interleaved[k]);
    return v;
}

std::string WriteScratch(const std::string& name, const Bytes& bytes)
{
    const std::string path = ScratchPath(name);
    WriteFile(path, bytes);
    return path;
}

// Mono 64-bit float file: its samples are exact, so the converter alone shapes the result.
std::string ToneFile(const std::string& name, double frequency, uint32_t rate, size_t frames)
{
    std::vector<double> x(frames);
    for (size_t k = 0; k < frames; ++k) x[k] = std::sin(2 * kPi * frequency * static_cast<double>(k) / rate);
    return WriteScratch(name, Float64Wave(1, rate, x));
}

double LevelDb(const std::vector<double>& y, size_t begin, size_t length)
{
    double sum = 0;
    for (size_t k = begin; k < begin + length; ++k) sum += y[k] * y[k];
    return 20 * std::log10(std::sqrt(sum / static_cast<double>(length)) / std::sqrt(0.5));
}
} // namespace

TEST(ClipLoader, EqualRatesKeepEverySampleBitIdentical)
{
    struct Row
    {
        const char* file;
        int channels;
        uint32_t frames;
    };
    const Row rows[] = {{"load-s16-stereo-44k.wav", 2, 44100},
                        {"load-s24-3ch-44k.aiff", 3, 22050},
                        {"load-s16-mono-44k.wav", 1, 22050}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.file);
        const std::string path = FixturePath(row.file);
        ASSERT_FALSE(path.empty());
        const std::vector<double> sox = SoxDecoded(row.file);
        AudioFile clip;
        ClipLoader loader;
        const LoadResult result = Load(loader, clip, path, 44100.0);
        ASSERT_TRUE(result.ok);
        EXPECT_EQ(loader.FrameCount(), row.frames);
        EXPECT_EQ(loader.FramesDecoded(), row.frames);
        EXPECT_EQ(clip.channelCount, row.channels);
        EXPECT_EQ(clip.length, row.frames);
        EXPECT_EQ(clip.sampleRate, 44100.0);
        EXPECT_EQ(Channel(clip.left), Deinterleave(sox, row.channels, 0));
        if (row.channels > 1)
            EXPECT_EQ(Channel(clip.right), Deinterleave(sox, row.channels, 1));
        else
            EXPECT_EQ(clip.right.Size(), 0) << "a mono clip's right buffer stays empty";
        EXPECT_STREQ(clip.path.Get(), path.c_str());
    }
}

TEST(ClipLoader, ConvertedClipHasTheEngineRatesLength)
{
    const std::string path = FixturePath("load-s16-stereo-48k.wav");
    ASSERT_FALSE(path.empty());
    AudioFile clip;
    ClipLoader loader;
    const LoadResult result = Load(loader, clip, path, 44100.0);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.steps, 5) << "48000 frames, at most 10000 a step";
    EXPECT_EQ(loader.FrameCount(), 48000u);
    EXPECT_EQ(loader.ChannelCount(), 2);
    EXPECT_EQ(clip.channelCount, 2);
    EXPECT_EQ(clip.length, 44100.0);
    EXPECT_EQ(clip.sampleRate, 44100.0);
    EXPECT_EQ(clip.sourceRate, 48000.0);
    EXPECT_EQ(clip.sourceLength, 48000.0);
    EXPECT_EQ(clip.left.Size(), 44100);
    EXPECT_EQ(clip.right.Size(), 44100);
}

TEST(ClipLoader, StepsDecodeAtMostTenThousandFrames)
{
    const std::string path = FixturePath("load-s16-stereo-48k.wav");
    ASSERT_FALSE(path.empty());
    AudioFile clip;
    ClipLoader loader;
    clip.left.Clear();
    clip.right.Clear();
    loader.Open(path.c_str(), &clip, 44100.0);
    const uint32_t expected[] = {10000, 20000, 30000, 40000, 48000};
    for (uint32_t decoded : expected)
    {
        EXPECT_FALSE(loader.IsComplete());
        ASSERT_TRUE(loader.Step());
        EXPECT_EQ(loader.FramesDecoded(), decoded);
        EXPECT_LE(clip.left.Size(), 44100);
    }
    EXPECT_TRUE(loader.IsComplete());
    EXPECT_EQ(clip.left.Size(), 44100);
    ASSERT_TRUE(loader.Step()) << "a step after completion does nothing";
    EXPECT_EQ(clip.left.Size(), 44100);
}

TEST(ClipLoader, ThreeChannelsStoreTheFirstTwo)
{
    const std::string path = FixturePath("load-s24-3ch-48k.wav");
    ASSERT_FALSE(path.empty());
    AudioFile clip;
    ClipLoader loader;
    ASSERT_TRUE(Load(loader, clip, path, 44100.0).ok);
    EXPECT_EQ(clip.channelCount, 3);
    EXPECT_EQ(loader.FrameCount(), 24000u);
    EXPECT_EQ(clip.left.Size(), 22050);
    EXPECT_EQ(clip.right.Size(), 22050);
    // Channel 0 is noise and channel 1 a sine: the two stored buffers differ.
    EXPECT_NE(Channel(clip.left), Channel(clip.right));
}

TEST(ClipLoader, EveryStoredChannelEndsWithExactlyTheOutputFrameCount)
{
    struct Rates
    {
        uint32_t file;
        double engine;
    };
    const Rates rates[] = {{44100, 44100}, {48000, 44100}, {44100, 48000},  {22050, 44100},
                           {96000, 44100}, {8000, 192000}, {44100, 44100.5}};
    const uint32_t lengths[] = {1, 2, 1023, 1024, 1025, 10000, 10001, 20480};
    std::mt19937 random(99);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    for (const Rates& r : rates)
        for (uint32_t frames : lengths)
        {
            SCOPED_TRACE(testing::Message() << frames << " frames, " << r.file << " -> " << r.engine);
            std::vector<double> x(2 * frames);
            for (double& v : x) v = value(random);
            const std::string path = WriteScratch("lengths.wav", Float64Wave(2, r.file, x));
            AudioFile clip;
            ClipLoader loader;
            ASSERT_TRUE(Load(loader, clip, path, r.engine).ok);
            const int64_t expected = static_cast<int64_t>((r.engine / r.file) * frames);
            EXPECT_EQ(loader.OutputFrameCount(), expected);
            EXPECT_EQ(clip.length, static_cast<double>(expected));
            EXPECT_EQ(clip.left.Size(), expected);
            EXPECT_EQ(clip.right.Size(), expected);
        }
}

TEST(ClipLoader, ImpulseKeepsItsPlaceThroughTheConversion)
{
    // Impulses in a 48 kHz file (24-bit class: 64-bit floats; 16-bit class: 16-bit
    // integers) peak where 44100/48000 puts them: within one sample, since the
    // peak falls on one of the two output samples around the exact point.
    const size_t positions[] = {0, 999, 10000, 10001, 31313};
    std::vector<double> x(48000, 0.0);
    ByteWriter pcm;
    for (size_t at : positions) x[at] = 0.5;
    for (double v : x) pcm.Le16(static_cast<uint16_t>(static_cast<int16_t>(v * 32768)));
    const std::string files[] = {WriteScratch("impulses-f64.wav", Float64Wave(1, 48000, x)),
                                 WriteScratch("impulses-s16.wav", SimpleWave(1, 1, 48000, 16, pcm.bytes))};
    for (const std::string& path : files)
    {
        SCOPED_TRACE(path);
        AudioFile clip;
        ClipLoader loader;
        ASSERT_TRUE(Load(loader, clip, path, 44100.0).ok);
        const std::vector<double> y = Channel(clip.left);
        ASSERT_EQ(y.size(), 44100u);
        for (size_t at : positions)
        {
            const double expected = static_cast<double>(at) * 44100.0 / 48000.0;
            const size_t from = static_cast<size_t>(std::max(0.0, expected - 40));
            size_t peak = from;
            for (size_t k = from; k < std::min(y.size(), from + 80); ++k)
                if (std::fabs(y[k]) > std::fabs(y[peak])) peak = k;
            EXPECT_NEAR(static_cast<double>(peak), expected, 1.0) << "impulse at " << at;
            EXPECT_GT(y[peak], 0.2);
        }
    }
}

TEST(ClipLoader, ToneAboveTheNewNyquistIsGone)
{
    // A 23 kHz tone in a 48 kHz 64-bit float file (24-bit class) loaded at
    // 44.1 kHz: the middle second of the two-second clip, away from the onset
    // and the tail, must sit at least 180 dB below the tone's level. The file's
    // samples are doubles, so their own noise floor is far below the bound.
    const std::string path = ToneFile("tone-23k.wav", 23000, 48000, 96000);
    AudioFile clip;
    ClipLoader loader;
    ASSERT_TRUE(Load(loader, clip, path, 44100.0).ok);
    const std::vector<double> y = Channel(clip.left);
    ASSERT_EQ(y.size(), 88200u);
    EXPECT_LE(LevelDb(y, 22050, 44100), -180.0);
}

TEST(ClipLoader, PassBandToneKeepsItsLevel)
{
    // 1 kHz in 48 kHz to 44.1 kHz: a whole number of periods in the measured
    // second makes the RMS exact; 0.01 dB is the converter's pass-band flatness.
    const std::string path = ToneFile("tone-1k.wav", 1000, 48000, 96000);
    AudioFile clip;
    ClipLoader loader;
    ASSERT_TRUE(Load(loader, clip, path, 44100.0).ok);
    const std::vector<double> y = Channel(clip.left);
    EXPECT_NEAR(LevelDb(y, 22050, 44100), 0.0, 0.01);
}

namespace
{
// 16-bit frames of a fixed pattern, in either byte order, and the samples they decode to.
struct Pcm16Frames
{
    Bytes bytes;
    std::vector<double> channels[2];
};

Pcm16Frames MakePcm16(uint32_t frames, int channels, bool bigEndian)
{
    Pcm16Frames pcm;
    ByteWriter w;
    for (uint32_t k = 0; k < frames; ++k)
        for (int c = 0; c < channels; ++c)
        {
            const auto v = static_cast<uint16_t>(k * 7919u + static_cast<uint32_t>(c) * 12345u);
            bigEndian ? w.Be16(v) : w.Le16(v);
            pcm.channels[c].push_back(static_cast<int16_t>(v) / 32768.0);
        }
    pcm.bytes = w.bytes;
    return pcm;
}

// A 44.1 kHz 16-bit WAV whose data chunk claims `claim` bytes and holds `samples`,
// followed by `after`.
Bytes ClaimingWave(int channels, uint32_t claim, const Bytes& samples, const Bytes& after = {})
{
    ByteWriter chunks;
    chunks.Raw(Chunk("fmt ", WaveFormatBody(1, static_cast<uint16_t>(channels), 44100, 16), true));
    chunks.Tag("data").Le32(claim).Raw(samples).Raw(after);
    return Wave(chunks.bytes);
}

Bytes ClaimingAiff(int channels, uint32_t claimedFrames, const Bytes& samples)
{
    ByteWriter chunks;
    chunks.Raw(Chunk("COMM",
                     AiffCommonBody(static_cast<int16_t>(channels), claimedFrames, 16, ExtendedRate(44100)),
                     false));
    chunks.Raw(Chunk("SSND", AiffSoundBody(samples), false));
    return Aiff(chunks.bytes);
}

Bytes Plus(Bytes bytes, const Bytes& more)
{
    bytes.insert(bytes.end(), more.begin(), more.end());
    return bytes;
}
} // namespace

TEST(ClipLoader, ClaimedLengthsBeyondTheFileLoadTheFramesPresent)
{
    // Headers left by programs that stream to a pipe or stop while recording
    // claim more than the file holds, up to 4 GiB. Each load reads the whole
    // frames present, exactly as decoded, and its heap use stays within the
    // clip's own blocks plus the loader's fixed records.
    const Pcm16Frames stereo = MakePcm16(1000, 2, false);
    const Pcm16Frames mono = MakePcm16(3000, 1, false);
    const Pcm16Frames tenSeconds = MakePcm16(441000, 2, false);
    const Pcm16Frames aiff = MakePcm16(700, 2, true);
    const Bytes halfFrame = {0x12, 0x34}; // the first channel's sample of one more frame
    struct Row
    {
        const char* name;
        Bytes file;
        int channels;
        uint32_t present; // whole frames held, at most the claim
        const Pcm16Frames* pcm;
    };
    const Row rows[] = {
        {"WAV data one frame longer than the file", ClaimingWave(2, 4004, stereo.bytes), 2, 1000, &stereo},
        {"WAV data half a frame longer than the file", ClaimingWave(2, 4002, stereo.bytes), 2, 1000, &stereo},
        {"WAV last frame half present", ClaimingWave(2, 4004, Plus(stereo.bytes, halfFrame)), 2, 1000,
         &stereo},
        {"0xFFFFFFF0 stereo in a 44-byte file", ClaimingWave(2, 0xFFFFFFF0, {}), 2, 0, nullptr},
        {"0xFFFFFFF0 stereo over 1000 frames", ClaimingWave(2, 0xFFFFFFF0, stereo.bytes), 2, 1000, &stereo},
        {"4 294 963 200 mono in a 44-byte file", ClaimingWave(1, 4294963200u, {}), 1, 0, nullptr},
        {"4 294 963 200 mono over 3000 frames", ClaimingWave(1, 4294963200u, mono.bytes), 1, 3000, &mono},
        {"0xFFFFFFFF over ten seconds", ClaimingWave(2, 0xFFFFFFFF, tenSeconds.bytes), 2, 441000,
         &tenSeconds},
        {"AIFF common chunk claims 5000 frames, sound chunk holds 700", ClaimingAiff(2, 5000, aiff.bytes), 2,
         700, &aiff},
        {"AIFF last frame half present", ClaimingAiff(2, 701, Plus(aiff.bytes, halfFrame)), 2, 700, &aiff},
        // Data that fits loads its claim, whatever follows it.
        {"WAV data followed by another chunk",
         ClaimingWave(2, 4000, stereo.bytes, Chunk("LIST", Bytes(100, 7), true)), 2, 1000, &stereo},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const std::string path = WriteScratch("claim.wav", row.file);
        AudioFile clip;
        ClipLoader loader;
        testsupport::ScopedAllocationCount heap;
        const LoadResult result = Load(loader, clip, path, 44100.0);
        const long long allocated = heap.Bytes();
        ASSERT_TRUE(result.ok);
        EXPECT_TRUE(loader.IsComplete());
        EXPECT_EQ(loader.FrameCount(), row.present);
        EXPECT_EQ(result.steps, std::max<int>(1, static_cast<int>((row.present + 9999) / 10000)));
        const int64_t blocks = (row.present + 2047) / 2048;
        const long long clipBytes = static_cast<long long>(blocks) * 2048 * 8 * std::min(row.channels, 2);
        EXPECT_LE(allocated, clipBytes + 128 * 1024);
        if (!row.pcm)
        {
            EXPECT_EQ(clip.left.Size(), 0);
            EXPECT_EQ(clip.right.Size(), 0);
            continue;
        }
        EXPECT_EQ(clip.length, row.present);
        EXPECT_EQ(clip.sourceLength, row.present);
        EXPECT_EQ(Channel(clip.left), row.pcm->channels[0]);
        if (row.channels > 1)
            EXPECT_EQ(Channel(clip.right), row.pcm->channels[1]);
        else
            EXPECT_EQ(clip.right.Size(), 0);
    }
}

namespace
{
// The conversion as one pass over the whole file: blocks of 1024 samples, then
// zero blocks until the output length is reached. The loader feeds its
// converters the same blocks, only spread over more steps where they are
// bounded, so not a sample may change.
std::vector<double> ConvertedInOnePass(const std::vector<double>& x, double from, double to,
                                       ConverterQuality quality, int64_t length)
{
    RateConverter converter(from, to, quality);
    EXPECT_TRUE(converter.IsValid());
    std::vector<double> y;
    std::vector<double> block(1024);
    for (size_t at = 0; static_cast<int64_t>(y.size()) < length;)
    {
        const size_t n = at < x.size() ? std::min<size_t>(1024, x.size() - at) : 1024;
        for (size_t k = 0; k < n; ++k) block[k] = at + k < x.size() ? x[at + k] : 0.0;
        at += n;
        const double* out = nullptr;
        const int32_t produced = converter.Process(block.data(), static_cast<int32_t>(n), out);
        if (produced < 0) return {};
        y.insert(y.end(), out, out + produced);
    }
    y.resize(static_cast<size_t>(length));
    return y;
}
} // namespace

TEST(ClipLoader, StepsBoundTheFramesTheConversionMakes)
{
    // Up to a ratio of 6.5536 a step reads its 10000 frames (and the last one
    // the whole tail) as before; above, a step appends at most 2^16 frames per
    // channel and the load takes more steps. The clip is the same either way.
    struct Row
    {
        const char* name;
        uint32_t file;
        double engine;
        uint32_t frames;
        bool bounded;
    };
    const Row rows[] = {
        {"8 kHz to 44.1 kHz", 8000, 44100, 30000, false},
        {"44.1 kHz to 48 kHz", 44100, 48000, 30000, false},
        {"48 kHz to 44.1 kHz", 48000, 44100, 30000, false},
        {"ratio 6.5: 6 kHz to 39 kHz", 6000, 39000, 25000, false},
        {"ratio 8.7: 44.1 kHz to 384 kHz", 44100, 384000, 25000, true},
        {"173 Hz to 44.1 kHz", 173, 44100, 3000, true},
        {"1 kHz to 384 kHz", 1000, 384000, 2000, true},
    };
    std::mt19937 random(20);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        std::vector<double> x(2 * size_t{row.frames});
        for (double& v : x) v = value(random);
        const std::string path = WriteScratch("rates.wav", Float64Wave(2, row.file, x));
        const int64_t length = static_cast<int64_t>(row.engine / row.file * row.frames);

        AudioFile clip;
        ClipLoader loader;
        clip.left.Clear();
        clip.right.Clear();
        loader.Open(path.c_str(), &clip, row.engine);
        int steps = 0;
        while (!loader.IsComplete() && steps < 10000)
        {
            const int32_t before = clip.left.Size();
            const uint32_t decodedBefore = loader.FramesDecoded();
            ASSERT_TRUE(loader.Step());
            ++steps;
            ASSERT_EQ(clip.right.Size(), clip.left.Size());
            if (row.bounded)
            {
                ASSERT_LE(clip.left.Size() - before, 65536) << "step " << steps;
                ASSERT_LE(loader.FramesDecoded() - decodedBefore, 10000u);
            }
            else
            {
                ASSERT_EQ(loader.FramesDecoded(), std::min(10000u * steps, row.frames)) << "step " << steps;
            }
        }
        const int unboundedSteps = static_cast<int>((row.frames + 9999) / 10000);
        if (row.bounded)
            EXPECT_GT(steps, unboundedSteps);
        else
            EXPECT_EQ(steps, unboundedSteps);
        ASSERT_EQ(clip.left.Size(), length);
        for (int c = 0; c < 2; ++c)
        {
            const std::vector<double> expected = ConvertedInOnePass(
                Deinterleave(x, 2, c), row.file, row.engine, ConverterQuality::Class24Bit, length);
            EXPECT_TRUE(Channel(c == 0 ? clip.left : clip.right) == expected) << "channel " << c;
        }
    }
}

TEST(ClipLoader, AbsurdFloatSamplesLoadAsFiniteValues)
{
    // 64-bit floats near the top of the double range once overflowed the
    // converter's sums into infinities (found by the fuzzer).
    std::vector<double> x(2 * 300, 0.25);
    for (size_t k = 0; k < x.size(); k += 7) x[k] = (k % 2 ? -1 : 1) * 1.7e308;
    for (size_t k = 3; k < x.size(); k += 11) x[k] = 3.0e38;
    const std::string path = WriteScratch("huge-floats.wav", Float64Wave(2, 8000, x));
    AudioFile clip;
    ClipLoader loader;
    ASSERT_TRUE(Load(loader, clip, path, 44100.0).ok);
    ASSERT_EQ(clip.left.Size(), static_cast<int32_t>(300 * 44100 / 8000));
    for (const auto* buffer : {&clip.left, &clip.right})
        for (int32_t i = 0; i < buffer->Size(); ++i) ASSERT_TRUE(std::isfinite((*buffer)[i])) << i;
}

TEST(ClipLoader, FilesThatCannotLoadEndWithNoFrames)
{
    struct Row
    {
        const char* name;
        std::string path;
    };
    std::vector<Row> rows = {
        {"missing", ScratchPath("not-there.wav")},
        {"folder", ScratchPath("")},
        {"not audio", WriteScratch("text.wav", Bytes{'h', 'e', 'l', 'l', 'o', '\n'})},
        {"64-bit integer WAV", WriteScratch("int64.wav", SimpleWave(1, 1, 44100, 64, Bytes(64, 1)))},
        {"zero-length data", WriteScratch("empty-data.wav", SimpleWave(1, 2, 44100, 16, {}))},
        {"AIFC",
         []
         {
             Bytes aifc = SimpleAiff(1, 2, 16, 44100, {0, 1, 0, 2});
             std::copy_n("AIFC", 4, aifc.begin() + 8);
             return WriteScratch("compressed.aifc", aifc);
         }()},
        {"empty path", ""},
    };
#ifndef _WIN32
    const std::string fifo = ScratchPath("fifo.wav");
    ::unlink(fifo.c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    rows.push_back({"FIFO (opening it normally would wait for a writer)", fifo});
    rows.push_back({"device", "/dev/zero"});
#endif
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        AudioFile clip;
        ClipLoader loader;
        const LoadResult result = Load(loader, clip, row.path, 48000.0);
        EXPECT_TRUE(result.ok);
        EXPECT_EQ(result.steps, 1) << "the first step completes";
        EXPECT_EQ(loader.FrameCount(), 0u);
        EXPECT_TRUE(loader.IsComplete());
        EXPECT_EQ(clip.left.Size(), 0);
        EXPECT_EQ(clip.right.Size(), 0);
    }
    ClipLoader loader;
    loader.Open(ScratchPath("x.wav").c_str(), nullptr, 44100.0);
    EXPECT_EQ(loader.FrameCount(), 0u) << "no target clip";
}

TEST(ClipLoader, UnusableRatesAndLengthsFailTheFirstStep)
{
    // Rates an AIFF can name that turn a short file into more frames than a
    // channel buffer holds (2^31 - 2048), or into no finite number at all, or
    // that lie too far from the engine rate to convert. Each file holds the
    // frames its common chunk claims.
    struct Row
    {
        const char* name;
        Bytes rate10;
        uint32_t frames;
    };
    const Row rows[] = {
        {"1 Hz, 100000 frames at 44.1 kHz", ExtendedRate(1), 100000},
        {"smallest subnormal rate", {0x3B, 0xCD, 0x80, 0, 0, 0, 0, 0, 0, 0}, 1},
        // Ratios the converter refuses; the last, 2.7e42 Hz, once hung the
        // converter's set-up (found by the fuzzer).
        {"385 times the engine rate", ExtendedRate(44100 * 385), 1000},
        {"a 385th of the engine rate", ExtendedRate(114), 1000},
        {"2.7e42 Hz", {0x40, 0x8B, 0xFA, 0, 0, 0, 0, 0, 0, 0}, 8},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        ByteWriter chunks;
        chunks.Raw(Chunk("COMM", AiffCommonBody(1, row.frames, 16, row.rate10), false));
        chunks.Raw(Chunk("SSND", AiffSoundBody(Bytes(2 * size_t{row.frames}, 1)), false));
        const std::string path = WriteScratch("huge.aiff", Aiff(chunks.bytes));
        AudioFile clip;
        ClipLoader loader;
        const LoadResult result = Load(loader, clip, path, 44100.0);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.steps, 1);
        EXPECT_FALSE(loader.IsComplete());
        EXPECT_EQ(clip.left.Size(), 0);
    }
}

TEST(ClipLoader, OpeningAgainStartsAFreshLoad)
{
    const std::string first = FixturePath("load-s16-stereo-48k.wav");
    const std::string second = FixturePath("load-s16-mono-44k.wav");
    ASSERT_FALSE(first.empty());
    AudioFile clip;
    ClipLoader loader;
    clip.left.Clear();
    clip.right.Clear();
    loader.Open(first.c_str(), &clip, 44100.0);
    ASSERT_TRUE(loader.Step());
    EXPECT_EQ(loader.FramesDecoded(), 10000u);

    AudioFile other;
    const LoadResult result = Load(loader, other, second, 44100.0);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(loader.FrameCount(), 22050u);
    EXPECT_EQ(loader.ChannelCount(), 1);
    EXPECT_EQ(other.left.Size(), 22050);
    EXPECT_EQ(Channel(other.left), SoxDecoded("load-s16-mono-44k.wav"));
}

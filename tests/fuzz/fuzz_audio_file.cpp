// Fuzz target: the first input byte picks the engine rate, the rest is an audio
// file, taken through the same path a load takes (a regular file read through the
// buffered stream): recognition, the header walk, the decoders and the whole
// loader with rate conversion, however long the file claims to be. Invariants
// that must hold for any input abort the run; libFuzzer's RSS limit catches a
// load whose memory follows a header's claim instead of the file.

#include "clip/AudioFileReader.h"
#include "clip/ClipLoader.h"
#include "clip/FileReader.h"
#include "clip/SampleBlocks.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
void Require(bool condition, const char* what)
{
    if (!condition)
    {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

const std::string& InputPath()
{
    static const std::string path = []
    {
        std::filesystem::path folder = "/dev/shm";
        std::error_code error;
        if (!std::filesystem::is_directory(folder, error)) folder = std::filesystem::temp_directory_path();
        return (folder / ("zorvelt-fuzz-" + std::to_string(::getpid()) + ".bin")).string();
    }();
    static const bool removedAtExit = [] { return std::atexit([] { std::remove(path.c_str()); }) == 0; }();
    (void)removedAtExit;
    return path;
}

bool WriteInput(const uint8_t* data, size_t size)
{
    std::FILE* file = std::fopen(InputPath().c_str(), "wb");
    if (!file) return false;
    const bool ok = std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && ok;
}

// The walk and a bounded run of the decoders.
void WalkAndDecode(const std::string& path)
{
    FileReader reader;
    if (!reader.Open(path.c_str())) return;
    AudioClip clip;
    HeaderFacts facts;
    bool accepted = false;
    if (IsWave(reader))
        accepted = ParseWave(reader, &clip, facts);
    else if (IsAiff(reader))
        accepted = ParseAiff(reader, &clip, facts);
    if (!accepted)
    {
        Require(facts.frameCount == 0, "a rejected walk has no frames");
        return;
    }
    Require(facts.channelCount >= 1, "accepted with at least one channel");
    Require(facts.sourceRate > 0.0, "accepted with a positive rate");
    Require(BytesPerSample(facts.encoding) > 0, "accepted with an encoding");
    Require(clip.channelCount == facts.channelCount && clip.sourceRate == facts.sourceRate &&
                clip.length == static_cast<double>(facts.frameCount),
            "the clip holds the walk's facts");

    const uint32_t frames = facts.frameCount < 2048 ? facts.frameCount : 2048;
    const int32_t wanted = facts.channelCount < 3 ? facts.channelCount : 3;
    std::vector<double> samples(static_cast<size_t>(frames) * 3);
    double* outputs[3] = {samples.data(), samples.data() + frames, samples.data() + 2 * frames};
    Require(DecodeFrames(reader, facts.encoding, facts.channelCount, frames, outputs, wanted),
            "decoding a regular file never reports a stream error");
    for (size_t k = 0; k < static_cast<size_t>(frames) * static_cast<size_t>(wanted); ++k)
        Require(std::isfinite(samples[k]), "decoded samples are finite");
}

// Engine rates a host may set, from the lowest common one to the highest the
// converter serves: equal rates (the most common file), small ratios and the
// ratio limits are all reached.
constexpr double kEngineRates[] = {8000, 44100, 48000, 96000, 192000, 384000};

// The whole load, step by step.
void Load(const std::string& path, double engineRate, size_t fileSize)
{
    AudioFile clip;
    clip.left.Clear();
    clip.right.Clear();
    clip.left.Reserve(1);
    clip.right.Reserve(1);
    ClipLoader loader;
    loader.Open(path.c_str(), &clip, engineRate);
    Require(uint64_t{loader.FrameCount()} * static_cast<uint64_t>(loader.ChannelCount()) <= fileSize,
            "no more frames than the file holds");
    const bool bounded =
        loader.FrameCount() > 0 && ClipLoader::kFramesPerStep * (engineRate / clip.sourceRate) >
                                       static_cast<double>(ClipLoader::kMaxOutputPerStep);
    while (!loader.IsComplete())
    {
        const uint32_t decoded = loader.FramesDecoded();
        const int32_t left = clip.left.Size();
        const int32_t right = clip.right.Size();
        if (!loader.Step()) return;
        Require(loader.FramesDecoded() - decoded <= ClipLoader::kFramesPerStep,
                "a step reads at most 10000 frames");
        if (bounded)
            Require(clip.left.Size() - left <= ClipLoader::kMaxOutputPerStep &&
                        clip.right.Size() - right <= ClipLoader::kMaxOutputPerStep,
                    "a step appends at most 2^16 frames per channel");
        Require(loader.IsComplete() || loader.FramesDecoded() > decoded || clip.left.Size() > left,
                "every step gets on");
    }
    if (loader.FrameCount() == 0) return;
    const int64_t frames = loader.OutputFrameCount();
    Require(clip.left.Size() == frames, "channel 0 has exactly the output frame count");
    Require(clip.right.Size() == (loader.ChannelCount() > 1 ? frames : 0), "channel 1 likewise, or empty");
    for (int32_t i = 0; i < clip.left.Size(); ++i)
        Require(std::isfinite(clip.left[i]), "loaded samples are finite");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const double engineRate = kEngineRates[data[0] % (sizeof kEngineRates / sizeof kEngineRates[0])];
    if (!WriteInput(data + 1, size - 1)) return 0;
    WalkAndDecode(InputPath());
    Load(InputPath(), engineRate, size - 1);
    return 0;
}

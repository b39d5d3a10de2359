#pragma once
// Helpers of the state-chunk suites: the byte layout of a program chunk as a host sees
// it, edits of its fields, and process calls that tell silence from sound.

#include "HostSupport.h"
#include "contract/ParameterIds.h"
#include "support/ChunkBytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace chunktest
{

constexpr int kHeaderSize = static_cast<int>(statechunk::kHeaderSize);
constexpr int kParamCount = static_cast<int>(statechunk::kValueCount);
constexpr size_t kPathLengthAt = statechunk::kPathLengthAt;
// The default program: the state block with an empty path.
constexpr int kDefaultProgramSize = static_cast<int>(kPathLengthAt + 4 + statechunk::kEnvelopeSize);
constexpr int32_t kMagic = static_cast<int32_t>(statechunk::kHeaderTag);
constexpr int32_t kVersion = static_cast<int32_t>(statechunk::kHeaderVersion);

using chunkbytes::BankStates;
using chunkbytes::Read;
using chunkbytes::WithPath;
using chunkbytes::Write;

inline double Param(const std::vector<uint8_t>& chunk, int index)
{
    return Read<double>(chunk, kHeaderSize + 8 * static_cast<size_t>(index));
}

inline void SetParamValue(std::vector<uint8_t>& chunk, int index, double value)
{
    Write(chunk, kHeaderSize + 8 * static_cast<size_t>(index), value);
}

inline int32_t PathLength(const std::vector<uint8_t>& chunk)
{
    return Read<int32_t>(chunk, kPathLengthAt);
}

inline std::string Path(const std::vector<uint8_t>& chunk)
{
    const int32_t n = PathLength(chunk);
    if (n <= 0 || kPathLengthAt + 4 + static_cast<size_t>(n) > chunk.size()) return {};
    return std::string(reinterpret_cast<const char*>(chunk.data()) + kPathLengthAt + 4,
                       static_cast<size_t>(n));
}

inline size_t EnvelopeAt(const std::vector<uint8_t>& chunk)
{
    const int32_t n = PathLength(chunk);
    return kPathLengthAt + 4 + static_cast<size_t>(n > 0 ? n : 0);
}

inline void SetEnvelope(std::vector<uint8_t>& chunk, const double values[8])
{
    const size_t at = EnvelopeAt(chunk);
    for (int i = 0; i < 8; ++i) Write(chunk, at + 8 * static_cast<size_t>(i), values[i]);
}

// An instance prepared as a DAW prepares it, with 512-sample float blocks.
struct Session
{
    explicit Session(int blockSize = 512) : block(blockSize), buffer(blockSize), input(blockSize)
    {
        plugin = hosttest::LoadReadyPlugin(blockSize);
        if (plugin) plugin->SetTransport(hosting::Transport::Stopped);
    }

    // One process call; true when both outputs were all zeros.
    bool ProcessIsSilent()
    {
        buffer.Fill(0.5f);
        plugin->Process(input.channels, buffer.channels, block);
        return buffer.Peak(block) == 0.0;
    }

    // Process calls until one is not silent; its 1-based number, or 0 after `limit` calls.
    int CallsUntilSound(int limit)
    {
        for (int call = 1; call <= limit; ++call)
            if (!ProcessIsSilent()) return call;
        return 0;
    }

    void Press(int index, float value) { plugin->SetParameter(index, value); }

    int block;
    std::unique_ptr<hosting::HostedPlugin> plugin;
    hosttest::StereoBuffer<float> buffer;
    hosttest::StereoBuffer<float> input;
};

inline int64_t CeilDiv(int64_t a, int64_t b)
{
    return (a + b - 1) / b;
}

// Process calls a job takes: the suites' host renders as an export does (the offline
// process level), so the call that finds the job running waits for it and ends it.
constexpr int64_t kJobCalls = 1;

} // namespace chunktest

#pragma once
// The plug-in's program chunk as the render command reads and writes it: the
// "tffp" header, then one state block of 71 real parameter values (float64), the
// path of the clip (int32 length + bytes) and the eight values of the volume
// envelope. Everything little-endian.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zorvelt
{

struct ProgramState
{
    static constexpr int kValueCount = 71;
    static constexpr uint32_t kHeaderTag = 0x70666674; // "tffp"
    static constexpr uint32_t kHeaderVersion = 0x00010000;

    uint32_t version = kHeaderVersion;
    std::array<double, kValueCount> values{};
    std::string path;
    std::array<double, 8> envelope{};
};

// The state a program chunk holds; nothing when the bytes do not have the layout
// above (no header, a short block, a path running past the end, bytes left over).
std::optional<ProgramState> ParseProgramChunk(const std::vector<uint8_t>& chunk);

// Header + state block, ready for a set-chunk call.
std::vector<uint8_t> BuildProgramChunk(const ProgramState& state);

// What a saved chunk holds: a program (with or without the header) or a bank of six
// presets (header, then per preset its name, a flag byte and, when set, a state block).
enum class ChunkKind
{
    Program,
    Bank,
    Unknown
};
ChunkKind ClassifyChunk(const std::vector<uint8_t>& chunk);

} // namespace zorvelt

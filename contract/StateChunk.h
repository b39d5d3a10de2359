#pragma once
// The plug-in's state chunk as hosts store it in their projects and our tools read and
// write it. Everything little-endian.
//
// A program chunk is an 8-byte header (the tag "tffp" and the chunk version) and one
// state block: the 71 real parameter values (float64, index order), the path of the
// loaded clip (an int32 byte length, then that many bytes, no terminator) and the eight
// values of the volume envelope (float64). A bank chunk is the header and, per preset,
// an int32 name length, the name, an initialised byte and, when it is set, a state block.
//
// Pure functions of the bytes: nothing here allocates beyond the values it returns,
// and nothing throws for damaged input (it is refused).

#include "contract/ChunkHeader.h"
#include "contract/ParameterIds.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace statechunk
{

constexpr size_t kValueCount = static_cast<size_t>(kParamCount);
constexpr size_t kEnvelopeValueCount = 8;
constexpr size_t kEnvelopeSize = kEnvelopeValueCount * 8;
// Where a state block's path length lies, from the block's start and in a program chunk.
constexpr size_t kPathLengthInBlock = kValueCount * 8;
constexpr size_t kPathLengthAt = kHeaderSize + kPathLengthInBlock;
// Presets a bank holds, and the longest preset name a bank reader takes.
constexpr int kBankPresets = kPresetCount;
constexpr uint32_t kMaxBankNameLength = 4096;

struct ProgramState
{
    uint32_t version = kHeaderVersion;
    std::array<double, kValueCount> values{};
    std::string path;
    std::array<double, kEnvelopeValueCount> envelope{};
};

enum class ChunkKind
{
    Program,
    Bank,
    Unknown
};

// A value of type T at byte `at`; T{} where the chunk is too short.
template <typename T> T Read(const std::vector<uint8_t>& chunk, size_t at)
{
    T value{};
    if (at <= chunk.size() && sizeof(T) <= chunk.size() - at)
        std::memcpy(&value, chunk.data() + at, sizeof(T));
    return value;
}

// Writes a value of type T at byte `at` when it fits.
template <typename T> void Write(std::vector<uint8_t>& chunk, size_t at, T value)
{
    if (at <= chunk.size() && sizeof(T) <= chunk.size() - at)
        std::memcpy(chunk.data() + at, &value, sizeof(T));
}

// The end of the path field of the state block at `at` (where its envelope starts).
inline size_t PathEnd(const std::vector<uint8_t>& chunk, size_t at)
{
    const int32_t n = Read<int32_t>(chunk, at + kPathLengthInBlock);
    return at + kPathLengthInBlock + 4 + static_cast<size_t>(n > 0 ? n : 0);
}

namespace detail
{

class Reader
{
public:
    explicit Reader(const std::vector<uint8_t>& bytes) : mBytes(bytes) {}

    bool U32(uint32_t& out)
    {
        if (Left() < 4) return false;
        out = 0;
        for (int i = 3; i >= 0; --i) out = (out << 8) | mBytes[mPos + static_cast<size_t>(i)];
        mPos += 4;
        return true;
    }
    bool F64(double& out)
    {
        if (Left() < 8) return false;
        uint64_t bits = 0;
        for (int i = 7; i >= 0; --i) bits = (bits << 8) | mBytes[mPos + static_cast<size_t>(i)];
        std::memcpy(&out, &bits, sizeof out);
        mPos += 8;
        return true;
    }
    bool Bytes(size_t count, std::string* out)
    {
        if (Left() < count) return false;
        if (out) out->assign(reinterpret_cast<const char*>(mBytes.data()) + mPos, count);
        mPos += count;
        return true;
    }
    bool U8(uint8_t& out)
    {
        if (Left() < 1) return false;
        out = mBytes[mPos++];
        return true;
    }
    size_t Left() const { return mBytes.size() - mPos; }
    size_t Position() const { return mPos; }

private:
    const std::vector<uint8_t>& mBytes;
    size_t mPos = 0;
};

inline void PutU32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

inline void PutF64(std::vector<uint8_t>& out, double value)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
}

// One state block: the values, the path, the envelope. A null state only walks it.
inline bool ReadStateBlock(Reader& in, ProgramState* state)
{
    ProgramState scratch;
    ProgramState& s = state ? *state : scratch;
    for (double& value : s.values)
        if (!in.F64(value)) return false;
    uint32_t length = 0;
    if (!in.U32(length) || length > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) return false;
    if (!in.Bytes(length, state ? &s.path : nullptr)) return false;
    for (double& value : s.envelope)
        if (!in.F64(value)) return false;
    return true;
}

} // namespace detail

// The state a program chunk holds; nothing when the bytes do not have the layout above
// (no header, a short block, a path running past the end, bytes left over).
inline std::optional<ProgramState> ParseProgramChunk(const std::vector<uint8_t>& chunk)
{
    detail::Reader in(chunk);
    ProgramState state;
    uint32_t tag = 0;
    if (!in.U32(tag) || tag != kHeaderTag || !in.U32(state.version)) return std::nullopt;
    if (!detail::ReadStateBlock(in, &state) || in.Left() != 0) return std::nullopt;
    return state;
}

// Header + state block, ready for a set-chunk call.
inline std::vector<uint8_t> BuildProgramChunk(const ProgramState& state)
{
    std::vector<uint8_t> out;
    out.reserve(kHeaderSize + kPathLengthInBlock + 4 + state.path.size() + kEnvelopeSize);
    detail::PutU32(out, kHeaderTag);
    detail::PutU32(out, state.version);
    for (double value : state.values) detail::PutF64(out, value);
    detail::PutU32(out, static_cast<uint32_t>(state.path.size()));
    out.insert(out.end(), state.path.begin(), state.path.end());
    for (double value : state.envelope) detail::PutF64(out, value);
    return out;
}

// What a saved chunk holds: a program (with or without the header), a bank of the six
// presets, or something else.
inline ChunkKind ClassifyChunk(const std::vector<uint8_t>& chunk)
{
    if (ParseProgramChunk(chunk)) return ChunkKind::Program;
    {
        detail::Reader in(chunk);
        if (detail::ReadStateBlock(in, nullptr) && in.Left() == 0) return ChunkKind::Program; // no header
    }
    detail::Reader in(chunk);
    uint32_t tag = 0, version = 0;
    if (!in.U32(tag) || tag != kHeaderTag || !in.U32(version)) return ChunkKind::Unknown;
    for (int preset = 0; preset < kBankPresets; ++preset)
    {
        uint32_t length = 0;
        if (!in.U32(length) || length > kMaxBankNameLength || !in.Bytes(length, nullptr))
            return ChunkKind::Unknown;
        uint8_t initialised = 0;
        if (!in.U8(initialised)) return ChunkKind::Unknown;
        if (initialised != 0 && !detail::ReadStateBlock(in, nullptr)) return ChunkKind::Unknown;
    }
    return in.Left() == 0 ? ChunkKind::Bank : ChunkKind::Unknown;
}

// The program chunk with its path field replaced (the bytes around it kept as they are).
inline std::vector<uint8_t> WithPath(const std::vector<uint8_t>& chunk, const std::string& path)
{
    const size_t keep = chunk.size() < kPathLengthAt ? chunk.size() : kPathLengthAt;
    std::vector<uint8_t> out(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(keep));
    out.resize(kPathLengthAt + 4);
    const int32_t n = static_cast<int32_t>(path.size());
    std::memcpy(out.data() + kPathLengthAt, &n, 4);
    out.insert(out.end(), path.begin(), path.end());
    const size_t tail = PathEnd(chunk, kHeaderSize);
    if (tail < chunk.size())
        out.insert(out.end(), chunk.begin() + static_cast<std::ptrdiff_t>(tail), chunk.end());
    return out;
}

// Offsets of the state blocks in a bank chunk. Stops at the first entry that does not fit.
inline std::vector<size_t> BankStates(const std::vector<uint8_t>& bank)
{
    std::vector<size_t> states;
    size_t at = kHeaderSize;
    for (int preset = 0; preset < 128; ++preset)
    {
        const int32_t nameLength = Read<int32_t>(bank, at);
        if (nameLength < 0 || at + 4 + static_cast<size_t>(nameLength) + 1 > bank.size()) break;
        at += 4 + static_cast<size_t>(nameLength);
        const bool initialised = bank[at] != 0;
        at += 1;
        if (!initialised) continue;
        if (at + kPathLengthInBlock + 4 > bank.size()) break;
        states.push_back(at);
        at = PathEnd(bank, at) + kEnvelopeSize;
    }
    return states;
}

} // namespace statechunk

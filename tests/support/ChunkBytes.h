#pragma once
// The byte layout of the plug-in's state chunks as a host sees them, shared by the
// chunk suites and the fuzz targets: a program chunk is an 8-byte header and one
// state block (71 doubles, a path length and its bytes, the 64-byte envelope); a
// bank chunk is the header and, per preset, a name length, the name, an initialised
// byte and, when set, a state block.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace chunkbytes
{

constexpr size_t kHeaderSize = 8;
constexpr size_t kParamCount = 71;
constexpr size_t kPathLengthAt = kHeaderSize + kParamCount * 8; // 576
constexpr size_t kEnvelopeSize = 64;

template <typename T> T Read(const std::vector<uint8_t>& chunk, size_t at)
{
    T value{};
    if (at + sizeof(T) <= chunk.size()) std::memcpy(&value, chunk.data() + at, sizeof(T));
    return value;
}

template <typename T> void Write(std::vector<uint8_t>& chunk, size_t at, T value)
{
    if (at + sizeof(T) <= chunk.size()) std::memcpy(chunk.data() + at, &value, sizeof(T));
}

// The end of the path field of the state block at `at` (where the envelope starts).
inline size_t PathEnd(const std::vector<uint8_t>& chunk, size_t at)
{
    const int32_t n = Read<int32_t>(chunk, at + kParamCount * 8);
    return at + kParamCount * 8 + 4 + static_cast<size_t>(n > 0 ? n : 0);
}

// The program chunk with its path field replaced.
inline std::vector<uint8_t> WithPath(const std::vector<uint8_t>& chunk, const std::string& path)
{
    std::vector<uint8_t> out(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(kPathLengthAt));
    const int32_t n = static_cast<int32_t>(path.size());
    out.resize(kPathLengthAt + 4);
    std::memcpy(out.data() + kPathLengthAt, &n, 4);
    out.insert(out.end(), path.begin(), path.end());
    out.insert(out.end(), chunk.begin() + static_cast<std::ptrdiff_t>(PathEnd(chunk, kHeaderSize)),
               chunk.end());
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
        if (at + kParamCount * 8 + 4 > bank.size()) break;
        states.push_back(at);
        at = PathEnd(bank, at) + kEnvelopeSize;
    }
    return states;
}

} // namespace chunkbytes

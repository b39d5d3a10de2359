/*
 * Reads and writes plug-in state chunks as little-endian bytes, whatever the host's byte order.
 * Parsing and classifying both walk the chunk through a bounds-checked cursor and share one state
 * block reader, while building appends the same fields in the same order. The field order is the
 * format, so a change to the block reader needs the matching change in the builder.
 */
#include "tools/zorvelt/RenderState.h"

#include <cstring>
#include <limits>

namespace zorvelt
{

namespace
{

// Keeps a reference to the bytes, so the vector must outlive it. A failed read leaves both the
// position and the output untouched.
class Reader
{
public:
    explicit Reader(const std::vector<uint8_t>& bytes) : mBytes(bytes) {}

    bool U32(uint32_t& out)
    {
        if (Left() < 4) return false;
        out = 0;
        // Starts at the highest byte: 01 02 00 00 becomes 0x0201, which is 513.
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

    bool Bytes(size_t count, std::string& out)
    {
        if (Left() < count) return false;
        out.assign(reinterpret_cast<const char*>(mBytes.data()) + mPos, count);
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

private:
    const std::vector<uint8_t>& mBytes;
    size_t mPos = 0;
};

void PutU32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void PutF64(std::vector<uint8_t>& out, double value)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
}

// One state block: 71 values, the path, the envelope.
bool ReadStateBlock(Reader& in, ProgramState& state)
{
    for (double& value : state.values)
        if (!in.F64(value)) return false;
    uint32_t length = 0;
    // Lengths above the signed 32-bit maximum are refused; smaller ones must still fit in the
    // bytes left.
    if (!in.U32(length) || length > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) return false;
    if (!in.Bytes(length, state.path)) return false;
    for (double& value : state.envelope)
        if (!in.F64(value)) return false;
    return true;
}

} // namespace

std::optional<ProgramState> ParseProgramChunk(const std::vector<uint8_t>& chunk)
{
    Reader in(chunk);
    ProgramState state;
    uint32_t tag = 0;
    if (!in.U32(tag) || tag != ProgramState::kHeaderTag || !in.U32(state.version)) return std::nullopt;
    // Leftover bytes mean failure, which matters because a bank opens with the same tag and
    // version.
    if (!ReadStateBlock(in, state) || in.Left() != 0) return std::nullopt;
    return state;
}

ChunkKind ClassifyChunk(const std::vector<uint8_t>& chunk)
{
    if (ParseProgramChunk(chunk)) return ChunkKind::Program;
    {
        // Needs a fresh reader at byte 0, since the values come first here. ParseProgramChunk
        // returns nullopt for this form.
        Reader in(chunk);
        ProgramState state;
        if (ReadStateBlock(in, state) && in.Left() == 0)
            return ChunkKind::Program; // written without the header
    }
    Reader in(chunk);
    uint32_t tag = 0, version = 0;
    if (!in.U32(tag) || tag != ProgramState::kHeaderTag || !in.U32(version)) return ChunkKind::Unknown;
    for (int preset = 0; preset < 6; ++preset)
    {
        uint32_t length = 0;
        std::string name;
        if (!in.U32(length) || length > 4096 || !in.Bytes(length, name)) return ChunkKind::Unknown;
        uint8_t initialised = 0;
        if (!in.U8(initialised)) return ChunkKind::Unknown;
        ProgramState state;
        // A zero flag means no block follows, so the next preset's name length comes directly
        // after it.
        if (initialised != 0 && !ReadStateBlock(in, state)) return ChunkKind::Unknown;
    }
    return in.Left() == 0 ? ChunkKind::Bank : ChunkKind::Unknown;
}

std::vector<uint8_t> BuildProgramChunk(const ProgramState& state)
{
    std::vector<uint8_t> out;
    // With 71 values and a 10-byte path this is 8 + 568 + 4 + 10 + 64 = 654 bytes.
    out.reserve(8 + 8 * ProgramState::kValueCount + 4 + state.path.size() + 8 * 8);
    PutU32(out, ProgramState::kHeaderTag);
    PutU32(out, state.version);
    for (double value : state.values) PutF64(out, value);
    // Counts bytes; no terminator is written after the path.
    PutU32(out, static_cast<uint32_t>(state.path.size()));
    out.insert(out.end(), state.path.begin(), state.path.end());
    for (double value : state.envelope) PutF64(out, value);
    return out;
}

} // namespace zorvelt

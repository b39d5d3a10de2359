#pragma once
// The 8-byte header every state chunk of the plug-in starts with (contract/StateChunk.h):
// the tag "tffp" and the chunk version, both little-endian int32.

#include <cstddef>
#include <cstdint>

namespace statechunk
{

constexpr uint32_t kHeaderTag = 0x70666674; // "tffp" read as a little-endian int32
constexpr uint32_t kHeaderVersion = 0x00010000;
constexpr size_t kHeaderSize = 8;

} // namespace statechunk

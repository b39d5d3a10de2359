#pragma once
// The state chunk's byte layout (contract/StateChunk.h) under the names the chunk
// suites and the fuzz targets use.

#include "contract/StateChunk.h"

#include <cstddef>

namespace chunkbytes
{

using statechunk::kEnvelopeSize;
using statechunk::kHeaderSize;
using statechunk::kPathLengthAt;
constexpr size_t kParamCount = statechunk::kValueCount;

using statechunk::BankStates;
using statechunk::PathEnd;
using statechunk::Read;
using statechunk::WithPath;
using statechunk::Write;

} // namespace chunkbytes

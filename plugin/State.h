#pragma once
// Reading the saved path of the state chunk.

#include "host/ByteChunk.h"

#include <string>

// The saved path at `position`: an int32 byte length L, then L bytes. Returns the
// position after the path, or -1:
// - a negative position or fewer than four bytes left: -1, empty path;
// - L = 0: empty path, position after the length field;
// - L < 0 (only a damaged chunk has one): -1, empty path, so nothing after it is read
//   from bytes that belong to the fields before it;
// - L running past the end: -1, empty path;
// - otherwise the L bytes (held as they are, NUL bytes included).
// No memory for the text also gives -1 and an empty path. Never throws.
int ReadStatePath(const ByteChunk& chunk, int position, std::string& path);

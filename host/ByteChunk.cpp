/*
 * Appends to and reads from one byte vector. Reads take a start position and return the one after
 * the value, so a caller chains them by passing each result on; a -1 passed on is refused again.
 * Strings and typed values go through PutBytes and GetBytes, which hold the bounds checks.
 */
#include "host/ByteChunk.h"

#include <cstdint>
#include <new>

int ByteChunk::PutBytes(const void* data, int size)
{
    if (size < 0 || (size > 0 && !data)) return -1;
    const size_t oldSize = mBytes.size();
    // Added in 64 bits so the sum cannot wrap; sizes and positions are handed out as int, which
    // sets the limit.
    if (static_cast<uint64_t>(oldSize) + static_cast<uint64_t>(size) > static_cast<uint64_t>(INT32_MAX)) return -1;
    try
    {
        mBytes.resize(oldSize + static_cast<size_t>(size));
    }
    catch (...)
    {
        return -1; // out of memory: the chunk keeps what it had
    }
    if (size > 0) std::memcpy(mBytes.data() + oldSize, data, static_cast<size_t>(size));
    return Size();
}

int ByteChunk::GetBytes(void* data, int size, int startPos) const
{
    if (startPos < 0 || size < 0 || (size > 0 && !data)) return -1;
    // With 10 bytes held, startPos 8 and size 4 end at 12, so the read fails before anything is
    // copied.
    const int64_t endPos = static_cast<int64_t>(startPos) + size;
    if (endPos > static_cast<int64_t>(mBytes.size())) return -1;
    if (size > 0) std::memcpy(data, mBytes.data() + startPos, static_cast<size_t>(size));
    return static_cast<int>(endPos);
}

int ByteChunk::PutStr(const char* text)
{
    const size_t length = text ? std::strlen(text) : 0;
    if (length > static_cast<size_t>(INT32_MAX)) return -1;
    const int32_t n = static_cast<int32_t>(length);
    const int before = Size();
    if (Put(&n) < 0) return -1;
    if (PutBytes(text, n) < 0)
    {
        // Takes the length field off again, so a failed string leaves the chunk as it was.
        Resize(before);
        return -1;
    }
    return Size();
}

int ByteChunk::GetStr(std::string* text, int startPos) const
{
    if (text) text->clear();
    int32_t length = 0;
    const int afterLength = Get(&length, startPos);
    if (afterLength < 0) return -1;
    const int64_t endPos = static_cast<int64_t>(afterLength) + length;
    if (length > 0 && endPos <= static_cast<int64_t>(mBytes.size()))
    {
        if (text)
        {
            try
            {
                text->assign(reinterpret_cast<const char*>(mBytes.data()) + afterLength, static_cast<size_t>(length));
            }
            catch (...)
            {
                text->clear();
            }
        }
        return static_cast<int>(endPos);
    }
    // Empty, negative or overlong: no text, and the position moves by the stated length.
    if (endPos < 0) return -1;
    // The capped position lies at or past the end, so a following typed read gives -1.
    if (endPos > INT32_MAX) return INT32_MAX;
    return static_cast<int>(endPos);
}

int ByteChunk::PutChunk(const ByteChunk* other)
{
    if (!other) return -1;
    if (other == this)
    {
        // Growing the vector may move its storage, which would leave a pointer into this same
        // chunk dangling during the copy.
        const std::vector<uint8_t> copy = mBytes;
        return PutBytes(copy.data(), static_cast<int>(copy.size()));
    }
    return PutBytes(other->Data(), other->Size());
}

int ByteChunk::Resize(int newSize)
{
    if (newSize < 0) newSize = 0;
    try
    {
        mBytes.resize(static_cast<size_t>(newSize));
    }
    catch (...)
    {
    }
    return Size();
}

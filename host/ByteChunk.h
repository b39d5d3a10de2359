#pragma once
// Growable byte buffer for state chunks. Values are stored in the machine's
// (little-endian, x86) byte order; reads return the position after the value,
// or -1 when the chunk ends before it.

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

class ByteChunk
{
public:
    // Appends the value's bytes; returns the new size, or -1 when memory ran out (nothing appended).
    template <typename T> int Put(const T* value)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        return PutBytes(value, static_cast<int>(sizeof(T)));
    }
    // Reads a value at startPos; returns the position after it, or -1 if it does not fit
    // (a negative startPos also gives -1). The value is left untouched on failure.
    template <typename T> int Get(T* value, int startPos) const
    {
        static_assert(std::is_trivially_copyable_v<T>);
        return GetBytes(value, static_cast<int>(sizeof(T)), startPos);
    }

    int PutBytes(const void* data, int size);
    int GetBytes(void* data, int size, int startPos) const;
    // int32 length followed by the bytes, no terminator.
    int PutStr(const char* text);
    // Reads an int32 length and that many bytes into text. A negative startPos or fewer
    // than four bytes left give -1 and an empty text. A length of 0 or below, or one
    // running past the end, gives an empty text and the position after the length field
    // moved by the stated length (-1 if that is negative). text may be null.
    int GetStr(std::string* text, int startPos) const;
    int PutChunk(const ByteChunk* other);

    void Clear() { mBytes.clear(); }
    int Size() const { return static_cast<int>(mBytes.size()); }
    // Resizes (new bytes are 0); returns the new size.
    int Resize(int newSize);
    uint8_t* Data() { return mBytes.data(); }
    const uint8_t* Data() const { return mBytes.data(); }
    bool IsEqual(const ByteChunk& other) const { return mBytes == other.mBytes; }

private:
    std::vector<uint8_t> mBytes;
};

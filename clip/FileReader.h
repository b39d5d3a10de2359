#pragma once
// Reads fixed-size fields from a buffered file stream. Failures never throw:
// the reader keeps an end-of-file and an error flag that callers test after
// reading. Used by the loader, under the instance lock, on whichever thread
// runs the load (the request on the editor or host thread, the steps on the
// audio thread).

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Value of a big-endian 80-bit extended float (sign, 15-bit exponent biased by
// 16383, 64-bit mantissa with explicit integer bit) as the double nearest to it
// in the direction of zero. Exponent 0x7FFF gives infinity or NaN, values above
// the double range give infinity, values below the smallest subnormal give zero.
double ExtendedToDouble(const uint8_t bytes[10]);

class FileReader
{
public:
    FileReader() = default;
    virtual ~FileReader();
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    // Opens path for reading raw bytes. Only regular files open: a folder, FIFO
    // or device fails like a missing file (both flags set, result false).
    bool Open(const char* path);
    // Closes the stream if open and sets the end-of-file flag.
    void Close();

    // Field reads in the named byte order. After a short read the value is
    // meaningless and the flags say why.
    uint32_t ReadU32LE();
    int16_t ReadS16LE();
    uint16_t ReadU16LE() { return static_cast<uint16_t>(ReadS16LE()); }
    uint32_t ReadU32BE();
    int16_t ReadS16BE();
    double ReadExtendedBE();
    // Reads up to n bytes; returns the count read (short reads refresh the flags).
    size_t ReadBytes(void* destination, size_t n);

    // Seeks forward from the current position; a failed seek refreshes the flags.
    void Skip(uint32_t bytes);
    // Back to the first byte (the flags are left as they are).
    void Rewind();
    // Current byte position, or -1 with no stream.
    int64_t Position() const;

    bool IsOpen() const { return mStream != nullptr; }
    bool AtEnd() const { return mEndOfFile; }
    bool HasError() const { return mError; }
    bool AnyFlag() const { return mEndOfFile || mError; }
    // Bytes in the file when it was opened (files past 4 GiB read as 0xFFFFFFFF).
    uint32_t FileSize() const { return mFileSize; }
    // The same size in full, also past 4 GiB.
    int64_t ByteSize() const { return mByteSize; }

private:
    bool ReadExact(uint8_t* bytes, size_t n);
    void RefreshFlags();

    std::FILE* mStream = nullptr;
    bool mEndOfFile = false;
    bool mError = false;
    uint32_t mFileSize = 0;
    int64_t mByteSize = 0;
};

/*
 * Wraps a stdio stream for parsing binary headers and sample data: Open finds the size and returns
 * to the first byte, then the field readers take bytes from the current position and assemble them
 * by shifts, independent of the machine's byte order. The multi-byte readers go through ReadExact,
 * which relies on ReadBytes. A short read copies stdio's state into two flags that stay raised
 * until the next Open, so a caller can read several fields and test once.
 */
#include "clip/FileReader.h"

#include <cstring>
#include <limits>
#include <sys/stat.h>

#ifdef _WIN32
#define ZORVELT_FSEEK _fseeki64
#define ZORVELT_FTELL _ftelli64
#else
#include <fcntl.h>
#include <unistd.h>
#define ZORVELT_FSEEK fseeko
#define ZORVELT_FTELL ftello
#endif

// Builds the double's bit pattern with integer arithmetic only. For 44100 the bytes 40 0E AC 44
// and six zeros give exponent 16398 and a mantissa led by bit 63, so scale is 15 and the stored
// exponent 1038.
double ExtendedToDouble(const uint8_t bytes[10])
{
    const bool negative = (bytes[0] & 0x80) != 0;
    const int32_t exponent = ((bytes[0] & 0x7F) << 8) | bytes[1];
    uint64_t mantissa = 0;
    for (int k = 2; k < 10; ++k) mantissa = (mantissa << 8) | bytes[k];

    const uint64_t sign = negative ? (uint64_t{1} << 63) : 0;
    uint64_t bits = 0;
    if (exponent == 0x7FFF)
    {
        // The fraction below the integer bit tells infinity from NaN.
        const uint64_t fraction = mantissa & ~(uint64_t{1} << 63);
        bits = fraction == 0 ? 0x7FF0000000000000ull : 0x7FF8000000000000ull;
    }
    else if (mantissa != 0)
    {
        // The loop ends because the mantissa is nonzero here. Mantissas without the integer bit
        // set give a lower top, which scale takes into account.
        int top = 63; // position of the leading one of the mantissa
        while (!(mantissa >> top)) --top;
        // value = mantissa * 2^(exponent - 16383 - 63); its leading bit weighs 2^scale
        const int32_t scale = exponent - 16383 - 63 + top;
        if (scale > 1023)
        {
            bits = 0x7FF0000000000000ull;
        }
        else if (scale >= -1022)
        {
            const uint64_t aligned = mantissa << (63 - top);                       // leading one at bit 63
            // Shifting by 11 leaves 53 bits; the mask removes the leading one, which a normal
            // double implies rather than stores.
            const uint64_t fraction = (aligned >> 11) & ((uint64_t{1} << 52) - 1); // dropped bits truncate
            bits = (static_cast<uint64_t>(scale + 1023) << 52) | fraction;
        }
        else
        {
            // Subnormal: the count of 2^-1074 units, cut toward zero.
            const int32_t shift = exponent - 16383 - 63 + 1074;
            // A shift of 64 or more is undefined, so those values keep bits at zero. With only bit
            // 63 set, exponent 15309 shifts by 63 and gives the smallest subnormal; 15308 gives
            // zero.
            if (shift >= 0)
                bits = mantissa << shift; // scale < -1022 keeps this below 2^52
            else if (shift > -64)
                bits = mantissa >> -shift;
        }
    }
    // Added last so that zeros and infinities keep their sign too.
    bits |= sign;
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

FileReader::~FileReader()
{
    if (mStream) std::fclose(mStream);
}

namespace
{
// Opens a regular file for reading, or returns null. On POSIX the file is opened
// without blocking and checked on its descriptor, so a FIFO cannot stall the
// open and the path cannot change between the check and the open.
std::FILE* OpenRegularFile(const char* path)
{
#ifdef _WIN32
    struct _stat64 info;
    if (_stat64(path, &info) != 0 || (info.st_mode & _S_IFMT) != _S_IFREG) return nullptr;
    return std::fopen(path, "rb");
#else
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return nullptr;
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
    {
        ::close(fd);
        return nullptr;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags != -1) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    std::FILE* stream = ::fdopen(fd, "rb");
    // The stream owns the descriptor only once fdopen succeeds; until then it must be closed here.
    if (!stream) ::close(fd);
    return stream;
#endif
}
} // namespace

bool FileReader::Open(const char* path)
{
    if (mStream)
    {
        std::fclose(mStream);
        mStream = nullptr;
    }
    mEndOfFile = mError = false;
    mFileSize = 0;
    mByteSize = 0;
    if (path) mStream = OpenRegularFile(path);
    if (!mStream)
    {
        mEndOfFile = mError = true;
        return false;
    }
    if (ZORVELT_FSEEK(mStream, 0, SEEK_END) == 0)
    {
        const int64_t size = ZORVELT_FTELL(mStream);
        if (size > 0)
        {
            mByteSize = size;
            // A 5 GiB file gives 0xFFFFFFFF here and 5368709120 in mByteSize.
            mFileSize = size > int64_t{std::numeric_limits<uint32_t>::max()}
                            ? std::numeric_limits<uint32_t>::max()
                            : static_cast<uint32_t>(size);
        }
    }
    std::rewind(mStream);
    RefreshFlags();
    return !mError;
}

void FileReader::Close()
{
    if (mStream)
    {
        std::fclose(mStream);
        mStream = nullptr;
    }
    mEndOfFile = true;
}

// Only raises flags, never lowers them.
void FileReader::RefreshFlags()
{
    if (!mStream)
    {
        mEndOfFile = mError = true;
        return;
    }
    if (std::feof(mStream)) mEndOfFile = true;
    if (std::ferror(mStream)) mError = true;
}

bool FileReader::ReadExact(uint8_t* bytes, size_t n)
{
    if (ReadBytes(bytes, n) == n) return true;
    // Also wipes the bytes that did arrive, so a cut-off field reads as zero, not as half a value.
    std::memset(bytes, 0, n);
    return false;
}

size_t FileReader::ReadBytes(void* destination, size_t n)
{
    if (!mStream)
    {
        RefreshFlags();
        return 0;
    }
    const size_t got = std::fread(destination, 1, n, mStream);
    // Reading exactly up to the last byte raises no flag; the next read does.
    if (got != n) RefreshFlags();
    return got;
}

uint32_t FileReader::ReadU32LE()
{
    uint8_t b[4];
    ReadExact(b, 4);
    // Widened before shifting, since a byte of 0x80 or more shifted by 24 would overflow a signed
    // int.
    return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}

int16_t FileReader::ReadS16LE()
{
    uint8_t b[2];
    ReadExact(b, 2);
    return static_cast<int16_t>(b[0] | b[1] << 8);
}

uint32_t FileReader::ReadU32BE()
{
    uint8_t b[4];
    ReadExact(b, 4);
    return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | uint32_t{b[3]};
}

int16_t FileReader::ReadS16BE()
{
    uint8_t b[2];
    ReadExact(b, 2);
    return static_cast<int16_t>(b[0] << 8 | b[1]);
}

double FileReader::ReadExtendedBE()
{
    uint8_t b[10];
    ReadExact(b, 10);
    return ExtendedToDouble(b);
}

void FileReader::Skip(uint32_t bytes)
{
    // Seeking beyond the end of a regular file succeeds, so an oversized skip shows only at the
    // next read.
    if (!mStream || ZORVELT_FSEEK(mStream, static_cast<int64_t>(bytes), SEEK_CUR) != 0) RefreshFlags();
}

void FileReader::Rewind()
{
    if (mStream) std::rewind(mStream);
}

int64_t FileReader::Position() const
{
    return mStream ? static_cast<int64_t>(ZORVELT_FTELL(mStream)) : -1;
}

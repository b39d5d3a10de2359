/*
 * Checks a file reader with sticky end-of-file and error flags, and the conversion of 80-bit
 * extended floats to double. The stream tests write known bytes to a scratch file, open it and
 * compare values, position and flags along the way. The conversion tests build ten-byte values in
 * memory and compare results bit for bit, first with a table of edge cases and then, on x86, with
 * the processor's own conversion. Flags outlive a read or a rewind, so the order of calls within a
 * test matters.
 */
#include "clip/FileReader.h"
#include "ClipTestFiles.h"

#include <cfenv>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace
{
std::string WriteScratch(const std::string& name, const Bytes& bytes)
{
    const std::string path = ScratchPath(name);
    WriteFile(path, bytes);
    return path;
}

// Lets doubles be compared by bit pattern, because == treats 0.0 and -0.0 as equal and would hide
// a lost sign.
uint64_t BitsOf(double v)
{
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

// Extended bytes from sign, exponent field and mantissa.
Bytes Extended(bool negative, uint16_t exponent, uint64_t mantissa)
{
    ByteWriter w;
    w.Be16(static_cast<uint16_t>((negative ? 0x8000 : 0) | exponent));
    w.Be32(static_cast<uint32_t>(mantissa >> 32)).Be32(static_cast<uint32_t>(mantissa));
    return w.bytes;
}

// The extended format stores the leading 1 of the mantissa explicitly, in this top bit. A value is
// mantissa / 2^63 * 2^(exponent - 16383), so this bit alone with exponent 16383 gives 1.0.
constexpr uint64_t kIntegerBit = uint64_t{1} << 63;
} // namespace

TEST(FileReader, ReadsFieldsInBothByteOrders)
{
    ByteWriter w;
    // The fields add up to 14 bytes. 0x8001 and 0xFFFE have the top bit set, so they read as
    // -32767 and -2 only if the 16-bit value is sign-extended.
    w.Le32(0x89ABCDEF).Le16(0x8001).Be32(0x01234567).Be16(0xFFFE).Le16(0x7FFF);
    const std::string path = WriteScratch("fields.bin", w.bytes);

    FileReader reader;
    ASSERT_TRUE(reader.Open(path.c_str()));
    EXPECT_EQ(reader.FileSize(), 14u);
    EXPECT_EQ(reader.ReadU32LE(), 0x89ABCDEFu);
    EXPECT_EQ(reader.ReadS16LE(), -32767);
    EXPECT_EQ(reader.ReadU32BE(), 0x01234567u);
    EXPECT_EQ(reader.ReadS16BE(), -2);
    EXPECT_EQ(reader.ReadU16LE(), 0x7FFF);
    EXPECT_FALSE(reader.AnyFlag());
    EXPECT_EQ(reader.Position(), 14);

    // Reading the last byte exactly leaves the flag clear; it takes an attempt beyond position 14
    // to set it.
    reader.ReadS16LE(); // nothing left
    EXPECT_TRUE(reader.AtEnd());
    EXPECT_FALSE(reader.HasError());
}

TEST(FileReader, ShortReadSetsEndOfFileAndStaysSet)
{
    const std::string path = WriteScratch("three.bin", {1, 2, 3});
    FileReader reader;
    ASSERT_TRUE(reader.Open(path.c_str()));
    reader.ReadU32BE();
    EXPECT_TRUE(reader.AtEnd());
    EXPECT_FALSE(reader.HasError());
    // Rewind moves the position but leaves the flag, so a caller can check once after a series of
    // reads and still see an earlier short one.
    reader.Rewind();
    EXPECT_EQ(reader.ReadS16BE(), 0x0102) << "a rewind reads again";
    EXPECT_TRUE(reader.AtEnd()) << "the flag is only cleared by opening";
}

TEST(FileReader, SkipPastTheEndShowsAtTheNextRead)
{
    const std::string path = WriteScratch("skip.bin", {1, 2, 3, 4, 5, 6});
    FileReader reader;
    ASSERT_TRUE(reader.Open(path.c_str()));
    reader.Skip(2);
    EXPECT_EQ(reader.ReadS16LE(), 0x0403);
    // From position 4 this asks for a move to 4294967299, which no longer fits in 32 bits.
    reader.Skip(0xFFFFFFFFu);
    EXPECT_FALSE(reader.AnyFlag()) << "seeking beyond the end is allowed";
    reader.ReadU32LE();
    EXPECT_TRUE(reader.AtEnd());
}

TEST(FileReader, OpenFailsOnAnythingButARegularFile)
{
    struct Row
    {
        const char* name;
        std::string path;
    };
    std::vector<Row> rows = {
        {"missing file", ScratchPath("no-such-file.wav")},
        {"folder", ScratchPath("")},
        {"empty path", ""},
    };
#ifndef _WIN32
    rows.push_back({"character device", "/dev/null"});
    const std::string fifo = ScratchPath("pipe.wav");
    ::unlink(fifo.c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    rows.push_back({"FIFO with no writer (would block an ordinary open)", fifo});
#endif
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        FileReader reader;
        EXPECT_FALSE(reader.Open(row.path.c_str()));
        // A failed open raises both flags, so code that only checks the flags after its reads
        // still notices.
        EXPECT_TRUE(reader.AtEnd());
        EXPECT_TRUE(reader.HasError());
        EXPECT_FALSE(reader.IsOpen());
        EXPECT_EQ(reader.FileSize(), 0u);
        reader.ReadU32LE(); // reads on no stream only keep the flags
        EXPECT_TRUE(reader.AnyFlag());
    }
    FileReader reader;
    EXPECT_FALSE(reader.Open(nullptr));
}

TEST(FileReader, ReopenClearsFlagsAndCloseSetsEndOfFile)
{
    const std::string path = WriteScratch("reopen.bin", {9, 8, 7, 6});
    FileReader reader;
    EXPECT_FALSE(reader.Open(ScratchPath("absent.bin").c_str()));
    ASSERT_TRUE(reader.Open(path.c_str()));
    EXPECT_FALSE(reader.AnyFlag());
    EXPECT_EQ(reader.FileSize(), 4u);
    reader.Close();
    EXPECT_TRUE(reader.AtEnd());
    EXPECT_FALSE(reader.IsOpen());
}

TEST(FileReader, ExtendedToDoubleTruncatesTowardZero)
{
    struct Row
    {
        const char* name;
        Bytes bytes;
        double expected;
    };
    const double denormMin = std::ldexp(1.0, -1074);
    // The first row works out as exponent 0x400E - 16383 = 15 and mantissa 0xAC44 / 2^15 * 2^15 =
    // 44100. The subnormal rows hang on 15309 - 16383 = -1074, the exponent of the smallest
    // double: one step lower leaves no bit to keep and gives zero. Values above the range become
    // infinity, although truncation alone would stop at DBL_MAX.
    const Row rows[] = {
        {"44100 as written by audio programs", {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}, 44100.0},
        {"48000", ExtendedRate(48000), 48000.0},
        {"one", Extended(false, 16383, kIntegerBit), 1.0},
        {"minus two", Extended(true, 16384, kIntegerBit), -2.0},
        {"0.75", Extended(false, 16382, kIntegerBit | kIntegerBit >> 1), 0.75},
        // 2 - 2^-63: rounding would give 2.0; the dropped bits are cut off.
        {"just below two truncates", Extended(false, 16383, ~uint64_t{0}), 2.0 - std::ldexp(1.0, -52)},
        {"just above minus two truncates", Extended(true, 16383, ~uint64_t{0}),
         -(2.0 - std::ldexp(1.0, -52))},
        {"unnormal (integer bit clear)", Extended(false, 16384, kIntegerBit >> 1), 1.0},
        {"largest double", Extended(false, 16383 + 1023, ~uint64_t{0}), DBL_MAX},
        {"above the double range", Extended(false, 16383 + 1024, kIntegerBit), HUGE_VAL},
        {"far above, negative", Extended(true, 0x7FFE, kIntegerBit), -HUGE_VAL},
        {"smallest normal", Extended(false, 16383 - 1022, kIntegerBit), DBL_MIN},
        {"largest subnormal", Extended(false, 16383 - 1023, ~uint64_t{0}), DBL_MIN - denormMin},
        {"subnormal half of smallest normal", Extended(false, 16383 - 1023, kIntegerBit), DBL_MIN / 2},
        {"smallest subnormal (exponent 15309)", Extended(false, 15309, kIntegerBit), denormMin},
        {"smallest subnormal, negative", Extended(true, 15309, ~uint64_t{0}), -denormMin},
        {"exponent 15308 is zero", Extended(false, 15308, ~uint64_t{0}), 0.0},
        {"extended denormal is zero", Extended(false, 0, ~uint64_t{0}), 0.0},
        {"zero", Extended(false, 0, 0), 0.0},
        {"infinity", Extended(false, 0x7FFF, kIntegerBit), HUGE_VAL},
        {"minus infinity", Extended(true, 0x7FFF, kIntegerBit), -HUGE_VAL},
        {"pseudo-infinity", Extended(false, 0x7FFF, 0), HUGE_VAL},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const double value = ExtendedToDouble(row.bytes.data());
        EXPECT_EQ(BitsOf(value), BitsOf(row.expected)) << value << " vs " << row.expected;
    }

    // Underflow keeps the sign too: exponent 15000 means 2^-1383, far below 2^-1074, and must come
    // out as -0.0.
    EXPECT_TRUE(std::signbit(ExtendedToDouble(Extended(true, 0, 0).data()))) << "minus zero keeps its sign";
    EXPECT_TRUE(std::signbit(ExtendedToDouble(Extended(true, 15000, kIntegerBit).data())));
    // With exponent 0x7FFF the low 63 bits decide: zero there is infinity, as in the table, and
    // anything else is NaN, whether or not the integer bit is set.
    EXPECT_TRUE(std::isnan(ExtendedToDouble(Extended(false, 0x7FFF, kIntegerBit | 1).data())));
    EXPECT_TRUE(std::isnan(ExtendedToDouble(Extended(true, 0x7FFF, kIntegerBit >> 1).data())));
}

TEST(FileReader, ExtendedToDoubleMatchesTheMachinesExtendedType)
{
#if defined(__i386__) || defined(__x86_64__)
    static_assert(LDBL_MANT_DIG == 64, "x86 long double is the 80-bit extended type");
    // The x87 type converted to double with the rounding mode set toward zero is
    // an independent reference for every normal value that stays inside the
    // double range (beyond it the reader gives infinity, not the largest double).
    std::mt19937_64 random(1234);
    const int saved = std::fegetround();
    int compared = 0;
    for (int round = 0; round < 200000; ++round)
    {
        const uint64_t mantissa = random() | kIntegerBit;
        // Exponents around the double range's two ends and in between.
        const uint16_t exponent = static_cast<uint16_t>(round % 3 == 0   ? 15300 + random() % 120
                                                        : round % 3 == 1 ? 17350 + random() % 57
                                                                         : 1 + random() % 0x7FFE);
        const bool negative = (random() & 1) != 0;
        const Bytes bytes = Extended(negative, exponent, mantissa);
        // Only the widest of the three exponent ranges, 1 to 0x7FFE, goes past 16383 + 1023 =
        // 17406; the second stops exactly there. This skips roughly 31000 of the 200000 rounds, so
        // the count still clears 150000 at the end.
        if (exponent - 16383 > 1023) continue;

        long double extended = 0;
        uint8_t little[sizeof(long double)] = {};
        // The builder writes the most significant byte first and x86 stores the least significant
        // first, so the ten bytes are reversed; the rest of the long double is padding and stays
        // zero.
        for (int k = 0; k < 10; ++k) little[k] = bytes[9 - k];
        std::memcpy(&extended, little, sizeof little);
        std::fesetround(FE_TOWARDZERO);
        // volatile forces the narrowing to happen at run time, between the two rounding-mode
        // calls. The mode is put back before the reader's conversion runs, so that one has to
        // truncate on its own.
        volatile long double source = extended;
        volatile double reference = static_cast<double>(source);
        std::fesetround(saved);

        const double value = ExtendedToDouble(bytes.data());
        ASSERT_EQ(BitsOf(value), BitsOf(reference)) << "exponent " << exponent << " mantissa " << mantissa;
        ++compared;
    }
    std::fesetround(saved);
    EXPECT_GT(compared, 150000);
#else
    GTEST_SKIP() << "no 80-bit extended type on this machine";
#endif
}

TEST(FileReader, ReadsExtendedBigEndianFromTheStream)
{
    ByteWriter w;
    w.Raw({0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}).Raw(ExtendedRate(96000));
    const std::string path = WriteScratch("extended.bin", w.bytes);
    FileReader reader;
    ASSERT_TRUE(reader.Open(path.c_str()));
    EXPECT_EQ(reader.ReadExtendedBE(), 44100.0);
    EXPECT_EQ(reader.ReadExtendedBE(), 96000.0);
    EXPECT_FALSE(reader.AnyFlag());
    // The two values use up all 20 bytes, so the third read is the first to come up short.
    reader.ReadExtendedBE();
    EXPECT_TRUE(reader.AtEnd());
}

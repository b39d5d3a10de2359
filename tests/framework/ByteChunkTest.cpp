/*
 * Checks a byte buffer that values are appended to and read back from by position. Writes return
 * the new size, and reads return the position after the value, which is passed to the next read,
 * so values must be read in the order they were written. A read that does not fit returns -1. The
 * later tests feed it damaged lengths and positions, which must not lead to reads outside the
 * buffer.
 */
#include "host/ByteChunk.h"

#include <climits>
#include <gtest/gtest.h>
#include <string>

namespace
{

TEST(ByteChunk, ValuesReadBackInOrder)
{
    ByteChunk chunk;
    const int32_t a = -7;
    const double b = 0.70795;
    const uint8_t c = 1;
    // The returned sizes show that values are packed without padding: 4, then 4 + 8 = 12, then 12
    // + 1 = 13.
    EXPECT_EQ(chunk.Put(&a), 4);
    EXPECT_EQ(chunk.Put(&b), 12);
    EXPECT_EQ(chunk.Put(&c), 13);

    int32_t ra = 0;
    double rb = 0;
    uint8_t rc = 0;
    int pos = chunk.Get(&ra, 0);
    pos = chunk.Get(&rb, pos);
    pos = chunk.Get(&rc, pos);
    EXPECT_EQ(pos, 13);
    EXPECT_EQ(ra, a);
    EXPECT_EQ(rb, b);
    EXPECT_EQ(rc, c);
}

TEST(ByteChunk, LittleEndianLayout)
{
    ByteChunk chunk;
    const int32_t magic = 0x70666674;
    chunk.Put(&magic);
    ASSERT_EQ(chunk.Size(), 4);
    // The lowest byte comes first: 0x74, 0x66, 0x66, 0x70 read as "tffp".
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(chunk.Data()), 4), "tffp");
}

TEST(ByteChunk, ReadsThatDoNotFitFailAndLeaveTheValue)
{
    ByteChunk chunk;
    const int16_t two = 2;
    chunk.Put(&two);
    struct Case
    {
        const char* name;
        int start;
    };
    // The chunk holds 2 bytes and the read needs 4. The last start is so large that adding 4 to it
    // would overflow an int.
    for (const Case c : {Case{"past the end", 0}, Case{"negative", -1}, Case{"at the end", 2}, Case{"huge", INT_MAX - 1}})
    {
        SCOPED_TRACE(c.name);
        int32_t value = 99;
        EXPECT_EQ(chunk.Get(&value, c.start), -1);
        EXPECT_EQ(value, 99);
    }
    int16_t ok = 0;
    EXPECT_EQ(chunk.Get(&ok, 0), 2);
    EXPECT_EQ(ok, 2);
}

TEST(ByteChunk, StringsCarryLengthAndNoTerminator)
{
    ByteChunk chunk;
    // A 4-byte length and 3 characters make 7. An empty string and a null pointer both add just a
    // zero length, 4 bytes each.
    EXPECT_EQ(chunk.PutStr("abc"), 7);
    EXPECT_EQ(chunk.PutStr(""), 11);
    EXPECT_EQ(chunk.PutStr(nullptr), 15);
    std::string text;
    int pos = chunk.GetStr(&text, 0);
    EXPECT_EQ(pos, 7);
    EXPECT_EQ(text, "abc");
    pos = chunk.GetStr(&text, pos);
    EXPECT_EQ(pos, 11);
    EXPECT_EQ(text, "");
}

TEST(ByteChunk, DamagedStringLengths)
{
    struct Case
    {
        const char* name;
        int32_t length;
        int extraBytes;
        int start;
        int expectedPos;
    };
    // Position rule: empty, negative or overlong lengths give an empty text and move by the stated length.
    const Case cases[] = {
        {"zero length", 0, 3, 0, 4},
        {"runs past the end", 10, 3, 0, 14},
        {"negative moves back", -2, 3, 0, 2},
        {"negative before the start", -9, 3, 0, -1},
        {"length field cut", 0, 0, 5, -1},
        {"negative start", 3, 3, -4, -1},
    };
    // The length field ends at 4, so a length of 10 gives 14 and -2 gives 2, while -9 would give
    // -5 and is reported as -1.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ByteChunk chunk;
        chunk.Put(&c.length);
        for (int i = 0; i < c.extraBytes; ++i)
        {
            const char x = 'x';
            chunk.Put(&x);
        }
        std::string text = "old";
        EXPECT_EQ(chunk.GetStr(&text, c.start), c.expectedPos);
        EXPECT_EQ(text, "");
    }
}

TEST(ByteChunk, HugeStringLengthDoesNotOverflowThePosition)
{
    ByteChunk chunk;
    const int32_t length = INT32_MAX;
    chunk.Put(&length);
    std::string text;
    // 4 + INT32_MAX does not fit in an int. The position must still lie past the end, so that the
    // next read fails.
    const int pos = chunk.GetStr(&text, 0);
    EXPECT_GT(pos, chunk.Size());
    int32_t next = 0;
    EXPECT_EQ(chunk.Get(&next, pos), -1);
}

TEST(ByteChunk, AppendsAnotherChunkAndResizes)
{
    ByteChunk a, b;
    const int32_t x = 5;
    a.Put(&x);
    b.Put(&x);
    b.Put(&x);
    EXPECT_EQ(a.PutChunk(&b), 12);
    // A chunk can be appended to itself: its 12 bytes double to 24, although the source grows
    // during the call.
    EXPECT_EQ(a.PutChunk(&a), 24);
    EXPECT_EQ(a.Resize(2), 2);
    EXPECT_EQ(a.Resize(6), 6);
    EXPECT_EQ(a.Data()[5], 0) << "grown bytes are zero";
    ByteChunk c;
    c.Put(&x);
    EXPECT_FALSE(c.IsEqual(b));
    c.Put(&x);
    EXPECT_TRUE(c.IsEqual(b));
    c.Clear();
    EXPECT_EQ(c.Size(), 0);
}

} // namespace

/*
 * Checks how a sample buffer made of 2048-sample blocks grows, empties and gives its blocks back,
 * and how clips with a left and a right buffer clear themselves. Samples are reached by one flat
 * position, while the blocks are listed both in an index (BlockAt) and in a doubly linked ring
 * (RingHead), and the two must agree after a change. Blocks that leave a buffer go to its own pool
 * and are taken from there before new ones are allocated, so the tests compare block addresses and
 * the pool's counts.
 */
#include "clip/SampleBlocks.h"

#include <gtest/gtest.h>
#include <vector>

namespace
{
using Buffer = ExtensibleSampleBuffer<double>;

// Starting at 1 keeps written samples distinct from the zero that unwritten positions read:
// position i holds i + 1. Whole numbers of this size are exact in a double, so the tests can
// compare with plain equality.
std::vector<double> Ramp(int32_t n, double start = 1.0)
{
    std::vector<double> values(static_cast<size_t>(n));
    for (int32_t k = 0; k < n; ++k) values[static_cast<size_t>(k)] = start + k;
    return values;
}

// Follows the ring from its head and checks it against the index, both ways round.
void ExpectRingMatchesIndex(const Buffer& buffer)
{
    const int32_t blocks = buffer.BlockCount();
    if (blocks == 0)
    {
        EXPECT_EQ(buffer.RingHead(), nullptr);
        return;
    }
    auto* block = buffer.RingHead();
    for (int32_t k = 0; k < blocks; ++k)
    {
        // ASSERT stops the walk before a wrong pointer is followed further. It returns from this
        // helper only, so the calling test goes on.
        ASSERT_EQ(block, buffer.BlockAt(k)) << "ring position " << k;
        EXPECT_EQ(block->next->previous, block);
        block = block->next;
    }
    EXPECT_EQ(block, buffer.RingHead()) << "the ring closes after the last block";
}
} // namespace

TEST(SampleBlocks, NewBufferHoldsOneZeroedBlock)
{
    Buffer buffer;
    EXPECT_EQ(buffer.Capacity(), 2048);
    EXPECT_EQ(buffer.Size(), 0);
    EXPECT_EQ(buffer.BlockCount(), 1);
    // Reads are bounded by capacity, not by size: with size 0 the first and last positions of the
    // block can still be read.
    EXPECT_EQ(buffer[0], 0.0);
    EXPECT_EQ(buffer[2047], 0.0);
    // Room for 16 entries, which the growth rule makes 24.
    EXPECT_EQ(buffer.IndexAllocated(), 24);
    const auto* only = buffer.RingHead();
    EXPECT_EQ(only->next, only);
    EXPECT_EQ(only->previous, only);
    // AllocatedCount includes the blocks in use, so 1 allocated and 0 free means the buffer holds
    // the pool's only block.
    EXPECT_EQ(buffer.Pool()->AllocatedCount(), 1);
    EXPECT_EQ(buffer.Pool()->FreeCount(), 0);
}

TEST(SampleBlocks, AppendOfNoValuesChangesNothing)
{
    // INT32_MIN has no positive counterpart in 32 bits, so it covers the far end of the negative
    // counts.
    for (int32_t count : {0, -1, -2048, INT32_MIN})
    {
        SCOPED_TRACE(count);
        Buffer buffer;
        const double value = 5.0;
        EXPECT_EQ(buffer.Append(&value, count), 0);
        EXPECT_EQ(buffer.Size(), 0);
        EXPECT_EQ(buffer.Capacity(), 2048);
        EXPECT_EQ(buffer[0], 0.0);
    }
}

TEST(SampleBlocks, AppendPastOneBlockAddsTheNextBlock)
{
    Buffer buffer;
    // 2049 is the smallest count that overflows the first block: 2048 samples fill it and one goes
    // into the second, giving a capacity of 2 x 2048 = 4096.
    const auto values = Ramp(2049);
    EXPECT_EQ(buffer.Append(values.data(), 2049), 2049);
    EXPECT_EQ(buffer.Size(), 2049);
    EXPECT_EQ(buffer.Capacity(), 4096);
    ASSERT_EQ(buffer.BlockCount(), 2);
    EXPECT_EQ(buffer.BlockAt(1)->samples[0], 2049.0) << "sample 2048 is position 0 of the second block";
    EXPECT_EQ(buffer[2048], 2049.0);
    EXPECT_EQ(buffer[2047], 2048.0);
    EXPECT_EQ(buffer[2049], 0.0) << "positions after size read zero";
    ExpectRingMatchesIndex(buffer);
}

TEST(SampleBlocks, AppendsInPiecesLandInOrder)
{
    Buffer buffer;
    const auto values = Ramp(10000);
    int32_t done = 0;
    // The running ends are 1, 1024, 2048, 5048 and 10000. The third piece fills a block exactly,
    // the fourth starts on a block boundary and crosses 4096, and the last crosses 6144 and 8192.
    // 10000 samples need five blocks.
    for (int32_t piece : {1, 1023, 1024, 3000, 4952})
    {
        ASSERT_EQ(buffer.Append(values.data() + done, piece), piece);
        done += piece;
    }
    ASSERT_EQ(buffer.Size(), 10000);
    EXPECT_EQ(buffer.Capacity(), 5 * 2048);
    for (int32_t i = 0; i < 10000; ++i) ASSERT_EQ(buffer[i], values[static_cast<size_t>(i)]) << i;
    ExpectRingMatchesIndex(buffer);
}

TEST(SampleBlocks, ClearedBlocksComeBackInTheOrderGivenAndZeroed)
{
    Buffer buffer;
    const auto values = Ramp(3 * 2048);
    buffer.Append(values.data(), 3 * 2048);
    // The addresses are noted before Clear, because the index no longer leads to the blocks
    // afterwards.
    std::vector<const void*> blocks;
    for (int32_t k = 0; k < 3; ++k) blocks.push_back(buffer.BlockAt(k));

    buffer.Clear();
    EXPECT_EQ(buffer.Size(), 0);
    EXPECT_EQ(buffer.Capacity(), 0);
    EXPECT_EQ(buffer.BlockCount(), 0);
    EXPECT_EQ(buffer.RingHead(), nullptr);
    EXPECT_EQ(buffer.Pool()->FreeCount(), 3);
    EXPECT_EQ(buffer.Pool()->Head(), blocks[0]) << "given back head first";

    // Two samples: the first block returns, zero-filled except what was written.
    const double two[2] = {-1.0, -2.0};
    // The returning block last held ramp values, so zeros after position 1 show that it was wiped
    // on reuse.
    buffer.Append(two, 2);
    ASSERT_EQ(buffer.BlockCount(), 1);
    EXPECT_EQ(buffer.BlockAt(0), blocks[0]);
    for (int32_t i = 2; i < 2048; ++i) ASSERT_EQ(buffer[i], 0.0) << i;

    // The block in use stays and two more are taken from the pool's head, so the original order 0,
    // 1, 2 is restored.
    buffer.Reserve(3 * 2048);
    ASSERT_EQ(buffer.BlockCount(), 3);
    EXPECT_EQ(buffer.BlockAt(1), blocks[1]);
    EXPECT_EQ(buffer.BlockAt(2), blocks[2]);
    for (int32_t i = 2048; i < 3 * 2048; ++i) ASSERT_EQ(buffer[i], 0.0) << i;
    EXPECT_EQ(buffer.Pool()->AllocatedCount(), 3) << "no block came from the heap";
    EXPECT_EQ(buffer.Pool()->FreeCount(), 0);
    ExpectRingMatchesIndex(buffer);
}

// A long clip's blocks go back over several job steps: in between the buffer is a valid,
// shorter one, and in the end every block is in the pool for the next fill.
TEST(SampleBlocks, ReleasedInPiecesTheBufferStaysValidAndEveryBlockReachesThePool)
{
    Buffer buffer;
    const auto values = Ramp(5 * 2048 + 100);
    buffer.Append(values.data(), 5 * 2048 + 100);
    ASSERT_EQ(buffer.BlockCount(), 6);
    std::vector<const void*> blocks;
    for (int32_t k = 0; k < 6; ++k) blocks.push_back(buffer.BlockAt(k));

    // Blocks leave from the end. The first step drops the partly filled sixth block and the full
    // fifth one, so the size falls from 10340 to 4 x 2048 = 8192; later steps cut off 4096 samples
    // each.
    for (int32_t left : {4, 2, 0})
    {
        SCOPED_TRACE(left);
        EXPECT_EQ(buffer.ReleaseBlocks(2), 2);
        EXPECT_EQ(buffer.BlockCount(), left);
        EXPECT_EQ(buffer.Capacity(), left * 2048);
        EXPECT_EQ(buffer.Size(), left * 2048) << "cut to what the remaining blocks hold";
        EXPECT_EQ(buffer.Pool()->FreeCount(), 6 - left);
        for (int32_t i = 0; i < buffer.Size(); ++i) ASSERT_EQ(buffer[i], values[static_cast<size_t>(i)]) << i;
        ExpectRingMatchesIndex(buffer);
    }
    // The pool hands out from its head and takes returned blocks at its tail, so the block
    // released first is still in front.
    EXPECT_EQ(buffer.Pool()->Head(), blocks[5]) << "given back last block first";
    // The result is the number of blocks really released, so an empty buffer gives 0 and a caller
    // can use that to stop.
    EXPECT_EQ(buffer.ReleaseBlocks(2), 0);

    ASSERT_EQ(buffer.Append(values.data(), 3000), 3000);
    for (int32_t i = 0; i < 3000; ++i) ASSERT_EQ(buffer[i], values[static_cast<size_t>(i)]) << i;
    EXPECT_EQ(buffer.Pool()->AllocatedCount(), 6) << "no block came from the heap";
    ExpectRingMatchesIndex(buffer);
}

TEST(SampleBlocks, AClipReleasedInPiecesKeepsNoFormatAndEndsWithNoBlock)
{
    AudioFile clip;
    clip.SetPath("/tmp/a.wav");
    clip.channelCount = 2;
    clip.length = clip.sourceLength = 5000.0;
    clip.sampleRate = clip.sourceRate = 44100.0;
    const auto values = Ramp(5000);
    clip.left.Append(values.data(), 5000); // three blocks
    clip.right.Append(values.data(), 100); // one
    clip.path.Clear();
    // ClearFormat resets the numbers but leaves the blocks, so that the costly part can be spread
    // over later ReleaseSamples calls.
    clip.ClearFormat();
    EXPECT_EQ(clip.channelCount, 0);
    EXPECT_EQ(clip.length, 0.0);
    EXPECT_EQ(clip.sampleRate, 0.0);
    EXPECT_EQ(clip.left.BlockCount(), 3) << "the samples stay for a release in pieces";
    // The limit of 2 applies to each channel: left goes from 3 blocks to 1 and right from 1 to 0
    // in the same call. The result is false while either channel still holds a block.
    EXPECT_FALSE(clip.ReleaseSamples(2));
    EXPECT_EQ(clip.left.BlockCount(), 1);
    EXPECT_EQ(clip.right.BlockCount(), 0);
    EXPECT_TRUE(clip.ReleaseSamples(2));
    EXPECT_EQ(clip.left.Pool()->FreeCount(), 3);
    EXPECT_EQ(clip.right.Pool()->FreeCount(), 1);
}

TEST(SampleBlocks, ReserveAtOrBelowCapacityDoesNothing)
{
    Buffer buffer;
    const auto values = Ramp(5);
    buffer.Append(values.data(), 5);
    // Reserve takes a total capacity, not an addition, and does not shrink: requests below the
    // size, between size and capacity, and at exactly the capacity leave everything alone. 2049
    // below is the first that adds a block.
    for (int32_t n : {INT32_MIN, -1, 0, 1, 5, 2047, 2048})
    {
        SCOPED_TRACE(n);
        buffer.Reserve(n);
        EXPECT_EQ(buffer.Capacity(), 2048);
        EXPECT_EQ(buffer.BlockCount(), 1);
        EXPECT_EQ(buffer.Size(), 5);
    }
    buffer.Reserve(2049);
    EXPECT_EQ(buffer.Capacity(), 4096);
    EXPECT_EQ(buffer.Size(), 5);
}

TEST(SampleBlocks, IndexGrowsToNeededPlusEightAndKeepsItsLengthAfterClear)
{
    Buffer buffer;
    buffer.Reserve(24 * 2048);
    EXPECT_EQ(buffer.BlockCount(), 24);
    EXPECT_EQ(buffer.IndexAllocated(), 24) << "24 entries fit the first allocation";
    buffer.Reserve(25 * 2048);
    EXPECT_EQ(buffer.IndexAllocated(), 33) << "25 needed + 8";
    buffer.Reserve(33 * 2048);
    EXPECT_EQ(buffer.IndexAllocated(), 33);
    // The 33 entries are full, so the 34th block forces a new index of 34 + 8 = 42.
    buffer.Reserve(34 * 2048);
    EXPECT_EQ(buffer.IndexAllocated(), 42);
    ExpectRingMatchesIndex(buffer);

    buffer.Clear();
    EXPECT_EQ(buffer.IndexAllocated(), 42);
    EXPECT_EQ(buffer.BlockCount(), 0);
    // Looks at the whole allocated length, not just the 34 entries that were used, so no stale
    // pointer to a pooled block may remain.
    for (int32_t k = 0; k < 42; ++k) EXPECT_EQ(buffer.BlockAt(k), nullptr) << k;
    EXPECT_EQ(buffer.Pool()->FreeCount(), 34);
}

TEST(SampleBlocks, ClearedBufferFillsAgainFromAppend)
{
    Buffer buffer;
    // Drops the block a new buffer starts with, so that Append has to build the ring from no head
    // at all.
    buffer.Clear();
    const auto values = Ramp(3000);
    EXPECT_EQ(buffer.Append(values.data(), 3000), 3000);
    EXPECT_EQ(buffer.Size(), 3000);
    EXPECT_EQ(buffer.Capacity(), 4096);
    EXPECT_EQ(buffer[2999], 3000.0);
    ExpectRingMatchesIndex(buffer);
}

TEST(SampleBlocks, DirectWritesLandInTheirBlock)
{
    Buffer buffer;
    buffer.Reserve(3 * 2048);
    // Position 4103 lies in block 4103 / 2048 = 2 at offset 7. The Reserve above is needed first,
    // as a new buffer has one block only.
    buffer[4096 + 7] = 0.5;
    EXPECT_EQ(buffer.BlockAt(2)->samples[7], 0.5);
    EXPECT_EQ(buffer.Size(), 0) << "direct access does not change the size";
}

TEST(SampleBlocks, SafeStringOwnsACopy)
{
    SafeString text;
    EXPECT_TRUE(text.Empty());
    EXPECT_STREQ(text.Get(), "");

    char source[] = "/music/take 1.wav";
    text.Set(source);
    // Changing the source after Set would show through if only the pointer had been kept.
    source[0] = 'X';
    EXPECT_STREQ(text.Get(), "/music/take 1.wav");

    text.Set(text.Get()); // its own text: copied before the old one is released
    EXPECT_STREQ(text.Get(), "/music/take 1.wav");

    text.Set(nullptr);
    EXPECT_TRUE(text.Empty());
}

TEST(SampleBlocks, AudioFileClearEmptiesPathNumbersAndSamples)
{
    AudioFile file;
    file.SetPath("C:\\Samples\\Loop.aif");
    file.channelCount = 2;
    file.sampleRate = 44100.0;
    file.length = 3000.0;
    file.sourceLength = 3265.0;
    file.sourceRate = 48000.0;
    const auto values = Ramp(3000);
    file.left.Append(values.data(), 3000);
    file.right.Append(values.data(), 3000);

    // Unlike ClearFormat, this also empties the path and releases the samples at once: 3000
    // samples took two blocks per channel, and both are in the pool afterwards.
    file.Clear();
    EXPECT_TRUE(file.path.Empty());
    EXPECT_EQ(file.channelCount, 0);
    EXPECT_EQ(file.sampleRate, 0.0);
    EXPECT_EQ(file.length, 0.0);
    EXPECT_EQ(file.sourceLength, 0.0);
    EXPECT_EQ(file.sourceRate, 0.0);
    EXPECT_EQ(file.left.Size(), 0);
    EXPECT_EQ(file.right.Size(), 0);
    EXPECT_EQ(file.left.Capacity(), 0);
    EXPECT_EQ(file.left.Pool()->FreeCount(), 2) << "the blocks stay in the buffer's own pool";

    // Through the base class the override runs too.
    file.SetPath("again.wav");
    static_cast<AudioClip&>(file).Clear();
    EXPECT_TRUE(file.path.Empty());
}

// A new clip differs from a cleared one here: each channel starts with a block of 2048 samples,
// while Clear leaves a capacity of 0.
TEST(SampleBlocks, NewClipHasZeroNumbersAndOneBlockPerChannel)
{
    AudioFile file;
    EXPECT_TRUE(file.path.Empty());
    EXPECT_EQ(file.channelCount, 0);
    EXPECT_EQ(file.length, 0.0);
    EXPECT_EQ(file.left.Capacity(), 2048);
    EXPECT_EQ(file.right.Capacity(), 2048);
}

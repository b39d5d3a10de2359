#pragma once
// Block storage of the loaded clip: samples, once written, never move. A buffer
// grows by whole blocks of 2048 samples found through a block index; blocks
// released by Clear stay in the buffer's own pool for its next fill.
// Nothing here locks: every access happens under the plug-in instance lock.

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

constexpr int32_t kSampleBlockSize = 2048;
// Most samples one buffer can hold: whole blocks within the 32-bit signed size.
constexpr int32_t kMaxBufferSamples = (INT32_MAX / kSampleBlockSize) * kSampleBlockSize;

template <typename T> struct SampleBlock
{
    T samples[kSampleBlockSize];
    SampleBlock* next = nullptr;
    SampleBlock* previous = nullptr;
};

// First-in, first-out free list of blocks.
template <typename T> class SampleBlockPool
{
public:
    using Block = SampleBlock<T>;

    SampleBlockPool() = default;
    virtual ~SampleBlockPool() { FreeIdle(); }
    SampleBlockPool(const SampleBlockPool&) = delete;
    SampleBlockPool& operator=(const SampleBlockPool&) = delete;

    // The oldest idle block, or a new one from the heap; zero-filled. Null when the heap fails.
    Block* Take()
    {
        Block* block = mHead;
        if (block)
        {
            mHead = block->next;
            if (mHead)
                mHead->previous = nullptr;
            else
                mTail = nullptr;
            --mFreeCount;
        }
        else
        {
            block = new (std::nothrow) Block;
            if (!block) return nullptr;
            ++mAllocatedCount;
        }
        block->next = block->previous = nullptr;
        std::memset(block->samples, 0, sizeof(block->samples));
        return block;
    }
    // Links the block at the tail of the free list.
    void GiveBack(Block* block)
    {
        block->next = nullptr;
        block->previous = mTail;
        if (mTail)
            mTail->next = block;
        else
            mHead = block;
        mTail = block;
        ++mFreeCount;
    }

    // Deletes every idle block (the memory goes back to the heap).
    void FreeIdle()
    {
        while (mHead)
        {
            Block* next = mHead->next;
            delete mHead;
            mHead = next;
            --mAllocatedCount;
        }
        mTail = nullptr;
        mFreeCount = 0;
    }

    Block* Head() const { return mHead; }
    int32_t FreeCount() const { return mFreeCount; }
    int32_t AllocatedCount() const { return mAllocatedCount; }

private:
    Block* mHead = nullptr;
    Block* mTail = nullptr;
    int32_t mFreeCount = 0;
    int32_t mAllocatedCount = 0;
};

// The samples of one channel.
template <typename T> class ExtensibleSampleBuffer
{
public:
    using Block = SampleBlock<T>;

    ExtensibleSampleBuffer() : mPool(new (std::nothrow) SampleBlockPool<T>)
    {
        GrowIndex(16);
        Reserve(1);
    }
    virtual ~ExtensibleSampleBuffer()
    {
        Clear();
        delete mPool;
        std::free(mIndex);
    }
    ExtensibleSampleBuffer(const ExtensibleSampleBuffer&) = delete;
    ExtensibleSampleBuffer& operator=(const ExtensibleSampleBuffer&) = delete;

    // Adds blocks until capacity >= n; stops quietly when no block comes or the
    // buffer is at its largest.
    void Reserve(int32_t n)
    {
        while (mCapacity < n && mCapacity < kMaxBufferSamples)
        {
            if (!mPool || !GrowIndex(mIndexCount + 1)) return;
            Block* block = mPool->Take();
            if (!block) return;
            if (!mRingHead)
            {
                mRingHead = mRingTail = block;
                block->next = block->previous = block;
            }
            else
            {
                block->previous = mRingTail;
                block->next = mRingHead;
                mRingTail->next = block;
                mRingHead->previous = block;
                mRingTail = block;
            }
            mIndex[mIndexCount++] = block;
            mCapacity += kSampleBlockSize;
        }
    }
    // Appends count values; count < 1 changes nothing. Returns the number appended,
    // fewer than count only when the heap ran out of blocks or the buffer is full.
    int32_t Append(const T* values, int32_t count)
    {
        if (count < 1) return 0;
        const int64_t wanted = static_cast<int64_t>(mSize) + count;
        Reserve(wanted < kMaxBufferSamples ? static_cast<int32_t>(wanted) : kMaxBufferSamples);
        const int32_t room = mCapacity - mSize;
        const int32_t n = count < room ? count : room;
        // Copied a block's run at a time.
        for (int32_t k = 0; k < n;)
        {
            const int32_t at = mSize + k;
            const int32_t offset = at % kSampleBlockSize;
            const int32_t run = n - k < kSampleBlockSize - offset ? n - k : kSampleBlockSize - offset;
            std::memcpy(mIndex[at / kSampleBlockSize]->samples + offset, values + k,
                        sizeof(T) * static_cast<size_t>(run));
            k += run;
        }
        mSize += n;
        return n;
    }
    // Gives every block back to the pool, head first; the index keeps its allocated length.
    void Clear()
    {
        if (mRingHead)
        {
            Block* block = mRingHead;
            for (int32_t k = 0; k < mIndexCount; ++k)
            {
                Block* next = block->next;
                mPool->GiveBack(block);
                block = next;
            }
        }
        mRingHead = mRingTail = nullptr;
        for (int32_t k = 0; k < mIndexCount; ++k) mIndex[k] = nullptr;
        mIndexCount = 0;
        mCapacity = 0;
        mSize = 0;
    }
    // Deletes the pool's idle blocks.
    void FreeIdleBlocks()
    {
        if (mPool) mPool->FreeIdle();
    }
    // Gives up to maxBlocks blocks back to the pool, last block first, so that a long
    // buffer can be emptied a bounded piece at a time; in between it is a valid, shorter
    // buffer (the size is cut to what the remaining blocks hold). Returns the number given back.
    int32_t ReleaseBlocks(int32_t maxBlocks)
    {
        int32_t released = 0;
        for (; released < maxBlocks && mIndexCount > 0; ++released)
        {
            Block* block = mIndex[--mIndexCount];
            mIndex[mIndexCount] = nullptr;
            if (mIndexCount == 0)
            {
                mRingHead = mRingTail = nullptr;
            }
            else
            {
                mRingTail = block->previous;
                mRingTail->next = mRingHead;
                mRingHead->previous = mRingTail;
            }
            mPool->GiveBack(block);
            mCapacity -= kSampleBlockSize;
        }
        if (mSize > mCapacity) mSize = mCapacity;
        return released;
    }

    // Direct access; callers bound i by Size() or the clip's length.
    T& operator[](int32_t i) { return mIndex[i / kSampleBlockSize]->samples[i % kSampleBlockSize]; }
    const T& operator[](int32_t i) const
    {
        return mIndex[i / kSampleBlockSize]->samples[i % kSampleBlockSize];
    }

    int32_t Size() const { return mSize; }
    int32_t Capacity() const { return mCapacity; }
    int32_t BlockCount() const { return mIndexCount; }
    int32_t IndexAllocated() const { return mIndexAllocated; }
    Block* BlockAt(int32_t k) const { return mIndex[k]; }
    Block* RingHead() const { return mRingHead; }
    const SampleBlockPool<T>* Pool() const { return mPool; }

private:
    // Makes room for `needed` index entries: reallocated to needed + 8, new entries empty.
    bool GrowIndex(int32_t needed)
    {
        if (needed <= mIndexAllocated) return true;
        const int32_t length = needed + 8;
        auto** fresh = static_cast<Block**>(std::calloc(static_cast<size_t>(length), sizeof(Block*)));
        if (!fresh) return false;
        for (int32_t k = 0; k < mIndexCount; ++k) fresh[k] = mIndex[k];
        std::free(mIndex);
        mIndex = fresh;
        mIndexAllocated = length;
        return true;
    }

    int32_t mCapacity = 0;
    int32_t mSize = 0;
    SampleBlockPool<T>* mPool = nullptr;
    Block* mRingHead = nullptr;
    Block* mRingTail = nullptr;
    Block** mIndex = nullptr;
    int32_t mIndexCount = 0;
    int32_t mIndexAllocated = 0;
};

// Owned, NUL-terminated narrow string, or empty.
class SafeString
{
public:
    SafeString() = default;
    virtual ~SafeString() { Clear(); }
    SafeString(const SafeString&) = delete;
    SafeString& operator=(const SafeString&) = delete;

    // Stores a fresh duplicate of text (null clears). The copy is made before the
    // old text is released, so setting a string to its own text keeps it.
    void Set(const char* text)
    {
        char* fresh = nullptr;
        if (text)
        {
            const size_t n = std::strlen(text);
            fresh = static_cast<char*>(std::malloc(n + 1));
            if (fresh) std::memcpy(fresh, text, n + 1);
        }
        Clear();
        mText = fresh;
    }
    void Clear()
    {
        std::free(mText);
        mText = nullptr;
    }
    // Never null: the empty string when nothing is held.
    const char* Get() const { return mText ? mText : ""; }
    bool Empty() const { return !mText || !*mText; }

private:
    char* mText = nullptr;
};

// One clip: its format facts and two channel buffers (channels after the second are never stored).
class AudioClip
{
public:
    AudioClip() = default;
    virtual ~AudioClip() = default;
    AudioClip(const AudioClip&) = delete;
    AudioClip& operator=(const AudioClip&) = delete;

    virtual void Clear()
    {
        ClearFormat();
        left.Clear();
        right.Clear();
    }
    // The format facts of an empty clip; the samples stay (for ReleaseSamples).
    void ClearFormat()
    {
        channelCount = 0;
        sampleRate = 0.0;
        length = 0.0;
        sourceLength = 0.0;
        sourceRate = 0.0;
    }
    // Every sample and every idle block of both channels back to the heap.
    void FreeSamples()
    {
        left.Clear();
        right.Clear();
        left.FreeIdleBlocks();
        right.FreeIdleBlocks();
    }
    // Gives up to maxBlocks blocks of each channel back to their pools; true when no block is left.
    bool ReleaseSamples(int32_t maxBlocks)
    {
        left.ReleaseBlocks(maxBlocks);
        right.ReleaseBlocks(maxBlocks);
        return left.BlockCount() == 0 && right.BlockCount() == 0;
    }

    int32_t channelCount = 0;
    double sampleRate = 0.0;
    double length = 0.0;
    double sourceLength = 0.0;
    double sourceRate = 0.0;
    ExtensibleSampleBuffer<double> left;
    ExtensibleSampleBuffer<double> right;
};

// A clip that remembers the path it was read from, exactly as given.
class AudioFile : public AudioClip
{
public:
    void SetPath(const char* text) { path.Set(text); }
    void Clear() override
    {
        path.Clear();
        AudioClip::Clear();
    }

    SafeString path;
};

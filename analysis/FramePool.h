#pragma once
// First-in, first-out store of spare analysis frames, linked through the frames'
// Node links. Frames released at a clip switch come back, oldest first, in the
// next clip's analysis, so a new load does not allocate while old frames are spare.
// Everything here runs on the audio thread under the instance lock.

#include "engine/Fft.h"

#include <cstdint>

class FramePool
{
public:
    FramePool() = default;
    virtual ~FramePool(); // deletes every spare frame
    FramePool(const FramePool&) = delete;
    FramePool& operator=(const FramePool&) = delete;

    // The frame at the head, unlinked; a new empty WdlFft when the pool is empty.
    // Null only when the heap is exhausted.
    WdlFft* Acquire();
    // Links the frame after the current tail.
    void Give(WdlFft* frame);
    // Deletes up to maxCount frames from the head; returns how many were deleted.
    // The render path calls it with 10 once per block, so a large pool drains gradually.
    int32_t Trim(int32_t maxCount);

    int32_t Count() const { return mCount; }
    WdlFft* Head() const { return static_cast<WdlFft*>(mHead); }
    WdlFft* Tail() const { return static_cast<WdlFft*>(mTail); }
    // Frames Acquire had to create because the pool was empty (over the pool's lifetime).
    int64_t CreatedCount() const { return mCreated; }

private:
    WdlFft* TakeHead();

    Node* mHead = nullptr;
    Node* mTail = nullptr;
    int32_t mCount = 0;
    int64_t mCreated = 0;
};

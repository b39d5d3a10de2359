#pragma once
// The ordered analysis frames of one channel. The pointer array and its count
// are guarded by the list's own lock: the audio thread appends under it, and the
// editor thread reads channel 0's count, sizes and frames under it. The render
// path and the analysis read on the audio thread, where all writers run, without it.
// At a clip switch the frames are retired: the list reads empty at once, and the old
// frames, still held in the slots from the count on, go to the pool a bounded number
// at a time (or when an append needs their slot).

#include "analysis/FramePool.h"
#include "engine/Fft.h"
#include "base/Lockable.h"

#include <cstdint>

class FftBufferList : public Lockable
{
public:
    // The pool, when given, must outlive the list: the destructor releases into it.
    explicit FftBufferList(FramePool* pool = nullptr);
    ~FftBufferList() override; // releases every frame to the pool
    FftBufferList(const FftBufferList&) = delete;
    FftBufferList& operator=(const FftBufferList&) = delete;

    // Makes room for n pointers: when n exceeds the capacity the array becomes
    // n + 8 slots, new slots null, existing pointers (retired ones too) kept. False when
    // the heap failed.
    bool Reserve(int32_t n);
    // Audio thread; takes the list's lock. The list owns the frame afterwards; a retired
    // frame in its slot goes to the pool first. False (frame not taken) only when the
    // pointer array could not grow.
    bool Append(WdlFft* frame);
    // Audio thread; takes the list's lock. Every frame, retired ones first, goes to the
    // pool's tail (or is deleted when there is no pool); pointers nulled, count 0.
    void ReleaseAll();
    // Audio thread; takes the list's lock. The list reads empty (count 0); its frames
    // join the retired ones, which stay in their slots until released.
    void Retire();
    // Audio thread; takes the list's lock. Gives up to maxCount retired frames to the
    // pool, the last one first; returns how many.
    int32_t ReleaseRetired(int32_t maxCount);
    int32_t RetiredCount() const { return mOccupied - mCount; }

    int32_t Count() const { return mCount; }
    int32_t Capacity() const { return mCapacity; }
    WdlFft* Frame(int32_t i) const { return mFrames[i]; }
    WdlFft* const* Frames() const { return mFrames; }

    int32_t AnalysisSize() const { return mAnalysisSize; }
    int32_t BinCount() const { return mBinCount; }
    // Written by the engine's frame set-up.
    void SetSizes(int32_t analysisSize, int32_t binCount)
    {
        mAnalysisSize = analysisSize;
        mBinCount = binCount;
    }

    FramePool* Pool() const { return mPool; }
    void SetPool(FramePool* pool) { mPool = pool; }

private:
    // Gives the frame to the pool, or deletes it without one.
    void Dispose(WdlFft* frame);

    WdlFft** mFrames = nullptr;
    int32_t mCapacity = 0;
    int32_t mCount = 0;
    int32_t mOccupied = 0; // slots holding a frame: the count's, then the retired ones
    int32_t mAnalysisSize = 2048;
    int32_t mBinCount = 1025;
    FramePool* mPool = nullptr;
};

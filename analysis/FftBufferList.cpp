/*
 * Holds live frames below mCount and retired ones from there up to mOccupied. Retiring only moves
 * the boundary to zero; ReleaseRetired then shrinks the retired run from its end, while Append
 * eats into it from its start. ReleaseAll calls ReleaseRetired with the lock already held, so the
 * lock must be re-entrant.
 */
#include "analysis/FftBufferList.h"

#include <new>

FftBufferList::FftBufferList(FramePool* pool) : mPool(pool)
{
    Reserve(16);
}

FftBufferList::~FftBufferList()
{
    ReleaseAll();
    delete[] mFrames;
}

bool FftBufferList::Reserve(int32_t n)
{
    if (n <= mCapacity) return true;
    const int32_t length = n + 8;
    auto** fresh = new (std::nothrow) WdlFft*[static_cast<size_t>(length)]();
    if (!fresh) return false;
    // Copies up to mOccupied, not mCount: retired frames exist only in these slots and would leak
    // otherwise.
    for (int32_t i = 0; i < mOccupied; ++i) fresh[i] = mFrames[i];
    delete[] mFrames;
    mFrames = fresh;
    mCapacity = length;
    return true;
}

void FftBufferList::Dispose(WdlFft* frame)
{
    if (mPool)
        mPool->Give(frame);
    else
        delete frame;
}

bool FftBufferList::Append(WdlFft* frame)
{
    MutexLock lock(this);
    if (!Reserve(mCount + 1)) return false;
    if (mCount < mOccupied) Dispose(mFrames[mCount]); // a retired frame held this slot
    mFrames[mCount++] = frame;
    // With 3 live and 10 occupied slots, an append gives 4 and 10.
    if (mOccupied < mCount) mOccupied = mCount;
    return true;
}

void FftBufferList::ReleaseAll()
{
    MutexLock lock(this);
    ReleaseRetired(RetiredCount());
    for (int32_t i = 0; i < mCount; ++i)
    {
        Dispose(mFrames[i]);
        mFrames[i] = nullptr;
    }
    mCount = mOccupied = 0;
}

void FftBufferList::Retire()
{
    MutexLock lock(this);
    mCount = 0;
}

int32_t FftBufferList::ReleaseRetired(int32_t maxCount)
{
    MutexLock lock(this);
    int32_t released = 0;
    for (; released < maxCount && mOccupied > mCount; ++released)
    {
        Dispose(mFrames[--mOccupied]);
        mFrames[mOccupied] = nullptr;
    }
    return released;
}

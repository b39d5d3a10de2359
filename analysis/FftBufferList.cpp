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
    for (int32_t i = 0; i < mCount; ++i) fresh[i] = mFrames[i];
    delete[] mFrames;
    mFrames = fresh;
    mCapacity = length;
    return true;
}

bool FftBufferList::Append(WdlFft* frame)
{
    MutexLock lock(this);
    if (!Reserve(mCount + 1)) return false;
    mFrames[mCount++] = frame;
    return true;
}

void FftBufferList::ReleaseAll()
{
    MutexLock lock(this);
    for (int32_t i = 0; i < mCount; ++i)
    {
        if (mPool)
            mPool->Give(mFrames[i]);
        else
            delete mFrames[i];
        mFrames[i] = nullptr;
    }
    mCount = 0;
}

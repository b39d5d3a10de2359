/*
 * Keeps spare frames in a doubly linked queue that owns them: Give links at the tail, while
 * Acquire, Trim and the destructor all unlink through TakeHead.
 */
#include "analysis/FramePool.h"

#include <new>

FramePool::~FramePool()
{
    while (WdlFft* frame = TakeHead()) delete frame;
}

WdlFft* FramePool::TakeHead()
{
    Node* node = mHead;
    if (!node) return nullptr;
    mHead = node->next;
    if (mHead)
        mHead->previous = nullptr;
    else
        mTail = nullptr;
    // Cleared so the departing frame keeps no pointer into the queue.
    node->next = node->previous = nullptr;
    --mCount;
    return static_cast<WdlFft*>(node);
}

WdlFft* FramePool::Acquire()
{
    if (WdlFft* frame = TakeHead()) return frame;
    WdlFft* frame = new (std::nothrow) WdlFft;
    // mCount stays unchanged, since a new frame goes out without being linked.
    if (frame) ++mCreated;
    return frame;
}

void FramePool::Give(WdlFft* frame)
{
    if (!frame) return;
    Node* node = frame;
    node->next = nullptr;
    node->previous = mTail;
    if (mTail)
        mTail->next = node;
    else
        mHead = node;
    mTail = node;
    ++mCount;
}

int32_t FramePool::Trim(int32_t maxCount)
{
    int32_t deleted = 0;
    while (deleted < maxCount)
    {
        WdlFft* frame = TakeHead();
        if (!frame) break;
        delete frame;
        ++deleted;
    }
    return deleted;
}

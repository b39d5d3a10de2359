#pragma once
// Re-entrant critical sections: the per-instance lock of the framework and the
// locks of the data shared between the audio thread and the editor thread. Below every
// layer: the sound, the framework and the instance all take these.

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <pthread.h>
#endif

// One re-entrant critical section: created in the constructor, deleted in the destructor.
class CriticalSection
{
public:
    CriticalSection()
    {
#ifdef _WIN32
        InitializeCriticalSection(&mSection);
#else
        pthread_mutexattr_t attr;
        pthread_mutexattr_init(&attr);
        pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
        pthread_mutex_init(&mMutex, &attr);
        pthread_mutexattr_destroy(&attr);
#endif
    }
    ~CriticalSection()
    {
#ifdef _WIN32
        DeleteCriticalSection(&mSection);
#else
        pthread_mutex_destroy(&mMutex);
#endif
    }
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void Enter()
    {
#ifdef _WIN32
        EnterCriticalSection(&mSection);
#else
        pthread_mutex_lock(&mMutex);
#endif
    }
    // Enters only when no other thread holds the section (re-entry by the holder succeeds).
    bool TryEnter()
    {
#ifdef _WIN32
        return TryEnterCriticalSection(&mSection) != 0;
#else
        return pthread_mutex_trylock(&mMutex) == 0;
#endif
    }
    void Leave()
    {
#ifdef _WIN32
        LeaveCriticalSection(&mSection);
#else
        pthread_mutex_unlock(&mMutex);
#endif
    }

private:
#ifdef _WIN32
    CRITICAL_SECTION mSection;
#else
    pthread_mutex_t mMutex;
#endif
};

// Base of every object whose contents the editor thread reads while the audio thread
// writes them. A reader that holds only a read-only view takes the lock all the same.
class Lockable
{
public:
    Lockable() = default;
    virtual ~Lockable() = default;
    Lockable(const Lockable&) = delete;
    Lockable& operator=(const Lockable&) = delete;

    void Lock() const { mSection.Enter(); }
    void Unlock() const { mSection.Leave(); }

private:
    mutable CriticalSection mSection;
};

// Scoped lock: enters when made, leaves when destroyed; a null pointer does nothing.
class MutexLock
{
public:
    explicit MutexLock(const Lockable* lockable) : mLockable(lockable)
    {
        if (mLockable) mLockable->Lock();
    }
    explicit MutexLock(CriticalSection* section) : mSection(section)
    {
        if (mSection) mSection->Enter();
    }
    ~MutexLock()
    {
        if (mLockable) mLockable->Unlock();
        if (mSection) mSection->Leave();
    }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

private:
    const Lockable* mLockable = nullptr;
    CriticalSection* mSection = nullptr;
};

#include "support/AllocationCounter.h"

#include <atomic>
#ifdef _WIN32
#include <malloc.h>
#endif
#include <cstdlib>
#include <new>

namespace
{
std::atomic<bool> gCounting{false};
std::atomic<long> gCount{0};
std::atomic<long long> gBytes{0};
std::atomic<bool> gFailNothrow{false};

void Note(std::size_t size)
{
    if (!gCounting.load(std::memory_order_relaxed)) return;
    gCount.fetch_add(1, std::memory_order_relaxed);
    gBytes.fetch_add(static_cast<long long>(size), std::memory_order_relaxed);
}

void* Allocate(std::size_t size)
{
    Note(size);
    return std::malloc(size ? size : 1);
}

void* AllocateAligned(std::size_t size, std::size_t alignment)
{
    Note(size);
    if (alignment < sizeof(void*)) alignment = sizeof(void*);
#ifdef _WIN32
    return _aligned_malloc(size ? size : 1, alignment);
#else
    void* p = nullptr;
    if (posix_memalign(&p, alignment, size ? size : 1) != 0) return nullptr;
    return p;
#endif
}

void FreeAligned(void* p)
{
#ifdef _WIN32
    _aligned_free(p);
#else
    std::free(p);
#endif
}
} // namespace

namespace testsupport
{
void AllocationCounter::Start()
{
    gCount.store(0);
    gBytes.store(0);
    gCounting.store(true);
}
long AllocationCounter::Stop()
{
    gCounting.store(false);
    return gCount.load();
}
long AllocationCounter::Count() { return gCount.load(); }
long long AllocationCounter::Bytes() { return gBytes.load(); }
void NothrowAllocationFailure::Set(bool on) { gFailNothrow.store(on); }
} // namespace testsupport

void* operator new(std::size_t size)
{
    if (void* p = Allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size)
{
    if (void* p = Allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return gFailNothrow.load() ? nullptr : Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return gFailNothrow.load() ? nullptr : Allocate(size);
}
void* operator new(std::size_t size, std::align_val_t alignment)
{
    if (void* p = AllocateAligned(size, static_cast<std::size_t>(alignment))) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t alignment)
{
    if (void* p = AllocateAligned(size, static_cast<std::size_t>(alignment))) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    if (gFailNothrow.load()) return nullptr;
    return AllocateAligned(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    if (gFailNothrow.load()) return nullptr;
    return AllocateAligned(size, static_cast<std::size_t>(alignment));
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { FreeAligned(p); }
void operator delete[](void* p, std::align_val_t) noexcept { FreeAligned(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { FreeAligned(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { FreeAligned(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { FreeAligned(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { FreeAligned(p); }

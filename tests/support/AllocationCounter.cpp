/*
 * Tallies heap requests and their sizes in process-wide atomics while a flag is on, and replaces
 * the global operators new and delete. One counting route is compiled in: the replaced malloc
 * family, a sanitizer hook, or the operators themselves. All of them end in CountOne, so a request
 * made through operator new is counted once. Start clears the totals and raises the flag, and Stop
 * lowers it and returns the count. A separate flag makes the non-throwing operators return null.
 */
#include "support/AllocationCounter.h"

#include <atomic>
#ifdef _WIN32
#include <malloc.h>
#endif
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>

// Where allocations are counted. The Linux plug-in carries its own C++ run-time, whose
// operator new allocates with the C library's malloc: counting malloc sees the plug-in's
// heap use as well as this program's. With glibc the malloc family is replaced here (and
// forwards to glibc's own); under a sanitizer, which owns malloc, its allocator calls a
// hook. On Windows only this program's operator new is counted.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZORVELT_COUNT_IN_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// Clang reports its sanitizers through __has_feature. The nested test keeps that call away from
// compilers that do not know it.
#define ZORVELT_COUNT_IN_SANITIZER 1
#endif
#endif
#if !defined(ZORVELT_COUNT_IN_SANITIZER) && defined(__GLIBC__)
// __GLIBC__ is defined by the C library's headers, so this test has to stay below the includes.
#define ZORVELT_COUNT_IN_MALLOC 1
#endif

#ifdef ZORVELT_COUNT_IN_SANITIZER
// The sanitizer run-time's allocator hooks (its allocator_interface.h).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, std::size_t),
                                                         void (*)(const volatile void*));
#endif

namespace
{
// These atomics are constant-initialised, so they are valid even for allocations made before main,
// while other static objects are being built.
std::atomic<bool> gCounting{false};
std::atomic<long> gCount{0};
std::atomic<long long> gBytes{0};
std::atomic<bool> gFailNothrow{false};

// Runs inside malloc, so it must not allocate itself or it would call itself again. Relaxed order
// is enough because the totals guard no other data. Requests of 16 and 32 bytes leave a count of 2
// and 48 bytes.
void CountOne(std::size_t size)
{
    if (!gCounting.load(std::memory_order_relaxed)) return;
    gCount.fetch_add(1, std::memory_order_relaxed);
    gBytes.fetch_add(static_cast<long long>(size), std::memory_order_relaxed);
}

// Counts an allocation made through operator new where malloc is not counted.
void CountNew([[maybe_unused]] std::size_t size)
{
#if !defined(ZORVELT_COUNT_IN_MALLOC) && !defined(ZORVELT_COUNT_IN_SANITIZER)
    // With malloc counted, the same request passes CountOne there; counting here as well would
    // make one new count as two.
    CountOne(size);
#endif
}

void* Allocate(std::size_t size)
{
    CountNew(size);
    // malloc(0) may return null, which the throwing operators would take for an exhausted heap, so
    // an empty request asks for one byte.
    return std::malloc(size ? size : 1);
}

void* AllocateAligned(std::size_t size, std::size_t alignment)
{
    CountNew(size);
    // posix_memalign rejects an alignment below the size of a pointer: with 8-byte pointers, 4 is
    // raised to 8.
    if (alignment < sizeof(void*)) alignment = sizeof(void*);
#ifdef _WIN32
    return _aligned_malloc(size ? size : 1, alignment);
#else
    void* p = nullptr;
    if (posix_memalign(&p, alignment, size ? size : 1) != 0) return nullptr;
    return p;
#endif
}

// Memory from _aligned_malloc must go back through _aligned_free, so aligned blocks have their own
// release path on Windows.
void FreeAligned(void* p)
{
#ifdef _WIN32
    _aligned_free(p);
#else
    std::free(p);
#endif
}

#ifdef ZORVELT_COUNT_IN_SANITIZER
void OnSanitizerMalloc(const volatile void*, std::size_t size)
{
    CountOne(size);
}
// Frees are not subtracted from the totals, so this half of the hook pair has nothing to do.
void OnSanitizerFree(const volatile void*) {}
// The hooks are installed while static objects are initialised; allocations made before that do
// not reach CountOne.
[[maybe_unused]] const int gHooksInstalled =
    __sanitizer_install_malloc_and_free_hooks(OnSanitizerMalloc, OnSanitizerFree);
#endif
} // namespace

#ifdef ZORVELT_COUNT_IN_MALLOC
// glibc's own allocator under its internal names; everything below forwards to it.
extern "C"
{
    void* __libc_malloc(std::size_t);
    void* __libc_calloc(std::size_t, std::size_t);
    void* __libc_realloc(void*, std::size_t);
    void* __libc_memalign(std::size_t, std::size_t);
    void __libc_free(void*);

    void* malloc(std::size_t size) noexcept
    {
        // Counted before the request is forwarded, so one that fails counts too.
        CountOne(size);
        return __libc_malloc(size);
    }
    void* calloc(std::size_t count, std::size_t size) noexcept
    {
        CountOne(count * size);
        return __libc_calloc(count, size);
    }
    void* realloc(void* p, std::size_t size) noexcept
    {
        // A resize adds the whole new size, not the growth: going from 100 to 150 bytes adds 150.
        // Size 0 asks for no memory and is left out.
        if (size) CountOne(size);
        return __libc_realloc(p, size);
    }
    void* memalign(std::size_t alignment, std::size_t size) noexcept
    {
        CountOne(size);
        return __libc_memalign(alignment, size);
    }
    void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept
    {
        CountOne(size);
        return __libc_memalign(alignment, size);
    }
    int posix_memalign(void** out, std::size_t alignment, std::size_t size) noexcept
    {
        // A power of two shares no bit with the number below it: 16 & 15 is 0, but 24 & 23 is 16
        // and is refused. Zero already fails the first test.
        if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
        CountOne(size);
        void* p = __libc_memalign(alignment, size);
        // Failure is told by the return value, and the caller's pointer is left untouched.
        if (!p) return ENOMEM;
        *out = p;
        return 0;
    }
    void free(void* p) noexcept
    {
        // Has to be replaced along with malloc, so that blocks go back to the allocator they came
        // from.
        __libc_free(p);
    }
}
#endif

namespace testsupport
{
void AllocationCounter::Start()
{
    // The totals are cleared before the flag goes up, so requests counted from then on are not
    // wiped.
    gCount.store(0);
    gBytes.store(0);
    gCounting.store(true);
}
long AllocationCounter::Stop()
{
    gCounting.store(false);
    return gCount.load();
}
// Can be read while counting runs, and keeps the last total after Stop until the next Start.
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
    // An injected failure returns before Allocate, so it is not counted as a request. The throwing
    // forms do not look at the flag.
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

// The plain forms pair with Allocate, which uses malloc on every platform. Deleting null is fine,
// as free ignores it.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
// The aligned forms pair with AllocateAligned and must not be mixed with the plain ones, because
// on Windows the two kinds of block are released differently.
void operator delete(void* p, std::align_val_t) noexcept { FreeAligned(p); }
void operator delete[](void* p, std::align_val_t) noexcept { FreeAligned(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { FreeAligned(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { FreeAligned(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { FreeAligned(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { FreeAligned(p); }

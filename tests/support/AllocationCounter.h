#pragma once
// Counts heap allocations while counting is on: on Linux every allocation of the
// process through the C library's allocator (the test executables that load the
// plug-in binary export the counting malloc, so the plug-in's allocations are counted
// too), on Windows those made through this program's global operator new.

namespace testsupport
{

class AllocationCounter
{
public:
    static void Start(); // resets the count and starts counting
    static long Stop();  // stops counting; returns the count
    static long Count();
    // Bytes asked for by the counted allocations: a bound on the heap growth over
    // the counted span, since nothing freed is subtracted.
    static long long Bytes();
};

// While on, the non-throwing operators new return null, as they do when the heap is
// exhausted (failure injection for the out-of-memory paths); the throwing ones still work.
class NothrowAllocationFailure
{
public:
    static void Set(bool on);
};

struct ScopedNothrowAllocationFailure
{
    ScopedNothrowAllocationFailure() { NothrowAllocationFailure::Set(true); }
    ~ScopedNothrowAllocationFailure() { NothrowAllocationFailure::Set(false); }
    ScopedNothrowAllocationFailure(const ScopedNothrowAllocationFailure&) = delete;
    ScopedNothrowAllocationFailure& operator=(const ScopedNothrowAllocationFailure&) = delete;
};

// Counts for the lifetime of the object.
class ScopedAllocationCount
{
public:
    ScopedAllocationCount() { AllocationCounter::Start(); }
    ~ScopedAllocationCount() { AllocationCounter::Stop(); }
    long Count() const { return AllocationCounter::Count(); }
    long long Bytes() const { return AllocationCounter::Bytes(); }
};

} // namespace testsupport

#pragma once
// Counts heap allocations made through the global operator new while counting is
// on. The replacement operators live in this library and are exported by the test
// executables that load the plug-in binary, so the plug-in's allocations are
// counted too.

namespace testsupport
{

class AllocationCounter
{
public:
    static void Start(); // resets the count and starts counting
    static long Stop();  // stops counting; returns the count
    static long Count();
};

// Counts for the lifetime of the object.
class ScopedAllocationCount
{
public:
    ScopedAllocationCount() { AllocationCounter::Start(); }
    ~ScopedAllocationCount() { AllocationCounter::Stop(); }
    long Count() const { return AllocationCounter::Count(); }
};

} // namespace testsupport

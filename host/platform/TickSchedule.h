#pragma once
// The editor timer's schedule when a host's idle calls drive it: how many ticks are due
// at a moment, counted from the start by the clock, so the timer keeps its rate whether
// a host idles at 20 or at 100 Hz. After a stall of more than a second (a busy host) the
// ticks missed beyond one second's worth are dropped instead of run in a burst.
// Used by one thread (the window's); takes no lock.

#include <cstdint>

class TickSchedule
{
public:
    explicit TickSchedule(int ticksPerSecond) : mRate(ticksPerSecond > 0 ? ticksPerSecond : 24) {}

    // Counting starts at `now` (nanoseconds of a steady clock); the first tick is due one
    // period later.
    void Start(int64_t now)
    {
        mStart = now;
        mDone = 0;
    }
    // Ticks due at `now` since the last call (0 for a clock that went back).
    int Due(int64_t now)
    {
        if (now < mStart) return 0;
        const int64_t elapsed = (now - mStart) / kNanosPerSecond * mRate +
                                (now - mStart) % kNanosPerSecond * mRate / kNanosPerSecond;
        int64_t due = elapsed - mDone;
        if (due > mRate)
        {
            mDone = elapsed - mRate;
            due = mRate;
        }
        if (due <= 0) return 0;
        mDone += due;
        return static_cast<int>(due);
    }

private:
    static constexpr int64_t kNanosPerSecond = 1000000000;
    int mRate;
    int64_t mStart = 0;
    int64_t mDone = 0;
};

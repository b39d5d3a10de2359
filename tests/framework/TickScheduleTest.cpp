// The editor timer's schedule under hosts that idle at any rate.
#include "host/platform/TickSchedule.h"

#include <gtest/gtest.h>

namespace
{

constexpr int64_t kSecond = 1000000000;

struct IdleCase
{
    const char* name;
    int idleHz;
    int seconds;
    int ticks; // ticks over the whole span
    // Exact, not just a bound: at 20 Hz each call covers 1.2 ticks, so some call must run 2.
    int mostInOneCall;
};

class Schedule : public ::testing::TestWithParam<IdleCase>
{
};

TEST_P(Schedule, KeepsTwentyFourTicksASecondByTheClock)
{
    const IdleCase& row = GetParam();
    TickSchedule schedule(24);
    const int64_t start = 5 * kSecond; // any clock origin
    schedule.Start(start);
    int ticks = 0, most = 0;
    // The last call lands exactly on the end of the span, so the tick due there counts. At 24 Hz
    // the first call comes 41,666,667 ns after the start; rounded down it would fall just before
    // its tick.
    for (int64_t call = 1; call <= static_cast<int64_t>(row.idleHz) * row.seconds; ++call)
    {
        // Each call at (or just after) its moment, whole nanoseconds rounded up.
        const int due = schedule.Due(start + (call * kSecond + row.idleHz - 1) / row.idleHz);
        ticks += due;
        most = std::max(most, due);
    }
    EXPECT_EQ(ticks, row.ticks);
    EXPECT_EQ(most, row.mostInOneCall);
}

// GoogleTest builds test names from these strings, so they must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(
    Table, Schedule,
    ::testing::Values(IdleCase{"Idle20Hz", 20, 10, 240, 2}, IdleCase{"Idle100Hz", 100, 10, 240, 1},
                      IdleCase{"Idle24Hz", 24, 10, 240, 1}, IdleCase{"Idle7Hz", 7, 7, 168, 4},
                      IdleCase{"Idle1000Hz", 1000, 3, 72, 1}),
    [](const ::testing::TestParamInfo<IdleCase>& info) { return std::string(info.param.name); });

TEST(ScheduleEdges, AStallRunsAtMostOneSecondOfTicksAndTheClockGoingBackRunsNone)
{
    TickSchedule schedule(24);
    schedule.Start(0);
    EXPECT_EQ(schedule.Due(kSecond / 48), 0) << "the first tick is one period after the start";
    constexpr int64_t kPeriod = kSecond / 24 + 1; // rounded up to a whole nanosecond
    // Two nanoseconds short, 41,666,665, is before the tick whichever way the period is rounded.
    EXPECT_EQ(schedule.Due(kPeriod - 2), 0);
    EXPECT_EQ(schedule.Due(kPeriod), 1);
    EXPECT_EQ(schedule.Due(kPeriod), 0) << "a tick runs once";
    EXPECT_EQ(schedule.Due(10 * kSecond), 24) << "ten seconds of a busy host: one second's worth";
    // The ticks dropped in the stall are not made up later.
    EXPECT_EQ(schedule.Due(10 * kSecond + kPeriod), 1) << "and then on at the rate";
    // Nine seconds backwards must give 0, not a negative count.
    EXPECT_EQ(schedule.Due(kSecond), 0) << "a clock gone back";
}

} // namespace

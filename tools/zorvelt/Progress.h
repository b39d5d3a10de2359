#pragma once
// The progress bar of `zorvelt render` on a terminal: what is being done, how far,
// the time it has taken and the time left at the rate so far.

#include <chrono>
#include <string>

namespace zorvelt
{

class ProgressBar
{
public:
    explicit ProgressBar(bool enabled) : mEnabled(enabled) {}
    ~ProgressBar() { Finish(); }
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    // A new stage restarts the clock; the line is redrawn at most ten times a second.
    void Show(const std::string& label, double fraction);
    // Ends the line (the next output starts on a line of its own).
    void Finish();

private:
    using Clock = std::chrono::steady_clock;
    bool mEnabled;
    bool mShown = false;
    std::string mLabel;
    Clock::time_point mStageStart{};
    Clock::time_point mLastDraw{};
};

// "1:02:03", "2:03", "0:04"
std::string FormatClock(double seconds);

} // namespace zorvelt

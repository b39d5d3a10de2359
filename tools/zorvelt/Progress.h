#pragma once
// The progress bar of `zorvelt render` on a terminal: what is being done, how far,
// the time it has taken and the time left at the rate so far.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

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
    // Draws the current stage again: its time taken grows while a step blocks.
    void Redraw();
    bool Enabled() const { return mEnabled; }

private:
    using Clock = std::chrono::steady_clock;
    void Draw(Clock::time_point now);

    std::recursive_mutex mMutex; // Redraw comes from a ticker thread
    bool mEnabled;
    double mFraction = 0.0;
    bool mShown = false;
    std::string mLabel;
    Clock::time_point mStageStart{};
    Clock::time_point mLastDraw{};
};

// Redraws a progress bar twice a second from a thread of its own, for steps that block (a
// process call that waits for the plug-in's job); nothing when the bar is off.
class ProgressTicker
{
public:
    explicit ProgressTicker(ProgressBar& progress);
    ~ProgressTicker() { Stop(); }
    ProgressTicker(const ProgressTicker&) = delete;
    ProgressTicker& operator=(const ProgressTicker&) = delete;
    void Stop();

private:
    ProgressBar& mProgress;
    std::mutex mMutex;
    std::condition_variable mWake;
    bool mStop = false;
    std::thread mThread;
};

// "1:02:03", "2:03", "0:04"
std::string FormatClock(double seconds);

} // namespace zorvelt

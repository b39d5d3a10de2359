/*
 * Draws a one-line progress display on stderr and keeps its clock moving while the caller is
 * blocked. Show records stage and fraction; the ticker's thread calls Redraw, which repeats the
 * last recorded state with a fresh elapsed time. Both share the bar's fields under its mutex,
 * which Draw expects its caller to hold.
 */
#include "tools/zorvelt/Progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zorvelt
{

std::string FormatClock(double seconds)
{
    // Written as a negation so that NaN becomes 0 too.
    if (!(seconds >= 0.0)) seconds = 0.0;
    // Rounding comes before the split into fields, so 59.6 gives "1:00", not "0:60"; the cap keeps
    // llround in range.
    const long long total = static_cast<long long>(std::llround(std::min(seconds, 1e9)));
    char text[64];
    if (total >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, (total / 60) % 60, total % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", total / 60, total % 60);
    return text;
}

void ProgressBar::Show(const std::string& label, double fraction)
{
    if (!mEnabled) return;
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    const Clock::time_point now = Clock::now();
    if (label != mLabel)
    {
        if (mShown) std::fputc('\n', stderr);
        mLabel = label;
        mStageStart = now;
    }
    else if (fraction < 1.0 && now - mLastDraw < std::chrono::milliseconds(100))
    {
        // Stored even when not drawn, so the next Redraw shows the latest fraction.
        mFraction = std::clamp(std::isfinite(fraction) ? fraction : 0.0, 0.0, 1.0);
        return;
    }
    mFraction = std::clamp(std::isfinite(fraction) ? fraction : 0.0, 0.0, 1.0);
    Draw(now);
}

void ProgressBar::Redraw()
{
    if (!mEnabled) return;
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    if (mShown) Draw(Clock::now());
}

void ProgressBar::Draw(Clock::time_point now)
{
    mLastDraw = now;
    const double fraction = mFraction;
    const double elapsed = std::chrono::duration<double>(now - mStageStart).count();
    std::string left = "--:--";
    if (fraction >= 1.0)
        left = "0:00";
    else if (fraction > 0.005 && elapsed > 0.5)
        left = FormatClock(elapsed * (1.0 - fraction) / fraction);

    constexpr int kWidth = 30;
    char bar[kWidth + 1];
    const int filled = static_cast<int>(fraction * kWidth);
    for (int i = 0; i < kWidth; ++i) bar[i] = i < filled ? '#' : '-';
    bar[kWidth] = '\0';
    std::fprintf(stderr, "\r%-10s [%s] %5.1f%%  %s elapsed, %s left ", mLabel.c_str(), bar, fraction * 100.0,
                 FormatClock(elapsed).c_str(), left.c_str());
    std::fflush(stderr);
    mShown = true;
}

void ProgressBar::Finish()
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    if (mShown) std::fputc('\n', stderr);
    mShown = false;
    // With the label gone, a later Show of the same stage restarts its clock.
    mLabel.clear();
}

ProgressTicker::ProgressTicker(ProgressBar& progress) : mProgress(progress)
{
    if (!progress.Enabled()) return;
    mThread = std::thread(
        [this]
        {
            std::unique_lock<std::mutex> lock(mMutex);
            // A timeout returns false and redraws; mStop ends the loop without another draw.
            while (!mWake.wait_for(lock, std::chrono::milliseconds(500), [this] { return mStop; }))
                mProgress.Redraw();
        });
}

void ProgressTicker::Stop()
{
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mStop = true;
    }
    mWake.notify_all();
    // Not joinable when the bar is off or Stop has already run, so the destructor may call it
    // again.
    if (mThread.joinable()) mThread.join();
}

} // namespace zorvelt

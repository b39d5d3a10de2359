/*
 * Composes clicks, drags and waits from the virtual MoveMouse, MouseButton and Pump of the
 * platform's window.
 */
#include "tools/hosting/HostWindow.h"

#include <chrono>
#include <thread>

namespace hosting
{

void HostWindow::Click(int x, int y, int button, KeyModifiers mods)
{
    MoveMouse(x, y, mods);
    MouseButton(x, y, button, true, mods);
    MouseButton(x, y, button, false, mods);
}

void HostWindow::Drag(int x0, int y0, int x1, int y1, int steps, KeyModifiers mods)
{
    MoveMouse(x0, y0, mods);
    MouseButton(x0, y0, 1, true, mods);
    if (steps < 1) steps = 1;
    // Multiplying before dividing lands the last step exactly on the end: from 10 to 20 in 3 steps
    // x goes 13, 16, 20.
    for (int i = 1; i <= steps; ++i) MoveMouse(x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps, mods);
    MouseButton(x1, y1, 1, false, mods);
}

DropAnswer HostWindow::DropUriList(int, int, const std::string&, const std::vector<std::string>&)
{
    return DropAnswer();
}

bool HostWindow::PumpUntil(const std::function<bool()>& condition, int rounds)
{
    for (int i = 0; i < rounds; ++i)
    {
        Pump();
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Catches a condition met during the last sleep; with no rounds it is the only test.
    return condition();
}

void HostWindow::Settle(int rounds)
{
    for (int i = 0; i < rounds; ++i) Pump();
}

} // namespace hosting

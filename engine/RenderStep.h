#pragma once
// The play position's move at one frame step: the wander choice and the five moves
// with their wraps and bounces. Free functions on plain values, so the instance's
// frame step and the tests share them. Audio thread, instance lock held.

#include "engine/EngineSizes.h"
#include "engine/Random.h"

#include <cmath>
#include <cstdint>

enum EMove : int32_t
{
    kMoveForward = 0,
    kMoveReverse = 1,
    kMoveForwardReverse = 2,
};

struct WanderSettings
{
    bool enabled = false;
    double factor = 0.0;     // chance per frame step that an excursion starts
    double timeMs = 0.0;     // length of an excursion
    double preference = 0.5; // chance that an excursion goes forward
};

// Duration of one hop in milliseconds at the host's last announced rate (the engine
// rate while the host has announced none).
inline double HopMilliseconds(double hostRate, double engineRate)
{
    const double rate = hostRate > 0.0 ? hostRate : engineRate;
    return rate > 0.0 ? kHop * 1000.0 / rate : 0.0;
}

// Frame steps an excursion lasts beyond its first: the wander time in hops, rounded half up.
inline int32_t WanderSteps(double timeMs, double hopMs)
{
    if (!(hopMs > 0.0)) return 0;
    const double steps = std::trunc(timeMs / hopMs + 0.5);
    if (!(steps > 0.0)) return 0;
    return steps < 2147483647.0 ? static_cast<int32_t>(steps) : 2147483647;
}

// Chooses the move of one frame step: the running excursion's direction, a new
// excursion (two draws), or the playback direction (one draw while wander is enabled).
inline int32_t ChooseMove(int32_t direction, int32_t travelDirection, int32_t& wanderCounter,
                          const WanderSettings& wander, double hopMs, uint32_t& randomZ, uint32_t& randomW)
{
    if (wanderCounter > 0)
    {
        --wanderCounter;
        return travelDirection;
    }
    if (!wander.enabled) return direction;
    const double u1 = MwcUniform(randomZ, randomW);
    if (!(u1 < wander.factor)) return direction;
    // The counter is not decremented here: the excursion covers counter + 1 steps.
    wanderCounter = WanderSteps(wander.timeMs, hopMs);
    const double u2 = MwcUniform(randomZ, randomW);
    return u2 <= wander.preference ? kMoveForward : kMoveReverse;
}

// Moves p by the rate r inside the region [s, e). Returns true when the move wrapped
// or bounced, i.e. the synthesis phases must restart before the next frame.
inline bool MovePosition(int32_t move, double rate, int32_t s, int32_t e, double& p, int32_t& travelDirection)
{
    switch (move)
    {
    case kMoveForward:
        travelDirection = 0;
        p = p + rate;
        if (p >= e)
        {
            p = p - (e - s); // the overshoot carries over
            return true;
        }
        return false;
    case kMoveReverse:
        travelDirection = 1;
        p = p - rate;
        if (p < s)
        {
            p = p + (e - s);
            return true;
        }
        return false;
    case kMoveForwardReverse:
        if (travelDirection == 1)
        {
            p = p - rate;
            if (p < s)
            {
                p = s + 1;
                travelDirection = 0;
                return true;
            }
            return false;
        }
        p = p + rate;
        if (p >= e)
        {
            p = e - 1;
            travelDirection = 1;
            return true;
        }
        return false;
    default:
        return false;
    }
}

// Frame index, fraction and the following frame for a position, kept inside a list
// of `count` frames (count > 0): below the list reads frame 0, at or past its end the last frame.
struct FrameSpot
{
    int32_t i = 0;
    int32_t j = 0;
    double f = 0.0;
};

inline FrameSpot LocateFrame(double p, int32_t count)
{
    FrameSpot spot;
    if (!(p >= 0.0)) return spot; // also a NaN
    if (!(p < static_cast<double>(count)))
    {
        spot.i = spot.j = count - 1;
        return spot;
    }
    spot.i = static_cast<int32_t>(p);
    spot.f = p - spot.i;
    spot.j = spot.i + 1 < count ? spot.i + 1 : spot.i;
    return spot;
}

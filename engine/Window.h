/*
 * Holds one table of doubles together with the kind, length and parameter that describe it. Make
 * takes those three values, while Scale and Normalise work on the object without them. A reader
 * pairs Samples with Length, because Capacity reports the buffer's room and not the table's
 * length.
 */
#pragma once
// Window functions by kind, length and one shape parameter.

#include "engine/Containers.h"

#include <cstdint>

class Window
{
public:
    enum Kind : int32_t
    {
        kRectangular = 0,
        kTriangle = 1,
        kRisingRamp = 2,
        kFallingRamp = 3,
        kHann = 4,
        kHamming = 5,
        kTukey = 6,
        kGaussian = 7,
        kTrapezoid = 8,
        kExponentialRise = 9,
        kExponentialFall = 10,
        kWeibull = 11,
        kTwoSidedExponential = 12,
        kHannPeriodic = 13,
        kPowerParabola = 14,
    };

    Window(); // a 4-point rectangular window
    virtual ~Window() = default;
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    void Make(int32_t length, int32_t kind, double parameter);
    void Scale(double x);
    void Normalise();

    const double* Samples() const { return mSamples.data; }
    int32_t Length() const { return mLength; }
    // Shares its name with the enum and hides it, so the type has to be written as enum
    // Window::Kind.
    int32_t Kind() const { return mKind; }
    double Parameter() const { return mParameter; }
    int32_t Capacity() const { return mSamples.capacity; }

private:
    int32_t mKind = 0;
    int32_t mLength = 0;
    ResizableBuffer mSamples;
    double mParameter = 0.0;
};

#pragma once
// The start-up ramp, the output meter followers, their readings, the rate needle
// and the decibel gain record.

#include <cmath>

// One-pole gain ramp; the render path advances it once per output sample.
struct OnePoleRamp
{
    double step = 0.0;
    double coefficient = 0.0;
    double value = 0.0;
    double sampleRate = 44100.0;
    double time = 0.5;

    // c = e^(-6.91 / n), n = time * rate samples (1 when not positive): -60 dB after n updates.
    static double Coefficient(double seconds, double rate)
    {
        double n = seconds * rate;
        if (!(n > 0.0)) n = 1.0;
        return std::exp(-6.91 / n);
    }
    void Setup(double seconds, double rate)
    {
        time = seconds;
        sampleRate = rate;
        coefficient = Coefficient(time, sampleRate);
        step = 1.0 - coefficient;
        value = 0.0;
    }
    double Advance()
    {
        value = coefficient * value + step;
        return value;
    }
    void Reset() { value = 0.0; }
};

// Mean-square follower of one output channel.
struct MeterFollower
{
    double timeMs = 300.0;
    double sampleRate = 44100.0;
    double coefficient = 0.0;
    double meanSquare = 0.0;

    void Setup(double rate)
    {
        sampleRate = rate;
        double n = timeMs * 0.001 * sampleRate;
        if (!(n > 0.0)) n = 1.0;
        coefficient = std::exp(-6.91 / n);
        meanSquare = 0.0;
    }
    void Feed(double y)
    {
        const double y2 = y * y;
        meanSquare = (meanSquare - y2) * coefficient + y2;
    }
};

// Gain record behind the top of the "Level" range.
struct DecibelGain
{
    double decibels = 6.0;
    double gain = std::exp(6.0 * 0.1151292546497);

    void Set(double db)
    {
        decibels = db;
        gain = std::exp(db * 0.1151292546497); // ln(10) / 20
    }
};

// Meter position from a mean square: -60 dB -> 0, 0 dB -> 1, louder above 1;
// a minimum deflection of 0.02 between -90 and -60 dB, nothing below.
inline double MeterReading(double meanSquare)
{
    if (!(meanSquare > 0.0)) return 0.0;
    const double level = 10.0 * std::log10(meanSquare);
    if (level <= -90.0) return 0.0;
    if (level <= -60.0) return 0.02;
    return (level + 60.0) / 60.0;
}

// Rate needle: 0 at normal speed, 1 at the slowest rate of the range.
inline double RateNeedle(double rate, bool extremeRange)
{
    const double k = extremeRange ? 9.0 : 3.0;
    return std::log10(1.0 / rate) / k;
}

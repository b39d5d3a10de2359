#pragma once
// The parameter table: one static row per defined parameter, binding its index to
// its definition and its reaction. Parameters without a row are placeholders.

#include "plugin/Zorvelt.h"

#include <cstdint>

enum EParamKind : int32_t
{
    kKindDouble = 0,
    kKindEnum = 2,
    kKindBool = 3,
};

struct ParameterRow
{
    const char* name;
    int32_t index;
    Zorvelt::Reaction reaction;
    int32_t kind;
    // kind double
    double defaultValue;
    double minValue;
    double maxValue;
    double step;
    // kind enumeration
    int32_t enumDefault;
    int32_t enumCount;
    const char* const* enumLabels;
    // kind boolean
    int32_t boolDefault;
};

constexpr int32_t kParameterRowCount = 44;
extern const ParameterRow kParameterRows[kParameterRowCount];

// "Level" default: unity gain, sqrt(10^(0/20) / 10^(6/20)).
constexpr double kLevelDefault = 0.70794578438413791;

// Inner width of the "Sample Waveform" display, in pixels (MaxZoom).
constexpr double kWaveformInnerWidth = 498.0;

// Readout texts, formatted into a fixed buffer (no allocation).
struct ReadoutText
{
    char text[40];
};
ReadoutText LevelReadout(double gain);       // "%.2lf dB" of 20 log10(gain); "-oo  dB" at 1e-8 or less
ReadoutText RateReadout(double rate);        // "%.2lf x" of 1 / rate
ReadoutText BlurReadout(double milliseconds); // "%.1lf ms"
ReadoutText PitchReadout(double ratio);      // "%.2lf" of 12 log2(ratio), in semitones
constexpr const char* kReadoutDisabled = "---";

// Pitch ratio from the "Pitch" value: semitone steps toward zero, otherwise linear in
// each half (-1 one octave down, +1 one octave up).
double PitchRatio(double pitchValue, bool semitones);

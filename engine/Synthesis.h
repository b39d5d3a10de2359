#pragma once
// Phase-vocoder resynthesis of one output hop from a channel's analysis frames,
// as a free-standing kernel: the instance (engine/Synthesis.cpp) feeds it its frame
// lists, settings, buffers and random generator words, and tests feed it hand-made
// frames. Audio thread, instance lock held; allocates nothing.

#include "engine/EngineSizes.h"
#include "engine/Fft.h"
#include "engine/Random.h"

#include <cstdint>

// Phase a sinusoid centred on bin 1 gains in one hop (2 pi H / N), and its inverse
// scale that turns a phase deviation per hop into a bin offset (N / (2 pi H)).
constexpr double kExpectedAdvance = 3.14159265358979323846 / 2.0;
constexpr double kFrequencyScale = 2.0 / 3.14159265358979323846;

// sin and cos of every x[k], k < count. Within |x| <= kSinCosFastLimit a polynomial
// with a three-part reduction by pi/2 (absolute error within 2.5e-16 of the true
// values); beyond it, and for non-finite values, the C library's sin and cos. The
// synthesis' vector lanes compute exactly these numbers.
constexpr double kSinCosFastLimit = 1.6e6;
void SinCosArray(const double* x, double* sine, double* cosine, int32_t count);
// One value, with the same arithmetic as the array form.
void SinCos(double x, double& sine, double& cosine);
// A frame's phase increments from its phases and its predecessor's: pairs[k].im =
// PhaseWrap(phases[k] - previous[k]) for k < count, the magnitudes left as they are; the
// vector lanes give PhaseWrap's bits.
void WrapPhaseIncrements(const double* phases, const double* previous, Complex* pairs, int32_t count);

struct SynthesisVoice
{
    bool enabled = false;
    double ratio = 0.0; // pitch ratio of the voice; <= 0 or non-finite adds nothing
    double level = 1.0;
};

// Source bin trunc(k / ratio) of every output bin k the voice reaches. Rebuilt only
// when the ratio changes, so the per-hop work is a lookup instead of a division.
struct SynthesisVoiceMap
{
    double ratio = 0.0;
    bool built = false;
    int32_t reach = -1; // last output bin whose source bin is <= the top bin; -1: none
    bool identity = false; // source[k] == k for every reached bin (ratio 1)
    int32_t source[kBinCount] = {};

    void Update(double newRatio);
};

// Fixed-size scratch storage of the kernel, one per instance (nothing is allocated per call).
struct SynthesisScratch
{
    SynthesisVoiceMap voiceMaps[3];
    uint32_t draws[2 * kBinCount + 8]; // the generator results of one call, two per bin
    int32_t picks[kBinCount + 8];      // the frame each bin is taken from
};

// What one call reads besides the frames.
struct SynthesisSettings
{
    int32_t i = 0;          // frame index at the play position
    int32_t j = 0;          // i + 1, or i at the last frame
    double f = 0.0;         // fraction of the play position between frames i and j
    double contour = 0.0;   // shaped transient contour at the play position, 0 ... 1
    double blurNominal = 0; // ms
    double blurTransient = 0;
    double hopMs = 0.0;     // duration of one hop at the host's sample rate
    bool pure = false;      // interpolate between i and j instead of the random choice
    SynthesisVoice voices[3];
    // The most frames the blur window may span: what a frame source can make readable for
    // one hop. Only a source sized for a lower rate than the host's ever narrows the window.
    int32_t windowLimit = 2147483647;
};

// The frames one hop reads of a list of frameCount frames: i and j kept inside the list,
// and the span first ... last the source bins come from, the blur window i ... i + n - 1
// or, with "Pure", i and j. An empty list reads nothing (first > last). The kernel and
// whoever makes its frames readable beforehand take the span from here.
struct HopFrames
{
    int32_t i = 0;
    int32_t j = 0;
    int32_t first = 0;
    int32_t last = -1;
};
HopFrames HopFrameRange(const SynthesisSettings& settings, int32_t frameCount);

// Work storage shared by both channels, overwritten by every call.
struct SynthesisWork
{
    double* magnitude = nullptr;        // kBinCount
    double* frequency = nullptr;        // kBinCount
    double* summedMagnitude = nullptr;  // kBinCount + 1
    double* chosenFrequency = nullptr;  // kBinCount + 1
    double* loudestMagnitude = nullptr; // kBinCount + 1
    Complex* spectrum = nullptr;    // kAnalysisSize (not written: the spectrum goes straight to `inverse`)
    Complex* inverse = nullptr;     // kAnalysisSize: the spectrum of bins 0 ... top, then its transform
    const double* window = nullptr; // kAnalysisSize synthesis window
    FftTables* tables = nullptr;
    SynthesisScratch* scratch = nullptr;
};

// One channel's state.
struct SynthesisChannel
{
    double* phase = nullptr;      // kBinCount accumulators, never wrapped
    double* overlapAdd = nullptr; // 2 * kAnalysisSize; entries from kAnalysisSize on stay 0
    double* outputHop = nullptr;  // kHop
};

// One hop from frames[0 ... frameCount - 1] (each with kBinCount {magnitude,
// phase increment} pairs): source bins (interpolated or randomly chosen, two draws
// per bin in bin order), true frequencies, the three voices, phase accumulation,
// inverse transform, windowed overlap-add, output hop, shift. i and j are kept inside
// the list; an empty list, or a missing or short frame in the frames read, gives a
// silent source spectrum without draws (the overlap-add tail still plays out).
void SynthesizeHop(const WdlFft* const* frames, int32_t frameCount, const SynthesisSettings& settings,
                   SynthesisWork& work, const SynthesisChannel& channel, uint32_t& randomZ, uint32_t& randomW);

// The instruction set the vector loops run on: the best the processor has, unless a
// test chose another. Every path gives the same numbers bit for bit.
enum class SynthesisPath : int32_t
{
    kPlain = 0,
    kSse2 = 1,
    kAvx2 = 2,
};
SynthesisPath ActiveSynthesisPath();
bool SynthesisPathAvailable(SynthesisPath path);
// For tests: switches every instance to that path; false (nothing changes) when unavailable.
bool UseSynthesisPath(SynthesisPath path);

// Number of frames the blur window spans: trunc(blur / hopMs), at least 1, at most
// `limit` (a window never needs more frames than the list has).
int32_t BlurFrameCount(double blurMs, double hopMs, int32_t limit);

/*
 * Turns analysis frames of per-bin magnitude and phase increment into one hop of output samples
 * per call. SynthesizeHop picks the source bins (two frames interpolated, or a random frame per
 * bin), lets up to three voices remap them, advances each bin's running phase, transforms back and
 * overlap-adds into the channel's buffer. Its heavy loops come from a KernelSet held in gKernels:
 * plain scalar code, SSE2 or AVX2, chosen at start-up and replaceable through UseSynthesisPath.
 * The scalar loops finish the bins a vector loop leaves over, so a change to the arithmetic has to
 * be made in the scalar form and in both lane forms alike.
 */
#include "engine/Synthesis.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "engine/SimdLanes.h"

#if ZORVELT_LANES_SSE2
#define ZORVELT_SYNTHESIS_SSE2 1
// The AVX2 loops are compiled for that instruction set alone and run only when the
// processor reports it. Not on 64-bit Windows, where GCC cannot align the stack for
// 32-byte spills.
#if ZORVELT_LANES_AVX && !defined(_WIN64)
#define ZORVELT_SYNTHESIS_AVX2 1
#endif
#endif

namespace
{
constexpr double kPi = 3.14159265358979323846;
constexpr int32_t N = kAnalysisSize;
constexpr int32_t H = kHop;
constexpr int32_t B = kTopBin;

// Reduction by pi/2 in three parts of 33 bits each: q * part is exact while |q| < 2^20,
// which kSinCosFastLimit keeps (1.6e6 / (pi/2) < 2^20).
constexpr double kTwoOverPi = 6.36619772367581382433e-01;
constexpr double kPio2Part1 = 1.57079632673412561417e+00;
constexpr double kPio2Part2 = 6.07710050630396597660e-11;
constexpr double kPio2Part3 = 2.02226624871116645580e-21;
// Adding and subtracting 1.5 * 2^52 rounds to the nearest integer and leaves that
// integer in the low mantissa bits.
constexpr double kRoundMagic = 6755399441055744.0;
// Minimax polynomials of sin and cos on [-pi/4, pi/4].
constexpr double S1 = -1.66666666666666324348e-01;
constexpr double S2 = 8.33333333332248946124e-03;
constexpr double S3 = -1.98412698298579493134e-04;
constexpr double S4 = 2.75573137070700676789e-06;
constexpr double S5 = -2.50507602534068634195e-08;
constexpr double S6 = 1.58969099521155010221e-10;
constexpr double C1 = 4.16666666666666019037e-02;
constexpr double C2 = -1.38888888888741095749e-03;
constexpr double C3 = 2.48015872894767294178e-05;
constexpr double C4 = -2.75573143513906633035e-07;
constexpr double C5 = 2.08757232129817482790e-09;
constexpr double C6 = -1.13596475577881948265e-11;
// Lanes whose |x / pi| stays below this convert to 32-bit integers exactly.
constexpr double kWrapLaneLimit = 2147483646.0;
// Lanes beyond this take the library's sin and cos.
constexpr double kSinCosLaneLimit = kSinCosFastLimit;
// Named so that the lane code can take them as constants in memory.
constexpr double kSignBit = -0.0;
constexpr double kHalf = 0.5;
constexpr double kOne = 1.0;
// Undoes the top-bit flip used when unsigned draws go through a signed conversion.
constexpr double kTwoTo31 = 2147483648.0;

// ---------------------------------------------------------------------------
// Scalar forms: the plain path, the tails of the vector loops, and the reference
// every vector lane reproduces operation for operation.

inline void SinCosPolynomial(double x, double& sine, double& cosine)
{
    // Splits x into q quarter turns plus a remainder r of at most about pi/4. For x = 2.0, x *
    // 2/pi is 1.273, so q = 1 and r = 0.429; quadrant 1 then returns sine = cos(r) = 0.909 and
    // cosine = -sin(r) = -0.416.
    const double t = x * kTwoOverPi + kRoundMagic;
    const double q = t - kRoundMagic;
    // The parts are subtracted largest first, so that x and q * kPio2Part1 cancel before the small
    // corrections come in. Merging the three steps into one product would lose the low bits of r.
    double r = x - q * kPio2Part1;
    r = r - q * kPio2Part2;
    r = r - q * kPio2Part3;
    const double z = r * r;
    const double v = z * r;
    const double sp = S2 + z * (S3 + z * (S4 + z * (S5 + z * S6)));
    const double s = r + v * (S1 + z * sp);
    const double cp = z * (C1 + z * (C2 + z * (C3 + z * (C4 + z * (C5 + z * C6)))));
    const double hz = 0.5 * z;
    const double w = 1.0 - hz;
    // 1 - z/2 loses low bits when it is rounded into w; (1 - w) - hz recovers that error and is
    // added back together with the small polynomial term. Simplifying the expression algebraically
    // would drop the correction.
    const double c = w + (((1.0 - w) - hz) + z * cp);
    // The mask also works for negative q in two's complement: q = -1 gives 3, the quadrant where
    // sine is -cos(r) and cosine is sin(r).
    switch (static_cast<int64_t>(q) & 3)
    {
    case 0: sine = s; cosine = c; break;
    case 1: sine = c; cosine = -s; break;
    case 2: sine = -s; cosine = -c; break;
    default: sine = -c; cosine = s; break;
    }
}

// In a frame's bins re holds the magnitude and im the phase increment over a hop. Both are blended
// linearly, f = 0 giving frame a and f = 1 frame b, and the blended increment is then turned into
// a frequency counted in bins.
void InterpolatedSourceScalar(int32_t from, const Complex* a, const Complex* b, double f, double* magnitude,
                              double* frequency)
{
    const double g = 1.0 - f;
    for (int32_t k = from; k < kBinCount; ++k)
    {
        const double m = g * a[k].re + f * b[k].re;
        const double p = g * a[k].im + f * b[k].im;
        const double kd = static_cast<double>(k);
        // Bin k is expected to advance by k * kExpectedAdvance in a hop. Only the wrapped
        // deviation from that says how far the real frequency lies from the bin's centre, so the
        // expected part has to come off before the wrap.
        const double d = PhaseWrap(p - kd * kExpectedAdvance);
        magnitude[k] = m;
        frequency[k] = kd + d * kFrequencyScale;
    }
}

// Works in place: frequency holds phase increments on entry and frequencies in bins on return, so
// running it twice over the same bins corrupts them.
void FrequenciesFromIncrementsScalar(int32_t from, double* frequency)
{
    for (int32_t k = from; k < kBinCount; ++k)
    {
        const double kd = static_cast<double>(k);
        const double d = PhaseWrap(frequency[k] - kd * kExpectedAdvance);
        frequency[k] = kd + d * kFrequencyScale;
    }
}

// Writes only the im half of each pair; the magnitude already in re stays as it was.
void WrapIncrementsScalar(int32_t from, const double* phases, const double* previous, Complex* pairs, int32_t count)
{
    for (int32_t k = from; k < count; ++k) pairs[k].im = PhaseWrap(phases[k] - previous[k]);
}

// Adds one voice to the bins it reaches, map.reach included; a reach of -1 makes the loop do
// nothing. Magnitudes add up over the voices, but the frequency comes from the loudest
// contribution alone.
void AddVoiceScalar(int32_t from, const SynthesisVoiceMap& map, double ratio, double level, const double* magnitude,
                    const double* frequency, double* summed, double* chosen, double* loudest)
{
    for (int32_t k = from; k <= map.reach; ++k)
    {
        const int32_t s = map.source[k];
        const double m = magnitude[s] * level;
        summed[k] += m;
        // The strict comparison keeps the earlier voice on a tie and leaves chosen at 0 where the
        // contributions are silent. Contributions of 0.5, 0.5 and 0.7 sum to 1.7: the first sets
        // the frequency, the second does not replace it and the third does.
        if (m > loudest[k])
        {
            loudest[k] = m;
            chosen[k] = frequency[s] * ratio;
        }
    }
}

void AccumulatePhasesScalar(int32_t from, const double* summed, const double* chosen, double* phase,
                            Complex* spectrum)
{
    for (int32_t k = from; k < kBinCount; ++k)
    {
        // Only the hop's advance is wrapped, not the running phase, which can therefore grow from
        // hop to hop. That is why the sine and cosine below need a path for large arguments.
        phase[k] += PhaseWrap(kExpectedAdvance * chosen[k]);
        double s, c;
        SinCos(phase[k], s, c);
        spectrum[k].re = summed[k] * c;
        spectrum[k].im = summed[k] * s;
    }
}

// The blur's frame for each bin from its two draws: a = i + trunc(u1 * (upper - i + 1))
// kept at most upper, b = min(a + 1, upper), b when u2 < f.
void PickFramesScalar(int32_t from, const uint32_t* draws, int32_t i, int32_t upper, double f, int32_t* picks)
{
    // The number of frames in the window, both ends counted. With i = 10 and upper = 13 it is 4,
    // so u1 = 0.6 gives a = 10 + 2 = 12 and b = 13.
    const double span = static_cast<double>(upper - i + 1);
    for (int32_t k = from; k < kBinCount; ++k)
    {
        const double u1 = static_cast<double>(draws[2 * k]) * kMwcUniformScale;
        int32_t a = i + static_cast<int32_t>(u1 * span);
        // Keeps the index inside the frames already checked, even if the scaled draw should reach
        // 1.
        a = a > upper ? upper : a;
        // At the window's last frame b equals a, so f has no effect there and no frame past upper
        // is read.
        const int32_t b = a + 1 < upper ? a + 1 : upper;
        const double u2 = static_cast<double>(draws[2 * k + 1]) * kMwcUniformScale;
        picks[k] = u2 < f ? b : a;
    }
}

// Emits the first H samples, moves the rest down by H and refills the top. The loops must run in
// this order, because the second overwrites the entries the first one reads; within the second,
// each read is H ahead of the write, so going upwards is correct. The last loop reads up to acc[N
// + H - 1], so acc needs N + H entries.
void OverlapAddScalar(const Complex* y, const double* window, double* acc, double* hop)
{
    for (int32_t n = 0; n < H; ++n) hop[n] = acc[n] + window[n] * y[n].re;
    for (int32_t n = H; n < N; ++n) acc[n - H] = acc[n] + window[n] * y[n].re;
    for (int32_t n = N - H; n < N; ++n) acc[n] = acc[n + H];
}

// Magnitude and increment of bins from ... to - 1, each from its picked frame.
inline void GatherPicked(int32_t from, int32_t to, const WdlFft* const* frames, const int32_t* picks,
                         double* magnitude, double* frequency)
{
    // The source row changes from bin to bin while the column stays k: each bin keeps its own
    // position in the spectrum and only the moment it is taken from varies.
    for (int32_t k = from; k < to; ++k)
    {
        const Complex& bin = frames[picks[k]]->Data()[k];
        magnitude[k] = bin.re;
        frequency[k] = bin.im;
    }
}

// The loops of one instruction set.
struct KernelSet
{
    // Reported by ActiveSynthesisPath, so it has to name the set it is stored in.
    SynthesisPath path;
    void (*interpolatedSource)(const Complex* a, const Complex* b, double f, double* magnitude, double* frequency);
    // In place: increments in, frequencies out.
    void (*frequenciesFromIncrements)(double* frequency);
    void (*wrapIncrements)(const double* phases, const double* previous, Complex* pairs, int32_t count);
    void (*addVoice)(const SynthesisVoiceMap& map, double ratio, double level, const double* magnitude,
                     const double* frequency, double* summed, double* chosen, double* loudest);
    void (*accumulatePhases)(const double* summed, const double* chosen, double* phase, Complex* spectrum);
    // Writes the hop and shifts acc in one pass; it must be called exactly once per channel and
    // hop.
    void (*overlapAdd)(const Complex* y, const double* window, double* acc, double* hop);
    // Takes its draws from the caller's generator state and writes the advanced state back, so
    // successive calls continue one sequence. Every index from i to upper must be a usable frame.
    void (*randomSource)(const WdlFft* const* frames, int32_t i, int32_t upper, double f, double* magnitude,
                         double* frequency, SynthesisScratch& scratch, uint32_t& randomZ, uint32_t& randomW);
};

namespace plain
{
void InterpolatedSource(const Complex* a, const Complex* b, double f, double* magnitude, double* frequency)
{
    InterpolatedSourceScalar(0, a, b, f, magnitude, frequency);
}
void FrequenciesFromIncrements(double* frequency) { FrequenciesFromIncrementsScalar(0, frequency); }
void WrapIncrements(const double* phases, const double* previous, Complex* pairs, int32_t count)
{
    WrapIncrementsScalar(0, phases, previous, pairs, count);
}
void AddVoice(const SynthesisVoiceMap& map, double ratio, double level, const double* magnitude,
              const double* frequency, double* summed, double* chosen, double* loudest)
{
    AddVoiceScalar(0, map, ratio, level, magnitude, frequency, summed, chosen, loudest);
}
void AccumulatePhases(const double* summed, const double* chosen, double* phase, Complex* spectrum)
{
    AccumulatePhasesScalar(0, summed, chosen, phase, spectrum);
}
// The generator runs alone first, then the choices and the loads, which no longer wait for it.
void RandomSource(const WdlFft* const* frames, int32_t i, int32_t upper, double f, double* magnitude,
                  double* frequency, SynthesisScratch& scratch, uint32_t& randomZ, uint32_t& randomW)
{
    // Local copies let the generator state stay in registers: draws has the same element type as
    // the state, so through the references each store could alias it.
    uint32_t z = randomZ;
    uint32_t w = randomW;
    uint32_t* const draws = scratch.draws;
    // Two draws per bin are taken whatever the window's size, so the generator moves on by the
    // same amount even when the window is a single frame.
    for (int32_t d = 0; d < 2 * kBinCount; ++d) draws[d] = MwcNext(z, w);
    randomZ = z;
    randomW = w;
    int32_t* const picks = scratch.picks;
    PickFramesScalar(0, draws, i, upper, f, picks);
    GatherPicked(0, kBinCount, frames, picks, magnitude, frequency);
    // GatherPicked left raw increments in frequency; this turns them into frequencies, as the
    // interpolated source does in its own loop.
    FrequenciesFromIncrementsScalar(0, frequency);
}
// The scalar overlap-add goes in directly, since it takes no start index and so needs no wrapper.
constexpr KernelSet kKernels{SynthesisPath::kPlain, InterpolatedSource, FrequenciesFromIncrements, WrapIncrements, AddVoice,
                             AccumulatePhases, OverlapAddScalar, RandomSource};
} // namespace plain

// The full functions of one vector path: the lane loops, then the scalar tails.
#define ZORVELT_SYNTHESIS_PATH_FUNCTIONS                                                                          \
    void InterpolatedSource(const Complex* a, const Complex* b, double f, double* magnitude, double* frequency)  \
    {                                                                                                             \
        InterpolatedSourceScalar(InterpolatedSourceLanes(a, b, f, magnitude, frequency), a, b, f, magnitude,      \
                                 frequency);                                                                      \
    }                                                                                                             \
    void FrequenciesFromIncrements(double* frequency)                                                             \
    {                                                                                                             \
        FrequenciesFromIncrementsScalar(FrequenciesFromIncrementsLanes(frequency), frequency);                    \
    }                                                                                                             \
    void WrapIncrements(const double* phases, const double* previous, Complex* pairs, int32_t count)              \
    {                                                                                                             \
        WrapIncrementsScalar(WrapIncrementsLanes(phases, previous, pairs, count), phases, previous, pairs, count); \
    }                                                                                                             \
    void AddVoice(const SynthesisVoiceMap& map, double ratio, double level, const double* magnitude,              \
                  const double* frequency, double* summed, double* chosen, double* loudest)                       \
    {                                                                                                             \
        const int32_t from = AddVoiceLanes(map, ratio, level, magnitude, frequency, summed, chosen, loudest);     \
        AddVoiceScalar(from, map, ratio, level, magnitude, frequency, summed, chosen, loudest);                   \
    }                                                                                                             \
    void AccumulatePhases(const double* summed, const double* chosen, double* phase, Complex* spectrum)          \
    {                                                                                                             \
        AccumulatePhasesScalar(AccumulatePhasesLanes(summed, chosen, phase, spectrum), summed, chosen, phase,     \
                               spectrum);                                                                         \
    }                                                                                                             \
    void OverlapAdd(const Complex* y, const double* window, double* acc, double* hop)                            \
    {                                                                                                             \
        OverlapAddLanes(y, window, acc, hop);                                                                     \
    }                                                                                                             \
    void RandomSource(const WdlFft* const* frames, int32_t i, int32_t upper, double f, double* magnitude,        \
                      double* frequency, SynthesisScratch& scratch, uint32_t& randomZ, uint32_t& randomW)         \
    {                                                                                                             \
        RandomSourceLanes(frames, i, upper, f, magnitude, frequency, scratch, randomZ, randomW);                  \
    }

#if ZORVELT_SYNTHESIS_SSE2
namespace sse2
{
using namespace lanes::sse2;
constexpr int kLanes = 2;
// A constant in both lanes, read from memory by each use. Left to itself the compiler
// builds these from one double and a shuffle each time, and the shuffles of the sine
// and cosine loop then queue on the one port that also does its other shuffles.
template <const double& X>
inline V Splat()
{
    // The template parameter is a reference to the constant, so each constant gets its own static
    // pair. The alignment is required by the aligned loads below, which fault on other addresses.
    alignas(16) static constexpr double pair[2] = {X, X};
#if defined(__GNUC__)
    V v;
    // The braces hold the AT&T and the Intel operand order, and the compiler emits the one for the
    // assembler syntax in use.
    __asm__("movapd {%1, %0|%0, %1}" : "=x"(v) : "m"(*reinterpret_cast<const V*>(pair)));
    return v;
#else
    return _mm_load_pd(pair);
#endif
}
// _mm_set_pd takes the high lane first, so the lanes are k and k + 1 in memory order.
inline V Indices(int32_t k) { return _mm_add_pd(_mm_set1_pd(static_cast<double>(k)), _mm_set_pd(1.0, 0.0)); }
template <const double& Limit>
inline bool AllBelow(V x)
{
    // Clearing the sign bit gives the absolute value. A NaN lane compares false, so one NaN or one
    // large value makes the whole group fail the test.
    return _mm_movemask_pd(_mm_cmplt_pd(_mm_andnot_pd(Splat<kSignBit>(), x), Splat<Limit>())) == 3;
}
inline V Greater(V a, V b) { return _mm_cmpgt_pd(a, b); }
// The mask must be all ones or all zeros in each lane, as the comparisons produce it.
inline V Select(V mask, V a, V b) { return _mm_or_pd(_mm_and_pd(mask, a), _mm_andnot_pd(mask, b)); }
inline V Gather(const double* base, const int32_t* index) { return _mm_set_pd(base[index[1]], base[index[0]]); }
inline void LoadPairs(const Complex* bins, V& first, V& second)
{
    const V a = _mm_loadu_pd(&bins[0].re);
    const V b = _mm_loadu_pd(&bins[1].re);
    // {re0, im0} and {re1, im1} become {re0, re1} and {im0, im1}; StorePairs does the reverse.
    first = _mm_unpacklo_pd(a, b);
    second = _mm_unpackhi_pd(a, b);
}
inline void StorePairs(Complex* bins, V re, V im)
{
    _mm_storeu_pd(&bins[0].re, _mm_unpacklo_pd(re, im));
    _mm_storeu_pd(&bins[1].re, _mm_unpackhi_pd(re, im));
}
// PhaseWrap per lane: q = trunc(y) moved away from zero when odd; x - q pi.
inline V WrapLanes(V x, V y)
{
    // y is the quotient x / pi. It must stay below kWrapLaneLimit in magnitude: the conversion to
    // 32-bit integers cannot hold more, and the limit leaves room for the step of one below. For y
    // = -3.4, x is -10.68, q goes from -3 to -4, and the result is -10.68 + 4 pi = 1.885.
    const __m128i one = _mm_set1_epi32(1);
    __m128i q = _mm_cvttpd_epi32(y);
    // All ones where q is odd, otherwise zero; the low bit test also holds for negative q.
    const __m128i odd = _mm_sub_epi32(_mm_setzero_si128(), _mm_and_si128(q, one));
    // The arithmetic shift gives -1 for negative q and 0 otherwise, and the OR with one turns that
    // into a step of -1 or +1.
    const __m128i away = _mm_or_si128(_mm_srai_epi32(q, 31), one);
    q = _mm_add_epi32(q, _mm_and_si128(odd, away));
    // A zero quotient keeps y's sign, as trunc gives it.
    const V qd = _mm_or_pd(_mm_cvtepi32_pd(q), _mm_and_pd(y, Splat<kSignBit>()));
    // q is even by now, so a whole number of full turns comes off and the remainder lies within
    // about pi of zero.
    return _mm_sub_pd(x, _mm_mul_pd(qd, Splat<kPi>()));
}
// SinCosPolynomial per lane.
inline void SinCosLanes(V x, V& sine, V& cosine)
{
    // Keeps the order of operations of the scalar polynomial, so that a bin gets the same value
    // from a lane as from the tail. Callers must keep |x| within kSinCosLaneLimit, since this
    // function does not fall back to the library.
    const V t = Add(Mul(x, Splat<kTwoOverPi>()), Splat<kRoundMagic>());
    const V q = Sub(t, Splat<kRoundMagic>());
    V r = Sub(x, Mul(q, Splat<kPio2Part1>()));
    r = Sub(r, Mul(q, Splat<kPio2Part2>()));
    r = Sub(r, Mul(q, Splat<kPio2Part3>()));
    const V z = Mul(r, r);
    const V v = Mul(z, r);
    V sp = Add(Splat<S5>(), Mul(z, Splat<S6>()));
    sp = Add(Splat<S4>(), Mul(z, sp));
    sp = Add(Splat<S3>(), Mul(z, sp));
    sp = Add(Splat<S2>(), Mul(z, sp));
    const V s = Add(r, Mul(v, Add(Splat<S1>(), Mul(z, sp))));
    V cp = Add(Splat<C5>(), Mul(z, Splat<C6>()));
    cp = Add(Splat<C4>(), Mul(z, cp));
    cp = Add(Splat<C3>(), Mul(z, cp));
    cp = Add(Splat<C2>(), Mul(z, cp));
    cp = Add(Splat<C1>(), Mul(z, cp));
    cp = Mul(z, cp);
    const V hz = Mul(Splat<kHalf>(), z);
    const V w = Sub(Splat<kOne>(), hz);
    const V c = Add(w, Add(Sub(Sub(Splat<kOne>(), w), hz), Mul(z, cp)));
    // Quadrant q mod 4 from the low mantissa bits of t.
    const __m128i n = _mm_castpd_si128(t);
    // Moves the lowest bit of q, which says whether sine and cosine trade places, to the top of
    // each 64-bit lane.
    const __m128i bit0 = _mm_slli_epi64(n, 63);
    // SSE2 has no 64-bit arithmetic shift, so the upper 32 bits of each lane are copied over both
    // halves and shifted by 31. That fills the whole lane, which Select needs.
    const V swap = _mm_castsi128_pd(_mm_srai_epi32(_mm_shuffle_epi32(bit0, _MM_SHUFFLE(3, 3, 1, 1)), 31));
    // Bit 1 of q becomes the sign bit: sine is negated in quadrants 2 and 3.
    const __m128i sineSign = _mm_slli_epi64(_mm_srli_epi64(n, 1), 63);
    // Bit 0 XOR bit 1 becomes the sign bit: cosine is negated in quadrants 1 and 2.
    const __m128i cosineSign = _mm_slli_epi64(_mm_xor_si128(n, _mm_srli_epi64(n, 1)), 63);
    sine = _mm_xor_pd(Select(swap, c, s), _mm_castsi128_pd(sineSign));
    cosine = _mm_xor_pd(Select(swap, s, c), _mm_castsi128_pd(cosineSign));
}
// Two bins: draws (u1, u2) of bin k and k + 1 -> their frames.
inline int32_t PickFramesLanes(const uint32_t* draws, int32_t i, int32_t upper, double f, int32_t* picks,
                               int32_t from, int32_t to)
{
    const V span = Set1(static_cast<double>(upper - i + 1));
    const __m128i flip = _mm_set1_epi32(static_cast<int32_t>(0x80000000u));
    const V half = Splat<kTwoTo31>();
    const __m128i vi = _mm_set1_epi32(i);
    const __m128i vu = _mm_set1_epi32(upper);
    const __m128i one = _mm_set1_epi32(1);
    int32_t k = from;
    for (; k + 2 <= to; k += 2)
    {
        // (u1 k, u2 k, u1 k+1, u2 k+1) -> u1 pair in the low half, u2 pair in the high half.
        const __m128i raw = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(draws + 2 * k)),
                                              _MM_SHUFFLE(3, 1, 2, 0));
        const __m128i biased = _mm_xor_si128(raw, flip); // unsigned to double, exactly
        // Flipping the top bit subtracts 2^31, which fits a signed conversion, and half adds it
        // back. A draw of 0xFFFFFFFF becomes 2147483647 and then 4294967295 before scaling.
        const V u1 = Mul(Add(_mm_cvtepi32_pd(biased), half), Splat<kMwcUniformScale>());
        const V u2 = Mul(Add(_mm_cvtepi32_pd(_mm_srli_si128(biased, 8)), half), Splat<kMwcUniformScale>());
        __m128i a = _mm_add_epi32(vi, _mm_cvttpd_epi32(Mul(u1, span)));
        // SSE2 has no minimum for signed 32-bit integers, so a compare and a masked merge stand in
        // for it, here and for b.
        __m128i over = _mm_cmpgt_epi32(a, vu);
        a = _mm_or_si128(_mm_and_si128(over, vu), _mm_andnot_si128(over, a));
        __m128i b = _mm_add_epi32(a, one);
        over = _mm_cmpgt_epi32(b, vu);
        b = _mm_or_si128(_mm_and_si128(over, vu), _mm_andnot_si128(over, b));
        // The comparison yields 64-bit masks; the shuffle packs one 32-bit half of each into the
        // low half, in line with the integer frame indices.
        const __m128i later = _mm_shuffle_epi32(_mm_castpd_si128(_mm_cmplt_pd(u2, Set1(f))), _MM_SHUFFLE(3, 1, 2, 0));
        const __m128i pick = _mm_or_si128(_mm_and_si128(later, b), _mm_andnot_si128(later, a));
        // Only the low 64 bits hold picks, so exactly two entries are written.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(picks + k), pick);
    }
    // The first bin not handled, where a caller has to carry on with the scalar form.
    return k;
}
#include "engine/SynthesisLanes.h"
// The include above is expanded in each vector namespace against that namespace's V and helpers,
// and it must come before this line: these wrappers call its lane loops and start the scalar tail
// at the bin each loop returns.
ZORVELT_SYNTHESIS_PATH_FUNCTIONS
constexpr KernelSet kKernels{SynthesisPath::kSse2, InterpolatedSource, FrequenciesFromIncrements, WrapIncrements, AddVoice,
                             AccumulatePhases, OverlapAdd, RandomSource};
} // namespace sse2
#endif

#if ZORVELT_SYNTHESIS_AVX2
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
namespace avx2
{
using namespace lanes::avx;
constexpr int kLanes = 4;
template <const double& X>
inline V Splat()
{
    return _mm256_set1_pd(X);
}
inline V Indices(int32_t k)
{
    // The lanes are k to k + 3 from low to high, as _mm256_set_pd lists the highest first.
    return _mm256_add_pd(_mm256_set1_pd(static_cast<double>(k)), _mm256_set_pd(3.0, 2.0, 1.0, 0.0));
}
template <const double& Limit>
inline bool AllBelow(V x)
{
    const V magnitude = _mm256_andnot_pd(_mm256_set1_pd(-0.0), x);
    return _mm256_movemask_pd(_mm256_cmp_pd(magnitude, _mm256_set1_pd(Limit), _CMP_LT_OQ)) == 0xF;
}
// The ordered comparison is false for a NaN lane, matching the scalar one.
inline V Greater(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_GT_OQ); }
// blendv returns its second operand where the mask's sign bit is set, hence the swapped arguments.
inline V Select(V mask, V a, V b) { return _mm256_blendv_pd(b, a, mask); }
inline V Gather(const double* base, const int32_t* index)
{
    // Four plain loads: faster than the gather instruction on the processors measured.
    return _mm256_set_pd(base[index[3]], base[index[2]], base[index[1]], base[index[0]]);
}
inline void LoadPairs(const Complex* bins, V& first, V& second)
{
    const V a = _mm256_loadu_pd(&bins[0].re);
    const V b = _mm256_loadu_pd(&bins[2].re);
    // AVX unpacks within each 128-bit half, so the real parts come out as bins 0, 2, 1, 3; the
    // permute puts them back in the order 0, 1, 2, 3.
    first = _mm256_permute4x64_pd(_mm256_unpacklo_pd(a, b), _MM_SHUFFLE(3, 1, 2, 0));
    second = _mm256_permute4x64_pd(_mm256_unpackhi_pd(a, b), _MM_SHUFFLE(3, 1, 2, 0));
}
inline void StorePairs(Complex* bins, V re, V im)
{
    // Here the halves hold bins 0 and 2 in lo and 1 and 3 in hi. The permutes then join the two
    // low halves into bins 0 and 1 and the two high halves into bins 2 and 3.
    const V lo = _mm256_unpacklo_pd(re, im);
    const V hi = _mm256_unpackhi_pd(re, im);
    _mm256_storeu_pd(&bins[0].re, _mm256_permute2f128_pd(lo, hi, 0x20));
    _mm256_storeu_pd(&bins[2].re, _mm256_permute2f128_pd(lo, hi, 0x31));
}
inline V WrapLanes(V x, V y)
{
    // The same steps and the same limit on y as in the SSE2 form; the four 32-bit quotients fit
    // one 128-bit register.
    const __m128i one = _mm_set1_epi32(1);
    __m128i q = _mm256_cvttpd_epi32(y);
    const __m128i odd = _mm_sub_epi32(_mm_setzero_si128(), _mm_and_si128(q, one));
    const __m128i away = _mm_or_si128(_mm_srai_epi32(q, 31), one);
    q = _mm_add_epi32(q, _mm_and_si128(odd, away));
    // A zero quotient keeps y's sign, as trunc gives it.
    const V qd = _mm256_or_pd(_mm256_cvtepi32_pd(q), _mm256_and_pd(y, _mm256_set1_pd(-0.0)));
    return _mm256_sub_pd(x, _mm256_mul_pd(qd, _mm256_set1_pd(kPi)));
}
inline void SinCosLanes(V x, V& sine, V& cosine)
{
    // Each product is rounded before its sum, as in the scalar form. Fused multiply-adds would
    // change the low bits and make lanes and tails disagree.
    const V t = Add(Mul(x, Set1(kTwoOverPi)), Set1(kRoundMagic));
    const V q = Sub(t, Set1(kRoundMagic));
    V r = Sub(x, Mul(q, Set1(kPio2Part1)));
    r = Sub(r, Mul(q, Set1(kPio2Part2)));
    r = Sub(r, Mul(q, Set1(kPio2Part3)));
    const V z = Mul(r, r);
    const V v = Mul(z, r);
    V sp = Add(Set1(S5), Mul(z, Set1(S6)));
    sp = Add(Set1(S4), Mul(z, sp));
    sp = Add(Set1(S3), Mul(z, sp));
    sp = Add(Set1(S2), Mul(z, sp));
    const V s = Add(r, Mul(v, Add(Set1(S1), Mul(z, sp))));
    V cp = Add(Set1(C5), Mul(z, Set1(C6)));
    cp = Add(Set1(C4), Mul(z, cp));
    cp = Add(Set1(C3), Mul(z, cp));
    cp = Add(Set1(C2), Mul(z, cp));
    cp = Add(Set1(C1), Mul(z, cp));
    cp = Mul(z, cp);
    const V hz = Mul(Set1(0.5), z);
    const V w = Sub(Set1(1.0), hz);
    const V c = Add(w, Add(Sub(Sub(Set1(1.0), w), hz), Mul(z, cp)));
    // Quadrant q mod 4 from the low mantissa bits of t; blendv reads only each lane's sign bit.
    const __m256i n = _mm256_castpd_si256(t);
    const V swap = _mm256_castsi256_pd(_mm256_slli_epi64(n, 63));
    const __m256i sineSign = _mm256_slli_epi64(_mm256_srli_epi64(n, 1), 63);
    const __m256i cosineSign = _mm256_slli_epi64(_mm256_xor_si256(n, _mm256_srli_epi64(n, 1)), 63);
    sine = _mm256_xor_pd(_mm256_blendv_pd(s, c, swap), _mm256_castsi256_pd(sineSign));
    cosine = _mm256_xor_pd(_mm256_blendv_pd(c, s, swap), _mm256_castsi256_pd(cosineSign));
}
// Four bins: draws (u1, u2) of bins k ... k + 3 -> their frames.
inline int32_t PickFramesLanes(const uint32_t* draws, int32_t i, int32_t upper, double f, int32_t* picks,
                               int32_t from, int32_t to)
{
    const V span = Set1(static_cast<double>(upper - i + 1));
    // Sends the even entries, the u1 draws, to the low half and the odd ones, the u2 draws, to the
    // high half.
    const __m256i split = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    const __m256i flip = _mm256_set1_epi32(static_cast<int32_t>(0x80000000u));
    const V half = Set1(2147483648.0);
    const __m128i vi = _mm_set1_epi32(i);
    const __m128i vu = _mm_set1_epi32(upper);
    const __m128i one = _mm_set1_epi32(1);
    int32_t k = from;
    for (; k + 4 <= to; k += 4)
    {
        const __m256i raw = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(draws + 2 * k));
        const __m256i biased = _mm256_xor_si256(_mm256_permutevar8x32_epi32(raw, split), flip);
        const V u1 =
            Mul(Add(_mm256_cvtepi32_pd(_mm256_castsi256_si128(biased)), half), Set1(kMwcUniformScale));
        const V u2 =
            Mul(Add(_mm256_cvtepi32_pd(_mm256_extracti128_si256(biased, 1)), half), Set1(kMwcUniformScale));
        const __m128i a = _mm_min_epi32(_mm_add_epi32(vi, _mm256_cvttpd_epi32(Mul(u1, span))), vu);
        const __m128i b = _mm_min_epi32(_mm_add_epi32(a, one), vu);
        // The same permutation packs the four 64-bit masks into four 32-bit ones in the low half.
        const __m256i lt = _mm256_permutevar8x32_epi32(_mm256_castpd_si256(_mm256_cmp_pd(u2, Set1(f), _CMP_LT_OQ)), split);
        const __m128i pick = _mm_blendv_epi8(a, b, _mm256_castsi256_si128(lt));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(picks + k), pick);
    }
    return k;
}
#include "engine/SynthesisLanes.h"
ZORVELT_SYNTHESIS_PATH_FUNCTIONS
constexpr KernelSet kKernels{SynthesisPath::kAvx2, InterpolatedSource, FrequenciesFromIncrements, WrapIncrements, AddVoice,
                             AccumulatePhases, OverlapAdd, RandomSource};
} // namespace avx2
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif

// Returns null for a path that was not compiled in or that the processor does not report, so
// callers can test for availability and select with the same call.
const KernelSet* KernelsFor(SynthesisPath path)
{
    switch (path)
    {
#if ZORVELT_SYNTHESIS_AVX2
    case SynthesisPath::kAvx2:
        // The first choice runs from a static initialiser, possibly before the run
        // time's own processor detection: run it here first.
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") ? &avx2::kKernels : nullptr;
#endif
#if ZORVELT_SYNTHESIS_SSE2
    case SynthesisPath::kSse2:
        // Needs no check at run time: this branch exists only when the build already targets SSE2.
        return &sse2::kKernels;
#endif
    case SynthesisPath::kPlain:
        return &plain::kKernels;
    default:
        return nullptr;
    }
}

const KernelSet* BestKernels()
{
    for (SynthesisPath path : {SynthesisPath::kAvx2, SynthesisPath::kSse2})
        if (const KernelSet* set = KernelsFor(path)) return set;
    return &plain::kKernels;
}

// Not null once initialised: BestKernels ends at the plain set, and UseSynthesisPath stores only a
// set it has found.
const KernelSet* gKernels = BestKernels();

// Checks both ends and everything between them. One missing or short frame rejects the whole
// range, because the random source may pick any frame in it.
bool FramesUsable(const WdlFft* const* frames, int32_t first, int32_t last)
{
    for (int32_t x = first; x <= last; ++x)
        if (!frames[x] || !frames[x]->Data() || frames[x]->Count() < kBinCount) return false;
    return true;
}

} // namespace

// Gives code outside the hop the active set's wrap: im of each pair becomes phases[k] -
// previous[k], wrapped.
void WrapPhaseIncrements(const double* phases, const double* previous, Complex* pairs, int32_t count)
{
    gKernels->wrapIncrements(phases, previous, pairs, count);
}

SynthesisPath ActiveSynthesisPath() { return gKernels->path; }

bool SynthesisPathAvailable(SynthesisPath path) { return KernelsFor(path) != nullptr; }

// On failure the active path stays as it was.
bool UseSynthesisPath(SynthesisPath path)
{
    const KernelSet* set = KernelsFor(path);
    if (!set) return false;
    gKernels = set;
    return true;
}

void SinCos(double x, double& sine, double& cosine)
{
    // NaN fails this comparison as well as large values do, so both go to the library functions.
    if (std::fabs(x) <= kSinCosFastLimit)
    {
        SinCosPolynomial(x, sine, cosine);
        return;
    }
    sine = std::sin(x);
    cosine = std::cos(x);
}

void SinCosArray(const double* x, double* sine, double* cosine, int32_t count)
{
    // The array form rides on the phase loop's lanes only through SinCos; kept scalar
    // here so that it is the reference the lane tests compare with.
    for (int32_t k = 0; k < count; ++k) SinCos(x[k], sine[k], cosine[k]);
}

void SynthesisVoiceMap::Update(double newRatio)
{
    // The map is rebuilt only when the ratio changes. NaN never equals itself, so without the
    // second test a NaN ratio would go through the reset on every hop.
    if (built && (newRatio == ratio || (newRatio != newRatio && ratio != ratio))) return;
    built = true;
    ratio = newRatio;
    // Set before the validity check, so a zero, negative, NaN or infinite ratio leaves a map that
    // contributes nothing.
    reach = -1;
    identity = false;
    if (!(newRatio > 0.0) || !std::isfinite(newRatio)) return;
    // trunc(k / ratio) never decreases with k, so the bins a voice reaches are a prefix.
    identity = true;
    for (int32_t k = 0; k <= B; ++k)
    {
        // Output bin k reads the bin that the ratio moves onto it. With a ratio of 2, bins 0 and 1
        // read bin 0 and bins 2 and 3 read bin 1; with 0.5, bin k reads 2k, so the reach ends near
        // half of B.
        const double s = std::trunc(static_cast<double>(k) / newRatio);
        // Written as a negated test so that an infinite quotient from a tiny ratio stops the loop
        // too, before the cast to an integer.
        if (!(s <= static_cast<double>(B))) break;
        source[k] = static_cast<int32_t>(s);
        // Means that every bin up to reach reads itself; a ratio very close to 1 can give that as
        // well as exactly 1.
        identity = identity && source[k] == k;
        reach = k;
    }
}

// Whole hops that fit into the blur time, from 1 to limit: 10 ms with a hop of 3 ms gives 3
// frames, and 2 ms still gives 1.
int32_t BlurFrameCount(double blurMs, double hopMs, int32_t limit)
{
    if (limit < 1) limit = 1;
    if (!(hopMs > 0.0)) return 1;
    const double n = std::trunc(blurMs / hopMs);
    // The negated form catches a NaN blur time along with short and negative ones.
    if (!(n >= 1.0)) return 1;
    // Compared as doubles before the cast, because a huge quotient would not fit an int32_t.
    if (n >= static_cast<double>(limit)) return limit;
    return static_cast<int32_t>(n);
}

HopFrames HopFrameRange(const SynthesisSettings& settings, int32_t frameCount)
{
    HopFrames range;
    range.i = settings.i;
    range.j = settings.j;
    // With no frames there is no valid index to clamp to, so i and j go back as given and first
    // and last keep their defaults.
    if (frameCount <= 0) return range;
    range.i = range.i < 0 ? 0 : range.i > frameCount - 1 ? frameCount - 1 : range.i;
    // Clamped after i, so that j is never before it and the range first to last is never reversed.
    range.j = range.j < range.i ? range.i : range.j > frameCount - 1 ? frameCount - 1 : range.j;
    range.first = range.i;
    // Interpolation reads frames i and j only; the blur settings play no part in it.
    if (settings.pure)
    {
        range.last = range.j;
        return range;
    }
    // The contour moves the blur time linearly between the two settings: at 0 it is blurNominal,
    // at 1 blurTransient. With 40 ms, 10 ms and a contour of 0.25 it is 32.5 ms.
    const double blur =
        settings.blurNominal + settings.contour * (settings.blurTransient - settings.blurNominal);
    // Frames left from i to the end of the list. With 100 frames and i = 98 it is 2, so the window
    // cannot go beyond frame 99.
    const int32_t room = frameCount - range.i;
    const int32_t n =
        BlurFrameCount(blur, settings.hopMs, room < settings.windowLimit ? room : settings.windowLimit);
    range.last = range.i + n - 1; // at most frameCount - 1 by the limit
    return range;
}

// Renders one hop for one channel. channel.phase and channel.overlapAdd carry over to the next hop
// and must belong to the same channel each time, while the work arrays are rewritten on each call
// and can be shared between channels that run one after the other.
void SynthesizeHop(const WdlFft* const* frames, int32_t frameCount, const SynthesisSettings& settings,
                   SynthesisWork& work, const SynthesisChannel& channel, uint32_t& randomZ, uint32_t& randomW)
{
    // Read once, so that the whole hop runs on one set of kernels.
    const KernelSet& kernels = *gKernels;
    double* const magnitude = work.magnitude;
    double* const frequency = work.frequency;
    double* const summed = work.summedMagnitude;
    double* const chosen = work.chosenFrequency;
    double* const loudest = work.loudestMagnitude;

    // Frame indices inside the list, whatever the caller passed, and the frames read.
    const HopFrames range = HopFrameRange(settings, frameCount);
    const int32_t i = range.i;
    const int32_t j = range.j;
    const double f = settings.f;

    // Source bins: interpolated, or each from a frame of the blur window.
    bool haveSource = false;
    // The order matters: the null and range tests come before FramesUsable dereferences the list.
    if (frames && range.first <= range.last && FramesUsable(frames, range.first, range.last))
    {
        if (settings.pure)
            kernels.interpolatedSource(frames[i]->Data(), frames[j]->Data(), f, magnitude, frequency);
        else
            kernels.randomSource(frames, i, range.last, f, magnitude, frequency, *work.scratch, randomZ,
                                 randomW);
        haveSource = true;
    }
    // Without usable frames the hop still runs on zeros: the phases stay where they are, the tail
    // in the overlap buffer plays out and no random draws are taken.
    if (!haveSource)
    {
        std::memset(magnitude, 0, sizeof(double) * kBinCount);
        std::memset(frequency, 0, sizeof(double) * kBinCount);
    }

    // Voices: per output bin the order voice 1, 2, 3 is kept by running them in turn.
    std::memset(summed, 0, sizeof(double) * (kBinCount + 1));
    // The clears cover one entry more than there are bins, so each of these three arrays must hold
    // kBinCount + 1 doubles.
    std::memset(chosen, 0, sizeof(double) * (kBinCount + 1));
    std::memset(loudest, 0, sizeof(double) * (kBinCount + 1));
    for (int v = 0; v < 3; ++v)
    {
        const SynthesisVoice& voice = settings.voices[v];
        if (!voice.enabled) continue;
        SynthesisVoiceMap& map = work.scratch->voiceMaps[v];
        // Must come before addVoice, which reads the source bins and the reach from the map.
        map.Update(voice.ratio);
        kernels.addVoice(map, voice.ratio, voice.level, magnitude, frequency, summed, chosen, loudest);
    }

    // Phases and the rectangular spectrum of bins 0 ... B, written straight into the
    // inverse-transform buffer, whose entries N/2 + 1 ... N - 1 are cleared (the
    // transform of the previous call left values there).
    kernels.accumulatePhases(summed, chosen, channel.phase, work.inverse);
    // The upper half is left empty instead of mirrored: overlap-add takes only the real part, and
    // the real part of a one-sided spectrum is already the sum of the bins' cosines.
    std::memset(work.inverse + N / 2 + 1, 0, sizeof(Complex) * (N - N / 2 - 1));

    // Inverse transform, unscaled.
    work.tables->Prepare(N);
    work.tables->Transform(work.inverse, +1);

    // Overlap-add of the windowed real parts, output hop, shift by one hop. The
    // shift is folded into the add: entries from N on are 0, so the top hop becomes 0.
    kernels.overlapAdd(work.inverse, work.window, channel.overlapAdd, channel.outputHop);
}

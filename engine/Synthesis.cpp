#include "engine/Synthesis.h"

#include "analysis/FftBufferList.h"
#include "engine/RenderStep.h"
#include "plugin/Zorvelt.h"

#include <cmath>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define ZORVELT_SYNTHESIS_SSE2 1
#include <emmintrin.h>
#endif

namespace
{
constexpr double kPi = 3.14159265358979323846;
constexpr int32_t N = kSynthesisSize;
constexpr int32_t H = kSynthesisHop;
constexpr int32_t B = kSynthesisTopBin;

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

// Scalar form of the two-lane code below, operation for operation.
inline void SinCosPolynomial(double x, double& sine, double& cosine)
{
    const double t = x * kTwoOverPi + kRoundMagic;
    const double q = t - kRoundMagic;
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
    const double c = w + (((1.0 - w) - hz) + z * cp);
    const int64_t n = static_cast<int64_t>(q);
    switch (n & 3)
    {
    case 0: sine = s; cosine = c; break;
    case 1: sine = c; cosine = -s; break;
    case 2: sine = -s; cosine = -c; break;
    default: sine = -c; cosine = s; break;
    }
}

#if ZORVELT_SYNTHESIS_SSE2
// Two lanes of SinCosPolynomial; both lanes must lie within the fast limit.
inline void SinCos2(__m128d x, __m128d& sine, __m128d& cosine)
{
    const __m128d t = _mm_add_pd(_mm_mul_pd(x, _mm_set1_pd(kTwoOverPi)), _mm_set1_pd(kRoundMagic));
    const __m128d q = _mm_sub_pd(t, _mm_set1_pd(kRoundMagic));
    __m128d r = _mm_sub_pd(x, _mm_mul_pd(q, _mm_set1_pd(kPio2Part1)));
    r = _mm_sub_pd(r, _mm_mul_pd(q, _mm_set1_pd(kPio2Part2)));
    r = _mm_sub_pd(r, _mm_mul_pd(q, _mm_set1_pd(kPio2Part3)));
    const __m128d z = _mm_mul_pd(r, r);
    const __m128d v = _mm_mul_pd(z, r);
    __m128d sp = _mm_add_pd(_mm_set1_pd(S5), _mm_mul_pd(z, _mm_set1_pd(S6)));
    sp = _mm_add_pd(_mm_set1_pd(S4), _mm_mul_pd(z, sp));
    sp = _mm_add_pd(_mm_set1_pd(S3), _mm_mul_pd(z, sp));
    sp = _mm_add_pd(_mm_set1_pd(S2), _mm_mul_pd(z, sp));
    const __m128d s =
        _mm_add_pd(r, _mm_mul_pd(v, _mm_add_pd(_mm_set1_pd(S1), _mm_mul_pd(z, sp))));
    __m128d cp = _mm_add_pd(_mm_set1_pd(C5), _mm_mul_pd(z, _mm_set1_pd(C6)));
    cp = _mm_add_pd(_mm_set1_pd(C4), _mm_mul_pd(z, cp));
    cp = _mm_add_pd(_mm_set1_pd(C3), _mm_mul_pd(z, cp));
    cp = _mm_add_pd(_mm_set1_pd(C2), _mm_mul_pd(z, cp));
    cp = _mm_add_pd(_mm_set1_pd(C1), _mm_mul_pd(z, cp));
    cp = _mm_mul_pd(z, cp);
    const __m128d one = _mm_set1_pd(1.0);
    const __m128d hz = _mm_mul_pd(_mm_set1_pd(0.5), z);
    const __m128d w = _mm_sub_pd(one, hz);
    const __m128d c =
        _mm_add_pd(w, _mm_add_pd(_mm_sub_pd(_mm_sub_pd(one, w), hz), _mm_mul_pd(z, cp)));

    // Quadrant q mod 4 from the low mantissa bits of t.
    const __m128i n = _mm_castpd_si128(t);
    const __m128i bit0 = _mm_slli_epi64(n, 63);
    const __m128i swap = _mm_srai_epi32(_mm_shuffle_epi32(bit0, _MM_SHUFFLE(3, 3, 1, 1)), 31);
    const __m128i sineSign = _mm_slli_epi64(_mm_srli_epi64(n, 1), 63);
    const __m128i cosineSign = _mm_slli_epi64(_mm_xor_si128(n, _mm_srli_epi64(n, 1)), 63);
    const __m128d swapMask = _mm_castsi128_pd(swap);
    const __m128d a = _mm_or_pd(_mm_and_pd(swapMask, c), _mm_andnot_pd(swapMask, s));
    const __m128d b = _mm_or_pd(_mm_and_pd(swapMask, s), _mm_andnot_pd(swapMask, c));
    sine = _mm_xor_pd(a, _mm_castsi128_pd(sineSign));
    cosine = _mm_xor_pd(b, _mm_castsi128_pd(cosineSign));
}

inline __m128d Abs2(__m128d x) { return _mm_andnot_pd(_mm_set1_pd(-0.0), x); }

// Two lanes of PhaseWrap, identical results while |x / pi| < 2^31 - 1 (checked by the caller).
inline __m128d PhaseWrap2(__m128d x, __m128d y)
{
    const __m128i one = _mm_set1_epi32(1);
    __m128i q = _mm_cvttpd_epi32(y);
    const __m128i odd = _mm_sub_epi32(_mm_setzero_si128(), _mm_and_si128(q, one));
    const __m128i away = _mm_or_si128(_mm_srai_epi32(q, 31), one);
    q = _mm_add_epi32(q, _mm_and_si128(odd, away));
    return _mm_sub_pd(x, _mm_mul_pd(_mm_cvtepi32_pd(q), _mm_set1_pd(kPi)));
}
constexpr double kWrapLaneLimit = 2147483646.0;

// Wraps x[0], x[1] (quotients y = x / pi) into out; lanes out of the fast range take PhaseWrap.
inline __m128d PhaseWrapChecked(__m128d x)
{
    const __m128d y = _mm_div_pd(x, _mm_set1_pd(kPi));
    if (_mm_movemask_pd(_mm_cmplt_pd(Abs2(y), _mm_set1_pd(kWrapLaneLimit))) == 3) return PhaseWrap2(x, y);
    alignas(16) double lanes[2];
    _mm_store_pd(lanes, x);
    return _mm_set_pd(PhaseWrap(lanes[1]), PhaseWrap(lanes[0]));
}
#endif

bool FramesUsable(const WdlFft* const* frames, int32_t first, int32_t last)
{
    for (int32_t x = first; x <= last; ++x)
        if (!frames[x] || !frames[x]->Data() || frames[x]->Count() < kSynthesisBins) return false;
    return true;
}

// Step 2, "Pure": bins interpolated between frames i and j; then deviation and frequency.
void InterpolatedSource(const Complex* a, const Complex* b, double f, double* magnitude, double* frequency)
{
    const double g = 1.0 - f;
    int32_t k = 0;
#if ZORVELT_SYNTHESIS_SSE2
    const __m128d vg = _mm_set1_pd(g);
    const __m128d vf = _mm_set1_pd(f);
    for (; k + 1 < kSynthesisBins; k += 2)
    {
        // One register holds {magnitude, increment} of one bin.
        const __m128d p0 = _mm_add_pd(_mm_mul_pd(vg, _mm_loadu_pd(&a[k].re)), _mm_mul_pd(vf, _mm_loadu_pd(&b[k].re)));
        const __m128d p1 =
            _mm_add_pd(_mm_mul_pd(vg, _mm_loadu_pd(&a[k + 1].re)), _mm_mul_pd(vf, _mm_loadu_pd(&b[k + 1].re)));
        const __m128d m = _mm_unpacklo_pd(p0, p1);
        const __m128d p = _mm_unpackhi_pd(p0, p1);
        const __m128d kk = _mm_set_pd(static_cast<double>(k + 1), static_cast<double>(k));
        const __m128d d = PhaseWrapChecked(_mm_sub_pd(p, _mm_mul_pd(kk, _mm_set1_pd(kExpectedAdvance))));
        _mm_storeu_pd(magnitude + k, m);
        _mm_storeu_pd(frequency + k, _mm_add_pd(kk, _mm_mul_pd(d, _mm_set1_pd(kFrequencyScale))));
    }
#endif
    for (; k < kSynthesisBins; ++k)
    {
        const double m = g * a[k].re + f * b[k].re;
        const double p = g * a[k].im + f * b[k].im;
        const double kd = static_cast<double>(k);
        const double d = PhaseWrap(p - kd * kExpectedAdvance);
        magnitude[k] = m;
        frequency[k] = kd + d * kFrequencyScale;
    }
}

// Turns the stored increments (in frequency[]) into true frequencies, in place.
void FrequenciesFromIncrements(double* frequency)
{
    int32_t k = 0;
#if ZORVELT_SYNTHESIS_SSE2
    for (; k + 1 < kSynthesisBins; k += 2)
    {
        const __m128d kk = _mm_set_pd(static_cast<double>(k + 1), static_cast<double>(k));
        const __m128d p = _mm_loadu_pd(frequency + k);
        const __m128d d = PhaseWrapChecked(_mm_sub_pd(p, _mm_mul_pd(kk, _mm_set1_pd(kExpectedAdvance))));
        _mm_storeu_pd(frequency + k, _mm_add_pd(kk, _mm_mul_pd(d, _mm_set1_pd(kFrequencyScale))));
    }
#endif
    for (; k < kSynthesisBins; ++k)
    {
        const double kd = static_cast<double>(k);
        const double d = PhaseWrap(frequency[k] - kd * kExpectedAdvance);
        frequency[k] = kd + d * kFrequencyScale;
    }
}

// Step 2, blur: each bin from frame a or b = min(a + 1, upper), a drawn in i ... upper,
// b taken when the second draw falls below f. Two draws per bin, in bin order.
void RandomSource(const WdlFft* const* frames, int32_t i, int32_t upper, double f, double* magnitude,
                  double* frequency, uint32_t& randomZ, uint32_t& randomW)
{
    uint32_t z = randomZ;
    uint32_t w = randomW;
    const double span = static_cast<double>(upper - i + 1);
    for (int32_t k = 0; k < kSynthesisBins; ++k)
    {
        const double u1 = MwcUniform(z, w);
        int32_t a = i + static_cast<int32_t>(u1 * span);
        if (a > upper) a = upper;
        const int32_t b = a + 1 < upper ? a + 1 : upper;
        const double u2 = MwcUniform(z, w);
        const Complex& bin = frames[u2 < f ? b : a]->Data()[k];
        magnitude[k] = bin.re;
        frequency[k] = bin.im;
    }
    randomZ = z;
    randomW = w;
    FrequenciesFromIncrements(frequency);
}

// Step 4 for one voice over the output bins it reaches, in bin order. Running the
// voices one after the other keeps, per output bin, the order voice 1, 2, 3.
void AddVoice(const SynthesisVoiceMap& map, double ratio, double level, const double* magnitude,
              const double* frequency, double* summed, double* chosen, double* loudest)
{
    for (int32_t k = 0; k <= map.reach; ++k)
    {
        const int32_t s = map.source[k];
        const double m = magnitude[s] * level;
        summed[k] += m;
        if (m > loudest[k])
        {
            loudest[k] = m;
            chosen[k] = frequency[s] * ratio;
        }
    }
}

// Step 5 and 6: accumulate the wrapped advances and write the rectangular spectrum.
void AccumulatePhases(const double* summed, const double* chosen, double* phase, Complex* spectrum)
{
    int32_t k = 0;
#if ZORVELT_SYNTHESIS_SSE2
    for (; k + 1 < kSynthesisBins; k += 2)
    {
        const __m128d advance = _mm_mul_pd(_mm_set1_pd(kExpectedAdvance), _mm_loadu_pd(chosen + k));
        const __m128d p = _mm_add_pd(_mm_loadu_pd(phase + k), PhaseWrapChecked(advance));
        _mm_storeu_pd(phase + k, p);
        __m128d s;
        __m128d c;
        if (_mm_movemask_pd(_mm_cmple_pd(Abs2(p), _mm_set1_pd(kSinCosFastLimit))) == 3)
        {
            SinCos2(p, s, c);
        }
        else
        {
            alignas(16) double lanes[2];
            _mm_store_pd(lanes, p);
            double s0, c0, s1, c1;
            SinCos(lanes[0], s0, c0);
            SinCos(lanes[1], s1, c1);
            s = _mm_set_pd(s1, s0);
            c = _mm_set_pd(c1, c0);
        }
        const __m128d m = _mm_loadu_pd(summed + k);
        const __m128d re = _mm_mul_pd(m, c);
        const __m128d im = _mm_mul_pd(m, s);
        _mm_storeu_pd(&spectrum[k].re, _mm_unpacklo_pd(re, im));
        _mm_storeu_pd(&spectrum[k + 1].re, _mm_unpackhi_pd(re, im));
    }
#endif
    for (; k < kSynthesisBins; ++k)
    {
        phase[k] += PhaseWrap(kExpectedAdvance * chosen[k]);
        double s, c;
        SinCos(phase[k], s, c);
        spectrum[k].re = summed[k] * c;
        spectrum[k].im = summed[k] * s;
    }
}
} // namespace

void SinCos(double x, double& sine, double& cosine)
{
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
    int32_t k = 0;
#if ZORVELT_SYNTHESIS_SSE2
    for (; k + 1 < count; k += 2)
    {
        const __m128d v = _mm_loadu_pd(x + k);
        if (_mm_movemask_pd(_mm_cmple_pd(Abs2(v), _mm_set1_pd(kSinCosFastLimit))) != 3)
        {
            SinCos(x[k], sine[k], cosine[k]);
            SinCos(x[k + 1], sine[k + 1], cosine[k + 1]);
            continue;
        }
        __m128d s;
        __m128d c;
        SinCos2(v, s, c);
        _mm_storeu_pd(sine + k, s);
        _mm_storeu_pd(cosine + k, c);
    }
#endif
    for (; k < count; ++k) SinCos(x[k], sine[k], cosine[k]);
}

void SynthesisVoiceMap::Update(double newRatio)
{
    if (built && (newRatio == ratio || (newRatio != newRatio && ratio != ratio))) return;
    built = true;
    ratio = newRatio;
    reach = -1;
    if (!(newRatio > 0.0) || !std::isfinite(newRatio)) return;
    // trunc(k / ratio) never decreases with k, so the bins a voice reaches are a prefix.
    for (int32_t k = 0; k <= B; ++k)
    {
        const double s = std::trunc(static_cast<double>(k) / newRatio);
        if (!(s <= static_cast<double>(B))) break;
        source[k] = static_cast<int32_t>(s);
        reach = k;
    }
}

int32_t BlurFrameCount(double blurMs, double hopMs, int32_t limit)
{
    if (limit < 1) limit = 1;
    if (!(hopMs > 0.0)) return 1;
    const double n = std::trunc(blurMs / hopMs);
    if (!(n >= 1.0)) return 1;
    if (n >= static_cast<double>(limit)) return limit;
    return static_cast<int32_t>(n);
}

void SynthesizeHop(const WdlFft* const* frames, int32_t frameCount, const SynthesisSettings& settings,
                   SynthesisWork& work, const SynthesisChannel& channel, uint32_t& randomZ, uint32_t& randomW)
{
    double* const magnitude = work.magnitude;
    double* const frequency = work.frequency;
    double* const summed = work.summedMagnitude;
    double* const chosen = work.chosenFrequency;
    double* const loudest = work.loudestMagnitude;

    // Frame indices inside the list, whatever the caller passed.
    int32_t i = settings.i;
    int32_t j = settings.j;
    if (frameCount > 0)
    {
        if (i < 0) i = 0;
        if (i > frameCount - 1) i = frameCount - 1;
        if (j < i) j = i;
        if (j > frameCount - 1) j = frameCount - 1;
    }
    const double f = settings.f;

    // 1-2. Blur window and source bins.
    bool haveSource = false;
    if (frames && frameCount > 0)
    {
        if (settings.pure)
        {
            if (FramesUsable(frames, i, i) && FramesUsable(frames, j, j))
            {
                InterpolatedSource(frames[i]->Data(), frames[j]->Data(), f, magnitude, frequency);
                haveSource = true;
            }
        }
        else
        {
            const double blur =
                settings.blurNominal + settings.contour * (settings.blurTransient - settings.blurNominal);
            const int32_t n = BlurFrameCount(blur, settings.hopMs, frameCount - i);
            const int32_t upper = i + n - 1; // i + n - 1 <= frameCount - 1 by the limit
            if (FramesUsable(frames, i, upper))
            {
                RandomSource(frames, i, upper, f, magnitude, frequency, randomZ, randomW);
                haveSource = true;
            }
        }
    }
    if (!haveSource)
    {
        std::memset(magnitude, 0, sizeof(double) * kSynthesisBins);
        std::memset(frequency, 0, sizeof(double) * kSynthesisBins);
    }

    // 3-4. Voices.
    std::memset(summed, 0, sizeof(double) * (kSynthesisBins + 1));
    std::memset(chosen, 0, sizeof(double) * (kSynthesisBins + 1));
    std::memset(loudest, 0, sizeof(double) * (kSynthesisBins + 1));
    for (int v = 0; v < 3; ++v)
    {
        const SynthesisVoice& voice = settings.voices[v];
        if (!voice.enabled) continue;
        SynthesisVoiceMap& map = work.voiceMaps[v];
        map.Update(voice.ratio);
        AddVoice(map, voice.ratio, voice.level, magnitude, frequency, summed, chosen, loudest);
    }

    // 5-7. Phases, rectangular spectrum, copy of the positive half into the inverse buffer.
    AccumulatePhases(summed, chosen, channel.phase, work.spectrum);
    std::memcpy(work.inverse, work.spectrum, sizeof(Complex) * (N / 2 + 1));
    std::memset(work.inverse + N / 2 + 1, 0, sizeof(Complex) * (N - N / 2 - 1));

    // 8. Inverse transform, unscaled.
    work.tables->Prepare(N);
    work.tables->Transform(work.inverse, +1);

    // 9-11. Overlap-add of the windowed real parts, output hop, shift by one hop. The
    // shift is folded into the add: entries from N on are 0, so the top hop becomes 0.
    double* const acc = channel.overlapAdd;
    const double* const window = work.window;
    const Complex* const y = work.inverse;
    for (int32_t n = 0; n < H; ++n) channel.outputHop[n] = acc[n] + window[n] * y[n].re;
    for (int32_t n = H; n < N; ++n) acc[n - H] = acc[n] + window[n] * y[n].re;
    for (int32_t n = N - H; n < N; ++n) acc[n] = acc[n + H];
}

// ---------------------------------------------------------------------------
// The instance's frame synthesis: its settings, work storage and generator words
// handed to the kernel.

void Zorvelt::SynthesizeFrame(FftBufferList& frames, int32_t i, int32_t j, double* phaseAccumulator,
                              double* overlapAdd, double* outputHop)
{
    SynthesisSettings settings;
    settings.i = i;
    settings.j = j;
    settings.f = mFrameFraction;
    settings.contour = mContourValue;
    settings.blurNominal = mBlurNominal;
    settings.blurTransient = mBlurTransient;
    settings.hopMs = HopMilliseconds(GetSampleRate(), mEngineRate);
    settings.pure = mBlurPure;
    for (int v = 0; v < 3; ++v)
        settings.voices[v] = SynthesisVoice{mVoices[v].enabled, mVoices[v].ratio, mVoices[v].level};

    SynthesisWork work;
    work.magnitude = mWorkMagnitude.Data();
    work.frequency = mWorkFrequency.Data();
    work.summedMagnitude = mWorkSummedMagnitude.Data();
    work.chosenFrequency = mWorkChosenFrequency.Data();
    work.loudestMagnitude = mWorkLoudestMagnitude.Data();
    work.spectrum = mSynthesisSpectrum.Data();
    work.inverse = mInverseTransform.Data();
    work.window = mSynthesisWindow.Samples();
    work.tables = &mFftTables;
    work.voiceMaps = mVoiceMaps;

    const SynthesisChannel channel{phaseAccumulator, overlapAdd, outputHop};
    SynthesizeHop(frames.Frames(), frames.Count(), settings, work, channel, mRandomZ, mRandomW);
}

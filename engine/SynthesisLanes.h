// The vector loops of the frame synthesis, written once over a lane type. Included
// (deliberately without an include guard) inside one namespace per instruction set,
// after that namespace has taken one instruction set's lanes (engine/SimdLanes.h: V,
// Set1, Load, Store, Add, Sub, Mul, Div) and defined:
//   kLanes, Splat<constant>, Indices(k) = {k, k + 1, ...},
//   AllBelow<limit>(x) (every |lane| < limit), WrapLanes(x, x / pi), SinCosLanes,
//   LoadPairs(bins, magnitude, increment), StorePairs(bins, re, im),
//   Gather(base, indices), Select(mask-of m > l, a, b), Greater(a, b), and
//   PickFramesLanes (the frame choice of the blur from two draws per bin).
// Every lane runs the same IEEE operations, in the same order, as the scalar code of
// the plain path, so all paths give the same numbers bit for bit.

inline V WrapChecked(V x)
{
    const V y = Div(x, Splat<kPi>());
    if (AllBelow<kWrapLaneLimit>(y)) return WrapLanes(x, y);
    alignas(32) double lanes[kLanes];
    Store(lanes, x);
    for (int l = 0; l < kLanes; ++l) lanes[l] = PhaseWrap(lanes[l]);
    return Load(lanes);
}

inline void SinCosChecked(V x, V& s, V& c)
{
    if (AllBelow<kSinCosLaneLimit>(x))
    {
        SinCosLanes(x, s, c);
        return;
    }
    alignas(32) double lanes[kLanes];
    alignas(32) double sl[kLanes];
    alignas(32) double cl[kLanes];
    Store(lanes, x);
    for (int l = 0; l < kLanes; ++l) SinCos(lanes[l], sl[l], cl[l]);
    s = Load(sl);
    c = Load(cl);
}

inline int32_t InterpolatedSourceLanes(const Complex* a, const Complex* b, double f, double* magnitude,
                                       double* frequency)
{
    const V g = Set1(1.0 - f);
    const V vf = Set1(f);
    int32_t k = 0;
    for (; k + kLanes <= kBinCount; k += kLanes)
    {
        V am, ai, bm, bi;
        LoadPairs(a + k, am, ai);
        LoadPairs(b + k, bm, bi);
        const V m = Add(Mul(g, am), Mul(vf, bm));
        const V p = Add(Mul(g, ai), Mul(vf, bi));
        const V kk = Indices(k);
        const V d = WrapChecked(Sub(p, Mul(kk, Splat<kExpectedAdvance>())));
        Store(magnitude + k, m);
        Store(frequency + k, Add(kk, Mul(d, Splat<kFrequencyScale>())));
    }
    return k;
}

inline int32_t FrequenciesFromIncrementsLanes(double* frequency, int32_t from = 0, int32_t to = kBinCount)
{
    int32_t k = from;
    for (; k + kLanes <= to; k += kLanes)
    {
        const V kk = Indices(k);
        const V d = WrapChecked(Sub(Load(frequency + k), Mul(kk, Splat<kExpectedAdvance>())));
        Store(frequency + k, Add(kk, Mul(d, Splat<kFrequencyScale>())));
    }
    return k;
}

// A frame's increments: pairs[k].im = PhaseWrap(phases[k] - previous[k]) for the bins
// below count (or fewer, a multiple of the lane count); the magnitudes stay.
inline int32_t WrapIncrementsLanes(const double* phases, const double* previous, Complex* pairs, int32_t count)
{
    int32_t k = 0;
    for (; k + kLanes <= count; k += kLanes)
    {
        V magnitude, increment;
        LoadPairs(pairs + k, magnitude, increment);
        StorePairs(pairs + k, magnitude, WrapChecked(Sub(Load(phases + k), Load(previous + k))));
    }
    return k;
}

// Blur: each bin from frame a or b = min(a + 1, upper), a drawn in i ... upper, b taken
// when the second draw falls below f. Two draws per bin, in bin order. Chunk by chunk:
// the generator's chain of multiplies (what bounds this step) for one chunk overlaps the
// choices, loads and wraps of the chunk before it, which do not wait for it.
inline void RandomSourceLanes(const WdlFft* const* frames, int32_t i, int32_t upper, double f, double* magnitude,
                              double* frequency, SynthesisScratch& scratch, uint32_t& randomZ, uint32_t& randomW)
{
    constexpr int32_t kChunk = 16; // bins: short enough for the overlap, long enough for the lanes
    uint32_t z = randomZ;
    uint32_t w = randomW;
    uint32_t* const draws = scratch.draws;
    int32_t* const picks = scratch.picks;
    int32_t k = 0;
    for (; k + kChunk <= kBinCount; k += kChunk)
    {
        for (int32_t d = 2 * k; d < 2 * (k + kChunk); ++d) draws[d] = MwcNext(z, w);
        PickFramesLanes(draws, i, upper, f, picks, k, k + kChunk);
        GatherPicked(k, k + kChunk, frames, picks, magnitude, frequency);
        FrequenciesFromIncrementsLanes(frequency, k, k + kChunk);
    }
    for (int32_t d = 2 * k; d < 2 * kBinCount; ++d) draws[d] = MwcNext(z, w);
    randomZ = z;
    randomW = w;
    PickFramesScalar(k, draws, i, upper, f, picks);
    GatherPicked(k, kBinCount, frames, picks, magnitude, frequency);
    FrequenciesFromIncrementsScalar(k, frequency);
}

// One voice over output bins 0 ... reach (or fewer, a multiple of the lane count).
inline int32_t AddVoiceLanes(const SynthesisVoiceMap& map, double ratio, double level, const double* magnitude,
                             const double* frequency, double* summed, double* chosen, double* loudest)
{
    const V vl = Set1(level);
    const V vr = Set1(ratio);
    int32_t k = 0;
    for (; k + kLanes <= map.reach + 1; k += kLanes)
    {
        V mag, freq;
        if (map.identity)
        {
            mag = Load(magnitude + k);
            freq = Load(frequency + k);
        }
        else
        {
            mag = Gather(magnitude, map.source + k);
            freq = Gather(frequency, map.source + k);
        }
        const V m = Mul(mag, vl);
        Store(summed + k, Add(Load(summed + k), m));
        const V l = Load(loudest + k);
        const V louder = Greater(m, l);
        Store(loudest + k, Select(louder, m, l));
        Store(chosen + k, Select(louder, Mul(freq, vr), Load(chosen + k)));
    }
    return k;
}

// Two passes: the phase sums first, then sin and cos of two independent groups of lanes
// at a time, so that the long polynomial chains of neighbouring bins overlap.
inline int32_t AccumulatePhasesLanes(const double* summed, const double* chosen, double* phase, Complex* spectrum)
{
    int32_t k = 0;
    for (; k + kLanes <= kBinCount; k += kLanes)
    {
        const V advance = Mul(Splat<kExpectedAdvance>(), Load(chosen + k));
        Store(phase + k, Add(Load(phase + k), WrapChecked(advance)));
    }
    const int32_t end = k;
    k = 0;
    for (; k + 2 * kLanes <= end; k += 2 * kLanes)
    {
        V s0, c0, s1, c1;
        SinCosChecked(Load(phase + k), s0, c0);
        SinCosChecked(Load(phase + k + kLanes), s1, c1);
        const V m0 = Load(summed + k);
        const V m1 = Load(summed + k + kLanes);
        StorePairs(spectrum + k, Mul(m0, c0), Mul(m0, s0));
        StorePairs(spectrum + k + kLanes, Mul(m1, c1), Mul(m1, s1));
    }
    for (; k < end; k += kLanes)
    {
        V s, c;
        SinCosChecked(Load(phase + k), s, c);
        const V m = Load(summed + k);
        StorePairs(spectrum + k, Mul(m, c), Mul(m, s));
    }
    return end;
}

// The overlap-add of the windowed real parts, the output hop and the shift by one hop.
inline void OverlapAddLanes(const Complex* y, const double* window, double* acc, double* hop)
{
    for (int32_t n = 0; n < kHop; n += kLanes)
    {
        V re, im;
        LoadPairs(y + n, re, im);
        Store(hop + n, Add(Load(acc + n), Mul(Load(window + n), re)));
    }
    for (int32_t n = kHop; n < kAnalysisSize; n += kLanes)
    {
        V re, im;
        LoadPairs(y + n, re, im);
        Store(acc + n - kHop, Add(Load(acc + n), Mul(Load(window + n), re)));
    }
    for (int32_t n = kAnalysisSize - kHop; n < kAnalysisSize; n += kLanes)
        Store(acc + n, Load(acc + n + kHop));
}

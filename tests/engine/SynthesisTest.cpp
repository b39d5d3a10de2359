// The frame synthesis kernel on hand-made and analysed frames: source bin choice,
// voices, phases, level calibration, random draw count, and the two-lane sin/cos.
#include "engine/Synthesis.h"
#include "engine/Window.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace
{
constexpr double kPi = 3.14159265358979323846;
constexpr int32_t N = kAnalysisSize;
constexpr int32_t H = kHop;
constexpr int32_t B = kTopBin;
constexpr int32_t kBins = kBinCount;

using FrameList = std::vector<std::unique_ptr<WdlFft>>;

std::vector<const WdlFft*> Pointers(const FrameList& frames)
{
    std::vector<const WdlFft*> p;
    for (const auto& f : frames) p.push_back(f.get());
    return p;
}

// A frame whose bin k holds {magnitude(k), increment(k)}.
template <typename Mag, typename Inc> std::unique_ptr<WdlFft> MakeFrame(Mag magnitude, Inc increment)
{
    auto frame = std::make_unique<WdlFft>();
    frame->Resize(kBins);
    for (int32_t k = 0; k < kBins; ++k) frame->Data()[k] = Complex{magnitude(k), increment(k)};
    return frame;
}

// Frames x = 0 ... count - 1 with every magnitude x + 1 and increments on the bin
// centres (k pi/2 wrapped), so each bin's true frequency is k and its magnitude names its frame.
FrameList NumberedFrames(int32_t count)
{
    FrameList frames;
    for (int32_t x = 0; x < count; ++x)
        frames.push_back(MakeFrame([x](int32_t) { return x + 1.0; },
                                   [](int32_t k) { return PhaseWrap(k * kExpectedAdvance); }));
    return frames;
}

// Cuts a signal into frames the way the analysis does: frame i holds samples
// i*H - (N - H) ... i*H + H - 1 through the periodic Hann window, forward transform,
// bins 0 ... N/2 - 1 in polar form, phase increments since the previous frame.
FrameList AnalyseSignal(const std::vector<double>& x, int32_t frameCount)
{
    FftTables tables;
    tables.Prepare(N);
    Window window;
    window.Make(N, Window::kHannPeriodic, 0.5);
    std::vector<Complex> buffer(N);
    std::vector<double> previous(kBins, 0.0);
    FrameList frames;
    for (int32_t i = 0; i < frameCount; ++i)
    {
        for (int32_t n = 0; n < N; ++n)
        {
            const int64_t at = int64_t{i} * H - (N - H) + n;
            const double v = at >= 0 && at < static_cast<int64_t>(x.size()) ? x[static_cast<size_t>(at)] : 0.0;
            buffer[static_cast<size_t>(n)] = Complex{v * window.Samples()[n], 0.0};
        }
        tables.Transform(buffer.data(), -1);
        auto frame = std::make_unique<WdlFft>();
        frame->Resize(kBins);
        for (int32_t k = 0; k < N / 2; ++k) frame->Data()[k] = buffer[static_cast<size_t>(k)];
        frame->ToPolar();
        for (int32_t k = 0; k < kBins; ++k)
        {
            const double phase = frame->Data()[k].im;
            frame->Data()[k].im = PhaseWrap(phase - previous[static_cast<size_t>(k)]);
            previous[static_cast<size_t>(k)] = phase;
        }
        frames.push_back(std::move(frame));
    }
    return frames;
}

// Work storage and one channel's buffers, sized as the frame set-up sizes them.
struct Kernel
{
    std::vector<double> magnitude = std::vector<double>(kBins + 32);
    std::vector<double> frequency = std::vector<double>(kBins + 32);
    std::vector<double> summed = std::vector<double>(kBins + 33);
    std::vector<double> chosen = std::vector<double>(kBins + 33);
    std::vector<double> loudest = std::vector<double>(kBins + 33);
    WdlFft spectrum;
    WdlFft inverse;
    Window window;
    FftTables tables;
    SynthesisScratch scratch;
    std::vector<double> phase = std::vector<double>(N + 32);
    std::vector<double> overlapAdd = std::vector<double>(2 * N + 32);
    std::vector<double> hop = std::vector<double>(N + 32);
    SynthesisSettings settings;
    uint32_t z = 0xFFFFEDCB;
    uint32_t w = 0x00001234;

    Kernel()
    {
        spectrum.Resize(N);
        inverse.Resize(N);
        window.Make(N, Window::kHannPeriodic, 0.5);
        window.Scale(2.0 / (B * 4.0));
        settings.hopMs = H * 1000.0 / 44100.0;
        settings.voices[0] = {false, 0.5, 1.0};
        settings.voices[1] = {true, 1.0, 1.0};
        settings.voices[2] = {false, 2.0, 1.0};
    }
    SynthesisWork Work()
    {
        SynthesisWork work;
        work.magnitude = magnitude.data();
        work.frequency = frequency.data();
        work.summedMagnitude = summed.data();
        work.chosenFrequency = chosen.data();
        work.loudestMagnitude = loudest.data();
        work.spectrum = spectrum.Data();
        work.inverse = inverse.Data();
        work.window = window.Samples();
        work.tables = &tables;
        work.scratch = &scratch;
        return work;
    }
    void Run(const std::vector<const WdlFft*>& frames, int32_t i, int32_t j, double f)
    {
        settings.i = i;
        settings.j = j;
        settings.f = f;
        SynthesisWork work = Work();
        SynthesisChannel channel{phase.data(), overlapAdd.data(), hop.data()};
        SynthesizeHop(frames.data(), static_cast<int32_t>(frames.size()), settings, work, channel, z, w);
    }
    void Blur(double ms)
    {
        settings.pure = false;
        settings.blurNominal = settings.blurTransient = ms;
    }
};

// Generator words whose next draw is exactly 2^32 - 1, i.e. the variate 1.
void WordsForTopDraw(uint32_t& z, uint32_t& w)
{
    // z' = 36969 * 1 + 28566 = 0xFFFF and w' = 18000 * 3 + 11535 = 0xFFFF: (z' << 16) + w' = 2^32 - 1.
    z = (28566u << 16) | 1u;
    w = (11535u << 16) | 3u;
}

TEST(MwcGenerator, VariateCoversBothEnds)
{
    uint32_t z, w;
    WordsForTopDraw(z, w);
    EXPECT_EQ(MwcUniform(z, w), 1.0);
    // z' = 36969 * 0 + 0, w' = 0: the smallest result.
    z = 0;
    w = 0;
    EXPECT_EQ(MwcUniform(z, w), 0.0);
}

TEST(MwcGenerator, FirstDrawsFromTheSeed)
{
    // The seed words z = 0xFFFFEDCB, w = 0x1234 give these first results (worked by hand:
    // z' = 36969 * 0xEDCB + 0xFFFF, w' = 18000 * 0x1234 + 0, result = (z' << 16) + w').
    uint32_t z = 0xFFFFEDCB, w = 0x00001234;
    const uint32_t first = MwcNext(z, w);
    EXPECT_EQ(z, 36969u * 0xEDCBu + 0xFFFFu);
    EXPECT_EQ(w, 18000u * 0x1234u);
    EXPECT_EQ(first, (z << 16) + w);
}

// ---------------------------------------------------------------------------
// sin / cos

// Reference sin and cos of a double x, independent of the C library's reduction
// (32-bit mingw's sin is the x87 fsin, whose 66-bit pi is off by ~1e-14 at 1e6): x
// minus q pi/2 with pi/2 in five 26-bit parts (q pi/2 products exact for |q| < 2^21),
// summed in double-double; the library then only sees |r| <= pi/4, where it is exact
// to within an ulp, and the low part enters by one first-order term.
void ReferenceSinCos(double x, double& s, double& c)
{
    const double parts[5] = {0x1.921fb5p+0, 0x1.110b46p-26, 0x1.1a6263p-54, 0x1.8a2e03p-81, 0x1.c1cd128p-107};
    const double q = std::nearbyint(x * (2.0 / kPi));
    const double t = x - q * parts[0]; // exact: x and q * parts[0] are close
    const double p = -q * parts[1];
    double hi = t + p; // two-sum: hi + lo == t + p exactly
    const double pv = hi - t;
    double lo = (t - (hi - pv)) + (p - pv);
    lo += -q * parts[2] - q * parts[3] - q * parts[4];
    const double r = hi + lo;
    lo = lo - (r - hi);
    hi = r;
    const double sr = std::sin(hi) + std::cos(hi) * lo;
    const double cr = std::cos(hi) - std::sin(hi) * lo;
    switch (static_cast<int64_t>(q) & 3)
    {
    case 0: s = sr; c = cr; break;
    case 1: s = cr; c = -sr; break;
    case 2: s = -sr; c = -cr; break;
    default: s = -cr; c = sr; break;
    }
}

TEST(SinCos, MatchesAnExactlyReducedReferenceWithinTheFastRange)
{
    std::mt19937_64 gen(7);
    std::vector<double> x;
    // Small, moderate and large arguments up to the fast limit, plus multiples of pi/2
    // (where a reduction error would show as a relative error of sin or cos near 0).
    for (double scale : {1.0, 10.0, 1e3, 1e5, kSinCosFastLimit})
    {
        std::uniform_real_distribution<double> dist(-scale, scale);
        for (int k = 0; k < 20000; ++k) x.push_back(dist(gen));
    }
    for (int m = -2000; m <= 2000; ++m) x.push_back(m * (kPi / 2.0));
    for (double m : {1e5, 5e5, 1.0e6}) x.push_back(m * (kPi / 2.0));
    x.push_back(0.0);
    x.push_back(-0.0);
    x.push_back(kSinCosFastLimit);
    x.push_back(-kSinCosFastLimit);

    std::vector<double> s(x.size()), c(x.size());
    SinCosArray(x.data(), s.data(), c.data(), static_cast<int32_t>(x.size()));
    double worst = 0.0;
    for (size_t k = 0; k < x.size(); ++k)
    {
        double rs, rc;
        ReferenceSinCos(x[k], rs, rc);
        worst = std::max(worst, std::fabs(s[k] - rs));
        worst = std::max(worst, std::fabs(c[k] - rc));
    }
    // Both sides are within about an ulp of 1 (1.1e-16) of the true values; 4e-16 allows
    // both errors with room, and a reduction fault (1e-13 and up) would stand out.
    EXPECT_LT(worst, 4e-16);
}

TEST(SinCos, BeyondTheFastRangeAndNonFiniteUseTheLibrary)
{
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> x = {1.7e6, -3e9, 1e300, inf, -inf, std::nan(""), 2.0, 1e7};
    std::vector<double> s(x.size()), c(x.size());
    SinCosArray(x.data(), s.data(), c.data(), static_cast<int32_t>(x.size()));
    for (size_t k = 0; k < x.size(); ++k)
    {
        if (std::isfinite(x[k]) && std::fabs(x[k]) > kSinCosFastLimit)
        {
            EXPECT_EQ(s[k], std::sin(x[k]));
            EXPECT_EQ(c[k], std::cos(x[k]));
        }
        else if (!std::isfinite(x[k]))
        {
            EXPECT_TRUE(std::isnan(s[k]));
            EXPECT_TRUE(std::isnan(c[k]));
        }
    }
}

// ---------------------------------------------------------------------------
// Source bins

TEST(SynthesisSource, PureInterpolatesBinByBin)
{
    FrameList frames;
    frames.push_back(MakeFrame([](int32_t k) { return 1.0 + k; }, [](int32_t) { return 0.2; }));
    frames.push_back(MakeFrame([](int32_t k) { return 3.0 + k; }, [](int32_t) { return -0.4; }));
    const auto list = Pointers(frames);
    Kernel kernel;
    kernel.settings.pure = true;
    for (double f : {0.0, 0.5, 0.25})
    {
        SCOPED_TRACE(f);
        const uint32_t z = kernel.z, w = kernel.w;
        kernel.Run(list, 0, 1, f);
        EXPECT_EQ(kernel.z, z) << "Pure draws nothing";
        EXPECT_EQ(kernel.w, w);
        for (int32_t k : {0, 1, 700, B})
        {
            EXPECT_DOUBLE_EQ(kernel.magnitude[k], (1 - f) * (1.0 + k) + f * (3.0 + k));
            const double p = (1 - f) * 0.2 + f * -0.4;
            EXPECT_DOUBLE_EQ(kernel.frequency[k], k + PhaseWrap(p - k * kExpectedAdvance) * kFrequencyScale);
        }
    }
}

struct BlurCase
{
    const char* name;
    double blurMs;
    int32_t frameCount;
    int32_t i;
    double f;
    int32_t lowest;  // frame numbers (magnitude - 1) the bins may come from
    int32_t highest;
};

class SynthesisBlur : public ::testing::TestWithParam<BlurCase>
{
};

TEST_P(SynthesisBlur, TakesEachBinFromTheWindowAndDrawsTwicePerBin)
{
    const BlurCase& c = GetParam();
    const FrameList frames = NumberedFrames(c.frameCount);
    const auto list = Pointers(frames);
    Kernel kernel;
    kernel.Blur(c.blurMs);
    uint32_t z = kernel.z, w = kernel.w;
    kernel.Run(list, c.i, c.i + 1 < c.frameCount ? c.i + 1 : c.i, c.f);
    for (int k = 0; k < 2 * kBins; ++k) MwcNext(z, w);
    EXPECT_EQ(kernel.z, z) << "two draws per bin";
    EXPECT_EQ(kernel.w, w);

    int32_t seenLow = 1 << 30, seenHigh = -1;
    for (int32_t k = 0; k < kBins; ++k)
    {
        const int32_t from = static_cast<int32_t>(kernel.magnitude[k]) - 1;
        seenLow = std::min(seenLow, from);
        seenHigh = std::max(seenHigh, from);
        ASSERT_DOUBLE_EQ(kernel.frequency[k], k) << "bin " << k;
    }
    EXPECT_EQ(seenLow, c.lowest);
    EXPECT_EQ(seenHigh, c.highest);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, SynthesisBlur,
    ::testing::Values(
        // Shorter than a hop: n = 1, frame i alone, even with f close to 1.
        BlurCase{"BelowOneHop", 10.0, 20, 5, 0.9, 5, 5},
        // 1000 ms at 44.1 kHz: trunc(1000 / 23.22) = 43 frames, i ... i + 42 (2049 bins
        // over 43 frames make every frame appear; f = 0 never takes the frame after a).
        BlurCase{"OneSecond", 1000.0, 100, 10, 0.0, 10, 52},
        // Near the end of the list the window stops at the last frame.
        BlurCase{"ClippedAtTheEnd", 1000.0, 100, 95, 0.0, 95, 99},
        // With f = 1 every bin takes min(a + 1, upper): the first frame never appears.
        BlurCase{"FractionOneTakesTheNextFrame", 100.0, 30, 3, 1.0, 4, 6}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SynthesisSource, TopDrawPicksTheLastFrameOfTheWindow)
{
    const FrameList frames = NumberedFrames(60);
    const auto list = Pointers(frames);
    Kernel kernel;
    kernel.Blur(1000.0); // 43 frames: 10 ... 52
    WordsForTopDraw(kernel.z, kernel.w);
    kernel.Run(list, 10, 11, 0.0);
    EXPECT_EQ(kernel.magnitude[0], 53.0) << "u1 = 1 selects frame upper = 52, not 53";

    Kernel last;
    last.Blur(1000.0);
    WordsForTopDraw(last.z, last.w);
    last.Run(list, 59, 59, 0.0);
    EXPECT_EQ(last.magnitude[0], 60.0) << "and never a frame past the list";
}

TEST(SynthesisSource, IndicesOutsideTheListAreKeptInside)
{
    const FrameList frames = NumberedFrames(4);
    const auto list = Pointers(frames);
    Kernel kernel;
    kernel.settings.pure = true;
    kernel.Run(list, 9, 10, 0.0);
    EXPECT_EQ(kernel.magnitude[3], 4.0);
    kernel.Run(list, -3, -2, 0.0);
    EXPECT_EQ(kernel.magnitude[3], 1.0);
}

TEST(SynthesisSource, EmptyListOrShortFrameGivesSilenceWithoutDraws)
{
    Kernel kernel;
    kernel.Blur(100.0);
    kernel.overlapAdd[0] = 0.5; // a pending tail still comes out
    const uint32_t z = kernel.z;
    kernel.Run({}, 0, 0, 0.0);
    EXPECT_EQ(kernel.z, z);
    EXPECT_EQ(kernel.hop[0], 0.5);
    for (int32_t k = 0; k < kBins; ++k) ASSERT_EQ(kernel.summed[k], 0.0);

    FrameList frames = NumberedFrames(3);
    frames[1]->Resize(10);
    const auto list = Pointers(frames);
    kernel.Run(list, 0, 1, 0.0);
    EXPECT_EQ(kernel.z, z);
    for (int32_t k = 0; k < kBins; ++k) ASSERT_EQ(kernel.summed[k], 0.0);
}

// ---------------------------------------------------------------------------
// Voices

struct VoiceCase
{
    const char* name;
    SynthesisVoice voices[3];
    // Expected summed magnitude and chosen frequency of output bin k (source magnitude
    // s + 1 and frequency s + 0.25 at source bin s).
    double (*summed)(int32_t k);
    double (*chosen)(int32_t k);
};

class SynthesisVoices : public ::testing::TestWithParam<VoiceCase>
{
};

TEST_P(SynthesisVoices, SumMagnitudesAndFollowTheLoudest)
{
    const VoiceCase& c = GetParam();
    FrameList frames;
    // Increment k pi/2 + pi/8 gives frequency k + 0.25 in every bin.
    frames.push_back(MakeFrame([](int32_t k) { return k + 1.0; },
                               [](int32_t k) { return PhaseWrap(k * kExpectedAdvance + kPi / 8); }));
    const auto list = Pointers(frames);
    Kernel kernel;
    kernel.settings.pure = true;
    for (int v = 0; v < 3; ++v) kernel.settings.voices[v] = c.voices[v];
    kernel.Run(list, 0, 0, 0.0);
    for (int32_t k = 0; k < kBins; ++k)
    {
        ASSERT_NEAR(kernel.summed[k], c.summed(k), 1e-12) << "bin " << k;
        // frequency k + d * 2/pi with d = pi/8 carries one rounding step per operation.
        ASSERT_NEAR(kernel.chosen[k], c.chosen(k), 1e-9) << "bin " << k;
    }
}

double Src(int32_t s) { return s + 1.0; }
double Freq(int32_t s) { return s + 0.25; }

INSTANTIATE_TEST_SUITE_P(
    Ratios, SynthesisVoices,
    ::testing::Values(
        VoiceCase{"Unison", {{false, 0.5, 1}, {true, 1.0, 1}, {false, 2, 1}}, [](int32_t k) { return Src(k); },
                  [](int32_t k) { return Freq(k); }},
        // One octave up: bin k reads source trunc(k/2) at twice its frequency; no source above B/2.
        VoiceCase{"OctaveUpDropsTheUpperHalf",
                  {{false, 0.5, 1}, {false, 1.0, 1}, {true, 2.0, 1}},
                  [](int32_t k) { return Src(k / 2); },
                  [](int32_t k) { return 2.0 * Freq(k / 2); }},
        // Ratio 0.25: s = 4k, only k <= 512 receive the voice.
        VoiceCase{"QuarterReachesBin512",
                  {{true, 0.25, 0.5}, {false, 1.0, 1}, {false, 2, 1}},
                  [](int32_t k) { return k <= 512 ? 0.5 * Src(4 * k) : 0.0; },
                  [](int32_t k) { return k <= 512 ? 0.25 * Freq(4 * k) : 0.0; }},
        VoiceCase{"AllOffIsSilent", {{false, 0.5, 1}, {false, 1.0, 1}, {false, 2, 1}},
                  [](int32_t) { return 0.0; }, [](int32_t) { return 0.0; }},
        // Degenerate ratios add nothing and do not crash.
        VoiceCase{"ZeroNegativeAndNonFiniteRatios",
                  {{true, 0.0, 1}, {true, -1.0, 1}, {true, std::numeric_limits<double>::infinity(), 1}},
                  [](int32_t) { return 0.0; }, [](int32_t) { return 0.0; }},
        // All three voices: the loudest sets the frequency.
        VoiceCase{"ThreeVoices",
                  {{true, 0.5, 1}, {true, 1.0, 1}, {true, 2.0, 1}},
                  [](int32_t k) { return (k <= 1024 ? Src(2 * k) : 0.0) + Src(k) + Src(k / 2); },
                  [](int32_t k) { return k <= 1024 ? 0.5 * Freq(2 * k) : Freq(k); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SynthesisVoiceTies, EqualMagnitudesAddAndTheEarlierVoiceSetsTheFrequency)
{
    FrameList frames;
    frames.push_back(MakeFrame([](int32_t) { return 2.0; },
                               [](int32_t k) { return PhaseWrap(k * kExpectedAdvance + kPi / 8); }));
    const auto list = Pointers(frames);
    Kernel kernel;
    kernel.settings.pure = true;
    // Voice 1 at ratio 0.5 and voice 2 at ratio 1 bring the same magnitude to bins k <= 1024.
    kernel.settings.voices[0] = {true, 0.5, 1.0};
    kernel.settings.voices[1] = {true, 1.0, 1.0};
    kernel.Run(list, 0, 0, 0.0);
    EXPECT_EQ(kernel.summed[100], 4.0);
    EXPECT_NEAR(kernel.chosen[100], 0.5 * Freq(200), 1e-9);
    EXPECT_EQ(kernel.summed[1500], 2.0);
    EXPECT_NEAR(kernel.chosen[1500], Freq(1500), 1e-9);

    // Swapped ratios: voice 1 now unison, and it is still the earlier voice that wins.
    kernel.settings.voices[0] = {true, 1.0, 1.0};
    kernel.settings.voices[1] = {true, 0.5, 1.0};
    kernel.Run(list, 0, 0, 0.0);
    EXPECT_NEAR(kernel.chosen[100], Freq(100), 1e-9);
}

// ---------------------------------------------------------------------------
// Phases, transform and overlap-add

TEST(SynthesisPhases, AllVoicesOffKeepsPhasesAndPlaysOnlyTheTail)
{
    const FrameList frames = NumberedFrames(2);
    const auto list = Pointers(frames);
    Kernel kernel;
    kernel.settings.pure = true;
    for (auto& v : kernel.settings.voices) v.enabled = false;
    for (int32_t k = 0; k < kBins; ++k) kernel.phase[k] = 0.01 * k;
    for (int32_t n = 0; n < N; ++n) kernel.overlapAdd[n] = n;
    kernel.Run(list, 0, 1, 0.0);
    for (int32_t k = 0; k < kBins; ++k) ASSERT_EQ(kernel.phase[k], 0.01 * k);
    for (int32_t n = 0; n < H; ++n) ASSERT_EQ(kernel.hop[n], n);
    for (int32_t n = 0; n < N - H; ++n) ASSERT_EQ(kernel.overlapAdd[n], n + H);
    for (int32_t n = N - H; n < 2 * N + 32; ++n) ASSERT_EQ(kernel.overlapAdd[n], 0.0);
}

TEST(SynthesisPhases, AccumulatorsAdvanceByTheWrappedAdvanceAndAreNotWrapped)
{
    // Increment 3 pi/4 on every bin: bin k's advance is k pi/2 + wrap(3pi/4 - k pi/2).
    FrameList frames;
    frames.push_back(MakeFrame([](int32_t) { return 1.0; }, [](int32_t) { return 0.75 * kPi; }));
    const auto list = Pointers(frames);
    Kernel kernel;
    kernel.settings.pure = true;
    for (int step = 1; step <= 10; ++step) kernel.Run(list, 0, 0, 0.0);
    for (int32_t k : {0, 1, 2, 5, 2047})
    {
        const double d = PhaseWrap(0.75 * kPi - k * kExpectedAdvance);
        const double advance = PhaseWrap(kExpectedAdvance * (k + d * kFrequencyScale));
        EXPECT_NEAR(kernel.phase[k], 10 * advance, 1e-12) << "bin " << k;
        EXPECT_NEAR(std::remainder(kernel.phase[k] - 10 * 0.75 * kPi, 2 * kPi), 0.0, 1e-9);
    }
    EXPECT_GT(kernel.phase[0], kPi) << "accumulators are never wrapped";
}

TEST(SynthesisLevel, SteadySineOnABinCentreComesOutAtThreeQuarters)
{
    // Bin 93 at 44.1 kHz, amplitude 0.6, phase 0.3.
    constexpr int32_t k0 = 93;
    constexpr double amplitude = 0.6;
    std::vector<double> x(40 * H);
    for (size_t n = 0; n < x.size(); ++n) x[n] = amplitude * std::cos(2 * kPi * k0 * n / N + 0.3);
    const FrameList frames = AnalyseSignal(x, 30);
    const auto list = Pointers(frames);

    Kernel kernel;
    kernel.settings.pure = true;
    // Phases restarted from frame 0, as the render path does before the first step.
    for (int32_t k = 0; k < B; ++k) kernel.phase[k] = frames[0]->Data()[k].im;
    double worst = 0.0;
    for (int32_t i = 1; i < 20; ++i)
    {
        kernel.Run(list, i, i + 1, 0.0);
        // After frame i the hop holds samples (i - 3) H ...; from i = 6 on, the four
        // frames overlapping it are all inside the steady part of the signal.
        if (i < 6) continue;
        for (int32_t n = 0; n < H; ++n)
        {
            const double expected = 0.75 * x[static_cast<size_t>((i - 3) * H + n)];
            worst = std::max(worst, std::fabs(kernel.hop[n] - expected));
        }
    }
    // Two 4096-point transforms and the phase sums round at the 1e-15 level per value;
    // 1e-10 is far below any level error (a 1 % error would be 4.5e-3).
    EXPECT_LT(worst, 1e-10);
}

// Every instruction-set path of the vector loops gives the numbers of the plain path, bit
// for bit: blur and "Pure", voices at unison and at general ratios (gathers), and
// accumulated phases from small values up past the fast sin/cos range.
TEST(SynthesisPaths, EveryPathMatchesThePlainPathBitForBit)
{
    std::mt19937 gen(99);
    std::normal_distribution<double> noise(0.0, 0.3);
    std::vector<double> x(24 * H);
    for (size_t n = 0; n < x.size(); ++n) x[n] = noise(gen) + 0.5 * std::sin(0.01 * n * (1 + n * 1e-5));
    const FrameList frames = AnalyseSignal(x, 24);
    const auto list = Pointers(frames);

    struct Run
    {
        std::vector<double> hops, phases, overlap;
        uint32_t z, w;
    };
    auto runPath = [&](SynthesisPath path) {
        EXPECT_TRUE(UseSynthesisPath(path));
        Kernel kernel;
        kernel.settings.voices[0] = {true, 0.5 * 1.07, 0.8};
        kernel.settings.voices[1] = {true, 1.07, 1.0};
        kernel.settings.voices[2] = {true, 2.0 * 1.07, 0.6};
        std::uniform_real_distribution<double> start(-2e6, 2e6);
        std::mt19937 phases(5);
        for (int32_t k = 0; k < kBins; ++k) kernel.phase[k] = k % 3 == 0 ? start(phases) : 0.001 * k;
        Run run;
        for (int step = 0; step < 40; ++step)
        {
            const int32_t i = (step * 7) % 20;
            kernel.settings.pure = step % 3 == 0;
            kernel.settings.blurNominal = 80.0;
            kernel.settings.blurTransient = 400.0;
            kernel.settings.contour = 0.1 * (step % 10);
            if (step == 20) kernel.settings.voices[1].ratio = 1.0; // the unison map
            kernel.Run(list, i, i + 1, 0.37);
            run.hops.insert(run.hops.end(), kernel.hop.begin(), kernel.hop.begin() + H);
        }
        run.phases.assign(kernel.phase.begin(), kernel.phase.begin() + kBins);
        run.overlap.assign(kernel.overlapAdd.begin(), kernel.overlapAdd.end());
        run.z = kernel.z;
        run.w = kernel.w;
        return run;
    };
    const SynthesisPath best = ActiveSynthesisPath();
    const Run reference = runPath(SynthesisPath::kPlain);
    int compared = 0;
    for (SynthesisPath path : {SynthesisPath::kSse2, SynthesisPath::kAvx2})
    {
        if (!SynthesisPathAvailable(path)) continue;
        SCOPED_TRACE(static_cast<int>(path));
        const Run run = runPath(path);
        ++compared;
        EXPECT_EQ(run.z, reference.z);
        EXPECT_EQ(run.w, reference.w);
        ASSERT_EQ(run.hops.size(), reference.hops.size());
        for (size_t n = 0; n < run.hops.size(); ++n) ASSERT_EQ(run.hops[n], reference.hops[n]) << "sample " << n;
        for (size_t k = 0; k < run.phases.size(); ++k) ASSERT_EQ(run.phases[k], reference.phases[k]) << "bin " << k;
        for (size_t n = 0; n < run.overlap.size(); ++n) ASSERT_EQ(run.overlap[n], reference.overlap[n]);
    }
    UseSynthesisPath(best);
    // The output is not silent, so equality says something.
    double energy = 0.0;
    for (double v : reference.hops) energy += v * v;
    EXPECT_GT(energy, 1.0);
    RecordProperty("paths compared", compared);
}

TEST(BlurFrames, WindowInFrames)
{
    const double d = H * 1000.0 / 44100.0;
    EXPECT_EQ(BlurFrameCount(1000.0, d, 1000), 43);
    EXPECT_EQ(BlurFrameCount(1000.0, d, 20), 20);
    EXPECT_EQ(BlurFrameCount(10.0, d, 1000), 1);
    EXPECT_EQ(BlurFrameCount(0.0, d, 1000), 1);
    EXPECT_EQ(BlurFrameCount(-5.0, d, 1000), 1);
    EXPECT_EQ(BlurFrameCount(std::nan(""), d, 1000), 1);
    EXPECT_EQ(BlurFrameCount(1e300, d, 1000), 1000);
    EXPECT_EQ(BlurFrameCount(100.0, 0.0, 1000), 1) << "no hop duration: one frame";
    EXPECT_EQ(BlurFrameCount(2 * d, d, 1000), 2);
}
} // namespace

namespace
{
// One hop straight from the definition, independent of the kernel's loops: per-bin
// source choice with MwcUniform draws, true frequencies, voices with trunc(k / ratio),
// library sin and cos, the positive half through a direct DFT (e^(+i...)), windowed
// overlap-add, output hop and shift.
struct ReferenceHop
{
    std::vector<double> phase = std::vector<double>(kBins, 0.0);
    std::vector<double> acc = std::vector<double>(2 * N, 0.0);
    std::vector<double> hop = std::vector<double>(H, 0.0);
    std::vector<double> window = std::vector<double>(N);
    uint32_t z = 0xFFFFEDCB;
    uint32_t w = 0x00001234;

    ReferenceHop()
    {
        for (int32_t n = 0; n < N; ++n) window[n] = (0.5 - 0.5 * std::cos(2.0 * kPi * n / N)) / 4096.0;
    }

    void Run(const std::vector<const WdlFft*>& frames, const SynthesisSettings& s)
    {
        const int32_t F = static_cast<int32_t>(frames.size());
        std::vector<double> magnitude(kBins), frequency(kBins);
        const double blur = s.blurNominal + s.contour * (s.blurTransient - s.blurNominal);
        const int32_t n = std::max(1, static_cast<int32_t>(std::trunc(blur / s.hopMs)));
        const int32_t upper = std::min(s.i + n - 1, F - 1);
        for (int32_t k = 0; k < kBins; ++k)
        {
            double M, P;
            if (s.pure)
            {
                const Complex a = frames[s.i]->Data()[k];
                const Complex b = frames[s.j]->Data()[k];
                M = (1 - s.f) * a.re + s.f * b.re;
                P = (1 - s.f) * a.im + s.f * b.im;
            }
            else
            {
                const double u1 = MwcUniform(z, w);
                int32_t a = s.i + static_cast<int32_t>(std::trunc(u1 * (upper - s.i + 1)));
                if (a > upper) a = upper;
                const int32_t b = std::min(a + 1, upper);
                const double u2 = MwcUniform(z, w);
                const Complex v = frames[u2 < s.f ? b : a]->Data()[k];
                M = v.re;
                P = v.im;
            }
            magnitude[k] = M;
            frequency[k] = k + PhaseWrap(P - k * (kPi / 2)) * (2 / kPi);
        }
        std::vector<double> summed(kBins + 1, 0.0), chosen(kBins + 1, 0.0), loudest(kBins + 1, 0.0);
        for (int32_t k = 0; k <= B; ++k)
            for (const SynthesisVoice& v : s.voices)
            {
                if (!v.enabled) continue;
                const double src = std::trunc(k / v.ratio);
                if (src > B) continue;
                const double m = magnitude[static_cast<size_t>(src)] * v.level;
                summed[k] += m;
                if (m > loudest[k])
                {
                    loudest[k] = m;
                    chosen[k] = frequency[static_cast<size_t>(src)] * v.ratio;
                }
            }
        std::vector<double> re(kBins), im(kBins);
        for (int32_t k = 0; k <= B; ++k)
        {
            phase[k] += PhaseWrap(k * (kPi / 2) + (chosen[k] - k) * (kPi / 2));
            re[k] = summed[k] * std::cos(phase[k]);
            im[k] = summed[k] * std::sin(phase[k]);
        }
        // Real part of sum over k = 0 ... N/2 of X[k] e^(+2 pi i k n / N).
        std::vector<double> c(N), sn(N);
        for (int32_t t = 0; t < N; ++t)
        {
            c[t] = std::cos(2.0 * kPi * t / N);
            sn[t] = std::sin(2.0 * kPi * t / N);
        }
        for (int32_t t = 0; t < N; ++t)
        {
            double y = 0.0;
            for (int32_t k = 0; k <= N / 2; ++k)
            {
                const int32_t r = static_cast<int32_t>((int64_t{k} * t) % N);
                y += re[k] * c[r] - im[k] * sn[r];
            }
            acc[t] += window[t] * y;
        }
        for (int32_t t = 0; t < H; ++t) hop[t] = acc[t];
        for (int32_t t = 0; t < N; ++t) acc[t] = acc[t + H];
    }
};
} // namespace

// Every path of the kernel follows the definition step by step: blur choice with its
// draws, "Pure" interpolation, three voices at general ratios, phase sums and the inverse
// transform of the positive half, over several consecutive hops.
TEST(SynthesisPaths, EveryPathFollowsTheDefinition)
{
    std::mt19937 gen(7);
    std::normal_distribution<double> noise(0.0, 0.3);
    std::vector<double> x(16 * H);
    for (size_t n = 0; n < x.size(); ++n) x[n] = noise(gen) + 0.5 * std::sin(0.03 * n);
    const FrameList frames = AnalyseSignal(x, 16);
    const auto list = Pointers(frames);

    const SynthesisPath best = ActiveSynthesisPath();
    for (SynthesisPath path : {SynthesisPath::kPlain, SynthesisPath::kSse2, SynthesisPath::kAvx2})
    {
        if (!SynthesisPathAvailable(path)) continue;
        SCOPED_TRACE(static_cast<int>(path));
        ASSERT_TRUE(UseSynthesisPath(path));
        Kernel kernel;
        ReferenceHop reference;
        kernel.settings.voices[0] = {true, 0.5 * 1.07, 0.8};
        kernel.settings.voices[1] = {true, 1.07, 1.0};
        kernel.settings.voices[2] = {true, 2.0 * 1.07, 0.6};
        kernel.settings.blurNominal = 60.0;
        kernel.settings.blurTransient = 300.0;
        double worst = 0.0, peak = 0.0;
        for (int step = 0; step < 6; ++step)
        {
            SCOPED_TRACE(step);
            kernel.settings.pure = step % 2 == 1;
            kernel.settings.contour = 0.2 * step;
            kernel.settings.i = 3 + 2 * step;
            kernel.settings.j = kernel.settings.i + 1;
            kernel.settings.f = 0.3 + 0.1 * step;
            reference.Run(list, kernel.settings);
            kernel.Run(list, kernel.settings.i, kernel.settings.j, kernel.settings.f);
            EXPECT_EQ(kernel.z, reference.z);
            EXPECT_EQ(kernel.w, reference.w);
            for (int32_t k = 0; k < kBins; ++k)
                ASSERT_NEAR(kernel.phase[k], reference.phase[k], 1e-9) << "bin " << k;
            for (int32_t n = 0; n < H; ++n)
            {
                worst = std::max(worst, std::fabs(kernel.hop[n] - reference.hop[n]));
                peak = std::max(peak, std::fabs(reference.hop[n]));
            }
        }
        EXPECT_GT(peak, 0.1) << "the hops are not silent";
        // The direct DFT sums 2049 terms per sample in another order than the transform and
        // the library's sin and cos differ from the kernel's by an ulp: rounding at the
        // 1e-13 level; a wrong bin, frame or phase would show at the 1e-3 level.
        EXPECT_LT(worst, 1e-10);
    }
    UseSynthesisPath(best);
}

// The increments of a frame come out as PhaseWrap gives them, bit for bit, on every path,
// in lanes and for the bins after the last whole lane set, whatever the differences:
// analysis phases, zeros of both signs, quotients beside the vector lanes' limit of 2^31,
// huge and non-finite values.
TEST(SynthesisPaths, IncrementsOfAFrameGiveTheBitsOfPhaseWrap)
{
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> angle(-kPi, kPi);
    // Zero differences of both signs, in pairs the vector path takes whole.
    std::vector<double> phases = {-0.0, 0.0, -0.0, 0.0, -0.0, 1.0};
    std::vector<double> previous = {0.0, 0.0, -0.0, -0.0, 0.0, 1.0};
    const double special[] = {0.0, -0.0, kPi, -kPi, 2147483647.0 * kPi, 2147483648.0 * kPi,
                              -2147483648.0 * kPi, -2147483649.0 * kPi, 1e300, INFINITY, NAN};
    for (double a : special)
        for (double b : special)
        {
            phases.push_back(a);
            previous.push_back(b);
        }
    for (int i = 0; i < 4099; ++i)
    {
        phases.push_back(angle(random));
        previous.push_back(i % 3 ? angle(random) : 0.0);
    }
    const SynthesisPath best = ActiveSynthesisPath();
    for (SynthesisPath path : {SynthesisPath::kPlain, SynthesisPath::kSse2, SynthesisPath::kAvx2})
    {
        if (!UseSynthesisPath(path)) continue;
        SCOPED_TRACE(static_cast<int>(path));
        for (int32_t count : {0, 1, 2, 2049, static_cast<int32_t>(phases.size())})
        {
            SCOPED_TRACE(count);
            std::vector<Complex> pairs(static_cast<size_t>(count) + 1, Complex{1.5, 1.5});
            WrapPhaseIncrements(phases.data(), previous.data(), pairs.data(), count);
            for (int32_t k = 0; k < count; ++k)
            {
                const auto at = static_cast<size_t>(k);
                const double expected = PhaseWrap(phases[at] - previous[at]);
                const Complex& p = pairs[at];
                ASSERT_EQ(std::memcmp(&p.im, &expected, sizeof expected), 0)
                    << k << ": " << p.im << " " << expected;
                ASSERT_EQ(p.re, 1.5) << k; // the magnitudes stay
            }
            EXPECT_EQ(pairs[static_cast<size_t>(count)].im, 1.5); // nothing written past the end
        }
    }
    UseSynthesisPath(best);
}

#include "clip/RateConverter.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace
{
const double kPi = 3.14159265358979323846;

// Converts a whole signal in blocks of at most 1024 and draws the tail out with
// zero blocks until `outputCount` samples have come, as the loader does.
std::vector<double> Convert(RateConverter& converter, const std::vector<double>& input, size_t outputCount)
{
    std::vector<double> output;
    const std::vector<double> zeros(RateConverter::kMaxInput, 0.0);
    size_t position = 0;
    for (int guard = 0; output.size() < outputCount && guard < 100000; ++guard)
    {
        const double* block = zeros.data();
        int32_t count = RateConverter::kMaxInput;
        if (position < input.size())
        {
            block = input.data() + position;
            count = static_cast<int32_t>(std::min<size_t>(RateConverter::kMaxInput, input.size() - position));
            position += static_cast<size_t>(count);
        }
        const double* produced = nullptr;
        const int32_t n = converter.Process(block, count, produced);
        EXPECT_GE(n, 0);
        if (n < 0) break;
        output.insert(output.end(), produced, produced + n);
    }
    EXPECT_GE(output.size(), outputCount) << "the converter stopped producing output";
    output.resize(outputCount);
    return output;
}

std::vector<double> Tone(double frequency, double rate, size_t n, double amplitude = 1.0)
{
    std::vector<double> x(n);
    for (size_t k = 0; k < n; ++k)
        x[k] = amplitude * std::sin(2 * kPi * frequency * static_cast<double>(k) / rate);
    return x;
}

// Level in dB of a steady stretch of y relative to a full-scale sine's RMS (1/sqrt 2).
double LevelDb(const std::vector<double>& y, size_t begin, size_t length)
{
    double sum = 0;
    for (size_t k = begin; k < begin + length; ++k) sum += y[k] * y[k];
    const double rms = std::sqrt(sum / static_cast<double>(length));
    return 20 * std::log10(rms / std::sqrt(0.5));
}

const char* ClassName(ConverterQuality q)
{
    return q == ConverterQuality::Class16Bit ? "16-bit class" : "24-bit class";
}
} // namespace

TEST(RateConverter, EqualRatesPassSamplesUnchanged)
{
    std::mt19937_64 random(7);
    std::vector<double> input(1024);
    for (double& v : input)
    {
        const uint64_t bits = random();
        std::memcpy(&v, &bits, sizeof v);
        if (!std::isfinite(v)) v = 0.5;
    }
    input[3] = 4.9e-324; // subnormal
    input[4] = -0.0;
    for (ConverterQuality quality : {ConverterQuality::Class16Bit, ConverterQuality::Class24Bit})
    {
        SCOPED_TRACE(ClassName(quality));
        RateConverter converter(44100.0, 44100.0, quality);
        ASSERT_TRUE(converter.IsValid());
        EXPECT_TRUE(converter.IsBypass());
        for (int32_t count : {1024, 1, 0, 777})
        {
            const double* out = nullptr;
            ASSERT_EQ(converter.Process(input.data(), count, out), count);
            EXPECT_EQ(std::memcmp(out, input.data(), static_cast<size_t>(count) * sizeof(double)), 0);
        }
    }
}

TEST(RateConverter, RejectsRatesAndBlocksItCannotTake)
{
    const double bad[][2] = {{0, 44100}, {44100, 0}, {-48000, 44100}, {NAN, 44100}, {44100, INFINITY}};
    for (const auto& rates : bad)
    {
        RateConverter converter(rates[0], rates[1], ConverterQuality::Class16Bit);
        EXPECT_FALSE(converter.IsValid()) << rates[0] << " -> " << rates[1];
        const double* out = nullptr;
        const double x = 0;
        EXPECT_EQ(converter.Process(&x, 1, out), -1);
    }
    // Ratios beyond 384 either way are refused: their set-up or tail would
    // stall the load step (10^10 never finishes in soxr).
    for (double from : {44100.0 * 385, 44100.0 / 385, 44100.0 * 1e10, 2.7e42})
        EXPECT_FALSE(RateConverter(from, 44100, ConverterQuality::Class24Bit).IsValid()) << from;
    for (double from : {44100.0 * 384, 44100.0 / 384})
        EXPECT_TRUE(RateConverter(from, 44100, ConverterQuality::Class24Bit).IsValid()) << from;

    RateConverter converter(48000, 44100, ConverterQuality::Class16Bit);
    ASSERT_TRUE(converter.IsValid());
    std::vector<double> block(1025, 0.0);
    const double* out = nullptr;
    EXPECT_EQ(converter.Process(block.data(), 1025, out), -1) << "more than the maximum input";
}

TEST(RateConverter, ImpulseLandsWhereTheRatioPutsIt)
{
    // No delay: an impulse at input sample n comes out at n * ratio. A linear-
    // phase filter puts the peak on one of the two output samples around that
    // point, so "within one sample" is the exact bound.
    struct Row
    {
        double from, to;
    };
    const Row rows[] = {{48000, 44100}, {44100, 48000}, {22050, 44100}, {96000, 44100}, {44100, 44100.5}};
    for (const Row& row : rows)
        for (ConverterQuality quality : {ConverterQuality::Class16Bit, ConverterQuality::Class24Bit})
            for (size_t at : {size_t{0}, size_t{1}, size_t{700}, size_t{5000}, size_t{12345}})
            {
                SCOPED_TRACE(testing::Message() << row.from << " -> " << row.to << ", " << ClassName(quality)
                                                << ", impulse at " << at);
                RateConverter converter(row.from, row.to, quality);
                ASSERT_TRUE(converter.IsValid());
                std::vector<double> input(20000, 0.0);
                input[at] = 1.0;
                const double ratio = row.to / row.from;
                const std::vector<double> y = Convert(converter, input, static_cast<size_t>(20000 * ratio));
                size_t peak = 0;
                for (size_t k = 1; k < y.size(); ++k)
                    if (std::fabs(y[k]) > std::fabs(y[peak])) peak = k;
                EXPECT_NEAR(static_cast<double>(peak), static_cast<double>(at) * ratio, 1.0);
                // Band-limited, the impulse keeps about the ratio of its height when
                // the rate drops, and most of it between two output samples.
                EXPECT_GT(y[peak], 0.25 * std::min(1.0, ratio)) << "the impulse itself, not a ripple";
            }
}

TEST(RateConverter, StopBandIsAttenuatedByTheClassFigure)
{
    // Tones above 22.05 kHz in a 48 kHz signal have no place at 44.1 kHz: all
    // that comes out is the filter's leakage, aliased to 44.1 kHz - f. The level
    // is the RMS of one second taken from the middle of two: half a second on
    // either side keeps the onset and the tail (whose broadband edges partly
    // lie in the pass band) out of the measurement, being far longer than the
    // filter. The input is computed in double precision, so its own noise floor
    // (about -300 dB) is far below the bound; no tolerance is added to it.
    for (ConverterQuality quality : {ConverterQuality::Class16Bit, ConverterQuality::Class24Bit})
        for (double frequency : {22100.0, 23000.0, 23900.0})
        {
            SCOPED_TRACE(testing::Message() << ClassName(quality) << ", " << frequency << " Hz");
            RateConverter converter(48000, 44100, quality);
            ASSERT_TRUE(converter.IsValid());
            const std::vector<double> y = Convert(converter, Tone(frequency, 48000, 96000), 88200);
            const double level = LevelDb(y, 22050, 44100);
            EXPECT_LE(level, -RateConverter::StopbandAttenuationDb(quality));
            RecordProperty((quality == ConverterQuality::Class16Bit ? "class16_" : "class24_") +
                               std::to_string(int(frequency)) + "Hz_dB",
                           std::to_string(level));
        }
}

TEST(RateConverter, PassBandToneKeepsItsLevel)
{
    // 44100 output samples hold a whole number of periods of each tone, so the
    // RMS of a pure tone is exactly amplitude / sqrt 2 (to rounding, ~1e-12 dB);
    // the 0.01 dB bound is the converter's own pass-band flatness.
    struct Row
    {
        double from, to, frequency;
    };
    const Row rows[] = {
        {48000, 44100, 1000}, {44100, 48000, 1000}, {48000, 44100, 20000}, {22050, 44100, 1000}};
    for (const Row& row : rows)
        for (ConverterQuality quality : {ConverterQuality::Class16Bit, ConverterQuality::Class24Bit})
        {
            SCOPED_TRACE(testing::Message() << row.from << " -> " << row.to << ", " << row.frequency
                                            << " Hz, " << ClassName(quality));
            RateConverter converter(row.from, row.to, quality);
            ASSERT_TRUE(converter.IsValid());
            const size_t n = static_cast<size_t>(2 * row.from);
            const size_t outputs = static_cast<size_t>(2 * row.to);
            const std::vector<double> y = Convert(converter, Tone(row.frequency, row.from, n), outputs);
            const size_t second = static_cast<size_t>(row.to);
            EXPECT_NEAR(LevelDb(y, second / 2, second), 0.0, 0.01);
        }
}

TEST(RateConverter, ZerosDrawTheTailOut)
{
    // After the signal ends, zero blocks keep the output coming: first the
    // filter's tail, then silence, in the long run at the conversion ratio.
    // soxr hands its output out in bursts of several blocks' worth, so the
    // long-run count is held to within eight input blocks of output.
    const double ratio = 44100.0 / 48000.0;
    RateConverter converter(48000, 44100, ConverterQuality::Class24Bit);
    ASSERT_TRUE(converter.IsValid());
    const std::vector<double> signal = Tone(440, 48000, 1000);
    const std::vector<double> zeros(1024, 0.0);
    const double* out = nullptr;
    int64_t total = converter.Process(signal.data(), 1000, out);
    ASSERT_GE(total, 0);
    double tailEnergy = 0;
    int64_t totalAt40 = 0;
    for (int block = 0; block < 120; ++block)
    {
        const int32_t n = converter.Process(zeros.data(), 1024, out);
        ASSERT_GE(n, 0);
        for (int32_t k = 0; k < n; ++k)
            if (total + k >= 919) tailEnergy += out[k] * out[k]; // past the signal's own 918.75 samples
        total += n;
        if (block == 39) totalAt40 = total;
    }
    EXPECT_GT(totalAt40, 919) << "the signal and its tail came out";
    EXPECT_NEAR(static_cast<double>(total - totalAt40), 80 * 1024 * ratio, 8 * 1024 * ratio);
    EXPECT_GT(tailEnergy, 0.0) << "the tail of the cut-off tone came out";
}

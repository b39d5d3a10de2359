/*
 * Compares the samples that Window::Make generates with hand-worked lists or closed-form formulas,
 * and checks the bookkeeping around them: length, stored kind and parameter, and buffer capacity.
 * Short windows run through one parameterised test fed by a table; longer or property-based cases,
 * such as overlap sums and symmetry, have their own tests. Tests build their own Window objects,
 * so no state passes between them. Exact comparison is used where the arithmetic leaves no
 * rounding difference, and a small tolerance where cosines or exponentials may round differently.
 */
#include "engine/Window.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// Returns a copy, so the result still holds the old values after a later Make, Scale or Normalise
// changes the window. Length 0 gives an empty vector.
std::vector<double> Entries(const Window& w)
{
    return std::vector<double>(w.Samples(), w.Samples() + w.Length());
}

struct ExactRow
{
    const char* name;
    int32_t kind;
    int32_t length;
    double parameter;
    // Needs no more than length entries, because the test indexes the samples by this list's size.
    // A shorter list would leave the tail unchecked.
    std::vector<double> expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// ExactRow. Without it a failure would show the row as raw bytes.
void PrintTo(const ExactRow& row, std::ostream* os) { *os << row.name; }

class WindowValuesTest : public ::testing::TestWithParam<ExactRow>
{
};

TEST_P(WindowValuesTest, EntriesMatch)
{
    const ExactRow& row = GetParam();
    Window w;
    w.Make(row.length, row.kind, row.parameter);
    ASSERT_EQ(w.Length(), row.length);
    // The kind is reported as it was passed in, even when out of range: the rows with 15 and -1
    // get rectangular samples but keep their number.
    EXPECT_EQ(w.Kind(), row.kind);
    ASSERT_GE(w.Capacity(), row.length);
    const std::vector<double> got = Entries(w);
    for (size_t i = 0; i < row.expected.size(); ++i)
    {
        // One cosine or one division per entry: a few ulps.
        EXPECT_NEAR(got[i], row.expected[i], 1e-15) << "entry " << i;
    }
}

// Row names become test name suffixes, so they must be unique and use only letters, digits or
// underscores. In TriangleQuarter the peak is at index 2: the rise goes in steps of 1/2 and the
// fall in steps of 1/8, so zero would come at index 10, one past the end.
INSTANTIATE_TEST_SUITE_P(
    Kinds, WindowValuesTest,
    ::testing::Values(
        ExactRow{"HannSymmetric", 4, 5, 0.5, {0, 0.5, 1, 0.5, 0}},
        ExactRow{"HammingSymmetric", 5, 5, 0.5, {0.08, 0.54, 1, 0.54, 0.08}},
        ExactRow{"TriangleQuarter", 1, 10, 0.25, {0, 0.5, 1, 0.875, 0.75, 0.625, 0.5, 0.375, 0.25, 0.125}},
        ExactRow{"TriangleAtEnd", 1, 5, 0.8, {0, 0.25, 0.5, 0.75, 1}},
        ExactRow{"RisingRamp", 2, 4, 0.3, {0, 0.25, 0.5, 0.75}},
        ExactRow{"FallingRamp", 3, 4, 0.7, {1, 0.75, 0.5, 0.25}},
        ExactRow{"Trapezoid", 8, 10, 0.5, {0, 0.5, 1, 1, 1, 1, 1, 1, 1, 0.5}},
        ExactRow{"TrapezoidWithoutRamps", 8, 6, 0.1, {1, 1, 1, 1, 1, 1}},
        ExactRow{"TukeyWithoutTaper", 6, 4, 0.0, {1, 1, 1, 1}},
        ExactRow{"PowerParabola", 14, 4, 0.5, {0, std::pow(0.75, 1.25), 1, std::pow(0.75, 1.25)}},
        ExactRow{"KindAboveRange", 15, 3, 0.5, {1, 1, 1}},
        ExactRow{"NegativeKind", -1, 3, 0.5, {1, 1, 1}},
        // One-point windows: the divisions by L - 1 or by a zero width would be 0/0.
        ExactRow{"OnePointTriangle", 1, 1, 0.0, {1}},
        ExactRow{"OnePointHann", 4, 1, 0.5, {1}},
        ExactRow{"OnePointGaussian", 7, 1, 0.5, {1}},
        ExactRow{"OnePointTwoSided", 12, 1, 0.5, {1}}),
    [](const ::testing::TestParamInfo<ExactRow>& info) { return std::string(info.param.name); });

TEST(WindowTest, PeriodicHannOf4096OverlapsToConstants)
{
    Window w;
    w.Make(4096, Window::kHannPeriodic, 0.5);
    const double* s = w.Samples();
    EXPECT_EQ(s[0], 0.0);
    EXPECT_NEAR(s[1024], 0.5, 1e-15);
    EXPECT_EQ(s[2048], 1.0);
    // Four samples 1024 apart are a quarter period apart, so their cosines cancel. For i = 0 they
    // are 0, 0.5, 1 and 0.5: the sum is 2 and the squares add up to 1.5.
    for (int32_t i = 0; i < 1024; ++i)
    {
        double sum = 0.0, squares = 0.0;
        for (int32_t k = 0; k < 4; ++k)
        {
            const double v = s[i + 1024 * k];
            sum += v;
            squares += v * v;
        }
        // Four values of about 1 each with one rounding per cosine: 1e-14.
        ASSERT_NEAR(sum, 2.0, 1e-14) << i;
        ASSERT_NEAR(squares, 1.5, 1e-14) << i;
    }
}

TEST(WindowTest, EngineSynthesisWindowIsScaledHann)
{
    Window analysis, synthesis;
    analysis.Make(4096, Window::kHannPeriodic, 0.5);
    synthesis.Make(4096, Window::kHannPeriodic, 0.5);
    // The factor is 2 / 8192 = 1 / 4096, a power of two, so scaling only changes the exponent and
    // the samples can be compared exactly.
    synthesis.Scale(2.0 / (2048 * 4));
    for (int32_t i = 0; i < 4096; ++i) ASSERT_EQ(synthesis.Samples()[i], analysis.Samples()[i] / 4096.0) << i;
}

// A rising ramp acts as a triangle with its peak at the far end (1.0), a falling one with its peak
// at the start (0.0). The caller's 0.3 survives only for the plain triangle.
TEST(WindowTest, RampKindsOverwriteTheParameter)
{
    Window w;
    w.Make(8, Window::kRisingRamp, 0.3);
    EXPECT_EQ(w.Parameter(), 1.0);
    w.Make(8, Window::kFallingRamp, 0.3);
    EXPECT_EQ(w.Parameter(), 0.0);
    w.Make(8, Window::kTriangle, 0.3);
    EXPECT_EQ(w.Parameter(), 0.3);
}

TEST(WindowTest, TukeyWithFullTaperIsPeriodicHann)
{
    Window tukey, hann;
    tukey.Make(64, Window::kTukey, 1.0);
    hann.Make(64, Window::kHannPeriodic, 0.5);
    EXPECT_NEAR(tukey.Samples()[32], 1.0, 1e-15);
    for (int32_t i = 0; i < 64; ++i) EXPECT_NEAR(tukey.Samples()[i], hann.Samples()[i], 1e-15) << i;
}

TEST(WindowTest, TukeyHalfTaperHasFlatMiddle)
{
    Window w;
    w.Make(16, Window::kTukey, 0.5); // a = 4, b = 12
    const double* s = w.Samples();
    EXPECT_EQ(s[0], 0.0);
    for (int32_t i = 4; i < 12; ++i) EXPECT_EQ(s[i], 1.0) << i;
    // Starts at 1 because the mirror of index 0 would be index 16, just outside the window.
    for (int32_t i = 1; i < 4; ++i) EXPECT_NEAR(s[i], s[16 - i], 1e-15) << i; // symmetric tapers
}

TEST(WindowTest, TwoSidedExponentialWithZeroParameterFallsOneDecibelPerHalf)
{
    Window w;
    w.Make(101, Window::kTwoSidedExponential, 0.0); // c = 50, h = 50
    const double* s = w.Samples();
    EXPECT_EQ(s[50], 1.0);
    for (int32_t d = 1; d <= 50; ++d)
    {
        EXPECT_NEAR(s[50 + d], std::exp(-d / (8.69 * 50)), 1e-15) << d;
        // Exact equality holds when both sides depend only on the distance d from the centre.
        EXPECT_EQ(s[50 - d], s[50 + d]) << d;
    }
    EXPECT_NEAR(s[0], 0.89, 0.005); // exp(-1/8.69): about 1 dB down
}

TEST(WindowTest, GaussianPeaksAtCentreAndIsSymmetric)
{
    Window w;
    w.Make(9, Window::kGaussian, 0.5); // m = 4, sigma = 0.395 * 4
    const double* s = w.Samples();
    EXPECT_EQ(s[4], 1.0);
    // Gives sigma = 0.395 * 4 = 1.58, so the end samples, 4 away from the centre, are about 0.041.
    const double sigma = (0.75 * 0.5 + 0.02) * 4.0;
    for (int32_t i = 0; i < 9; ++i)
    {
        EXPECT_NEAR(s[i], std::exp(-0.5 * ((i - 4) / sigma) * ((i - 4) / sigma)), 1e-15) << i;
        EXPECT_EQ(s[i], s[8 - i]) << i;
    }
}

TEST(WindowTest, ExponentialRiseAndFallEnds)
{
    const double p = 0.5;
    Window rise, fall;
    rise.Make(100, Window::kExponentialRise, p);
    fall.Make(100, Window::kExponentialFall, p);
    EXPECT_NEAR(rise.Samples()[0], std::exp(-11.0 * p), 1e-15);
    EXPECT_NEAR(fall.Samples()[0], 1.0, 1e-15);
    // Index 0 is checked separately above: its mirror, fall[100], lies outside the window, and it
    // has no earlier sample to compare with.
    for (int32_t i = 1; i < 100; ++i)
    {
        // Rise and fall are mirror images on the 1/L grid: rise[i] = fall[L - i].
        EXPECT_NEAR(rise.Samples()[i], fall.Samples()[100 - i], 1e-15) << i;
        EXPECT_GT(rise.Samples()[i], rise.Samples()[i - 1]) << i;
    }
}

TEST(WindowTest, WeibullIsNormalisedToUnitRange)
{
    Window w;
    w.Make(256, Window::kWeibull, 1.0); // a = 3: starts at 0
    double lo = 1e9, hi = -1e9;
    for (double v : Entries(w))
    {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    // With the minimum at 0 and a range of 1, the maximum must be 1 as well.
    EXPECT_EQ(lo, 0.0);
    EXPECT_NEAR(hi - lo, 1.0, 1e-15);
}

TEST(WindowTest, NormaliseScalesWithoutOffset)
{
    Window w;
    w.Make(5, Window::kHamming, 0.0); // 0.08 ... 1
    w.Normalise();
    // The factor is 1 / (max - min) = 1 / 0.92, about 1.087. The range becomes 1, but the peak
    // ends up above 1 because nothing is subtracted.
    const double scale = 1.0 / (1.0 - 0.08);
    EXPECT_NEAR(w.Samples()[0], 0.08 * scale, 1e-15); // the minimum does not move to 0
    EXPECT_NEAR(w.Samples()[2], scale, 1e-15);

    Window unit;
    unit.Make(5, Window::kHann, 0.0); // already 0 ... 1
    const std::vector<double> before = Entries(unit);
    unit.Normalise();
    EXPECT_EQ(Entries(unit), before);

    Window flat;
    flat.Make(5, Window::kRectangular, 0.0); // max equals min
    // Scaling to 3 first lets the check tell untouched samples from samples reset to 1. A range of
    // zero has no usable reciprocal, so Normalise has to leave them alone.
    flat.Scale(3.0);
    flat.Normalise();
    EXPECT_EQ(Entries(flat), std::vector<double>(5, 3.0));
}

TEST(WindowTest, ConstructsFourPointRectangle)
{
    Window w;
    EXPECT_EQ(w.Length(), 4);
    EXPECT_EQ(w.Kind(), Window::kRectangular);
    EXPECT_EQ(w.Parameter(), 0.5);
    EXPECT_EQ(Entries(w), std::vector<double>(4, 1.0));
}

TEST(WindowTest, BufferIsReplacedOnlyWhenLengthExceedsCapacity)
{
    Window w;
    w.Make(4096, Window::kHannPeriodic, 0.5);
    EXPECT_EQ(w.Capacity(), 4096 + 32);
    const double* storage = w.Samples();
    w.Make(4096, Window::kHannPeriodic, 0.5);
    EXPECT_EQ(w.Samples(), storage);
    // 4128 equals the capacity exactly, the largest length that still fits the existing buffer.
    w.Make(4128, Window::kRectangular, 0.5);
    EXPECT_EQ(w.Samples(), storage);
    EXPECT_EQ(w.Capacity(), 4128);
    w.Make(100, Window::kHann, 0.5);
    EXPECT_EQ(w.Samples(), storage);
    // One sample too many forces a new buffer, again with 32 spare entries. The old pointer is not
    // used after this, since its storage may be gone.
    w.Make(4129, Window::kRectangular, 0.5);
    EXPECT_EQ(w.Capacity(), 4129 + 32);
    EXPECT_EQ(Entries(w), std::vector<double>(4129, 1.0));
}

TEST(WindowTest, EmptyAndNegativeLengthsWriteNothing)
{
    for (int32_t length : {0, -5})
    {
        SCOPED_TRACE(length);
        Window w;
        w.Make(length, Window::kHann, 0.5);
        // A new window has four samples, so 0 shows that Make replaced the length, and that -5 is
        // clamped rather than stored. The two calls that follow pass simply by returning with no
        // samples to work on.
        EXPECT_EQ(w.Length(), 0);
        w.Scale(2.0);
        w.Normalise();
    }
}
} // namespace

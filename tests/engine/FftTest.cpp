#include "engine/Fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

namespace
{
constexpr double kPi = 3.14159265358979323846;

// The transform exactly as the butterfly description reads: exchange list, then
// per stage the twiddle loop outside, the block loop inside, with the running
// rotation. The shipped transform must give the same numbers bit for bit.
void ReferenceTransform(const FftTables& t, Complex* x, int sign)
{
    const int32_t n = t.Size();
    // Exchange entries count in doubles, not in complex values, so the array is addressed as a
    // flat run of re, im, re, im. Complex k starts at double 2k.
    double* d = &x[0].re;
    for (int32_t e = 0; e < t.ExchangeCount(); ++e)
    {
        // The high 16 bits hold the lower position and the low 16 bits its partner. With 8192
        // points the largest offset is 2 * 8191 = 16382, so both fit.
        const uint32_t p = t.Exchange(e) >> 16;
        const uint32_t q = t.Exchange(e) & 0xFFFFu;
        std::swap(d[p], d[q]);
        std::swap(d[p + 1], d[q + 1]);
    }
    for (int l = 0; l < t.StageCount(); ++l)
    {
        // Stage l joins blocks of h values into blocks of 2h, and the twiddle advances by pi / h
        // per step: stage 0 pairs neighbours, stage 2 pairs values 4 apart.
        const int32_t h = 1 << l;
        const double c = t.CosineTable(l);
        // The direction enters only here: cosine is even and sine is odd, so negating the sine
        // conjugates every twiddle of the stage.
        const double s = sign * t.SineTable(l);
        double wr = 1.0, wi = 0.0;
        for (int32_t m = 0; m < h; ++m)
        {
            // All blocks of a stage use the same twiddle at offset m, so the rotation advances
            // once per m and not once per butterfly.
            for (int32_t b = m; b < n; b += 2 * h)
            {
                // The products are computed even when the twiddle is exactly 1 + 0i. Skipping them
                // could change the sign of a zero and break the bitwise comparison.
                const double tr = wr * x[b + h].re - wi * x[b + h].im;
                const double ti = wr * x[b + h].im + wi * x[b + h].re;
                // The upper value is written first because both results need the old x[b]. The old
                // x[b + h] already lives on in tr and ti.
                x[b + h].re = x[b].re - tr;
                x[b + h].im = x[b].im - ti;
                x[b].re = x[b].re + tr;
                x[b].im = x[b].im + ti;
            }
            // Both parts of the new rotation need the old wr and wi, hence the temporaries. The
            // operand order is part of the contract too, since another order may round
            // differently.
            const double nr = wr * c - wi * s;
            const double ni = wi * c + wr * s;
            wr = nr;
            wi = ni;
        }
    }
}

// Fills n values with parts in [-1, 1). The braces evaluate left to right, so re always takes the
// earlier draw, and a seed gives the same signal each time within one standard library.
std::vector<Complex> RandomSignal(int32_t n, uint32_t seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<Complex> x(static_cast<size_t>(n));
    for (auto& v : x) v = Complex{dist(gen), dist(gen)};
    return x;
}

// Includes both ends when to is from times a power of two: (8, 64) gives 8, 16, 32, 64. The start
// must be positive, because doubling zero never passes the limit.
std::vector<int32_t> PowerOfTwoSizes(int32_t from, int32_t to)
{
    std::vector<int32_t> sizes;
    for (int32_t n = from; n <= to; n *= 2) sizes.push_back(n);
    return sizes;
}

// Compares bytes and not values: 0.0 and -0.0 count as different here although == calls them
// equal, and NaNs match when their bits do. Sizes are compared first, so memcmp stays within both
// arrays.
bool BitIdentical(const std::vector<Complex>& a, const std::vector<Complex>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(Complex)) == 0;
}

// Each test gets freshly constructed tables, so no prepared size or selected path carries over
// from one test to the next.
class FftTablesTest : public ::testing::Test
{
protected:
    FftTables tables;
};

// No Prepare call is made, so this pins the constructor's state. The rotation tables cover every
// stage up to kMaxStages, although 1024 points use only 10 of them. Of the 1024 indices, 2^5 = 32
// equal their own bit reversal, which leaves (1024 - 32) / 2 = 496 swaps.
TEST_F(FftTablesTest, BuildFillsRotationTablesAndPreparesFor1024)
{
    for (int l = 0; l < FftTables::kMaxStages; ++l)
    {
        SCOPED_TRACE(l);
        // Absolute 1e-15 (a few ulps of 1): C libraries differ in the last bits of sin
        // and cos; 32-bit mingw computes them with x87 fsin/fcos, whose sin(pi) is off
        // by 4e-21, which a relative check of the values near zero cannot absorb.
        EXPECT_NEAR(tables.CosineTable(l), std::cos(kPi / (1 << l)), 1e-15);
        EXPECT_NEAR(tables.SineTable(l), std::sin(kPi / (1 << l)), 1e-15);
    }
    EXPECT_EQ(tables.Size(), 1024);
    EXPECT_EQ(tables.StageCount(), 10);
    EXPECT_EQ(tables.ExchangeCount(), 496);
}

TEST_F(FftTablesTest, ExchangeListForEightPoints)
{
    // With 3 bits, 0, 2, 5 and 7 read the same in both directions and need no swap. That leaves
    // 001 with 100 and 011 with 110.
    tables.Prepare(8);
    EXPECT_EQ(tables.StageCount(), 3);
    ASSERT_EQ(tables.ExchangeCount(), 2);
    EXPECT_EQ(tables.Exchange(0), (2u << 16) + 8u); // complex 1 <-> 4
    EXPECT_EQ(tables.Exchange(1), (6u << 16) + 12u); // complex 3 <-> 6
}

TEST_F(FftTablesTest, PrepareFor4096AfterOtherSizeAndAgainIsIdempotent)
{
    // Going through another size first shows that the 4096 list replaces the earlier one. The
    // count is (4096 - 64) / 2 = 2016, as 64 of the 12-bit indices are palindromes.
    tables.Prepare(1024);
    tables.Prepare(4096);
    EXPECT_EQ(tables.Size(), 4096);
    EXPECT_EQ(tables.StageCount(), 12);
    ASSERT_EQ(tables.ExchangeCount(), 2016);
    std::vector<uint32_t> before(2016);
    for (int32_t i = 0; i < 2016; ++i) before[static_cast<size_t>(i)] = tables.Exchange(i);

    // A repeated call must neither append to the list nor reorder it, so the entries are compared
    // one by one with the copy.
    tables.Prepare(4096);
    EXPECT_EQ(tables.StageCount(), 12);
    ASSERT_EQ(tables.ExchangeCount(), 2016);
    for (int32_t i = 0; i < 2016; ++i) EXPECT_EQ(tables.Exchange(i), before[static_cast<size_t>(i)]);

    // Every entry swaps a position with its bit reversal, the lower one first.
    for (int32_t i = 0; i < 2016; ++i)
    {
        // Halving turns the offset in doubles back into a complex index.
        const uint32_t m = (tables.Exchange(i) >> 16) / 2;
        const uint32_t r = (tables.Exchange(i) & 0xFFFFu) / 2;
        // Mirrors the 12 bits of m: bit 0 lands on bit 11, so m = 1 gives 2048 and m = 3 gives
        // 3072.
        uint32_t rev = 0;
        for (int bit = 0; bit < 12; ++bit)
            if (m & (1u << bit)) rev |= 1u << (11 - bit);
        ASSERT_EQ(r, rev) << "entry " << i;
        // Strictly lower rules out entries that swap a value with itself. It also rules out
        // listing a pair in both directions, which would undo the swap.
        ASSERT_LT(m, r);
        if (i > 0)
        {
            ASSERT_GT(m, (tables.Exchange(i - 1) >> 16) / 2) << "list is in ascending order of m";
        }
    }
}

TEST_F(FftTablesTest, LargestSizeFitsTheExchangeList)
{
    // 13 bits have 2^7 = 128 palindromes, so (8192 - 128) / 2 = 4032 swaps are needed.
    tables.Prepare(8192);
    EXPECT_EQ(tables.StageCount(), 13);
    EXPECT_EQ(tables.ExchangeCount(), 4032);
}

TEST_F(FftTablesTest, SizesThatCannotBeTransformedPrepareNothingAndLeaveDataAlone)
{
    // These are a size that is no power of two, one above the largest size, a negative one, and
    // two with nothing to combine. The first follows the 1024 points set at construction, so it
    // also shows that a refused size drops the earlier preparation.
    for (int32_t n : {1000, 16384, -4, 0, 1})
    {
        SCOPED_TRACE(n);
        tables.Prepare(n);
        EXPECT_LE(tables.Size(), 1);
        EXPECT_EQ(tables.ExchangeCount(), 0);
        std::vector<Complex> x = RandomSignal(16, 3);
        const std::vector<Complex> before = x;
        tables.Transform(x.data(), -1);
        EXPECT_TRUE(BitIdentical(x, before));
    }
}

TEST_F(FftTablesTest, UnitImpulseGivesAllOnesInBothDirections)
{
    for (int32_t n : PowerOfTwoSizes(2, 4096))
        for (int sign : {-1, 1})
        {
            SCOPED_TRACE(testing::Message() << "n=" << n << " sign=" << sign);
            tables.Prepare(n);
            std::vector<Complex> x(static_cast<size_t>(n), Complex{0.0, 0.0});
            // Index 0 is its own bit reversal, so the impulse stays put, and each stage doubles
            // the run of ones that starts there. The zero check also accepts -0.0.
            x[0].re = 1.0;
            tables.Transform(x.data(), sign);
            for (int32_t k = 0; k < n; ++k)
            {
                // Multiplying 1 + 0i by any twiddle adds only signed zeros: exact.
                ASSERT_EQ(x[static_cast<size_t>(k)].re, 1.0) << k;
                ASSERT_EQ(x[static_cast<size_t>(k)].im, 0.0) << k;
            }
        }
}

// Neither direction divides by n, so the round trip scales the input by n. A caller that wants the
// input back has to do that division itself.
TEST_F(FftTablesTest, ForwardThenInverseReturnsNTimesTheInput)
{
    for (int32_t n : PowerOfTwoSizes(2, 8192))
    {
        SCOPED_TRACE(n);
        tables.Prepare(n);
        const std::vector<Complex> input = RandomSignal(n, 7u + static_cast<uint32_t>(n));
        std::vector<Complex> x = input;
        tables.Transform(x.data(), -1);
        tables.Transform(x.data(), +1);
        // Rounding grows about log2(n) ulps of the largest intermediate (~n);
        // 1e-12 * n leaves a wide margin over that and is far below any fault.
        for (size_t i = 0; i < x.size(); ++i)
        {
            ASSERT_NEAR(x[i].re, n * input[i].re, 1e-12 * n) << i;
            ASSERT_NEAR(x[i].im, n * input[i].im, 1e-12 * n) << i;
        }
    }
}

TEST_F(FftTablesTest, RealCosineHasHalfNAtItsTwoBins)
{
    const int32_t n = 4096;
    tables.Prepare(n);
    // Each k lies strictly between 0 and n / 2 = 2048, so k and n - k are two different bins. A
    // real cosine splits evenly between them, giving n / 2 = 2048 in each.
    for (int32_t k : {1, 5, 100, 1023, 2047})
    {
        SCOPED_TRACE(k);
        std::vector<Complex> x(static_cast<size_t>(n));
        for (int32_t j = 0; j < n; ++j) x[static_cast<size_t>(j)] = Complex{std::cos(2.0 * kPi * k * j / n), 0.0};
        tables.Transform(x.data(), -1);
        for (int32_t b = 0; b < n; ++b)
        {
            const double expected = (b == k || b == n - k) ? n / 2.0 : 0.0;
            // The running rotation drifts by about one ulp per step, so the
            // last twiddles of the last stage are off by ~2048 ulps (~5e-13
            // relative); 1e-12 of n is a safe bound that any real fault exceeds.
            const double tolerance = 1e-12 * n;
            ASSERT_NEAR(x[static_cast<size_t>(b)].re, expected, tolerance) << b;
            ASSERT_NEAR(x[static_cast<size_t>(b)].im, 0.0, tolerance) << b;
        }
    }
}

TEST_F(FftTablesTest, AgreesWithDirectDftForAllSizesAndBothSigns)
{
    for (int32_t n : PowerOfTwoSizes(8, 4096))
        for (int sign : {-1, 1})
        {
            SCOPED_TRACE(testing::Message() << "n=" << n << " sign=" << sign);
            tables.Prepare(n);
            // The seed depends on size and sign, so each combination gets its own signal: 108 for
            // n = 8 forward and 110 for the other direction.
            const std::vector<Complex> input = RandomSignal(n, 100u + static_cast<uint32_t>(n) + static_cast<uint32_t>(sign + 1));
            std::vector<Complex> x = input;
            tables.Transform(x.data(), sign);

            // Direct sum in long double, with exact index reduction (jk mod n)
            // so the reference twiddles carry no growing angle error.
            std::vector<long double> cosTab(static_cast<size_t>(n)), sinTab(static_cast<size_t>(n));
            for (int32_t i = 0; i < n; ++i)
            {
                const long double a = 2.0L * 3.14159265358979323846264338327950288L * i / n;
                cosTab[static_cast<size_t>(i)] = std::cos(a);
                // The sign is folded into the sine table once, so the summation below is the same
                // for both directions.
                sinTab[static_cast<size_t>(i)] = sign * std::sin(a);
            }
            double largest = 0.0, worst = 0.0;
            std::vector<Complex> direct(static_cast<size_t>(n));
            for (int32_t k = 0; k < n; ++k)
            {
                long double re = 0.0L, im = 0.0L;
                for (int32_t j = 0; j < n; ++j)
                {
                    // Twiddles repeat every n steps, so n table entries are enough: for n = 8, j =
                    // 3, k = 5 the product 15 selects entry 7.
                    const size_t idx = static_cast<size_t>((static_cast<int64_t>(j) * k) % n);
                    const long double xr = input[static_cast<size_t>(j)].re, xi = input[static_cast<size_t>(j)].im;
                    re += xr * cosTab[idx] - xi * sinTab[idx];
                    im += xr * sinTab[idx] + xi * cosTab[idx];
                }
                direct[static_cast<size_t>(k)] = Complex{static_cast<double>(re), static_cast<double>(im)};
                // The largest output magnitude is the scale for the error. A per-bin relative
                // error would blow up on bins that happen to be near zero.
                largest = std::max(largest, std::hypot(direct[static_cast<size_t>(k)].re, direct[static_cast<size_t>(k)].im));
            }
            for (int32_t k = 0; k < n; ++k)
            {
                const Complex& a = x[static_cast<size_t>(k)];
                const Complex& b = direct[static_cast<size_t>(k)];
                worst = std::max(worst, std::hypot(a.re - b.re, a.im - b.im));
            }
            // A radix-2 transform with running-rotation twiddles loses about
            // sqrt(n) * log2(n) ulps at worst; relative to the largest output
            // that stays well below 1e-9 up to 4096 points (~1e-13 seen).
            EXPECT_LT(worst / largest, 1e-9);
        }
}

struct PathRow
{
    const char* name;
    FftTables::Path path;
};
// Both path tests walk this table, so a new Path value is covered only once it has a row here.
const PathRow kPaths[] = {
    {"plain", FftTables::Path::kPlain},
    {"sse2", FftTables::Path::kSse2},
    {"avx", FftTables::Path::kAvx},
};

TEST_F(FftTablesTest, EveryPathMatchesTheReferenceBitForBit)
{
    FftTables reference;
    // The reference loop reads only sizes, rotations and exchanges from these tables and never
    // calls their Transform, so the arithmetic compared against is the scalar code above.
    reference.SetPath(FftTables::Path::kPlain);
    for (const PathRow& row : kPaths)
    {
        if (!FftTables::PathAvailable(row.path))
        {
            // An unavailable path is reported and passed over, so the suite still succeeds on
            // processors without it. The printed line shows what was not compared.
            std::printf("path %s not available on this processor\n", row.name);
            continue;
        }
        tables.SetPath(row.path);
        // Without this check a path that silently fell back to another would still match the
        // reference, and the row would prove nothing.
        ASSERT_EQ(tables.ActivePath(), row.path);
        // Starting at 2 covers sizes with fewer values than a wide register might hold, where the
        // whole transform is a single butterfly.
        for (int32_t n : PowerOfTwoSizes(2, 8192))
            for (int sign : {-1, 1})
                for (uint32_t seed : {1u, 2u})
                {
                    SCOPED_TRACE(testing::Message() << row.name << " n=" << n << " sign=" << sign << " seed=" << seed);
                    tables.Prepare(n);
                    reference.Prepare(n);
                    std::vector<Complex> ours = RandomSignal(n, seed * 7919u + static_cast<uint32_t>(n));
                    std::vector<Complex> theirs = ours;
                    tables.Transform(ours.data(), sign);
                    ReferenceTransform(reference, theirs.data(), sign);
                    ASSERT_TRUE(BitIdentical(ours, theirs));
                }
    }
}

TEST_F(FftTablesTest, EveryPathMatchesOnSignedZerosTinyAndHugeValues)
{
    // Signed zeros, subnormal and huge magnitudes: a shortcut that skipped a
    // product by 1 or 0, or reassociated a sum, would change a zero's sign or
    // an overflow here.
    const double values[] = {0.0, -0.0, 1e-310, -1e-310, 1e300, -1e300, 1.0, -1.0, 0.0, -0.0, 3.0};
    FftTables reference;
    reference.SetPath(FftTables::Path::kPlain);
    for (const PathRow& row : kPaths)
    {
        if (!FftTables::PathAvailable(row.path)) continue;
        tables.SetPath(row.path);
        for (int32_t n : {4, 64, 2048})
            for (int sign : {-1, 1})
            {
                SCOPED_TRACE(testing::Message() << row.name << " n=" << n << " sign=" << sign);
                tables.Prepare(n);
                reference.Prepare(n);
                std::vector<Complex> ours(static_cast<size_t>(n));
                // The imaginary index moves on by one each time the real index completes a round
                // of 11, so 121 consecutive entries contain every pairing. For i = 12 the real
                // part is values[1] = -0.0 and the imaginary part values[(1 + 36) % 11] =
                // values[4] = 1e300. Only n = 2048 is long enough to reach them all.
                for (int32_t i = 0; i < n; ++i) ours[static_cast<size_t>(i)] = Complex{values[i % 11], values[(i / 11 + 3 * i) % 11]};
                std::vector<Complex> theirs = ours;
                tables.Transform(ours.data(), sign);
                ReferenceTransform(reference, theirs.data(), sign);
                ASSERT_TRUE(BitIdentical(ours, theirs));
            }
    }
}

TEST_F(FftTablesTest, UnalignedBufferGivesTheSameNumbers)
{
    // A buffer on an 8-byte boundary (a Complex inside some other structure).
    const int32_t n = 4096;
    tables.Prepare(n);
    const std::vector<Complex> input = RandomSignal(n, 99);
    // The spare doubles leave room to move the start. Storage for doubles is 8-byte aligned here,
    // so at most one step reaches the wanted offset.
    std::vector<double> raw(2 * static_cast<size_t>(n) + 8);
    double* base = raw.data();
    while (reinterpret_cast<uintptr_t>(base) % 16 != 8) ++base;
    Complex* odd = reinterpret_cast<Complex*>(base);
    std::memcpy(odd, input.data(), sizeof(Complex) * n);
    std::vector<Complex> aligned = input;
    tables.Transform(odd, -1);
    tables.Transform(aligned.data(), -1);
    EXPECT_EQ(std::memcmp(odd, aligned.data(), sizeof(Complex) * n), 0);
}

TEST_F(FftTablesTest, WdlFftStorageRunsInPlace)
{
    // How the analysis uses it: a WdlFft of N values, windowed real input.
    const int32_t n = 4096;
    tables.Prepare(n);
    WdlFft buffer;
    ASSERT_TRUE(buffer.Resize(n));
    // Only the real parts are written; the imaginary parts are zero because Resize clears the
    // storage. Three whole cycles fit the buffer, so bins 3 and n - 3 get 2048 each and bin 4 gets
    // nothing.
    for (int32_t j = 0; j < n; ++j) buffer.Data()[j].re = std::cos(2.0 * kPi * 3 * j / n);
    tables.Transform(buffer.Data(), -1);
    EXPECT_NEAR(buffer.Data()[3].re, n / 2.0, 1e-9);
    EXPECT_NEAR(buffer.Data()[n - 3].re, n / 2.0, 1e-9);
    EXPECT_NEAR(buffer.Data()[4].re, 0.0, 1e-9);
}

// ---------------------------------------------------------------------------

TEST(WdlFftTest, ConstructsEmpty)
{
    WdlFft buffer;
    EXPECT_EQ(buffer.Count(), 0);
    EXPECT_EQ(buffer.Data(), nullptr);
}

// Resizing to the current count acts as a clear: the pointer stays the same, so one obtained
// earlier remains usable. Every part is made nonzero first, so a skipped clear would show.
TEST(WdlFftTest, ResizeToSameCountClearsAndKeepsStorage)
{
    WdlFft buffer;
    ASSERT_TRUE(buffer.Resize(16));
    Complex* storage = buffer.Data();
    for (int32_t i = 0; i < 16; ++i) buffer.Data()[i] = Complex{1.0 + i, -2.0};
    ASSERT_TRUE(buffer.Resize(16));
    EXPECT_EQ(buffer.Data(), storage);
    for (int32_t i = 0; i < 16; ++i)
    {
        EXPECT_EQ(buffer.Data()[i].re, 0.0);
        EXPECT_EQ(buffer.Data()[i].im, 0.0);
    }
}

TEST(WdlFftTest, ResizeToNewCountReplacesAndZeroes)
{
    WdlFft buffer;
    ASSERT_TRUE(buffer.Resize(16));
    for (int32_t i = 0; i < 16; ++i) buffer.Data()[i] = Complex{3.0, 4.0};
    // A count need not be a power of two; that limit belongs to FftTables::Prepare and not to the
    // buffer.
    ASSERT_TRUE(buffer.Resize(2049));
    EXPECT_EQ(buffer.Count(), 2049);
    for (int32_t i = 0; i < 2049; ++i)
    {
        ASSERT_EQ(buffer.Data()[i].re, 0.0);
        ASSERT_EQ(buffer.Data()[i].im, 0.0);
    }
    // Zero is a valid request and returns true, unlike the refused counts, which also end up empty
    // but return false.
    ASSERT_TRUE(buffer.Resize(0));
    EXPECT_EQ(buffer.Count(), 0);
}

TEST(WdlFftTest, RefusesHugeAndNegativeCounts)
{
    // At 16 bytes per Complex, 2^28 values take 2^32 bytes, which wraps to 0 in a 32-bit size.
    for (int32_t n : {int32_t{1} << 28, int32_t{0x7FFFFFFF}, -1})
    {
        SCOPED_TRACE(n);
        WdlFft buffer;
        ASSERT_TRUE(buffer.Resize(8));
        // A refusal also gives up the 8 values held before. Callers must check the result, since
        // Data() is null afterwards.
        EXPECT_FALSE(buffer.Resize(n));
        EXPECT_EQ(buffer.Count(), 0);
        EXPECT_EQ(buffer.Data(), nullptr);
        EXPECT_TRUE(buffer.Resize(8)); // still usable afterwards
        EXPECT_EQ(buffer.Count(), 8);
    }
}

TEST(WdlFftTest, ToPolarCases)
{
    struct Row
    {
        const char* name;
        Complex in;
        double magnitude;
        double phase;
    };
    // After ToPolar, re holds the magnitude and im the phase in radians. The origin has no
    // direction and gets phase 0, and the negative real axis with a +0.0 imaginary part gets +pi.
    const Row rows[] = {
        {"origin", {0.0, 0.0}, 0.0, 0.0},
        {"negative real", {-1.0, 0.0}, 1.0, kPi},
        {"positive imaginary", {0.0, 2.0}, 2.0, kPi / 2},
        {"3-4-5", {3.0, -4.0}, 5.0, std::atan2(-4.0, 3.0)},
    };
    WdlFft buffer;
    ASSERT_TRUE(buffer.Resize(4));
    for (int i = 0; i < 4; ++i) buffer.Data()[i] = rows[i].in;
    buffer.ToPolar();
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(rows[i].name);
        EXPECT_DOUBLE_EQ(buffer.Data()[i].re, rows[i].magnitude);
        EXPECT_DOUBLE_EQ(buffer.Data()[i].im, rows[i].phase);
    }
}

TEST(WdlFftTest, FromPolarAfterToPolarRestoresTheValues)
{
    const int32_t n = 2049;
    WdlFft buffer;
    ASSERT_TRUE(buffer.Resize(n));
    const std::vector<Complex> input = RandomSignal(n, 42);
    for (int32_t i = 0; i < n; ++i) buffer.Data()[i] = input[static_cast<size_t>(i)];
    buffer.ToPolar();
    for (int32_t i = 0; i < n; ++i)
    {
        // These bounds confirm that the fields really hold polar values in between. Two
        // conversions that both did nothing would pass the round trip alone.
        ASSERT_GE(buffer.Data()[i].re, 0.0);
        ASSERT_LE(std::abs(buffer.Data()[i].im), kPi);
    }
    buffer.FromPolar();
    // sqrt, atan2, cos and sin each round once: a few ulps of values below 1.5.
    for (int32_t i = 0; i < n; ++i)
    {
        ASSERT_NEAR(buffer.Data()[i].re, input[static_cast<size_t>(i)].re, 1e-15) << i;
        ASSERT_NEAR(buffer.Data()[i].im, input[static_cast<size_t>(i)].im, 1e-15) << i;
    }
}

// ---------------------------------------------------------------------------

TEST(PhaseWrapTest, Cases)
{
    struct Row
    {
        double x;
        double expected;
    };
    // In the notes, q is x / pi cut toward zero, and an odd q moves one further from zero so that
    // only whole turns are removed. For pi + 0.5, q goes from 1 to 2 and the result is pi + 0.5 -
    // 2 * pi = 0.5 - pi.
    const Row rows[] = {
        {0.0, 0.0},
        {1.0, 1.0},
        {-1.0, -1.0},
        {kPi + 0.5, 0.5 - kPi},        // q = 1, odd, becomes 2
        {-(kPi + 0.5), kPi - 0.5},     // q = -1 becomes -2
        {2.0 * kPi + 0.25, 0.25},      // q = 2, even
        {5.0 * kPi + 0.1, 0.1 - kPi},  // q = 5 becomes 6
        {-7.0 * kPi - 0.1, kPi - 0.1}, // q = -7 becomes -8
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.x);
        // One subtraction of q*pi rounds: a few ulps of |x|.
        EXPECT_NEAR(PhaseWrap(r.x), r.expected, 1e-14 * (1.0 + std::abs(r.x)));
    }
}

// The wrap gives the bits of its definition (trunc, and fmod for the parity) for every
// input: zeros of both signs, the edges of the integer fast path, multiples of pi, huge,
// tiny and non-finite values, and phase differences as the analysis makes them.
TEST(PhaseWrapTest, GivesTheBitsOfItsDefinition)
{
    auto reference = [](double x)
    {
        double q = std::trunc(x / kPi);
        if (std::fmod(q, 2.0) != 0.0) q += q >= 0.0 ? 1.0 : -1.0;
        return x - q * kPi;
    };
    auto bits = [](double v)
    {
        uint64_t b = 0;
        std::memcpy(&b, &v, sizeof b);
        return b;
    };
    std::vector<double> inputs = {0.0, -0.0, 1e-310, -1e-310, kPi, -kPi, 2.0 * kPi, -2.0 * kPi,
                                  3.0 * kPi, std::nextafter(kPi, 0.0), std::nextafter(kPi, 4.0),
                                  4503599627370496.0 * kPi, -4503599627370496.0 * kPi,
                                  std::nextafter(4503599627370496.0 * kPi, 0.0), 1e300, -1e300,
                                  INFINITY, -INFINITY, NAN, -NAN};
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> angle(-kPi, kPi);
    std::uniform_real_distribution<double> exponent(-30.0, 60.0);
    for (int i = 0; i < 200000; ++i)
    {
        inputs.push_back(angle(random) - angle(random));
        const double magnitude = std::pow(2.0, exponent(random));
        inputs.push_back(i % 2 ? magnitude : -magnitude);
        inputs.push_back(std::round(angle(random) * 1e4) * kPi);
    }
    for (double x : inputs) ASSERT_EQ(bits(PhaseWrap(x)), bits(reference(x))) << x;
}

TEST(PhaseWrapTest, StaysWithinPlusMinusPiForLargeValues)
{
    // The step is no multiple of pi, so the samples fall at varying points of the turn, on both
    // sides of zero.
    for (double x = -1e6; x <= 1e6; x += 12345.678)
    {
        const double y = PhaseWrap(x);
        ASSERT_LE(std::abs(y), kPi + 1e-9) << x;
        // The wrapped value differs from x by a whole number of turns.
        const double turns = (x - y) / (2.0 * kPi);
        // The range check alone would accept a function that returned 0 for everything; this ties
        // the result to x.
        ASSERT_NEAR(turns, std::round(turns), 1e-6) << x;
    }
}
} // namespace

/*
 * Checks IParam, a parameter with a range, a step and a display text, through a table of host
 * writes and a group of single tests. Make builds a ready definition for a Kind, so a test names
 * only the kind it needs and works on its own copy. The table sends normalized values through
 * SetNormalized and compares the stored value, its text and the mapping back. The single tests
 * cover Set, which clamps but keeps fractions, and then non-finite input, defaults, the normalized
 * mapping and its preview.
 */
#include "host/IParam.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace
{

enum class Kind
{
    Blank,
    Bool,
    Enum3,
    Int,
    Level,     // double 0..1 step 0.01
    Rate,      // double 0..1 step 0.0025
    Blur,      // double 0..1000 step 0.01
    Pitch,     // double -1..1 step 0.01
};

IParam Make(Kind kind)
{
    IParam p;
    switch (kind)
    {
    case Kind::Blank:
        // No Init call here: the default-constructed parameter is the case itself, with the range
        // 0..1 and step 1 that BlankDefinitionAndDefaults checks.
        break;
    case Kind::Bool:
        p.InitBool("Bool", false);
        break;
    case Kind::Enum3:
        // Three entries give the range 0..2, so a host write n lands on 2n rounded: 0.4 becomes
        // 0.8 and is stored as 1, "Rev".
        p.InitEnum("Dir", 0, 3);
        p.SetDisplayText(0, "Fwd");
        p.SetDisplayText(1, "Rev");
        p.SetDisplayText(2, "Fwd-Rev");
        break;
    case Kind::Int:
        p.InitInt("Int", 0, -5, 5);
        break;
    case Kind::Level:
        p.InitDouble("Level", 0.5, 0.0, 1.0, 0.01);
        break;
    case Kind::Rate:
        p.InitDouble("RateNom", 0.0, 0.0, 1.0, 0.0025);
        break;
    case Kind::Blur:
        p.InitDouble("BlurNom", 10.0, 0.0, 1000.0, 0.01);
        break;
    case Kind::Pitch:
        p.InitDouble("Pitch", 0.0, -1.0, 1.0, 0.01);
        break;
    }
    return p;
}

struct HostWriteCase
{
    const char* name;
    Kind kind;
    double normalized; // what the host writes
    double value;      // the real value stored
    const char* display;
};

class HostWrite : public ::testing::TestWithParam<HostWriteCase>
{
};

TEST_P(HostWrite, StoresRoundedValueAndShowsItsText)
{
    const HostWriteCase& c = GetParam();
    IParam p = Make(c.kind);
    p.SetNormalized(c.normalized);
    EXPECT_DOUBLE_EQ(p.Value(), c.value);
    EXPECT_EQ(p.GetDisplayForHost(), c.display);
    // Compared with the mapping of the expected value, not with what was written, because rounding
    // and clamping move it: EnumMiddle writes 0.4 and reads back 1 / 2 = 0.5.
    EXPECT_NEAR(p.GetNormalized(), p.GetNormalized(c.value), 1e-12);
}

// IntRounds maps 0.56 to -5 + 0.56 * 10 = 0.6, which is stored as 1. A double that is exactly zero
// shows as "0" without decimals, while one shows as "1.00".
INSTANTIATE_TEST_SUITE_P(
    Table, HostWrite,
    ::testing::Values(
        // Booleans, enumerations, integers and blanks land on the nearest step.
        HostWriteCase{"BoolBelowHalf", Kind::Bool, 0.4, 0.0, "off"},
        HostWriteCase{"BoolAboveHalf", Kind::Bool, 0.6, 1.0, "on"},
        HostWriteCase{"BoolOne", Kind::Bool, 1.0, 1.0, "on"},
        HostWriteCase{"EnumLow", Kind::Enum3, 0.2, 0.0, "Fwd"},
        HostWriteCase{"EnumMiddle", Kind::Enum3, 0.4, 1.0, "Rev"},
        HostWriteCase{"EnumTop", Kind::Enum3, 0.8, 2.0, "Fwd-Rev"},
        HostWriteCase{"IntRounds", Kind::Int, 0.56, 1.0, "1"},
        HostWriteCase{"IntNegative", Kind::Int, 0.0, -5.0, "-5"},
        HostWriteCase{"BlankRoundsDown", Kind::Blank, 0.49, 0.0, "0"},
        HostWriteCase{"BlankRoundsUp", Kind::Blank, 0.51, 1.0, "1"},
        // Doubles keep the host's value; the text has as many decimals as the step.
        HostWriteCase{"LevelTwoDecimals", Kind::Level, 0.70795, 0.70795, "0.71"},
        HostWriteCase{"LevelZero", Kind::Level, 0.0, 0.0, "0"},
        HostWriteCase{"LevelOne", Kind::Level, 1.0, 1.0, "1.00"},
        HostWriteCase{"RateFourDecimals", Kind::Rate, 0.3, 0.3, "0.3000"},
        HostWriteCase{"RateNotRounded", Kind::Rate, 0.30123, 0.30123, "0.3012"},
        HostWriteCase{"BlurScaled", Kind::Blur, 0.25, 250.0, "250.00"},
        HostWriteCase{"PitchMapsFromMinusOne", Kind::Pitch, 0.25, -0.5, "-0.50"},
        HostWriteCase{"PitchCentreShowsZero", Kind::Pitch, 0.5, 0.0, "0"},
        // Out-of-range writes are clamped.
        HostWriteCase{"ClampedAbove", Kind::Blur, 1.5, 1000.0, "1000.00"},
        HostWriteCase{"ClampedBelow", Kind::Pitch, -0.5, -1.0, "-1.00"}),
    [](const ::testing::TestParamInfo<HostWriteCase>& info) { return std::string(info.param.name); });

TEST(Param, NonFiniteWritesAreNotStored)
{
    const double bad[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity()};
    for (const Kind kind : {Kind::Bool, Kind::Enum3, Kind::Level, Kind::Pitch, Kind::Blank})
    {
        for (const double v : bad)
        {
            IParam p = Make(kind);
            // The maximum (2 for Enum3, 1 for the others) differs from the default of these kinds,
            // so a write that fell back to the default or the minimum would be noticed.
            p.Set(p.GetMax());
            p.SetNormalized(v);
            EXPECT_EQ(p.Value(), p.GetMax());
            p.Set(v);
            EXPECT_EQ(p.Value(), p.GetMax());
        }
    }
}

TEST(Param, ProgramWritesAreClampedButNotRounded)
{
    IParam e = Make(Kind::Enum3);
    // A host write would land on a whole entry; Set keeps 1.4 as it is and only limits the range,
    // so 7 becomes the last entry, 2.
    e.Set(1.4);
    EXPECT_DOUBLE_EQ(e.Value(), 1.4);
    e.Set(7.0);
    EXPECT_DOUBLE_EQ(e.Value(), 2.0);
    IParam b = Make(Kind::Bool);
    b.Set(0.5);
    EXPECT_FALSE(b.Bool()) << "on means above one half";
    b.Set(0.51);
    EXPECT_TRUE(b.Bool());
}

TEST(Param, BlankDefinitionAndDefaults)
{
    IParam blank;
    EXPECT_EQ(blank.Type(), IParam::kTypeNone);
    EXPECT_STREQ(blank.GetNameForHost(), "");
    EXPECT_STREQ(blank.GetLabelForHost(), "");
    EXPECT_EQ(blank.Value(), 0.0);
    EXPECT_EQ(blank.GetMin(), 0.0);
    EXPECT_EQ(blank.GetMax(), 1.0);
    EXPECT_EQ(blank.GetStep(), 1.0);

    IParam level = Make(Kind::Level);
    EXPECT_EQ(level.GetDefault(), 0.5);
    EXPECT_EQ(level.Value(), 0.5);
    EXPECT_STREQ(level.GetNameForHost(), "Level");

    IParam dir = Make(Kind::Enum3);
    EXPECT_EQ(dir.GetMax(), 2.0);
    EXPECT_EQ(dir.NDisplayTexts(), 3);
    EXPECT_STREQ(dir.GetDisplayText(2), "Fwd-Rev");
    // One past the last text gives a null pointer, not an empty string, so a caller has to check
    // before using it.
    EXPECT_EQ(dir.GetDisplayText(3), nullptr);
}

TEST(Param, NormalisedMappingRoundTrips)
{
    IParam pitch = Make(Kind::Pitch);
    for (const double n : {0.0, 0.125, 0.5, 0.9, 1.0})
    {
        SCOPED_TRACE(n);
        // n goes to -1 + 2n and back, so 0.125 passes through -0.75; the tolerance only absorbs
        // floating-point error.
        EXPECT_NEAR(pitch.GetNormalized(pitch.GetNonNormalized(n)), n, 1e-15);
    }
    EXPECT_DOUBLE_EQ(pitch.GetNonNormalized(0.75), 0.5);
    EXPECT_DOUBLE_EQ(pitch.GetNormalized(-1.0), 0.0);
    // Unclamped, 3.0 would map to (3 + 1) / 2 = 2, outside the normalized range.
    EXPECT_DOUBLE_EQ(pitch.GetNormalized(3.0), 1.0);
}

TEST(Param, SnapNormalizedPreviewsTheStoredValue)
{
    IParam e = Make(Kind::Enum3);
    // 0.4 * 2 = 0.8 rounds to entry 1, whose normalized position is 1 / 2.
    EXPECT_DOUBLE_EQ(e.SnapNormalized(0.4), 0.5);
    EXPECT_EQ(e.Value(), 0.0) << "a preview stores nothing";
    IParam level = Make(Kind::Level);
    EXPECT_DOUBLE_EQ(level.SnapNormalized(0.333), 0.333);
    // NaN would not be stored, so the preview gives the position of the value that stays, here the
    // default 0.5.
    EXPECT_DOUBLE_EQ(level.SnapNormalized(std::nan("")), 0.5);
}

} // namespace

/*
 * Checks how a parameter write becomes state: the table that defines the parameters, the texts of
 * the readouts, and the reactions that derive gain, rates, blur, pitch ratios, voices, contour,
 * direction and zoom. A write comes in as the host's or the editor's, the reaction recomputes the
 * derived members, and the tests read these through the instance's accessors, often together with
 * the controls that show them. Plain TEST cases work without an editor or call a formula directly;
 * the fixture cases have one. Writes add up within a test, so their order matters wherever one
 * result depends on several parameters.
 */
#include "PluginRig.h"
#include "support/InstanceEditor.h"

#include "analysis/PeakCache.h"
#include "host/IGraphics.h"

#include <cmath>
#include <set>
#include <string>

namespace
{

// Checks the table in both directions. Each row must have produced a parameter with its name and a
// reaction, and each index without a row must still hold a parameter, but one with no type, no
// name and no reaction.
TEST(ParameterTable, RowsDefineTheirParametersAndOnlyThose)
{
    TestZorvelt plug;
    std::set<int> defined;
    for (const ParameterRow& row : kParameterRows)
    {
        SCOPED_TRACE(row.name);
        // The second member of insert()'s result is false when the index was already there, so two
        // rows that claim one parameter are caught here.
        EXPECT_TRUE(defined.insert(row.index).second) << "index used twice";
        const IParam* p = plug.GetParam(row.index);
        ASSERT_NE(p, nullptr);
        EXPECT_STREQ(p->GetNameForHost(), row.name);
        EXPECT_STREQ(p->GetLabelForHost(), "");
        // Compares addresses: the lookup must return the table's own row, not a copy with equal
        // contents.
        EXPECT_EQ(plug.ReactionRow(row.index), &row);
        EXPECT_NE(row.reaction, nullptr);
    }
    for (int i = 0; i < kParamCount; ++i)
    {
        if (defined.count(i)) continue;
        SCOPED_TRACE(i);
        const IParam* p = plug.GetParam(i);
        EXPECT_EQ(plug.ReactionRow(i), nullptr);
        EXPECT_EQ(p->Type(), IParam::kTypeNone);
        EXPECT_STREQ(p->GetNameForHost(), "");
        EXPECT_EQ(p->GetMin(), 0.0);
        EXPECT_EQ(p->GetMax(), 1.0);
        // Parameters without a row start at 0, except the region's end, which starts at 1. With
        // the start at 0 the region then spans the full range.
        EXPECT_EQ(p->Value(), i == kRegionEnd ? 1.0 : 0.0);
    }
}

TEST(ParameterTable, LevelDefaultIsUnityGain)
{
    // The gain is the square of the level times the 6 dB maximum, so unity needs level = sqrt(1 /
    // 10^0.3). That is about 0.708: 0.708 squared is 0.501, and 0.501 times 1.995 is 1.
    EXPECT_DOUBLE_EQ(kLevelDefault, std::sqrt(1.0 / std::pow(10.0, 6.0 / 20.0)));
    TestZorvelt plug;
    plug.OnHostOpen();
    EXPECT_NEAR(plug.OutputGain(), 1.0, 1e-12); // the 6 dB record is exp(6 * 0.1151292546497), not 10^0.3
}

// No editor exists yet: every reaction must skip the controls it would touch.
TEST(ParameterTable, EveryReactionRunsWithoutControls)
{
    TestZorvelt plug;
    plug.OnHostOpen();
    // Goes through all indices, those without a table row included, first with everything at 1 and
    // then at 0, 0.5 and 0.25. The effects add up from pass to pass, so reactions also run on the
    // state that earlier ones left behind.
    for (double normalised : {1.0, 0.0, 0.5, 0.25})
        for (int i = 0; i < kParamCount; ++i) plug.SetParameterFromGUI(i, normalised);
    ASSERT_TRUE(instanceclips::BeginRestore(plug));
    EXPECT_EQ(plug.Transport().state, kStopped); // "Pause" was last written 0.25: off
}

// ---- readout texts ----

TEST(Readouts, Formats)
{
    struct Case
    {
        // Strings rather than pointers, because each readout's text lives in a temporary that is
        // gone once the table is built. It also makes the comparison one of contents.
        std::string got, want;
    };
    // Levels read 20 log10(gain): at 1e-8 and below the text is "-oo", while 1.1e-8 gives -160 +
    // 0.83 = -159.17. Rates show the reciprocal, the slow-down, so 0.001 reads 1000. Pitch shows
    // 12 log2(ratio) semitones, so 1.5 reads 7.02. Blur has one decimal, which takes 0.04 down to
    // 0.0.
    const Case cases[] = {
        {LevelReadout(0.0).text, "-oo  dB"},
        {LevelReadout(1e-8).text, "-oo  dB"},
        {LevelReadout(1.1e-8).text, "-159.17 dB"},
        {LevelReadout(1.0).text, "0.00 dB"},
        {LevelReadout(std::pow(10.0, 0.3)).text, "6.00 dB"},
        {RateReadout(1.0).text, "1.00 x"},
        {RateReadout(0.001).text, "1000.00 x"},
        {RateReadout(1e-9).text, "1000000000.00 x"},
        {BlurReadout(10.0).text, "10.0 ms"},
        {BlurReadout(1000.0).text, "1000.0 ms"},
        {BlurReadout(0.04).text, "0.0 ms"},
        {PitchReadout(1.0).text, "0.00"},
        {PitchReadout(0.5).text, "-12.00"},
        {PitchReadout(1.5).text, "7.02"},
        {PitchReadout(2.0).text, "12.00"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

// No test step writes anything first: these are the values that the defaults lead to once all
// reactions have run. Reactions that build on each other must therefore agree on the result from
// the start.
TEST_F(PluginTest, FirstReactionPassSetsEveryDerivedMember)
{
    EXPECT_NEAR(plug.OutputGain(), 1.0, 1e-12);
    EXPECT_EQ(plug.Settings().nominalRate, 1.0);
    EXPECT_EQ(plug.Settings().transientRate, 1.0);
    EXPECT_EQ(plug.GetRenderer().CurrentRate(), 1.0);
    EXPECT_FALSE(plug.TransientRateDisabled());
    EXPECT_FALSE(plug.ExtremeRange());
    EXPECT_EQ(plug.Settings().blurNominal, 10.0);
    EXPECT_EQ(plug.Settings().blurTransient, 10.0);
    EXPECT_FALSE(plug.BlurSame());
    EXPECT_FALSE(plug.Settings().pure);
    EXPECT_EQ(plug.Settings().direction, 0);
    EXPECT_EQ(plug.Analysis().Contour().Exponent(), 1.0);
    EXPECT_TRUE(plug.ShowMeters());
    EXPECT_EQ(plug.Settings().wander.preference, 0.5);
    EXPECT_FALSE(plug.Settings().wander.enabled);
    // Only the middle voice sounds by default. The outer two are ready an octave below and above
    // it, at half and twice its ratio.
    const bool enabled[3] = {false, true, false};
    const double ratios[3] = {0.5, 1.0, 2.0};
    for (int v = 0; v < 3; ++v)
    {
        EXPECT_EQ(plug.Settings().voices[v].enabled, enabled[v]) << v;
        EXPECT_EQ(plug.Settings().voices[v].ratio, ratios[v]) << v;
        EXPECT_EQ(plug.Settings().voices[v].level, 1.0) << v;
    }
    // The default's square times the 6 dB record lands a few ulps below 1, and the
    // readout prints what the formula gives.
    EXPECT_STREQ(ControlsOf(plug).levelReadout->GetText(), "-0.00 dB");
    EXPECT_STREQ(ControlsOf(plug).rateNominalReadout->GetText(), "1.00 x");
    EXPECT_STREQ(ControlsOf(plug).rateTransientReadout->GetText(), "1.00 x");
    EXPECT_STREQ(ControlsOf(plug).blurNominalReadout->GetText(), "10.0 ms");
    EXPECT_STREQ(ControlsOf(plug).blurTransientReadout->GetText(), "10.0 ms");
    EXPECT_STREQ(ControlsOf(plug).pitchReadout->GetText(), "0.00");
    // Direction 0 is forward, and the switches must show it although no button was pressed.
    EXPECT_EQ(ControlsOf(plug).forwardSwitch->GetValue(), 1.0);
    EXPECT_EQ(ControlsOf(plug).reverseSwitch->GetValue(), 0.0);
}

TEST_F(PluginTest, LevelSetsGainAndReadout)
{
    HostWrite(kLevel, 0.0);
    EXPECT_EQ(plug.OutputGain(), 0.0);
    EXPECT_STREQ(ControlsOf(plug).levelReadout->GetText(), "-oo  dB");
    HostWrite(kLevel, 1.0);
    EXPECT_DOUBLE_EQ(plug.OutputGain(), plug.MaxLevel().gain);
    EXPECT_STREQ(ControlsOf(plug).levelReadout->GetText(), "6.00 dB");
    HostWrite(kLevel, 0.5);
    // The level is squared: 0.5 gives 0.25 of the maximum gain. In decibels that is -12.04 + 6 =
    // -6.04, the text expected below.
    EXPECT_DOUBLE_EQ(plug.OutputGain(), 0.25 * plug.MaxLevel().gain);
    EXPECT_STREQ(ControlsOf(plug).levelReadout->GetText(), "-6.04 dB");
}

// ---- rates ----

struct RateRow
{
    const char* name;
    // The two fader positions to write, from 0 to 1, not rates.
    double nominal, transient;
    bool same, extreme;
    // The rates expected from those positions. When the transient rate is disabled, wantTransient
    // repeats the nominal rate.
    double wantNominal, wantTransient;
    const char* nominalText;
    const char* transientText;
};

TEST_F(PluginTest, RateUpdate)
{
    // The rate is 10^(-3 v), or 10^(-9 v) in the extreme range, where v is the fader's value. Half
    // way gives 10^-1.5 = 0.0316, shown as 31.62 x; half way in the extreme range gives 10^-4.5,
    // shown as 31622.78 x. A disabled transient rate ignores its fader, follows the nominal rate
    // and reads "---".
    const RateRow rows[] = {
        {"defaults", 0, 0, false, false, 1, 1, "1.00 x", "1.00 x"},
        {"half way", 0.5, 1, false, false, std::pow(10.0, -1.5), 0.001, "31.62 x", "1000.00 x"},
        {"transient disabled", 0.5, 1, true, false, std::pow(10.0, -1.5), std::pow(10.0, -1.5), "31.62 x",
         "---"},
        {"extreme", 1, 0.5, false, true, 1e-9, std::pow(10.0, -4.5), "1000000000.00 x", "31622.78 x"},
        {"extreme, disabled", 1, 0, true, true, 1e-9, 1e-9, "1000000000.00 x", "---"},
    };
    for (const RateRow& r : rows)
    {
        SCOPED_TRACE(r.name);
        HostWrite(kRateSame, r.same ? 1 : 0);
        HostWrite(kRateXtrm, r.extreme ? 1 : 0);
        HostWrite(kRateTran, r.transient);
        // Has to be the last of the four writes. Only the nominal rate's own write resets the
        // renderer's current rate, so a later change of the range would alter nominalRate and
        // leave CurrentRate() behind, and the comparison below would fail.
        HostWrite(kRateNom, r.nominal);
        EXPECT_DOUBLE_EQ(plug.Settings().nominalRate, r.wantNominal);
        EXPECT_DOUBLE_EQ(plug.Settings().transientRate, r.wantTransient);
        EXPECT_EQ(plug.GetRenderer().CurrentRate(), plug.Settings().nominalRate);
        EXPECT_STREQ(ControlsOf(plug).rateNominalReadout->GetText(), r.nominalText);
        EXPECT_STREQ(ControlsOf(plug).rateTransientReadout->GetText(), r.transientText);
        EXPECT_EQ(ControlsOf(plug).rateTransientFader->IsGrayed(), r.same);
    }
}

TEST_F(PluginTest, OnlyTheNominalRateResetsTheCurrentRate)
{
    // A value that no write in this test would produce, so any reset of the current rate shows.
    plug.GetRenderer().SetCurrentRate(0.37);
    HostWrite(kRateTran, 0.5);
    HostWrite(kRateXtrm, 1);
    EXPECT_EQ(plug.GetRenderer().CurrentRate(), 0.37);
    HostWrite(kRateNom, 0.25);
    // The extreme range switched on above now counts, hence the factor 9: 10^-2.25 is about
    // 0.0056.
    EXPECT_DOUBLE_EQ(plug.GetRenderer().CurrentRate(), std::pow(10.0, -9 * 0.25));
}

// While "RateNom" is 0, which is the original speed, any rate update drops the fraction of the
// position. It truncates and does not round: 7.6 becomes 7 and 3.9 becomes 3. At other speeds the
// fraction must survive.
TEST_F(PluginTest, NominalSpeedPutsThePositionOnAWholeFrame)
{
    HostWrite(kRateNom, 0.25);
    plug.GetRenderer().SetPosition(7.6);
    HostWrite(kRateTran, 0.5); // any rate update at a non-zero "RateNom" leaves it
    EXPECT_EQ(plug.GetRenderer().Position(), 7.6);
    HostWrite(kRateNom, 0.0);
    EXPECT_EQ(plug.GetRenderer().Position(), 7.0);
    plug.GetRenderer().SetPosition(3.9);
    HostWrite(kRateTran, 0.1); // "RateNom" is still 0
    EXPECT_EQ(plug.GetRenderer().Position(), 3.0);
}

// The labels speak of the transient rate, not of the switch, so the stored 0 reads "Enabled" and 1
// reads "Disabled". A host may send any value in between: 0.4 goes to the first label and 0.6 to
// the second, and the flag, the label and the greyed controls must agree on it.
TEST_F(PluginTest, RateSameHostWritesRoundToTheNearestLabel)
{
    plug.SetParameterFromHost(kRateSame, 0.4);
    EXPECT_FALSE(plug.TransientRateDisabled());
    EXPECT_EQ(plug.GetParam(kRateSame)->GetDisplayForHost(), "Enabled");
    EXPECT_STRNE(ControlsOf(plug).rateTransientReadout->GetText(), "---");

    plug.SetParameterFromHost(kRateSame, 0.6);
    EXPECT_TRUE(plug.TransientRateDisabled());
    EXPECT_EQ(plug.GetParam(kRateSame)->GetDisplayForHost(), "Disabled");
    EXPECT_STREQ(ControlsOf(plug).rateTransientReadout->GetText(), "---");
    EXPECT_TRUE(ControlsOf(plug).rateTransientFader->IsGrayed());
}

// ---- blur ----

TEST_F(PluginTest, BlurUpdateAndGreyOuts)
{
    struct Row
    {
        bool pure, same;
    };
    HostWrite(kBlurNom, 250.0);
    HostWrite(kBlurTran, 12.34);
    // All four combinations, in an order that matters: "same" goes on and then off again, so the
    // third pass proves that the transient blur's own 12.34 was kept while the nominal value stood
    // in for it.
    for (const Row r : {Row{false, false}, Row{false, true}, Row{true, false}, Row{true, true}})
    {
        SCOPED_TRACE(std::string("pure ") + (r.pure ? "on" : "off") + ", same " + (r.same ? "on" : "off"));
        HostWrite(kBlurPure, r.pure ? 1 : 0);
        HostWrite(kBlurSame, r.same ? 1 : 0);
        EXPECT_EQ(plug.Settings().pure, r.pure);
        EXPECT_EQ(plug.BlurSame(), r.same);
        // "Pure" greys controls out but leaves the blur values alone, so switching it off brings
        // them back as they were.
        EXPECT_DOUBLE_EQ(plug.Settings().blurNominal, 250.0);
        EXPECT_DOUBLE_EQ(plug.Settings().blurTransient, r.same ? 250.0 : 12.34);
        EXPECT_STREQ(ControlsOf(plug).blurNominalReadout->GetText(), "250.0 ms");
        EXPECT_STREQ(ControlsOf(plug).blurTransientReadout->GetText(), r.same ? "---" : "12.3 ms");
        EXPECT_EQ(ControlsOf(plug).blurNominalFader->IsGrayed(), r.pure);
        EXPECT_EQ(ControlsOf(plug).blurNominalReadout->IsGrayed(), r.pure);
        EXPECT_EQ(ControlsOf(plug).blurTransientFader->IsGrayed(), r.pure || r.same);
        EXPECT_EQ(ControlsOf(plug).blurTransientReadout->IsGrayed(), r.pure || r.same);
        // Greyed by "Pure" only. If "same" greyed this switch too, the user could not turn "same"
        // off again.
        EXPECT_EQ(ControlsOf(plug).varyBlurSwitch->IsGrayed(), r.pure);
        EXPECT_FALSE(ControlsOf(plug).pureSwitch->IsGrayed());
    }
}

// ---- pitch ----

TEST_F(PluginTest, PitchUpdate)
{
    struct Row
    {
        double pitch;
        bool semitones;
        double ratio;
        const char* text;
    };
    // With semitones on the ratio is 2^(n / 12), where n is 12 times the pitch cut toward zero:
    // 0.26 gives 3.12, so 3, and -0.99 gives -11.88, so -11. With it off the ratio is linear on
    // each side of 0, 1 + p above and 1 + p / 2 below, so 0.5 gives 1.5 and -0.5 gives 0.75. Both
    // ways end at 0.5 and 2.
    const Row rows[] = {
        {-1.0, true, 0.5, "-12.00"},
        {-0.99, true, std::pow(2.0, -11.0 / 12.0), "-11.00"},
        {0.99, true, std::pow(2.0, 11.0 / 12.0), "11.00"},
        {0.26, true, std::pow(2.0, 3.0 / 12.0), "3.00"},
        {-0.04, true, 1.0, "0.00"}, // trunc(-0.48) is 0: toward zero
        {0.5, false, 1.5, "7.02"},
        {-0.5, false, 0.75, "-4.98"},
        {1.0, false, 2.0, "12.00"},
        {-1.0, false, 0.5, "-12.00"},
        {0.0, false, 1.0, "0.00"},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(std::to_string(r.pitch) + (r.semitones ? " semitones" : ""));
        HostWrite(kSemiton, r.semitones ? 1 : 0);
        HostWrite(kPitch, r.pitch);
        // The host's normalised value comes back through (v + 1) / 2 and 2 n - 1.
        EXPECT_NEAR(plug.PitchValue(), r.pitch, 1e-12);
        EXPECT_NEAR(plug.Settings().voices[1].ratio, r.ratio, 1e-12);
        // One pitch write sets all three voices, since the outer two keep their octave distance to
        // the middle one.
        EXPECT_NEAR(plug.Settings().voices[0].ratio, r.ratio / 2, 1e-12);
        EXPECT_NEAR(plug.Settings().voices[2].ratio, r.ratio * 2, 1e-12);
        EXPECT_STREQ(ControlsOf(plug).pitchReadout->GetText(), r.text);
    }
}

// Calls the formula directly, without the trip through the host's normalised value, so exact
// equality can be asked for. 0.0833 is just under a semitone: 12 times it is 0.9996, which
// truncates to 0 and gives a ratio of 1.
TEST(PitchRatio, SemitoneStepsTruncateTowardZero)
{
    EXPECT_EQ(PitchRatio(-1.0, true), 0.5);
    EXPECT_EQ(PitchRatio(-0.99, true), std::pow(2.0, -11.0 / 12.0));
    EXPECT_EQ(PitchRatio(0.0833, true), 1.0);
    EXPECT_EQ(PitchRatio(-0.75, false), 0.625);
}

// ---- voices, wander, contour ----

TEST_F(PluginTest, VoiceAndWanderReactions)
{
    HostWrite(kHEnab1, 1);
    HostWrite(kHEnab2, 0);
    HostWrite(kHEnab3, 1);
    HostWrite(kHGain1, 0.25);
    HostWrite(kHGain3, 0.75);
    EXPECT_TRUE(plug.Settings().voices[0].enabled);
    EXPECT_FALSE(plug.Settings().voices[1].enabled);
    EXPECT_TRUE(plug.Settings().voices[2].enabled);
    EXPECT_DOUBLE_EQ(plug.Settings().voices[0].level, 0.25);
    // "HGain2" was not written, so the middle voice keeps its default level even though it is
    // switched off.
    EXPECT_DOUBLE_EQ(plug.Settings().voices[1].level, 1.0);
    EXPECT_DOUBLE_EQ(plug.Settings().voices[2].level, 0.75);

    HostWrite(kWander, 0.3);
    HostWrite(kWStay, 0.5);
    HostWrite(kWPref, 0.8);
    HostWrite(kWEnab, 1);
    EXPECT_DOUBLE_EQ(plug.Settings().wander.factor, 0.3);
    // The stay time is kept in milliseconds: half of the control's range is 2500.
    EXPECT_DOUBLE_EQ(plug.Settings().wander.timeMs, 2500.0);
    EXPECT_DOUBLE_EQ(plug.Settings().wander.preference, 0.8);
    EXPECT_TRUE(plug.Settings().wander.enabled);
    plug.GetRenderer().SetWanderCounter(5);
    HostWrite(kWEnab, 1); // still on: an excursion in progress goes on
    EXPECT_EQ(plug.GetRenderer().WanderCounter(), 5);
    // Switching wander off clears the counter, so an excursion that was under way is dropped and
    // not resumed.
    HostWrite(kWEnab, 0);
    EXPECT_FALSE(plug.Settings().wander.enabled);
    EXPECT_EQ(plug.GetRenderer().WanderCounter(), 0);
}

TEST_F(PluginTest, ContourAdjustSetsTheExponent)
{
    struct Row
    {
        double scale, exponent;
    };
    // Up to 0.5 the exponent is 8 - 14 s, so 0.25 gives 4.5. Above it the sign changes and the
    // size grows again, -(1 + 14 (s - 0.5)), so 0.51 gives -1.14 and 0.75 gives -4.5.
    for (const Row r :
         {Row{0, 8}, Row{0.25, 4.5}, Row{0.5, 1}, Row{0.51, -1.14}, Row{0.75, -4.5}, Row{1, -8}})
    {
        SCOPED_TRACE(r.scale);
        HostWrite(kTrScale, r.scale);
        EXPECT_NEAR(plug.Analysis().Contour().Exponent(), r.exponent,
                    1e-9); // 0.01 steps through the host mapping
        // No setting may land strictly between -1 and 1: the exponent jumps from 1 to just below
        // -1 as the scale passes 0.5.
        EXPECT_TRUE(plug.Analysis().Contour().Exponent() >= 1.0 ||
                    plug.Analysis().Contour().Exponent() <= -1.0);
    }
}

// "Contour Adjust" reshapes the contour of the loaded clip and republishes it for the display.
TEST_F(PluginTest, ContourAdjustReshapesAndPublishes)
{
    // Three frames whose only high bin (2) holds 0, 1 and 2: raw contour 0, 0.25, 1.
    TransientContour& contour = plug.Analysis().Contour();
    contour.BeginMeasures(3);
    for (int f = 0; f < 3; ++f)
    {
        double magnitudes[kBinCount] = {};
        // The raw contour is the square relative to the largest one: magnitudes 0, 1 and 2 give 0,
        // 1 and 4, and divided by 4 these are 0, 0.25 and 1.
        magnitudes[2] = f;
        contour.Measure(magnitudes, kTopBin);
    }
    ASSERT_TRUE(contour.BuildFromMeasures(plug.Analysis().ContourPeaks()));

    struct Row
    {
        double scale, middle;
    };
    // A positive exponent e shapes x to x^e, so scale 0 presses 0.25 down to 0.25^8, about
    // 0.000015. A negative one mirrors the curve, 1 - (1 - x)^|e|, so scale 1 lifts it to 1 -
    // 0.75^8, about 0.9. The last row returns to exponent 1 and must give the raw 0.25 again, so
    // each write has to start from the raw contour and not from the last shape.
    for (const Row r : {Row{0.0, std::pow(0.25, 8)}, Row{1.0, 1 - std::pow(0.75, 8)}, Row{0.5, 0.25}})
    {
        SCOPED_TRACE(r.scale);
        HostWrite(kTrScale, r.scale);
        ASSERT_EQ(plug.Analysis().Contour().Count(), 3);
        EXPECT_DOUBLE_EQ(plug.Analysis().Contour().Shaped()[1], r.middle);
        // The published peaks are read under their own lock. It ends with each pass, before the
        // next write publishes again.
        MutexLock lock(&plug.Analysis().ContourPeaks());
        ASSERT_EQ(plug.Analysis().ContourPeaks().Count(), 3);
        // The ends 0 and 1 stay fixed under every exponent; only the values between them move.
        EXPECT_EQ(plug.Analysis().ContourPeaks().Measure(0).max, 0.0);
        EXPECT_DOUBLE_EQ(plug.Analysis().ContourPeaks().Measure(1).max, r.middle);
        EXPECT_EQ(plug.Analysis().ContourPeaks().Measure(2).max, 1.0);
    }
}

// ---- direction ----

TEST_F(PluginTest, DirectionButtonsOverrideUntilTheNextDirWrite)
{
    EditorWrite(kRev, 1);
    EXPECT_EQ(plug.Settings().direction, 1);
    EXPECT_EQ(Value(kDir), 0.0);
    EXPECT_EQ(ControlsOf(plug).forwardSwitch->GetValue(), 0.0);
    EXPECT_EQ(ControlsOf(plug).reverseSwitch->GetValue(), 1.0);
    EXPECT_EQ(ControlsOf(plug).forwardReverseSwitch->GetValue(), 0.0);

    EditorWrite(kFwd, 0); // released buttons do nothing
    EXPECT_EQ(plug.Settings().direction, 1);

    plug.SetParameterFromHost(kDir, 1.0); // "Fwd-Rev"
    EXPECT_EQ(plug.GetParam(kDir)->GetDisplayForHost(), "Fwd-Rev");
    EXPECT_EQ(plug.Settings().direction, 2);
    EXPECT_EQ(ControlsOf(plug).forwardSwitch->GetValue(), 0.0);
    EXPECT_EQ(ControlsOf(plug).reverseSwitch->GetValue(), 0.0);
    EXPECT_EQ(ControlsOf(plug).forwardReverseSwitch->GetValue(), 1.0);

    EditorWrite(kFwd, 1);
    EXPECT_EQ(plug.Settings().direction, 0);
    EXPECT_EQ(ControlsOf(plug).forwardSwitch->GetValue(), 1.0);
}

TEST_F(PluginTest, StoredButtonsDecideTheDirectionAfterDir)
{
    // Set() stores a value without running its reaction, so nothing happens until
    // NotifyAllParameterChanges(). In that pass "Dir" asks for 2, the released "Fwd" does nothing,
    // and the pressed "Rev" has the last word with 1.
    plug.GetParam(kDir)->Set(2);
    plug.GetParam(kFwd)->Set(0);
    plug.GetParam(kRev)->Set(1);
    plug.NotifyAllParameterChanges();
    EXPECT_EQ(plug.Settings().direction, 1);
}

// ---- editor parameters ----

TEST_F(PluginTest, MetersHideTheEightReadoutsAndMeters)
{
    IControl* const eight[] = {ControlsOf(plug).rateNominalReadout, ControlsOf(plug).rateTransientReadout,
                               ControlsOf(plug).blurNominalReadout, ControlsOf(plug).blurTransientReadout,
                               ControlsOf(plug).meterLeft,          ControlsOf(plug).meterRight,
                               ControlsOf(plug).levelReadout,       ControlsOf(plug).pitchReadout};
    HostWrite(kMeters, 0);
    EXPECT_FALSE(plug.ShowMeters());
    for (IControl* c : eight) EXPECT_TRUE(c->IsHidden());
    // Two controls outside the eight, to show that the faders and buttons stay usable while the
    // meters are off.
    EXPECT_FALSE(ControlsOf(plug).blurNominalFader->IsHidden());
    EXPECT_FALSE(ControlsOf(plug).playSwitch->IsHidden());
    HostWrite(kMeters, 1);
    for (IControl* c : eight) EXPECT_FALSE(c->IsHidden());
}

// "Load File" is an action, not a setting: the written 1 must fall back to 0 at once, and also
// after a restore has begun.
TEST_F(PluginTest, FileLoadReadsBackZero)
{
    EditorWrite(kFileLoad, 1);
    EXPECT_EQ(Value(kFileLoad), 0.0);
    ASSERT_TRUE(instanceclips::BeginRestore(plug));
    EditorWrite(kFileLoad, 1);
    EXPECT_EQ(Value(kFileLoad), 0.0);
}

TEST_F(PluginTest, TooltipsFollowTheSwitch)
{
    IGraphics* gui = plug.GetGUI(); // the layout's editor
    EditorWrite(kTooltips, 0);
    EXPECT_FALSE(gui->TooltipsEnabled());
    gui->HandleMouseOver(false); // tooltips need it: switching them on brings it back
    EditorWrite(kTooltips, 1);
    EXPECT_TRUE(gui->TooltipsEnabled());
    EXPECT_TRUE(gui->HandlesMouseOver());
}

// A change of "Select" or "VolumeEnvelope" that comes without the editor's report (no
// control sent it) keeps the region and the envelope as they are.
TEST_F(PluginTest, SelectWithoutASelectionKeepsTheRegionParameters)
{
    // Both differ from the defaults 0 and 1, so a reaction that reset the region would be noticed.
    plug.GetParam(kRegionStart)->Set(0.25);
    plug.GetParam(kRegionEnd)->Set(0.75);
    EditorWrite(kSelect, 0.3);
    EXPECT_EQ(Value(kRegionStart), 0.25);
    EXPECT_EQ(Value(kRegionEnd), 0.75);
}

TEST_F(PluginTest, VolumeEnvelopeWithoutNodesKeepsTheModel)
{
    EditorWrite(kVolumeEnvelope, 1);
    EXPECT_EQ(plug.Envelope().segmentCount, 1);
    int32_t cache = 0;
    // The untouched envelope is a single flat segment with a gain of 1.
    EXPECT_EQ(plug.Envelope().Evaluate(0.5, cache), 1.0);
}

// ---- zoom and scroll ----

class ZoomTest : public PluginTest
{
protected:
    // Channel-0 frames: MaxZoom follows their count.
    void AddFrames(int n) { plug.Analysis().SetFrameCountForTests(plug.Analysis().FrameCount() + n); }
};

TEST_F(ZoomTest, ZoomRules)
{
    // Without frames the limit is 1, kept just below it.
    EditorWrite(kZoom, 1.0);
    // MaxZoom() may be 1 but the zoom in use stops just short of it. The parameter and the knob
    // are corrected along with the member, so the host and the editor do not show a zoom that is
    // not in use.
    EXPECT_EQ(plug.Zoom(), 0.999999);
    EXPECT_EQ(Value(kZoom), 0.999999);
    EXPECT_EQ(ControlsOf(plug).zoomKnob->GetValue(), 0.999999);

    EditorWrite(kZoom, 0.0);
    EXPECT_EQ(plug.Zoom(), 0.0);

    // 50 frames: 1 - 498 / 1600.
    AddFrames(50);
    // Each frame counts 32 towards the limit: 50 times 32 is 1600, which gives 0.68875. The 0.9
    // written next is cut to that.
    const double maxZoom = 1.0 - 498.0 / 1600.0;
    EXPECT_DOUBLE_EQ(plug.MaxZoom(), maxZoom);
    EditorWrite(kZoom, 0.9);
    EXPECT_DOUBLE_EQ(plug.Zoom(), maxZoom);
    EXPECT_DOUBLE_EQ(Value(kZoom), maxZoom);

    // One step is 0.1, so 0.65 would go to 0.75, beyond the limit of 0.68875, and has to stop
    // there.
    EditorWrite(kZoom, 0.65);
    EditorWrite(kZoomIn, 1);
    EXPECT_DOUBLE_EQ(plug.Zoom(), maxZoom);
    EditorWrite(kZoomIn, 0); // the release does nothing
    EXPECT_DOUBLE_EQ(plug.Zoom(), maxZoom);

    // Less than one step from the bottom: 0.05 - 0.1 would be negative, so zooming out ends at
    // exactly 0.
    EditorWrite(kZoom, 0.05);
    EditorWrite(kZoomOut, 1);
    EXPECT_EQ(plug.Zoom(), 0.0);
    EditorWrite(kZoomOut, 0);
    EditorWrite(kZoomOut, 1); // already at 0
    EXPECT_EQ(plug.Zoom(), 0.0);

    EditorWrite(kZoomIn, 1);
    EXPECT_DOUBLE_EQ(plug.Zoom(), 0.1);
}

TEST_F(ZoomTest, ManyFramesAllowAlmostFullZoom)
{
    AddFrames(1000);
    EXPECT_DOUBLE_EQ(plug.MaxZoom(), 1.0 - 498.0 / 32000.0);
    // With no frames the formula would divide by zero; the limit is then simply 1.
    plug.Analysis().SetFrameCountForTests(0);
    EXPECT_EQ(plug.MaxZoom(), 1.0);
}

// Scrolling only stores its value and must leave the zoom alone.
TEST_F(ZoomTest, ScrollIsStored)
{
    EditorWrite(kScroll, 0.42);
    EXPECT_DOUBLE_EQ(plug.Scroll(), 0.42);
    EXPECT_EQ(plug.Zoom(), 0.0);
}

} // namespace

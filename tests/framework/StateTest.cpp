// Parameters in chunks, presets, and the chunk requests of the host.
#include "TestPlug.h"

#include <cstring>
#include <limits>
#include <gtest/gtest.h>
#include <string>

namespace
{

// A state block is one 8-byte double per parameter in index order, with no count or tags, so
// parameter i starts at byte 8 * i.
constexpr int kStateSize = kAllParams * 8;

// Writes the full block first and then cuts it to keepBytes, which lets a test end the data in the
// middle of a value.
ByteChunk ParamsChunk(const double (&values)[kAllParams], int keepBytes = kStateSize)
{
    ByteChunk chunk;
    for (const double v : values) chunk.Put(&v);
    chunk.Resize(keepBytes);
    return chunk;
}

// Puts the magic number at byte 0, the version at byte 4 and the body from byte 8 on.
ByteChunk WithHeader(const ByteChunk& body, int32_t version = IPlugBase::kChunkVersion)
{
    ByteChunk chunk;
    const int32_t magic = IPlugBase::kChunkMagic;
    chunk.Put(&magic);
    chunk.Put(&version);
    chunk.PutChunk(&body);
    return chunk;
}

// These values pass through a restore without being clamped, so tests can compare them exactly.
const double kOther[kAllParams] = {0.25, 2.0, 1.0, 1.0, 0.5, -0.5, 1.0, 7.5};

// Gives a test its own host and a plug with six presets. host is declared first, so it exists
// before plug is built and outlives it.
class State : public ::testing::Test
{
protected:
    TestHost host;
    TestPlug plug{6};
};

TEST_F(State, ParamsRoundTripInIndexOrder)
{
    ByteChunk chunk = ParamsChunk(kOther);
    // A complete read from offset 0 returns the block's size; a chunk that ends too early returns
    // -1, as the next tests show.
    EXPECT_EQ(plug.UnserializeParams(&chunk, 0), kStateSize);
    for (int i = 0; i < kAllParams; ++i) EXPECT_EQ(plug.GetParam(i)->Value(), kOther[i]) << i;
    ByteChunk out;
    EXPECT_TRUE(plug.SerializeParams(&out));
    EXPECT_TRUE(out.IsEqual(chunk));
}

TEST_F(State, ShortChunkZeroesTheCutParameterAndKeepsTheRest)
{
    // Cut inside the value of parameter 5 (Pitch, range -1..1): 5 whole values and 3 bytes.
    ByteChunk chunk = ParamsChunk(kOther, 5 * 8 + 3);
    plug.GetParam(kPitch)->Set(0.75);
    // The two values set here separate the outcomes: 0.75 has to become 0 because its parameter is
    // cut, while 2.0 has to stay because the read stops before reaching it.
    plug.GetParam(kEditorKnob)->Set(2.0);
    EXPECT_EQ(plug.UnserializeParams(&chunk, 0), -1);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(plug.GetParam(i)->Value(), kOther[i]) << i;
    EXPECT_EQ(plug.GetParam(kPitch)->Value(), 0.0) << "the cut parameter reads as 0";
    EXPECT_EQ(plug.GetParam(kEditorOnly)->Value(), 0.0);
    EXPECT_EQ(plug.GetParam(kEditorKnob)->Value(), 2.0) << "later parameters keep their values";
}

TEST_F(State, ShortChunkZeroIsClampedToTheRange)
{
    // The usual range starts at 0, where a zero would show no clamping, so the minimum is raised
    // to 0.2. The empty chunk cuts the very first parameter, which is Level.
    plug.GetParam(kLevel)->InitDouble("Level", 0.5, 0.2, 1.0, 0.01);
    ByteChunk empty;
    EXPECT_EQ(plug.UnserializeParams(&empty, 0), -1);
    EXPECT_EQ(plug.GetParam(kLevel)->Value(), 0.2);
}

TEST_F(State, RestoredValuesAreClampedAndNonFiniteOnesIgnored)
{
    double values[kAllParams] = {5.0, -3.0, 0.0, 0.0, 0.0, std::numeric_limits<double>::quiet_NaN(), 0.0, 0.0};
    plug.GetParam(kPitch)->Set(0.3);
    ByteChunk chunk = ParamsChunk(values);
    // Out-of-range and NaN entries are no failure: the full size is still returned. 5.0 is limited
    // to 1 and -3.0 to 0, while the NaN is passed over.
    EXPECT_EQ(plug.UnserializeParams(&chunk, 0), kStateSize);
    EXPECT_EQ(plug.GetParam(kLevel)->Value(), 1.0);
    EXPECT_EQ(plug.GetParam(kMode)->Value(), 0.0);
    EXPECT_EQ(plug.GetParam(kPitch)->Value(), 0.3) << "a NaN in a damaged project keeps the value";
}

TEST_F(State, PresetsAreNamedFromTheLastDown)
{
    ASSERT_EQ(plug.NPresets(), 6);
    for (int i = 0; i < 6; ++i)
    {
        // The numbers count down while the index counts up: index 0 is "user preset 6" and index 5
        // is "user preset 1".
        EXPECT_EQ(std::string(plug.GetPresetName(i)), "user preset " + std::to_string(6 - i)) << i;
        EXPECT_TRUE(plug.GetPreset(i)->mInitialized);
        EXPECT_EQ(plug.GetPreset(i)->mChunk.Size(), kStateSize) << "each holds the default state";
    }
    EXPECT_EQ(plug.GetCurrentPresetIdx(), 0);
    // An index outside the range gives an empty string rather than a null pointer, so the result
    // can be used as text without a check.
    EXPECT_STREQ(plug.GetPresetName(6), "");
    EXPECT_STREQ(plug.GetPresetName(-1), "");
}

TEST_F(State, EmptyPresetNumberCountsNamesContainingUserPreset)
{
    // Names that merely contain the words count too; others do not.
    std::strcpy(plug.GetPreset(1)->mName, "my user preset");
    std::strcpy(plug.GetPreset(2)->mName, "Lead");
    // Does not count, because the match is case-sensitive.
    std::strcpy(plug.GetPreset(3)->mName, "User Preset");
    IPreset* target = plug.GetPreset(5);
    target->mInitialized = false;
    target->mName[0] = '\0';
    // Presets 0, 1 and 4 contain "user preset".
    EXPECT_TRUE(plug.LoadPreset(5));
    // Three matching names plus one gives 4. The target's own name was cleared above, so it is not
    // among them.
    EXPECT_STREQ(target->mName, "user preset 4");
    EXPECT_EQ(plug.GetCurrentPresetIdx(), 5);
}

TEST_F(State, EmptyPresetCapturesTheCurrentState)
{
    plug.GetParam(kLevel)->Set(0.9);
    IPreset* preset = plug.GetPreset(2);
    // With this flag off, LoadPreset takes the current parameters into the preset instead of
    // applying the preset's chunk to them.
    preset->mInitialized = false;
    preset->mName[0] = '\0';
    ASSERT_TRUE(plug.LoadPreset(2));
    double level = 0;
    preset->mChunk.Get(&level, 0);
    EXPECT_EQ(level, 0.9);
    EXPECT_EQ(plug.GetParam(kLevel)->Value(), 0.9) << "an empty preset changes nothing";
}

TEST_F(State, LoadingAPresetRestoresItAndRunsEveryReaction)
{
    plug.GetParam(kLevel)->Set(0.9);
    plug.StoreCurrentPreset("Loud"); // preset 0
    // Moves the value away from the stored 0.9, so that only a real restore can bring it back. The
    // log is cleared afterwards and therefore holds the reactions of the load alone.
    plug.GetParam(kLevel)->Set(0.1);
    plug.ClearLog();
    ASSERT_TRUE(plug.LoadPreset(0));
    EXPECT_EQ(plug.GetParam(kLevel)->Value(), 0.9);
    EXPECT_STREQ(plug.GetPresetName(0), "Loud");
    // One reaction per parameter in index order, including those whose value did not change.
    ASSERT_EQ(plug.log.size(), static_cast<size_t>(kAllParams));
    for (int i = 0; i < kAllParams; ++i) EXPECT_EQ(plug.log[i], "change " + std::to_string(i));
}

TEST_F(State, LoadPresetOutsideTheRangeDoesNothing)
{
    plug.ClearLog();
    EXPECT_FALSE(plug.LoadPreset(6));
    EXPECT_FALSE(plug.LoadPreset(-1));
    EXPECT_EQ(plug.GetCurrentPresetIdx(), 0);
    EXPECT_TRUE(plug.log.empty());
}

TEST_F(State, StoreCurrentPresetKeepsTheNameWithoutOne)
{
    plug.LoadPreset(3);
    plug.GetParam(kMode)->Set(2.0);
    plug.StoreCurrentPreset();
    EXPECT_STREQ(plug.GetPresetName(3), "user preset 3");
    // An empty name counts as no name given and leaves the old one in place.
    plug.StoreCurrentPreset("");
    EXPECT_STREQ(plug.GetPresetName(3), "user preset 3");
    double mode = 0;
    // Byte 8 is where the second double starts, the value of kMode.
    plug.GetPreset(3)->mChunk.Get(&mode, 8);
    EXPECT_EQ(mode, 2.0);
}

// ---- host chunk requests ----

ByteChunk GetChunk(TestPlug& plug, bool bank)
{
    // The plug lends a pointer to its own buffer, so the bytes are copied into a chunk of the
    // test's before another request can replace them.
    void* data = nullptr;
    const int size = plug.GetChunkForHost(&data, bank);
    ByteChunk chunk;
    if (size > 0) chunk.PutBytes(data, size);
    return chunk;
}

TEST_F(State, ProgramChunkIsHeaderThenState)
{
    const ByteChunk chunk = GetChunk(plug, false);
    ASSERT_EQ(chunk.Size(), 8 + kStateSize);
    int32_t magic = 0, version = 0;
    chunk.Get(&magic, 0);
    chunk.Get(&version, 4);
    // Written out instead of using the IPlugBase constants: a changed constant would still agree
    // with itself but no longer with chunks that are already saved.
    EXPECT_EQ(magic, 0x70666674);
    EXPECT_EQ(version, 0x00010000);
    double level = 0;
    chunk.Get(&level, 8);
    EXPECT_EQ(level, 0.5);
}

struct HeaderCase
{
    const char* name;
    bool bank;
    bool header;
    int32_t version;
};

// Takes only the parameter interface, since State already brings in the Test base class, which
// TestWithParam would add a second time.
class ChunkHeader : public State, public ::testing::WithParamInterface<HeaderCase>
{
};

// The five cases have to end alike. A header is skipped even when its version is 0, and a body
// without one is read from byte 0. A bank request without a header, or with a version just below
// 0x00010000, is read as a single state.
TEST_P(ChunkHeader, StateBlockIsReadFromTheRightOffset)
{
    const HeaderCase& c = GetParam();
    const ByteChunk body = ParamsChunk(kOther);
    const ByteChunk chunk = c.header ? WithHeader(body, c.version) : body;
    EXPECT_TRUE(plug.SetChunkFromHost(chunk.Data(), chunk.Size(), c.bank));
    for (int i = 0; i < kAllParams; ++i) EXPECT_EQ(plug.GetParam(i)->Value(), kOther[i]) << i;
    // Read as one state block, which then becomes the current preset.
    double level = 0;
    plug.GetPreset(plug.GetCurrentPresetIdx())->mChunk.Get(&level, 0);
    EXPECT_EQ(level, kOther[0]);
}

INSTANTIATE_TEST_SUITE_P(Table, ChunkHeader,
                         ::testing::Values(HeaderCase{"ProgramWithHeader", false, true, 0x00010000},
                                           HeaderCase{"ProgramWithoutHeader", false, false, 0},
                                           HeaderCase{"ProgramWithOldHeader", false, true, 0},
                                           HeaderCase{"BankWithoutHeader", true, false, 0},
                                           HeaderCase{"BankVersionBelowOne", true, true, 0x0000FFFF}),
                         [](const ::testing::TestParamInfo<HeaderCase>& info) { return std::string(info.param.name); });

TEST_F(State, TruncatedProgramChunkFailsButKeepsWhatWasRead)
{
    // These 20 bytes hold Level and Mode whole and half of Switch, so Switch reads as 0 and Pitch
    // is never reached.
    const ByteChunk chunk = WithHeader(ParamsChunk(kOther, 2 * 8 + 4));
    plug.GetParam(kPitch)->Set(0.7);
    plug.ClearLog();
    // A false result does not mean that nothing changed: the values before the cut are already
    // applied, and a caller that needs the old state has to save it first.
    EXPECT_FALSE(plug.SetChunkFromHost(chunk.Data(), chunk.Size(), false));
    EXPECT_EQ(plug.GetParam(kLevel)->Value(), kOther[0]);
    EXPECT_EQ(plug.GetParam(kMode)->Value(), kOther[1]);
    EXPECT_EQ(plug.GetParam(kSwitch)->Value(), 0.0);
    EXPECT_EQ(plug.GetParam(kPitch)->Value(), 0.7);
    EXPECT_FALSE(plug.log.empty()) << "the reactions still ran for what was applied";
}

TEST_F(State, EmptyOrNullChunkIsRefusedWithoutTouchingAnything)
{
    plug.GetParam(kLevel)->Set(0.8);
    plug.ClearLog();
    const uint8_t byte = 0;
    // A null pointer is refused whatever size comes with it, and a size of 0 is refused even with
    // a valid pointer.
    EXPECT_FALSE(plug.SetChunkFromHost(nullptr, 100, false));
    EXPECT_FALSE(plug.SetChunkFromHost(&byte, 0, true));
    EXPECT_EQ(plug.GetParam(kLevel)->Value(), 0.8);
    EXPECT_TRUE(plug.log.empty());
}

TEST_F(State, HostMayHandBackOurOwnBuffer)
{
    plug.GetParam(kLevel)->Set(0.3);
    void* data = nullptr;
    const int size = plug.GetChunkForHost(&data, false);
    ASSERT_GT(size, 0);
    plug.GetParam(kLevel)->Set(0.6);
    // data still points into the plug's own buffer, so the call must not clear or refill that
    // buffer before it has read the state. Getting 0.3 back shows that the bytes survived.
    EXPECT_TRUE(plug.SetChunkFromHost(data, size, false));
    EXPECT_EQ(plug.GetParam(kLevel)->Value(), 0.3);
}

TEST_F(State, BankRoundTripRestoresEveryPreset)
{
    for (int i = 0; i < 6; ++i)
    {
        // Loading comes first because StoreCurrentPreset writes to the current preset. The levels
        // 0.1 to 0.6 then tell the presets apart.
        plug.LoadPreset(i);
        plug.GetParam(kLevel)->Set(0.1 * (i + 1));
        plug.StoreCurrentPreset(("Preset " + std::to_string(i)).c_str());
    }
    plug.LoadPreset(2);
    const ByteChunk bank = GetChunk(plug, true);
    ASSERT_GT(bank.Size(), 8);

    TestPlug other(6);
    // A current index other than the 2 of the source shows that the bank does not bring its own
    // index along.
    other.LoadPreset(4);
    ASSERT_TRUE(other.SetChunkFromHost(bank.Data(), bank.Size(), true));
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ(std::string(other.GetPresetName(i)), "Preset " + std::to_string(i));
        double level = 0;
        other.GetPreset(i)->mChunk.Get(&level, 0);
        EXPECT_DOUBLE_EQ(level, 0.1 * (i + 1)) << i;
    }
    EXPECT_EQ(other.GetCurrentPresetIdx(), 4) << "the current index stays; that preset is applied again";
    // Preset 4 was stored with 0.1 * (4 + 1) = 0.5.
    EXPECT_DOUBLE_EQ(other.GetParam(kLevel)->Value(), 0.5);

    const ByteChunk again = GetChunk(other, true);
    EXPECT_TRUE(again.IsEqual(bank)) << "the bank written back is the bank read";
}

// Lays out a bank body as name, one byte for initialized, and the state only if that byte is 1. A
// null pointer for the values makes an empty preset, so entries differ in length and can only be
// read in order.
ByteChunk BankOf(const std::vector<std::pair<std::string, const double*>>& presets)
{
    ByteChunk body;
    for (const auto& [name, values] : presets)
    {
        body.PutStr(name.c_str());
        const uint8_t init = values ? 1 : 0;
        body.Put(&init);
        if (values)
            for (int i = 0; i < kAllParams; ++i) body.Put(&values[i]);
    }
    return WithHeader(body);
}

TEST_F(State, BankPresetNameLongerThanTheFieldIsCut)
{
    const std::string longName(300, 'n');
    const ByteChunk bank = BankOf({{longName, kOther}, {"b", kOther}, {"c", kOther}, {"d", kOther}, {"e", kOther},
                                   {std::string(255, 'x'), kOther}});
    ASSERT_TRUE(plug.SetChunkFromHost(bank.Data(), bank.Size(), true));
    EXPECT_EQ(std::string(plug.GetPresetName(0)), std::string(255, 'n'));
    EXPECT_EQ(std::string(plug.GetPresetName(5)), std::string(255, 'x')) << "a 255-byte name fits exactly";
    // The cut applies to the stored name only. The reader still has to pass over all 300
    // characters, or the rest of them would be taken for the data that follows.
    EXPECT_STREQ(plug.GetPresetName(1), "b");
    EXPECT_EQ(plug.GetParam(kMode)->Value(), kOther[kMode]);
}

TEST_F(State, BankWithEmptyPresetsKeepsThemEmpty)
{
    const ByteChunk bank = BankOf({{"a", kOther}, {"empty", nullptr}, {"c", kOther}, {"d", nullptr}, {"e", kOther},
                                   {"f", kOther}});
    ASSERT_TRUE(plug.SetChunkFromHost(bank.Data(), bank.Size(), true));
    EXPECT_FALSE(plug.GetPreset(1)->mInitialized);
    EXPECT_FALSE(plug.GetPreset(3)->mInitialized);
    // An empty preset has no state bytes, so the reader has to go straight on to the next name;
    // preset 2 comes out right only if it does.
    EXPECT_TRUE(plug.GetPreset(2)->mInitialized);
    EXPECT_STREQ(plug.GetPresetName(1), "empty");
}

TEST_F(State, BankPresetIsRecapturedAfterItsStateIsApplied)
{
    // The instance clamps on restore: the stored preset holds the clamped, applied state.
    double loud[kAllParams] = {7.0, 2.0, 1.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    const ByteChunk bank = BankOf({{"a", loud}, {"b", kOther}, {"c", kOther}, {"d", kOther}, {"e", kOther}, {"f", kOther}});
    ASSERT_TRUE(plug.SetChunkFromHost(bank.Data(), bank.Size(), true));
    double level = 0;
    plug.GetPreset(0)->mChunk.Get(&level, 0);
    EXPECT_EQ(level, 1.0);
}

TEST_F(State, BankPresetNotRecapturedWhenItsStateReportsZero)
{
    // A state that reports 0 bytes read is not captured again, in contrast to the test above,
    // where the clamped value replaces the block.
    plug.unserializeResult = 0;
    double loud[kAllParams] = {7.0, 2.0, 1.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    const ByteChunk bank = BankOf({{"a", loud}});
    plug.SetChunkFromHost(bank.Data(), bank.Size(), true);
    double level = 0;
    plug.GetPreset(0)->mChunk.Get(&level, 0);
    // 0.5 is the default captured when the presets were made; 7.0 would be the bank's raw value
    // and 1.0 the clamped one.
    EXPECT_EQ(level, 0.5) << "the old block stays";
}

TEST_F(State, TruncatedBankFails)
{
    const ByteChunk full = BankOf({{"a", kOther}, {"b", kOther}, {"c", kOther}, {"d", kOther}, {"e", kOther}, {"f", kOther}});
    ByteChunk cut = full;
    // The three missing bytes belong to the last value of the last preset, so the five presets
    // before it are complete.
    cut.Resize(full.Size() - 3);
    EXPECT_FALSE(plug.SetChunkFromHost(cut.Data(), cut.Size(), true));
    // Presets read before the end of the data are already replaced, so a failed bank load leaves
    // the new ones in place.
    EXPECT_STREQ(plug.GetPresetName(4), "e");
}

} // namespace

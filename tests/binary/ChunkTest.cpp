// Program and bank chunks as a host gets and sets them: the default layout, exact round
// trips with a file path and a drawn envelope, chunks without the header, chunks cut
// short, and bank chunks of an older framework version.

#include "ChunkSupport.h"
#include "support/TestWav.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{

using namespace chunktest;

class ChunkTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_NE(session.plugin, nullptr); }

    hosting::HostedPlugin& Plugin() { return *session.plugin; }

    // A program chunk with a real file, some parameters off their defaults and an envelope.
    std::vector<uint8_t> CraftedChunk()
    {
        const std::string path = testwav::WorkDir(ZORVELT_TEST_WORK_DIR, "host-chunk") + "/crafted.wav";
        EXPECT_TRUE(testwav::Write(path, testwav::Signal(4000, 2, 44100), 2, 44100));
        std::vector<uint8_t> chunk = WithPath(Plugin().GetChunk(true), path);
        SetParamValue(chunk, kLevel, 0.3);
        SetParamValue(chunk, 4, 0.25);   // "RateNom"
        SetParamValue(chunk, 21, 0.125); // "W.Pref"
        SetParamValue(chunk, kRegionStart, 0.25);
        const double envelope[8] = {0.05, 0.4, 0.3, 0.9, 0.7, 0.8, 0.9, 0.1};
        SetEnvelope(chunk, envelope);
        return chunk;
    }

    void RunJob()
    {
        for (int i = 0; i < 50; ++i) session.ProcessIsSilent();
    }

    Session session;
};

TEST_F(ChunkTest, DefaultProgramChunkHasTheHeaderAndAnEmptyPath)
{
    const std::vector<uint8_t> chunk = Plugin().GetChunk(true);
    ASSERT_EQ(static_cast<int>(chunk.size()), kDefaultProgramSize);
    EXPECT_EQ(Read<int32_t>(chunk, 0), kMagic);
    EXPECT_EQ(Read<int32_t>(chunk, 4), kVersion);
    EXPECT_NEAR(Param(chunk, kLevel), 0.70795, 5e-6); // sqrt(10^(-6/20)), given to five places
    EXPECT_EQ(Param(chunk, kRegionStart), 0.0);
    EXPECT_EQ(Param(chunk, kRegionEnd), 1.0);
    EXPECT_EQ(PathLength(chunk), 0);
    const double defaults[8] = {0, 0, 0, 1, 1, 1, 1, 0};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(Read<double>(chunk, EnvelopeAt(chunk) + 8 * i), defaults[i]) << i;
}

TEST_F(ChunkTest, ProgramAndBankChunksRoundTripExactly)
{
    const std::vector<uint8_t> crafted = CraftedChunk();
    ASSERT_TRUE(Plugin().SetChunk(crafted, true));
    EXPECT_EQ(Plugin().GetChunk(true), crafted);
    RunJob(); // the file is loaded: nothing in the state changes
    EXPECT_EQ(Plugin().GetChunk(true), crafted);

    const std::vector<uint8_t> bank = Plugin().GetChunk(false);
    ASSERT_GT(bank.size(), crafted.size());
    ASSERT_TRUE(Plugin().SetChunk(bank, false));
    EXPECT_EQ(Plugin().GetChunk(false), bank);
    EXPECT_EQ(Plugin().GetChunk(true), crafted); // the current preset was applied last

    // In another instance the same chunks give the same bytes.
    Session other;
    ASSERT_NE(other.plugin, nullptr);
    ASSERT_TRUE(other.plugin->SetChunk(bank, false));
    EXPECT_EQ(other.plugin->GetChunk(false), bank);
    EXPECT_EQ(other.plugin->GetChunk(true), crafted);
}

TEST_F(ChunkTest, ChunkWithoutHeaderIsReadFromTheStart)
{
    const std::vector<uint8_t> crafted = CraftedChunk();
    const std::vector<uint8_t> bare(crafted.begin() + kHeaderSize, crafted.end());
    for (const bool program : {true, false})
    {
        SCOPED_TRACE(program ? "program" : "bank");
        Session fresh;
        ASSERT_NE(fresh.plugin, nullptr);
        EXPECT_TRUE(fresh.plugin->SetChunk(bare, program));
        EXPECT_EQ(fresh.plugin->GetChunk(true), crafted);
    }
}

TEST_F(ChunkTest, ChunkCutInsideTheParametersFailsWithTheEarlierOnesApplied)
{
    const std::vector<uint8_t> crafted = CraftedChunk();
    // Cut inside parameter 10: 0 ... 9 are whole.
    const std::vector<uint8_t> cut(crafted.begin(), crafted.begin() + kHeaderSize + 8 * 10 + 3);
    EXPECT_FALSE(Plugin().SetChunk(cut, true));
    EXPECT_FLOAT_EQ(Plugin().GetParameter(kLevel), 0.3f);
    EXPECT_FLOAT_EQ(Plugin().GetParameter(4), 0.25f);
    EXPECT_FLOAT_EQ(Plugin().GetParameter(21), 0.5f); // after the cut: keeps its default
    // The instance still gives a whole chunk, and it is accepted back.
    const std::vector<uint8_t> after = Plugin().GetChunk(true);
    EXPECT_EQ(static_cast<int>(after.size()), kDefaultProgramSize);
    EXPECT_TRUE(Plugin().SetChunk(after, true));
    EXPECT_EQ(Plugin().GetChunk(true), after);
}

TEST_F(ChunkTest, BankChunkOfAnOlderVersionIsReadAsOneState)
{
    const std::vector<uint8_t> crafted = CraftedChunk();
    for (const int32_t version : {0, 0x0000FFFF})
    {
        SCOPED_TRACE(version);
        std::vector<uint8_t> old = crafted;
        Write<int32_t>(old, 4, version);
        Session fresh;
        ASSERT_NE(fresh.plugin, nullptr);
        EXPECT_TRUE(fresh.plugin->SetChunk(old, false));
        EXPECT_EQ(fresh.plugin->GetChunk(true), crafted);
        EXPECT_FLOAT_EQ(fresh.plugin->GetParameter(kLevel), 0.3f);
    }
}

} // namespace

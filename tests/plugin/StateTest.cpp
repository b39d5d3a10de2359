// The state block: parameters, path and envelope written and read back, every way a
// chunk can end early, and what a restore does to the instance.

#include "plugin/State.h"
#include "plugin/Zorvelt.h"
#include "support/InstanceClips.h"
#include "support/InstanceEditor.h"
#include "support/TestWav.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{

constexpr int kParamBytes = 71 * 8;

ByteChunk ChunkOf(const std::vector<uint8_t>& bytes)
{
    ByteChunk chunk;
    chunk.PutBytes(bytes.data(), static_cast<int>(bytes.size()));
    return chunk;
}

std::vector<uint8_t> LengthThen(int32_t length, const std::string& bytes)
{
    std::vector<uint8_t> v(4 + bytes.size());
    std::memcpy(v.data(), &length, 4);
    if (!bytes.empty()) std::memcpy(v.data() + 4, bytes.data(), bytes.size());
    return v;
}

TEST(ReadStatePathTest, ReadsTheLengthAndBytesOrFailsSafely)
{
    const struct
    {
        const char* name;
        std::vector<uint8_t> bytes;
        int start;
        int expectedPosition;
        std::string expectedPath;
    } rows[] = {
        {"path", LengthThen(5, "a.wav" + std::string("tail")), 0, 9, "a.wav"},
        {"empty path", LengthThen(0, "xyz"), 0, 4, ""},
        {"from an offset", LengthThen(3, "abc") /* read from 0 only */, 0, 7, "abc"},
        {"nul inside", LengthThen(3, std::string("a\0b", 3)), 0, 7, std::string("a\0b", 3)},
        {"negative start", LengthThen(1, "a"), -1, -1, ""},
        {"start past end", LengthThen(1, "a"), 6, -1, ""},
        {"three bytes left", {1, 0, 0}, 0, -1, ""},
        {"negative length", LengthThen(-4, "abcdefgh"), 0, -1, ""},
        {"most negative length", LengthThen(std::numeric_limits<int32_t>::min(), "abcd"), 0, -1, ""},
        {"length past end", LengthThen(9, "abcd"), 0, -1, ""},
        {"huge length", LengthThen(std::numeric_limits<int32_t>::max(), "abcd"), 0, -1, ""},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        const ByteChunk chunk = ChunkOf(row.bytes);
        std::string path = "stale";
        EXPECT_EQ(ReadStatePath(chunk, row.start, path), row.expectedPosition);
        EXPECT_EQ(path, row.expectedPath);
    }
}

class StateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        plug = MakePlug();
        dir = testwav::WorkDir(ZORVELT_TEST_WORK_DIR, "state");
    }

    static std::unique_ptr<Zorvelt> MakePlug()
    {
        auto p = std::make_unique<Zorvelt>(&ZorveltEditor::Create);
        p->OnHostOpen();
        return p;
    }

    static ByteChunk Save(Zorvelt& p)
    {
        ByteChunk chunk;
        EXPECT_TRUE(p.SerializeState(&chunk));
        return chunk;
    }

    static void Process(Zorvelt& p, int n = 512)
    {
        std::vector<double> a(static_cast<size_t>(n)), b(static_cast<size_t>(n));
        double* outputs[2] = {a.data(), b.data()};
        MutexLock lock(&p.Mutex());
        p.ProcessBlock(outputs, outputs, n);
    }

    static std::vector<double> Envelope(const Zorvelt& p)
    {
        std::vector<double> v(8);
        p.Envelope().GetNodes(v.data());
        return v;
    }

    // A state with a loaded file, non-default parameters and a non-default envelope.
    void Prepare(Zorvelt& p, const std::string& path)
    {
        EXPECT_TRUE(testwav::Write(path, testwav::Signal(3000, 2, 44100), 2, 44100));
        p.GetParam(kLevel)->Set(0.25);
        p.GetParam(kRateNom)->Set(0.5);
        p.GetParam(kWPref)->Set(0.125);
        const double nodes[8] = {0.1, 0.2, 0.3, 0.9, 0.6, 0.8, 0.95, 0.05};
        EXPECT_TRUE(instanceclips::Restore(p, std::string(), nodes));
        {
            MutexLock lock(&p.Mutex());
            p.RequestLoad(path.c_str());
        }
        for (int i = 0; i < 100 && p.Analysis().Busy(); ++i) Process(p);
        EXPECT_FALSE(p.Analysis().Busy());
        EXPECT_EQ(p.FilePath(), path);
    }

    std::unique_ptr<Zorvelt> plug;
    std::string dir;
};

TEST_F(StateTest, DefaultStateIsParametersEmptyPathAndDefaultEnvelope)
{
    const ByteChunk chunk = Save(*plug);
    ASSERT_EQ(chunk.Size(), 636);
    double level = 0.0;
    chunk.Get(&level, 0);
    EXPECT_NEAR(level, std::sqrt(1.0 / std::pow(10.0, 6.0 / 20.0)), 1e-12); // the "Level" default
    int32_t length = -1;
    chunk.Get(&length, kParamBytes);
    EXPECT_EQ(length, 0);
    const double defaults[8] = {0, 0, 0, 1, 1, 1, 1, 0};
    for (int i = 0; i < 8; ++i)
    {
        double v = -1.0;
        chunk.Get(&v, kParamBytes + 4 + 8 * i);
        EXPECT_EQ(v, defaults[i]) << "envelope value " << i;
    }
}

TEST_F(StateTest, RestoredStateWritesTheSameBytesAgain)
{
    const std::string path = dir + "/roundtrip.wav";
    Prepare(*plug, path);
    ByteChunk saved = Save(*plug);
    ASSERT_EQ(saved.Size(), 636 + static_cast<int>(path.size()));

    auto other = MakePlug();
    EXPECT_EQ(other->UnserializeState(&saved, 0), saved.Size());
    EXPECT_TRUE(other->Restoring());
    EXPECT_TRUE(other->Analysis().Busy()); // the path is loaded again
    EXPECT_EQ(other->FilePath(), path);
    EXPECT_EQ(Envelope(*other), Envelope(*plug));
    EXPECT_TRUE(Save(*other).IsEqual(saved)); // while its load runs the path is already the restored one
    for (int i = 0; i < 100 && other->Analysis().Busy(); ++i) Process(*other);
    EXPECT_EQ(other->Analysis().ClipLength(), 3000);
    EXPECT_TRUE(Save(*other).IsEqual(saved));
}

// Cut points in every field. Parameters before a cut inside the values are applied; the
// parameter at the cut becomes 0 clamped to its range; later ones keep their values. A
// cut anywhere leaves the path empty unless it was read whole, and keeps every envelope
// value from the first one that does not fit.
TEST_F(StateTest, ShortChunksApplyWhatTheyHoldAndReportFailure)
{
    const std::string path = dir + "/short.wav";
    auto source = MakePlug();
    Prepare(*source, path);
    const ByteChunk full = Save(*source);
    const int pathEnd = kParamBytes + 4 + static_cast<int>(path.size());

    const struct
    {
        const char* name;
        int size;
        int paramsRead;   // whole parameter values in the cut chunk
        bool pathRead;    // path read whole
        int envelopeRead; // whole envelope values
    } rows[] = {
        {"nothing", 0, 0, false, 0},
        {"inside the first value", 5, 0, false, 0},
        {"inside value 4", 4 * 8 + 3, 4, false, 0},
        {"before the path length", kParamBytes, 71, false, 0},
        {"inside the path length", kParamBytes + 2, 71, false, 0},
        {"inside the path", kParamBytes + 4 + 3, 71, false, 0},
        {"before the envelope", pathEnd, 71, true, 0},
        {"inside envelope value 3", pathEnd + 3 * 8 + 5, 71, true, 3},
        {"one byte short", full.Size() - 1, 71, true, 7},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        auto target = MakePlug();
        const double oldLevel = target->GetParam(kLevel)->Value();
        const double oldPref = target->GetParam(kWPref)->Value();
        const std::vector<double> oldEnvelope = Envelope(*target);
        // A previous path (a file that is not there: its job ends at the first step).
        ASSERT_TRUE(instanceclips::Restore(*target, "/previous/path.wav"));
        Process(*target);
        ASSERT_EQ(target->FilePath(), "/previous/path.wav");
        ASSERT_FALSE(target->Analysis().Busy());

        ByteChunk cut = ChunkOf(std::vector<uint8_t>(full.Data(), full.Data() + row.size));
        EXPECT_EQ(target->UnserializeState(&cut, 0), -1);
        EXPECT_TRUE(target->Restoring());

        // "Level" is parameter 0, "W.Pref" parameter 21.
        EXPECT_EQ(target->GetParam(kLevel)->Value(), row.paramsRead > 0 ? 0.25 : 0.0);
        EXPECT_EQ(target->GetParam(kWPref)->Value(), row.paramsRead > kWPref ? 0.125 : oldPref);
        EXPECT_NE(oldLevel, 0.0); // so the row with no values read shows the change

        EXPECT_EQ(target->FilePath(), row.pathRead ? path : std::string());
        EXPECT_EQ(target->Analysis().Busy(), row.pathRead);

        const std::vector<double> expected = Envelope(*source);
        const std::vector<double> got = Envelope(*target);
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(got[static_cast<size_t>(i)], i < row.envelopeRead ? expected[static_cast<size_t>(i)]
                                                                        : oldEnvelope[static_cast<size_t>(i)])
                << "envelope value " << i;
    }
}

TEST_F(StateTest, NegativePathLengthFailsWithoutReadingEarlierBytesAsTheEnvelope)
{
    ByteChunk chunk = Save(*plug);
    std::vector<uint8_t> bytes(chunk.Data(), chunk.Data() + chunk.Size());
    const int32_t negative = -16;
    std::memcpy(bytes.data() + kParamBytes, &negative, 4);
    const std::vector<double> before = Envelope(*plug);
    ByteChunk damaged = ChunkOf(bytes);
    EXPECT_EQ(plug->UnserializeState(&damaged, 0), -1);
    EXPECT_EQ(Envelope(*plug), before);
    EXPECT_EQ(plug->FilePath(), "");
    EXPECT_FALSE(plug->Analysis().Busy());
}

TEST_F(StateTest, NonFiniteEnvelopeValuesKeepTheCurrentNodes)
{
    ByteChunk chunk = Save(*plug);
    std::vector<uint8_t> bytes(chunk.Data(), chunk.Data() + chunk.Size());
    const double values[8] = {0.1,
                              std::numeric_limits<double>::quiet_NaN(),
                              0.3,
                              0.7,
                              std::numeric_limits<double>::infinity(),
                              0.6,
                              0.9,
                              0.2};
    std::memcpy(bytes.data() + kParamBytes + 4, values, sizeof(values));
    const std::vector<double> before = Envelope(*plug);
    ByteChunk restored = ChunkOf(bytes);
    EXPECT_EQ(plug->UnserializeState(&restored, 0), restored.Size());
    const std::vector<double> got = Envelope(*plug);
    for (int i = 0; i < 8; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[static_cast<size_t>(i)],
                  std::isfinite(values[i]) ? values[i] : before[static_cast<size_t>(i)]);
    }
    int32_t cache = 0;
    EXPECT_TRUE(std::isfinite(plug->Envelope().Evaluate(0.5, cache)));
}

TEST_F(StateTest, EmptyPathClearsTheReadoutAndLoadsNothing)
{
    const ITextControl& readout = *ControlsOf(*plug).fileNameReadout;
    const std::string path = dir + "/" + std::string(60, 'n') + ".wav";
    Prepare(*plug, path);
    EXPECT_EQ(std::string(readout.GetText()).substr(0, 3), "...");

    auto fresh = MakePlug();
    ByteChunk empty = Save(*fresh);
    EXPECT_EQ(plug->UnserializeState(&empty, 0), 636);
    EXPECT_FALSE(plug->Analysis().Busy());
    EXPECT_EQ(plug->FilePath(), "");
    EXPECT_STREQ(readout.GetText(), "");
    EXPECT_GT(plug->Analysis().ClipLength(), 0); // the clip that was playing stays

    // A restored path shows whole in the readout until its load switches it in (the
    // worker is held until the readout has been seen).
    auto source = MakePlug();
    Prepare(*source, path);
    ByteChunk withPath = Save(*source);
    plug->Analysis().CloseStepGateForTests();
    EXPECT_EQ(plug->UnserializeState(&withPath, 0), withPath.Size());
    EXPECT_EQ(readout.GetText(), path);
    plug->Analysis().RunStepsForTests(1 << 20);
    for (int i = 0; i < 100 && plug->Analysis().Busy(); ++i) Process(*plug);
    EXPECT_EQ(std::string(readout.GetText()), std::string("...").append(path, path.size() - 50));
}

TEST_F(StateTest, RegionFromTheRestoredParametersIsApplied)
{
    const std::string path = dir + "/region.wav";
    Prepare(*plug, path);
    plug->GetParam(kRegionStart)->Set(0.25);
    plug->GetParam(kRegionEnd)->Set(0.75);
    ByteChunk chunk = Save(*plug);
    plug->GetParam(kRegionStart)->Set(0.0);
    plug->GetParam(kRegionEnd)->Set(1.0);
    plug->ApplyRegion();
    ASSERT_EQ(plug->Settings().region.startSample, 0);

    const int32_t frames = plug->Analysis().FrameCount();
    EXPECT_EQ(plug->UnserializeState(&chunk, 0), chunk.Size());
    EXPECT_EQ(plug->Settings().region.startFrame, static_cast<int32_t>(0.25 * frames));
    EXPECT_EQ(plug->Settings().region.endFrame, static_cast<int32_t>(0.75 * frames));
    EXPECT_EQ(plug->Settings().region.startSample, 750);
    EXPECT_EQ(plug->Settings().region.endSample, 2250);
}

} // namespace

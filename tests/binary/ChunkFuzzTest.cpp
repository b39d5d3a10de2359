// effSetChunk with damaged chunks: random bytes, truncations and mutations of valid
// program and bank chunks, from a fixed seed. Nothing may crash or hang, and whatever
// was accepted or refused, the instance keeps a state that it writes and reads back
// unchanged. Process calls in between let the loads those chunks request run.

#include "ChunkSupport.h"
#include "support/TestWav.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace
{

using namespace chunktest;

constexpr int kCases = 3000;

std::vector<uint8_t> RandomBytes(std::mt19937& random, size_t size)
{
    std::vector<uint8_t> bytes(size);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
}

// Values a damaged chunk is likely to hold in a length or parameter field.
int32_t NastyInt(std::mt19937& random)
{
    const int32_t values[] = {0,
                              1,
                              -1,
                              7,
                              8,
                              255,
                              256,
                              4096,
                              -4096,
                              1 << 20,
                              std::numeric_limits<int32_t>::max(),
                              std::numeric_limits<int32_t>::min(),
                              std::numeric_limits<int32_t>::max() - 3};
    return values[random() % (sizeof(values) / sizeof(values[0]))];
}

double NastyDouble(std::mt19937& random)
{
    const double values[] = {0.0,
                             -0.0,
                             1.0,
                             -1.0,
                             1e300,
                             -1e300,
                             5e-324,
                             std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(),
                             0.5};
    return values[random() % (sizeof(values) / sizeof(values[0]))];
}

std::vector<uint8_t> Mutate(std::mt19937& random, std::vector<uint8_t> chunk, bool program)
{
    switch (random() % 4)
    {
    case 0: // a few random bytes
        for (int n = 1 + static_cast<int>(random() % 8); n > 0 && !chunk.empty(); --n)
            chunk[random() % chunk.size()] = static_cast<uint8_t>(random());
        break;
    case 1: // an odd int32 anywhere (lengths, header, initialised bytes)
        if (chunk.size() >= 4) Write(chunk, random() % (chunk.size() - 3), NastyInt(random));
        break;
    case 2: // the path length of a program chunk, or a name length of a bank chunk
        Write(chunk, program ? kPathLengthAt : kHeaderSize + 0, NastyInt(random));
        break;
    default: // an odd double in a parameter or envelope slot
        if (chunk.size() >= 8) Write(chunk, (random() % (chunk.size() / 8)) * 8, NastyDouble(random));
        break;
    }
    return chunk;
}

TEST(ChunkFuzzTest, DamagedChunksNeverBreakTheInstanceState)
{
    Session session(256);
    ASSERT_NE(session.plugin, nullptr);
    hosting::HostedPlugin& plugin = *session.plugin;

    const std::string path = testwav::WorkDir(ZORVELT_TEST_WORK_DIR, "host-fuzz") + "/fuzz.wav";
    ASSERT_TRUE(testwav::Write(path, testwav::Signal(3000, 2, 44100), 2, 44100));
    std::vector<uint8_t> program = WithPath(plugin.GetChunk(true), path);
    const double envelope[8] = {0.1, 0.5, 0.2, 1.0, 0.8, 0.7, 0.9, 0.3};
    SetEnvelope(program, envelope);
    ASSERT_TRUE(plugin.SetChunk(program, true));
    const std::vector<uint8_t> bank = plugin.GetChunk(false);

    std::mt19937 random(20240229u);
    int accepted = 0;
    for (int i = 0; i < kCases; ++i)
    {
        const bool asProgram = random() % 2 == 0;
        const std::vector<uint8_t>& valid = random() % 2 == 0 ? program : bank;
        std::vector<uint8_t> chunk;
        switch (random() % 3)
        {
        case 0: // random bytes, half of them behind a valid header
        {
            chunk = RandomBytes(random, random() % 1500);
            if (random() % 2 == 0 && chunk.size() >= 8)
            {
                Write(chunk, 0, kMagic);
                Write(chunk, 4, kVersion);
            }
            break;
        }
        case 1: // a valid chunk cut anywhere
            chunk.assign(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(random() % valid.size()));
            break;
        default:
            chunk = Mutate(random, valid, &valid == &program);
            break;
        }
        if (plugin.SetChunk(chunk, asProgram)) ++accepted;
        session.ProcessIsSilent(); // output may sound; a step of any requested load runs

        // "ZoomIn" and "ZoomOut" are momentary buttons whose reactions act on every restore,
        // and leaving audition mode puts "Audition" back to 0 by itself; a damaged chunk may
        // have left one of them on, so the state is read back with all three off. "Zoom" is
        // held to what the clip loaded now allows when it is restored, so it goes back as 0.
        std::vector<uint8_t> now = plugin.GetChunk(true);
        ASSERT_GE(static_cast<int>(now.size()), kDefaultProgramSize) << "case " << i;
        SetParamValue(now, kZoomIn, 0.0);
        SetParamValue(now, kZoomOut, 0.0);
        SetParamValue(now, kAudition, 0.0);
        SetParamValue(now, kZoom, 0.0);
        ASSERT_TRUE(plugin.SetChunk(now, true)) << "case " << i;
        ASSERT_EQ(plugin.GetChunk(true), now) << "case " << i;
        if (i % 50 == 0)
        {
            // The same for those three buttons in every preset.
            std::vector<uint8_t> wholeBank = plugin.GetChunk(false);
            for (const size_t state : BankStates(wholeBank))
                for (const int button : {kZoomIn, kZoomOut, kAudition, kZoom})
                    Write(wholeBank, state + 8 * static_cast<size_t>(button), 0.0);
            ASSERT_TRUE(plugin.SetChunk(wholeBank, false)) << "case " << i;
            ASSERT_EQ(plugin.GetChunk(false), wholeBank) << "case " << i;
        }
    }
    // Both outcomes occurred (a run where every case failed would test little).
    EXPECT_GT(accepted, kCases / 20);
    EXPECT_LT(accepted, kCases);

    // The instance still loads and plays a file after all that.
    ASSERT_TRUE(plugin.SetChunk(program, true));
    session.ProcessIsSilent();
    session.Press(kPlay, 1.0f);
    EXPECT_GT(session.CallsUntilSound(200), 0);
}

} // namespace

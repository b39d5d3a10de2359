// The whole double output of the instance in a table of render scenarios, each compared
// with a digest recorded from an earlier build: any change of a single bit in what the
// instance plays fails here. Only the instance's public operations are used (a state chunk
// naming the file, as a host restores a project; host parameter writes; process blocks;
// the play report), so the table holds whatever the instance is made of inside.
//
// The digests are those of the Linux build (see the skip below for Windows). To re-record
// after an intended change of the output, run
//   ZORVELT_RECORD_DIGESTS=1 build/release/bin/test_plugin --gtest_filter='*RenderDigest*'
// and copy the printed digests into the rows below.
#include "contract/PlayReport.h"
#include "host/ByteChunk.h"
#include "plugin/Zorvelt.h"
#include "support/InstanceEditor.h"

#include "support/TestWav.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace
{

class DigestPlug : public Zorvelt
{
public:
    DigestPlug() : Zorvelt(&ZorveltEditor::Create) {}
    bool IsHostPlaying() override { return false; }
};

// A stereo (or mono) clip with tones, a slow sweep, seeded noise and a click every
// 6000 samples, so the transient contour varies and the blur has frames to choose from.
std::vector<double> DigestSignal(int32_t frames, int channels)
{
    constexpr double kPi = 3.14159265358979323846;
    std::vector<double> x(static_cast<size_t>(frames) * static_cast<size_t>(channels));
    uint32_t seed = 2024u;
    for (int32_t n = 0; n < frames; ++n)
        for (int c = 0; c < channels; ++c)
        {
            seed = seed * 1664525u + 1013904223u;
            const double noise = (static_cast<double>(seed >> 8) / 8388608.0 - 1.0) * 0.05;
            const double t = static_cast<double>(n) / 44100.0;
            double v = 0.3 * std::sin(2 * kPi * (c == 0 ? 330.0 : 495.0) * t) +
                       0.15 * std::sin(2 * kPi * (200.0 + 600.0 * t) * t) + noise;
            if (n % 6000 < 48) v += (n % 2 ? 0.4 : -0.4);
            x[static_cast<size_t>(n) * channels + c] = v;
        }
    return x;
}

struct DigestRow
{
    const char* name;
    int channels;
    std::vector<std::pair<int, double>> before; // real values written before the file loads
    std::vector<std::pair<int, double>> after;  // real values written once the job ended
    int blockSize;
    int blocks;
    uint64_t digest;
};

// FNV-1a over the bit patterns of every output sample, channel 0 then 1 per block.
void Digest(uint64_t& h, const double* x, int n)
{
    for (int k = 0; k < n; ++k)
    {
        uint64_t bits;
        std::memcpy(&bits, x + k, sizeof bits);
        for (int b = 0; b < 8; ++b)
        {
            h ^= (bits >> (8 * b)) & 0xFFu;
            h *= 0x100000001B3ull;
        }
    }
}

// The nominal-rate value for a slow-down of x (the rate is 10^(-3 v), 10^(-9 v) in the extreme range).
double RateValue(double slowdown, bool extreme = false)
{
    return std::log10(slowdown) / (extreme ? 9.0 : 3.0);
}

const std::vector<DigestRow>& Rows()
{
    static const std::vector<DigestRow> rows = {
        {"Pure1x", 2, {}, {{kBlurPure, 1.0}}, 512, 120, 0x4C31B5308BD8E2B3ull},
        {"Blur8x",
         2,
         {},
         {{kRateNom, RateValue(8.0)}, {kBlurNom, 250.0}, {kBlurTran, 40.0}},
         512,
         160,
         0xFAAC0B473980FD26ull},
        {"TransientsAtNormalSpeed",
         2,
         {},
         {{kRateNom, RateValue(4.0)}, {kRateTran, 0.0}, {kTrScale, 0.3}},
         333,
         200,
         0x5E09641F48E26938ull},
        {"ExtremeRange",
         2,
         {},
         {{kRateXtrm, 1.0}, {kRateNom, RateValue(1e5, true)}, {kBlurNom, 80.0}},
         512,
         80,
         0xD32EBC7AE2AE489Cull},
        {"Reverse", 2, {}, {{kDir, 1.0}, {kRateNom, RateValue(2.0)}}, 512, 140, 0xDF7BFCB7D6873250ull},
        {"BackAndForth",
         2,
         {{kRegionStart, 0.2}, {kRegionEnd, 0.45}},
         {{kDir, 2.0}, {kBlurPure, 1.0}},
         441,
         200,
         0x3205FEDE7319178Full},
        {"Wander",
         2,
         {},
         {{kPosRand, 1.0},
          {kWEnab, 1.0},
          {kWander, 0.3},
          {kWStay, 0.05},
          {kWPref, 0.4},
          {kRateNom, RateValue(3.0)}},
         512,
         160,
         0x1496A4A72EDB02AEull},
        {"VoicesWithPitch",
         2,
         {},
         {{kHEnab1, 1.0},
          {kHEnab3, 1.0},
          {kHGain1, 0.6},
          {kHGain3, 0.4},
          {kPitch, -0.3},
          {kRateNom, RateValue(2.0)}},
         512,
         120,
         0xE1494CD3F29C3FA4ull},
        {"SemitonePitch",
         2,
         {},
         {{kSemiton, 1.0}, {kPitch, 0.25}, {kBlurPure, 1.0}},
         256,
         200,
         0xB691B30E30E68859ull},
        {"Region",
         2,
         {{kRegionStart, 0.3}, {kRegionEnd, 0.7}},
         {{kRateNom, RateValue(1.5)}},
         512,
         160,
         0xB5BF09EBF3963379ull},
        {"Audition", 2, {}, {{kAudition, 1.0}}, 500, 160, 0xFA2F0EB9F3EE5D33ull},
        {"Mono",
         1,
         {},
         {{kRateNom, RateValue(2.0)}, {kBlurNom, 30.0}, {kLevel, 0.6}},
         512,
         120,
         0x9FCF9198A4DDE975ull},
    };
    return rows;
}

void PrintTo(const DigestRow& row, std::ostream* os)
{
    *os << row.name;
}

class RenderDigest : public ::testing::TestWithParam<DigestRow>
{
};

TEST_P(RenderDigest, WholeOutputMatchesTheRecordedDigest)
{
    const DigestRow& row = GetParam();
#ifdef _WIN32
    // The digests are of the Linux build's bits: the Windows C library's exp, pow and sin
    // round differently in the last bits. The Windows build is held to the Linux output
    // within 1e-9 by WindowsRender.MatchesLinux instead.
    GTEST_SKIP() << "digests of the Linux build";
#endif
    const std::string path = testwav::WorkDir(ZORVELT_TEST_WORK_DIR, "RenderDigest") + "/clip" +
                             std::to_string(row.channels) + ".wav";
    constexpr int32_t kFrames = 66150; // 1.5 s
    ASSERT_TRUE(testwav::Write(path, DigestSignal(kFrames, row.channels), row.channels, 44100,
                               testwav::Encoding::kFloat32));

    // The file and the `before` values reach the instance as a host's project restore does
    // it: a state chunk (the region has no host parameter of its own).
    DigestPlug plug;
    plug.OnHostOpen();
    ByteChunk saved;
    ASSERT_TRUE(plug.SerializeState(&saved));
    ByteChunk state;
    for (int idx = 0; idx < kParamCount; ++idx)
    {
        double value = 0.0;
        ASSERT_GT(saved.Get(&value, idx * 8), 0);
        for (const auto& [i, v] : row.before)
            if (i == idx) value = v;
        state.Put(&value);
    }
    state.PutStr(path.c_str());
    int position = kParamCount * 8 + 4; // the saved path is empty: then the envelope's eight values
    for (int k = 0; k < 8; ++k)
    {
        double node = 0.0;
        position = saved.Get(&node, position);
        ASSERT_GT(position, 0);
        state.Put(&node);
    }
    ASSERT_EQ(plug.UnserializeState(&state, 0), state.Size());
    auto write = [&](int idx, double value)
    { plug.SetParameterFromHost(idx, plug.GetParam(idx)->GetNormalized(value)); };

    std::vector<double> in0(static_cast<size_t>(row.blockSize)), in1(in0.size());
    std::vector<double> out0(in0.size()), out1(in0.size());
    double* inputs[2] = {in0.data(), in1.data()};
    double* outputs[2] = {out0.data(), out1.data()};
    auto busy = [&]
    {
        PlayReport report;
        report.size = static_cast<int32_t>(sizeof(PlayReport));
        EXPECT_EQ(plug.OnPrivateQuery(kPlayReportVendor, kPlayReportQuery, &report), 1);
        return report.jobBusy != 0;
    };
    int jobBlocks = 0;
    while (busy() && jobBlocks < 10000)
    {
        plug.ProcessBlock(inputs, outputs, row.blockSize);
        ++jobBlocks;
    }
    ASSERT_FALSE(busy());
    plug.ProcessBlock(inputs, outputs, row.blockSize); // the job end's block

    for (const auto& [idx, value] : row.after) write(idx, value);
    write(kPlay, 1.0);

    uint64_t digest = 0xCBF29CE484222325ull;
    bool sounded = false;
    for (int b = 0; b < row.blocks; ++b)
    {
        plug.ProcessBlock(inputs, outputs, row.blockSize);
        Digest(digest, out0.data(), row.blockSize);
        Digest(digest, out1.data(), row.blockSize);
        for (int k = 0; k < row.blockSize; ++k) sounded = sounded || out0[k] != 0.0 || out1[k] != 0.0;
    }
    EXPECT_TRUE(sounded); // a silent render would make the digest vacuous
    if (std::getenv("ZORVELT_RECORD_DIGESTS"))
        std::printf("RECORDED %s 0x%016llXull\n", row.name, static_cast<unsigned long long>(digest));
    EXPECT_EQ(digest, row.digest) << std::hex << "digest 0x" << digest;
}

INSTANTIATE_TEST_SUITE_P(Scenarios, RenderDigest, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<DigestRow>& info) { return info.param.name; });

} // namespace

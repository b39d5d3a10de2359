// Rendering allocates nothing: thousands of blocks of a stereo clip at several rates,
// with blur, wander, all three voices, direction changes, audition, transport changes
// and the frame source making and forgetting frames (the clip has more frames than it
// keeps), counted through the replaced global operator new.
#include "analysis/PeakCache.h"
#include "analysis/SpectrographData.h"
#include "plugin/Zorvelt.h"
#include "support/AllocationCounter.h"
#include "support/InstanceClips.h"
#include "support/InstanceEditor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using testsupport::AllocationCounter;

constexpr int32_t N = kAnalysisSize;
constexpr int32_t H = kHop;

class HostedPlug : public Zorvelt
{
public:
    HostedPlug() : Zorvelt(&ZorveltEditor::Create) {}
    bool IsHostPlaying() override { return hostPlaying; }
    bool hostPlaying = false;
};

// Keeps the guard's allocation observable, so the compiler cannot drop it.
std::vector<int>* volatile gKeep = nullptr;

TEST(RenderAllocation, CounterSeesAnAllocation)
{
    AllocationCounter::Start();
    gKeep = new std::vector<int>(100);
    const long count = AllocationCounter::Stop();
    delete gKeep;
    EXPECT_GE(count, 1);
}

TEST(RenderAllocation, RenderingAllocatesNothing)
{
    HostedPlug plug;
    plug.OnHostOpen();
    auto set = [&](int idx, double value)
    {
        plug.GetParam(idx)->Set(value);
        plug.OnParameterChange(idx);
    };

    // A stereo clip of 200 hops, loaded through the job, with a region of 160 frames, more
    // than the frame source keeps: it makes and forgets frames as playback goes on.
    const int32_t length = 200 * H;
    std::vector<double> l(static_cast<size_t>(length)), r(static_cast<size_t>(length));
    for (int32_t n = 0; n < length; ++n)
    {
        l[static_cast<size_t>(n)] = 0.4 * std::sin(0.031 * n) + (n % (7 * H) < 50 ? 0.5 : 0.0);
        r[static_cast<size_t>(n)] = 0.3 * std::sin(0.017 * n + 1.0);
    }
    ASSERT_GT(instanceclips::Load(plug, l, &r), 0);
    plug.GetParam(kRegionStart)->Set(0.1);
    plug.GetParam(kRegionEnd)->Set(0.9);
    plug.ApplyRegion();
    plug.ResetAfterJob();
    ASSERT_LT(plug.Analysis().Frames().Capacity(), plug.Analysis().FrameCount());

    set(kBlurNom, 300.0);
    set(kBlurTran, 30.0);
    set(kHEnab1, 1.0);
    set(kHEnab3, 1.0);
    set(kPitch, 0.3);
    set(kWEnab, 1.0);
    set(kWander, 0.3);
    set(kWStay, 0.02);
    set(kPlay, 1.0);

    std::vector<double> in(2048, 0.0), out0(2048), out1(2048);
    double* inputs[2] = {in.data(), in.data()};
    double* outputs[2] = {out0.data(), out1.data()};
    double energy = 0.0;
    auto run = [&](int blocks)
    {
        for (int b = 0; b < blocks; ++b)
        {
            // Every 250 blocks another setting: rates, directions, purity, audition, transport.
            // (The rate values are the parameters' real values: 10^-3v, 10^-9v in the extreme range.)
            const int phase = (b / 250) % 8;
            if (phase == 5)
                plug.hostPlaying = (b / 25) % 2 == 0;
            else if (b % 250 == 0)
                switch (phase)
                {
                case 0:
                    set(kRateNom, 0.0);
                    set(kRateTran, 0.0);
                    break;
                case 1:
                    set(kRateNom, 2.0 / 3.0);
                    set(kRateTran, 0.1);
                    break;
                case 2:
                    set(kDir, 2.0);
                    set(kRateNom, 0.0);
                    break;
                case 3:
                    set(kDir, 1.0);
                    set(kBlurPure, 1.0);
                    break;
                case 4:
                    set(kDir, 0.0);
                    set(kBlurPure, 0.0);
                    set(kRateXtrm, 1.0);
                    set(kRateNom, 1.0);
                    break;
                case 6:
                    set(kAudition, 1.0);
                    break;
                default:
                    set(kAudition, 0.0);
                    set(kRateXtrm, 0.0);
                    set(kRateNom, 0.174);
                    set(kPlay, 1.0); // the host's start released the latch
                    break;
                }
            const int frames = b % 5 == 4 ? 2048 : 64 + (b * 37) % 900;
            plug.ProcessBlock(inputs, outputs, frames);
            for (int n = 0; n < frames; ++n) energy += out0[n] * out0[n] + out1[n] * out1[n];
        }
    };
    run(400); // warm-up
    const int64_t transforms = plug.Analysis().Frames().TransformCount();
    AllocationCounter::Start();
    energy = 0.0;
    run(4000);
    const long count = AllocationCounter::Stop();
    EXPECT_EQ(count, 0);
    EXPECT_GT(energy, 1.0) << "the counted blocks rendered sound";
    EXPECT_GT(plug.Analysis().Frames().TransformCount(), transforms) << "frames were made while counted";
}
} // namespace

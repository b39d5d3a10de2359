// The analysis job on its worker thread, seen from the host's side: a live host's process
// calls do no job work and never wait, and the job ends in the first call after the
// worker finished; an offline host's call waits for it; a request stops a running job
// promptly; the instance may go, or the sample rate change, while the worker runs.

#include "host/ByteChunk.h"
#include "plugin/Zorvelt.h"
#include "support/InstanceEditor.h"
#include "support/TestWav.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace
{

// An instance whose host answers live or offline as the test says.
class HostedZorvelt : public Zorvelt
{
public:
    explicit HostedZorvelt(bool offline) : Zorvelt(&ZorveltEditor::Create), mOffline(offline) {}
    bool IsRenderingOffline() override { return mOffline; }
    bool IsHostPlaying() override { return false; }

private:
    bool mOffline;
};

std::string WriteClip(const char* name, int64_t frames, int channels = 2)
{
    const std::string path = testwav::WorkDir(ZORVELT_TEST_WORK_DIR, "JobWorker") + "/" + name + ".wav";
    EXPECT_TRUE(testwav::Write(path, testwav::Signal(frames, channels, 44100), channels, 44100));
    return path;
}

class Host
{
public:
    explicit Host(bool offline) : plug(std::make_unique<HostedZorvelt>(offline)) { plug->OnHostOpen(); }

    void Request(const std::string& path)
    {
        MutexLock lock(&plug->Mutex());
        plug->RequestLoad(path.c_str());
    }
    void Press(int idx, double value)
    {
        plug->SetParameterFromGUI(idx, plug->GetParam(idx)->GetNormalized(value));
    }
    // One process call of n samples, as a binding makes it; true when it was silent.
    bool Call(int n = 64)
    {
        left.assign(static_cast<size_t>(n), 0.5);
        right.assign(static_cast<size_t>(n), 0.5);
        double* outputs[2] = {left.data(), right.data()};
        MutexLock lock(&plug->Mutex());
        plug->MarkProcessed();
        plug->ProcessBlock(outputs, outputs, n);
        return std::all_of(left.begin(), left.end(), [](double v) { return v == 0.0; }) &&
               std::all_of(right.begin(), right.end(), [](double v) { return v == 0.0; });
    }
    // Process calls after the job, all output samples in order.
    std::vector<double> Render(int calls, int n)
    {
        std::vector<double> out;
        for (int i = 0; i < calls; ++i)
        {
            Call(n);
            out.insert(out.end(), left.begin(), left.end());
            out.insert(out.end(), right.begin(), right.end());
        }
        return out;
    }

    std::unique_ptr<HostedZorvelt> plug;
    std::vector<double> left, right;
};

// A live host: while the worker is held between steps, no call runs a step of the job or
// waits for it; the calls are silent. Once the worker has finished, the next call ends
// the job (silent, the position at the region start), and the calls after it play
// exactly what an offline host's do.
TEST(JobWorker, LiveCallsDoNoJobWorkAndTheJobEndsInTheFirstCallAfterTheWorker)
{
    const std::string path = WriteClip("live", 2 * 44100);
    Host live(false);
    live.plug->Analysis().CloseStepGateForTests();
    live.Press(kPlay, 1.0);
    live.Request(path);
    for (int i = 0; i < 400; ++i)
    {
        ASSERT_TRUE(live.Call()) << i;
        ASSERT_TRUE(live.plug->Analysis().Busy());
    }
    EXPECT_EQ(live.plug->Analysis().StepsRun(), 0) << "no process call ran a step of the job";

    live.plug->Analysis().RunStepsForTests(3); // into the peak stage: still running
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(live.Call());
    EXPECT_EQ(live.plug->Analysis().StepsRun(), 3);
    ASSERT_TRUE(live.plug->Analysis().Busy());

    live.plug->Analysis().RunStepsForTests(1 << 20); // the rest of the job
    ASSERT_TRUE(live.plug->Analysis().WorkDone());
    ASSERT_TRUE(live.plug->Analysis().Busy()) << "the job ends in a process call";
    EXPECT_TRUE(live.Call());
    EXPECT_FALSE(live.plug->Analysis().Busy());
    EXPECT_EQ(live.plug->GetRenderer().Position(), live.plug->Settings().region.startFrame);
    const std::vector<double> afterLive = live.Render(200, 64);

    Host offline(true);
    offline.Press(kPlay, 1.0);
    offline.Request(path);
    EXPECT_TRUE(offline.Call()) << "the call that finds the job waits for it and ends it";
    EXPECT_FALSE(offline.plug->Analysis().Busy());
    const std::vector<double> afterOffline = offline.Render(200, 64);

    ASSERT_EQ(afterLive.size(), afterOffline.size());
    EXPECT_TRUE(std::any_of(afterLive.begin(), afterLive.end(), [](double v) { return v != 0.0; }));
    for (size_t i = 0; i < afterLive.size(); ++i) ASSERT_EQ(afterLive[i], afterOffline[i]) << i;
}

// A request while a job runs stops it at the end of its step: with the worker held
// between steps it returns at once, and the new file plays; for a first load (nothing
// was current) and for the replacement of a clip, stopped in the load stage and in the
// frame stage.
TEST(JobWorker, ARequestStopsTheRunningJobAtOnceAndTheNewFilePlays)
{
    struct Case
    {
        const char* name;
        bool replacing; // a clip is loaded before
        int steps;      // steps of the job that is stopped: 1 is inside the load stage
    };
    const Case cases[] = {
        {"first load, in the load stage", false, 1},
        {"first load, in the frame stage", false, 12},
        {"replacement, in the load stage", true, 1},
        {"replacement, in the frame stage", true, 12},
    };
    const std::string before = WriteClip("before", 15000);
    const std::string stopped = WriteClip("stopped", 3 * 44100);
    const std::string next = WriteClip("next", 30000, 1);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Host host(false);
        if (c.replacing)
        {
            host.Request(before);
            host.plug->Analysis().WaitForWork();
            host.Call();
            ASSERT_EQ(host.plug->Analysis().ClipLength(), 15000);
        }
        host.plug->Analysis().CloseStepGateForTests();
        host.Request(stopped);
        host.plug->Analysis().RunStepsForTests(c.steps);
        ASSERT_EQ(host.plug->Analysis().StepsRun() > 0, true);
        host.Request(next); // returns although the held worker could run no further step
        host.plug->Analysis().RunStepsForTests(1 << 20);
        EXPECT_TRUE(host.Call());
        ASSERT_FALSE(host.plug->Analysis().Busy());
        EXPECT_EQ(host.plug->FilePath(), next);
        EXPECT_EQ(host.plug->Analysis().ClipLength(), 30000);
        EXPECT_EQ(host.plug->Analysis().CurrentClip().channelCount, 1);
        EXPECT_EQ(host.plug->Analysis().FrameCount(), (30000 + 1023) / 1024);
    }
}

// The instance goes while its worker is in the middle of a job (held between steps, or
// running freely through a long clip): nothing crashes, nothing is left (the address
// sanitizer build checks the leaks).
TEST(JobWorker, TheInstanceMayGoWhileTheWorkerRuns)
{
    const std::string path = WriteClip("going", 20 * 44100);
    {
        Host held(false);
        held.plug->Analysis().CloseStepGateForTests();
        held.Request(path);
        held.plug->Analysis().RunStepsForTests(5);
    }
    {
        Host running(false);
        running.Request(path);
        running.Call();
    }
    {
        Host untouched(false);
        untouched.Request(path); // not one process call
    }
}

// The host changes the sample rate, or suspends, while the worker reads and analyses: the
// clip comes at the rate of the request, the job ends, and the clip plays at the new
// rate without a fault.
TEST(JobWorker, ASampleRateChangeOrASuspendWhileTheWorkerRunsIsSafe)
{
    const std::string path = WriteClip("rate", 44100);
    Host host(false);
    host.plug->Analysis().CloseStepGateForTests();
    host.Press(kPlay, 1.0);
    host.Request(path);
    host.plug->Analysis().RunStepsForTests(2);
    host.plug->SetSampleRateFromHost(96000.0);
    host.plug->OnProcessingStopped();
    host.plug->Analysis().RunStepsForTests(10);
    host.plug->OnReset();
    host.plug->OnProcessingResumed();
    host.plug->Analysis().RunStepsForTests(1 << 20);
    EXPECT_TRUE(host.Call());
    ASSERT_FALSE(host.plug->Analysis().Busy());
    EXPECT_EQ(host.plug->Analysis().ClipLength(), 44100);
    EXPECT_EQ(host.plug->EngineRate(), 96000.0);
    const std::vector<double> out = host.Render(100, 512);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](double v) { return std::isfinite(v); }));
    EXPECT_TRUE(std::any_of(out.begin(), out.end(), [](double v) { return v != 0.0; }));
}

// A restore whose state names no file while a load runs: the load goes on and its clip
// plays, but the state stays what the host restored, whenever the worker's switch comes.
TEST(JobWorker, AStateRestoredDuringALoadStaysWhatTheHostRestored)
{
    const std::string path = WriteClip("restored_over", 30000);
    Host host(false);
    host.plug->Analysis().CloseStepGateForTests();
    host.Request(path);
    ByteChunk state;
    {
        // This instance's own state with no file in it, as a host would hand it over.
        auto blank = std::make_unique<HostedZorvelt>(true);
        ASSERT_TRUE(blank->SerializeState(&state));
    }
    ASSERT_EQ(host.plug->UnserializeState(&state, 0), state.Size());
    host.plug->Analysis().RunStepsForTests(1 << 20); // the switch comes after the restore
    EXPECT_TRUE(host.Call());
    ASSERT_FALSE(host.plug->Analysis().Busy());
    EXPECT_EQ(host.plug->Analysis().ClipLength(), 30000) << "the load went on";
    EXPECT_EQ(host.plug->FilePath(), "");
    ByteChunk again;
    ASSERT_TRUE(host.plug->SerializeState(&again));
    EXPECT_EQ(again.Size(), state.Size());
}

// Neither a new request nor a process call waits for a step the worker is in the middle
// of (here held inside its hand-over to the editor, as a slow disk would hold a read).
TEST(JobWorker, NeitherARequestNorAProcessCallWaitsForTheWorkersStep)
{
    struct HeldObserver : JobObserver
    {
        void OnJobStep(unsigned) override
        {
            std::unique_lock<std::mutex> lock(mutex);
            inside = true;
            changed.notify_all();
            changed.wait(lock, [this] { return released; });
        }
        std::mutex mutex;
        std::condition_variable changed;
        bool inside = false;
        bool released = false;
    } held;
    auto release = [&]
    {
        std::lock_guard<std::mutex> lock(held.mutex);
        held.released = true;
        held.changed.notify_all();
    };

    Host host(false);
    host.plug->Analysis().SetObserver(&held);
    host.Request(WriteClip("held_first", 30000));
    {
        std::unique_lock<std::mutex> lock(held.mutex);
        ASSERT_TRUE(held.changed.wait_for(lock, std::chrono::seconds(30), [&] { return held.inside; }));
    }
    // The worker is inside a step now. A process call and a new request must come back
    // while it stays there (a minute is far more than either takes).
    auto calls = std::async(std::launch::async,
                            [&]
                            {
                                const bool silent = host.Call();
                                host.Request(WriteClip("held_second", 20000, 1));
                                return silent && host.Call();
                            });
    const bool returned = calls.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    release();
    ASSERT_TRUE(returned) << "a call waited for the worker's step";
    EXPECT_TRUE(calls.get());

    host.plug->Analysis().WaitForWork();
    EXPECT_TRUE(host.Call());
    EXPECT_FALSE(host.plug->Analysis().Busy());
    EXPECT_EQ(host.plug->Analysis().ClipLength(), 20000) << "the second request's file plays";
}

} // namespace

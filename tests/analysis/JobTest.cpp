// The load and analysis job on an instance: step counts, silence while busy, the
// abandoning of a running job, the columns' hand-over between clips, the frame source
// prepared for the clip that plays, the progress bar and the job end. The job's worker runs one step at a
// time as a test lets it through, so each step's result is seen before the next; the instance answers as a
// live host does (its process calls never wait for the worker). Files are written to disk by the test's own
// WAV writer.

#include "AnalysisRig.h"

#include "analysis/AnalysisJob.h"
#include "analysis/PeakCache.h"
#include "analysis/SpectrographData.h"
#include "plugin/Zorvelt.h"
#include "support/AllocationCounter.h"
#include "support/InstanceEditor.h"
#include "support/TestWav.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace
{

constexpr int kBlock = 512;

int64_t CeilDiv(int64_t a, int64_t b)
{
    return (a + b - 1) / b;
}

// An instance in a live host: the process calls do not wait for the job.
class LiveZorvelt : public Zorvelt
{
public:
    LiveZorvelt() : Zorvelt(&ZorveltEditor::Create) {}
    bool IsRenderingOffline() override { return false; }
};

class JobTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        plug = std::make_unique<LiveZorvelt>();
        plug->Analysis().CloseStepGateForTests();
        plug->OnHostOpen();
        out0.assign(kBlock, 1.0);
        out1.assign(kBlock, 1.0);
    }

    std::string WriteFile(const char* name, int64_t frames, int channels = 2, int rate = 44100)
    {
        const std::string path = testwav::WorkDir(ZORVELT_TEST_WORK_DIR, "job") + "/" + name;
        EXPECT_TRUE(testwav::Write(path, testwav::Signal(frames, channels, rate), channels, rate));
        return path;
    }

    // One step of the job's worker (when a job runs), then one process call; returns
    // true when the output was silent.
    bool Process(int n = kBlock)
    {
        plug->Analysis().RunStepsForTests(1);
        out0.assign(static_cast<size_t>(n), 1.0);
        out1.assign(static_cast<size_t>(n), 1.0);
        double* outputs[2] = {out0.data(), out1.data()};
        double* inputs[2] = {out0.data(), out1.data()};
        MutexLock lock(&plug->Mutex());
        plug->ProcessBlock(inputs, outputs, n);
        return std::all_of(out0.begin(), out0.end(), [](double v) { return v == 0.0; }) &&
               std::all_of(out1.begin(), out1.end(), [](double v) { return v == 0.0; });
    }

    // The request, and the worker's taking it up (the job's record is the new job's then).
    void Request(const std::string& path)
    {
        {
            MutexLock lock(&plug->Mutex());
            plug->RequestLoad(path.c_str());
        }
        plug->Analysis().RunStepsForTests(0);
    }

    // Runs process calls until the job ends; returns the number of calls, or -1 when a
    // call was not silent or the job did not end within `limit` calls.
    int RunJob(int limit = 100000)
    {
        for (int calls = 1; calls <= limit; ++calls)
        {
            if (!Process()) return -1;
            if (!plug->Analysis().Busy()) return calls;
        }
        return -1;
    }

    // The waveform peaks and the contour the job built are what the whole passes give
    // for the current clip and its frames, value for value.
    void ExpectWholePassResults() const
    {
        PeakCache peaks;
        ASSERT_TRUE(peaks.BuildFromSamples(Current().left));
        const PeakCache& built = plug->Analysis().WaveformPeaks();
        ASSERT_EQ(built.Count(), peaks.Count());
        EXPECT_EQ(built.SamplesPerMeasure(), 128);
        for (int32_t i = 0; i < peaks.Count(); ++i)
        {
            ASSERT_EQ(built.Measure(i).min, peaks.Measure(i).min) << i;
            ASSERT_EQ(built.Measure(i).max, peaks.Measure(i).max) << i;
        }

        rig::AnalysisRig whole;
        ASSERT_GT(whole.RunFrameStage(Current()), 0);
        const TransientContour& contour = whole.contour;
        PeakCache contourPeaks;
        whole.contour.SetExponent(plug->Analysis().Contour().Exponent());
        ASSERT_TRUE(whole.BuildContour(contourPeaks));
        const TransientContour& made = plug->Analysis().Contour();
        ASSERT_EQ(made.Count(), Frames0());
        ASSERT_EQ(made.Raw().Count(), contour.Raw().Count());
        ASSERT_EQ(made.Count(), contour.Count());
        ASSERT_EQ(plug->Analysis().ContourPeaks().Count(), contour.Count());
        for (int32_t i = 0; i < contour.Count(); ++i)
        {
            ASSERT_EQ(made.Raw()[i], contour.Raw()[i]) << i;
            ASSERT_EQ(made.Shaped()[i], contour.Shaped()[i]) << i;
            ASSERT_EQ(plug->Analysis().ContourPeaks().Measure(i).max, contour.Shaped()[i]) << i;
        }
    }

    // The channel-0 frames the frame stage has done (also while the job runs), and the
    // frames of each channel the renderer plays once it has ended.
    int32_t Frames0() const { return plug->Analysis().FramesMade(); }
    int32_t Frames1() const { return plug->Analysis().View().channels[1].count; }
    const AudioFile& Current() const { return plug->Analysis().Clip(plug->Analysis().CurrentClipIndex()); }

    std::unique_ptr<Zorvelt> plug;
    std::vector<double> out0, out1;
};

struct StepRow
{
    const char* name;
    int64_t sourceFrames; // T
    int channels;
    int rate;
};

void PrintTo(const StepRow& row, std::ostream* out)
{
    *out << row.name;
}

class JobStepCountTest : public JobTest, public ::testing::WithParamInterface<StepRow>
{
};

// T source frames, L engine samples, F channel-0 frames: ceil(T / 10000) load steps, one
// peak step, ceil(F / 2) frame steps, one contour, one spectrograph and one final step.
TEST_P(JobStepCountTest, TakesOneProcessCallPerStepAndOutputsSilence)
{
    const StepRow& row = GetParam();
    const std::string path =
        WriteFile((std::string(row.name) + ".wav").c_str(), row.sourceFrames, row.channels, row.rate);
    Request(path);
    ASSERT_TRUE(plug->Analysis().Busy());

    const int64_t length = static_cast<int64_t>(44100.0 / row.rate * static_cast<double>(row.sourceFrames));
    const int64_t frames = CeilDiv(length, 1024);
    const int64_t expected = CeilDiv(row.sourceFrames, 10000) + 1 + CeilDiv(frames, 2) + 3;
    EXPECT_EQ(RunJob(), expected);

    EXPECT_EQ(plug->Analysis().ClipLength(), length);
    EXPECT_EQ(Frames0(), frames);
    EXPECT_EQ(Frames1(), row.channels > 1 ? frames : 0);
    EXPECT_EQ(plug->Analysis().Spectrograph().Count(), frames);
    EXPECT_EQ(plug->Analysis().Contour().Count(), frames);
    EXPECT_EQ(plug->FilePath(), path);
    EXPECT_STREQ(Current().path.Get(), path.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Clips, JobStepCountTest,
    ::testing::Values(StepRow{"one_sample", 1, 1, 44100}, StepRow{"one_hop", 1024, 2, 44100},
                      StepRow{"hop_and_one", 1025, 2, 44100}, StepRow{"one_load_step", 10000, 1, 44100},
                      StepRow{"two_load_steps", 10001, 2, 44100}, StepRow{"one_second", 44100, 2, 44100},
                      StepRow{"resampled_48k", 48000, 2, 48000}),
    [](const ::testing::TestParamInfo<StepRow>& info) { return std::string(info.param.name); });

// Long clips: no step passes over more than the job's bound (2^18 channel-0 samples, or
// a frame per hop of them: 256 frames). Each row runs a first load, or the replacement of
// a clip by another, and counts the steps of every stage: the peak stage takes ceil(L /
// bound) steps, the contour stage 2 ceil(F / 256) - 1 (its two passes, the second
// starting in the step that ends the first), and the frame stage, along which the
// previous clip's samples go back a piece per step, at least as many steps as those
// pieces need after the switch. Clips that fit one piece keep one peak and one contour
// step. The ten-minute rows run a thirty-second of the clip with a thirty-second of the
// bound (2^13 samples, 8 frames): the same number of pieces as ten minutes at the real
// bound, which take 6 to 10 s a row (22 s under the sanitizers) and up to 2.4 GB.
struct LongClipRow
{
    const char* name;
    double previousSeconds; // the clip replaced; 0 for a first load
    double seconds;
    int channels;
    int32_t bound; // the job's bound in channel-0 samples
};

void PrintTo(const LongClipRow& row, std::ostream* out)
{
    *out << row.name;
}

class JobBoundTest : public JobTest, public ::testing::WithParamInterface<LongClipRow>
{
};

enum JobStageIndex
{
    kLoadSteps,
    kPeakSteps,
    kFrameSteps,
    kContourSteps,
    kSpectrographSteps,
    kFinalSteps,
    kStageCount
};

JobStageIndex NextStage(const JobRecord& job)
{
    if (!job.load.done) return kLoadSteps;
    if (!job.peaks.done) return kPeakSteps;
    if (!job.frames.done) return kFrameSteps;
    if (!job.contour.done) return kContourSteps;
    if (!job.spectrograph.done) return kSpectrographSteps;
    return kFinalSteps;
}

TEST_P(JobBoundTest, NoStepPassesOverMoreThanTheBoundAndTheResultsAreTheWholePasses)
{
    const LongClipRow& row = GetParam();
    plug->Analysis().Record().passSamples = row.bound;
    const int32_t boundFrames = row.bound / 1024;
    if (row.previousSeconds > 0.0)
    {
        Request(WriteFile("previous.wav", static_cast<int64_t>(row.previousSeconds * 44100.0), row.channels));
        ASSERT_GT(RunJob(), 0);
    }
    const int64_t previousBlocks = std::max(Current().left.BlockCount(), Current().right.BlockCount());
    const int32_t previousColumns =
        plug->Analysis().Spectrograph().Count() + plug->Analysis().Spectrograph().RetiredCount();

    const int64_t length = static_cast<int64_t>(row.seconds * 44100.0);
    plug->GetRenderer().SetDisplayInterval(1); // the progress after every step
    plug->GetRenderer().SetDisplayCountdown(1);
    Request(WriteFile("clip.wav", length, row.channels));
    int64_t steps[kStageCount] = {};
    int64_t peakSamples = 0;
    double progress = 0.0;
    while (plug->Analysis().Record().busy)
    {
        const JobStageIndex stage = NextStage(plug->Analysis().Record());
        ASSERT_TRUE(Process());
        ++steps[stage];
        ASSERT_LE(plug->Analysis().Record().work.samples, row.bound) << "stage " << stage;
        ASSERT_LE(plug->Analysis().Record().work.frames, boundFrames) << "stage " << stage;
        if (stage == kPeakSteps) peakSamples += plug->Analysis().Record().work.samples;
        if (!plug->Analysis().Record().busy) break;
        ASSERT_GE(plug->Analysis().Record().overallProgress, progress);
        progress = plug->Analysis().Record().overallProgress;
    }
    EXPECT_DOUBLE_EQ(progress, 0.95) << "the load and frame stages end at 1, the others report none";
    EXPECT_EQ(peakSamples, length) << "the work counter saw every sample of the peak pass";

    const int64_t frames = CeilDiv(length, 1024);
    const int64_t releasePieces = std::max(int64_t{1}, CeilDiv(previousBlocks, row.bound / 2048));
    EXPECT_EQ(steps[kLoadSteps], CeilDiv(length, 10000));
    EXPECT_EQ(steps[kPeakSteps], CeilDiv(length, row.bound));
    EXPECT_EQ(steps[kFrameSteps], std::max(CeilDiv(frames, 2), releasePieces - 1));
    EXPECT_EQ(steps[kContourSteps], 2 * CeilDiv(frames, boundFrames) - 1);
    EXPECT_EQ(steps[kSpectrographSteps], 1);
    EXPECT_EQ(steps[kFinalSteps], 1);

    EXPECT_EQ(plug->Analysis().ClipLength(), length);
    EXPECT_EQ(Frames0(), frames);
    EXPECT_EQ(Frames1(), row.channels > 1 ? frames : 0);
    EXPECT_EQ(plug->Analysis().Spectrograph().Count(), frames);
    EXPECT_EQ(plug->Analysis().Frames().FrameCount(), frames);
    EXPECT_EQ(plug->Analysis().Frames().ChannelCount(), row.channels);
    ExpectWholePassResults();

    // The previous clip's data are back: its blocks in its slot's pools, its columns in use
    // again or kept for the next clip.
    const AudioFile& previous = plug->Analysis().Clip(1 - plug->Analysis().CurrentClipIndex());
    EXPECT_EQ(previous.left.BlockCount(), 0);
    EXPECT_EQ(previous.right.BlockCount(), 0);
    EXPECT_EQ(plug->Analysis().Spectrograph().RetiredCount(), std::max<int64_t>(0, previousColumns - frames));
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, JobBoundTest,
    ::testing::Values(LongClipRow{"OneSecond", 0.0, 1.0, 2, 1 << 18},
                      LongClipRow{"OneMinute", 0.0, 60.0, 1, 1 << 18},
                      LongClipRow{"TenMinutes", 0.0, 600.0 / 32, 2, 1 << 13},
                      LongClipRow{"OneSecondReplacingOneSecond", 1.0, 1.0, 2, 1 << 18},
                      LongClipRow{"OneMinuteReplacingOneMinute", 60.0, 60.0, 1, 1 << 18},
                      LongClipRow{"TenMinutesReplacingTenMinutes", 600.0 / 32, 600.0 / 32, 2, 1 << 13},
                      LongClipRow{"OneSecondReplacingTenMinutes", 600.0 / 32, 1.0 / 32, 2, 1 << 13}),
    [](const ::testing::TestParamInfo<LongClipRow>& info) { return std::string(info.param.name); });

// A new request while the peak stage or the contour stage of a long clip is between
// pieces starts that stage afresh for the new clip.
TEST_F(JobTest, ARequestBetweenPiecesStartsThePiecedStagesAfresh)
{
    plug->Analysis().Record().passSamples = 1 << 12; // 4 frames or 4096 samples per piece
    Request(WriteFile("pieces_first.wav", 100000, 1));
    while (plug->Analysis().Record().peakSamples <= 0 || plug->Analysis().Record().peaks.done)
        ASSERT_TRUE(Process());
    ASSERT_LT(plug->Analysis().Record().peakSamples, static_cast<int32_t>(Current().length));

    Request(WriteFile("pieces_second.wav", 60000, 2));
    while (!plug->Analysis().Record().frames.done || plug->Analysis().Contour().Raw().Count() != Frames0())
        ASSERT_TRUE(Process());
    ASSERT_FALSE(plug->Analysis().Record().contour.done) << "the contour stage is in its shaping pass";

    Request(WriteFile("pieces_third.wav", 45000, 1));
    ASSERT_GT(RunJob(), 0);
    EXPECT_EQ(plug->Analysis().ClipLength(), 45000);
    ExpectWholePassResults();
}

TEST_F(JobTest, ClipOfOneHopGivesOneFrameInOneFrameStep)
{
    Request(WriteFile("hop.wav", 1024, 1));
    int steps = 0;
    while (plug->Analysis().Record().busy && !plug->Analysis().Record().peaks.done)
    {
        Process();
        ++steps;
    }
    ASSERT_TRUE(plug->Analysis().Busy());
    EXPECT_EQ(steps, 2); // the load step with the switch, then the peak step
    EXPECT_EQ(Frames0(), 0);
    Process();
    EXPECT_TRUE(plug->Analysis().Record().frames.done);
    EXPECT_EQ(Frames0(), 1);
    EXPECT_DOUBLE_EQ(plug->Analysis().Record().frames.progress, 1.0);
}

// The second request arrives in the frame stage of the first: the first job is dropped,
// the current clip stays the one the first job switched to until the second switch, the
// second file goes into the other slot, its columns take the places of the earlier
// clips' before new ones are made, and the frame source plays it.
TEST_F(JobTest, RequestDuringFrameStageAbandonsTheRunningJob)
{
    const std::string first = WriteFile("first.wav", 30000);
    const std::string second = WriteFile("second.wav", 60000);
    const std::string third = WriteFile("third.wav", 50000);
    Request(first);
    ASSERT_GT(RunJob(), 0);
    const int32_t firstFrames = Frames0();
    ASSERT_EQ(firstFrames, CeilDiv(30000, 1024));

    Request(second);
    while (plug->Analysis().Busy() && !plug->Analysis().Record().peaks.done) ASSERT_TRUE(Process());
    const int32_t secondSlot = plug->Analysis().CurrentClipIndex();
    // The first clip's columns were retired at the switch.
    EXPECT_EQ(plug->Analysis().Spectrograph().Count(), 0);
    EXPECT_EQ(plug->Analysis().Spectrograph().RetiredCount(), firstFrames);
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(Process());
    ASSERT_FALSE(plug->Analysis().Record().frames.done);
    const int32_t partial = Frames0();
    ASSERT_EQ(partial, 10);
    EXPECT_EQ(plug->Analysis().Spectrograph().Count(), partial);
    EXPECT_EQ(plug->Analysis().Spectrograph().RetiredCount(), firstFrames - partial) << "all ten reused";

    Request(third);
    EXPECT_TRUE(plug->Analysis().Busy());
    EXPECT_FALSE(plug->Analysis().Record().load.done);
    EXPECT_FALSE(plug->Analysis().Record().frames.done);
    EXPECT_EQ(plug->Analysis().Record().frames.progress, 0.0);
    EXPECT_EQ(plug->Analysis().Record().target, &plug->Analysis().Clip(1 - secondSlot));
    EXPECT_EQ(plug->FilePath(), second); // the switched-to clip; the third is not complete yet

    // Load steps of the third file: the second clip stays current, its frames untouched.
    while (plug->Analysis().Busy() && !plug->Analysis().Record().load.done)
    {
        EXPECT_EQ(plug->Analysis().CurrentClipIndex(), secondSlot);
        EXPECT_EQ(Frames0(), partial);
        ASSERT_TRUE(Process());
    }
    EXPECT_EQ(plug->Analysis().CurrentClipIndex(), 1 - secondSlot);
    EXPECT_EQ(plug->FilePath(), third);
    // The second clip's slot was cleared at the switch.
    EXPECT_EQ(plug->Analysis().Clip(secondSlot).left.Size(), 0);
    EXPECT_STREQ(plug->Analysis().Clip(secondSlot).path.Get(), "");

    // The columns of both earlier clips are retired again; the third clip's take their
    // places first, then new ones follow.
    EXPECT_EQ(plug->Analysis().Spectrograph().RetiredCount(), firstFrames);
    ASSERT_GT(RunJob(), 0);
    const int32_t thirdFrames = static_cast<int32_t>(CeilDiv(50000, 1024));
    EXPECT_EQ(Frames0(), thirdFrames);
    EXPECT_EQ(Frames1(), thirdFrames);
    EXPECT_EQ(plug->Analysis().Spectrograph().Count(), thirdFrames);
    EXPECT_EQ(plug->Analysis().Spectrograph().RetiredCount(), 0);
    EXPECT_EQ(plug->Analysis().Frames().FrameCount(), thirdFrames);
    EXPECT_EQ(plug->Analysis().ClipLength(), 50000);
}

TEST_F(JobTest, ProgressClimbsToAtMostTheLoadAndFrameWeightsAndTheBarHidesAtTheEnd)
{
    IControl bar(plug.get(), IRECT(0, 0, 164, 40));
    bar.Hide(true);
    ControlsOf(*plug).progressBar = &bar;
    plug->GetRenderer().SetDisplayInterval(1); // an update after every step
    plug->GetRenderer().SetDisplayCountdown(1);

    Request(WriteFile("progress.wav", 25000));
    double last = 0.0;
    double highest = 0.0;
    bool shown = false;
    while (plug->Analysis().Record().busy)
    {
        ASSERT_TRUE(Process());
        if (!plug->Analysis().Record().busy) break;
        shown = shown || !bar.IsHidden();
        EXPECT_GE(plug->Analysis().Record().overallProgress, last);
        EXPECT_DOUBLE_EQ(bar.GetValue(), plug->Analysis().Record().overallProgress);
        last = plug->Analysis().Record().overallProgress;
        highest = std::max(highest, last);
    }
    EXPECT_TRUE(shown);
    EXPECT_LE(highest, 0.95);
    EXPECT_DOUBLE_EQ(highest, 0.95); // both stages end at 1
    EXPECT_TRUE(bar.IsHidden());
    ControlsOf(*plug).progressBar = nullptr;
}

TEST_F(JobTest, ProgressBarIsTouchedOncePerDisplayInterval)
{
    IControl bar(plug.get(), IRECT(0, 0, 164, 40));
    bar.Hide(true);
    ControlsOf(*plug).progressBar = &bar;
    // 4410 samples at 44.1 kHz: the ninth 512-sample call is the first to reach it.
    ASSERT_EQ(plug->GetRenderer().DisplayInterval(), 4410);
    plug->GetRenderer().SetDisplayCountdown(plug->GetRenderer().DisplayInterval());
    Request(WriteFile("interval.wav", 200000));
    for (int i = 0; i < 8; ++i)
    {
        ASSERT_TRUE(Process());
        EXPECT_TRUE(bar.IsHidden()) << "call " << i;
    }
    ASSERT_TRUE(Process());
    EXPECT_FALSE(bar.IsHidden());
    EXPECT_DOUBLE_EQ(bar.GetValue(), 0.15 * 90000.0 / 200000.0); // nine load steps of 10000 frames
    EXPECT_EQ(plug->GetRenderer().DisplayCountdown(), 4410);
    ControlsOf(*plug).progressBar = nullptr;
}

TEST_F(JobTest, JobEndPutsThePlayPositionOnTheRegionStartFrame)
{
    plug->GetParam(kRegionStart)->Set(0.5);
    plug->GetParam(kRegionEnd)->Set(1.0);
    plug->GetRenderer().SetPosition(3.0);
    Request(WriteFile("region.wav", 44100));
    ASSERT_GT(RunJob(), 0);
    const int32_t frames = Frames0();
    EXPECT_EQ(plug->Settings().region.startFrame, frames / 2);
    EXPECT_EQ(plug->Settings().region.endFrame, frames);
    EXPECT_EQ(plug->Settings().region.startSample, 22050);
    EXPECT_EQ(plug->Settings().region.endSample, 44100);
    EXPECT_EQ(plug->GetRenderer().Position(), static_cast<double>(frames / 2));
}

struct BadFileRow
{
    const char* name;
    std::vector<uint8_t> bytes; // written as the file; an empty row name "missing" writes nothing
};

// A rejected file ends the job in its first step without a switch: the clip, its frames,
// the stored path and the label text stay those of the clip that was loaded before.
TEST_F(JobTest, RejectedFilesEndTheJobAtOnceAndKeepTheCurrentClip)
{
    const std::string good = WriteFile("good.wav", 20000);
    ITextControl label(plug.get(), IRECT(100, 110, 500, 126), IText());
    ControlsOf(*plug).fileNameReadout = &label;
    Request(good);
    ASSERT_GT(RunJob(), 0);
    const int32_t slot = plug->Analysis().CurrentClipIndex();
    const int32_t frames = Frames0();
    const std::string labelText = label.GetText();
    ASSERT_EQ(labelText, FileNameLabel(good.c_str()).text);

    const std::string dir = testwav::WorkDir(ZORVELT_TEST_WORK_DIR, "job");
    const std::vector<std::pair<std::string, std::vector<uint8_t>>> rows = {
        {"not_audio.wav", {'h', 'e', 'l', 'l', 'o'}},
        {"empty.wav", {}},
        // A valid header whose data chunk holds no frames.
        {"no_frames.wav", {'R', 'I', 'F', 'F', 36, 0, 0,   0,   'W', 'A',  'V',  'E', 'f', 'm',  't',
                           ' ', 16,  0,   0,   0,  1, 0,   1,   0,   0x44, 0xAC, 0,   0,   0x88, 0x58,
                           1,   0,   2,   0,   16, 0, 'd', 'a', 't', 'a',  0,    0,   0,   0}},
    };
    // A folder and a FIFO: opening either must neither succeed nor wait for a writer.
    std::vector<std::string> paths = {dir + "/does-not-exist.wav", dir};
#ifndef _WIN32
    const std::string fifo = dir + "/fifo.wav";
    ::unlink(fifo.c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    paths.push_back(fifo);
#endif
    for (const auto& [name, bytes] : rows)
    {
        const std::string path = dir + "/" + name;
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
        paths.push_back(path);
    }
    for (const std::string& path : paths)
    {
        SCOPED_TRACE(path);
        Request(path);
        EXPECT_EQ(RunJob(), 1);
        EXPECT_EQ(plug->Analysis().CurrentClipIndex(), slot);
        EXPECT_EQ(plug->Analysis().ClipLength(), 20000);
        EXPECT_EQ(Frames0(), frames);
        EXPECT_EQ(plug->FilePath(), good);
        EXPECT_EQ(label.GetText(), labelText);
        EXPECT_STREQ(Current().path.Get(), good.c_str());
    }
    ControlsOf(*plug).fileNameReadout = nullptr;
}

// Out of memory while the new file is read: the job ends like a read failure and the
// clip that was playing stays, frames and all.
TEST_F(JobTest, AllocationFailureWhileLoadingKeepsTheCurrentClip)
{
    const std::string first = WriteFile("memory_first.wav", 20000);
    Request(first);
    ASSERT_GT(RunJob(), 0);
    const int32_t slot = plug->Analysis().CurrentClipIndex();
    const int32_t frames = Frames0();

    Request(WriteFile("memory_second.wav", 40000));
    {
        testsupport::ScopedNothrowAllocationFailure exhausted;
        EXPECT_TRUE(Process());
    }
    EXPECT_FALSE(plug->Analysis().Busy());
    EXPECT_EQ(plug->Analysis().CurrentClipIndex(), slot);
    EXPECT_EQ(plug->Analysis().ClipLength(), 20000);
    EXPECT_EQ(Frames0(), frames);
    EXPECT_EQ(plug->FilePath(), first);
    EXPECT_EQ(plug->Settings().region.endFrame, frames);
}

// Out of memory after part of the new file was read: the clip that was playing stays, the
// blocks the failed load took go back to the heap, and the file-name label says why; the
// state still names the clip that plays.
TEST_F(JobTest, AFileThatDoesNotFitFreesWhatItTookAndSaysSo)
{
    const std::string first = WriteFile("fits.wav", 20000);
    Request(first);
    ASSERT_GT(RunJob(), 0);
    const int32_t slot = plug->Analysis().CurrentClipIndex();
    ASSERT_STRNE(ControlsOf(*plug).fileNameReadout->GetText(), kNoMemoryForFile);

    Request(WriteFile("does_not_fit.wav", 200000));
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(Process()); // 50000 frames read
    const AudioFile& spare = plug->Analysis().Clip(1 - slot);
    ASSERT_GT(spare.left.BlockCount(), 20);
    {
        testsupport::ScopedNothrowAllocationFailure exhausted;
        EXPECT_TRUE(Process());
    }
    EXPECT_FALSE(plug->Analysis().Busy());
    EXPECT_EQ(plug->Analysis().CurrentClipIndex(), slot);
    EXPECT_EQ(plug->Analysis().ClipLength(), 20000);
    EXPECT_EQ(spare.left.BlockCount(), 0);
    EXPECT_EQ(spare.right.BlockCount(), 0);
    EXPECT_EQ(spare.left.Pool()->AllocatedCount(), 0) << "the blocks are deleted, not kept idle";
    EXPECT_EQ(spare.right.Pool()->AllocatedCount(), 0);
    EXPECT_STREQ(ControlsOf(*plug).fileNameReadout->GetText(), kNoMemoryForFile);
    EXPECT_EQ(plug->FilePath(), first);
    // The clip that stayed plays.
    plug->SetParameterFromGUI(kPlay, 1.0);
    bool sound = false;
    for (int i = 0; i < 40 && !sound; ++i) sound = !Process();
    EXPECT_TRUE(sound);
}

// Out of memory for a frame's column after the switch: the job ends with the frames it
// has done and the region indices follow them, so rendering stays inside those frames;
// the frame source took its storage at the switch, so those frames play.
TEST_F(JobTest, AllocationFailureInTheFrameStageEndsTheJobWithTheFramesItHas)
{
    const std::string path = WriteFile("memory_frames.wav", 30000);
    Request(path);
    while (plug->Analysis().Busy() && !plug->Analysis().Record().peaks.done) ASSERT_TRUE(Process());
    ASSERT_TRUE(Process());
    ASSERT_EQ(Frames0(), 2);
    {
        testsupport::ScopedNothrowAllocationFailure exhausted;
        EXPECT_TRUE(Process());
    }
    EXPECT_FALSE(plug->Analysis().Busy());
    EXPECT_EQ(plug->FilePath(), path);
    EXPECT_STREQ(ControlsOf(*plug).fileNameReadout->GetText(), kNoMemoryForFile);
    EXPECT_EQ(Frames0(), 2);
    EXPECT_LE(plug->Settings().region.endFrame, 2);
    EXPECT_EQ(plug->GetRenderer().Position(), plug->Settings().region.startFrame);
    EXPECT_EQ(plug->Analysis().Frames().FrameCount(), CeilDiv(30000, 1024));
    // The partial clip renders without reading past its frames.
    plug->GetParam(kPlay)->Set(1.0);
    plug->OnParameterChange(kPlay);
    bool sound = false;
    for (int i = 0; i < 20; ++i)
    {
        sound = !Process() || sound;
        EXPECT_TRUE(std::all_of(out0.begin(), out0.end(), [](double v) { return std::isfinite(v); }));
    }
    EXPECT_TRUE(sound);
}

TEST_F(JobTest, EmptyPathRequestsNothing)
{
    Request("");
    EXPECT_FALSE(plug->Analysis().Busy());
    {
        MutexLock lock(&plug->Mutex());
        plug->RequestLoad(nullptr);
    }
    EXPECT_FALSE(plug->Analysis().Busy());
}

TEST_F(JobTest, FileDropAndFileLoadButtonRequestTheLoad)
{
    const std::string dropped = WriteFile("dropped.wav", 5000);
    plug->OnFileDropped(dropped.c_str());
    EXPECT_TRUE(plug->Analysis().Busy());
    ASSERT_GT(RunJob(), 0);
    EXPECT_EQ(plug->FilePath(), dropped);

    // The editor's "Load File" button reports what its dialog chose.
    IFileSelectorControl& selector = *ControlsOf(*plug).fileSelector;
    selector.OnFileChosen(""); // a cancelled dialog loads nothing
    EXPECT_FALSE(plug->Analysis().Busy());
    const std::string chosen = WriteFile("chosen.wav", 6000);
    selector.OnFileChosen(chosen);
    EXPECT_TRUE(plug->Analysis().Busy());
    EXPECT_EQ(plug->GetParam(kFileLoad)->Value(), 0.0);
    ASSERT_GT(RunJob(), 0);
    EXPECT_EQ(plug->FilePath(), chosen);
    EXPECT_EQ(plug->Analysis().ClipLength(), 6000);
}

TEST(FileNameLabelTest, ShowsTheLastFiftyCharactersOfLongPaths)
{
    const std::string fifty(50, 'a');
    const struct
    {
        const char* name;
        std::string path;
        std::string expected;
    } rows[] = {
        {"empty", "", ""},
        {"short", "/tmp/x.wav", "/tmp/x.wav"},
        {"fifty", std::string("/").append(49, 'b'), std::string("/").append(49, 'b')},
        {"fifty-one", std::string("/").append(fifty), std::string("...").append(fifty)},
        {"long", std::string(300, 'c') + "/tail-of-the-path/" + std::string(32, 'd'),
         std::string(".../tail-of-the-path/").append(32, 'd')},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        const std::string label = FileNameLabel(row.path.c_str()).text;
        EXPECT_EQ(label, row.expected);
        EXPECT_LE(label.size(), 53u);
    }
    EXPECT_STREQ(FileNameLabel(nullptr).text, "");
}

} // namespace

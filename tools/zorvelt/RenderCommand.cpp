// `zorvelt render` and `zorvelt snapshot`, step by step as a host drives the plug-in:
//
// 1. load the binary, open the instance, set the sample rate and block size, resume;
//    with --state, hand it the saved program or bank chunk first;
// 2. take the plug-in's program chunk, put the input's absolute path (or that of a
//    temporary WAV copy, for formats the plug-in does not read) and the chosen
//    parameter values into it and set it back, as a host restoring a project; a
//    read-back of the chunk shows that every value was taken;
// 3. run process calls while the plug-in loads and analyses the file (silent output),
//    following the job through the plug-in's private play report (contract/PlayReport.h);
// 4. run silent, stopped blocks until the start-up fade of the new clip is complete,
//    jump to the region start and press "Play" (steps 1, 3 and 4: hosting::PluginSession);
// 5. write the output (RenderOutput.h): from where the region's first sample sounds (or
//    from the first synthesised hop) for exactly the region times the slow-down (a forward
//    pass at a constant rate; the plug-in's region reaches a few frames further) or until
//    the play position has gone once through the region, with the pass arithmetic of
//    RenderPlan.h.
// The snapshot runs steps 1 to 4 (the view and the envelope go into the state of step 2),
// plays a second and asks the plug-in for its editor's picture (contract/EditorPicture.h),
// which it writes as a PNG.

#include "tools/zorvelt/Render.h"

#include "contract/ParameterIds.h"
#include "contract/StateChunk.h"
#include "host/draw/Bitmap.h"
#include "tools/hosting/PluginSession.h"
#include "tools/zorvelt/AudioFiles.h"
#include "tools/zorvelt/ParamCatalog.h"
#include "tools/zorvelt/Platform.h"
#include "tools/zorvelt/PluginLocator.h"
#include "tools/zorvelt/Progress.h"
#include "tools/zorvelt/RenderOptions.h"
#include "tools/zorvelt/RenderOutput.h"
#include "tools/zorvelt/RenderPlan.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zorvelt
{

using hosting::PluginSession;
using statechunk::BuildProgramChunk;
using statechunk::ChunkKind;
using statechunk::ClassifyChunk;
using statechunk::ParseProgramChunk;
using statechunk::ProgramState;

namespace
{

namespace fs = std::filesystem;

std::string FormatValue(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

std::string DemoClipPath()
{
#ifdef ZORVELT_SOURCE_DIR
    return std::string(ZORVELT_SOURCE_DIR) + "/resources/demo.wav";
#else
    return "resources/demo.wav";
#endif
}

class Messages
{
public:
    explicit Messages(bool quiet) : mQuiet(quiet) {}
    void Note(ProgressBar& progress, const std::string& text) const
    {
        if (mQuiet) return;
        progress.Finish();
        std::fprintf(stderr, "zorvelt: %s\n", text.c_str());
    }
    bool Quiet() const { return mQuiet; }

private:
    bool mQuiet;
};

struct Context
{
    const RenderOptions& options;
    std::string pluginPath;
    const std::vector<ParamInfo>* catalog; // for --set, or null
    Messages messages;
    ProgressBar& progress;
};

// The chunk --state names, read once for every input.
struct SavedState
{
    std::vector<uint8_t> chunk;
    ChunkKind kind = ChunkKind::Unknown;
};

// Values the render writes into the chunk; the read-back compares them.
using Applied = ParameterSetting;

// A later value for the same parameter wins (the --set values come after the options).
void Apply(std::vector<Applied>& applied, const Applied& a)
{
    if (a.index < 0 || a.index >= kParamCount) throw Failure("parameter index out of the state's range");
    applied.erase(
        std::remove_if(applied.begin(), applied.end(), [&](const Applied& b) { return b.index == a.index; }),
        applied.end());
    applied.push_back(a);
}

// What the plug-in is handed and how the pass ends.
struct PassPlan
{
    std::optional<Excerpt> handover; // a copy: a part of the input, or the input with silence after it
    struct Exact
    {
        double slowdown = 1.0;
        int64_t samples = 0; // the file's length
    };
    std::optional<Exact> exact;  // an exact pass (forward, constant rate, trimmed)
    double regionEndExact = 1.0; // the region's end for the exact pass when nothing is copied
    int64_t regionFrames = 0;    // of the region as given (the exact pass's reaches further)
};

// The values the options and the --set values decide, in the order they are applied. With a
// saved state, or for the editor with no file as a new instance shows it, only the options
// given change it; a render starts from the command line's defaults.
std::vector<Applied> RequestedValues(const RenderOptions& options, const std::vector<ParamInfo>* catalog,
                                     const PassPlan& plan)
{
    const bool withState = !options.state.empty();
    std::vector<Applied> applied;
    for (const ParameterSetting& s : SettingsFor(options, withState || options.noFile)) Apply(applied, s);
    // A forward --duration's slow-down is known before the analysis; other directions choose
    // it once the region's frames are known.
    if (options.duration && (withState || plan.exact))
        for (const ParameterSetting& s :
             RateSettings(plan.exact ? plan.exact->slowdown : 1.0, std::nullopt, "--duration"))
            Apply(applied, s);
    for (const auto& [name, text] : options.sets)
    {
        const auto [index, value] = ValueForSet(*catalog, name, text);
        Apply(applied, {index, value, "--set " + name + "=" + text});
    }
    return applied;
}

std::vector<uint8_t> ReadWholeFile(const std::string& path, const std::string& option)
{
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) throw Failure(option + " " + path + ": not a file", 2);
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) throw Failure(option + " " + path + ": cannot be read");
    return bytes;
}

class Render
{
public:
    Render(Context& context, const SavedState& saved, const InputInfo& input, const std::string& output)
        : mCtx(context), mOptions(context.options), mSaved(saved), mInput(input), mOutput(output)
    {
    }

    // Renders with the plug-in reading `handed` (the input itself or a WAV copy of it, with
    // `plan` saying what it holds and how the pass ends); false when the plug-in did not take
    // that file. With `measure`, nothing is written: the result's raw peak is the render's.
    bool Run(const std::string& handed, const PassPlan& plan, double rate, bool measure = false)
    {
        PluginSession session(mCtx.pluginPath, mOptions.block);
        ProgressBar& progress = mCtx.progress;
        const bool withState = !mOptions.state.empty();
        if (withState)
        {
            // As a host restoring a project: the saved chunk as it is, then our changes on top.
            session.Plugin().SetSampleRate(rate);
            if (!session.Plugin().SetChunk(mSaved.chunk, mSaved.kind == ChunkKind::Program))
                throw Failure("--state " + mOptions.state + ": the plug-in did not accept the chunk", 2);
        }
        session.Start(rate);

        // ---- the state a host restores ----
        std::optional<ProgramState> state = ParseProgramChunk(session.Plugin().GetChunk(true));
        if (!state) throw Failure("the plug-in's program chunk does not have the expected layout");
        std::vector<Applied> applied = RequestedValues(mOptions, mCtx.catalog, plan);
        if (plan.handover)
        {
            Apply(applied, {kRegionStart, plan.handover->start, "--region"});
            Apply(applied,
                  {kRegionEnd, plan.exact ? plan.handover->endExact : plan.handover->end, "--region"});
        }
        else if (plan.exact)
            Apply(applied, {kRegionEnd, plan.regionEndExact, "--region"});
        if (mOptions.zoom) Apply(applied, {kZoom, *mOptions.zoom, "--zoom"});
        if (mOptions.scroll) Apply(applied, {kScroll, *mOptions.scroll, "--scroll"});
        for (const Applied& a : applied) state->values[static_cast<size_t>(a.index)] = a.value;
        if (mOptions.envelope) state->envelope = *mOptions.envelope;
        state->path = handed;
        if (!session.Plugin().SetChunk(BuildProgramChunk(*state), true))
            throw Failure("the plug-in did not accept the program chunk");

        // Read-back: every value as we set it (the plug-in clamps to each parameter's range), and the path.
        std::optional<ProgramState> taken = ParseProgramChunk(session.Plugin().GetChunk(true));
        if (!taken) throw Failure("the plug-in's program chunk does not have the expected layout");
        if (taken->path != handed) throw Failure(mInput.path + ": the plug-in did not take the path");
        if (mOptions.envelope && taken->envelope != *mOptions.envelope)
            throw Failure("--envelope: the plug-in did not take the envelope");
        for (const Applied& a : applied)
        {
            const double got = taken->values[static_cast<size_t>(a.index)];
            if (std::fabs(got - a.value) > 1e-9 * std::max(1.0, std::fabs(a.value)))
                throw Failure(a.origin + ": out of range (the plug-in keeps " + FormatValue(got) + ")",
                              a.origin.rfind("--set", 0) == 0 ? 2 : 1);
        }

        if (mOptions.noFile)
        {
            // No file: the editor as the restored state shows it, after the blocks a host
            // processes before anything else (the play cursor's first report among them).
            if (!mOptions.saveState.empty()) SaveState(BuildProgramChunk(*taken));
            session.Settle(rate, ThrowIfInterrupted);
            WriteEditorPicture(session, "no file");
            return true;
        }

        // ---- loading and analysis, however many process calls the job takes ----
        const FrameGeometry geometry{session.Hop(), session.FrameSize()};
        PlayReport report = FollowJob(session);
        // A job that ran out of memory leaves a part of the clip: no render of a part as if it
        // were the whole.
        if (report.jobEnd == kJobEndNoMemory)
            throw Failure(mInput.path + ": the plug-in ran out of memory analysing it (about " +
                          FormatSize(EstimateBytes(static_cast<double>(mInput.frames) * rate / mInput.rate,
                                                   mInput.channels, geometry, rate)) +
                          " needed); render a part of it with --region, or free memory");
        if (report.jobEnd != kJobEndComplete || report.clipLength <= 0 || report.frameCount <= 0)
            return false;

        if (!report.playable || (plan.exact && plan.regionFrames < 1))
            throw Failure("--region: " + FormatValue(mRegionStart) + ":" + FormatValue(mRegionEnd) +
                              " spans less than one analysis frame (" + std::to_string(geometry.hop) +
                              " samples) of this clip",
                          2);

        // ---- how the pass ends: at its exact length, or where the position has gone round ----
        const int direction = report.direction;
        const bool trim = mOptions.trimStart;
        std::optional<int64_t> exactSamples;
        if (plan.exact && direction == 0 && std::fabs(report.currentRate * plan.exact->slowdown - 1.0) < 1e-6)
            exactSamples = plan.exact->samples;
        else if (plan.exact)
        {
            // The plug-in steps otherwise than the state said: one pass through the region as given.
            session.Plugin().SetParameter(
                kRegionEnd, static_cast<float>(plan.handover ? plan.handover->end : mRegionEnd));
            report = session.Report();
        }
        const double regionFrames = report.regionEndFrame - report.regionStartFrame;
        if (mOptions.duration && !exactSamples)
        {
            // The slowest speed whose pass lasts at least the duration; the file is cut there.
            const double want = *mOptions.duration * rate;
            const std::optional<double> slowdown = SlowdownForDuration(
                want + geometry.hop, regionFrames, direction, trim, geometry, kMaxSlowdown);
            if (!slowdown)
                throw Failure(
                    "--duration: one pass of this region lasts at least " +
                        FormatSeconds(PassSamples(1.0, regionFrames, direction, trim, geometry) / rate) +
                        " (at normal speed)",
                    2);
            if (PassSamples(kMaxSlowdown, regionFrames, direction, trim, geometry) < want)
                throw Failure("--duration: longer than one pass at the slowest speed (1e9x)", 2);
            for (const ParameterSetting& s : RateSettings(*slowdown, std::nullopt, "--duration"))
                session.Plugin().SetParameter(s.index,
                                              static_cast<float>(s.value)); // real = normalised, 0 ... 1
            exactSamples = std::llround(want);
            if (!measure)
                mCtx.messages.Note(progress, (mOutput == "-" ? std::string("standard output") : mOutput) +
                                                 ": --duration " + FormatValue(*mOptions.duration) +
                                                 " gives the slow-down " + FormatValue(*slowdown) + "x");
        }
        else if (mOptions.duration && !measure)
            mCtx.messages.Note(progress, (mOutput == "-" ? std::string("standard output") : mOutput) +
                                             ": --duration " + FormatValue(*mOptions.duration) +
                                             " gives the slow-down " + FormatValue(plan.exact->slowdown) +
                                             "x");

        if (!mOptions.saveState.empty() && !measure)
        {
            // The chunk as the render used it, naming the input itself and the region as given.
            std::optional<ProgramState> used = ParseProgramChunk(session.Plugin().GetChunk(true));
            if (!used) throw Failure("the plug-in's program chunk does not have the expected layout");
            used->path = mInput.path;
            if (plan.handover || plan.exact)
            {
                used->values[kRegionStart] = mRegionStart;
                used->values[kRegionEnd] = mRegionEnd;
            }
            SaveState(BuildProgramChunk(*used));
        }

        if (mOptions.snapshot && handed != mInput.path && !plan.handover)
        {
            // A converted input: the state names the file itself, as the saved state does, so
            // the editor shows its name. The plug-in's reader does not take it (that is why it
            // was converted): the copy it loaded stays, and nothing else changes.
            std::optional<ProgramState> named = ParseProgramChunk(session.Plugin().GetChunk(true));
            if (!named) throw Failure("the plug-in's program chunk does not have the expected layout");
            named->path = mInput.path;
            if (!session.Plugin().SetChunk(BuildProgramChunk(*named), true))
                throw Failure("the plug-in did not accept the program chunk");
            const PlayReport after = FollowJob(session);
            if (after.clipLength != report.clipLength)
                throw Failure(mInput.path + ": the plug-in read the file again");
        }

        // ---- the start-up fade runs out in stopped blocks; region start; Play ----
        session.Settle(rate, ThrowIfInterrupted);
        if (mOptions.snapshot)
        {
            Snapshot(session, rate);
            return true;
        }
        // With trimming, forward: the first frame step goes at normal speed straight to the
        // frame centred on the region's first sample, then the rate is put back.
        const float rateNom = session.Plugin().GetParameter(kRateNom); // real value = normalised (0 ... 1)
        const bool skipLeadIn = trim && direction != 1 && rateNom > 0.0f;
        if (skipLeadIn) session.Plugin().SetParameter(kRateNom, 0.0f);
        session.PressPlay();

        StreamSettings stream;
        stream.output = measure ? std::string() : mOutput;
        stream.rate = rate;
        stream.seconds = mOptions.seconds;
        stream.exactSamples = exactSamples;
        stream.trim = trim;
        stream.skipLeadIn = skipLeadIn;
        stream.rateNomIndex = kRateNom;
        stream.rateNom = rateNom;
        stream.geometry = geometry;
        stream.maxSeconds = kMaxOutputSeconds;
        stream.gain = mGain;
        // What the file will hold, for its format (RF64 past 4 GB) and the space it needs.
        const double expected = exactSamples     ? static_cast<double>(*exactSamples)
                                : stream.seconds ? *stream.seconds * rate
                                                 : PassSamples(1.0 / std::max(report.currentRate, 1e-12),
                                                               regionFrames, direction, trim, geometry);
        stream.format = OutputFormatFor(mOutput, mOptions.bits, mOptions.sampleFloat, expected);
        if (!measure) CheckDiskSpace(mOutput, stream.format);
        const StreamResult result = StreamOutput(session, report, stream, progress);
        mRawPeak = result.rawPeak;
        if (measure) return true;
        if (mExpectedRawPeak && result.rawPeak != *mExpectedRawPeak)
            throw Failure("the second pass of --normalize differs from the first (peak " +
                          FormatValue(result.rawPeak) + ", not " + FormatValue(*mExpectedRawPeak) + ")");
        if (result.capped)
            mCtx.messages.Note(progress,
                               "one pass lasts longer than 24 hours at this slow-down; wrote the first 24 "
                               "hours (choose the length with --seconds)");
        if (!mCtx.messages.Quiet())
        {
            std::fprintf(stderr, "zorvelt: %s\n", SummaryLine(mOutput, result, stream.format, rate).c_str());
            if (result.over > 0 && stream.format.integer)
                std::fprintf(
                    stderr,
                    "zorvelt: %s: %lld %s clipped at full scale; --normalize scales the output to fit, "
                    "--float keeps them\n",
                    mOutput == "-" ? "standard output" : mOutput.c_str(), static_cast<long long>(result.over),
                    result.over == 1 ? "sample was" : "samples were");
        }
        return true;
    }

    void SetRegion(double start, double end)
    {
        mRegionStart = start;
        mRegionEnd = end;
    }

    // The written samples are the plug-in's times `gain`; with `expectedRawPeak` the plug-in's
    // own peak must be that (the first pass of --normalize measured it).
    void SetGain(double gain, std::optional<double> expectedRawPeak)
    {
        mGain = gain;
        mExpectedRawPeak = expectedRawPeak;
    }
    double RawPeak() const { return mRawPeak; }

    // After the output was written: a --save-state that could not be written fails the render.
    void ThrowDeferred() const
    {
        if (!mSaveStateError.empty())
            throw Failure(mSaveStateError + " (" +
                          (mOutput == "-" ? std::string("standard output") : mOutput) + " was written)");
    }

private:
    // The load and analysis, with the progress bar: how far the job is while process calls
    // return, and how long it has run while one waits for it (at the offline level a process
    // call waits for the whole job); never 100 % before it is done.
    PlayReport FollowJob(PluginSession& session)
    {
        ProgressBar& progress = mCtx.progress;
        progress.Show("analysing", 0.0);
        ProgressTicker ticker(progress);
        const PlayReport report = session.FollowJob(
            [&](const PlayReport& now)
            {
                ThrowIfInterrupted();
                if (now.jobBusy) progress.Show("analysing", std::min(now.jobProgress / 0.95, 0.99));
            });
        ticker.Stop();
        progress.Show("analysing", 1.0);
        return report;
    }

    // --save-state: a failure does not stop the render; it is reported once the output is written.
    void SaveState(const std::vector<uint8_t>& chunk)
    {
        try
        {
            WriteWholeFile(mOptions.saveState, chunk, "--save-state");
        }
        catch (const Failure& e)
        {
            mSaveStateError = e.what();
        }
    }

    // ---- the snapshot: Play for a while, then the editor's picture ----
    void Snapshot(PluginSession& session, double rate)
    {
        ProgressBar& progress = mCtx.progress;
        session.PressPlay();
        const int64_t total = std::llround(mOptions.playSeconds * rate);
        for (int64_t done = 0; done < total;)
        {
            ThrowIfInterrupted();
            const int n = static_cast<int>(std::min<int64_t>(session.Block(), total - done));
            session.Process(n);
            done += n;
            progress.Show("playing", static_cast<double>(done) / static_cast<double>(total));
        }
        char played[64];
        std::snprintf(played, sizeof played, " after %.2f s of playback", mOptions.playSeconds);
        WriteEditorPicture(session, mInput.path + played);
    }

    // The editor's picture as the plug-in draws it, written to the output; `what` says in
    // the closing line what it shows.
    void WriteEditorPicture(PluginSession& session, const std::string& what)
    {
        Image image;
        image.width = kEditorPictureWidth;
        image.height = kEditorPictureHeight;
        image.argb = session.Plugin().QueryEditorPicture(image.width, image.height);
        if (image.argb.empty())
            throw Failure("the plug-in at " + mCtx.pluginPath + " does not hand over its editor's picture");
        std::string error;
        if (IsStreamOutput(mOutput))
        {
            PrivateTempFolder folder;
            const std::string temp = folder.NewFile("editor", ".png");
            if (!WritePngFile(temp.c_str(), image, false) || !CopyFileToStream(temp, mOutput, &error))
                throw Failure("cannot write " + mOutput + (error.empty() ? "" : ": " + error));
        }
        else
        {
            const std::string temp = MakeHiddenSibling(mOutput, &error);
            if (temp.empty()) throw Failure(mOutput + ": " + error);
            if (!WritePngFile(temp.c_str(), image, false))
            {
                DiscardFile(temp);
                throw Failure("cannot write " + mOutput);
            }
            if (!CommitFile(temp, mOutput, &error))
            {
                DiscardFile(temp);
                throw Failure(mOutput + ": " + error);
            }
        }
        mCtx.progress.Finish();
        if (mCtx.messages.Quiet()) return;
        std::fprintf(stderr, "zorvelt: %s: the editor (%d x %d) with %s\n", mOutput.c_str(), image.width,
                     image.height, what.c_str());
    }

    Context& mCtx;
    const RenderOptions& mOptions;
    const SavedState& mSaved;
    const InputInfo& mInput;
    std::string mOutput;
    double mRegionStart = 0.0, mRegionEnd = 1.0;
    std::string mSaveStateError;
    double mGain = 1.0;
    double mRawPeak = 0.0;
    std::optional<double> mExpectedRawPeak;
};

// The state the render starts from: the saved one (--state), else the plug-in's own default;
// and the plug-in's frame geometry.
ProgramState BaseState(const Context& ctx, const SavedState& saved, FrameGeometry* geometry)
{
    PluginSession session(ctx.pluginPath, ctx.options.block);
    if (!ctx.options.state.empty() &&
        !session.Plugin().SetChunk(saved.chunk, saved.kind == ChunkKind::Program))
        throw Failure("--state " + ctx.options.state + ": the plug-in did not accept the chunk", 2);
    std::optional<ProgramState> state = ParseProgramChunk(session.Plugin().GetChunk(true));
    if (!state) throw Failure("the plug-in's program chunk does not have the expected layout");
    *geometry = {session.Hop(), session.FrameSize()};
    return *state;
}

void RenderOne(Context& ctx, const SavedState& saved, const std::string& given, const std::string& output)
{
    const RenderOptions& options = ctx.options;
    FrameGeometry geometry;
    const ProgramState base = BaseState(ctx, saved, &geometry);
    if (options.noFile)
    {
        InputInfo none;
        Render render(ctx, saved, none, output);
        render.SetRegion(options.regionStart, options.regionEnd);
        render.Run(std::string(), PassPlan{}, options.sampleRate.value_or(44100.0));
        render.ThrowDeferred();
        return;
    }
    std::string inputPath = given;
    if (inputPath.empty()) inputPath = base.path;
    if (inputPath.empty())
    {
        std::error_code ec;
        if (!fs::exists(DemoClipPath(), ec))
            throw Failure("no INPUT given, and the demo clip is not at " + DemoClipPath());
        inputPath = DemoClipPath();
    }
    const InputInfo input = InspectInput(inputPath);
    if (input.channels > 2)
        ctx.messages.Note(ctx.progress, input.path + " has " + std::to_string(input.channels) +
                                            " channels; the plug-in plays the first two");
    const double rate = options.sampleRate.value_or(input.rate);
    const bool regionGiven = options.state.empty() || options.given.count("--region");
    const double regionStart = regionGiven ? options.regionStart : base.values[kRegionStart];
    const double regionEnd = regionGiven ? options.regionEnd : base.values[kRegionEnd];

    // ---- an exact pass: forward, at a constant rate, trimmed ----
    PassPlan plan;
    if (!options.snapshot && !options.seconds && options.trimStart)
    {
        ProgramState effective = base;
        for (const Applied& a : RequestedValues(options, ctx.catalog, plan))
            effective.values[static_cast<size_t>(a.index)] = a.value;
        if (const std::optional<double> constant = ConstantForwardSlowdown(effective.values))
        {
            const int64_t regionSamples = RegionSamples(input.frames, regionStart, regionEnd);
            PassPlan::Exact exact;
            exact.slowdown = *constant;
            exact.samples = ExactPassSamples(regionSamples, *constant, input.rate, rate);
            if (options.duration)
            {
                // The slow-down that makes the region last the duration; the file is that long.
                const double regionSeconds = static_cast<double>(regionSamples) / input.rate;
                exact.slowdown = *options.duration / regionSeconds;
                exact.samples = std::llround(*options.duration * rate);
                if (exact.slowdown < 1.0)
                    throw Failure("--duration: one pass of this region lasts at least " +
                                      FormatSeconds(regionSeconds) + " (at normal speed)",
                                  2);
                if (exact.slowdown > kMaxSlowdown)
                    throw Failure("--duration: longer than one pass at the slowest speed (1e9x)", 2);
            }
            plan.exact = exact;
            const double frames =
                std::ceil(std::trunc(rate / input.rate * static_cast<double>(input.frames)) / geometry.hop);
            plan.regionFrames =
                static_cast<int64_t>(std::trunc(regionEnd * frames) - std::trunc(regionStart * frames));
        }
    }

    // ---- memory, before anything is loaded ----
    const double length = std::trunc(rate / input.rate * static_cast<double>(input.frames));
    const double need = EstimateBytes(length, input.channels, geometry, rate);
    const double limit =
        options.maxMemory ? static_cast<double>(*options.maxMemory) : static_cast<double>(AvailableMemory());
    if (limit > 0 && need > limit)
    {
        const std::string what = input.path + ": the plug-in needs about " + FormatSize(need) +
                                 " to analyse " + FormatSeconds(length / rate) + " of " +
                                 (input.channels == 1 ? "mono" : "stereo") + ", more than the " +
                                 FormatSize(limit) + " of memory available";
        const bool wholeClip = regionStart <= 0.0 && regionEnd >= 1.0;
        if (wholeClip)
        {
            // A part of the clip takes its share of the samples and the columns, and all of
            // what the plug-in keeps at hand whatever the length.
            const double fixed = EstimateBytes(0.0, input.channels, geometry, rate);
            if (0.9 * limit <= fixed) throw Failure(what + "; not even a short part of it fits");
            char fraction[32];
            std::snprintf(
                fraction, sizeof fraction, "%.3g",
                std::max(0.001, std::floor(1000.0 * (0.9 * limit - fixed) / (need - fixed)) / 1000.0));
            throw Failure(what + "; render a part of it with --region (e.g. --region 0:" + fraction + ")");
        }
        plan.handover = ExcerptFor(input.frames, input.rate, rate, regionStart, regionEnd, geometry, true,
                                   plan.exact.has_value());
        const double part = EstimateBytes(
            std::trunc(rate / input.rate * static_cast<double>(plan.handover->count + plan.handover->pad)),
            input.channels, geometry, rate);
        if (part > limit)
            throw Failure(what + "; even the region " + FormatValue(regionStart) + ":" +
                          FormatValue(regionEnd) + " needs about " + FormatSize(part) +
                          ": choose a shorter one");
        ctx.messages.Note(ctx.progress,
                          "the whole file does not fit in memory; the plug-in gets only the region and "
                          "a few frames around it (its transients are then measured over that part)");
    }
    else if (plan.exact)
    {
        // The frames the exact pass needs after the region: in the clip, or silence after it.
        const Excerpt whole =
            ExcerptFor(input.frames, input.rate, rate, regionStart, regionEnd, geometry, false, true);
        if (whole.pad > 0)
            plan.handover = whole;
        else
            plan.regionEndExact = whole.endExact;
    }

    for (int attempt = 0; attempt < 2; ++attempt)
    {
        const bool copy = plan.handover || !input.direct || attempt == 1;
        std::unique_ptr<PrivateTempFolder> folder;
        std::string handed = input.path;
        if (copy)
        {
            folder = std::make_unique<PrivateTempFolder>();
            handed = folder->NewFile(fs::path(input.path).stem().string(), ".wav");
            const Excerpt all{0, input.frames, 0, regionStart, regionEnd, plan.regionEndExact};
            const Excerpt& x = plan.handover ? *plan.handover : all;
            CheckDiskSpace(handed, input.channels, x.count + x.pad);
            CopyToWav(input, x.first, x.count, x.pad, handed,
                      [&](double fraction)
                      {
                          ctx.progress.Show("reading", fraction);
                          return InterruptSignal() == 0;
                      });
            ctx.progress.Show("reading", 1.0);
        }
        // --normalize: a first pass measures the peak, the second writes the output scaled so
        // that its peak lands on the level asked for; both play the same samples.
        std::optional<double> rawPeak;
        if (options.normalize)
        {
            Render measure(ctx, saved, input, output);
            measure.SetRegion(regionStart, regionEnd);
            if (!measure.Run(handed, plan, rate, true))
            {
                if (copy) break;
                continue;
            }
            rawPeak = measure.RawPeak();
        }
        Render render(ctx, saved, input, output);
        render.SetRegion(regionStart, regionEnd);
        if (rawPeak)
            render.SetGain(*rawPeak > 0.0 ? std::pow(10.0, *options.normalize / 20.0) / *rawPeak : 1.0,
                           rawPeak);
        else if (options.gainDb)
            render.SetGain(std::pow(10.0, *options.gainDb / 20.0), std::nullopt);
        if (render.Run(handed, plan, rate))
        {
            render.ThrowDeferred();
            return;
        }
        if (copy) break;
        ctx.messages.Note(ctx.progress, input.path + ": the plug-in's reader does not take this " +
                                            input.kind + " file; handing it a WAV copy");
    }
    throw Failure(input.path + ": the plug-in did not take the file");
}

// The output of each input: -o names a file (one input), "-", a folder or a {name} pattern.
// None may be the clip its render reads (the input, else the file the --state names, else
// the demo clip), nor may --save-state: nothing is written over a recording.
std::vector<std::string> OutputsFor(const RenderOptions& options, const std::vector<std::string>& inputs,
                                    const std::string& statePath)
{
    const std::string& o = options.output;
    std::error_code ec;
    // A snapshot's one picture is named as given.
    const bool pattern = !options.snapshot && o.find("{name}") != std::string::npos;
    const bool folder =
        !options.snapshot && !pattern && o != "-" && (fs::is_directory(o, ec) || o.back() == '/');
    if (inputs.size() > 1 && !pattern && !folder)
        throw Failure(
            "several inputs: -o must name a folder or a pattern with {name} (e.g. -o 'out/{name}.wav')", 2);
    std::vector<std::string> out;
    std::set<std::string> seen;
    for (const std::string& input : inputs)
    {
        const std::string stem = input.empty() ? "demo" : fs::path(input).stem().string();
        std::string path = o;
        if (pattern)
            for (size_t at; (at = path.find("{name}")) != std::string::npos;) path.replace(at, 6, stem);
        else if (folder)
            path = (fs::path(o) / (stem + ".wav")).string();
        if (!seen.insert(fs::absolute(path, ec).lexically_normal().string()).second)
            throw Failure("two inputs would be written to " + path + " (inputs with the same name?)", 2);
        if (!options.noFile)
        {
            const std::string clip = !input.empty() ? input : !statePath.empty() ? statePath : DemoClipPath();
            const std::string what = !input.empty()       ? "the input itself"
                                     : !statePath.empty() ? "the clip " + options.state + " names"
                                                          : "the demo clip";
            if (fs::equivalent(clip, path, ec))
                throw Failure(path + ": is " + what + "; choose another output", 2);
            if (!options.saveState.empty() && fs::equivalent(clip, options.saveState, ec))
                throw Failure("--save-state " + options.saveState + ": is " + what + "; choose another file",
                              2);
        }
        if (path != "-")
        {
            const fs::path parent = fs::path(path).parent_path();
            if (!parent.empty() && !fs::is_directory(parent, ec))
                throw Failure("cannot write " + path + ": there is no folder " + parent.string(), 2);
        }
        // The format is checked before anything is loaded.
        if (!options.snapshot) OutputFormatFor(path, options.bits, options.sampleFloat);
        out.push_back(path);
    }
    return out;
}

int RenderAll(const RenderOptions& options)
{
    ProgressBar progress(!options.quiet && StderrIsTerminal());
    Context ctx{options, options.plugin.empty() ? FindPlugin() : options.plugin, nullptr,
                Messages(options.quiet), progress};

    SavedState saved;
    if (!options.state.empty())
    {
        saved.chunk = ReadWholeFile(options.state, "--state");
        saved.kind = ClassifyChunk(saved.chunk);
        if (saved.kind == ChunkKind::Unknown)
            throw Failure("--state " + options.state + ": not a program or bank chunk of this plug-in", 2);
    }
    std::vector<ParamInfo> catalog;
    if (!options.sets.empty())
    {
        PluginSession probe(ctx.pluginPath, options.block);
        catalog = DescribeParameters(probe.Plugin());
        ctx.catalog = &catalog;
        // Every --set is checked before any file is read.
        for (const auto& [name, text] : options.sets) ValueForSet(catalog, name, text);
    }

    const std::vector<std::string> given =
        options.inputs.empty() ? std::vector<std::string>{""} : options.inputs;
    // The clip a --state names, for the outputs' check.
    std::string statePath;
    if (!options.state.empty())
    {
        FrameGeometry geometry;
        statePath = BaseState(ctx, saved, &geometry).path;
    }
    const std::vector<std::string> outputs = OutputsFor(options, given, statePath);
    int code = 0;
    for (size_t i = 0; i < given.size(); ++i)
    {
        try
        {
            RenderOne(ctx, saved, given[i], outputs[i]);
        }
        catch (const Failure& e)
        {
            progress.Finish();
            std::fprintf(stderr, "zorvelt: %s\n", e.what());
            // An interruption or a bad command line ends the batch; a bad file only its own render.
            if (e.exitCode != 1 || given.size() == 1) return e.exitCode;
            code = 1;
        }
        catch (const hosting::SessionError& e)
        {
            progress.Finish();
            std::fprintf(stderr, "zorvelt: %s\n", e.what());
            if (given.size() == 1) return 1;
            code = 1;
        }
    }
    return code;
}

} // namespace

namespace
{

int Run(int argc, char** argv, bool snapshot)
{
    RenderOptions options;
    try
    {
        options = ParseRenderOptions(argc, argv, snapshot);
    }
    catch (const OptionError& e)
    {
        std::fprintf(stderr, "zorvelt: %s\n", e.what());
        return 2;
    }
    if (options.help)
    {
        std::fputs(snapshot ? SnapshotUsage() : RenderUsage(), stdout);
        return 0;
    }
    InstallInterruptHandlers();
    try
    {
        return RenderAll(options);
    }
    catch (const Failure& e)
    {
        std::fprintf(stderr, "zorvelt: %s\n", e.what());
        return e.exitCode;
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "zorvelt: %s\n", e.what());
        return InterruptSignal() ? 128 + InterruptSignal() : 1;
    }
}

} // namespace

int RunRender(int argc, char** argv)
{
    return Run(argc, argv, false);
}

int RunSnapshot(int argc, char** argv)
{
    return Run(argc, argv, true);
}

} // namespace zorvelt

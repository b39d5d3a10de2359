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
// 5. write the output: from where the region's first sample sounds (or from the first
//    synthesised hop) until the play position has gone once through the region
//    (RenderOutput.h), with the pass arithmetic of RenderPlan.h.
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
struct Applied
{
    int index;
    double value;
    std::string origin;
};

std::vector<uint8_t> ReadWholeFile(const std::string& path, const std::string& option)
{
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) throw Failure(option + " " + path + ": not a file", 2);
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) throw Failure(option + " " + path + ": cannot be read");
    return bytes;
}

// Writes the bytes to `path`: under a hidden temporary name renamed onto it (through a
// symbolic link onto its target), or straight into a FIFO or a device. Failure with the
// system's message, naming `option`.
void WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes, const std::string& option)
{
    const std::string shown = option + " " + path + ": ";
    std::unique_ptr<PrivateTempFolder> streamFolder;
    std::string temp, error;
    if (IsStreamOutput(path))
    {
        streamFolder = std::make_unique<PrivateTempFolder>();
        temp = streamFolder->NewFile("state", ".fxp");
    }
    else
    {
        temp = MakeHiddenSibling(path, &error);
        if (temp.empty()) throw Failure(shown + error);
    }
    std::FILE* out = std::fopen(temp.c_str(), "wb");
    int why = out ? 0 : errno;
    if (out && (std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || std::fflush(out) != 0))
        why = errno != 0 ? errno : EIO;
    if (out && std::fclose(out) != 0 && why == 0) why = errno != 0 ? errno : EIO;
    if (why != 0)
    {
        if (!streamFolder) DiscardFile(temp);
        throw Failure(shown + std::strerror(why));
    }
    const bool committed =
        streamFolder ? CopyFileToStream(temp, path, &error) : CommitFile(temp, path, &error);
    if (!committed)
    {
        if (!streamFolder) DiscardFile(temp);
        throw Failure(shown + error);
    }
}

class Render
{
public:
    Render(Context& context, const SavedState& saved, const InputInfo& input, const std::string& output)
        : mCtx(context), mOptions(context.options), mSaved(saved), mInput(input), mOutput(output)
    {
    }

    // Renders with the plug-in reading `handed` (the input itself or a WAV copy of it);
    // false when the plug-in did not take that file.
    bool Run(const std::string& handed, const std::optional<Excerpt>& excerpt, double rate)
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
        std::vector<Applied> applied;
        auto apply = [&](int index, double value, const std::string& origin)
        {
            if (index < 0 || index >= kParamCount) throw Failure("parameter index out of the state's range");
            state->values[static_cast<size_t>(index)] = value;
            // A later value for the same parameter wins (the --set values come after the options).
            applied.erase(std::remove_if(applied.begin(), applied.end(),
                                         [&](const Applied& a) { return a.index == index; }),
                          applied.end());
            applied.push_back({index, value, origin});
        };
        // With a saved state, or for the editor with no file as a new instance shows it, only
        // the options given change it; a render starts from the command line's defaults.
        std::vector<ParameterSetting> settings = SettingsFor(mOptions, withState || mOptions.noFile);
        if (mOptions.duration && withState)
            for (const ParameterSetting& s : RateSettings(1.0, std::nullopt, "--duration"))
                settings.push_back(s);
        for (const ParameterSetting& s : settings)
            apply(s.index >= 0 ? s.index : session.Index(s.name), s.value, s.origin);
        for (const auto& [name, text] : mOptions.sets)
        {
            const auto [index, value] = ValueForSet(*mCtx.catalog, name, text);
            apply(index, value, "--set " + name + "=" + text);
        }
        if (excerpt)
        {
            apply(kRegionStart, excerpt->start, "--region");
            apply(kRegionEnd, excerpt->end, "--region");
        }
        if (mOptions.zoom) apply(kZoom, *mOptions.zoom, "--zoom");
        if (mOptions.scroll) apply(kScroll, *mOptions.scroll, "--scroll");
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
        const PlayReport report = session.FollowJob(
            [&](const PlayReport& now)
            {
                ThrowIfInterrupted();
                progress.Show("analysing", now.jobProgress / 0.95);
            });
        // A job that ran out of memory leaves a part of the clip: no render of a part as if it
        // were the whole.
        if (report.jobEnd == kJobEndNoMemory)
            throw Failure(mInput.path + ": the plug-in ran out of memory analysing it (about " +
                          FormatSize(EstimateBytes(static_cast<double>(mInput.frames) * rate / mInput.rate,
                                                   mInput.channels, geometry)) +
                          " needed); render a part of it with --region, or free memory");
        if (report.jobEnd != kJobEndComplete || report.clipLength <= 0 || report.frameCount <= 0)
            return false;
        progress.Show("analysing", 1.0);

        const double regionFrames = report.regionEndFrame - report.regionStartFrame;
        if (!report.playable)
            throw Failure("--region: " + FormatValue(RegionFraction(*taken, kRegionStart, excerpt)) + ":" +
                              FormatValue(RegionFraction(*taken, kRegionEnd, excerpt)) +
                              " spans less than one analysis frame (" + std::to_string(geometry.hop) +
                              " samples) of this clip",
                          2);

        // ---- the slow-down for --duration, now that the region's frames are known ----
        const int direction = report.direction;
        const bool trim = mOptions.trimStart;
        if (mOptions.duration)
        {
            const double want = *mOptions.duration * rate;
            const std::optional<double> slowdown =
                SlowdownForDuration(want, regionFrames, direction, trim, geometry, kMaxSlowdown);
            if (!slowdown)
                throw Failure(
                    "--duration: one pass of this region lasts at least " +
                        FormatSeconds(PassSamples(1.0, regionFrames, direction, trim, geometry) / rate) +
                        " (at normal speed)",
                    2);
            if (PassSamples(kMaxSlowdown, regionFrames, direction, trim, geometry) < want - geometry.hop)
                throw Failure("--duration: longer than one pass at the slowest speed (1e9x)", 2);
            for (const ParameterSetting& s : RateSettings(*slowdown, std::nullopt, "--duration"))
                session.Set(s.name, s.value); // all four are real values in 0 ... 1
            mCtx.messages.Note(progress, (mOutput == "-" ? std::string("standard output") : mOutput) +
                                             ": --duration " + FormatValue(*mOptions.duration) +
                                             " gives the slow-down " + FormatValue(*slowdown) + "x");
        }

        if (!mOptions.saveState.empty())
        {
            // The chunk as the render used it, naming the input itself and the region as given.
            std::optional<ProgramState> used = ParseProgramChunk(session.Plugin().GetChunk(true));
            if (!used) throw Failure("the plug-in's program chunk does not have the expected layout");
            used->path = mInput.path;
            if (excerpt)
            {
                used->values[kRegionStart] = mRegionStart;
                used->values[kRegionEnd] = mRegionEnd;
            }
            SaveState(BuildProgramChunk(*used));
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
        const int rateNomIndex = session.Index("RateNom");
        const float rateNom =
            session.Plugin().GetParameter(rateNomIndex); // real value = normalised (0 ... 1)
        const bool skipLeadIn = trim && direction != 1 && rateNom > 0.0f;
        if (skipLeadIn) session.Plugin().SetParameter(rateNomIndex, 0.0f);
        session.PressPlay();

        StreamSettings stream;
        stream.output = mOutput;
        stream.format = OutputFormatFor(mOutput, mOptions.bits, mOptions.sampleFloat);
        stream.rate = rate;
        stream.seconds = mOptions.seconds;
        stream.trim = trim;
        stream.skipLeadIn = skipLeadIn;
        stream.rateNomIndex = rateNomIndex;
        stream.rateNom = rateNom;
        stream.geometry = geometry;
        stream.maxSeconds = kMaxOutputSeconds;
        const StreamResult result = StreamOutput(session, report, stream, progress);
        if (result.capped)
            mCtx.messages.Note(progress,
                               "one pass lasts longer than an hour at this slow-down; wrote the first hour "
                               "(choose the length with --seconds)");
        if (!mCtx.messages.Quiet())
            std::fprintf(stderr, "zorvelt: %s\n", SummaryLine(mOutput, result, stream.format, rate).c_str());
        return true;
    }

    void SetRegion(double start, double end)
    {
        mRegionStart = start;
        mRegionEnd = end;
    }

    // After the output was written: a --save-state that could not be written fails the render.
    void ThrowDeferred() const
    {
        if (!mSaveStateError.empty())
            throw Failure(mSaveStateError + " (" +
                          (mOutput == "-" ? std::string("standard output") : mOutput) + " was written)");
    }

private:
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

    double RegionFraction(const ProgramState& state, int index, const std::optional<Excerpt>& excerpt) const
    {
        if (excerpt) return index == kRegionStart ? mRegionStart : mRegionEnd;
        return state.values[static_cast<size_t>(index)];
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
        render.Run(std::string(), std::nullopt, options.sampleRate.value_or(44100.0));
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

    // ---- memory, before anything is loaded ----
    const double length = std::trunc(rate / input.rate * static_cast<double>(input.frames));
    const double need = EstimateBytes(length, input.channels, geometry);
    const double limit =
        options.maxMemory ? static_cast<double>(*options.maxMemory) : static_cast<double>(AvailableMemory());
    std::optional<Excerpt> excerpt;
    if (limit > 0 && need > limit)
    {
        const std::string what = input.path + ": the plug-in needs about " + FormatSize(need) +
                                 " to analyse " + FormatSeconds(length / rate) + " of " +
                                 (input.channels == 1 ? "mono" : "stereo") + ", more than the " +
                                 FormatSize(limit) + " of memory available";
        const bool wholeClip = regionStart <= 0.0 && regionEnd >= 1.0;
        if (wholeClip)
        {
            char fraction[32];
            std::snprintf(fraction, sizeof fraction, "%.3g",
                          std::max(0.001, std::floor(900.0 * limit / need) / 1000.0));
            throw Failure(what + "; render a part of it with --region (e.g. --region 0:" + fraction + ")");
        }
        excerpt = ExcerptFor(input.frames, input.rate, rate, regionStart, regionEnd, geometry);
        const double part = EstimateBytes(std::trunc(rate / input.rate * static_cast<double>(excerpt->count)),
                                          input.channels, geometry);
        if (part > limit)
            throw Failure(what + "; even the region " + FormatValue(regionStart) + ":" +
                          FormatValue(regionEnd) + " needs about " + FormatSize(part) +
                          ": choose a shorter one");
        ctx.messages.Note(ctx.progress,
                          "the whole file does not fit in memory; the plug-in gets only the region and "
                          "a few frames around it (its transients are then measured over that part)");
    }

    for (int attempt = 0; attempt < 2; ++attempt)
    {
        const bool copy = excerpt || !input.direct || attempt == 1;
        std::unique_ptr<PrivateTempFolder> folder;
        std::string handed = input.path;
        if (copy)
        {
            folder = std::make_unique<PrivateTempFolder>();
            handed = folder->NewFile(fs::path(input.path).stem().string(), ".wav");
            CopyToWav(input, excerpt ? excerpt->first : 0, excerpt ? excerpt->count : input.frames, handed,
                      [&](double fraction)
                      {
                          ctx.progress.Show("reading", fraction);
                          return InterruptSignal() == 0;
                      });
            ctx.progress.Show("reading", 1.0);
        }
        Render render(ctx, saved, input, output);
        render.SetRegion(regionStart, regionEnd);
        if (render.Run(handed, excerpt, rate))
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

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
//    jump to the region start and press "Play";
// 5. write the output: from where the region's first sample sounds (or from the first
//    synthesised hop) until the play position has gone once through the region; before
//    the frame step that would begin the next pass the three voices are switched off,
//    so that the last frames sound out in the overlap of the following hops and nothing
//    of the region's start comes back.
// The snapshot runs steps 1 to 4 (the view and the envelope go into the state of step 2),
// plays a second and asks the plug-in for its editor's picture (contract/EditorPicture.h),
// which it writes as a PNG.

#include "tools/zorvelt/Render.h"

#include "contract/ParameterIds.h"
#include "contract/StateChunk.h"
#include "engine/EngineSizes.h"
#include "host/draw/Bitmap.h"
#include "tools/hosting/VstHost.h"
#include "tools/zorvelt/AudioFiles.h"
#include "tools/zorvelt/ParamCatalog.h"
#include "tools/zorvelt/Platform.h"
#include "tools/zorvelt/PluginLocator.h"
#include "tools/zorvelt/Progress.h"
#include "tools/zorvelt/RenderOptions.h"

#include <algorithm>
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

using statechunk::BuildProgramChunk;
using statechunk::ChunkKind;
using statechunk::ClassifyChunk;
using statechunk::ParseProgramChunk;
using statechunk::ProgramState;

namespace
{

namespace fs = std::filesystem;

// kHop (engine/EngineSizes.h) is the engine's hop: output samples per frame step.
constexpr int kFrameCentre =
    kAnalysisSize / 2;       // a frame's centre, in samples from the start of its first hop
constexpr int kTailHops = 3; // hops in which a frame still sounds after its own

void CheckInterrupted()
{
    if (const int sig = InterruptSignal()) throw Failure("interrupted", 128 + sig);
}

std::string FormatValue(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

std::string FormatSeconds(double seconds)
{
    char text[64];
    if (seconds >= 60.0)
        std::snprintf(text, sizeof text, "%.2f s (%s)", seconds, FormatClock(seconds).c_str());
    else
        std::snprintf(text, sizeof text, "%.2f s", seconds);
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

// ---- memory ----

// What the plug-in holds for a clip of `length` samples (at the engine rate): per stored
// channel (at most two) the samples as doubles and one analysis frame of 2049 complex
// values per hop, plus one spectrograph column of 2049 bytes per frame; with the
// allocator's bookkeeping. Measured through the plug-in: see the README.
double EstimateBytes(double length, int channels)
{
    const double stored = std::min(channels, 2);
    const double frames = std::ceil(length / kHop);
    return stored * (8.0 * length + frames * (2049.0 * 16.0 + 64.0)) + frames * (2049.0 + 64.0);
}

// ---- the plug-in ----

class Session
{
public:
    Session(const std::string& path, int block) : mBlock(block)
    {
        std::string error;
        mPlugin = hosting::HostedPlugin::Load(path, &error);
        if (!mPlugin) throw Failure("cannot load the plug-in: " + error);
        mPlugin->SetTransport(hosting::Transport::Stopped); // our transport is the plug-in's own Play
        mPlugin->SetOffline(true); // a render waits for the analysis, whatever the machine's speed
        mPlugin->Open();
        const int outputs = mPlugin->NumOutputs();
        if (outputs < 2) throw Failure("the plug-in has " + std::to_string(outputs) + " outputs, not two");
        for (int i = 0; i < mPlugin->NumParams(); ++i)
        {
            const std::string name = mPlugin->ParamName(i);
            if (!name.empty() && !mIndex.count(name)) mIndex[name] = i;
        }
        PlayReport probe;
        if (!mPlugin->QueryPlayReport(&probe))
            throw Failure("the plug-in at " + path +
                          " does not answer the render's play query (is it Zorvelt?)");
    }

    void Start(double rate)
    {
        mPlugin->SetSampleRate(rate);
        mPlugin->SetBlockSize(mBlock);
        mPlugin->Resume();
        mDouble = mPlugin->CanProcessDouble();
        const size_t n = static_cast<size_t>(mBlock);
        const size_t inputs = static_cast<size_t>(std::max(mPlugin->NumInputs(), 0));
        const size_t outputs = static_cast<size_t>(mPlugin->NumOutputs());
        mIn.assign(inputs, std::vector<double>(n, 0.0));
        mOut.assign(outputs, std::vector<double>(n, 0.0));
        mInF.assign(inputs, std::vector<float>(n, 0.0f));
        mOutF.assign(outputs, std::vector<float>(n, 0.0f));
        for (auto& v : mIn) mInPtr.push_back(v.data());
        for (auto& v : mOut) mOutPtr.push_back(v.data());
        for (auto& v : mInF) mInPtrF.push_back(v.data());
        for (auto& v : mOutF) mOutPtrF.push_back(v.data());
    }

    // One process call of `frames` (1 ... the block size); the outputs in Left() / Right().
    void Process(int frames)
    {
        if (mDouble)
        {
            mPlugin->ProcessDouble(mInPtr.empty() ? nullptr : mInPtr.data(), mOutPtr.data(), frames);
            return;
        }
        mPlugin->Process(mInPtrF.empty() ? nullptr : mInPtrF.data(), mOutPtrF.data(), frames);
        for (size_t c = 0; c < 2; ++c)
            for (int k = 0; k < frames; ++k)
                mOut[c][static_cast<size_t>(k)] = mOutF[c][static_cast<size_t>(k)];
    }

    PlayReport Report()
    {
        PlayReport report;
        if (!mPlugin->QueryPlayReport(&report)) throw Failure("the plug-in stopped answering the play query");
        return report;
    }

    int Index(const std::string& name) const
    {
        auto it = mIndex.find(name);
        if (it == mIndex.end()) throw Failure("the plug-in has no parameter \"" + name + "\"");
        return it->second;
    }
    void Set(const std::string& name, double normalised)
    {
        mPlugin->SetParameter(Index(name), static_cast<float>(normalised));
    }

    hosting::HostedPlugin& Plugin() { return *mPlugin; }
    const double* Left() const { return mOut[0].data(); }
    const double* Right() const { return mOut[1].data(); }
    int Block() const { return mBlock; }

private:
    std::unique_ptr<hosting::HostedPlugin> mPlugin;
    int mBlock;
    bool mDouble = false;
    std::map<std::string, int> mIndex;
    std::vector<std::vector<double>> mIn, mOut;
    std::vector<std::vector<float>> mInF, mOutF;
    std::vector<double*> mInPtr, mOutPtr;
    std::vector<float*> mInPtrF, mOutPtrF;
};

// ---- one pass ----

// Output samples of one pass through a region of `m` frames at a constant slow-down,
// as the render below plays it: the frame steps inside the pass, three hops of tail,
// less the lead-in before the start frame's centre (with trimming) or the hop of
// silence before the first synthesised one.
double PassSamples(double slowdown, double m, int direction, bool trim)
{
    const bool skip = trim && direction != 1; // the lead-in is skipped at normal speed
    double steps = 0.0;
    if (direction == 2)
    {
        const double out = skip ? std::ceil((m - 1.0) * slowdown) : std::ceil(m * slowdown) - 1.0;
        steps = out + 1.0 + std::floor((m - 1.0) * slowdown);
    }
    else if (direction == 1)
        steps = std::floor(m * slowdown); // backward from the end down to the start frame itself
    else if (skip)
        steps = std::ceil((m - 1.0) * slowdown);
    else
        steps = std::ceil(m * slowdown) - 1.0;
    steps = std::max(steps, 1.0);
    return (steps + kTailHops) * kHop - (trim ? kFrameCentre : 0);
}

// The slow-down whose pass lasts closest to `samples`; nothing when no slow-down in
// 1 ... 1e9 comes within a hop of it.
std::optional<double> SlowdownForDuration(double samples, double m, int direction, bool trim)
{
    if (PassSamples(1.0, m, direction, trim) > samples + kHop) return std::nullopt;
    double lo = 0.0, hi = std::log10(kMaxSlowdown); // in decades
    for (int i = 0; i < 200; ++i)
    {
        const double mid = 0.5 * (lo + hi);
        if (PassSamples(std::pow(10.0, mid), m, direction, trim) <= samples)
            lo = mid;
        else
            hi = mid;
    }
    const double a = std::pow(10.0, lo), b = std::pow(10.0, hi);
    const double best = std::fabs(PassSamples(a, m, direction, trim) - samples) <=
                                std::fabs(PassSamples(b, m, direction, trim) - samples)
                            ? a
                            : b;
    return best;
}

// The parameter index and real value of `--set name=text`; Failure (exit code 2) naming
// the option when the plug-in has no such parameter or the value does not fit it.
std::pair<int, double> ValueForSet(const std::vector<ParamInfo>& catalog, const std::string& name,
                                   const std::string& text)
{
    const ParamInfo* param = FindParameter(catalog, name);
    if (!param)
        throw Failure(
            "--set " + name + ": the plug-in has no parameter of that name (zorvelt params lists them)", 2);
    try
    {
        return {param->index, ValueForSetting(*param, text)};
    }
    catch (const std::runtime_error& e)
    {
        throw Failure(e.what(), 2);
    }
}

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

// The region as fractions, and as the plug-in will see it (a part of the input, when
// only the region is handed over).
struct Excerpt
{
    int64_t first = 0; // input frames
    int64_t count = 0;
    double start = 0.0, end = 1.0; // region fractions inside the excerpt
};

// Frames of the input the plug-in needs for the region [start, end), with enough
// around it that the analysis frames inside the region see what they see in the whole
// file: four hops before (a frame reaches three hops back, and its phase increment one
// frame further) and a second of frames after (the longest blur) plus four.
Excerpt ExcerptFor(int64_t inputFrames, double inputRate, double engineRate, double start, double end)
{
    const double ratio = engineRate / inputRate;
    const double length = std::trunc(ratio * static_cast<double>(inputFrames));
    const double frames = std::ceil(length / kHop);
    const double s = std::trunc(start * frames);
    const double e = std::trunc(end * frames);
    const double before = std::min(s, 4.0);
    const double after = std::ceil(engineRate / kHop) + 4.0;
    const double firstSample = (s - before) * kHop;
    const double lastSample = std::min(length, (e + after) * kHop);
    Excerpt x;
    x.first = static_cast<int64_t>(std::floor(firstSample / ratio));
    x.count = std::min<int64_t>(inputFrames - x.first,
                                static_cast<int64_t>(std::ceil(lastSample / ratio)) - x.first);
    const double inner = std::ceil((lastSample - firstSample) / kHop);
    x.start = (before + 0.5) / inner;
    x.end = e - (s - before) >= inner ? 1.0 : (e - (s - before) + 0.5) / inner;
    return x;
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

void WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::string error;
    const std::string temp = MakeHiddenSibling(path, &error);
    if (temp.empty()) throw Failure("--save-state " + path + ": " + error);
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out)
        {
            DiscardFile(temp);
            throw Failure("--save-state " + path + ": cannot be written");
        }
    }
    if (!CommitFile(temp, path, &error))
    {
        DiscardFile(temp);
        throw Failure("--save-state " + path + ": " + error);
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
        Session session(mCtx.pluginPath, mOptions.block);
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
            if (!mOptions.saveState.empty()) WriteWholeFile(mOptions.saveState, BuildProgramChunk(*taken));
            SettleStartUp(session, rate);
            WriteEditorPicture(session, "no file");
            return true;
        }

        // ---- loading and analysis ----
        const int block = session.Block();
        const int64_t loadSteps = (mInput.frames + 9999) / 10000;
        const int64_t frameEstimate =
            static_cast<int64_t>(std::ceil(rate / mInput.rate * mInput.frames / kHop));
        const int64_t callBound = 4 * (loadSteps + frameEstimate + 16) + 1024;
        PlayReport report = session.Report();
        for (int64_t calls = 0; report.jobBusy; ++calls)
        {
            CheckInterrupted();
            if (calls >= callBound) throw Failure(mInput.path + ": the plug-in's analysis did not end");
            session.Process(block);
            report = session.Report();
            progress.Show("analysing", report.jobProgress / 0.95);
        }
        if (report.clipLength <= 0 || report.frameCount <= 0) return false;
        progress.Show("analysing", 1.0);

        const double regionFrames = report.regionEndFrame - report.regionStartFrame;
        if (!report.playable)
            throw Failure("--region: " + FormatValue(RegionFraction(*taken, kRegionStart, excerpt)) + ":" +
                              FormatValue(RegionFraction(*taken, kRegionEnd, excerpt)) +
                              " spans less than one analysis frame (1024 samples) of this clip",
                          2);

        // ---- the slow-down for --duration, now that the region's frames are known ----
        const int direction = report.direction;
        const bool trim = mOptions.trimStart;
        if (mOptions.duration)
        {
            const double want = *mOptions.duration * rate;
            const std::optional<double> slowdown = SlowdownForDuration(want, regionFrames, direction, trim);
            if (!slowdown)
                throw Failure("--duration: one pass of this region lasts at least " +
                                  FormatSeconds(PassSamples(1.0, regionFrames, direction, trim) / rate) +
                                  " (at normal speed)",
                              2);
            if (PassSamples(kMaxSlowdown, regionFrames, direction, trim) < want - kHop)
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
            WriteWholeFile(mOptions.saveState, BuildProgramChunk(*used));
        }

        // ---- the start-up fade runs out in stopped blocks; region start; Play ----
        SettleStartUp(session, rate);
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
        session.Set("PosBegin", 1.0);
        session.Set("PosBegin", 0.0);
        session.Set("Play", 1.0);

        Stream(session, report, rate, skipLeadIn, rateNomIndex, rateNom);
        return true;
    }

    void SetRegion(double start, double end)
    {
        mRegionStart = start;
        mRegionEnd = end;
    }

private:
    double RegionFraction(const ProgramState& state, int index, const std::optional<Excerpt>& excerpt) const
    {
        if (excerpt) return index == kRegionStart ? mRegionStart : mRegionEnd;
        return state.values[static_cast<size_t>(index)];
    }

    // The start-up fade runs out in stopped blocks: the 50 ms one-pole ramp advances once
    // per sample, so 0.1 x rate blocks of up to 64 samples bring it to full level in double
    // precision. Short blocks keep it cheap.
    static void SettleStartUp(Session& session, double rate)
    {
        const int settleFrames = std::min(session.Block(), 64);
        const int64_t settleBlocks = static_cast<int64_t>(std::ceil(0.1 * rate));
        for (int64_t k = 0; k < settleBlocks; ++k)
        {
            if ((k & 1023) == 0) CheckInterrupted();
            session.Process(settleFrames);
        }
    }

    // ---- the snapshot: Play for a while, then the editor's picture ----
    void Snapshot(Session& session, double rate)
    {
        ProgressBar& progress = mCtx.progress;
        session.Set("PosBegin", 1.0);
        session.Set("PosBegin", 0.0);
        session.Set("Play", 1.0);
        const int64_t total = std::llround(mOptions.playSeconds * rate);
        for (int64_t done = 0; done < total;)
        {
            CheckInterrupted();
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
    void WriteEditorPicture(Session& session, const std::string& what)
    {
        Image image;
        image.width = kEditorPictureWidth;
        image.height = kEditorPictureHeight;
        image.argb = session.Plugin().QueryEditorPicture(image.width, image.height);
        if (image.argb.empty())
            throw Failure("the plug-in at " + mCtx.pluginPath + " does not hand over its editor's picture");
        std::string error;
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
        mCtx.progress.Finish();
        if (mCtx.messages.Quiet()) return;
        std::fprintf(stderr, "zorvelt: %s: the editor (%d x %d) with %s\n", mOutput.c_str(), image.width,
                     image.height, what.c_str());
    }

    // ---- 5. the output, hop by hop ----
    void Stream(Session& session, PlayReport report, double rate, bool skipLeadIn, int rateNomIndex,
                float rateNom)
    {
        ProgressBar& progress = mCtx.progress;
        const bool passMode = !mOptions.seconds;
        const bool trim = mOptions.trimStart;
        const int direction = report.direction;
        const double s = report.regionStartFrame;
        const double e = report.regionEndFrame;
        const double m = e - s;
        const int64_t maxFrames = static_cast<int64_t>(kMaxOutputSeconds * rate);
        const int64_t secondsFrames =
            mOptions.seconds ? std::max<int64_t>(1, std::llround(*mOptions.seconds * rate)) : 0;

        const OutputFormat format = OutputFormatFor(mOutput, mOptions.bits, mOptions.sampleFloat);
        std::unique_ptr<PrivateTempFolder> stdoutFolder;
        std::string stdoutTemp;
        if (mOutput == "-")
        {
            stdoutFolder = std::make_unique<PrivateTempFolder>();
            stdoutTemp = stdoutFolder->NewFile("output", ".wav");
        }
        OutputFile out(mOutput, format, static_cast<int>(std::lround(rate)), stdoutTemp);

        int64_t raw = 0;                  // samples read since Play (the first hop is silent)
        std::optional<int64_t> writeFrom; // raw sample where the file starts
        std::optional<int64_t> rawEnd;    // raw sample where it ends
        int64_t steps = 0, lastStepAt = 0;
        double progressFrames = 0.0; // distance travelled in the playback direction
        bool bouncedAtEnd = false, muted = false, capped = false;
        if (!trim) writeFrom = kHop;
        std::vector<double> interleaved(static_cast<size_t>(2 * session.Block()));

        while (!rawEnd || raw < *rawEnd)
        {
            CheckInterrupted();
            report = session.Report();
            const int64_t toStep = std::max(1, report.samplesToNextStep);
            const double p = report.position, next = report.nextPosition;
            double delta = next - p;
            if (report.nextMove == 0 && report.nextWraps) delta += m;
            if (report.nextMove == 1 && report.nextWraps) delta -= m;
            const bool bounceAtStart =
                report.nextMove == 2 && report.nextWraps && report.travelDirection == 1;
            bool endsPass = false;
            if (passMode && !muted && steps >= 1)
            {
                if (direction == 2)
                    endsPass = bouncedAtEnd && bounceAtStart;
                else if (report.nextWraps && report.nextMove == direction)
                    endsPass = direction == 0 ? progressFrames + delta >= 0.5 * m
                                              : progressFrames + delta <= -0.5 * m;
            }
            if (endsPass)
            {
                if (toStep > 1)
                {
                    // Stop one sample before the step, so the voices go off before it.
                    Read(session, static_cast<int>(std::min<int64_t>(session.Block(), toStep - 1)), raw,
                         writeFrom, rawEnd, interleaved, out);
                    continue;
                }
                for (const char* voice : {"H.Enab1", "H.Enab2", "H.Enab3"}) session.Set(voice, 0.0);
                muted = true;
                rawEnd = raw + toStep + kTailHops * kHop;
                if (!writeFrom) writeFrom = lastStepAt + kFrameCentre;
            }

            int64_t n = std::min<int64_t>(session.Block(), toStep + kHop - 1); // at most one frame step
            if (rawEnd) n = std::min(n, *rawEnd - raw);
            const bool stepping = n >= toStep;
            const int64_t stepAt = raw + toStep;
            Read(session, static_cast<int>(n), raw, writeFrom, rawEnd, interleaved, out);
            if (stepping && !muted)
            {
                ++steps;
                lastStepAt = stepAt;
                if (direction != 2)
                    progressFrames += delta;
                else if (report.nextMove == 2 && report.nextWraps && report.travelDirection == 0)
                    bouncedAtEnd = true;
                else if (!bouncedAtEnd && !report.nextWraps)
                    progressFrames += delta; // the way out, for the start of the file
                if (skipLeadIn && steps == 1) session.Plugin().SetParameter(rateNomIndex, rateNom);
                // The file starts at the centre of the frame that holds the region's first
                // sample at its centre: one frame into the region (forward), or at once (reverse).
                if (!writeFrom)
                {
                    const bool reached = direction == 1 || progressFrames >= std::min(1.0, 0.5 * m);
                    if (reached || report.nextWraps) writeFrom = stepAt + kFrameCentre;
                }
                if (writeFrom && !rawEnd)
                {
                    if (!passMode) rawEnd = *writeFrom + secondsFrames;
                }
            }
            // A position that never reaches the region's first sample nor wraps (a backward
            // wander far slower than a frame an hour): write what it plays from here.
            if (!writeFrom && raw >= maxFrames) writeFrom = raw;
            if (passMode && writeFrom && !rawEnd && raw - *writeFrom >= maxFrames)
            {
                rawEnd = raw;
                capped = true;
            }
            double fraction = 0.0;
            if (!passMode)
                fraction =
                    writeFrom ? static_cast<double>(out.Frames()) / static_cast<double>(secondsFrames) : 0.0;
            else if (muted)
                fraction = 1.0;
            else if (direction == 2)
                fraction =
                    bouncedAtEnd ? 0.5 + 0.5 * (e - report.nextPosition) / m : 0.5 * progressFrames / m;
            else
                fraction = std::fabs(progressFrames) / m;
            if (capped) fraction = 1.0;
            progress.Show("rendering", fraction);
        }
        out.Commit();
        progress.Finish();
        if (capped)
            mCtx.messages.Note(progress,
                               "one pass lasts longer than an hour at this slow-down; wrote the first hour "
                               "(choose the length with --seconds)");
        Summary(out, format, rate);
    }

    // One process call of n samples; the part of it inside [writeFrom, rawEnd) goes to the file.
    void Read(Session& session, int n, int64_t& raw, const std::optional<int64_t>& writeFrom,
              const std::optional<int64_t>& rawEnd, std::vector<double>& interleaved, OutputFile& out)
    {
        session.Process(n);
        const int64_t from = writeFrom ? std::max<int64_t>(0, *writeFrom - raw) : n;
        const int64_t to = rawEnd ? std::min<int64_t>(n, *rawEnd - raw) : n;
        int64_t count = 0;
        for (int64_t k = from; k < to; ++k)
        {
            const double l = session.Left()[k];
            const double r = session.Right()[k];
            if (!std::isfinite(l) || !std::isfinite(r))
                throw Failure("the plug-in produced non-finite samples");
            interleaved[static_cast<size_t>(2 * count)] = l;
            interleaved[static_cast<size_t>(2 * count + 1)] = r;
            ++count;
        }
        if (count > 0) out.Write(interleaved.data(), count);
        raw += n;
    }

    void Summary(const OutputFile& out, const OutputFormat& format, double rate)
    {
        if (mCtx.messages.Quiet()) return;
        char peak[32];
        if (out.Peak() > 0.0)
            std::snprintf(peak, sizeof peak, "%.2f dBFS", 20.0 * std::log10(out.Peak()));
        else
            std::snprintf(peak, sizeof peak, "-inf dBFS");
        const std::string over = std::to_string(out.Over()) + (out.Over() == 1 ? " sample" : " samples") +
                                 " over full scale" + (out.Over() > 0 && format.integer ? " (clipped)" : "");
        std::fprintf(stderr, "zorvelt: %s: %s, %s at %d Hz, peak %s, %s\n",
                     mOutput == "-" ? "standard output" : mOutput.c_str(),
                     FormatSeconds(static_cast<double>(out.Frames()) / rate).c_str(), format.name.c_str(),
                     static_cast<int>(std::lround(rate)), peak, over.c_str());
    }

    Context& mCtx;
    const RenderOptions& mOptions;
    const SavedState& mSaved;
    const InputInfo& mInput;
    std::string mOutput;
    double mRegionStart = 0.0, mRegionEnd = 1.0;
};

// The state the render starts from: the saved one (--state), else the plug-in's own default.
ProgramState BaseState(const Context& ctx, const SavedState& saved)
{
    Session session(ctx.pluginPath, ctx.options.block);
    if (!ctx.options.state.empty() &&
        !session.Plugin().SetChunk(saved.chunk, saved.kind == ChunkKind::Program))
        throw Failure("--state " + ctx.options.state + ": the plug-in did not accept the chunk", 2);
    std::optional<ProgramState> state = ParseProgramChunk(session.Plugin().GetChunk(true));
    if (!state) throw Failure("the plug-in's program chunk does not have the expected layout");
    return *state;
}

void RenderOne(Context& ctx, const SavedState& saved, const std::string& given, const std::string& output)
{
    const RenderOptions& options = ctx.options;
    const ProgramState base = BaseState(ctx, saved);
    if (options.noFile)
    {
        InputInfo none;
        Render render(ctx, saved, none, output);
        render.SetRegion(options.regionStart, options.regionEnd);
        render.Run(std::string(), std::nullopt, options.sampleRate.value_or(44100.0));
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
    const double need = EstimateBytes(length, input.channels);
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
        excerpt = ExcerptFor(input.frames, input.rate, rate, regionStart, regionEnd);
        const double part = EstimateBytes(std::trunc(rate / input.rate * static_cast<double>(excerpt->count)),
                                          input.channels);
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
        if (render.Run(handed, excerpt, rate)) return;
        if (copy) break;
        ctx.messages.Note(ctx.progress, input.path + ": the plug-in's reader does not take this " +
                                            input.kind + " file; handing it a WAV copy");
    }
    throw Failure(input.path + ": the plug-in did not take the file");
}

// The output of each input: -o names a file (one input), "-", a folder or a {name} pattern.
std::vector<std::string> OutputsFor(const RenderOptions& options, const std::vector<std::string>& inputs)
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
        if (!input.empty() && fs::equivalent(input, path, ec))
            throw Failure(path + ": is the input itself; choose another output", 2);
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
        Session probe(ctx.pluginPath, options.block);
        catalog = DescribeParameters(probe.Plugin());
        ctx.catalog = &catalog;
        // Every --set is checked before any file is read.
        for (const auto& [name, text] : options.sets) ValueForSet(catalog, name, text);
    }

    const std::vector<std::string> given =
        options.inputs.empty() ? std::vector<std::string>{""} : options.inputs;
    const std::vector<std::string> outputs = OutputsFor(options, given);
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

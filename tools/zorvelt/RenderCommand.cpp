// `zorvelt render`, step by step as a host drives the plug-in:
//
// 1. load the binary, open the instance, set the sample rate and block size, resume;
// 2. take the plug-in's own program chunk, put the input's absolute path and the
//    chosen parameter values into it and set it back, as a host restoring a project;
//    a read-back of the chunk shows that every value was taken;
// 3. switch "Audition" on and run process calls. While the plug-in loads and
//    analyses the file its output is silent and the audition waits; once the clip is
//    in place the audition plays it through to its end and the plug-in sets
//    "Audition" back to 0 itself. That reset is the host-visible proof that the file
//    was taken: with a rejected file the plug-in has no clip, the audition never ends,
//    and after a bound computed from the file's length the render stops with an error.
//    This does not depend on what the file sounds like (a silent file passes);
// 4. run silent, stopped blocks until the start-up fade of the new clip (advanced
//    once per block) is complete, jump to the region start and press "Play";
// 5. drop the hop of silence that precedes the first synthesised hop and write the
//    requested length of output.

#include "tools/zorvelt/Render.h"

#include "tools/hosting/VstHost.h"
#include "tools/zorvelt/Commands.h"
#include "tools/zorvelt/RenderOptions.h"
#include "tools/zorvelt/RenderState.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zorvelt
{

namespace
{

namespace fs = std::filesystem;

constexpr int kHop = 1024; // the engine's hop: the silence before the first synthesised hop

// A failure while rendering; the message is one line without the "zorvelt: " prefix.
struct RenderFailure : std::runtime_error
{
    RenderFailure(const std::string& message, int code = 1) : std::runtime_error(message), exitCode(code) {}
    int exitCode;
};

volatile std::sig_atomic_t gInterrupted = 0;

void OnInterrupt(int)
{
    gInterrupted = 1;
}

void CheckInterrupted()
{
    if (gInterrupted) throw RenderFailure("interrupted", 130);
}

// ---- progress on a terminal ----

class ProgressBar
{
public:
    explicit ProgressBar(bool enabled) : mEnabled(enabled) {}
    ~ProgressBar() { Finish(); }

    void Show(const char* label, double fraction)
    {
        if (!mEnabled) return;
        const int permille = static_cast<int>(std::clamp(fraction, 0.0, 1.0) * 1000.0);
        if (label == mLabel && permille == mPermille) return;
        mLabel = label;
        mPermille = permille;
        constexpr int kWidth = 40;
        char bar[kWidth + 1];
        const int filled = permille * kWidth / 1000;
        for (int i = 0; i < kWidth; ++i) bar[i] = i < filled ? '#' : '-';
        bar[kWidth] = '\0';
        std::fprintf(stderr, "\r%-10s [%s] %5.1f%%", label, bar, permille / 10.0);
        std::fflush(stderr);
        mShown = true;
    }

    void Finish()
    {
        if (mShown) std::fputc('\n', stderr);
        mShown = false;
        mLabel = nullptr;
    }

private:
    bool mEnabled;
    bool mShown = false;
    const char* mLabel = nullptr;
    int mPermille = -1;
};

// ---- the input ----

struct InputInfo
{
    std::string path; // absolute
    int64_t frames = 0;
    int rate = 0;
    int channels = 0;
};

InputInfo InspectInput(const std::string& given)
{
    struct stat st
    {
    };
    if (::stat(given.c_str(), &st) != 0) throw RenderFailure(given + ": " + std::strerror(errno));
    if (S_ISDIR(st.st_mode)) throw RenderFailure(given + ": is a folder, not an audio file");
    // A FIFO or a device could block the open below, and the plug-in refuses them anyway.
    if (!S_ISREG(st.st_mode)) throw RenderFailure(given + ": not a regular file");
    const int fd = ::open(given.c_str(), O_RDONLY);
    if (fd < 0) throw RenderFailure(given + ": " + std::strerror(errno));

    SF_INFO info{};
    SNDFILE* file = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);
    if (!file) throw RenderFailure(given + ": not an audio file (" + std::string(sf_strerror(nullptr)) + ")");
    sf_close(file);
    if (info.frames <= 0) throw RenderFailure(given + ": holds no audio frames");
    if (info.samplerate <= 0) throw RenderFailure(given + ": has no sample rate");

    std::error_code ec;
    fs::path absolute = fs::absolute(given, ec);
    if (ec) throw RenderFailure(given + ": " + ec.message());
    return {absolute.lexically_normal().string(), info.frames, info.samplerate, info.channels};
}

std::string DemoClipPath()
{
#ifdef ZORVELT_SOURCE_DIR
    return std::string(ZORVELT_SOURCE_DIR) + "/resources/demo.wav";
#else
    return "resources/demo.wav";
#endif
}

// The plug-in built with the tool; if the build tree moved, the one beside the tool (bin/../vst/).
std::string ResolvePlugin(const std::string& given)
{
    if (!given.empty()) return given;
    const std::string built = DefaultPluginPath();
    std::error_code ec;
    if (fs::exists(built, ec)) return built;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec)
    {
        const fs::path beside = self.parent_path().parent_path() / "vst" / fs::path(built).filename();
        if (fs::exists(beside, ec)) return beside.string();
    }
    return built;
}

// ---- the output file: written under a temporary name, renamed when complete ----

class OutputFile
{
public:
    OutputFile(const std::string& path, int rate, int sampleFormat) : mPath(path)
    {
        std::error_code ec;
        if (fs::is_directory(path, ec)) throw RenderFailure(path + ": is a folder");
        fs::path dir = fs::path(path).parent_path();
        if (dir.empty()) dir = ".";
        // A hidden name beside the output (same file system, so the rename is atomic).
        std::string hidden(1, '.');
        hidden.append(fs::path(path).filename().string()).append(".XXXXXX");
        const std::string pattern = (dir / hidden).string();
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        const int fd = ::mkstemp(name.data());
        if (fd < 0) throw RenderFailure("cannot write " + path + ": " + std::strerror(errno));
        mTemp = name.data();

        SF_INFO info{};
        info.samplerate = rate;
        info.channels = 2;
        info.format = SF_FORMAT_WAV | sampleFormat;
        mFile = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
        if (!mFile)
        {
            ::close(fd);
            ::unlink(mTemp.c_str());
            throw RenderFailure("cannot write " + path + ": " + sf_strerror(nullptr));
        }
        // Integer output saturates instead of wrapping round when the plug-in goes over full scale.
        sf_command(mFile, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    }

    ~OutputFile()
    {
        if (mFile) sf_close(mFile);
        if (!mCommitted && !mTemp.empty()) ::unlink(mTemp.c_str());
    }

    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void Write(const double* interleaved, int64_t frames)
    {
        if (sf_writef_double(mFile, interleaved, frames) != frames)
            throw RenderFailure("cannot write " + mPath + ": " + sf_strerror(mFile));
    }

    void Commit()
    {
        const int closed = sf_close(mFile);
        mFile = nullptr;
        if (closed != 0) throw RenderFailure("cannot write " + mPath + ": " + sf_error_number(closed));
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::chmod(mTemp.c_str(), 0666 & ~mask);
        if (std::rename(mTemp.c_str(), mPath.c_str()) != 0)
            throw RenderFailure("cannot write " + mPath + ": " + std::strerror(errno));
        mCommitted = true;
    }

private:
    std::string mPath;
    std::string mTemp;
    SNDFILE* mFile = nullptr;
    bool mCommitted = false;
};

// ---- driving the plug-in ----

class Session
{
public:
    Session(hosting::HostedPlugin& plugin, int block) : mPlugin(plugin), mBlock(block)
    {
        const int inputs = std::max(plugin.NumInputs(), 0);
        const int outputs = plugin.NumOutputs();
        if (outputs < 2)
            throw RenderFailure("the plug-in has " + std::to_string(outputs) + " outputs, not two");
        mDouble = plugin.CanProcessDouble();
        const size_t n = static_cast<size_t>(block);
        mIn.assign(static_cast<size_t>(inputs), std::vector<double>(n, 0.0));
        mOut.assign(static_cast<size_t>(outputs), std::vector<double>(n, 0.0));
        mInF.assign(static_cast<size_t>(inputs), std::vector<float>(n, 0.0f));
        mOutF.assign(static_cast<size_t>(outputs), std::vector<float>(n, 0.0f));
        for (auto& v : mIn) mInPtr.push_back(v.data());
        for (auto& v : mOut) mOutPtr.push_back(v.data());
        for (auto& v : mInF) mInPtrF.push_back(v.data());
        for (auto& v : mOutF) mOutPtrF.push_back(v.data());
    }

    // One process call of `frames` (at most the block size); the two outputs in Left()/Right().
    void Process(int frames)
    {
        if (mDouble)
        {
            mPlugin.ProcessDouble(mInPtr.empty() ? nullptr : mInPtr.data(), mOutPtr.data(), frames);
            return;
        }
        mPlugin.Process(mInPtrF.empty() ? nullptr : mInPtrF.data(), mOutPtrF.data(), frames);
        for (size_t c = 0; c < 2; ++c)
            for (int k = 0; k < frames; ++k)
                mOut[c][static_cast<size_t>(k)] = mOutF[c][static_cast<size_t>(k)];
    }

    const double* Left() const { return mOut[0].data(); }
    const double* Right() const { return mOut[1].data(); }
    int Block() const { return mBlock; }

private:
    hosting::HostedPlugin& mPlugin;
    int mBlock;
    bool mDouble = false;
    std::vector<std::vector<double>> mIn, mOut;
    std::vector<std::vector<float>> mInF, mOutF;
    std::vector<double*> mInPtr, mOutPtr;
    std::vector<float*> mInPtrF, mOutPtrF;
};

std::string FormatValue(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

std::string FormatDuration(double seconds)
{
    char text[64];
    if (seconds >= 3600.0)
        std::snprintf(text, sizeof text, "%.1f hours", seconds / 3600.0);
    else if (seconds >= 60.0)
        std::snprintf(text, sizeof text, "%.1f minutes", seconds / 60.0);
    else
        std::snprintf(text, sizeof text, "%.2f s", seconds);
    return text;
}

int Render(const RenderOptions& options)
{
    ProgressBar progress(::isatty(STDERR_FILENO) == 1);

    const bool demo = options.input.empty();
    std::error_code ec;
    if (demo && !fs::exists(DemoClipPath(), ec))
        throw RenderFailure("no INPUT given, and the demo clip is not at " + DemoClipPath());
    const InputInfo input = InspectInput(demo ? DemoClipPath() : options.input);
    const double rate = options.sampleRate.value_or(input.rate);

    // Clip length at the engine's rate (the plug-in converts on import) and its frame count.
    const int64_t clipLength =
        static_cast<double>(input.rate) == rate
            ? input.frames
            : static_cast<int64_t>(static_cast<double>(input.frames) * rate / input.rate);
    if (clipLength <= 0) throw RenderFailure(input.path + ": too short for " + FormatValue(rate) + " Hz");
    const int64_t frameCount = (clipLength + kHop - 1) / kHop;
    const int64_t startFrame = static_cast<int64_t>(options.regionStart * static_cast<double>(frameCount));
    const int64_t endFrame = static_cast<int64_t>(options.regionEnd * static_cast<double>(frameCount));
    if (endFrame - startFrame < 1)
        throw RenderFailure("--region: " + FormatValue(options.regionStart) + ":" +
                                FormatValue(options.regionEnd) +
                                " spans less than one analysis frame (1024 samples) of this clip",
                            2);

    // Output length: one pass through the region at the nominal slow-down, unless chosen.
    const double maxFrames = kMaxOutputSeconds * rate;
    double outputFrames = 0.0;
    if (options.seconds)
        outputFrames = std::round(*options.seconds * rate);
    else
    {
        outputFrames = std::round((options.regionEnd - options.regionStart) *
                                  static_cast<double>(clipLength) * options.slowdown);
        if (outputFrames > maxFrames)
        {
            std::fprintf(stderr,
                         "zorvelt: one pass at %sx would last %s; writing the first hour (choose the length "
                         "with --seconds)\n",
                         FormatValue(options.slowdown).c_str(), FormatDuration(outputFrames / rate).c_str());
            outputFrames = maxFrames;
        }
    }
    const int64_t totalFrames = std::max<int64_t>(1, static_cast<int64_t>(outputFrames));

    // ---- 1. the plug-in ----
    const std::string pluginPath = ResolvePlugin(options.plugin);
    std::string error;
    std::unique_ptr<hosting::HostedPlugin> plugin = hosting::HostedPlugin::Load(pluginPath, &error);
    if (!plugin) throw RenderFailure("cannot load the plug-in: " + error);
    plugin->SetTransport(hosting::Transport::Stopped); // our transport is the plug-in's own Play
    plugin->Open();
    plugin->SetSampleRate(rate);
    plugin->SetBlockSize(options.block);
    plugin->Resume();
    Session session(*plugin, options.block);

    std::map<std::string, int> indexOf;
    for (int i = 0; i < plugin->NumParams(); ++i)
    {
        const std::string name = plugin->ParamName(i);
        if (!name.empty() && !indexOf.count(name)) indexOf[name] = i;
    }
    auto required = [&](const char* name)
    {
        auto it = indexOf.find(name);
        if (it == indexOf.end())
            throw RenderFailure(std::string("the plug-in has no parameter \"") + name + "\"");
        return it->second;
    };
    const int auditionIndex = required("Audition");
    const int playIndex = required("Play");
    const int posBeginIndex = required("PosBegin");

    // ---- 2. the state a host restores ----
    std::optional<ProgramState> state = ParseProgramChunk(plugin->GetChunk(true));
    if (!state) throw RenderFailure("the plug-in's program chunk does not have the expected layout");
    const std::vector<ParameterSetting> settings = SettingsFor(options);
    std::vector<std::pair<int, const ParameterSetting*>> applied;
    for (const ParameterSetting& s : settings)
    {
        int index = s.index;
        if (index < 0)
        {
            auto it = indexOf.find(s.name);
            if (it == indexOf.end())
            {
                if (s.origin.rfind("--set", 0) == 0)
                    throw RenderFailure(
                        "--set: no parameter named '" + s.name + "' (zorvelt info lists them)", 2);
                throw RenderFailure("the plug-in has no parameter \"" + s.name + "\"");
            }
            index = it->second;
        }
        if (index >= ProgramState::kValueCount)
            throw RenderFailure("parameter index out of the state's range");
        state->values[static_cast<size_t>(index)] = s.value;
        applied.emplace_back(index, &s);
    }
    state->path = input.path;
    if (!plugin->SetChunk(BuildProgramChunk(*state), true))
        throw RenderFailure("the plug-in did not accept the program chunk");

    // Read-back: every value as we set it (the plug-in clamps to each parameter's range), and the path.
    std::optional<ProgramState> taken = ParseProgramChunk(plugin->GetChunk(true));
    if (!taken) throw RenderFailure("the plug-in's program chunk does not have the expected layout");
    if (taken->path != input.path) throw RenderFailure(input.path + ": the plug-in did not take the path");
    for (const auto& [index, s] : applied)
    {
        const double want = state->values[static_cast<size_t>(index)];
        const double got = taken->values[static_cast<size_t>(index)];
        if (std::fabs(got - want) > 1e-9 * std::max(1.0, std::fabs(want)))
        {
            const bool user = s->origin.rfind("--set", 0) == 0;
            throw RenderFailure(s->origin + ": out of range (the plug-in keeps " + FormatValue(got) + ")",
                                user ? 2 : 1);
        }
    }

    // ---- 3. loading, analysis and the audition that proves the clip is in place ----
    const int block = options.block;
    const int64_t loadSteps = (input.frames + 9999) / 10000;
    const int64_t frameSteps = (frameCount + 8) / 2 + 1; // two frames per step, plus the flush
    const int64_t auditionCalls = (clipLength + block - 1) / block + 1;
    const int64_t expectedCalls = loadSteps + frameSteps + 4 + auditionCalls;
    const int64_t callBound = 2 * expectedCalls + 64;

    const int sampleFormat = options.doubleOutput  ? SF_FORMAT_DOUBLE
                             : options.floatOutput ? SF_FORMAT_FLOAT
                                                   : SF_FORMAT_PCM_24;
    OutputFile out(options.output, static_cast<int>(std::lround(rate)), sampleFormat);

    plugin->SetParameter(auditionIndex, 1.0f);
    int64_t calls = 0;
    while (plugin->GetParameter(auditionIndex) > 0.5f)
    {
        CheckInterrupted();
        if (calls >= callBound)
            throw RenderFailure(input.path +
                                ": the plug-in did not take the file (it plays WAV and AIFF files only)");
        session.Process(block);
        ++calls;
        if ((calls & 63) == 0)
            progress.Show("analysing", static_cast<double>(calls) / static_cast<double>(expectedCalls));
    }
    progress.Show("analysing", 1.0);

    // ---- 4. let the start-up fade finish, go to the region start, Play ----
    // The fade is a one-pole ramp of 50 ms advanced once per block: 0.1 x rate blocks take
    // it to within 1e-6 of full level. Short blocks keep this cheap; nothing else moves.
    const int settleFrames = std::min(block, 64);
    const int64_t settleBlocks = static_cast<int64_t>(std::ceil(0.1 * rate));
    for (int64_t k = 0; k < settleBlocks; ++k)
    {
        if ((k & 1023) == 0) CheckInterrupted();
        session.Process(settleFrames);
    }
    plugin->SetParameter(posBeginIndex, 1.0f);
    plugin->SetParameter(posBeginIndex, 0.0f);
    plugin->SetParameter(playIndex, 1.0f);

    // ---- 5. render ----
    std::vector<double> interleaved(static_cast<size_t>(block) * 2);
    int64_t toSkip = kHop;
    int64_t written = 0;
    int64_t clipped = 0;
    while (written < totalFrames)
    {
        CheckInterrupted();
        session.Process(block);
        const double* left = session.Left();
        const double* right = session.Right();
        int first = static_cast<int>(std::min<int64_t>(toSkip, block));
        toSkip -= first;
        const int64_t count = std::min<int64_t>(block - first, totalFrames - written);
        for (int64_t k = 0; k < count; ++k)
        {
            const double l = left[first + k];
            const double r = right[first + k];
            if (!std::isfinite(l) || !std::isfinite(r))
                throw RenderFailure("the plug-in produced non-finite samples");
            if (std::fabs(l) > 1.0) ++clipped;
            if (std::fabs(r) > 1.0) ++clipped;
            interleaved[static_cast<size_t>(2 * k)] = l;
            interleaved[static_cast<size_t>(2 * k + 1)] = r;
        }
        if (count > 0) out.Write(interleaved.data(), count);
        written += count;
        progress.Show("rendering", static_cast<double>(written) / static_cast<double>(totalFrames));
    }
    out.Commit();
    progress.Finish();

    if (clipped > 0 && !options.floatOutput && !options.doubleOutput)
        std::fprintf(
            stderr,
            "zorvelt: %lld samples went over full scale and were clipped (lower the level with --set "
            "Level=..., or write --float)\n",
            static_cast<long long>(clipped));
    return 0;
}

} // namespace

int RunRender(int argc, char** argv)
{
    RenderOptions options;
    try
    {
        options = ParseRenderOptions(argc, argv);
    }
    catch (const OptionError& e)
    {
        std::fprintf(stderr, "zorvelt: %s\n", e.what());
        return 2;
    }
    if (options.help)
    {
        std::fputs(RenderUsage(), stdout);
        return 0;
    }

    gInterrupted = 0;
    auto previous = std::signal(SIGINT, OnInterrupt);
    int code = 1;
    try
    {
        code = Render(options);
    }
    catch (const RenderFailure& e)
    {
        std::fprintf(stderr, "zorvelt: %s\n", e.what());
        code = e.exitCode;
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "zorvelt: %s\n", e.what());
        code = 1;
    }
    std::signal(SIGINT, previous);
    return code;
}

} // namespace zorvelt

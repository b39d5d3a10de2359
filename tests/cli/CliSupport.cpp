/*
 * Starts programs with fork and exec, waits for them and hands back exit code, stdout and stderr;
 * the rest builds and measures audio for the tests. A child's output goes to files named by a tag
 * in the caller's folder, not through pipes, so it can write any amount before the parent reads.
 * Start opens those files and forks, Exec turns the child into the program, and Collect reaps it
 * and only then reads the files. RunProgram, Pipe and Background share these steps under different
 * tags; a second run with the same tag and folder overwrites the first one's files.
 */
#include "cli/CliSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace cli
{

namespace
{

// Folds a wait status into one number as shells do: exit(3) gives 3, death by SIGKILL (9) gives
// 137.
int Status(int status)
{
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// Keys whole "NAME=value" entries by name, so an entry in `extra` replaces the inherited one and a
// later duplicate in `extra` beats an earlier one.
std::vector<std::string> Environment(const std::vector<std::string>& extra)
{
    std::map<std::string, std::string> vars;
    for (char** e = environ; *e; ++e)
    {
        const std::string entry = *e;
        vars[entry.substr(0, entry.find('='))] = entry;
    }
    for (const std::string& entry : extra) vars[entry.substr(0, entry.find('='))] = entry;
    std::vector<std::string> out;
    for (const auto& [name, entry] : vars) out.push_back(entry);
    return out;
}

// In the child: redirect and exec; never returns.
[[noreturn]] void Exec(const Launch& launch, int in, int out, int err)
{
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<std::string> env = Environment(launch.env);
    std::vector<char*> argv, envp;
    // The pointers refer to strings owned by `launch` and `env`, which both outlive the exec call.
    for (const std::string& a : launch.argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    // Returns only on failure, so the next line is reached just when the program could not be
    // started.
    execvpe(argv[0], argv.data(), envp.data());
    // 127 is the shell's code for a command not found. _exit skips the exit handlers and stdio
    // buffers copied from the test process, which exit would run and flush a second time.
    _exit(127);
}

int OpenIn(const Launch& launch)
{
    return open(launch.stdinFile.empty() ? "/dev/null" : launch.stdinFile.c_str(), O_RDONLY);
}

int OpenOut(const fs::path& path)
{
    return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
}

int Start(const Launch& launch, const fs::path& dir, const std::string& tag)
{
    const int in = OpenIn(launch);
    const int out = OpenOut(dir / (tag + "-stdout.txt"));
    const int err = OpenOut(dir / (tag + "-stderr.txt"));
    const pid_t pid = fork();
    // Exec never returns, so the lines below run in the parent alone, which drops its copies of
    // the descriptors.
    if (pid == 0) Exec(launch, in, out, err);
    close(in);
    close(out);
    close(err);
    return pid;
}

RunResult Collect(int pid, const fs::path& dir, const std::string& tag)
{
    int status = 0;
    // Reaping comes before reading: until the program has ended, its files may be incomplete.
    waitpid(pid, &status, 0);
    RunResult r;
    r.exitCode = Status(status);
    r.out = Slurp(dir / (tag + "-stdout.txt"));
    r.err = Slurp(dir / (tag + "-stderr.txt"));
    return r;
}

} // namespace

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string Slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

RunResult RunProgram(const Launch& launch, const fs::path& dir)
{
    return Collect(Start(launch, dir, "run"), dir, "run");
}

RunResult Zorvelt(const std::vector<std::string>& args, const fs::path& dir,
                  const std::vector<std::string>& env)
{
    Launch launch;
    launch.argv.push_back(ZORVELT_TOOL_PATH);
    launch.argv.insert(launch.argv.end(), args.begin(), args.end());
    launch.env = env;
    return RunProgram(launch, dir);
}

// Both programs run at once, so the first can write more than the pipe holds while the second
// drains it. If the pipe cannot be made, the result keeps exit code -1 and *firstExit is left
// untouched.
RunResult Pipe(const Launch& first, const Launch& second, const fs::path& dir, int* firstExit)
{
    int fds[2];
    if (pipe(fds) != 0) return {};
    const int in = OpenIn(first);
    const int err1 = OpenOut(dir / "first-stderr.txt");
    const pid_t a = fork();
    if (a == 0)
    {
        // With its own read end open, the first program would never get SIGPIPE when the second
        // quits early; it would block on a full pipe.
        close(fds[0]);
        Exec(first, in, fds[1], err1);
    }
    close(in);
    close(err1);
    // Must come before the second fork: a write end still open in the parent or inherited by the
    // second child would keep the second program from ever seeing end of input.
    close(fds[1]);
    const int out2 = OpenOut(dir / "second-stdout.txt");
    const int err2 = OpenOut(dir / "second-stderr.txt");
    const pid_t b = fork();
    if (b == 0) Exec(second, fds[0], out2, err2);
    close(fds[0]);
    close(out2);
    close(err2);
    int status = 0;
    waitpid(a, &status, 0);
    if (firstExit) *firstExit = Status(status);
    return Collect(b, dir, "second");
}

Background::Background(const Launch& launch, const fs::path& dir) : mDir(dir)
{
    mPid = Start(launch, dir, "background");
}

Background::~Background()
{
    // Kills and reaps a program nobody waited for, so neither a running process nor a zombie
    // outlives the object.
    if (!mWaited && mPid > 0)
    {
        kill(mPid, SIGKILL);
        Wait();
    }
}

void Background::Signal(int sig)
{
    // The guard matters because kill with pid -1 would signal every process the user may signal.
    if (mPid > 0) kill(mPid, sig);
}

// Polls without blocking. The call that finds the program ended also reaps it, and a status can be
// fetched only once, so the result is stored here for Wait to return.
bool Background::Running()
{
    if (mWaited) return false;
    int status = 0;
    const pid_t done = waitpid(mPid, &status, WNOHANG);
    if (done != mPid) return true;
    mWaited = true;
    mResult.exitCode = Status(status);
    mResult.out = Slurp(mDir / "background-stdout.txt");
    mResult.err = Slurp(mDir / "background-stderr.txt");
    return false;
}

RunResult Background::Wait()
{
    if (!mWaited)
    {
        mResult = Collect(mPid, mDir, "background");
        mWaited = true;
    }
    return mResult;
}

// Returns an empty Audio, with rate and channels 0, when the file cannot be opened. Samples come
// interleaved: in stereo, frame 3 of channel 1 is at 3 * 2 + 1 = 7.
Audio ReadAudio(const fs::path& path)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) return {};
    std::vector<double> interleaved(static_cast<size_t>(info.frames * info.channels));
    sf_readf_double(file, interleaved.data(), info.frames);
    sf_close(file);
    Audio audio{info.samplerate, info.channels, info.format, {}};
    audio.channel.assign(static_cast<size_t>(info.channels),
                         std::vector<double>(static_cast<size_t>(info.frames)));
    for (sf_count_t f = 0; f < info.frames; ++f)
        for (int c = 0; c < info.channels; ++c)
            audio.channel[static_cast<size_t>(c)][static_cast<size_t>(f)] =
                interleaved[static_cast<size_t>(f * info.channels + c)];
    return audio;
}

double LargestDifference(const Audio& a, const Audio& b)
{
    // Far above any sensible tolerance, so a shape mismatch fails the caller's check. Rate and
    // format are not compared.
    if (a.channels != b.channels || a.Frames() != b.Frames()) return 1e9;
    double worst = 0.0;
    for (size_t c = 0; c < a.channel.size(); ++c)
        for (size_t k = 0; k < a.Frames(); ++k)
            worst = std::max(worst, std::fabs(a.channel[c][k] - b.channel[c][k]));
    return worst;
}

void WriteAudio(const fs::path& path, int format, int rate, const std::vector<std::vector<double>>& channels)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = static_cast<int>(channels.size());
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) return;
    // The first channel sets the length; the others must be at least as long.
    const size_t frames = channels.empty() ? 0 : channels[0].size();
    std::vector<double> interleaved(frames * channels.size());
    for (size_t f = 0; f < frames; ++f)
        for (size_t c = 0; c < channels.size(); ++c) interleaved[f * channels.size() + c] = channels[c][f];
    sf_writef_double(file, interleaved.data(), static_cast<sf_count_t>(frames));
    sf_close(file);
}

} // namespace cli

#include <cmath>
#include <complex>

namespace cli
{

void CliTest::SetUp()
{
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    // Parameterised tests have '/' in their names, which would otherwise make nested folders.
    for (char& c : name)
        if (c == '/') c = '_';
    dir = fs::path(ZORVELT_TEST_WORK_DIR) / "cli" / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
}

fs::path CliTest::Sox(const std::string& name, const std::vector<std::string>& inputs,
                      const std::vector<std::string>& format, const std::vector<std::string>& effects)
{
    const fs::path path = dir / name;
    Launch launch;
    launch.argv = {"sox", "-D", "-R"};
    launch.argv.insert(launch.argv.end(), inputs.begin(), inputs.end());
    launch.argv.insert(launch.argv.end(), format.begin(), format.end());
    // sox's order is fixed: inputs, output options, output file, then effects.
    launch.argv.push_back(path.string());
    launch.argv.insert(launch.argv.end(), effects.begin(), effects.end());
    const RunResult r = RunProgram(launch, dir);
    EXPECT_EQ(r.exitCode, 0) << name << ": " << r.err;
    return path;
}

void ExpectOneLineError(const RunResult& result)
{
    EXPECT_NE(result.exitCode, 0);
    EXPECT_EQ(result.err.rfind("zorvelt: ", 0), 0u) << result.err;
    // Stops here on empty text, since size() - 1 below would wrap around.
    ASSERT_FALSE(result.err.empty());
    // The first newline must be the last character, which rules out both a second line and a
    // missing line end.
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
}

// A sine of amplitude A puts A/2 times the summed window weights in the bin at its frequency,
// hence the factor 2 and the division by `weight`. The range needs at least two samples, as the
// window's first weight is 0, and must lie inside x.
double ToneAmplitude(const std::vector<double>& x, size_t begin, size_t end, double hz, double rate)
{
    constexpr double kPi = 3.14159265358979323846;
    std::complex<double> sum = 0.0;
    double weight = 0.0;
    const size_t n = end - begin;
    for (size_t k = 0; k < n; ++k)
    {
        const double w = 0.5 - 0.5 * std::cos(2.0 * kPi * static_cast<double>(k) / static_cast<double>(n));
        const double phase = -2.0 * kPi * hz * static_cast<double>(begin + k) / rate;
        sum += w * x[begin + k] * std::complex<double>(std::cos(phase), std::sin(phase));
        weight += w;
    }
    return 2.0 * std::abs(sum) / weight;
}

} // namespace cli

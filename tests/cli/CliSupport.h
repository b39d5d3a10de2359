#pragma once
// Running the built zorvelt tool, sox and the like as a user runs them (an argument
// vector, no shell), and reading their audio back with libsndfile.

#include <sndfile.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace cli
{

namespace fs = std::filesystem;

struct RunResult
{
    int exitCode = -1; // the exit status, or 128 + the signal that ended it
    std::string out;
    std::string err;
};

struct Launch
{
    std::vector<std::string> argv;
    std::vector<std::string> env; // "NAME=value" added to (or replacing in) the environment
    fs::path stdinFile;           // empty: /dev/null
};

// Runs a program to its end; stdout and stderr are captured through files in `dir`.
RunResult RunProgram(const Launch& launch, const fs::path& dir);
// The built tool with these arguments.
RunResult Zorvelt(const std::vector<std::string>& args, const fs::path& dir,
                  const std::vector<std::string>& env = {});

// `first | second`: both run to their ends; the second's result, the first's exit code.
RunResult Pipe(const Launch& first, const Launch& second, const fs::path& dir, int* firstExit);

// A program started in the background, for interrupting it.
class Background
{
public:
    Background(const Launch& launch, const fs::path& dir);
    ~Background();
    void Signal(int sig);
    RunResult Wait();
    bool Running();

private:
    int mPid = -1;
    fs::path mDir;
    bool mWaited = false;
    RunResult mResult;
};

struct Audio
{
    int rate = 0;
    int channels = 0;
    int format = 0;
    std::vector<std::vector<double>> channel; // de-interleaved
    size_t Frames() const { return channel.empty() ? 0 : channel[0].size(); }
};

Audio ReadAudio(const fs::path& path);
// Largest difference of two sample by sample; huge when their shapes differ.
double LargestDifference(const Audio& a, const Audio& b);
// Writes de-interleaved channels with libsndfile.
void WriteAudio(const fs::path& path, int format, int rate, const std::vector<std::vector<double>>& channels);

std::string Slurp(const fs::path& path);

} // namespace cli

#include <gtest/gtest.h>

namespace cli
{

// One work folder per test, and fixtures written by sox (with dither off, so they
// hold exactly the tones asked for).
class CliTest : public ::testing::Test
{
protected:
    void SetUp() override;

    // `inputs` (files or -n, with their format options), the output's format, then the effects.
    fs::path Sox(const std::string& name, const std::vector<std::string>& inputs,
                 const std::vector<std::string>& format, const std::vector<std::string>& effects);
    RunResult Render(const std::vector<std::string>& args, const std::vector<std::string>& env = {})
    {
        std::vector<std::string> all{"render"};
        all.insert(all.end(), args.begin(), args.end());
        return Zorvelt(all, dir, env);
    }

    fs::path dir;
};

// One line on stderr, "zorvelt: " in front, nothing else.
void ExpectOneLineError(const RunResult& result);

// Amplitude of the sinusoid at `hz` in x[begin, end): Hann-windowed single-bin DFT.
double ToneAmplitude(const std::vector<double>& x, size_t begin, size_t end, double hz, double rate);

} // namespace cli

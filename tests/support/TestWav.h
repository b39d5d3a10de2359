#pragma once
// Test files on disk: a small WAV writer (16-bit PCM or 32-bit float, any channel count)
// and a per-suite scratch folder. The reader under test is our own; these files are
// written independently of it, byte by byte.

#include <cstdint>
#include <string>
#include <vector>

namespace testwav
{

enum class Encoding
{
    kPcm16,
    kFloat32,
    kFloat64, // exact for any double
};

// Interleaved samples (frames x channels), values in [-1, 1] for PCM. False when the
// file could not be written.
bool Write(const std::string& path, const std::vector<double>& interleaved, int channels, int sampleRate,
           Encoding encoding = Encoding::kPcm16);

// A deterministic test signal: a sine per channel (440 Hz and 660 Hz) with a little noise,
// at amplitude 0.5, interleaved.
std::vector<double> Signal(int64_t frames, int channels, int sampleRate, uint32_t seed = 1u);

// Write(path, Signal(frames, channels, sampleRate, seed), ...) made piece by piece, for
// files too long to hold in memory. False when the file could not be written or its
// data would not fit a WAV file.
bool WriteSignal(const std::string& path, int64_t frames, int channels, int sampleRate,
                 Encoding encoding = Encoding::kPcm16, uint32_t seed = 1u);

// The folder <root>/<suite>/<running test's name>, created when missing; ends without a
// slash. One folder per test, as CTest runs the tests of a suite in parallel processes.
std::string WorkDir(const char* root, const char* suite);

} // namespace testwav

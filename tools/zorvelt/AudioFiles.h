#pragma once
// The audio files of `zorvelt render`, read and written with libsndfile: what an
// input holds and whether the plug-in reads it as it is, the temporary WAV copy of
// an input the plug-in does not read, and the output in the format its extension names.

#include "tools/zorvelt/Failure.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace zorvelt
{

struct InputInfo
{
    std::string path; // absolute
    int64_t frames = 0;
    int rate = 0;
    int channels = 0;
    int format = 0;      // libsndfile's format word
    bool direct = false; // a WAV or AIFF encoding the plug-in's own reader takes
    std::string kind;    // "FLAC", "WAV", ... for messages
};

// Throws Failure when the path is not a regular file libsndfile reads, or holds no frames.
InputInfo InspectInput(const std::string& path);

// Copies frames [first, first + count) of the input into a new WAV file at `wavPath`, then
// `pad` frames of silence (the samples exactly as decoded: integer encodings as integers of
// the same or the next larger WAV size, everything else as 32-bit or 64-bit float). `progress` is called
// between pieces with the fraction done; when it returns false the copy stops and
// Failure("interrupted") is thrown with the exit status of the signal that stopped it.
void CopyToWav(const InputInfo& input, int64_t first, int64_t count, int64_t pad, const std::string& wavPath,
               const std::function<bool(double)>& progress);

// The output encoding chosen by the file's extension and the sample options.
struct OutputFormat
{
    int format = 0;      // libsndfile's format word (float WAV: SF_FORMAT_WAV with FLOAT or DOUBLE)
    std::string name;    // "24-bit WAV", "Ogg Vorbis", ...
    bool integer = true; // samples above full scale are clipped
    bool rf64 = false;   // a .wav past 4 GB, written as RF64
    double bytes = 0.0;  // of the samples, for the length it was chosen for; 0 when compressed
};

// The extensions the tool writes, for messages: ".wav, .aif, ... or .rf64".
const char* WritableExtensions();
// `bits` 0 for the default; `sampleFloat` 32 or 64 for float samples, else 0. Throws
// Failure (exit code 2) for an extension the tool cannot write or a size the format lacks.
OutputFormat OutputFormatFor(const std::string& path, int bits, int sampleFloat);
// The same for an output of about `expectedFrames`: a .wav whose samples would pass 4 GB is
// written as RF64 (as libsndfile writes that format: a WAV with 64-bit sizes).
OutputFormat OutputFormatFor(const std::string& path, int bits, int sampleFloat, double expectedFrames);

// The rendered file: written under a hidden temporary name (or, for standard output, a FIFO
// or a character device, into `streamTemp`) and put in place (or copied into the stream) by
// Commit. Counts the peak and the samples above
// full scale as they are written.
class OutputFile
{
public:
    // path "-" is standard output, written as WAV once complete from `streamTemp`; so is a
    // FIFO or a character device (IsStreamOutput), in the format its name says.
    OutputFile(const std::string& path, const OutputFormat& format, int rate, const std::string& streamTemp);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Interleaved stereo frames.
    void Write(const double* interleaved, int64_t frames);
    void Commit();

    int64_t Frames() const { return mFrames; }
    double Peak() const { return mPeak; }
    int64_t Over() const { return mOver; }
    bool Rf64() const { return mRf64; }

private:
    class FloatWav;
    std::string mPath;
    std::string mTemp;
    bool mToStdout = false;
    bool mToStream = false;
    bool mRf64 = false;
    void* mFile = nullptr; // SNDFILE*, for every format but float WAV
    std::unique_ptr<FloatWav> mFloatWav;
    int64_t mFrames = 0;
    double mPeak = 0.0;
    int64_t mOver = 0;
};

} // namespace zorvelt

/*
 * Reads source audio through libsndfile and writes the finished stereo output, choosing formats
 * and turning failures into thrown Failure objects. An input is first inspected, which also
 * decides whether the plug-in can read it directly; a range of it can be copied to a WAV with
 * silence appended. For output, a path and sample options become an OutputFormat, which an
 * OutputFile then uses to fill a temporary file. The result reaches its destination in Commit, so
 * an OutputFile destroyed before that delivers nothing. Float WAV goes through the local FloatWav
 * writer, the other formats through libsndfile.
 */
#include "tools/zorvelt/AudioFiles.h"

#include "tools/zorvelt/Platform.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>

namespace zorvelt
{

namespace
{

namespace fs = std::filesystem;

// Works byte by byte, so ".WAV" becomes ".wav" and matches the extension table.
std::string Lower(std::string text)
{
    // The inner cast is required: std::tolower has undefined behaviour for a negative char, which
    // a non-ASCII byte in a file name can be.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Asks libsndfile for the container's name, with the sample encoding masked off. When the lookup
// fails, the plain word "audio" is used instead.
std::string KindOf(int format)
{
    SF_FORMAT_INFO info{};
    info.format = format & SF_FORMAT_TYPEMASK;
    // This command needs no open file, hence the null handle, and returns 0 on success.
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) == 0 && info.name)
    {
        std::string name = info.name;
        // "WAV (Microsoft)" -> "WAV"
        const size_t paren = name.find(" (");
        return paren == std::string::npos ? name : name.substr(0, paren);
    }
    return "audio";
}

// The first twelve bytes: the container the plug-in's own reader walks.
bool HasHeader(const std::string& path, const char* riff, const char* form)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    unsigned char head[12] = {};
    const size_t n = std::fread(head, 1, sizeof head, file);
    std::fclose(file);
    return n == sizeof head && std::memcmp(head, riff, 4) == 0 && std::memcmp(head + 8, form, 4) == 0;
}

// Checks libsndfile's verdict and the raw header, because one libsndfile type covers several
// layouts. A big-endian RIFX file, for example, is also reported as WAV but does not start with
// "RIFF".
bool PluginReads(const std::string& path, int format)
{
    const int major = format & SF_FORMAT_TYPEMASK;
    const int sub = format & SF_FORMAT_SUBMASK;
    if ((major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX) && HasHeader(path, "RIFF", "WAVE"))
        return sub == SF_FORMAT_PCM_U8 || sub == SF_FORMAT_PCM_16 || sub == SF_FORMAT_PCM_24 ||
               sub == SF_FORMAT_PCM_32 || sub == SF_FORMAT_FLOAT || sub == SF_FORMAT_DOUBLE;
    // Requiring the form "AIFF" turns away AIFC files, which libsndfile reports under the same
    // major type. Float samples are therefore not listed here.
    if (major == SF_FORMAT_AIFF && HasHeader(path, "FORM", "AIFF"))
        return sub == SF_FORMAT_PCM_S8 || sub == SF_FORMAT_PCM_16 || sub == SF_FORMAT_PCM_24 ||
               sub == SF_FORMAT_PCM_32;
    return false;
}

// The caller passes a zeroed SF_INFO, as libsndfile requires for reading, and must close the
// returned handle with sf_close. Failure is thrown instead of returning null.
SNDFILE* OpenForReading(const std::string& path, SF_INFO* info)
{
    struct stat st
    {
    };
    // stat follows symbolic links, so a link to a regular file passes the checks below.
    if (::stat(path.c_str(), &st) != 0) throw Failure(path + ": " + std::strerror(errno));
    if (S_ISDIR(st.st_mode)) throw Failure(path + ": is a folder, not an audio file");
    // A FIFO or a device could block the open, and the plug-in refuses them anyway.
    if (!S_ISREG(st.st_mode)) throw Failure(path + ": not a regular file");
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, info);
    // There is no handle after a failed open, so the reason is fetched with a null one.
    if (!file) throw Failure(path + ": not an audio file libsndfile reads (" + sf_strerror(nullptr) + ")");
    return file;
}

// One row ties a file name extension to a libsndfile container and the sample types offered for
// it. An empty bits list together with floats false marks a format with a fixed encoding.
struct Extension
{
    const char* extension;
    int major;
    const char* name;
    std::vector<int> bits; // integer sizes; empty: none to choose
    bool floats;           // 32- and 64-bit float samples
};

// Extensions are written in lower case with their dot, since the lookup compares them with a
// lowered path extension. A new container also needs checking in IntegerSubtype and SampleBytes,
// which treat some containers specially.
const Extension kExtensions[] = {
    {".wav", SF_FORMAT_WAV, "WAV", {8, 16, 24, 32}, true},
    {".aif", SF_FORMAT_AIFF, "AIFF", {8, 16, 24, 32}, true},
    {".aiff", SF_FORMAT_AIFF, "AIFF", {8, 16, 24, 32}, true},
    {".flac", SF_FORMAT_FLAC, "FLAC", {8, 16, 24}, false},
    {".ogg", SF_FORMAT_OGG, "Ogg Vorbis", {}, false},
    {".caf", SF_FORMAT_CAF, "CAF", {8, 16, 24, 32}, true},
    {".w64", SF_FORMAT_W64, "W64", {8, 16, 24, 32}, true},
    {".rf64", SF_FORMAT_RF64, "RF64", {8, 16, 24, 32}, true},
};

// RIFF sizes are 32 bits: a WAV of more bytes than this is written as RF64.
constexpr double kMaxWavBytes = 4294967295.0 - 65536.0;

// Bytes of a stereo file's samples; 0 for the compressed formats, whose size is not known before.
double SampleBytes(int format, double frames)
{
    const int major = format & SF_FORMAT_TYPEMASK;
    if (major == SF_FORMAT_FLAC || major == SF_FORMAT_OGG) return 0.0;
    // Three bytes stands for 24-bit PCM, which reaches the default branch below. One second at
    // 48000 Hz is then 48000 * 2 * 3 = 288000 bytes.
    int bytes = 3;
    switch (format & SF_FORMAT_SUBMASK)
    {
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_S8:
        bytes = 1;
        break;
    case SF_FORMAT_PCM_16:
        bytes = 2;
        break;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
        bytes = 4;
        break;
    case SF_FORMAT_DOUBLE:
        bytes = 8;
        break;
    default:
        break;
    }
    return frames * 2.0 * bytes;
}

// 8-bit samples are unsigned in WAV, W64 and RF64 but signed in AIFF, CAF and FLAC. The caller has
// already checked bits against the table, so the default branch serves 24.
int IntegerSubtype(int major, int bits)
{
    switch (bits)
    {
    case 8:
        return major == SF_FORMAT_WAV || major == SF_FORMAT_W64 || major == SF_FORMAT_RF64 ? SF_FORMAT_PCM_U8
                                                                                           : SF_FORMAT_PCM_S8;
    case 16:
        return SF_FORMAT_PCM_16;
    case 32:
        return SF_FORMAT_PCM_32;
    default:
        return SF_FORMAT_PCM_24;
    }
}

// Joins the sizes for an error message: {8, 16, 24} gives "8, 16 or 24".
std::string BitList(const std::vector<int>& bits)
{
    std::string text;
    for (size_t i = 0; i < bits.size(); ++i)
    {
        if (i > 0) text += i + 1 == bits.size() ? " or " : ", ";
        text += std::to_string(bits[i]);
    }
    return text;
}

} // namespace

// Float WAV written by the tool itself: libsndfile leaves out the format chunk's
// extension size, which every format but integer PCM must carry (a reader such as sox
// warns about the header then). Format chunk of 18 bytes (IEEE float, the extension size
// 0), a fact chunk with the frame count, the samples; the sizes are filled in at the end.
class OutputFile::FloatWav
{
public:
    // Opens the file and writes the whole header at once, so samples can follow directly. bits is
    // 32 or 64, giving 4 or 8 bytes per sample.
    FloatWav(const std::string& path, int rate, int bits) : mBytes(bits / 8)
    {
        mFile = std::fopen(path.c_str(), "wb");
        if (!mFile) throw Failure("cannot write " + path + ": " + std::strerror(errno));
        Header(rate);
    }
    // Closes a file that Close has not finished, for instance after a failed write. The header
    // sizes then stay zero.
    ~FloatWav()
    {
        if (mFile) std::fclose(mFile);
    }
    FloatWav(const FloatWav&) = delete;
    FloatWav& operator=(const FloatWav&) = delete;

    // Converts the block into one byte buffer and writes it with a single call. interleaved holds
    // 2 * frames values; doubles are copied in host byte order too.
    bool Write(const double* interleaved, int64_t frames)
    {
        std::vector<unsigned char> bytes(static_cast<size_t>(2 * frames * mBytes));
        unsigned char* at = bytes.data();
        for (int64_t k = 0; k < 2 * frames; ++k)
        {
            if (mBytes == 4)
            {
                const float value = static_cast<float>(interleaved[k]);
                std::memcpy(at, &value, 4); // x86 and ARM hosts: little-endian like the file
            }
            else
                std::memcpy(at, &interleaved[k], 8);
            at += mBytes;
        }
        mFrames += frames;
        return std::fwrite(bytes.data(), 1, bytes.size(), mFile) == bytes.size();
    }

    // Goes back to fill in the three sizes, so the file must be seekable. Call it once, after the
    // last Write; mFile is null afterwards.
    bool Close()
    {
        const uint64_t data = static_cast<uint64_t>(mFrames) * 2 * static_cast<uint64_t>(mBytes);
        // The RIFF size counts everything after its own first 8 bytes, here data + 50, and must
        // fit 32 bits. With 32-bit samples, at 8 bytes a frame, the largest count is 536870905
        // frames. The test comes before the casts, which would otherwise cut the sizes short.
        bool ok = data + kHeaderBytes - 8 <= 0xFFFFFFFFull;
        ok = ok && std::fseek(mFile, 4, SEEK_SET) == 0 && U32(static_cast<uint32_t>(data + kHeaderBytes - 8));
        ok = ok && std::fseek(mFile, kFactAt, SEEK_SET) == 0 && U32(static_cast<uint32_t>(mFrames));
        ok = ok && std::fseek(mFile, kHeaderBytes - 4, SEEK_SET) == 0 && U32(static_cast<uint32_t>(data));
        // fclose stands on the left so that it runs even when an earlier step failed. Its own
        // result counts as well, because buffered samples may reach the disk only now.
        ok = std::fclose(mFile) == 0 && ok;
        mFile = nullptr;
        return ok;
    }

private:
    // Offset of the frame count: RIFF header 12, format chunk header 8 and body 18, fact chunk
    // header 8, together 46.
    static constexpr long kFactAt = 12 + 8 + 18 + 8;
    // Adds the 4-byte frame count and the 8-byte data chunk header, so samples start at byte 58
    // and the data size sits at byte 54. Any change to Header must be matched in both constants.
    static constexpr long kHeaderBytes = kFactAt + 4 + 8;

    // Writes the lowest byte first whatever the host's byte order: 50 becomes the bytes 50, 0, 0,
    // 0.
    bool U32(uint32_t v)
    {
        const unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                    static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
        return std::fwrite(b, 1, 4, mFile) == 4;
    }
    bool U16(uint32_t v)
    {
        const unsigned char b[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
        return std::fwrite(b, 1, 2, mFile) == 2;
    }
    void Header(int rate)
    {
        // Bytes per stereo frame: 8 for 32-bit samples, 16 for 64-bit. At 48000 Hz the byte rate
        // below is then 384000 or 768000.
        const uint32_t block = 2 * static_cast<uint32_t>(mBytes);
        std::fwrite("RIFF", 1, 4, mFile);
        U32(0);
        std::fwrite("WAVEfmt ", 1, 8, mFile);
        U32(18);
        U16(3); // IEEE float
        U16(2);
        U32(static_cast<uint32_t>(rate));
        U32(static_cast<uint32_t>(rate) * block);
        U16(block);
        U16(8 * static_cast<uint32_t>(mBytes));
        U16(0); // extension size
        std::fwrite("fact", 1, 4, mFile);
        U32(4);
        U32(0);
        std::fwrite("data", 1, 4, mFile);
        U32(0);
    }

    std::FILE* mFile = nullptr;
    int mBytes;
    int64_t mFrames = 0;
};

// Opens the file just to read its properties and closes it again, so no handle outlives the call.
// Empty input and non-positive rates or channel counts are refused, so callers can divide by these
// values.
InputInfo InspectInput(const std::string& given)
{
    SF_INFO info{};
    SNDFILE* file = OpenForReading(given, &info);
    sf_close(file);
    if (info.frames <= 0) throw Failure(given + ": holds no audio frames");
    if (info.samplerate <= 0) throw Failure(given + ": has no sample rate");
    if (info.channels <= 0) throw Failure(given + ": has no channels");

    std::error_code ec;
    const fs::path absolute = fs::absolute(given, ec);
    if (ec) throw Failure(given + ": " + ec.message());
    InputInfo input;
    // An absolute path keeps its meaning if the working directory changes later. The normalisation
    // is purely textual and does not resolve symbolic links.
    input.path = absolute.lexically_normal().string();
    input.frames = info.frames;
    input.rate = info.samplerate;
    input.channels = info.channels;
    input.format = info.format;
    input.direct = PluginReads(input.path, info.format);
    input.kind = KindOf(info.format);
    return input;
}

// Copies count frames starting at frame first, then adds pad frames of silence, keeping the sample
// rate and channel count. progress is asked before each piece and stops the copy by returning
// false. wavPath is not deleted on failure, so a partial file is the caller's to remove.
void CopyToWav(const InputInfo& input, int64_t first, int64_t count, int64_t pad, const std::string& wavPath,
               const std::function<bool(double)>& progress)
{
    SF_INFO inInfo{};
    SNDFILE* in = OpenForReading(input.path, &inInfo);
    const int sub = inInfo.format & SF_FORMAT_SUBMASK;
    int outSub = SF_FORMAT_FLOAT;
    bool integer = true;
    // Picks an output size that loses nothing: 8-bit samples fit in 16 bits, and 20-bit ALAC fits
    // in 24.
    switch (sub)
    {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_16:
        outSub = SF_FORMAT_PCM_16;
        break;
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_ALAC_16:
    case SF_FORMAT_ALAC_20:
    case SF_FORMAT_ALAC_24:
        outSub = SF_FORMAT_PCM_24;
        break;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_ALAC_32:
        outSub = SF_FORMAT_PCM_32;
        break;
    case SF_FORMAT_DOUBLE:
        outSub = SF_FORMAT_DOUBLE;
        integer = false;
        break;
    default: // float and every compressed encoding: the decoder's float samples as they are
        outSub = SF_FORMAT_FLOAT;
        integer = false;
        break;
    }

    SF_INFO outInfo{};
    outInfo.samplerate = inInfo.samplerate;
    outInfo.channels = inInfo.channels;
    outInfo.format = SF_FORMAT_WAV | outSub;
    SNDFILE* out = sf_open(wavPath.c_str(), SFM_WRITE, &outInfo);
    if (!out)
    {
        sf_close(in);
        throw Failure("cannot write the temporary copy " + wavPath + ": " + sf_strerror(nullptr));
    }
    // Integers are read and written as full-scale 32-bit integers, so every value passes
    // unchanged into the same or a larger size; float samples pass as the decoder gives them.
    std::string error;
    // Errors from here on are collected in a string rather than thrown, so that both handles are
    // closed in one place below.
    if (first > 0 && sf_seek(in, first, SEEK_SET) < 0)
        error = input.path + ": cannot seek to frame " + std::to_string(first);
    const int64_t piece = 16384;
    std::vector<int> ints(static_cast<size_t>(piece * inInfo.channels));
    std::vector<double> doubles(static_cast<size_t>(piece * inInfo.channels));
    int64_t left = count;
    bool stopped = false;
    while (error.empty() && left > 0)
    {
        // The fraction describes work already done. For count 40000 the calls get 0, 0.4096 and
        // 0.8192; 1.0 is not reported. A count of zero skips the loop and with it the division.
        stopped = !progress(static_cast<double>(count - left) / static_cast<double>(count));
        if (stopped) break;
        const int64_t want = std::min(left, piece);
        const sf_count_t got =
            integer ? sf_readf_int(in, ints.data(), want) : sf_readf_double(in, doubles.data(), want);
        if (got <= 0)
        {
            error = input.path + ": the file ends before its stated length";
            break;
        }
        const sf_count_t put =
            integer ? sf_writef_int(out, ints.data(), got) : sf_writef_double(out, doubles.data(), got);
        if (put != got) error = "cannot write the temporary copy " + wavPath + ": " + sf_strerror(out);
        // Subtracts what was really read, so a short read just leads to another round.
        left -= got;
    }
    // The buffers still hold audio from the last piece and must be cleared before they serve as
    // silence.
    std::fill(ints.begin(), ints.end(), 0);
    std::fill(doubles.begin(), doubles.end(), 0.0);
    for (int64_t silent = pad; error.empty() && !stopped && silent > 0;)
    {
        const int64_t n = std::min(silent, piece);
        const sf_count_t put =
            integer ? sf_writef_int(out, ints.data(), n) : sf_writef_double(out, doubles.data(), n);
        if (put != n) error = "cannot write the temporary copy " + wavPath + ": " + sf_strerror(out);
        silent -= n;
    }
    sf_close(in);
    // Closing completes the WAV header, so its result is kept and reported if nothing failed
    // earlier.
    const int closed = sf_close(out);
    // The status follows the shell convention of 128 plus the signal number, such as 130 for
    // SIGINT.
    if (stopped) throw Failure("interrupted", 128 + InterruptSignal());
    if (!error.empty()) throw Failure(error);
    if (closed != 0)
        throw Failure("cannot write the temporary copy " + wavPath + ": " + sf_error_number(closed));
}

const char* WritableExtensions()
{
    return ".wav, .aif, .aiff, .flac, .ogg, .caf, .w64 or .rf64";
}

// Resolves the format as the shorter overload does, then swaps WAV for RF64 if the expected
// samples are too large. At 24 bits, 6 bytes a frame, the switch comes above about 715.8 million
// frames, roughly 4.1 hours at 48 kHz. The name still says WAV.
OutputFormat OutputFormatFor(const std::string& path, int bits, int sampleFloat, double expectedFrames)
{
    OutputFormat out = OutputFormatFor(path, bits, sampleFloat);
    if ((out.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV &&
        SampleBytes(out.format, expectedFrames) > kMaxWavBytes)
    {
        // Only the container bits are replaced, so the sample encoding, and with it the byte
        // count, stays the same.
        out.format = (out.format & ~SF_FORMAT_TYPEMASK) | SF_FORMAT_RF64;
        out.rf64 = true;
    }
    out.bytes = SampleBytes(out.format, expectedFrames);
    return out;
}

// sampleFloat is 0 for none, 32 or 64, and takes precedence over bits. A bits value of 0 means no
// choice was made. Requests the container cannot meet throw Failure with status 2.
OutputFormat OutputFormatFor(const std::string& path, int bits, int sampleFloat)
{
    const std::string name = fs::path(path).filename().string();
    // A lone "-" means standard output, which has no extension and is written as WAV.
    std::string extension = path == "-" ? ".wav" : Lower(fs::path(path).extension().string());
    const Extension* found = nullptr;
    for (const Extension& e : kExtensions)
        if (extension == e.extension) found = &e;
    if (!found)
    {
        const std::string what = extension.empty() ? "a file without an extension" : extension + " files";
        throw Failure(name + ": cannot write " + what + "; the output can be " + WritableExtensions(), 2);
    }

    OutputFormat out;
    if (sampleFloat != 0)
    {
        if (!found->floats)
            throw Failure(std::string(sampleFloat == 64 ? "--double" : "--float") + ": " + found->name +
                              " holds no float samples (write .wav, .aif or .caf)",
                          2);
        out.format = found->major | (sampleFloat == 64 ? SF_FORMAT_DOUBLE : SF_FORMAT_FLOAT);
        out.name = std::to_string(sampleFloat) + "-bit float " + found->name;
        out.integer = false;
        return out;
    }
    if (found->bits.empty())
    {
        if (bits != 0)
            throw Failure(std::string("--bits: ") + found->name + " has no sample size to choose", 2);
        out.format = found->major | SF_FORMAT_VORBIS;
        out.name = found->name;
        out.integer = false;
        return out;
    }
    // Without a requested size integer formats get 24 bits, which every table row with integer
    // sizes offers.
    const int chosen = bits == 0 ? 24 : bits;
    if (std::find(found->bits.begin(), found->bits.end(), chosen) == found->bits.end())
        throw Failure("--bits: " + std::string(found->name) + " holds " + BitList(found->bits) + " bits", 2);
    out.format = found->major | IntegerSubtype(found->major, chosen);
    out.name = std::to_string(chosen) + "-bit " + found->name;
    return out;
}

// Prepares a temporary file and opens a writer on it; path itself is not opened for writing here.
// Standard output and streams use the caller's streamTemp, since the writers need to seek back
// into the header.
OutputFile::OutputFile(const std::string& path, const OutputFormat& format, int rate,
                       const std::string& streamTemp)
    : mPath(path), mToStdout(path == "-"), mToStream(!mToStdout && IsStreamOutput(path)), mRf64(format.rf64)
{
    std::error_code ec;
    // With the error code overload a path that does not exist yet gives false instead of an
    // exception.
    if (!mToStdout && fs::is_directory(path, ec)) throw Failure(path + ": is a folder");
    if (mToStdout || mToStream)
        mTemp = streamTemp;
    else
    {
        std::string error;
        mTemp = MakeHiddenSibling(path, &error);
        if (mTemp.empty()) throw Failure("cannot write " + path + ": " + error);
    }
    // Float samples in other containers, RF64 included, take the libsndfile route below.
    if ((format.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV && !format.integer)
    {
        try
        {
            mFloatWav = std::make_unique<FloatWav>(
                mTemp, rate, (format.format & SF_FORMAT_SUBMASK) == SF_FORMAT_DOUBLE ? 64 : 32);
        }
        catch (...)
        {
            // A constructor that throws gets no destructor call for its object, so each failure
            // path from here discards the temporary itself.
            DiscardFile(mTemp);
            throw;
        }
        return;
    }
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = format.format;
    // Tests the combination of format, rate and channels before opening, so an unsupported rate is
    // reported with status 2 rather than as a write error.
    if (!sf_format_check(&info))
    {
        DiscardFile(mTemp);
        throw Failure("cannot write " + format.name + " at " + std::to_string(rate) + " Hz", 2);
    }
    SNDFILE* file = sf_open(mTemp.c_str(), SFM_WRITE, &info);
    if (!file)
    {
        DiscardFile(mTemp);
        throw Failure("cannot write " + path + ": " + sf_strerror(nullptr));
    }
    mFile = file;
    // Integer output saturates instead of wrapping round when the plug-in goes over full scale.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

// The writers are closed before the temporary is discarded. A streamTemp is left in place for its
// owner, and after a successful Commit mTemp is empty, so nothing is removed.
OutputFile::~OutputFile()
{
    mFloatWav.reset();
    if (mFile) sf_close(static_cast<SNDFILE*>(mFile));
    if (!mTemp.empty() && !mToStdout && !mToStream) DiscardFile(mTemp);
}

// Measures the samples before any clipping, so the peak can exceed 1.0 even for integer output.
// mOver counts single samples, not frames: the frame (1.2, -1.5) adds 2 and raises the peak to
// 1.5. Exactly 1.0 is not counted, and NaN fails both comparisons.
void OutputFile::Write(const double* interleaved, int64_t frames)
{
    for (int64_t k = 0; k < 2 * frames; ++k)
    {
        const double v = std::fabs(interleaved[k]);
        if (v > mPeak) mPeak = v;
        if (v > 1.0) ++mOver;
    }
    if (mFloatWav)
    {
        if (!mFloatWav->Write(interleaved, frames))
            throw Failure("cannot write " + (mToStdout ? std::string("standard output") : mPath) + ": " +
                          std::strerror(errno));
    }
    else if (sf_writef_double(static_cast<SNDFILE*>(mFile), interleaved, frames) != frames)
        throw Failure("cannot write " + (mToStdout ? std::string("standard output") : mPath) + ": " +
                      sf_strerror(static_cast<SNDFILE*>(mFile)));
    mFrames += frames;
}

// Closes the writer first, so that header sizes and buffered samples are in the temporary before
// it is copied or moved. Call it once, after the last Write, as no writer remains afterwards.
void OutputFile::Commit()
{
    const std::string shown = mToStdout ? std::string("standard output") : mPath;
    if (mFloatWav)
    {
        const bool closed = mFloatWav->Close();
        mFloatWav.reset();
        if (!closed) throw Failure("cannot write " + shown + " (more than 4 GB of WAV, or the disk is full)");
    }
    else
    {
        const int closed = sf_close(static_cast<SNDFILE*>(mFile));
        mFile = nullptr;
        // The handle is gone after sf_close, so the text comes from the returned error number.
        if (closed != 0) throw Failure("cannot write " + shown + ": " + sf_error_number(closed));
    }
    std::string error;
    if (mToStdout)
    {
        if (!CopyFileToStdout(mTemp, &error)) throw Failure("cannot write standard output: " + error);
        return;
    }
    if (mToStream)
    {
        if (!CopyFileToStream(mTemp, mPath, &error)) throw Failure("cannot write " + mPath + ": " + error);
        return;
    }
    if (!CommitFile(mTemp, mPath, &error)) throw Failure("cannot write " + mPath + ": " + error);
    // Clearing the name tells the destructor there is nothing to discard. If CommitFile fails, the
    // name stays set and the temporary is removed.
    mTemp.clear();
}

} // namespace zorvelt

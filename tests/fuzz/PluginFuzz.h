#pragma once
// Shared by the fuzz targets that load the built plug-in binary (the path comes from
// the build, ZORVELT_FUZZ_PLUGIN): the state chunk's byte layout as a host sees it, a
// short test clip in a scratch folder of the process's own, and the checks that abort.

#include "tests/support/ChunkBytes.h"
#include "tools/hosting/VstHost.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <signal.h>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace pluginfuzz
{

using namespace chunkbytes;

// Header, parameters, an empty path and the envelope.
constexpr size_t kSmallestProgram = kPathLengthAt + 4 + kEnvelopeSize;
// Parameters whose stored value may differ after a round trip: the momentary buttons
// (Audition, Zoom In, Zoom Out) and Zoom, which a clip loaded in between may clamp.
constexpr int kVolatileParams[] = {14, 54, 56, 57};

[[noreturn]] inline void Fail(const char* what)
{
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

// Aborts when `got` differs from `expected`, after printing the sizes and the first
// differing byte.
inline void RequireSame(const std::vector<uint8_t>& expected, const std::vector<uint8_t>& got,
                        const char* what)
{
    if (got == expected) return;
    size_t at = 0;
    while (at < expected.size() && at < got.size() && expected[at] == got[at]) ++at;
    std::fprintf(stderr, "%zu bytes, read back %zu; first difference at byte %zu\n", expected.size(),
                 got.size(), at);
    Fail(what);
}

// The state block at `at` (a program chunk's parameters start at kHeaderSize) with the
// volatile parameters zeroed.
inline void ClearVolatile(std::vector<uint8_t>& chunk, size_t at)
{
    for (int index : kVolatileParams) Write(chunk, at + 8 * static_cast<size_t>(index), 0.0);
}

// Removes the scratch folders of processes that are gone (a crash or an abort ends a
// run without the removal at exit).
inline void RemoveStaleScratchFolders(const std::filesystem::path& base)
{
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(base, error))
    {
        const std::string name = entry.path().filename().string();
        const std::string prefix = "zorvelt-fuzz-";
        if (name.rfind(prefix, 0) != 0 || !entry.is_directory(error)) continue;
        const std::string digits = name.substr(prefix.size());
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) continue;
        const long pid = std::strtol(digits.c_str(), nullptr, 10);
        if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) == -1 && errno == ESRCH)
            std::filesystem::remove_all(entry.path(), error);
    }
}

// A folder of this process's own in /dev/shm (else the temporary folder), removed
// with its files at exit (the path is never destroyed, so it outlives the removal).
inline const std::filesystem::path& ScratchFolder()
{
    static const std::filesystem::path* folder = []
    {
        std::filesystem::path base = "/dev/shm";
        std::error_code error;
        if (!std::filesystem::is_directory(base, error)) base = std::filesystem::temp_directory_path();
        RemoveStaleScratchFolders(base);
        auto* own = new std::filesystem::path(base / ("zorvelt-fuzz-" + std::to_string(::getpid())));
        std::filesystem::create_directories(*own, error);
        if (error) Fail("scratch folder not made");
        return own;
    }();
    static const bool removedAtExit = []
    {
        return std::atexit(
                   []
                   {
                       std::error_code ignored;
                       std::filesystem::remove_all(*folder, ignored);
                   }) == 0;
    }();
    (void)removedAtExit;
    return *folder;
}

// A 16-bit stereo 44.1 kHz WAV of two sines.
inline std::string WriteTestClip(const char* name, int frames)
{
    const std::string path = (ScratchFolder() / name).string();
    std::vector<uint8_t> bytes;
    auto put = [&bytes](const void* data, size_t size)
    {
        const auto* p = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + size);
    };
    auto u32 = [&put](uint32_t v) { put(&v, 4); };
    auto u16 = [&put](uint16_t v) { put(&v, 2); };
    const uint32_t dataSize = static_cast<uint32_t>(frames) * 4;
    put("RIFF", 4);
    u32(36 + dataSize);
    put("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(2);
    u32(44100);
    u32(44100 * 4);
    u16(4);
    u16(16);
    put("data", 4);
    u32(dataSize);
    for (int i = 0; i < frames; ++i)
    {
        u16(static_cast<uint16_t>(static_cast<int16_t>(16000 * std::sin(i * 0.0627))));
        u16(static_cast<uint16_t>(static_cast<int16_t>(12000 * std::sin(i * 0.094))));
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) Fail("test clip not written");
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (std::fclose(file) != 0 || !written) Fail("test clip not written");
    return path;
}

// The built plug-in, opened and resumed at 44.1 kHz with the transport stopped. The
// instance lives as long as the process (libFuzzer ends it with exit()).
inline hosting::HostedPlugin& LoadPlugin(int blockSize)
{
    std::string error;
    hosting::HostedPlugin* plugin = hosting::HostedPlugin::Load(ZORVELT_FUZZ_PLUGIN, &error).release();
    if (!plugin)
    {
        std::fprintf(stderr, "%s: %s\n", ZORVELT_FUZZ_PLUGIN, error.c_str());
        Fail("the plug-in loads");
    }
    plugin->Open();
    plugin->SetSampleRate(44100.0);
    plugin->SetBlockSize(blockSize);
    plugin->Resume();
    plugin->SetTransport(hosting::Transport::Stopped);
    return *plugin;
}

} // namespace pluginfuzz

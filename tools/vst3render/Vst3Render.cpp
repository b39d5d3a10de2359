// zorvelt-vst3-render: loads the VST 3 bundle through our host, restores a component state
// (the bytes a host saved), lets the plug-in load and analyse with the transport stopped,
// then starts the host's transport and writes what it plays to a 32-bit float WAV file,
// as a DAW's export of a session from its start does.
//
//   zorvelt-vst3-render [--bundle B] --state FILE [--rate HZ] [--block N] [--seconds S] -o OUT.wav
//
// Exits 0 on success, 1 when the bundle or the state is refused, 2 for a bad command line.

#include "contract/PlayReport.h"
#include "tools/hosting/Vst3Host.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{

void PutLe(std::ofstream& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) out.put(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Interleaved stereo float samples as a WAVE_FORMAT_IEEE_FLOAT file.
bool WriteFloatWav(const std::string& path, const std::vector<float>& interleaved, int rate)
{
    std::ofstream out(path, std::ios::binary);
    if (!out) return false;
    const uint32_t data = static_cast<uint32_t>(interleaved.size() * sizeof(float));
    out.write("RIFF", 4);
    PutLe(out, 36 + data, 4);
    out.write("WAVEfmt ", 8);
    PutLe(out, 16, 4);
    PutLe(out, 3, 2); // IEEE float
    PutLe(out, 2, 2);
    PutLe(out, static_cast<uint32_t>(rate), 4);
    PutLe(out, static_cast<uint32_t>(rate) * 8, 4);
    PutLe(out, 8, 2);
    PutLe(out, 32, 2);
    out.write("data", 4);
    PutLe(out, data, 4);
    for (float sample : interleaved)
    {
        uint32_t bits = 0;
        std::memcpy(&bits, &sample, 4);
        PutLe(out, bits, 4);
    }
    return static_cast<bool>(out);
}

int Usage(const char* why)
{
    std::fprintf(stderr,
                 "zorvelt-vst3-render: %s\nusage: zorvelt-vst3-render [--bundle B] --state FILE "
                 "[--rate HZ] [--block N] [--seconds S] -o OUT.wav\n",
                 why);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::string bundle = ZORVELT_VST3_BUNDLE, statePath, outPath;
    double rate = 48000.0, seconds = 4.0;
    int block = 1024;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (i + 1 >= argc) return Usage(("no value after " + arg).c_str());
        const char* value = argv[++i];
        if (arg == "--bundle")
            bundle = value;
        else if (arg == "--state")
            statePath = value;
        else if (arg == "--rate")
            rate = std::atof(value);
        else if (arg == "--block")
            block = std::atoi(value);
        else if (arg == "--seconds")
            seconds = std::atof(value);
        else if (arg == "-o")
            outPath = value;
        else
            return Usage(("unknown option " + arg).c_str());
    }
    if (statePath.empty() || outPath.empty() || !(rate > 0.0) || block <= 0 || !(seconds > 0.0))
        return Usage("--state, -o, a rate, a block size and seconds are needed");

    std::ifstream in(statePath, std::ios::binary);
    const std::vector<uint8_t> state((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (state.empty()) return Usage("the state file is empty or unreadable");

    std::string error;
    std::unique_ptr<hosting::HostedVst3> plugin = hosting::HostedVst3::Load(bundle, &error);
    if (!plugin)
    {
        std::fprintf(stderr, "zorvelt-vst3-render: %s\n", error.c_str());
        return 1;
    }
    plugin->SetTransport(hosting::HostedVst3::Transport::Stopped);
    if (!plugin->Setup(rate, block) || !plugin->SetState(state))
    {
        std::fprintf(stderr, "zorvelt-vst3-render: the plug-in refused the set-up or the state\n");
        return 1;
    }

    std::vector<float> left(static_cast<size_t>(block)), right(static_cast<size_t>(block));
    float* outputs[2] = {left.data(), right.data()};
    // Stopped until the job has ended, then a second more, as a host runs a loaded session
    // before its export starts (the start-up fade runs on the stopped blocks too).
    PlayReport report;
    for (int call = 0; call < 1000000; ++call)
    {
        plugin->Process(outputs, block);
        if (plugin->QueryPlayReport(&report) && !report.jobBusy) break;
    }
    for (int64_t done = 0; done < static_cast<int64_t>(rate); done += block) plugin->Process(outputs, block);

    plugin->SetTransport(hosting::HostedVst3::Transport::Playing);
    const int64_t frames = static_cast<int64_t>(seconds * rate);
    std::vector<float> interleaved;
    interleaved.reserve(static_cast<size_t>(frames) * 2);
    for (int64_t done = 0; done < frames; done += block)
    {
        plugin->Process(outputs, block);
        for (int64_t i = 0; i < block && done + i < frames; ++i)
        {
            interleaved.push_back(left[static_cast<size_t>(i)]);
            interleaved.push_back(right[static_cast<size_t>(i)]);
        }
    }
    if (!WriteFloatWav(outPath, interleaved, static_cast<int>(rate)))
    {
        std::fprintf(stderr, "zorvelt-vst3-render: cannot write %s\n", outPath.c_str());
        return 1;
    }
    return 0;
}

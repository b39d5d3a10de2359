// A VST 2 instrument that only records what its host answers to getCurrentProcessLevel
// (host opcode 23): a test helper for the optional host checks, never installed. Each
// process call asks for the level and for the transport; each dispatcher call of interest
// asks for the level too. Every change of the answer (for process calls, of the answer or
// of the transport state), per place asked, is appended as one line with a wall-clock
// timestamp to the file ZORVELT_PROBE_LOG names (nothing without it):
//   <unix seconds> pid=<pid> <where> level=<answer> [playing=<0|1|?> frames=<n> call=<n>]
// Once a second of wall time at most, a tally line gives the frames processed since the
// last one, in all and per answer, so a phase that repeats one answer (an export faster than
// real time) still shows in the log:
//   <unix seconds> pid=<pid> tally seconds=<s> frames=<n> level0=<n> ... level4=<n> other=<n>
// On close a line counts the process calls per answer. The output is silence.
//
// Built with ZORVELT_SOUND_PROBE it is "ZorveltSoundProbe" instead, an effect of two inputs
// that passes them through and also logs, with its timestamp, each change of what its input
// holds (a meter for the host checks that time the first sound of a plug-in before it):
//   <unix seconds> pid=<pid> input state=<silent|quiet|sound> peak=<p> frames=<n> call=<n>
// silent: every sample 0; quiet: a peak below kSoundPeak; sound: at or above it.
#include "host/vst2/VstInterface.h"

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#if defined(_WIN32)
#include <process.h>
#define PROBE_EXPORT extern "C" __declspec(dllexport)
#define PROBE_PID() _getpid()
#else
#include <unistd.h>
#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))
#define PROBE_PID() getpid()
#endif

namespace
{

using HostCallback = intptr_t (*)(VstEffectRecord*, int32_t, int32_t, intptr_t, void*, float);

constexpr int kLevels = 6; // 0..4 as the interface numbers them, 5 for any other answer

#ifdef ZORVELT_SOUND_PROBE
constexpr const char* kName = "ZorveltSoundProbe";
constexpr int kInputs = 2;
#else
constexpr const char* kName = "ZorveltLevelProbe";
constexpr int kInputs = 0;
#endif
constexpr float kSoundPeak = 0.001f; // -60 dBFS

struct Probe
{
    VstEffectRecord record{};
    HostCallback host = nullptr;
    std::mutex fileLock;
    // The last answer logged per place: process calls (with the transport state) and dispatcher calls.
    int lastLevel = -2;
    int lastPlaying = -1;
    int lastDispatch[128];
    std::atomic<long long> calls{0};
    std::atomic<long long> callsAt[kLevels] = {};
    // Audio thread only: frames since the last tally line, in all and per answer.
    std::chrono::steady_clock::time_point tallyStart{};
    long long tallyFrames = 0;
    long long tallyFramesAt[kLevels] = {};
    int lastInput = -1; // audio thread only: 0 silent, 1 quiet, 2 sound

    Probe() { std::memset(lastDispatch, 0xff, sizeof lastDispatch); }
};

Probe* Of(VstEffectRecord* effect)
{
    return effect ? static_cast<Probe*>(effect->object) : nullptr;
}

void Log(Probe& probe, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void Log(Probe& probe, const char* fmt, ...)
{
    const char* path = std::getenv("ZORVELT_PROBE_LOG");
    if (!path || !*path) return;
    const double now =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    std::lock_guard<std::mutex> lock(probe.fileLock);
    FILE* file = std::fopen(path, "a");
    if (!file) return;
    std::fprintf(file, "%.6f pid=%d ", now, static_cast<int>(PROBE_PID()));
    va_list args;
    va_start(args, fmt);
    std::vfprintf(file, fmt, args);
    va_end(args);
    std::fputc('\n', file);
    std::fclose(file);
}

int Level(Probe& probe)
{
    if (!probe.host) return -1;
    return static_cast<int>(
        probe.host(&probe.record, vst2::HostOp::GetCurrentProcessLevel, 0, 0, nullptr, 0.0f));
}

// 1 playing, 0 stopped, 2 unknown (no time information or none of its musical fields).
int Playing(Probe& probe)
{
    if (!probe.host) return 2;
    const intptr_t answer =
        probe.host(&probe.record, vst2::HostOp::GetTime, 0, vst2::TimeFlag::kMusicalFields, nullptr, 0.0f);
    const auto* time = reinterpret_cast<const VstTimeRecord*>(answer);
    if (!time || (time->flags & vst2::TimeFlag::kMusicalFields) == 0) return 2;
    return (time->flags & vst2::TimeFlag::TransportPlaying) ? 1 : 0;
}

void Tally(Probe& probe, int slot, int32_t frames)
{
    const auto now = std::chrono::steady_clock::now();
    if (probe.tallyFrames == 0) probe.tallyStart = now;
    probe.tallyFrames += frames > 0 ? frames : 0;
    probe.tallyFramesAt[slot] += frames > 0 ? frames : 0;
    const double seconds = std::chrono::duration<double>(now - probe.tallyStart).count();
    if (seconds < 1.0) return;
    const long long* at = probe.tallyFramesAt;
    Log(probe,
        "tally seconds=%.3f frames=%lld level0=%lld level1=%lld level2=%lld level3=%lld level4=%lld "
        "other=%lld",
        seconds, probe.tallyFrames, at[0], at[1], at[2], at[3], at[4], at[5]);
    probe.tallyFrames = 0;
    for (long long& n : probe.tallyFramesAt) n = 0;
}

// The input copied to the output (silence without one); a change of its state is logged.
void PassInput(Probe& probe, float** inputs, float** outputs, int32_t frames, long long call)
{
    float peak = 0.0f;
    for (int c = 0; c < 2 && outputs; ++c)
    {
        if (!outputs[c] || frames <= 0) continue;
        const float* in = kInputs > c && inputs ? inputs[c] : nullptr;
        for (int32_t i = 0; i < frames; ++i)
        {
            const float x = in ? in[i] : 0.0f;
            const float magnitude = x < 0 ? -x : x;
            peak = magnitude > peak || magnitude != magnitude ? magnitude : peak;
            outputs[c][i] = x;
        }
    }
    if (kInputs == 0) return;
    const int state = peak == 0.0f ? 0 : peak < kSoundPeak ? 1 : 2;
    if (state == probe.lastInput) return;
    probe.lastInput = state;
    static const char* const names[] = {"silent", "quiet", "sound"};
    Log(probe, "input state=%s peak=%g frames=%d call=%lld", names[state], static_cast<double>(peak),
        static_cast<int>(frames), call);
}

void Process(VstEffectRecord* effect, float** inputs, float** outputs, int32_t frames)
{
    Probe* probe = Of(effect);
    if (!probe) return;
    const int level = Level(*probe);
    const int playing = Playing(*probe);
    const long long call = ++probe->calls;
    PassInput(*probe, inputs, outputs, frames, call);
    const int slot = level >= 0 && level < kLevels - 1 ? level : kLevels - 1;
    ++probe->callsAt[slot];
    Tally(*probe, slot, frames);
    if (probe->lastLevel == level && probe->lastPlaying == playing) return;
    probe->lastLevel = level;
    probe->lastPlaying = playing;
    Log(*probe, "process level=%d playing=%s frames=%d call=%lld", level,
        playing == 2 ? "?"
        : playing    ? "1"
                     : "0",
        static_cast<int>(frames), call);
}

void ProcessReplacing(VstEffectRecord* effect, float** inputs, float** outputs, int32_t frames)
{
    Process(effect, inputs, outputs, frames);
}

void SetParameter(VstEffectRecord*, int32_t, float) {}
float GetParameter(VstEffectRecord*, int32_t)
{
    return 0.0f;
}

void CopyText(void* ptr, const char* text, size_t limit)
{
    if (!ptr) return;
    std::strncpy(static_cast<char*>(ptr), text, limit);
    static_cast<char*>(ptr)[limit] = '\0';
}

intptr_t Dispatcher(VstEffectRecord* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float)
{
    Probe* probe = Of(effect);
    if (!probe) return 0;
    // Calls a host makes around playing, from whichever thread it makes them on.
    switch (opcode)
    {
    case vst2::Op::MainsChanged:
    case vst2::Op::SetSampleRate:
    case vst2::Op::SetBlockSize:
    case vst2::Op::StartProcess:
    case vst2::Op::StopProcess:
    case vst2::Op::Idle:
    case vst2::Op::GetChunk:
    case vst2::Op::SetChunk:
    case vst2::Op::ProcessEvents:
    {
        const int level = Level(*probe);
        if (probe->lastDispatch[opcode] != level)
        {
            probe->lastDispatch[opcode] = level;
            Log(*probe, "dispatch opcode=%d value=%ld level=%d", static_cast<int>(opcode),
                static_cast<long>(value), level);
        }
        break;
    }
    default:
        break;
    }
    switch (opcode)
    {
    case vst2::Op::Close:
    {
        long long at[kLevels];
        for (int i = 0; i < kLevels; ++i) at[i] = probe->callsAt[i].load();
        Log(*probe, "close calls=%lld level0=%lld level1=%lld level2=%lld level3=%lld level4=%lld other=%lld",
            probe->calls.load(), at[0], at[1], at[2], at[3], at[4], at[5]);
        delete probe;
        return 1;
    }
    case vst2::Op::GetProgramName:
    case vst2::Op::GetProgramNameIndexed:
        CopyText(ptr, "Probe", vst2::kMaxProgramNameLength);
        return 1;
    case vst2::Op::GetParamName:
        CopyText(ptr, "Unused", vst2::kMaxParamStringLength);
        return 1;
    case vst2::Op::GetParamDisplay:
        CopyText(ptr, "0", vst2::kMaxParamStringLength);
        return 1;
    case vst2::Op::GetParamLabel:
        CopyText(ptr, "", vst2::kMaxParamStringLength);
        return 1;
    case vst2::Op::GetEffectName:
        CopyText(ptr, kName, vst2::kMaxEffectNameLength);
        return 1;
    case vst2::Op::GetVendorString:
        CopyText(ptr, "Veldtrane", vst2::kMaxVendorStringLength);
        return 1;
    case vst2::Op::GetProductString:
        CopyText(ptr, kName, vst2::kMaxProductStringLength);
        return 1;
    case vst2::Op::GetVendorVersion:
        return 1;
    case vst2::Op::GetPlugCategory:
        return kInputs ? vst2::Category::Effect : vst2::Category::Synth;
    case vst2::Op::GetVstVersion:
        return vst2::kInterfaceVersion;
    case vst2::Op::GetNumMidiInputChannels:
        return kInputs ? 0 : 16;
    case vst2::Op::CanDo:
        if (!kInputs && ptr &&
            (std::strcmp(static_cast<const char*>(ptr), "receiveVstEvents") == 0 ||
             std::strcmp(static_cast<const char*>(ptr), "receiveVstMidiEvent") == 0))
            return vst2::CanDoAnswer::Yes;
        return vst2::CanDoAnswer::DontKnow;
    case vst2::Op::ProcessEvents:
        return 1;
    default:
        (void)index;
        return 0;
    }
}

} // namespace

PROBE_EXPORT VstEffectRecord* VSTPluginMain(HostCallback host)
{
    auto* probe = new Probe;
    probe->host = host;
    VstEffectRecord& r = probe->record;
    r.magic = vst2::kEffectMagic;
    r.dispatcher = &Dispatcher;
    r.processAccumulating = &ProcessReplacing;
    r.setParameter = &SetParameter;
    r.getParameter = &GetParameter;
    r.numPrograms = 1;
    r.numParams = 1;
    r.numInputs = kInputs;
    r.numOutputs = 2;
    r.flags = vst2::Flag::CanReplace | (kInputs ? 0 : vst2::Flag::IsSynth);
    r.ioRatio = 1.0f;
    r.object = probe;
    r.uniqueID = kInputs ? vst2::FourCC('Z', 'v', 'S', 'p') : vst2::FourCC('Z', 'v', 'P', 'r');
    r.version = 1;
    r.processReplacing = &ProcessReplacing;
    Log(*probe, "loaded");
    return &r;
}

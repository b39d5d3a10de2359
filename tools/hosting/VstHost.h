#pragma once
// Our VST 2 host: loads a plug-in binary, creates one instance through its entry
// point and drives it as a DAW does. Used by the zorvelt command-line host and by
// the host-level tests. One HostedPlugin per instance; not thread-safe itself
// (a DAW's threads are played by the caller).

#include "contract/EditorPicture.h"
#include "contract/PlayReport.h"
#include "host/vst2/VstInterface.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace hosting
{

// What the host answers when the plug-in asks for the time information.
enum class Transport
{
    Playing,   // musical position, tempo, bars, cycle and time signature valid, playing
    Stopped,   // the same fields valid, not playing
    NoTimeInfo // no answer at all
};

struct MidiEvent
{
    int offset = 0;
    uint8_t status = 0;
    uint8_t data1 = 0;
    uint8_t data2 = 0;
    bool operator==(const MidiEvent&) const = default;
};

struct Automation
{
    int index;
    float value;
};

class HostedPlugin
{
public:
    // Loads the binary and creates an instance (entry "VSTPluginMain", else "main").
    // Null with a message in *error when the file, the entry or the record is missing.
    static std::unique_ptr<HostedPlugin> Load(const std::string& path, std::string* error);
    ~HostedPlugin(); // closes the instance, then unloads the binary

    HostedPlugin(const HostedPlugin&) = delete;
    HostedPlugin& operator=(const HostedPlugin&) = delete;

    VstEffectRecord* Effect() const { return mEffect; }
    intptr_t Dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                      float opt = 0.0f);

    // ---- life cycle ----
    void Open();
    void Close(); // deletes the instance; later calls do nothing
    // The close call with the given arguments, suspending first or not, as an odd host makes it; its answer.
    intptr_t CloseWith(int32_t index, intptr_t value, void* ptr, float opt, bool suspendFirst = true);
    bool IsOpen() const { return mEffect != nullptr; }
    void SetSampleRate(double rate);
    void SetBlockSize(int frames);
    void Resume();  // mains on (+ start process)
    void Suspend(); // stop process + mains off
    bool IsResumed() const { return mResumed; }
    double SampleRate() const { return mSampleRate; }
    int BlockSize() const { return mBlockSize; }

    // ---- audio ----
    void Process(float** inputs, float** outputs, int frames);
    void ProcessDouble(double** inputs, double** outputs, int frames);
    bool CanProcessDouble() const;

    // ---- record facts ----
    int NumParams() const;
    int NumPrograms() const;
    int NumInputs() const;
    int NumOutputs() const;
    int32_t Flags() const;
    int32_t UniqueID() const;
    int32_t Version() const;
    int InitialDelay() const;
    std::string EffectName();
    std::string Vendor();
    std::string Product();
    int32_t VendorVersion();
    int32_t VstVersion();
    int32_t Category();
    intptr_t CanDo(const char* text);
    // Editor size from the editor rectangle; false when the plug-in gives none.
    bool EditorRect(int* width, int* height);

    // ---- parameters ----
    float GetParameter(int index) const;
    void SetParameter(int index, float value);
    std::string ParamName(int index);
    std::string ParamLabel(int index);
    std::string ParamDisplay(int index);

    // ---- programs ----
    int Program();
    void SetProgram(int index);
    std::string ProgramName(int index); // by index
    std::string CurrentProgramName();
    void SetProgramName(const std::string& name);

    // ---- chunks ----
    std::vector<uint8_t> GetChunk(bool program);
    bool SetChunk(const std::vector<uint8_t>& data, bool program);

    // ---- our own plug-in's private play report (contract/PlayReport.h) ----
    // False when the plug-in does not answer the query.
    bool QueryPlayReport(PlayReport* report);
    // ---- and its editor's picture (contract/EditorPicture.h) ----
    // The editor drawn as it stands, width x height opaque 0xAARRGGBB pixels row by row;
    // empty when the plug-in does not answer (no editor, its window open, other dimensions).
    std::vector<uint32_t> QueryEditorPicture(int width, int height);

    // ---- MIDI ----
    // Hands the events to the plug-in (before the next process call, as hosts do).
    void SendMidi(const std::vector<MidiEvent>& events);
    // What the plug-in sent through the host callback.
    const std::vector<MidiEvent>& ReceivedMidi() const { return mReceivedMidi; }
    void ClearReceivedMidi() { mReceivedMidi.clear(); }

    // ---- host side ----
    void SetTransport(Transport transport) { mTransport = transport; }
    // An offline render: the host reports the offline process level (at which the plug-in's
    // process calls wait for its job) instead of realtime inside process calls and user
    // outside them.
    void SetOfflineRendering(bool offline) { mOffline = offline; }
    bool OfflineRendering() const { return mOffline; }
    Transport GetTransport() const { return mTransport; }
    int TimeRequests() const { return mTimeRequests; }
    intptr_t LastTimeRequestMask() const { return mLastTimeMask; }
    const std::vector<Automation>& Automations() const { return mAutomations; }

    // The callback handed to the plug-in's entry point.
    static intptr_t HostCallback(VstEffectRecord* effect, int32_t opcode, int32_t index, intptr_t value,
                                 void* ptr, float opt);

private:
    HostedPlugin() = default;
    intptr_t Answer(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
    std::string Text(int32_t opcode, int32_t index);

    static constexpr uint32_t kTag = 0x7a686f73; // marks records whose host field points at us
    uint32_t mTag = kTag;
    void* mModule = nullptr;
    VstEffectRecord* mEffect = nullptr;
    double mSampleRate = 44100.0;
    int mBlockSize = 1024;
    bool mInProcess = false;
    bool mOffline = false;
    bool mResumed = false;
    Transport mTransport = Transport::Playing;
    VstTimeRecord mTime{};
    int mTimeRequests = 0;
    intptr_t mLastTimeMask = 0;
    std::vector<MidiEvent> mReceivedMidi;
    std::vector<Automation> mAutomations;
    std::vector<VstMidiEventRecord> mOutgoing;
    std::vector<uint8_t> mOutgoingList;
};

} // namespace hosting

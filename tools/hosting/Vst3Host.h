#pragma once
// Our VST 3 host: loads a module (a bundle Zorvelt.vst3, or the binary inside it), reads
// its factory, creates the component of its audio module class, finds its controller (the
// component itself, or the controller class it names) and drives both as a DAW does: set-up,
// activation, process calls with parameter changes, events and a process context, states,
// programs, and the editor's view in a window of the host's with the frame's run loop. For
// the host-level tests and our own tools. One HostedVst3 per instance; not thread-safe
// itself (a DAW's threads are played by the caller).

#include "contract/EditorPicture.h"
#include "contract/PlayReport.h"
#include "host/vst3/Vst3Interface.h"
#include "tools/hosting/Vst3HostObjects.h"

#include <memory>
#include <string>
#include <vector>

namespace hosting
{

// The binary a bundle holds for this system and architecture
// (Contents/x86_64-linux/<name>.so, Contents/x86_64-win/<name>.vst3, Contents/x86-win/...);
// a path that is no folder is taken as the binary itself.
std::string Vst3BinaryOf(const std::string& bundle);

struct Vst3ClassFacts
{
    ::vst3::Uid cid{};
    int32_t cardinality = 0;
    std::string category;
    std::string name;
    bool hasInfo2 = false;
    uint32_t classFlags = 0;
    std::string subCategories;
    std::string vendor;
    std::string version;
    std::string sdkVersion;
    bool hasUnicodeInfo = false;
    std::string unicodeName;
    std::string unicodeVendor;
};

struct Vst3FactoryFacts
{
    std::string vendor;
    std::string url;
    std::string email;
    int32_t flags = 0;
    std::vector<Vst3ClassFacts> classes;
};

struct Vst3ParameterFacts
{
    ::vst3::ParamID id = 0;
    std::string title;
    std::string shortTitle;
    std::string units;
    int32_t stepCount = 0;
    double defaultNormalized = 0.0;
    int32_t unitId = 0;
    int32_t flags = 0;
};

struct Vst3MidiEvent
{
    int offset = 0;
    uint8_t status = 0;
    uint8_t data1 = 0;
    uint8_t data2 = 0;
    bool operator==(const Vst3MidiEvent&) const = default;
};

class HostedVst3
{
public:
    // What the host's process context says.
    enum class Transport
    {
        Playing,         // tempo, musical position, bars and time signature valid, playing
        Stopped,         // the same fields valid, not playing
        NoContext,       // no process context at all
        NoMusicalFields, // a context with none of those fields valid, not playing
    };

    // Loads the module, calls its entry, reads the factory and creates and initialises the
    // first audio module class; null with a message when anything is missing.
    static std::unique_ptr<HostedVst3> Load(const std::string& bundle, std::string* error);
    // Terminates and releases the objects, then leaves and unloads the module.
    ~HostedVst3();
    HostedVst3(const HostedVst3&) = delete;
    HostedVst3& operator=(const HostedVst3&) = delete;

    const Vst3FactoryFacts& Factory() const { return mFactoryFacts; }
    ::vst3::IComponent* Component() const { return mComponent; }
    ::vst3::IAudioProcessor* Processor() const { return mProcessor; }
    ::vst3::IEditController* Controller() const { return mController; }
    // The controller is the component's own object (no controller class of its own).
    bool SingleObject() const { return mSingleObject; }
    ::vst3::IUnitInfo* Units() const { return mUnits; }
    vst3host::ComponentHandler& Handler() { return mHandler; }
    vst3host::PlugFrame& Frame() { return mFrame; }

    // ---- set-up and activation ----
    // setupProcessing with the sample size and process mode; then setActive(true) and
    // setProcessing(true). True when the plug-in took the set-up.
    bool Setup(double sampleRate, int maxBlock, int32_t sampleSize = ::vst3::kSample32,
               int32_t processMode = ::vst3::kRealtime);
    void Deactivate(); // setProcessing(false), setActive(false)
    bool Active() const { return mActive; }
    double SampleRate() const { return mSampleRate; }

    // ---- processing ----
    // One process call of `frames` (may be 0: parameters only) into the two outputs, with
    // the parameter changes and events queued since the last one.
    void Process(float** outputs, int frames);
    void ProcessDouble(double** outputs, int frames);
    void SetTransport(Transport transport) { mTransport = transport; }
    // The process mode the process calls carry (the set-up's by default).
    void SetCallProcessMode(int32_t mode) { mCallProcessMode = mode; }
    // The output bus's channels for the process calls (1 or 2).
    void SetOutputChannels(int channels) { mOutputChannels = channels; }
    // A parameter change (normalised) for the next process call.
    void QueueParameter(::vst3::ParamID id, double value, int32_t offset = 0);
    // MIDI for the next process call's event input: notes (0x8n, 0x9n) and poly pressure
    // (0xAn) as their own events, others as legacy MIDI events.
    void QueueMidi(const std::vector<Vst3MidiEvent>& events);
    void QueueEvent(const ::vst3::Event& event);
    // What the plug-in sent: events of the output bus (as MIDI) and output parameter changes.
    const std::vector<Vst3MidiEvent>& ReceivedMidi() const { return mReceivedMidi; }
    const std::vector<::vst3::Event>& ReceivedEvents() const { return mReceivedEvents; }
    struct OutputChange
    {
        ::vst3::ParamID id;
        int32_t offset;
        double value;
    };
    const std::vector<OutputChange>& OutputChanges() const { return mOutputChanges; }
    void ClearReceived();

    // ---- parameters (the controller's) ----
    int ParameterCount();
    bool ParameterInfo(int index, Vst3ParameterFacts* facts);
    std::string StringByValue(::vst3::ParamID id, double normalized);
    // False when the plug-in reads no value in the text.
    bool ValueByString(::vst3::ParamID id, const std::string& text, double* normalized);
    double GetNormalized(::vst3::ParamID id);
    bool SetNormalized(::vst3::ParamID id, double value);

    // ---- programs ----
    struct ProgramList
    {
        int32_t id = 0;
        std::string name;
        std::vector<std::string> programs;
    };
    std::vector<ProgramList> ProgramLists();
    // The program-change parameter's id; false when there is none.
    bool ProgramParameter(::vst3::ParamID* id, int* steps);

    // ---- state ----
    std::vector<uint8_t> GetState(); // the component's
    // The component's state, then the controller's copy (setComponentState), as hosts
    // restore a project; true when the component took it.
    bool SetState(const std::vector<uint8_t>& bytes, int32_t piece = 0);
    std::vector<uint8_t> GetControllerState();
    bool SetControllerState(const std::vector<uint8_t>& bytes);

    // ---- our own plug-in's private queries (contract/) ----
    bool QueryPlayReport(PlayReport* report);
    std::vector<uint32_t> QueryEditorPicture(int width, int height);

    // ---- the editor ----
    // createView("editor"), setFrame, attached(parent); false when any of them fails.
    bool OpenEditor(void* parent);
    void CloseEditor(); // removed(), then the view released
    ::vst3::IPlugView* View() const { return mView; }
    bool EditorSize(int* width, int* height);
    // One round of the host's run loop (Linux; nothing elsewhere).
    void RunLoop() { mFrame.Dispatch(); }

private:
    HostedVst3() = default;
    void FillContext(int frames);
    void CollectOutputs();
    template <typename Sample> void RunProcess(Sample** outputs, int frames, int32_t sampleSize);

    void* mModule = nullptr;
    ::vst3::IPluginFactory* mFactory = nullptr;
    ::vst3::IComponent* mComponent = nullptr;
    ::vst3::IAudioProcessor* mProcessor = nullptr;
    ::vst3::IEditController* mController = nullptr;
    ::vst3::IUnitInfo* mUnits = nullptr;
    ::vst3::IPlugView* mView = nullptr;
    bool mSingleObject = false;
    bool mControllerInitialized = false;
    Vst3FactoryFacts mFactoryFacts;

    vst3host::HostApplication mApplication;
    vst3host::ComponentHandler mHandler;
    vst3host::PlugFrame mFrame;
    vst3host::ParameterChanges mInputChanges;
    vst3host::ParameterChanges mOutputChangeList;
    vst3host::EventList mInputEvents;
    vst3host::EventList mOutputEvents;
    ::vst3::ProcessContext mContext{};

    double mSampleRate = 44100.0;
    int mMaxBlock = 1024;
    int32_t mSetupSampleSize = ::vst3::kSample32;
    int32_t mCallProcessMode = ::vst3::kRealtime;
    int mOutputChannels = 2;
    bool mActive = false;
    Transport mTransport = Transport::Playing;
    int64_t mSamplePosition = 0;
    std::vector<Vst3MidiEvent> mReceivedMidi;
    std::vector<::vst3::Event> mReceivedEvents;
    std::vector<OutputChange> mOutputChanges;
};

} // namespace hosting

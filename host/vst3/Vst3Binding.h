#pragma once
// The VST 3 binding: one object per instance a VST 3 host creates, serving as the audio
// processor and as its own edit controller (the host finds the controller by asking the
// component for it). It owns the instance, answers the component, processor, controller
// and program-list interfaces, turns process calls into ProcessBlock and is the instance's
// IPlugHost (transport, process level, MIDI out, automation). Everything a host hands over
// is checked here.
//
// Threads and the lock: every call but the view's window calls holds the instance lock
// (IPlugBase::Mutex()), as the VST 2 binding does. Changes the instance makes to a
// host-visible parameter go to the host once: those made on the user-interface thread (the
// editor, reactions to it) through the component handler's begin/perform/end edit, after
// the call that made them has let the lock go; those made on the audio thread (reactions in
// a process call, a program the host changed there) through the process call's output
// parameter changes.

#include "host/IPlugBase.h"
#include "host/vst3/Vst3Interface.h"
#include "host/vst3/Vst3Private.h"

#include <atomic>
#include <memory>
#include <vector>

namespace vst3
{

class Vst3View;

// What the module says of its one class (module/Vst3Entry.cpp).
struct ClassDescription
{
    Uid cid;
    const char* name; // the class's and the factory's product name
    const char* vendor;
    const char* url;
    const char* email;
    const char* version;       // "major.minor.patch"
    const char* subCategories; // "Instrument|Sampler"
    // A new instance with its editor, or null.
    std::unique_ptr<IPlugBase> (*create)();
};

// The component and the controller each have a setState and a getState of one signature:
// these two sides tell them apart for the one object that is both.
class ComponentSide : public IComponent
{
public:
    tresult VST3_CALL setState(IBStream* state) final { return SetComponentState(state); }
    tresult VST3_CALL getState(IBStream* state) final { return GetComponentState(state); }

protected:
    ~ComponentSide() = default;
    virtual tresult SetComponentState(IBStream* state) = 0;
    virtual tresult GetComponentState(IBStream* state) = 0;
};

class ControllerSide : public IEditController
{
public:
    tresult VST3_CALL setState(IBStream* state) final { return SetControllerState(state); }
    tresult VST3_CALL getState(IBStream* state) final { return GetControllerState(state); }

protected:
    ~ControllerSide() = default;
    virtual tresult SetControllerState(IBStream* state) = 0;
    virtual tresult GetControllerState(IBStream* state) = 0;
};

class Vst3Plugin final : public ComponentSide,
                         public IAudioProcessor,
                         public ControllerSide,
                         public IUnitInfo,
                         public IProcessContextRequirements,
                         public IPrivateQuery,
                         public IPlugHost
{
public:
    static constexpr int kMaxChannels = 2;
    // Blocks larger than this are processed in pieces, whatever the host set up.
    static constexpr int kMaxScratchFrames = 1 << 16;
    static constexpr int kMidiQueueSize = 256;
    static constexpr int kReportQueueSize = 512;
    static constexpr int kEchoSlots = 8;
    // Process calls within which a host's copy of a change it was told comes back.
    static constexpr int64_t kEchoWindow = 16;
    // The program-change parameter, outside 0 ... NHostParams() - 1: 'Prog'.
    static constexpr ParamID kProgramParamId = 0x50726F67;
    static constexpr ProgramListID kProgramListId = 1;
    // A component state longer than this is refused unread.
    static constexpr int64_t kMaxStateBytes = 64 << 20;

    // A new object with one reference, owning the instance; null for no instance.
    static Vst3Plugin* Create(std::unique_ptr<IPlugBase> plug);

    Vst3Plugin(const Vst3Plugin&) = delete;
    Vst3Plugin& operator=(const Vst3Plugin&) = delete;

    // ---- FUnknown (any thread) ----
    tresult VST3_CALL queryInterface(const char* iid, void** object) override;
    uint32_t VST3_CALL addRef() override;
    uint32_t VST3_CALL release() override;

    // ---- IPluginBase (user-interface thread, lock held) ----
    tresult VST3_CALL initialize(FUnknown* context) override;
    tresult VST3_CALL terminate() override;

    // ---- IComponent (user-interface thread, lock held) ----
    tresult VST3_CALL getControllerClassId(char* classId) override;
    tresult VST3_CALL setIoMode(int32_t mode) override;
    int32_t VST3_CALL getBusCount(int32_t type, int32_t direction) override;
    tresult VST3_CALL getBusInfo(int32_t type, int32_t direction, int32_t index, BusInfo& bus) override;
    tresult VST3_CALL getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) override;
    tresult VST3_CALL activateBus(int32_t type, int32_t direction, int32_t index, TBool state) override;
    tresult VST3_CALL setActive(TBool state) override;
    // The component's state: the program chunk of VST 2 (a bank chunk is taken as well).
    tresult SetComponentState(IBStream* state) override;
    tresult GetComponentState(IBStream* state) override;

    // ---- IAudioProcessor (set-up: user-interface thread; process: audio thread; lock held) ----
    tresult VST3_CALL setBusArrangements(SpeakerArrangement* inputs, int32_t numIns,
                                         SpeakerArrangement* outputs, int32_t numOuts) override;
    tresult VST3_CALL getBusArrangement(int32_t direction, int32_t index, SpeakerArrangement& arr) override;
    tresult VST3_CALL canProcessSampleSize(int32_t symbolicSampleSize) override;
    uint32_t VST3_CALL getLatencySamples() override;
    tresult VST3_CALL setupProcessing(ProcessSetup& setup) override;
    tresult VST3_CALL setProcessing(TBool state) override;
    tresult VST3_CALL process(ProcessData& data) override;
    uint32_t VST3_CALL getTailSamples() override;

    // ---- IProcessContextRequirements ----
    uint32_t VST3_CALL getProcessContextRequirements() override;

    // ---- IEditController (user-interface thread, lock held) ----
    tresult VST3_CALL setComponentState(IBStream* state) override;
    // The controller keeps nothing of its own: its state is empty.
    tresult SetControllerState(IBStream* state) override;
    tresult GetControllerState(IBStream* state) override;
    int32_t VST3_CALL getParameterCount() override;
    tresult VST3_CALL getParameterInfo(int32_t paramIndex, ParameterInfo& info) override;
    tresult VST3_CALL getParamStringByValue(ParamID id, ParamValue valueNormalized, TChar* string) override;
    tresult VST3_CALL getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized) override;
    ParamValue VST3_CALL normalizedParamToPlain(ParamID id, ParamValue valueNormalized) override;
    ParamValue VST3_CALL plainParamToNormalized(ParamID id, ParamValue plainValue) override;
    ParamValue VST3_CALL getParamNormalized(ParamID id) override;
    // What the host shows: the editor's controls show it at once, the instance takes it
    // when the processor gets it (a program change is loaded here).
    tresult VST3_CALL setParamNormalized(ParamID id, ParamValue value) override;
    tresult VST3_CALL setComponentHandler(IComponentHandler* handler) override;
    IPlugView* VST3_CALL createView(FIDString name) override;

    // ---- IUnitInfo (user-interface thread, lock held) ----
    int32_t VST3_CALL getUnitCount() override;
    tresult VST3_CALL getUnitInfo(int32_t unitIndex, UnitInfo& info) override;
    int32_t VST3_CALL getProgramListCount() override;
    tresult VST3_CALL getProgramListInfo(int32_t listIndex, ProgramListInfo& info) override;
    tresult VST3_CALL getProgramName(ProgramListID listId, int32_t programIndex, TChar* name) override;
    tresult VST3_CALL getProgramInfo(ProgramListID listId, int32_t programIndex, const char* attributeId,
                                     TChar* attributeValue) override;
    tresult VST3_CALL hasProgramPitchNames(ProgramListID listId, int32_t programIndex) override;
    tresult VST3_CALL getProgramPitchName(ProgramListID listId, int32_t programIndex, int16_t midiPitch,
                                          TChar* name) override;
    UnitID VST3_CALL getSelectedUnit() override;
    tresult VST3_CALL selectUnit(UnitID unitId) override;
    tresult VST3_CALL getUnitByBus(int32_t type, int32_t direction, int32_t busIndex, int32_t channel,
                                   UnitID& unitId) override;
    tresult VST3_CALL setUnitProgramData(int32_t listOrUnitId, int32_t programIndex, IBStream* data) override;

    // ---- IPrivateQuery (any thread; takes the lock) ----
    intptr_t VST3_CALL query(int32_t index, intptr_t value, void* ptr) override;

    // ---- IPlugHost (instance lock held) ----
    bool IsHostPlaying() override;
    bool IsRenderingOffline() override;
    void SendMidiMsg(const IMidiMsg& msg) override;
    void InformHostOfParamChange(int idx, double normalizedValue) override;

    // ---- for the view (user-interface thread, no lock held) ----
    IPlugBase& Plug() { return *mPlug; }
    bool Terminated() const { return mTerminated; }
    // The view whose window is open; a view opening its window takes the place.
    Vst3View* AttachedView() const { return mAttachedView; }
    void SetAttachedView(Vst3View* view) { mAttachedView = view; }
    // Sends what changed on this thread to the component handler (takes and lets go of the lock).
    void FlushReports();

private:
    struct Report
    {
        ParamID id;
        double value;
    };
    struct Echo
    {
        double value;
        int64_t sentAt; // process calls counted when the host was told
    };

    explicit Vst3Plugin(std::unique_ptr<IPlugBase> plug);
    ~Vst3Plugin();

    int NProgramsForHost() const;
    bool IsHostParam(ParamID id) const;
    double ProgramNormalized() const;
    // Reads the whole stream (at most kMaxStateBytes); false when it cannot be read.
    static bool ReadStream(IBStream* stream, std::vector<uint8_t>* bytes);
    static bool WriteStream(IBStream* stream, const void* data, int size);
    // After the host set the whole state: it knows every value, nothing of its own waits.
    void ForgetHostSideValues();
    void ApplyParameterChanges(IParameterChanges* changes);
    void ApplyHostValue(ParamID id, double value);
    bool IsEchoOfReport(ParamID id, double value);
    void TakeEvents(IEventList* events);
    void PutMidiOut(IEventList* events, int frames);
    // Appends every host-visible value that differs from what the host knows, and makes it known.
    void CollectChanges(Report* out, int* count, int capacity);
    void ReportToProcessor(IParameterChanges* changes);
    void ReserveScratch(int frames);
    void ProcessFloat(float** outputs, int channels, int frames);
    void ProcessDouble(double** outputs, int channels, int frames);
    int EchoSlot(ParamID id) const; // index into mEchoes, -1 for none

    std::atomic<uint32_t> mRefs{1};
    std::unique_ptr<IPlugBase> mPlug;
    bool mInitialized = false;
    bool mTerminated = false;
    FUnknown* mHostContext = nullptr;
    IComponentHandler* mHandler = nullptr;
    Vst3View* mAttachedView = nullptr;

    // Process set-up.
    int32_t mSetupProcessMode = kRealtime;
    int32_t mIoMode = kSimple;
    int32_t mCallProcessMode = kRealtime;
    const ProcessContext* mContext = nullptr; // during a process call
    bool mInProcess = false;
    int mOutputChannels = 2;
    int mScratchFrames = 0;
    std::vector<double> mScratch[kMaxChannels];
    std::vector<double> mSilentInput;
    int64_t mProcessCalls = 0;

    // MIDI the instance sends in a process call.
    IMidiMsg mMidiOut[kMidiQueueSize];
    int mMidiCount = 0;

    // What the host knows of each host-visible parameter (normalised), changes made on the
    // user-interface thread waiting for the component handler, the values the host was
    // told that its processor may still bring back, and the values the host set on the
    // controller that the processor has not had yet (NaN for none).
    std::vector<double> mKnown;
    Report mReports[kReportQueueSize];
    int mReportCount = 0;
    bool mRestartPending = false;
    std::vector<Echo> mEchoes; // kEchoSlots per parameter, the program-change one last
    std::vector<int> mEchoCount;
    std::vector<double> mPendingHostValue;
};

} // namespace vst3

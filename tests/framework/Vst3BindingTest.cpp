// The VST 3 binding seen from a host, on the framework's test instance: the one object's
// interfaces, the parameter table, parameter changes in a process call and the host's
// copies of the editor's changes, the plug-in's own changes going to the host, states,
// programs, the transport and the process level, MIDI, and what a careless host hands over.
#include "host/vst3/Vst3Binding.h"
#include "TestPlug.h"
#include "host/vst3/Vst3Text.h"
#include "tools/hosting/Vst3HostObjects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

using namespace vst3;
using hosting::vst3host::ComponentHandler;
using hosting::vst3host::EventList;
using hosting::vst3host::HostApplication;
using hosting::vst3host::MemoryStream;
using hosting::vst3host::ParameterChanges;
using Call = ComponentHandler::Call;

// Four programs make a parameter of three steps, so their normalized values are 0, 1/3, 2/3 and 1.
constexpr int kPresets = 4;
constexpr ParamID kProgram = Vst3Plugin::kProgramParamId;

// Asks an object for the interface I. A non-null answer carries a reference of its own that the
// caller has to release; a null object or a refusal gives null.
template <typename I> I* Query(FUnknown* object)
{
    void* answer = nullptr;
    if (!object || object->queryInterface(UidBytes(I::iid), &answer) != kResultOk) return nullptr;
    return static_cast<I*>(answer);
}

int Count(const std::vector<std::string>& log, const std::string& entry)
{
    return static_cast<int>(std::count(log.begin(), log.end(), entry));
}

// A handler that also checks, on each call, whether the instance lock is free (another
// thread can take it): the binding must not hold it while it calls the host.
class LockProbe final : public hosting::vst3host::Owned<IComponentHandler>
{
public:
    // Keeps a reference to the instance, which must outlive the probe.
    explicit LockProbe(TestPlug& plug) : mPlug(plug) {}
    tresult VST3_CALL queryInterface(const char* iid, void** object) override
    {
        return Answer(iid, object, IComponentHandler::iid);
    }
    tresult VST3_CALL beginEdit(ParamID) override { return Probe(); }
    tresult VST3_CALL performEdit(ParamID, ParamValue) override { return Probe(); }
    tresult VST3_CALL endEdit(ParamID) override { return Probe(); }
    tresult VST3_CALL restartComponent(int32_t) override { return Probe(); }
    int calls = 0;
    int callsWithLockHeld = 0;

private:
    // Every handler method ends here. The lock is tried from a second thread, since the calling
    // one might get in again even while holding it; a failed try counts as held. The join makes
    // `taken` final before it is read.
    tresult Probe()
    {
        ++calls;
        bool taken = false;
        std::thread other(
            [&]
            {
                if (mPlug.Mutex().TryEnter())
                {
                    taken = true;
                    mPlug.Mutex().Leave();
                }
            });
        other.join();
        if (!taken) ++callsWithLockHeld;
        return kResultOk;
    }
    TestPlug& mPlug;
};

// Sets up a plug-in the way a host does: create, query, initialize, set up, activate. Tests act on
// it through the interface pointers and look at the effects through `plug`. Process stands for the
// host's audio call and carries the queued changes and events in and out.
class Vst3Binding : public ::testing::Test
{
protected:
    // Built before the constructor's body creates the instance and destroyed after the
    // destructor's body releases it, so gHost is set for the instance's whole life.
    TestHost testHost;
    // Borrowed, as is `binding`: the binding owns the instance, and both pointers dangle once the
    // last interface reference is gone.
    TestPlug* plug = nullptr;
    Vst3Plugin* binding = nullptr;
    IComponent* component = nullptr;
    IAudioProcessor* processor = nullptr;
    IEditController* controller = nullptr;
    IUnitInfo* units = nullptr;
    HostApplication application;
    ComponentHandler handler;
    ParameterChanges changesIn, changesOut;
    EventList eventsIn, eventsOut;
    ProcessContext context{};
    bool withContext = false;
    int32_t callMode = kRealtime;
    // These hold 4096 frames, the most a test may ask Process for; the longest block used here is
    // 3000.
    std::vector<float> left = std::vector<float>(4096), right = std::vector<float>(4096);

    Vst3Binding()
    {
        auto owned = std::make_unique<TestPlug>(kPresets);
        plug = owned.get();
        binding = Vst3Plugin::Create(std::move(owned));
        // The two casts choose the way to IComponent through the ComponentSide base. The other
        // interfaces are then queried from the component, as a host would get them.
        component = Query<IComponent>(static_cast<IComponent*>(static_cast<ComponentSide*>(binding)));
        processor = Query<IAudioProcessor>(component);
        controller = Query<IEditController>(component);
        units = Query<IUnitInfo>(component);
        // Drops the reference that came from Create. It has to follow the queries, or the object
        // would end before anything else held it.
        binding->release(); // the interfaces' references keep it
        component->initialize(&application);
        controller->setComponentHandler(&handler);
        // The set-up comes before activation, with a largest block of 512 frames and the rate that
        // later tests expect to find.
        ProcessSetup setup{kRealtime, kSample32, 512, 44100.0};
        processor->setupProcessing(setup);
        component->setActive(1);
        // Removes what the set-up logged, so a test's log begins with its own actions.
        plug->ClearLog();
    }

    ~Vst3Binding() override
    {
        // A test that has released everything itself sets `component` to null, and nothing may be
        // touched again.
        if (!component) return;
        component->terminate();
        units->release();
        controller->release();
        processor->release();
        component->release();
    }

    // One process call of `frames` float samples with what was queued; the queues are
    // emptied, the outputs are in changesOut and eventsOut.
    tresult Process(int frames, int channels = 2, int32_t sampleSize = kSample32)
    {
        // Values the handler holds for the processor join the changes the test queued, and the
        // list is emptied so that each goes into one call only.
        for (const auto& [id, value] : handler.toProcessor) changesIn.Add(id, value);
        handler.toProcessor.clear();
        float* outputs[2] = {left.data(), right.data()};
        AudioBusBuffers bus{};
        bus.numChannels = channels;
        bus.channelBuffers32 = outputs;
        // Double-precision output goes into local buffers and is copied into `left` and `right`
        // below, so tests check the same pair for both sizes.
        std::vector<double> l(left.size()), r(right.size());
        double* doubles[2] = {l.data(), r.data()};
        if (sampleSize == kSample64) bus.channelBuffers64 = doubles;
        ProcessData data{};
        data.processMode = callMode;
        data.symbolicSampleSize = sampleSize;
        data.numSamples = frames;
        data.numOutputs = 1;
        data.outputs = &bus;
        data.inputParameterChanges = &changesIn;
        data.outputParameterChanges = &changesOut;
        data.inputEvents = &eventsIn;
        data.outputEvents = &eventsOut;
        data.processContext = withContext ? &context : nullptr;
        // Outputs are cleared before the call and inputs after it: what the plug-in reported stays
        // readable until the next call, while queued input is not sent twice.
        changesOut.Clear();
        eventsOut.events.clear();
        const tresult result = processor->process(data);
        if (sampleSize == kSample64)
            for (int i = 0; i < frames; ++i)
            {
                left[static_cast<size_t>(i)] = static_cast<float>(l[static_cast<size_t>(i)]);
                right[static_cast<size_t>(i)] = static_cast<float>(r[static_cast<size_t>(i)]);
            }
        changesIn.Clear();
        eventsIn.events.clear();
        return result;
    }

    // What the processor reported for a parameter in the last call (NaN: nothing).
    double OutputChange(ParamID id)
    {
        for (int q = 0; q < changesOut.used; ++q)
            if (changesOut.queues[q].id == id && changesOut.queues[q].count > 0)
                return changesOut.queues[q].values[changesOut.queues[q].count - 1];
        return std::numeric_limits<double>::quiet_NaN();
    }

    // Asks the same instance through its VST 2 side, for one program (index 1) or the whole bank
    // (index 0). The bytes are copied at once, as the pointer refers to the plug-in's own memory;
    // a size of 0 or less gives an empty vector.
    std::vector<uint8_t> Vst2Chunk(bool program)
    {
        void* data = nullptr;
        const intptr_t size = plug->Dispatch(vst2::Op::GetChunk, program ? 1 : 0, 0, &data);
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        return size > 0 ? std::vector<uint8_t>(bytes, bytes + size) : std::vector<uint8_t>();
    }

    // Saves through the component. A failed save marks the test as failed but still returns
    // whatever reached the stream.
    std::vector<uint8_t> State()
    {
        MemoryStream stream;
        EXPECT_EQ(component->getState(&stream), kResultOk);
        return stream.data;
    }
};

// Checks COM identity: asking any of the interfaces for FUnknown must give the same pointer. Each
// successful query adds a reference, so each is paired with a release; one left over would keep
// the instance alive past the fixture.
TEST_F(Vst3Binding, OneObjectAnswersForTheComponentItsProcessorAndItsController)
{
    FUnknown* identity = Query<FUnknown>(component);
    ASSERT_NE(identity, nullptr);
    for (const Uid& iid : {IComponent::iid, IPluginBase::iid, IAudioProcessor::iid, IEditController::iid,
                           IUnitInfo::iid, IProcessContextRequirements::iid, IPrivateQuery::iid})
    {
        void* object = nullptr;
        ASSERT_EQ(component->queryInterface(UidBytes(iid), &object), kResultOk);
        FUnknown* again = Query<FUnknown>(static_cast<FUnknown*>(object));
        EXPECT_EQ(again, identity) << "every interface leads back to the one object";
        again->release();
        static_cast<FUnknown*>(object)->release();
    }
    identity->release();

    // Starts non-null, so the check below shows that a refused query writes null itself.
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(component->queryInterface(UidBytes(IPlugView::iid), &none), kNoInterface);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(component->queryInterface(nullptr, &none), kInvalidArgument);
    EXPECT_EQ(component->queryInterface(UidBytes(IComponent::iid), nullptr), kInvalidArgument);

    char cid[16];
    // The buffer is filled with a non-zero byte first, which proves that the call clears all 16
    // bytes even though it answers kResultFalse.
    std::fill(std::begin(cid), std::end(cid), 'x');
    EXPECT_EQ(component->getControllerClassId(cid), kResultFalse) << "no controller class of its own";
    EXPECT_TRUE(std::all_of(std::begin(cid), std::end(cid), [](char c) { return c == 0; }));
    // The fixture has already initialized the same object through the component, so this is a
    // second initialize.
    EXPECT_EQ(controller->initialize(&application), kResultOk)
        << "initialising the controller too is harmless";
}

// Releases the fixture's four references by hand and watches the live-instance count, a static
// that can still be read after the instance is gone.
TEST_F(Vst3Binding, TheLastReferenceEndsTheInstance)
{
    const int before = TestPlug::sLiveInstances;
    component->terminate();
    units->release();
    controller->release();
    processor->release();
    EXPECT_EQ(TestPlug::sLiveInstances, before) << "a reference is left";
    component->release();
    // Tells the fixture's destructor that nothing is left to terminate or release.
    component = nullptr;
    EXPECT_EQ(TestPlug::sLiveInstances, before - 1);
}

// Position and id agree for the first six parameters but not for the last: position 6 is the
// program change, not the editor-only parameter with index 6, which the host must not see.
TEST_F(Vst3Binding, ParameterInfoFollowsTheParameterTable)
{
    ASSERT_EQ(controller->getParameterCount(), kHostParams + 1)
        << "the host-visible ones and the program change";
    struct Row
    {
        int index;
        ParamID id;
        const char* title;
        int32_t steps;
        int32_t flags;
        double defaultValue;
    };
    using P = ParameterInfo;
    // Defaults are normalized: Mode's 1 in 0 to 2 gives 0.5, and Pitch's 0 in -1 to 1 gives 0.5
    // too. Lists have one step fewer than entries, so three texts make 2, while the doubles report
    // 0 steps, which means continuous.
    const Row rows[] = {
        {0, kLevel, "Level", 0, P::kCanAutomate, 0.5},
        {1, kMode, "Mode", 2, P::kCanAutomate | P::kIsList, 0.5},
        {2, kSwitch, "Switch", 1, P::kCanAutomate, 0.0},
        {3, kBlank, "", 1, P::kIsHidden | P::kIsReadOnly, 0.0},
        {4, kRate, "RateTran", 0, P::kCanAutomate, 0.0},
        {5, kPitch, "Pitch", 0, P::kCanAutomate, 0.5},
        {kHostParams, kProgram, "Program", kPresets - 1, P::kCanAutomate | P::kIsList | P::kIsProgramChange,
         0.0},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.index);
        ParameterInfo info{};
        ASSERT_EQ(controller->getParameterInfo(row.index, info), kResultOk);
        EXPECT_EQ(info.id, row.id);
        EXPECT_EQ(FromUtf16(info.title), row.title);
        EXPECT_EQ(FromUtf16(info.shortTitle), row.title);
        EXPECT_EQ(FromUtf16(info.units), "");
        EXPECT_EQ(info.stepCount, row.steps);
        EXPECT_EQ(info.flags, row.flags);
        EXPECT_DOUBLE_EQ(info.defaultNormalizedValue, row.defaultValue);
        EXPECT_EQ(info.unitId, kRootUnitId);
    }
    ParameterInfo info{};
    // Valid positions run from 0 to 6; these are the ones just outside on either side.
    EXPECT_EQ(controller->getParameterInfo(-1, info), kInvalidArgument);
    EXPECT_EQ(controller->getParameterInfo(kHostParams + 1, info), kInvalidArgument);
}

TEST_F(Vst3Binding, TextsAndValuesAsTheParametersGiveThem)
{
    struct Row
    {
        ParamID id;
        double normalized;
        const char* text;
    };
    // Values between steps snap to the nearest: Mode at 0.9 is 1.8 of 2 and reads as "C", Switch
    // at 0.2 reads as "off". Pitch at 0.25 is -1 + 0.25 * 2 = -0.5.
    const Row rows[] = {
        {kLevel, 0.25, "0.25"}, {kLevel, 0.0, "0"},    {kMode, 0.5, "B"},         {kMode, 0.9, "C"},
        {kSwitch, 1.0, "on"},   {kSwitch, 0.2, "off"}, {kRate, 0.0025, "0.0025"}, {kPitch, 0.25, "-0.50"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.text);
        String128 text{};
        ASSERT_EQ(controller->getParamStringByValue(row.id, row.normalized, text), kResultOk);
        EXPECT_EQ(FromUtf16(text), row.text);
        // The same text as VST 2's once a host wrote the value there.
        plug->SetParameterFromHost(static_cast<int>(row.id), row.normalized);
        char vst2[64] = {};
        plug->Dispatch(vst2::Op::GetParamDisplay, static_cast<int32_t>(row.id), 0, vst2);
        EXPECT_EQ(FromUtf16(text), vst2);
        // Starts outside 0 to 1, so a call that answers OK without writing a value would show.
        double back = -1.0;
        ASSERT_EQ(controller->getParamValueByString(row.id, text, back), kResultOk);
        // Texts are compared and not values, because a snapped value does not come back as it was:
        // Mode's 0.9 returns as 1.0, with the same text "C".
        String128 again{};
        controller->getParamStringByValue(row.id, back, again);
        EXPECT_EQ(FromUtf16(again), row.text) << "the text reads back as a value with that text";
    }
    String128 typed{};
    // Blanks around the text are ignored as well as its case. "C" is entry 2 of 0 to 2, hence 1.0.
    CopyToUtf16(" c ", typed, kStringSize);
    double value = -1.0;
    EXPECT_EQ(controller->getParamValueByString(kMode, typed, value), kResultOk)
        << "display texts in any case";
    EXPECT_DOUBLE_EQ(value, 1.0);
    // A text that is neither a number nor a display text gives kResultFalse, not kInvalidArgument,
    // since the argument itself is well formed.
    CopyToUtf16("fast", typed, kStringSize);
    EXPECT_EQ(controller->getParamValueByString(kLevel, typed, value), kResultFalse);

    // Pitch spans 2 from -1: 0.75 * 2 - 1 = 0.5, and the next line goes the other way.
    EXPECT_DOUBLE_EQ(controller->normalizedParamToPlain(kPitch, 0.75), 0.5);
    EXPECT_DOUBLE_EQ(controller->plainParamToNormalized(kPitch, 0.5), 0.75);
    // The program parameter's plain value is the program index, so 1.0 stands for index 3.
    EXPECT_DOUBLE_EQ(controller->normalizedParamToPlain(kProgram, 1.0), kPresets - 1);

    String128 name{};
    ASSERT_EQ(controller->getParamStringByValue(kProgram, 1.0, name), kResultOk);
    EXPECT_EQ(FromUtf16(name), plug->GetPresetName(kPresets - 1));
    ASSERT_EQ(controller->getParamValueByString(kProgram, name, value), kResultOk);
    EXPECT_DOUBLE_EQ(value, 1.0);
}

// The host hands over one queue per parameter, so the binding has to merge them by offset. Offsets
// 0, 100, 200 and 300 give Level, Switch, Level, Switch, with the block rendered once after them
// all.
TEST_F(Vst3Binding, ChangesApplyAtTheStartOfTheBlockInTheOrderOfTheirOffsets)
{
    plug->duringBlock = [](TestPlug& p) { p.log.push_back("block"); };
    changesIn.Add(kLevel, 0.3, 0);
    changesIn.Add(kLevel, 0.6, 200);
    changesIn.Add(kSwitch, 1.0, 100);
    changesIn.Add(kSwitch, 0.0, 300); // a press and its release in one block
    ASSERT_EQ(Process(512), kResultOk);
    const std::vector<std::string> expected = {"change 0", "change 2", "change 0", "change 2", "block"};
    EXPECT_EQ(plug->log, expected);
    // The last point of each queue is what remains: 0.6 from offset 200, and the release from
    // offset 300.
    EXPECT_DOUBLE_EQ(plug->GetParam(kLevel)->Value(), 0.6);
    EXPECT_FALSE(plug->GetParam(kSwitch)->Bool());
    EXPECT_TRUE(std::isnan(OutputChange(kLevel))) << "the host's own changes are not reported back";

    // A call without samples carries changes only.
    plug->ClearLog();
    changesIn.Add(kMode, 1.0);
    // The log shows the change without a "block" entry: with 0 frames ProcessBlock is not run, yet
    // the change must not be lost or put off.
    ASSERT_EQ(Process(0), kResultOk);
    EXPECT_EQ(plug->log, std::vector<std::string>({"change 1"}));

    // Values that are no values, and ids of nothing, change nothing.
    plug->ClearLog();
    changesIn.Add(kLevel, std::numeric_limits<double>::quiet_NaN());
    changesIn.Add(kLevel, std::numeric_limits<double>::infinity(), 5);
    // An index the instance does have, but beyond the host-visible ones, so the host's write is
    // dropped like the one to 9999.
    changesIn.Add(kEditorOnly, 1.0);
    changesIn.Add(9999, 1.0);
    ASSERT_EQ(Process(64), kResultOk);
    // "block" is the lone entry: the call itself goes on as usual and only the bad changes are
    // dropped.
    EXPECT_EQ(plug->log, std::vector<std::string>({"block"}));
    EXPECT_DOUBLE_EQ(plug->GetParam(kLevel)->Value(), 0.6);
}

// An edit in the editor takes effect at once, but its report waits until FlushReports passes it to
// the handler. The host then sends the same value back to the processor, and the binding has to
// recognise that copy so the reaction does not run again.
TEST_F(Vst3Binding, EditorChangesReachTheHandlerWithoutTheLockAndAreNotAppliedTwice)
{
    LockProbe probe(*plug);
    controller->setComponentHandler(&probe);
    plug->SetParameterFromGUI(kSwitch, 1.0); // the editor's press, on the user-interface thread
    EXPECT_EQ(Count(plug->log, "change 2"), 1);
    EXPECT_EQ(probe.calls, 0) << "nothing reaches the host while the instance lock is held";
    binding->FlushReports();
    EXPECT_EQ(probe.calls, 3) << "begin, perform, end";
    EXPECT_EQ(probe.callsWithLockHeld, 0);
    // The probe ends with this test, before the fixture terminates the component, so the binding
    // must be pointed back to the handler that lives longer.
    controller->setComponentHandler(&handler);

    struct Row
    {
        const char* name;
        std::vector<double> edits;    // the editor's values
        std::vector<double> returned; // what the host hands the processor afterwards
        int appliedAgain;             // reactions the processor's call runs
    };
    // In the second row the host drops the 1.0 and returns just the 0.0, which must settle both
    // waiting edits. In the last row 0.0 matches no edit, so it is the host's own change and
    // applies once.
    const Row rows[] = {
        {"press and release, both returned", {1.0, 0.0}, {1.0, 0.0}, 0},
        {"press and release, merged into the last", {1.0, 0.0}, {0.0}, 0},
        {"a drag returned in float precision", {0.25, 0.5}, {float(0.25), float(0.5)}, 0},
        {"a value of the host's own", {1.0}, {0.0}, 1},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // Rows that start with 1.0 press the switch; the others drag the level.
        const ParamID id = row.edits[0] == 1.0 ? kSwitch : kLevel;
        for (double edit : row.edits) plug->SetParameterFromGUI(static_cast<int>(id), edit);
        handler.calls.clear();
        binding->FlushReports();
        // Two more than the edits: a single begin and end enclose all the edits of a parameter. A
        // press and its release make four calls.
        ASSERT_EQ(handler.calls.size(), row.edits.size() + 2);
        EXPECT_EQ(handler.calls.front(), (Call{Call::Begin, id, 0.0}));
        for (size_t i = 0; i < row.edits.size(); ++i)
            EXPECT_EQ(handler.calls[i + 1], (Call{Call::Perform, id, row.edits[i]}));
        EXPECT_EQ(handler.calls.back(), (Call{Call::End, id, 0.0}));
        plug->ClearLog();
        for (double value : row.returned) changesIn.Add(id, value);
        Process(64);
        EXPECT_EQ(Count(plug->log, "change " + std::to_string(id)), row.appliedAgain);
    }

    // A host that never returns them: after a while the same value of its own applies.
    plug->SetParameterFromGUI(kSwitch, 1.0);
    binding->FlushReports();
    // Runs kEchoWindow + 1 calls, one more than the window, so that the binding no longer waits
    // for the edit to come back.
    for (int call = 0; call <= Vst3Plugin::kEchoWindow; ++call) Process(16);
    plug->ClearLog();
    changesIn.Add(kSwitch, 1.0);
    Process(16);
    // The switch already stands at 1.0, yet the reaction runs: the host's value is applied even
    // when it equals the current one.
    EXPECT_EQ(Count(plug->log, "change 2"), 1);
}

// The instance changes its own parameters with Set, which does not pass through the editor's path.
// The binding must find these changes itself and report each by one route: the handler on the
// user-interface thread, the output changes within a process call.
TEST_F(Vst3Binding, ChangesTheInstanceMakesGoToTheHostOnce)
{
    // A reaction to the editor's change that sets another parameter (as the region
    // selector sets the region), on the user-interface thread: the handler hears both.
    plug->reaction = [](TestPlug& p, int index)
    {
        if (index == kMode) p.GetParam(kPitch)->Set(0.5);
    };
    plug->SetParameterFromGUI(kMode, 1.0);
    binding->FlushReports();
    // The edits come grouped by parameter, the pressed one first. Pitch 0.5 in -1 to 1 is reported
    // normalized, as 0.75.
    const std::vector<Call> expected = {{Call::Begin, kMode, 0.0},     {Call::Perform, kMode, 1.0},
                                        {Call::End, kMode, 0.0},       {Call::Begin, kPitch, 0.0},
                                        {Call::Perform, kPitch, 0.75}, {Call::End, kPitch, 0.0}};
    EXPECT_EQ(handler.calls, expected);
    // No gesture is left open: each begin had its end.
    EXPECT_EQ(handler.open, 0);
    Process(32);
    EXPECT_TRUE(std::isnan(OutputChange(kPitch))) << "known to the host already";

    // In a process call: the processor's output changes carry it, and only them.
    plug->duringBlock = [](TestPlug& p) { p.GetParam(kLevel)->Set(0.8); };
    handler.calls.clear();
    Process(32);
    EXPECT_DOUBLE_EQ(OutputChange(kLevel), 0.8);
    // Without the hook Level stays at 0.8, and a value the host has been told of is not reported
    // again.
    plug->duringBlock = nullptr;
    Process(32);
    EXPECT_TRUE(std::isnan(OutputChange(kLevel)));
    // What went out with the process call must not reach the handler a second time.
    binding->FlushReports();
    EXPECT_TRUE(handler.calls.empty());
}

// A write on the controller is kept aside for reading back and leaves the instance alone, since
// the host also sends the value to the processor. Until then the controller says 0.9 while the
// parameter still has its default of 0.5.
TEST_F(Vst3Binding, TheHostsControllerWritesShowUntilTheProcessorHasThem)
{
    EXPECT_EQ(controller->setParamNormalized(kLevel, 0.9), kResultOk);
    EXPECT_DOUBLE_EQ(controller->getParamNormalized(kLevel), 0.9) << "what the host set reads back";
    EXPECT_DOUBLE_EQ(plug->GetParam(kLevel)->Value(), 0.5) << "the instance takes it from the processor";
    EXPECT_TRUE(plug->log.empty());
    changesIn.Add(kLevel, 0.9);
    Process(32);
    EXPECT_DOUBLE_EQ(plug->GetParam(kLevel)->Value(), 0.9);
    EXPECT_DOUBLE_EQ(controller->getParamNormalized(kLevel), 0.9);
    // A value that is not a number and an id that belongs to no parameter are both refused.
    EXPECT_EQ(controller->setParamNormalized(kLevel, std::numeric_limits<double>::quiet_NaN()),
              kInvalidArgument);
    EXPECT_EQ(controller->setParamNormalized(4711, 0.5), kInvalidArgument);
    EXPECT_TRUE(handler.calls.empty()) << "nothing the host set goes back to it";
}

TEST_F(Vst3Binding, TheStateIsTheProgramChunkOfVst2)
{
    // Neither value is the default (0.5 and the middle entry), so a restore that did nothing would
    // be noticed.
    plug->SetParameterFromHost(kLevel, 0.33);
    plug->SetParameterFromHost(kMode, 1.0);
    const std::vector<uint8_t> state = State();
    EXPECT_EQ(state, Vst2Chunk(true));

    // Into a fresh instance, from a stream that gives a few bytes at a time.
    auto other = std::make_unique<TestPlug>(kPresets);
    TestPlug* otherPlug = other.get();
    // Takes over the instance and holds one reference, released at the end of the test. This
    // object is not initialized or activated, and its state can be loaded and saved all the same.
    Vst3Plugin* fresh = Vst3Plugin::Create(std::move(other));
    IComponent* freshComponent = static_cast<IComponent*>(static_cast<ComponentSide*>(fresh));
    MemoryStream in(state);
    // Each read gives at most 7 bytes, so the binding must go on reading until the stream ends and
    // not trust a single call to fill its buffer.
    in.piece = 7;
    EXPECT_EQ(freshComponent->setState(&in), kResultOk);
    EXPECT_DOUBLE_EQ(otherPlug->GetParam(kLevel)->Value(), 0.33);
    MemoryStream out;
    freshComponent->getState(&out);
    EXPECT_EQ(out.data, state) << "saved again byte for byte";

    // Bytes that are no state of ours are refused.
    for (const std::vector<uint8_t>& bad : {std::vector<uint8_t>{}, std::vector<uint8_t>{1, 2, 3}})
    {
        MemoryStream badIn(bad);
        EXPECT_EQ(freshComponent->setState(&badIn), kResultFalse);
    }
    // The two calls differ on a null stream: loading answers kResultFalse, saving
    // kInvalidArgument.
    EXPECT_EQ(freshComponent->setState(nullptr), kResultFalse);
    EXPECT_EQ(freshComponent->getState(nullptr), kInvalidArgument);
    fresh->release();
}

// Component and controller share one instance, so the parameters are saved with the component's
// state alone. The controller checks a component state handed to it, and writes an empty state of
// its own, which it accepts back.
TEST_F(Vst3Binding, TheControllerKeepsNothingOfItsOwn)
{
    // The component's state handed to the controller too, as hosts restore a project.
    plug->SetParameterFromHost(kLevel, 0.2);
    const std::vector<uint8_t> state = State();
    MemoryStream in(state);
    EXPECT_EQ(component->setState(&in), kResultOk);
    // A second stream over the same bytes, because the first has been read to its end.
    MemoryStream copy(state);
    EXPECT_EQ(controller->setComponentState(&copy), kResultOk);
    EXPECT_DOUBLE_EQ(controller->getParamNormalized(kLevel), 0.2);

    MemoryStream junk(std::vector<uint8_t>{9, 9, 9});
    EXPECT_EQ(controller->setComponentState(&junk), kResultFalse);
    MemoryStream own;
    EXPECT_EQ(controller->getState(&own), kResultOk);
    EXPECT_TRUE(own.data.empty());
    EXPECT_EQ(controller->setState(&own), kResultOk);
}

// Programs are offered twice: as a list of names in the root unit and as the values of the program
// parameter. Both have to agree with the instance's presets.
TEST_F(Vst3Binding, ProgramsThroughTheListAndTheParameter)
{
    ASSERT_EQ(units->getUnitCount(), 1);
    UnitInfo unit{};
    ASSERT_EQ(units->getUnitInfo(0, unit), kResultOk);
    EXPECT_EQ(unit.id, kRootUnitId);
    EXPECT_EQ(unit.programListId, Vst3Plugin::kProgramListId);
    ASSERT_EQ(units->getProgramListCount(), 1);
    ProgramListInfo list{};
    ASSERT_EQ(units->getProgramListInfo(0, list), kResultOk);
    EXPECT_EQ(list.programCount, kPresets);
    for (int i = 0; i < kPresets; ++i)
    {
        String128 name{};
        ASSERT_EQ(units->getProgramName(list.id, i, name), kResultOk);
        EXPECT_EQ(FromUtf16(name), plug->GetPresetName(i));
    }
    String128 name{};
    // One past the last program, and then a list id that does not exist.
    EXPECT_EQ(units->getProgramName(list.id, kPresets, name), kInvalidArgument);
    EXPECT_EQ(units->getProgramName(list.id + 1, 0, name), kInvalidArgument);

    // Program 2 holds other values; the processor's program change loads it and tells the
    // host the values it brought.
    plug->SetProgramFromHost(2);
    plug->SetParameterFromHost(kLevel, 0.1);
    // Puts the 0.1 into program 2, so that loading it later brings a Level different from program
    // 0's.
    plug->StoreCurrentPreset();
    plug->SetProgramFromHost(0);
    // This call takes away whatever the direct changes above left to report, so the output of the
    // next one comes from the program change.
    Process(16);
    // Index 2 of 0 to 3 is 2/3 normalized.
    changesIn.Add(kProgram, 2.0 / (kPresets - 1));
    Process(16);
    EXPECT_EQ(plug->GetCurrentPresetIdx(), 2);
    EXPECT_DOUBLE_EQ(OutputChange(kLevel), 0.1);
    EXPECT_DOUBLE_EQ(controller->getParamNormalized(kProgram), 2.0 / (kPresets - 1));

    // The host's own choice on the controller loads at once and says the values changed;
    // the processor's copy of it, when it comes, loads nothing again.
    handler.calls.clear();
    ASSERT_EQ(controller->setParamNormalized(kProgram, 0.0), kResultOk);
    EXPECT_EQ(plug->GetCurrentPresetIdx(), 0);
    // One restart call with the values-changed flag asks the host to read all values anew, in
    // place of an edit for each parameter.
    EXPECT_EQ(handler.calls, std::vector<Call>({{Call::Restart, 0, double(kParamValuesChanged)}}));
    plug->SetParameterFromHost(kLevel, 0.45); // an edit after the load
    // The same program again through the processor. Loading it once more would overwrite the 0.45
    // just set, which is how the test would notice.
    changesIn.Add(kProgram, 0.0);
    Process(16);
    EXPECT_DOUBLE_EQ(plug->GetParam(kLevel)->Value(), 0.45) << "the program was not loaded a second time";
}

// Whether the instance counts as playing comes from the process context, and whether it renders
// offline from the set-up, the call and the io mode. ProcessBlock asks for both and counts the
// answers.
TEST_F(Vst3Binding, TransportAndProcessLevelFromTheHost)
{
    struct Row
    {
        const char* name;
        bool context;
        uint32_t state;
        bool playing;
    };
    const uint32_t musical = ProcessContext::kTempoValid | ProcessContext::kProjectTimeMusicValid;
    // Playing is the answer when the host gives no musical information. Only a context with valid
    // musical fields and without the playing flag counts as stopped.
    const Row rows[] = {
        {"no context", false, 0, true},
        {"no musical field valid", true, ProcessContext::kSystemTimeValid, true},
        {"stopped", true, musical, false},
        {"playing", true, musical | ProcessContext::kPlaying, true},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        withContext = row.context;
        context = ProcessContext{};
        context.state = row.state;
        plug->hostPlayingBlocks = 0;
        Process(32);
        EXPECT_EQ(plug->hostPlayingBlocks, row.playing ? 1 : 0);
    }
    auto* requirements = Query<IProcessContextRequirements>(component);
    EXPECT_NE(
        requirements->getProcessContextRequirements() & IProcessContextRequirements::kNeedTransportState, 0u);
    requirements->release();

    struct Level
    {
        const char* name;
        int32_t setupMode;
        int32_t callMode;
        int32_t ioMode;
        bool offline;
    };
    // Any one of the three sources is enough to make the block offline; prefetch is not offline.
    const Level levels[] = {
        {"real time", kRealtime, kRealtime, kSimple, false},
        {"prefetch", kPrefetch, kPrefetch, kSimple, false},
        {"offline set-up", kOffline, kOffline, kSimple, true},
        {"offline call", kRealtime, kOffline, kSimple, true},
        {"offline io mode", kRealtime, kRealtime, kOfflineProcessing, true},
    };
    for (const Level& level : levels)
    {
        SCOPED_TRACE(level.name);
        // The io mode and the set-up may be changed only while the component is inactive, so each
        // row switches it off and on again.
        component->setActive(0);
        ASSERT_EQ(component->setIoMode(level.ioMode), kResultOk);
        ProcessSetup setup{level.setupMode, kSample32, 512, 44100.0};
        ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
        component->setActive(1);
        callMode = level.callMode;
        plug->offlineBlocks = 0;
        Process(32);
        EXPECT_EQ(plug->offlineBlocks, level.offline ? 1 : 0);
    }
}

// VST 3 events become MIDI messages for the instance, and its echoes become events again. Only
// what TestPlug sends back appears in the output; it leaves out notes and controllers.
TEST_F(Vst3Binding, MidiInAndWhatTheInstanceSendsBack)
{
    auto add = [&](Event event) { eventsIn.addEvent(event); };
    Event note{};
    note.type = Event::kNoteOnEvent;
    note.sampleOffset = 3;
    // Channel 2 and pitch 60 at full velocity: status 0x90 + 2 = 0x92, and 1.0 becomes 127.
    note.noteOn = NoteOnEvent{2, 60, 0.0f, 1.0f, 0, -1};
    add(note);
    Event pressure{};
    pressure.type = Event::kPolyPressureEvent;
    pressure.sampleOffset = 10;
    // Status 0xA0 + 1 = 0xA1; 0.5 * 127 = 63.5 is rounded to 64.
    pressure.polyPressure = PolyPressureEvent{1, 64, 0.5f, -1};
    add(pressure);
    Event bend{};
    bend.type = Event::kLegacyMidiCcOutEvent;
    bend.sampleOffset = 20;
    // The two values are the low and high 7 bits of the bend and pass through as data bytes 1 and
    // 2, with status 0xE0 + 3.
    bend.midiCCOut = LegacyMidiCcOutEvent{kPitchBend, 3, 0x11, 0x40};
    add(bend);
    // A chord has no MIDI message to stand for it. It is dropped, which leaves three messages from
    // four events.
    Event chord{};
    chord.type = Event::kChordEvent;
    add(chord);
    Process(64);
    ASSERT_EQ(plug->midiIn.size(), 3u);
    EXPECT_EQ(plug->midiIn[0].mStatus, 0x92);
    EXPECT_EQ(plug->midiIn[0].mData2, 127);
    EXPECT_EQ(plug->midiIn[0].mOffset, 3);
    EXPECT_EQ(plug->midiIn[1].mStatus, 0xA1);
    EXPECT_EQ(plug->midiIn[1].mData2, 64) << "half pressure";
    EXPECT_EQ(plug->midiIn[2].mStatus, 0xE3);
    EXPECT_EQ(plug->midiIn[2].mData1, 0x11);
    EXPECT_EQ(plug->midiIn[2].mData2, 0x40);

    // The test instance echoes all but notes: poly pressure as its own event, pitch bend
    // as legacy MIDI, at their offsets.
    ASSERT_EQ(eventsOut.events.size(), 2u);
    EXPECT_EQ(eventsOut.events[0].type, Event::kPolyPressureEvent);
    EXPECT_EQ(eventsOut.events[0].sampleOffset, 10);
    EXPECT_EQ(eventsOut.events[0].polyPressure.pitch, 64);
    EXPECT_EQ(eventsOut.events[1].type, Event::kLegacyMidiCcOutEvent);
    EXPECT_EQ(eventsOut.events[1].midiCCOut.controlNumber, kPitchBend);
    EXPECT_EQ(eventsOut.events[1].midiCCOut.channel, 3);
    EXPECT_EQ(eventsOut.events[1].midiCCOut.value, 0x11);
    EXPECT_EQ(eventsOut.events[1].midiCCOut.value2, 0x40);

    // Program change and channel pressure; an offset past the block is held at its end.
    plug->midiIn.clear();
    for (uint8_t control : {uint8_t(kCtrlProgramChange), uint8_t(kAfterTouch)})
    {
        Event cc{};
        cc.type = Event::kLegacyMidiCcOutEvent;
        cc.sampleOffset = 500;
        cc.midiCCOut = LegacyMidiCcOutEvent{control, 0, 9, 0};
        add(cc);
    }
    Process(64);
    ASSERT_EQ(eventsOut.events.size(), 2u);
    EXPECT_EQ(eventsOut.events[0].midiCCOut.controlNumber, kCtrlProgramChange);
    EXPECT_EQ(eventsOut.events[1].midiCCOut.controlNumber, kAfterTouch);
    // Offset 500 in a block of 64 frames becomes 63, the last sample.
    EXPECT_EQ(eventsOut.events[1].sampleOffset, 63);
}

// The instance writes a running ramp, so each sample of the output can be checked by its value,
// also where the binding has to split a block or convert the sample type.
TEST_F(Vst3Binding, BlocksOfAnySizeAndEitherPrecision)
{
    struct Row
    {
        const char* name;
        int frames;
        int channels;
        int32_t sampleSize;
    };
    // The 3000 frames exceed the 512 promised at set-up and must still be rendered in full,
    // without a gap.
    const Row rows[] = {
        {"one sample", 1, 2, kSample32},
        {"odd", 333, 2, kSample32},
        {"past the set-up's largest", 3000, 2, kSample32},
        {"double precision", 777, 2, kSample64},
        {"mono", 100, 1, kSample32},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const double start = plug->sampleCounter;
        // A marker for samples nobody wrote; the mono row relies on it to show that the second
        // channel stayed untouched.
        std::fill(left.begin(), left.end(), 9.0f);
        std::fill(right.begin(), right.end(), 9.0f);
        ASSERT_EQ(Process(row.frames, row.channels, row.sampleSize), kResultOk);
        EXPECT_EQ(plug->sampleCounter, start + row.frames) << "every sample rendered once";
        for (int i = 0; i < row.frames; ++i)
        {
            // Exact comparison is possible because the counter holds whole numbers, no higher than
            // 4211 here, which a float represents exactly.
            ASSERT_EQ(left[static_cast<size_t>(i)], static_cast<float>(start + i)) << i;
            if (row.channels == 2)
            {
                ASSERT_EQ(right[static_cast<size_t>(i)], -static_cast<float>(start + i)) << i;
            }
        }
        if (row.channels == 1)
        {
            EXPECT_EQ(right[0], 9.0f) << "a mono bus has one channel";
        }
    }

    // The output may be mono or stereo. An accepted arrangement is what getBusArrangement then
    // reports; a wider one, or one that brings an audio input, is refused.
    SpeakerArrangement mono = Speaker::kMono, stereo = Speaker::kStereo, surround = 0x3F;
    EXPECT_EQ(processor->setBusArrangements(nullptr, 0, &mono, 1), kResultTrue);
    SpeakerArrangement arrangement = 0;
    EXPECT_EQ(processor->getBusArrangement(kOutput, 0, arrangement), kResultTrue);
    EXPECT_EQ(arrangement, Speaker::kMono);
    EXPECT_EQ(processor->setBusArrangements(nullptr, 0, &surround, 1), kResultFalse);
    EXPECT_EQ(processor->setBusArrangements(&stereo, 1, &stereo, 1), kResultFalse) << "no audio input";
    // Goes back to the two channels after the mono arrangement was taken.
    EXPECT_EQ(processor->setBusArrangements(nullptr, 0, &stereo, 1), kResultTrue);
    EXPECT_EQ(processor->canProcessSampleSize(kSample64), kResultTrue);
    EXPECT_EQ(processor->canProcessSampleSize(7), kResultFalse);
}

// Calls the processor directly, since the fixture's Process fills in every buffer. Each step
// supplies one thing more, so the next check meets the next missing piece; all of them answer OK
// and render nothing.
TEST_F(Vst3Binding, WhatACarelessHostHandsOverChangesNothing)
{
    const double before = plug->sampleCounter;
    ProcessData data{};
    data.numSamples = 64;
    EXPECT_EQ(processor->process(data), kResultOk) << "no outputs";
    AudioBusBuffers bus{};
    bus.numChannels = 2;
    data.numOutputs = 1;
    data.outputs = &bus;
    EXPECT_EQ(processor->process(data), kResultOk) << "no channel buffers";
    float* nulls[2] = {nullptr, nullptr};
    bus.channelBuffers32 = nulls;
    EXPECT_EQ(processor->process(data), kResultOk) << "null channels";
    // A negative length counts as nothing to do. The channel pointers are still null here.
    data.numSamples = -5;
    EXPECT_EQ(processor->process(data), kResultOk);
    // The counter moves with each rendered sample, so an equal value shows that ProcessBlock wrote
    // nothing.
    EXPECT_EQ(plug->sampleCounter, before);

    BusInfo info{};
    // There is no audio input at all and a single audio output, so input 0 and output 1 are both
    // out of range.
    EXPECT_EQ(component->getBusInfo(kAudio, kInput, 0, info), kInvalidArgument);
    EXPECT_EQ(component->getBusInfo(kAudio, kOutput, 1, info), kInvalidArgument);
    EXPECT_EQ(component->getBusInfo(kEvent, kOutput, 0, info), kResultOk);
    EXPECT_EQ(FromUtf16(info.name), "MIDI Out");
    // An unknown media type has no buses; a count has no way to report an error, so it is 0.
    EXPECT_EQ(component->getBusCount(5, kInput), 0);
    EXPECT_EQ(component->activateBus(kAudio, kOutput, 3, 1), kInvalidArgument);
    EXPECT_EQ(component->setIoMode(99), kInvalidArgument);

    EXPECT_EQ(controller->getParamStringByValue(kLevel, 0.5, nullptr), kInvalidArgument);
    String128 text{};
    EXPECT_EQ(controller->getParamStringByValue(kLevel, std::numeric_limits<double>::infinity(), text),
              kInvalidArgument);
    // Editor-only parameters are as unknown to the host here as they are in the parameter table.
    EXPECT_EQ(controller->getParamStringByValue(kEditorOnly, 0.5, text), kInvalidArgument);
    double value = 0.0;
    EXPECT_EQ(controller->getParamValueByString(kLevel, nullptr, value), kInvalidArgument);
    EXPECT_EQ(controller->createView("nothing"), nullptr);
    EXPECT_EQ(controller->createView(nullptr), nullptr);
    // The call returns a bare value without a result code, so an unknown id reads as 0.
    EXPECT_EQ(controller->getParamNormalized(123456), 0.0);

    // An unknown sample size refuses the whole set-up, because the plug-in could not read the
    // buffers that follow.
    ProcessSetup bad{kRealtime, 5, 512, 44100.0};
    EXPECT_EQ(processor->setupProcessing(bad), kResultFalse);
    // A bad block length or rate does not fail the set-up; the instance keeps the 44100 it was
    // given by the fixture.
    ProcessSetup odd{kRealtime, kSample32, -1, std::numeric_limits<double>::quiet_NaN()};
    EXPECT_EQ(processor->setupProcessing(odd), kResultOk);
    EXPECT_EQ(plug->GetSampleRate(), 44100.0) << "a rate that is none is not taken";
}

} // namespace

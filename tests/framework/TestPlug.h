#pragma once
// A small instance of the framework for its unit tests: a handful of parameters
// of every kind, a few presets, and hooks that log what the framework calls, plus
// a recording host callback.

#include "host/IGraphics.h"
#include "host/vst2/VstBinding.h"
#include "host/vst2/VstInterface.h"

#include <array>
#include <functional>
#include <string>
#include <vector>

// What the test host answers and records. One at a time (gHost).
struct TestHost
{
    enum class TimeMode
    {
        NoAnswer,       // get-time returns 0
        Playing,        // musical fields valid, transport playing
        Stopped,        // musical fields valid, transport stopped
        NoMusicalFields // an answer that marks none of the musical fields valid (and not playing)
    };
    struct Automation
    {
        int index;
        float value;
    };
    struct Midi
    {
        int offset;
        std::array<uint8_t, 3> bytes;
    };

    TimeMode timeMode = TimeMode::NoAnswer;
    VstTimeRecord time{};
    std::vector<intptr_t> timeRequests; // the value (request mask) of each get-time call
    std::vector<Automation> automations;
    std::vector<Midi> midi;
    std::vector<int> midiBatchSizes;         // events per process-events call
    std::vector<std::string>* log = nullptr; // shared order log, when a test wants one

    TestHost();
    ~TestHost();
};
extern TestHost* gHost;

intptr_t TestHostCallback(VstEffectRecord* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                          float opt);

enum TestParam
{
    kLevel = 0,  // double 0..1 step 0.01, default 0.5
    kMode = 1,   // enumeration "A", "B", "C", default 1
    kSwitch = 2, // boolean, default off
    kBlank = 3,  // blank
    kRate = 4,   // double 0..1 step 0.0025
    kPitch = 5,  // double -1..1 step 0.01
    kHostParams = 6,
    kEditorOnly = 6, // editor-only boolean
    kEditorKnob = 7, // editor-only double 0..10 step 0.1
    kAllParams = 8,
};

class TestPlug : public IPlugBase
{
public:
    // withEditor: attaches a 720 x 650 editor. Presets are created as the product does:
    // LoadPreset from the last index down to 0.
    // host: the callback the instance talks to (the test host's by default).
    explicit TestPlug(int nPresets = 3, bool withEditor = true, const char* channelIO = "1-1 2-2",
                      VstHostCallback host = &TestHostCallback);
    ~TestPlug() override;

    void OnReset() override;
    void OnParameterChange(int paramIdx) override;
    void ProcessBlock(double** inputs, double** outputs, int nFrames) override;
    void OnMidiMessage(const IMidiMsg* msg) override;
    bool SerializeState(ByteChunk* chunk) override;
    int UnserializeState(ByteChunk* chunk, int startPos) override;
    void OnProcessingResumed() override { ++resumedCalls; }
    void OnProcessingStopped() override { ++stoppedCalls; }
    void OnFileDropped(const char* path) override
    {
        CheckLock("OnFileDropped");
        droppedFiles.emplace_back(path);
    }

    // The instance's own VST 2 binding (effClose deletes the instance).
    VstBinding& Binding() { return *mBinding; }
    VstEffectRecord* Effect() { return mBinding->Record(); }
    intptr_t Dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                      float opt = 0.0f)
    {
        VstEffectRecord* effect = Effect();
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    }
    void ClearLog() { log.clear(); }

    std::vector<std::string> log; // "change N", "reset", ... in call order
    int resetCalls = 0;
    int resumedCalls = 0;
    int stoppedCalls = 0;
    std::vector<int> blockSizes; // nFrames of each ProcessBlock
    std::vector<IMidiMsg> midiIn;
    std::vector<std::string> droppedFiles;
    double sampleCounter = 0.0; // ProcessBlock writes counter, counter + 1, ... on channel 0 (negated on 1)
    bool echoMidi = true;       // echo every message but notes and controllers, as the product does
    int unserializeResult = 1;  // 1: the read position; 0: pretend the state ended at 0
    bool recordBlocks = true;   // off for the allocation test
    int hostPlayingBlocks = 0;
    int offlineBlocks = 0; // blocks during which the host said it renders offline
    // What a test's instance does besides logging: after each reaction, and in each block.
    std::function<void(TestPlug&, int paramIdx)> reaction;
    std::function<void(TestPlug&)> duringBlock;

    // With checkLock on, every hook asks another thread to take the instance lock and
    // records the hooks for which it could (the lock was not held).
    bool checkLock = false;
    std::vector<std::string> unlockedHooks;
    void CheckLock(const char* hook);

    static int sLiveInstances;

private:
    VstBinding* mBinding;
};

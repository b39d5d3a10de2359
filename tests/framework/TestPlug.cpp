/*
 * Plays both ends of the plug-in boundary for the framework's tests: a host callback that records
 * and answers, and an instance that logs the hooks called on it. The instance's constructor sets
 * up parameters, editor and presets, then wraps itself in a binding through which tests dispatch
 * opcodes. Calls to the host land in TestHostCallback, which finds its TestHost through gHost, so
 * one has to exist before the calls a test wants answered. With the host's shared log set,
 * automations and parameter changes go into one list that shows their order.
 */
#include "TestPlug.h"

#include <cstring>
#include <thread>

TestHost* gHost = nullptr;
int TestPlug::sLiveInstances = 0;

TestHost::TestHost()
{
    gHost = this;
}
TestHost::~TestHost()
{
    // A newer host may have taken the pointer over; an older one that ends later must leave it
    // alone.
    if (gHost == this) gHost = nullptr;
}

intptr_t TestHostCallback(VstEffectRecord* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                          float opt)
{
    (void)effect;
    TestHost* host = gHost;
    if (!host) return 0;
    switch (opcode)
    {
    case vst2::HostOp::Version:
        return vst2::kInterfaceVersion;
    case vst2::HostOp::Automate:
        host->automations.push_back({index, opt});
        if (host->log) host->log->push_back("automate " + std::to_string(index));
        return 0;
    case vst2::HostOp::GetTime:
    {
        host->timeRequests.push_back(value);
        // Each request starts from a cleared record, so flags of an earlier mode do not linger.
        // The record lives in the host object because the caller reads it through the returned
        // pointer after this function has ended.
        host->time = VstTimeRecord{};
        host->time.sampleRate = 44100.0;
        host->time.tempo = 120.0;
        switch (host->timeMode)
        {
        case TestHost::TimeMode::NoAnswer:
            return 0;
        case TestHost::TimeMode::Playing:
            host->time.flags = vst2::TimeFlag::TempoValid | vst2::TimeFlag::TransportPlaying;
            break;
        case TestHost::TimeMode::Stopped:
            host->time.flags = vst2::TimeFlag::PpqPosValid | vst2::TimeFlag::TempoValid;
            break;
        case TestHost::TimeMode::NoMusicalFields:
            host->time.flags = vst2::TimeFlag::NanosValid | vst2::TimeFlag::SmpteValid;
            break;
        }
        return reinterpret_cast<intptr_t>(&host->time);
    }
    case vst2::HostOp::ProcessEvents:
    {
        const VstEventList* list = static_cast<const VstEventList*>(ptr);
        if (!list) return 0;
        host->midiBatchSizes.push_back(list->numEvents);
        for (int i = 0; i < list->numEvents; ++i)
        {
            const auto* event = reinterpret_cast<const VstMidiEventRecord*>(list->events[i]);
            if (!event || event->type != vst2::EventType::Midi) continue;
            host->midi.push_back(
                {event->deltaFrames,
                 {static_cast<uint8_t>(event->midiData[0]), static_cast<uint8_t>(event->midiData[1]),
                  static_cast<uint8_t>(event->midiData[2])}});
        }
        return 1;
    }
    default:
        return 0;
    }
}

TestPlug::TestPlug(int nPresets, bool withEditor, const char* channelIO, VstHostCallback host)
    : IPlugBase(kHostParams, channelIO, nPresets, "Test Plug", "Test Product", "Test Vendor", 0x00010203,
                vst2::FourCC('T', 's', 't', 'P'), vst2::FourCC('T', 'v', 'n', 'd'), 0, false, true, true)
{
    ++sLiveInstances;
    // The base was given kHostParams (6) parameters; this adds 8 - 6 = 2 more, at indices 6 and 7,
    // for the editor alone.
    AppendParams(kAllParams - kHostParams);
    GetParam(kLevel)->InitDouble("Level", 0.5, 0.0, 1.0, 0.01);
    GetParam(kMode)->InitEnum("Mode", 1, 3);
    GetParam(kMode)->SetDisplayText(0, "A");
    GetParam(kMode)->SetDisplayText(1, "B");
    GetParam(kMode)->SetDisplayText(2, "C");
    GetParam(kSwitch)->InitBool("Switch", false);
    GetParam(kRate)->InitDouble("RateTran", 0.0, 0.0, 1.0, 0.0025);
    GetParam(kPitch)->InitDouble("Pitch", 0.0, -1.0, 1.0, 0.01);
    GetParam(kEditorOnly)->InitBool("EdOnly", false);
    GetParam(kEditorKnob)->InitDouble("EdKnob", 5.0, 0.0, 10.0, 0.1);
    if (withEditor) AttachEditor(new IGraphics(this, 720, 650));
    for (int i = nPresets - 1; i >= 0; --i) LoadPreset(i);
    mBinding = new VstBinding(this, host, false);
}

TestPlug::~TestPlug()
{
    delete mBinding;
    --sLiveInstances;
}

void TestPlug::CheckLock(const char* hook)
{
    if (!checkLock) return;
    bool taken = false;
    // The attempt comes from another thread because a lock its owner may enter again would let
    // this one in even while held. The join comes before `taken` is read.
    std::thread other(
        [&]
        {
            if (Mutex().TryEnter())
            {
                taken = true;
                Mutex().Leave();
            }
        });
    other.join();
    if (taken) unlockedHooks.emplace_back(hook);
}

void TestPlug::OnReset()
{
    CheckLock("OnReset");
    ++resetCalls;
    log.push_back("reset");
}

void TestPlug::OnParameterChange(int paramIdx)
{
    CheckLock("OnParameterChange");
    log.push_back("change " + std::to_string(paramIdx));
    if (gHost && gHost->log) gHost->log->push_back("change " + std::to_string(paramIdx));
    if (reaction) reaction(*this, paramIdx);
}

void TestPlug::ProcessBlock(double** inputs, double** outputs, int nFrames)
{
    (void)inputs;
    CheckLock("ProcessBlock");
    if (recordBlocks) blockSizes.push_back(nFrames);
    if (IsHostPlaying()) ++hostPlayingBlocks; // asks the host every block, as the product does
    if (IsRenderingOffline()) ++offlineBlocks;
    if (duringBlock) duringBlock(*this);
    for (int i = 0; i < nFrames; ++i)
    {
        // The ramp runs on across blocks: two blocks of 3 frames give 0, 1, 2 and then 3, 4, 5, so
        // a lost or repeated sample shows.
        outputs[0][i] = sampleCounter;
        outputs[1][i] = -sampleCounter;
        sampleCounter += 1.0;
    }
}

void TestPlug::OnMidiMessage(const IMidiMsg* msg)
{
    CheckLock("OnMidiMessage");
    midiIn.push_back(*msg);
    const int kind = msg->StatusMsg();
    if (echoMidi && kind != 0x8 && kind != 0x9 && kind != 0xB) SendMidiMsg(msg);
}

bool TestPlug::SerializeState(ByteChunk* chunk)
{
    CheckLock("SerializeState");
    return SerializeParams(chunk);
}

int TestPlug::UnserializeState(ByteChunk* chunk, int startPos)
{
    CheckLock("UnserializeState");
    const int pos = UnserializeParams(chunk, startPos);
    // Runs after the parameters have been read, so a reaction to one of them already sees the
    // other restored values.
    NotifyAllParameterChanges();
    // Only a position above 0 is turned into 0; a result of 0 or below goes back unchanged.
    if (unserializeResult == 0 && pos > 0) return 0;
    return pos;
}

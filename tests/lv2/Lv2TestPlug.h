#pragma once
// A small instance of the framework for the LV2 binding's unit tests: parameters of every
// kind (a placeholder, an unnamed one that still gets a port, a momentary button, an
// editor-only one), hooks that record what the binding calls and with which process level
// and transport, and the descriptors of a module that makes it.

#include "host/IGraphics.h"
#include "host/IPlugBase.h"
#include "host/lv2/Lv2Binding.h"
#include "host/lv2/Lv2Descriptors.h"

#include <memory>
#include <vector>

namespace lv2test
{

enum TestParam
{
    kGain = 0,   // double 0..2, step 0.01, default 1
    kMode = 1,   // enumeration "A", "B", "C", default 1
    kSwitch = 2, // boolean, default off
    kUnused = 3, // placeholder: no port
    kExtra = 4,  // unnamed, with a port of its own ("extra")
    kPress = 5,  // boolean, a momentary button (pprop:trigger)
    kHostParams = 6,
    kHidden = 6, // editor-only double
    kAllParams = 7,
};

class Lv2TestPlug : public IPlugBase
{
public:
    struct Change
    {
        int idx;
        double value;
    };
    struct Block
    {
        int frames;
        bool offline;
        bool hostPlaying;
    };

    explicit Lv2TestPlug(bool withEditor)
        : IPlugBase(kHostParams, "1-1 2-2", 2, "Test Plug", "", "Test Vendor", 0x00010203, 0x5473744C,
                    0x54657374, 0, true, true, true)
    {
        AppendParams(kAllParams - kHostParams);
        GetParam(kGain)->InitDouble("Gain", 1.0, 0.0, 2.0, 0.01);
        GetParam(kMode)->InitEnum("Mode", 1, 3);
        GetParam(kMode)->SetDisplayText(0, "A");
        GetParam(kMode)->SetDisplayText(1, "B");
        GetParam(kMode)->SetDisplayText(2, "C");
        GetParam(kSwitch)->InitBool("Switch", false);
        GetParam(kPress)->InitBool("Press.Me", false);
        GetParam(kHidden)->InitDouble("Hidden", 0.0, 0.0, 10.0, 0.1);
        if (withEditor) AttachEditor(new IGraphics(this, 720, 650));
        for (int i = NPresets() - 1; i >= 0; --i) LoadPreset(i);
    }

    void OnReset() override { ++resets; }
    void OnParameterChange(int paramIdx) override
    {
        changes.push_back({paramIdx, GetParam(paramIdx)->Value()});
    }
    void ProcessBlock(double** inputs, double** outputs, int nFrames) override
    {
        (void)inputs;
        blocks.push_back({nFrames, IsRenderingOffline(), IsHostPlaying()});
        for (int i = 0; i < nFrames; ++i)
        {
            outputs[0][i] = counter;
            outputs[1][i] = -counter;
            counter += 1.0;
        }
    }
    void OnMidiMessage(const IMidiMsg* msg) override
    {
        midiIn.push_back(*msg);
        const int status = msg->StatusMsg();
        if (status != 0x8 && status != 0x9) SendMidiMsg(msg);
    }

    static Lv2TestPlug& Of(LV2_Handle handle)
    {
        return static_cast<Lv2TestPlug&>(Lv2Binding::Of(handle)->Plug());
    }
    void ClearLogs()
    {
        changes.clear();
        blocks.clear();
        midiIn.clear();
    }

    std::vector<Change> changes;
    std::vector<Block> blocks;
    std::vector<IMidiMsg> midiIn;
    int resets = 0;
    double counter = 0.0;
};

inline const Lv2PluginInfo& TestInfo()
{
    static const Lv2PluginInfo info = []
    {
        Lv2PluginInfo i;
        i.uri = "urn:zorvelt:test-plug";
        i.uiUri = "urn:zorvelt:test-plug#ui";
        i.binary = "test.so";
        i.programKey = "urn:zorvelt:test-plug#program";
        i.fileKey = "urn:zorvelt:test-plug#file";
        i.extraPorts = {{kExtra, "extra", "Extra"}};
        i.triggerParams = {kPress};
        return i;
    }();
    return info;
}

inline std::unique_ptr<IPlugBase> MakeTestPlug()
{
    return std::make_unique<Lv2TestPlug>(true);
}

inline const Lv2Module& TestModule()
{
    static const Lv2Module module = {&MakeTestPlug, &TestInfo()};
    return module;
}

} // namespace lv2test

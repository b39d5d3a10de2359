#pragma once
// A Zorvelt instance built directly (null host callback) whose host transport and
// MIDI output the tests control, plus stand-in controls for the references the
// editor layout will fill.

#include "host/IControl.h"
#include "plugin/Parameters.h"
#include "plugin/Zorvelt.h"
#include "support/InstanceClips.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

class TestZorvelt : public Zorvelt
{
public:
    TestZorvelt() : Zorvelt(IPlugInstanceInfo{}) {}

    bool IsHostPlaying() override
    {
        ++hostQueries;
        if (onHostQuery) onHostQuery();
        return hostPlaying;
    }
    void SendMidiMsg(const IMidiMsg* msg) override { sentMidi.push_back(*msg); }

    bool hostPlaying = false;
    int hostQueries = 0;
    void (*onHostQuery)() = nullptr;
    std::vector<IMidiMsg> sentMidi;
};

// Controls owned by the rig, wired into the instance's references.
struct StandInControls
{
    explicit StandInControls(Zorvelt& plug) : plug(plug) {}

    ITextControl* Text(ITextControl*& reference)
    {
        texts.push_back(std::make_unique<ITextControl>(&plug, IRECT(0, 0, 10, 10), IText{}, ""));
        reference = texts.back().get();
        return reference;
    }
    IControl* Switch(IControl*& reference, int paramIdx = -1)
    {
        IBitmap bitmap;
        bitmap.W = 10;
        bitmap.H = 20;
        bitmap.N = 2;
        switches.push_back(std::make_unique<ISwitchControl>(&plug, 0, 0, paramIdx, bitmap));
        reference = switches.back().get();
        return reference;
    }
    // Every reference of the readouts, meters, faders and switches the reactions touch.
    void WireAll()
    {
        Text(plug.Controls().levelReadout);
        Text(plug.Controls().rateNominalReadout);
        Text(plug.Controls().rateTransientReadout);
        Text(plug.Controls().blurNominalReadout);
        Text(plug.Controls().blurTransientReadout);
        Text(plug.Controls().pitchReadout);
        Switch(plug.Controls().meterLeft);
        Switch(plug.Controls().meterRight);
        Switch(plug.Controls().rateTransientFader);
        Switch(plug.Controls().blurNominalFader);
        Switch(plug.Controls().blurTransientFader);
        Switch(plug.Controls().varyBlurSwitch, kBlurSame);
        Switch(plug.Controls().pureSwitch, kBlurPure);
        Switch(plug.Controls().forwardSwitch, kFwd);
        Switch(plug.Controls().reverseSwitch, kRev);
        Switch(plug.Controls().forwardReverseSwitch, kFwdRev);
        Switch(plug.Controls().playSwitch, kPlay);
        Switch(plug.Controls().pauseSwitch, kPause);
        Switch(plug.Controls().auditionSwitch, kAudition);
        Switch(plug.Controls().zoomKnob, kZoom);
        Switch(plug.Controls().bypassIndicator);
    }

    Zorvelt& plug;
    std::vector<std::unique_ptr<ITextControl>> texts;
    std::vector<std::unique_ptr<IControl>> switches;
};

// An opened instance (every reaction has run once, as on the host's open call) with
// stand-in controls; the controls are wired before the open so the first pass fills them.
class PluginTest : public ::testing::Test
{
protected:
    PluginTest() : controls(plug)
    {
        controls.WireAll();
        plug.OnHostOpen();
    }

    // A host write of a real value (normalised on the way in, as a host sends it).
    void HostWrite(int idx, double value)
    {
        const IParam* p = plug.GetParam(idx);
        plug.SetParameterFromHost(idx, p->GetNormalized(value));
    }
    // A change made in the editor.
    void EditorWrite(int idx, double value)
    {
        const IParam* p = plug.GetParam(idx);
        plug.SetParameterFromGUI(idx, p->GetNormalized(value));
    }
    double Value(int idx) const { return plug.GetParam(idx)->Value(); }
    // A current clip of n silent samples (mono), loaded through the job.
    void GiveSilentClip(int n) { ASSERT_GT(instanceclips::LoadSilence(plug, n), 0); }
    // The region as the fractions of "region start" and "region end", applied.
    void SetRegion(double start, double end)
    {
        plug.GetParam(kRegionStart)->Set(start);
        plug.GetParam(kRegionEnd)->Set(end);
        plug.ApplyRegion();
    }
    // One audio block of n samples; returns nothing, the outputs are checked by callers.
    void Block(int n = 64)
    {
        out0.assign(static_cast<size_t>(n), 0.5);
        out1.assign(static_cast<size_t>(n), 0.5);
        in0.assign(static_cast<size_t>(n), 0.0);
        in1.assign(static_cast<size_t>(n), 0.0);
        double* inputs[2] = {in0.data(), in1.data()};
        double* outputs[2] = {out0.data(), out1.data()};
        plug.ProcessBlock(inputs, outputs, n);
    }

    TestZorvelt plug;
    StandInControls controls;
    std::vector<double> in0, in1, out0, out1;
};

#pragma once
// A Zorvelt instance built directly (null host callback), with its editor and every
// control of the layout, whose host transport and MIDI output the tests control.

#include "host/IControl.h"
#include "plugin/Parameters.h"
#include "plugin/Zorvelt.h"
#include "support/InstanceClips.h"
#include "support/InstanceEditor.h"

#include <gtest/gtest.h>

#include <vector>

class TestZorvelt : public Zorvelt
{
public:
    TestZorvelt() : Zorvelt(&ZorveltEditor::Create) {}

    bool IsHostPlaying() override
    {
        ++hostQueries;
        if (onHostQuery) onHostQuery();
        return hostPlaying;
    }
    void SendMidiMsg(const IMidiMsg* msg) override { sentMidi.push_back(*msg); }
    bool IsRenderingOffline() override { return offline; }

    bool hostPlaying = false;
    bool offline = true; // a process call that finds the analysis job running waits for it
    int hostQueries = 0;
    void (*onHostQuery)() = nullptr;
    std::vector<IMidiMsg> sentMidi;
};

// An opened instance: every reaction has run once, as on the host's open call, and
// filled the editor's readouts and buttons.
class PluginTest : public ::testing::Test
{
protected:
    PluginTest() { plug.OnHostOpen(); }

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
    std::vector<double> in0, in1, out0, out1;
};

// The bundle's editor (its X11 UI) in a host window of ours on an X server of the test's own,
// created through its UI descriptor with instance access and driven by the host's idle
// calls, while the host runs the instance on the same thread: it shows the VST 2 binary's
// picture of the same state, the user's clicks and drags reach the host through
// write_function, the host's port events move its controls, what the instance changes
// itself reaches the host too, dropped and chosen files load, and it opens once per
// instance and closes cleanly in either order.
#include "BundleSupport.h"
#include "MessageBoxX11.h"
#include "host/lv2/Lv2Ports.h"
#include "module/Lv2Plugin.h"
#include "plugin/Zorvelt.h"
#include "support/ScopedEnv.h"
#include "support/VirtualDisplay.h"
#include "tools/hosting/HostWindow.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <lv2/ui/ui.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{

using namespace lv2test;
namespace fs = std::filesystem;
using hosting::WindowPicture;
using testsupport::ScopedEnv;

constexpr int kWidth = 720;
constexpr int kHeight = 650;

// The editor's descriptor from the bundle's binary (the one lilv loaded the plug-in from).
const LV2UI_Descriptor* BundleUiDescriptor()
{
    static const LV2UI_Descriptor* descriptor = []
    {
        const LV2UI_Descriptor* found = nullptr;
        LilvUIs* uis = lilv_plugin_get_uis(BundleWorld::Get().Plugin());
        if (!uis) return found;
        LILV_FOREACH(uis, i, uis)
        {
            const LilvUI* ui = lilv_uis_get(uis, i);
            char* path = lilv_file_uri_parse(lilv_node_as_uri(lilv_ui_get_binary_uri(ui)), nullptr);
            void* module =
                path ? dlopen(path, RTLD_NOW | RTLD_LOCAL) : nullptr; // kept for the program's life
            lilv_free(path);
            auto function =
                module ? reinterpret_cast<LV2UI_DescriptorFunction>(dlsym(module, "lv2ui_descriptor"))
                       : nullptr;
            for (uint32_t k = 0; function && function(k); ++k)
                if (std::string(function(k)->URI) == kUiUri) found = function(k);
        }
        lilv_uis_free(uis);
        return found;
    }();
    return descriptor;
}

uint32_t PortOf(const std::string& symbol)
{
    static const std::map<std::string, uint32_t> ports = []
    {
        Zorvelt plug;
        std::map<std::string, uint32_t> out;
        for (const Lv2Port& port : Lv2PortLayout(plug, ZorveltLv2Info())) out[port.symbol] = port.index;
        return out;
    }();
    return ports.at(symbol);
}

// Pixels whose colour differs (the window's alpha aside); -1 for pictures of other sizes.
int Differences(const WindowPicture& window, const std::vector<uint32_t>& picture)
{
    if (window.width != kWidth || window.height != kHeight || picture.size() != window.pixels.size())
        return -1;
    int differ = 0;
    for (size_t i = 0; i < picture.size(); ++i)
        differ += (window.pixels[i] & 0xFFFFFF) != (picture[i] & 0xFFFFFF);
    return differ;
}

// The VST 2 binary's editor picture, after the instance processed for a while as the LV2
// instance in the window did (the displays take their first report after 0.1 s of audio).
std::vector<uint32_t> Vst2Picture(const std::vector<std::pair<int, float>>& writes = {})
{
    auto vst = MakeVstPlugin(512);
    if (!vst) return {};
    vst->SetTransport(hosting::Transport::NoTimeInfo);
    for (const auto& [idx, value] : writes) vst->SetParameter(idx, value);
    std::vector<float> l(512), r(512);
    float* io[2] = {l.data(), r.data()};
    for (int call = 0; call < 20; ++call) vst->Process(io, io, 512);
    return vst->QueryEditorPicture(kWidth, kHeight);
}

class Lv2Editor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!xserver.Running()) GTEST_SKIP() << xserver.Error();
        ASSERT_NE(BundleUiDescriptor(), nullptr) << "no " << kUiUri << " in the bundle's binary";
        std::string error;
        host = hosting::HostWindow::Create(kWidth, kHeight, &error);
        if (!host) GTEST_SKIP() << error;
        rig = MakeBundleRig();
        ASSERT_TRUE(rig->Ok());
        rig->Run(512);
    }

    void TearDown() override
    {
        ui.reset();
        rig.reset();
        host.reset();
    }

    // The editor opened in the host's window; each idle round the host also runs a block.
    void OpenEditor()
    {
        ui = std::make_unique<UiRig>(BundleUiDescriptor(), kPluginUri, rig->Handle(), host->ParentHandle(),
                                     rig->Urids().MapFeature());
        ASSERT_TRUE(ui->Ok());
        host->SetIdle(
            [this]
            {
                if (ui) idleAnswers.push_back(ui->Idle());
                if (rig) rig->Run(512);
            });
        ASSERT_NE(host->EditorHandle(), nullptr);
        EXPECT_EQ(ui->Widget(), host->EditorHandle()) << "the widget is the editor's window";
        ASSERT_TRUE(host->PumpUntil([&] { return host->IsShown(host->EditorHandle()); }));
    }

    WindowPicture Capture()
    {
        WindowPicture picture;
        EXPECT_TRUE(host->Capture(host->EditorHandle(), &picture));
        return picture;
    }

    // Pumps until two captures 100 ms apart are the same.
    WindowPicture Steady()
    {
        WindowPicture last = Capture();
        for (int round = 0; round < 50; ++round)
        {
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
            while (std::chrono::steady_clock::now() < until) host->Pump();
            WindowPicture now = Capture();
            if (now.pixels == last.pixels) return now;
            last = std::move(now);
        }
        ADD_FAILURE() << "the window never settled";
        return last;
    }

    std::vector<uint8_t> Program()
    {
        StateMap state;
        EXPECT_EQ(rig->Save(&state), LV2_STATE_SUCCESS);
        return state[kProgramKey].bytes;
    }

    // The host's copy of what the editor wrote, as a host puts it into the ports.
    void CopyWritesToPorts(const std::vector<UiRig::Write>& writes)
    {
        for (const UiRig::Write& write : writes) *rig->ControlBuffer(write.port) = write.value;
    }

    testsupport::VirtualDisplay xserver; // first made, last gone
    std::unique_ptr<hosting::HostWindow> host;
    std::unique_ptr<Lv2Rig> rig;
    std::unique_ptr<UiRig> ui;
    std::vector<int> idleAnswers;
};

TEST_F(Lv2Editor, OpensAtItsSizeShowingTheVst2EditorsPicture)
{
    OpenEditor();
    EXPECT_EQ(ui->ResizeWidth(), kWidth) << "ui:resize asked for the editor's size";
    EXPECT_EQ(ui->ResizeHeight(), kHeight);
    const WindowPicture shown = Steady();
    EXPECT_EQ(shown.width, kWidth);
    EXPECT_EQ(shown.height, kHeight);
    for (int answer : idleAnswers) EXPECT_EQ(answer, 0) << "the editor stays open";

    const std::vector<uint32_t> expected = Vst2Picture();
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(Differences(shown, expected), 0) << "the same editor of the same state";
}

TEST_F(Lv2Editor, ClicksAndDragsReachTheHostThroughWriteFunction)
{
    OpenEditor();
    host->Settle();
    ui->TakeWrites();      // what the editor sent on opening
    host->Click(533, 143); // "Extreme"
    host->Settle();
    std::vector<UiRig::Write> writes = ui->TakeWrites();
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes.front().port, PortOf("RateXtrm"));
    EXPECT_EQ(writes.front().value, 1.0f);
    CopyWritesToPorts(writes);
    host->Settle();
    EXPECT_EQ(ChunkValue(Program(), kRateXtrm), 1.0);

    // A contact: its press and its release both reach the host, in order.
    host->Click(529, 288); // "Jump to Beginning"
    host->Settle();
    std::vector<float> presses;
    for (const UiRig::Write& write : ui->TakeWrites())
        if (write.port == PortOf("PosBegin")) presses.push_back(write.value);
    EXPECT_EQ(presses, (std::vector<float>{1.0f, 0.0f}));

    // "Level" dragged downwards, the host idling between the moves as the user's hand goes.
    host->MouseButton(672, 67, 1, true);
    for (int step = 1; step <= 10; ++step)
    {
        host->MoveMouse(672, 67 + 4 * step);
        host->Settle();
    }
    host->MouseButton(672, 107, 1, false);
    host->Settle();
    writes = ui->TakeWrites();
    std::vector<float> levels;
    for (const UiRig::Write& write : writes)
        if (write.port == PortOf("Level")) levels.push_back(write.value);
    ASSERT_GE(levels.size(), 2u) << "the drag is recorded as it goes";
    EXPECT_LT(levels.back(), 0.70f);
    for (size_t i = 1; i < levels.size(); ++i) EXPECT_LE(levels[i], levels[i - 1]);
    CopyWritesToPorts(writes);
    host->Settle();
    EXPECT_FLOAT_EQ(static_cast<float>(ChunkValue(Program(), kLevel)), levels.back());
    EXPECT_TRUE(ui->TakeWrites().empty()) << "the host's copies are not sent back";
}

TEST_F(Lv2Editor, PortEventsMoveItsControls)
{
    OpenEditor();
    const WindowPicture before = Steady();
    ui->TakeWrites(); // what the editor sent on opening
    ui->PortEvent(PortOf("Level"), 0.2f);
    ui->PortEvent(PortOf("RateXtrm"), 1.0f);
    // The controls move at once, before the host's next run applies the ports.
    host->SetIdle([this] { ui->Idle(); });
    const WindowPicture moved = Steady();
    EXPECT_NE(moved.pixels, before.pixels);
    EXPECT_TRUE(ui->TakeWrites().empty()) << "a value the host sent is not written back";

    // Then the run applies them: the picture of the VST 2 editor after the same writes.
    rig->Set("Level", 0.2f);
    rig->Set("RateXtrm", 1.0f);
    host->SetIdle(
        [this]
        {
            ui->Idle();
            rig->Run(512);
        });
    const WindowPicture shown = Steady();
    EXPECT_EQ(Differences(shown, Vst2Picture({{kLevel, 0.2f}, {kRateXtrm, 1.0f}})), 0);
    EXPECT_TRUE(ui->TakeWrites().empty());
}

TEST_F(Lv2Editor, WhatTheInstanceChangesItselfReachesTheHost)
{
    OpenEditor();
    host->Settle();
    ui->TakeWrites();
    std::vector<uint8_t> program = Program();
    SetChunkValue(program, kRateNom, 0.5);
    SetChunkValue(program, kBlurNom, 100.0);
    SetChunkValue(program, kRegionEnd, 0.75);
    ASSERT_EQ(rig->Restore(ProgramState(program, "")), LV2_STATE_SUCCESS);
    host->Settle();
    std::map<uint32_t, float> writes;
    for (const UiRig::Write& write : ui->TakeWrites()) writes[write.port] = write.value;
    const std::map<uint32_t, float> expected = {
        {PortOf("RateNom"), 0.5f}, {PortOf("BlurNom"), 100.0f}, {PortOf("region_end"), 0.75f}};
    EXPECT_EQ(writes, expected) << "only what changed";
}

TEST_F(Lv2Editor, DroppedAndChosenFilesLoad)
{
    const fs::path dir = WorkDir("Lv2Editor", "Files");
    const std::string dropped = WriteClip(dir, "dropped.wav", 0.3);
    const std::string chosen = WriteClip(dir, "a chosen 'clip' \xC3\xA9t\xC3\xA9.wav", 0.3, 2u);
    OpenEditor();
    ASSERT_TRUE(host->DropFiles(300, 300, {dropped}));
    EXPECT_TRUE(host->PumpUntil([&] { return ChunkPath(Program()) == dropped; }, 20000));

    // "Load" asks the chooser (a stand-in named zenity that answers the file).
    fs::create_directories(dir / "bin");
    std::ofstream(dir / "answer", std::ios::binary) << chosen << "\n";
    const fs::path script = dir / "bin" / "zenity";
    std::ofstream(script) << "#!/bin/sh\n/bin/cat '" << (dir / "answer").string() << "'\n";
    chmod(script.c_str(), 0755);
    ScopedEnv noBus{"DBUS_SESSION_BUS_ADDRESS", nullptr};
    ScopedEnv noRuntime{"XDG_RUNTIME_DIR", nullptr};
    ScopedEnv path("PATH", (dir / "bin").c_str());
    host->Click(20, 50);
    EXPECT_TRUE(host->PumpUntil([&] { return ChunkPath(Program()) == chosen; }, 20000))
        << ChunkPath(Program());

    // Two files at once: the message box, nothing loaded; it goes with the editor.
    host->DropFiles(300, 300, {dropped, chosen});
    EXPECT_TRUE(host->PumpUntil([&] { return MessageBoxShown(); }));
    EXPECT_EQ(ChunkPath(Program()), chosen);
    ui.reset();
    EXPECT_FALSE(MessageBoxShown());
}

TEST_F(Lv2Editor, OneEditorPerInstanceAndOnlyWithWhatItNeeds)
{
    const LV2UI_Descriptor* descriptor = BundleUiDescriptor();
    LV2_URID_Map* map = rig->Urids().MapFeature();
    EXPECT_FALSE(UiRig(descriptor, kPluginUri, rig->Handle(), nullptr, map).Ok()) << "no parent window";
    EXPECT_FALSE(UiRig(descriptor, kPluginUri, rig->Handle(), host->ParentHandle(), map, false).Ok())
        << "no instance access";
    EXPECT_FALSE(UiRig(descriptor, "urn:zorvelt:other", rig->Handle(), host->ParentHandle(), map).Ok());
    int notAnInstance[64] = {};
    EXPECT_FALSE(UiRig(descriptor, kPluginUri, notAnInstance, host->ParentHandle(), map).Ok());
    EXPECT_EQ(host->EditorHandle(), nullptr) << "no window left behind";

    OpenEditor();
    EXPECT_FALSE(UiRig(descriptor, kPluginUri, rig->Handle(), host->ParentHandle(), map).Ok())
        << "the instance's editor is open already";
    ui.reset();
    host->Settle();
    EXPECT_EQ(host->EditorHandle(), nullptr);
    OpenEditor(); // and again after it closed
    EXPECT_NE(host->EditorHandle(), nullptr);
}

TEST_F(Lv2Editor, TheInstanceMayGoFirst)
{
    OpenEditor();
    host->Settle();
    host->SetIdle({});
    rig.reset(); // the host cleans the plug-in up before its editor
    EXPECT_EQ(ui->Idle(), 1) << "the editor asks to be closed";
    ui->PortEvent(PortOf("Level"), 0.5f);
    ui.reset();
    host->Settle();
    EXPECT_EQ(host->EditorHandle(), nullptr);
}

} // namespace

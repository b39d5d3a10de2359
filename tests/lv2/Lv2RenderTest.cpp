// The built bundle driven through lilv as a host drives it, against the VST 2 binary built
// from the same instance: a restored state naming a clip, Play pressed through its port and
// the output, sample for sample; the state saved and restored (through our store, through
// a map-path feature, through lilv's state files), across the formats too; the presets;
// odd block lengths; MIDI echoed; and no allocation while it plays.
#include "BundleSupport.h"
#include "host/lv2/Lv2Ports.h"
#include "module/Lv2Plugin.h"
#include "plugin/Zorvelt.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <lv2/presets/presets.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace
{

using namespace lv2test;
namespace fs = std::filesystem;

// The control port symbol of each parameter, as the bundle names them.
const std::map<int, std::string>& Symbols()
{
    static const std::map<int, std::string> symbols = []
    {
        Zorvelt plug;
        std::map<int, std::string> out;
        for (const Lv2Port& port : Lv2PortLayout(plug, ZorveltLv2Info()))
            if (port.kind == Lv2PortKind::Control) out[port.paramIdx] = port.symbol;
        return out;
    }();
    return symbols;
}

// A real value as the VST 2 interface writes it.
float Normalized(int idx, double value)
{
    static Zorvelt plug;
    return static_cast<float>(plug.GetParam(idx)->GetNormalized(value));
}

// A port value as lilv hands it over (presets hold decimals and integers).
float NumberOf(Lv2Rig& rig, const void* value, uint32_t size, uint32_t type)
{
    UridMap& urids = rig.Urids();
    if (type == urids.Map(LV2_ATOM__Float) && size == sizeof(float)) return *static_cast<const float*>(value);
    if (type == urids.Map(LV2_ATOM__Double) && size == sizeof(double))
        return static_cast<float>(*static_cast<const double*>(value));
    if (type == urids.Map(LV2_ATOM__Int) && size == sizeof(int32_t))
        return static_cast<float>(*static_cast<const int32_t*>(value));
    if (type == urids.Map(LV2_ATOM__Long) && size == sizeof(int64_t))
        return static_cast<float>(*static_cast<const int64_t*>(value));
    if (type == urids.Map(LV2_ATOM__Bool) && size == sizeof(int32_t))
        return *static_cast<const int32_t*>(value) ? 1.0f : 0.0f;
    ADD_FAILURE() << "a port value of type " << (urids.Unmap(type) ? urids.Unmap(type) : "?");
    return std::nanf("");
}

void SetPortValue(const char* symbol, void* data, const void* value, uint32_t size, uint32_t type)
{
    auto* rig = static_cast<Lv2Rig*>(data);
    rig->Set(symbol, NumberOf(*rig, value, size, type));
}

struct Output
{
    std::vector<float> left, right;
    double Peak() const
    {
        double peak = 0.0;
        for (size_t i = 0; i < left.size(); ++i)
            peak = std::fmax(peak, std::fmax(std::fabs(left[i]), std::fabs(right[i])));
        return peak;
    }
    bool Finite() const
    {
        for (size_t i = 0; i < left.size(); ++i)
            if (!std::isfinite(left[i]) || !std::isfinite(right[i])) return false;
        return true;
    }
};

enum class HostTransport
{
    NoWord,  // LV2: no time:Position; VST 2: no time information
    Playing, // speed 1; transport playing
    Stopped, // speed 0; transport stopped
};

struct Scenario
{
    const char* name;
    int block = 512;
    HostTransport transport = HostTransport::NoWord;
    bool hostSync = false;
    std::vector<std::pair<int, double>> writes = {}; // real values, with the press of Play
    bool pressPlay = true;
    int calls = 160; // process calls after the press
    bool sounds = true;
};

// Both at the offline process level (LV2: freewheel, the suites' default): the call that
// finds the analysis running waits for it, so both renders are the same at any speed.
// VST 2: the chunk set, one call, Play pressed (and the writes), then the calls.
Output RenderVst(const Scenario& s, const std::vector<uint8_t>& chunk)
{
    Output out;
    auto vst = MakeVstPlugin(s.block);
    if (!vst) return out;
    vst->SetTransport(s.transport == HostTransport::NoWord    ? hosting::Transport::NoTimeInfo
                      : s.transport == HostTransport::Playing ? hosting::Transport::Playing
                                                              : hosting::Transport::Stopped);
    EXPECT_TRUE(vst->SetChunk(chunk, true));
    std::vector<float> l(static_cast<size_t>(s.block)), r(static_cast<size_t>(s.block));
    float* outputs[2] = {l.data(), r.data()};
    float* inputs[2] = {l.data(), r.data()};
    vst->Process(inputs, outputs, s.block);
    if (s.pressPlay) vst->SetParameter(kPlay, 1.0f);
    for (const auto& [idx, value] : s.writes) vst->SetParameter(idx, Normalized(idx, value));
    for (int call = 0; call < s.calls; ++call)
    {
        vst->Process(inputs, outputs, s.block);
        out.left.insert(out.left.end(), l.begin(), l.end());
        out.right.insert(out.right.end(), r.begin(), r.end());
    }
    return out;
}

// LV2: the state restored, one run, Play's port set (and the writes), then the runs.
Output RenderLv2(const Scenario& s, const StateMap& state)
{
    Output out;
    auto rig = MakeBundleRig({44100.0, s.block, s.block, true, 8192});
    if (!rig->Ok()) return out;
    EXPECT_EQ(rig->Restore(state), LV2_STATE_SUCCESS);
    if (s.transport != HostTransport::NoWord)
        rig->QueuePosition(0, s.transport == HostTransport::Playing ? 1.0f : 0.0f);
    rig->Run(static_cast<uint32_t>(s.block));
    if (s.pressPlay) rig->Set("Play", 1.0f);
    for (const auto& [idx, value] : s.writes) rig->Set(Symbols().at(idx), static_cast<float>(value));
    for (int call = 0; call < s.calls; ++call)
    {
        rig->Run(static_cast<uint32_t>(s.block));
        out.left.insert(out.left.end(), rig->Left().begin(), rig->Left().begin() + s.block);
        out.right.insert(out.right.end(), rig->Right().begin(), rig->Right().begin() + s.block);
    }
    return out;
}

// The default program with the clip, and `hostSync` stored on.
std::vector<uint8_t> ClipProgram(const std::string& clip, bool hostSync)
{
    auto vst = MakeVstPlugin(512);
    if (!vst) return {};
    std::vector<uint8_t> chunk = WithClip(vst->GetChunk(true), clip);
    SetChunkValue(chunk, kHostSync, hostSync ? 1.0 : 0.0);
    return chunk;
}

void ExpectSameSound(const Output& lv2, const Output& vst, bool sounds)
{
    ASSERT_EQ(lv2.left.size(), vst.left.size());
    size_t differ = 0, first = lv2.left.size();
    for (size_t i = 0; i < lv2.left.size(); ++i)
        if (lv2.left[i] != vst.left[i] || lv2.right[i] != vst.right[i])
        {
            if (differ++ == 0) first = i;
        }
    EXPECT_EQ(differ, 0u) << "first at sample " << first;
    EXPECT_TRUE(lv2.Finite());
    if (sounds)
        EXPECT_GT(vst.Peak(), 0.05) << "a scenario that plays must sound";
    else
        EXPECT_EQ(vst.Peak(), 0.0);
}

TEST(Lv2Render, EqualsTheVst2FloatOutputSampleForSample)
{
    const fs::path dir = WorkDir("Lv2Render", "Equals");
    const std::string clip = WriteClip(dir, "clip.wav", 0.5);
    const Scenario rows[] = {
        {.name = "Play, 512-sample blocks"},
        {.name = "Play, 64-sample blocks", .block = 64, .calls = 900},
        {.name = "parameter writes",
         .writes = {{kRateNom, 0.5},
                    {kBlurNom, 250.0},
                    {kPitch, 0.5},
                    {kLevel, 0.5},
                    {kHEnab3, 1.0},
                    {kFwdRev, 1.0}}},
        {.name = "a jump and the extreme range", .writes = {{kRateXtrm, 1.0}, {kPosEnd, 1.0}, {kDir, 1.0}}},
        {.name = "host sync, host playing",
         .transport = HostTransport::Playing,
         .hostSync = true,
         .pressPlay = false},
        {.name = "host sync, host stopped",
         .transport = HostTransport::Stopped,
         .hostSync = true,
         .pressPlay = false,
         .sounds = false},
        {.name = "no host sync, the host playing throughout", .transport = HostTransport::Playing},
        {.name = "no word from the host, Play not pressed", .pressPlay = false, .sounds = false},
    };
    for (const Scenario& row : rows)
    {
        SCOPED_TRACE(row.name);
        const std::vector<uint8_t> program = ClipProgram(clip, row.hostSync);
        ASSERT_FALSE(program.empty());
        // The file key names the clip; the chunk's own path is replaced by it.
        const StateMap state = ProgramState(WithClip(program, (dir / "elsewhere.wav").string()), clip);
        ExpectSameSound(RenderLv2(row, state), RenderVst(row, program), row.sounds);
    }
}

TEST(Lv2Render, MidiIsEchoedAsByTheVst2Binary)
{
    auto rig = MakeBundleRig();
    auto vst = MakeVstPlugin(512);
    ASSERT_TRUE(rig->Ok() && vst);
    // In time order, as a sequence holds them; a program change takes two bytes in LV2,
    // three in a VST 2 event.
    const std::vector<hosting::MidiEvent> events = {{3, 0x90, 60, 100},    {4, 0xB0, 7, 90},
                                                    {5, 0xE0, 0x00, 0x48}, {6, 0xA1, 60, 30},
                                                    {7, 0xC0, 9, 0},       {100, 0xE3, 0x7F, 0x7F}};
    for (const auto& e : events)
    {
        std::vector<uint8_t> bytes = {e.status, e.data1, e.data2};
        if ((e.status & 0xE0) == 0xC0) bytes.pop_back();
        rig->QueueMidi(e.offset, bytes);
    }
    rig->Run(512);
    vst->SendMidi(events);
    std::vector<float> l(512), r(512);
    float* io[2] = {l.data(), r.data()};
    vst->Process(io, io, 512);

    std::vector<MidiOut> expected;
    for (const hosting::MidiEvent& e : vst->ReceivedMidi())
    {
        std::vector<uint8_t> bytes = {e.status, e.data1, e.data2};
        if ((e.status & 0xE0) == 0xC0) bytes.pop_back();
        expected.push_back({e.offset, bytes});
    }
    ASSERT_EQ(expected.size(), 4u) << "notes and controllers are not echoed";
    EXPECT_EQ(rig->MidiReceived(), expected);
}

TEST(Lv2State, SavesThePathBesideTheChunkAndRestoresToTheSameBytesAndSound)
{
    const fs::path dir = WorkDir("Lv2State", "RoundTrip");
    const std::string clip = WriteClip(dir, "clip.wav", 0.5, 3u);
    const Scenario play{.name = "after the round trip"};

    // An instance given the clip, then changed through its ports.
    auto first = MakeBundleRig();
    ASSERT_EQ(first->Restore(ProgramState(ClipProgram(clip, false), clip)), LV2_STATE_SUCCESS);
    for (int call = 0; call < 30; ++call) first->Run(512);
    first->Set("BlurNom", 100.0f);
    first->Set("Pitch", -0.5f);
    first->Set("W_Enab", 1.0f);
    first->Run(512);
    StateMap saved;
    ASSERT_EQ(first->Save(&saved), LV2_STATE_SUCCESS);
    ASSERT_EQ(saved.size(), 2u);
    const std::vector<uint8_t>& program = saved[kProgramKey].bytes;
    EXPECT_EQ(saved[kProgramKey].type, LV2_ATOM__Chunk);
    EXPECT_EQ(ChunkPath(program), clip);
    EXPECT_EQ(ChunkValue(program, kBlurNom), 100.0);
    EXPECT_EQ(ChunkValue(program, kPitch), -0.5);
    EXPECT_EQ(ChunkValue(program, kWEnab), 1.0);
    EXPECT_EQ(saved[kFileKey].type, LV2_ATOM__Path);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(saved[kFileKey].bytes.data())), clip);

    // A fresh instance restores it to the same bytes.
    auto second = MakeBundleRig();
    ASSERT_EQ(second->Restore(saved), LV2_STATE_SUCCESS);
    StateMap again;
    ASSERT_EQ(second->Save(&again), LV2_STATE_SUCCESS);
    EXPECT_EQ(again[kProgramKey].bytes, program);
    EXPECT_EQ(again[kFileKey].bytes, saved[kFileKey].bytes);

    // The same sound from the saved state in both formats.
    ExpectSameSound(RenderLv2(play, saved), RenderVst(play, program), true);
    // And the VST 2 binary's own chunk of that state is the LV2 program.
    auto vst = MakeVstPlugin(512);
    ASSERT_TRUE(vst->SetChunk(program, true));
    EXPECT_EQ(vst->GetChunk(true), program);
}

TEST(Lv2State, KeepsTheClipsPathThroughTheHostsMapPath)
{
    const fs::path project = WorkDir("Lv2State", "MapPath") / "project";
    fs::create_directories(project / "audio");
    const std::string clip = WriteClip(project / "audio", "clip.wav", 0.5, 5u);
    auto rig = MakeBundleRig();
    ASSERT_EQ(rig->Restore(ProgramState(ClipProgram(clip, false), "")), LV2_STATE_SUCCESS);
    StateMap saved;
    const std::string projectDir = project.string();
    ASSERT_EQ(rig->Save(&saved, &projectDir), LV2_STATE_SUCCESS);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(saved[kFileKey].bytes.data())), "audio/clip.wav")
        << "the host's abstract path";
    EXPECT_EQ(ChunkPath(saved[kProgramKey].bytes), clip) << "the chunk as the VST 2 binary's holds it";

    // The project moved: the file key's path, mapped back by the host, is where the clip is.
    const fs::path moved = WorkDir("Lv2State", "MapPathMoved") / "project";
    fs::create_directories(moved.parent_path());
    fs::rename(project, moved);
    const std::string movedDir = moved.string();
    auto restored = MakeBundleRig();
    ASSERT_EQ(restored->Restore(saved, &movedDir), LV2_STATE_SUCCESS);
    StateMap again;
    ASSERT_EQ(restored->Save(&again), LV2_STATE_SUCCESS);
    const std::string movedClip = (moved / "audio" / "clip.wav").string();
    EXPECT_EQ(ChunkPath(again[kProgramKey].bytes), movedClip);
    const Scenario play{.name = "from the moved project"};
    ExpectSameSound(RenderLv2(play, again), RenderVst(play, again[kProgramKey].bytes), true);
}

// lilv's own state: saved to a folder as jalv and Ardour save it, loaded back, restored.
TEST(Lv2State, RoundTripsThroughLilvStateFiles)
{
    const fs::path dir = WorkDir("Lv2State", "LilvFiles");
    const std::string clip = WriteClip(dir, "clip.wav", 0.5, 7u);
    auto rig = MakeBundleRig();
    ASSERT_EQ(rig->Restore(ProgramState(ClipProgram(clip, false), clip)), LV2_STATE_SUCCESS);
    rig->Set("RateNom", 0.25f);
    rig->Run(512);
    StateMap direct;
    ASSERT_EQ(rig->Save(&direct), LV2_STATE_SUCCESS);

    BundleWorld& world = BundleWorld::Get();
    UridMap& urids = rig->Urids();
    const std::string saveDir = (dir / "state.lv2").string();
    auto getValue = [](const char* symbol, void* data, uint32_t* size, uint32_t* type) -> const void*
    {
        auto* r = static_cast<Lv2Rig*>(data);
        const RigPort* port = r->Port(symbol);
        if (!port || port->kind != RigPort::Kind::Control) return nullptr;
        *size = sizeof(float);
        *type = r->Urids().Map(LV2_ATOM__Float);
        return r->ControlBuffer(port->index);
    };
    // As jalv saves: the save folder also takes the copies and the links to outside files.
    LilvState* state = lilv_state_new_from_instance(
        world.Plugin(), rig->Lilv(), urids.MapFeature(), nullptr, saveDir.c_str(), saveDir.c_str(),
        saveDir.c_str(), getValue, rig.get(), LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, nullptr);
    ASSERT_NE(state, nullptr);
    ASSERT_EQ(lilv_state_save(world.World(), urids.MapFeature(), urids.UnmapFeature(), state, nullptr,
                              saveDir.c_str(), "state.ttl"),
              0);
    lilv_state_free(state);

    auto fresh = MakeBundleRig();
    const std::string file = saveDir + "/state.ttl";
    LilvState* loaded =
        lilv_state_new_from_file(world.World(), fresh->Urids().MapFeature(), nullptr, file.c_str());
    ASSERT_NE(loaded, nullptr);
    lilv_state_restore(loaded, fresh->Lilv(), &SetPortValue, fresh.get(), 0, nullptr);
    lilv_state_free(loaded);
    EXPECT_EQ(fresh->Get("RateNom"), 0.25f) << "the port values come back with the state";
    StateMap restored;
    ASSERT_EQ(fresh->Save(&restored), LV2_STATE_SUCCESS);
    // lilv hands the clip back through a link of its own in the saved folder.
    const std::string path = ChunkPath(restored[kProgramKey].bytes);
    EXPECT_TRUE(fs::exists(path) && fs::equivalent(path, clip)) << path;
    EXPECT_EQ(statechunk::WithPath(restored[kProgramKey].bytes, clip), direct[kProgramKey].bytes)
        << "the same state but for where the path points";
}

TEST(Lv2Presets, EachLoadsItsProgram)
{
    BundleWorld& world = BundleWorld::Get();
    auto vst = MakeVstPlugin(512);
    ASSERT_NE(vst, nullptr);
    for (int i = 0; i < 6; ++i)
    {
        const std::string uri = std::string(kPluginUri) + "#preset" + std::to_string(i);
        SCOPED_TRACE(uri);
        auto rig = MakeBundleRig();
        // A port the preset sets back, and a program state it replaces.
        rig->Set("Level", 0.1f);
        rig->Run(512);
        lilv_world_load_resource(world.World(), world.Uri(uri)); // as hosts do before they apply a preset
        LilvState* preset =
            lilv_state_new_from_world(world.World(), rig->Urids().MapFeature(), world.Uri(uri));
        ASSERT_NE(preset, nullptr);
        EXPECT_EQ(std::string(lilv_state_get_label(preset)), vst->ProgramName(i));
        lilv_state_restore(preset, rig->Lilv(), &SetPortValue, rig.get(), 0, nullptr);
        lilv_state_free(preset);
        EXPECT_FLOAT_EQ(rig->Get("Level"), 0.70794578f);
        rig->Run(512);
        StateMap state;
        ASSERT_EQ(rig->Save(&state), LV2_STATE_SUCCESS);
        vst->SetProgram(i);
        EXPECT_EQ(state[kProgramKey].bytes, vst->GetChunk(true));
    }
}

TEST(Lv2Run, FreewheelingARestoredJobEndsInTheNextRun)
{
    const fs::path dir = WorkDir("Lv2Run", "Freewheel");
    const std::string clip = WriteClip(dir, "clip.wav", 1.0, 13u);
    // Host Sync on and no word from the host: it plays as soon as the clip is ready.
    const StateMap state = ProgramState(ClipProgram(clip, true), clip);
    constexpr uint32_t kBlock = 4096; // longer than the overlap-add's first silent samples
    for (bool beforeActivate : {false, true})
    {
        SCOPED_TRACE(beforeActivate ? "restored before activate" : "restored after activate");
        auto rig = MakeBundleRig({44100.0, kBlock, kBlock, true, 8192});
        if (beforeActivate) rig->Deactivate();
        ASSERT_EQ(rig->Restore(state), LV2_STATE_SUCCESS);
        if (beforeActivate) rig->Activate();
        auto peak = [&]
        {
            rig->Run(kBlock);
            const Output out{std::vector<float>(rig->Left().begin(), rig->Left().begin() + kBlock),
                             std::vector<float>(rig->Right().begin(), rig->Right().begin() + kBlock)};
            return out.Peak();
        };
        EXPECT_EQ(peak(), 0.0) << "the run that waits for the job is silent";
        EXPECT_GT(peak(), 0.0) << "the next one plays";
    }
}

TEST(Lv2Run, LiveRunsGoOnWhileTheClipLoadsAndPlayItWhenReady)
{
    const fs::path dir = WorkDir("Lv2Run", "Live");
    const std::string clip = WriteClip(dir, "clip.wav", 1.0, 15u);
    auto rig = MakeBundleRig({}, true);
    ASSERT_EQ(rig->Restore(ProgramState(ClipProgram(clip, true), clip)), LV2_STATE_SUCCESS);
    // The analysis runs beside the runs: bounded by the clock, not by a count of runs.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool sounded = false;
    int runs = 0;
    while (!sounded && std::chrono::steady_clock::now() < until)
    {
        rig->Run(512);
        ++runs;
        for (int i = 0; i < 512 && !sounded; ++i) sounded = rig->Left()[static_cast<size_t>(i)] != 0.0f;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(sounded) << "after " << runs << " runs";
}

TEST(Lv2Run, OddBlockLengthsGiveFiniteSound)
{
    const fs::path dir = WorkDir("Lv2Run", "OddBlocks");
    const std::string clip = WriteClip(dir, "clip.wav", 0.3, 9u);
    const std::vector<uint8_t> program = ClipProgram(clip, false);
    for (int block : {1, 7, 4096})
    {
        SCOPED_TRACE(block);
        auto rig = MakeBundleRig({44100.0, block, block, true, 8192});
        ASSERT_EQ(rig->Restore(ProgramState(program, clip)), LV2_STATE_SUCCESS);
        // Play pressed after the restore's run: in that run the restore still holds it off.
        rig->Run(static_cast<uint32_t>(block));
        rig->Set("Play", 1.0f);
        rig->Set("BlurNom", 40.0f);
        rig->Set("H_Enab3", 1.0f);
        double peak = 0.0, latePeak = 0.0;
        bool finite = true;
        const int64_t total = 66150; // 1.5 s
        for (int64_t done = 0; done < total; done += block)
        {
            if (done == 22050) rig->Run(0); // an empty run on the way changes nothing
            rig->Run(static_cast<uint32_t>(block));
            for (int i = 0; i < block; ++i)
            {
                const double l = rig->Left()[static_cast<size_t>(i)],
                             r = rig->Right()[static_cast<size_t>(i)];
                finite = finite && std::isfinite(l) && std::isfinite(r);
                peak = std::fmax(peak, std::fmax(std::fabs(l), std::fabs(r)));
                if (done >= total - 22050)
                    latePeak = std::fmax(latePeak, std::fmax(std::fabs(l), std::fabs(r)));
            }
        }
        EXPECT_TRUE(finite);
        EXPECT_LT(peak, 4.0);
        EXPECT_GT(latePeak, 0.05) << "the clip plays";
    }
}

TEST(Lv2Run, PlayingAllocatesNothing)
{
    const fs::path dir = WorkDir("Lv2Run", "Allocation");
    const std::string clip = WriteClip(dir, "clip.wav", 0.5, 11u);
    auto rig = MakeBundleRig();
    ASSERT_EQ(rig->Restore(ProgramState(ClipProgram(clip, false), clip)), LV2_STATE_SUCCESS);
    rig->Run(512);
    rig->Set("Play", 1.0f);
    rig->Set("BlurNom", 80.0f);
    rig->Set("W_Enab", 1.0f);
    rig->Set("Wander", 0.5f);
    rig->Set("H_Enab1", 1.0f);
    rig->Set("H_Enab3", 1.0f);
    for (int call = 0; call < 60; ++call) rig->Run(512); // the job ends, playback starts
    long plain = 0;
    {
        testsupport::ScopedAllocationCount counting;
        for (int call = 0; call < 200; ++call) rig->Run(512);
        plain = counting.Count();
    }
    EXPECT_EQ(plain, 0);
    // MIDI echoed and the host's transport read, with the events written beforehand.
    for (int call = 0; call < 200; ++call)
        rig->QueueMidi(call % 512, {0xE0, 0, static_cast<uint8_t>(call % 128)});
    rig->QueuePosition(600, 1.0f);
    long withEvents = 0;
    {
        testsupport::ScopedAllocationCount counting;
        rig->Run(512, false);
        withEvents = counting.Count();
    }
    EXPECT_EQ(withEvents, 0);
    rig->ReadOutput();
    EXPECT_EQ(rig->MidiReceived().size(), 200u);
    const Output last{rig->Left(), rig->Right()};
    EXPECT_GT(last.Peak(), 0.0);
}

} // namespace

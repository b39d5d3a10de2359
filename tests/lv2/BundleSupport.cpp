/*
 * Finds the built plug-in through one lilv world shared by the whole test program, makes instances
 * ready to run, and edits program chunks as plain bytes. BundleWorld builds the world on first
 * use, and MakeBundleRig takes world and plug-in from it for a new instance. WithClip turns a
 * saved chunk into one that names a clip, and ProgramState wraps such bytes as the state a host
 * restores. Failures are reported with EXPECT and the helpers still return, so a caller has to
 * check what it gets.
 */
#include "BundleSupport.h"

#include <lv2/atom/atom.h>

namespace lv2test
{

BundleWorld& BundleWorld::Get()
{
    static BundleWorld world;
    return world;
}

BundleWorld::BundleWorld()
{
    mWorld = lilv_world_new();
    // LV2's own bundles from the system (not a copy of the plug-in a user may
    // have installed), then the built bundle.
    LilvNode* system = lilv_new_string(mWorld, "/usr/lib/lv2");
    // The search path has to be set before lilv_world_load_all, which reads it.
    lilv_world_set_option(mWorld, LILV_OPTION_LV2_PATH, system);
    lilv_node_free(system);
    lilv_world_load_all(mWorld);
    LilvNode* bundle = lilv_new_file_uri(mWorld, nullptr, ZORVELT_LV2_BUNDLE);
    lilv_world_load_bundle(mWorld, bundle);
    lilv_node_free(bundle);
    LilvNode* uri = lilv_new_uri(mWorld, kPluginUri);
    // Owned by the world and null when no loaded bundle has the URI, so the destructor does not
    // free it.
    mPlugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(mWorld), uri);
    lilv_node_free(uri);
}

BundleWorld::~BundleWorld()
{
    // Nodes belong to the world that made them, so they go first.
    for (LilvNode* node : mNodes) lilv_node_free(node);
    lilv_world_free(mWorld);
}

const LilvNode* BundleWorld::Uri(const std::string& uri)
{
    mNodes.push_back(lilv_new_uri(mWorld, uri.c_str()));
    return mNodes.back();
}

std::unique_ptr<Lv2Rig> MakeBundleRig(const RigOptions& options, bool live)
{
    BundleWorld& world = BundleWorld::Get();
    EXPECT_NE(world.Plugin(), nullptr) << "no " << kPluginUri << " in " << ZORVELT_LV2_BUNDLE;
    auto rig = std::make_unique<Lv2Rig>(world.World(), world.Plugin(), options);
    EXPECT_TRUE(rig->Ok()) << "the plug-in did not instantiate";
    if (rig->Ok()) rig->Activate();
    rig->Set("freewheel", live ? 0.0f : 1.0f);
    return rig;
}

std::unique_ptr<hosting::HostedPlugin> MakeVstPlugin(int blockSize)
{
    std::string error;
    std::unique_ptr<hosting::HostedPlugin> plugin = hosting::HostedPlugin::Load(ZORVELT_PLUGIN_PATH, &error);
    EXPECT_NE(plugin, nullptr) << error;
    if (!plugin) return plugin;
    plugin->SetOfflineRendering(true);
    plugin->Open();
    plugin->SetSampleRate(44100.0);
    // Rate and block size are set before Resume, since a VST 2 host changes them only while the
    // plug-in is suspended.
    plugin->SetBlockSize(blockSize);
    plugin->Resume();
    return plugin;
}

std::filesystem::path WorkDir(const std::string& suite, const std::string& name)
{
    const std::filesystem::path dir = std::filesystem::path(ZORVELT_TEST_WORK_DIR) / "lv2" / suite / name;
    // Emptied first, so a file left by an earlier run cannot satisfy a test. A second call with
    // the same names deletes what the first caller wrote there.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

std::string WriteClip(const std::filesystem::path& dir, const std::string& name, double seconds,
                      uint32_t seed)
{
    const std::string path = (dir / name).string();
    EXPECT_TRUE(testwav::WriteSignal(path, static_cast<int64_t>(seconds * 44100.0), 2, 44100,
                                     testwav::Encoding::kPcm16, seed));
    return path;
}

std::vector<uint8_t> WithClip(const std::vector<uint8_t>& chunk, const std::string& path)
{
    std::vector<uint8_t> out = statechunk::WithPath(chunk, path);
    SetChunkValue(out, kRegionStart, 0.0);
    SetChunkValue(out, kRegionEnd, 1.0);
    return out;
}

double ChunkValue(const std::vector<uint8_t>& chunk, int index)
{
    // The values lie as eight-byte doubles in a row after the header: index 3 starts 24 bytes past
    // it.
    return statechunk::Read<double>(chunk, statechunk::kHeaderSize + 8 * static_cast<size_t>(index));
}

void SetChunkValue(std::vector<uint8_t>& chunk, int index, double value)
{
    statechunk::Write(chunk, statechunk::kHeaderSize + 8 * static_cast<size_t>(index), value);
}

std::string ChunkPath(const std::vector<uint8_t>& chunk)
{
    const std::optional<statechunk::ProgramState> state = statechunk::ParseProgramChunk(chunk);
    // A chunk that does not parse gives this text rather than an empty path, so a failed
    // comparison shows the cause.
    return state ? state->path : std::string("<not a program chunk>");
}

StateMap ProgramState(const std::vector<uint8_t>& program, const std::string& file)
{
    StateMap state;
    state[kProgramKey] = {LV2_ATOM__Chunk, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, program};
    if (!file.empty())
    {
        StateValue path{LV2_ATOM__Path, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, {}};
        path.bytes.assign(file.begin(), file.end());
        // The size of an LV2 path atom counts the terminating zero.
        path.bytes.push_back(0);
        state[kFileKey] = path;
    }
    return state;
}

} // namespace lv2test

#pragma once
// Helpers of the suites that load the built bundle: the lilv world that holds it (with the
// LV2's own descriptions), instances of it in our host, the VST 2 binary beside
// it made ready as a DAW makes it, test clips, and the program chunk with a clip's path.

#include "Lv2Rig.h"
#include "contract/ParameterIds.h"
#include "contract/StateChunk.h"
#include "support/TestWav.h"
#include "tools/hosting/VstHost.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace lv2test
{

constexpr const char* kPluginUri = "urn:zorvelt:plugin";
constexpr const char* kUiUri = "urn:zorvelt:plugin#ui";
constexpr const char* kProgramKey = "urn:zorvelt:plugin#program";
constexpr const char* kFileKey = "urn:zorvelt:plugin#file";

// The world of lilv with the bundle loaded: made once per test program.
class BundleWorld
{
public:
    static BundleWorld& Get();
    ~BundleWorld();
    LilvWorld* World() const { return mWorld; }
    const LilvPlugin* Plugin() const { return mPlugin; }
    // A node for a URI, freed with the world.
    const LilvNode* Uri(const std::string& uri);

private:
    BundleWorld();
    LilvWorld* mWorld = nullptr;
    const LilvPlugin* mPlugin = nullptr;
    std::vector<LilvNode*> mNodes;
};

// An instance of the bundle's plug-in in our host, activated; a test failure when none.
// Freewheeling unless `live`: a run that finds the analysis running waits for it, so the
// suites do not depend on the machine's speed (as an export renders).
std::unique_ptr<Lv2Rig> MakeBundleRig(const RigOptions& options = {}, bool live = false);

// The VST 2 binary opened, at 44.1 kHz, with the block size given, resumed; its process
// calls at the offline level.
std::unique_ptr<hosting::HostedPlugin> MakeVstPlugin(int blockSize);

// A fresh folder under the suites' work folder.
std::filesystem::path WorkDir(const std::string& suite, const std::string& name);
// A stereo 44.1 kHz 16-bit clip of the test signal; its path.
std::string WriteClip(const std::filesystem::path& dir, const std::string& name, double seconds,
                      uint32_t seed = 1u);

// The program chunk with its path replaced and the whole clip as the region.
std::vector<uint8_t> WithClip(const std::vector<uint8_t>& chunk, const std::string& path);
// A real parameter value in a program chunk.
double ChunkValue(const std::vector<uint8_t>& chunk, int index);
void SetChunkValue(std::vector<uint8_t>& chunk, int index, double value);
std::string ChunkPath(const std::vector<uint8_t>& chunk);

// The state our host gives an LV2 instance: the program and, when not empty, the file.
StateMap ProgramState(const std::vector<uint8_t>& program, const std::string& file);

} // namespace lv2test

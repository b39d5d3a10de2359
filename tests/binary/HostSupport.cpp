#include "HostSupport.h"

#include <gtest/gtest.h>

namespace hosttest
{

std::unique_ptr<hosting::HostedPlugin> LoadPlugin(const std::string& path)
{
    std::string error;
    std::unique_ptr<hosting::HostedPlugin> plugin = hosting::HostedPlugin::Load(path, &error);
    EXPECT_NE(plugin, nullptr) << error;
    // As an export: a process call that finds the analysis job running waits for it.
    if (plugin) plugin->SetOfflineRendering(true);
    return plugin;
}

std::unique_ptr<hosting::HostedPlugin> LoadReadyPlugin(int blockSize)
{
    std::unique_ptr<hosting::HostedPlugin> plugin = LoadPlugin();
    if (!plugin) return plugin;
    plugin->Open();
    plugin->SetSampleRate(44100.0);
    plugin->SetBlockSize(blockSize);
    plugin->Resume();
    return plugin;
}

} // namespace hosttest

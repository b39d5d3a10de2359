/*
 * Builds an ordered list of paths where the plug-in binary may lie and picks the first that is a
 * regular file. PluginCandidates only composes paths, while FindPlugin checks them, so position in
 * the list is the sole precedence. The last entry doubles as the answer when nothing matches, so
 * whatever is appended last decides which path a failed load names.
 */
#include "tools/zorvelt/PluginLocator.h"

#include "tools/zorvelt/Platform.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace zorvelt
{

namespace
{

namespace fs = std::filesystem;

#ifdef _WIN32
constexpr const char* kBinaryName = "Zorvelt.dll";
constexpr char kListSeparator = ';';
#else
constexpr const char* kBinaryName = "Zorvelt.so";
constexpr char kListSeparator = ':';
#endif

std::string Environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

} // namespace

std::vector<std::string> PluginCandidates()
{
    std::vector<std::string> out;
    const std::string self = ExecutablePath();
    if (!self.empty())
    {
        // Two steps up drop the file name and then its folder: /opt/z/bin/zorvelt gives /opt/z.
        const fs::path prefix = fs::path(self).parent_path().parent_path();
        out.push_back((prefix / "lib" / "vst" / kBinaryName).string());
        out.push_back((prefix / "vst" / kBinaryName).string());
    }
    const std::string list = Environment("VST_PATH");
    for (size_t start = 0; start <= list.size();)
    {
        // The last item has no separator after it, so min turns npos into the list's length. Empty
        // items are skipped: "a::b" gives a and b.
        const size_t end = std::min(list.find(kListSeparator, start), list.size());
        if (end > start) out.push_back((fs::path(list.substr(start, end - start)) / kBinaryName).string());
        start = end + 1;
    }
#ifdef _WIN32
    for (const char* root : {"ProgramFiles", "ProgramFiles(x86)", "CommonProgramFiles"})
    {
        const std::string base = Environment(root);
        if (base.empty()) continue;
        out.push_back((fs::path(base) / "VstPlugins" / kBinaryName).string());
        out.push_back((fs::path(base) / "Steinberg" / "VstPlugins" / kBinaryName).string());
        out.push_back((fs::path(base) / "VST2" / kBinaryName).string());
    }
#else
    const std::string home = HomeFolder();
    if (!home.empty()) out.push_back((fs::path(home) / ".vst" / kBinaryName).string());
    out.push_back(std::string("/usr/local/lib/vst/") + kBinaryName);
    out.push_back(std::string("/usr/lib/vst/") + kBinaryName);
#endif
#ifdef ZORVELT_DEFAULT_PLUGIN
    out.push_back(ZORVELT_DEFAULT_PLUGIN);
#endif
    return out;
}

std::string FindPlugin()
{
    const std::vector<std::string> candidates = PluginCandidates();
    std::error_code ec;
    // With the error code passed in, a path that cannot be examined counts as no match instead of
    // throwing.
    for (const std::string& path : candidates)
        if (fs::is_regular_file(path, ec)) return fs::path(path).lexically_normal().string();
    return candidates.empty() ? std::string(kBinaryName) : candidates.back();
}

} // namespace zorvelt

#pragma once
// Where the zorvelt tool finds the plug-in binary when --plugin does not say.

#include <string>
#include <vector>

namespace zorvelt
{

// The places looked at, in order: beside the tool (../lib/vst/ as installed, ../vst/ in
// the build tree it was built in), the VST folders of the system and the user (VST_PATH
// first), then the plug-in built with the tool.
std::vector<std::string> PluginCandidates();

// The first candidate that exists; the built one when none does (its load then fails
// with a message naming it).
std::string FindPlugin();

} // namespace zorvelt

#pragma once
// The subcommands of the zorvelt command-line host. Each one is a function taking
// the arguments after its name and returning the process exit code; main.cpp
// lists them in its command table.

namespace zorvelt
{

// `zorvelt info [PLUGIN]`: what a host sees of the plug-in.
int RunInfo(int argc, char** argv);

// The plug-in binary built with this tool (used when no path is given).
const char* DefaultPluginPath();

} // namespace zorvelt

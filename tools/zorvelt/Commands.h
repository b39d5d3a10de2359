#pragma once
// The subcommands of the zorvelt command-line host. Each one is a function taking
// the arguments after its name and returning the process exit code; main.cpp
// lists them, with their help texts, in its command table.

namespace zorvelt
{

// `zorvelt info [PLUGIN]`: what a host sees of the plug-in.
int RunInfo(int argc, char** argv);
const char* InfoUsage();

// `zorvelt params [PLUGIN]`: every host-visible parameter with its range and default.
int RunParams(int argc, char** argv);
const char* ParamsUsage();

} // namespace zorvelt

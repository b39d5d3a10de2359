#pragma once
// `zorvelt render`: the offline render. Loads the plug-in binary through the VST 2
// interface, hands it the input file the way a host restores a project (a program
// chunk carrying the path and the settings), runs process calls while it loads and
// analyses, presses Play and writes the output with libsndfile.

namespace zorvelt
{

// The arguments after "render"; returns the exit code (0 done, 1 failed, 2 bad
// command line, 128 + the signal when interrupted: SIGINT, SIGTERM, SIGHUP or SIGQUIT).
int RunRender(int argc, char** argv);

// `zorvelt snapshot`: the same steps up to Play, a second of playback, then the editor's
// picture as a PNG file. Exit codes as for render.
int RunSnapshot(int argc, char** argv);

} // namespace zorvelt

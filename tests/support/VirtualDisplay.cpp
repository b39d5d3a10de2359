/*
 * Starts an Xvfb server for the lifetime of an object and points DISPLAY at it. The constructor
 * saves the old DISPLAY, spawns the server with a pipe as its descriptor 3 and waits there for the
 * display number; only then does it set mPid, so a running object has a usable name. The
 * destructor ends the server and writes the saved DISPLAY back, so nested objects must go in
 * reverse order.
 */
#ifndef _WIN32
#include "support/VirtualDisplay.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testsupport
{

namespace
{

// Returns the full path, as posix_spawn does not search PATH itself. Empty entries are skipped,
// and an empty result means not found.
std::string FindOnPath(const char* name)
{
    const char* path = getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size())
    {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        const std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return std::string();
}

} // namespace

VirtualDisplay::VirtualDisplay(const std::vector<std::string>& extraArguments)
{
    const char* previous = getenv("DISPLAY");
    mHadDisplay = previous != nullptr;
    if (previous) mPreviousDisplay = previous;
    const std::string program = FindOnPath("Xvfb");
    if (program.empty())
    {
        mError = "Xvfb is not installed (bash tools/install-deps.sh installs it)";
        return;
    }
    int fds[2];
    // Close-on-exec keeps both pipe ends out of the server; the copy made on descriptor 3 loses
    // that flag and stays open.
    if (pipe2(fds, O_CLOEXEC) != 0)
    {
        mError = "no pipe";
        return;
    }
    // -displayfd: the server picks a free display and writes its number when it is ready.
    std::vector<std::string> arguments = {"Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten",
                                          "tcp", "-noreset"};
    arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
    // These pointers lead into the strings of arguments, which must not change before the spawn.
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With our write end closed, a server that dies ends the read at once instead of running into
    // the timeout.
    close(fds[1]);
    if (spawned != 0)
    {
        close(fds[0]);
        mError = "Xvfb did not start";
        return;
    }
    std::string number;
    pollfd ready{fds[0], POLLIN, 0};
    // The server answers within a second or two; half a minute covers a loaded machine.
    while (poll(&ready, 1, 30000) > 0)
    {
        char c = 0;
        const ssize_t count = read(fds[0], &c, 1);
        if (count <= 0 || c == '\n') break;
        number += c;
    }
    close(fds[0]);
    if (number.empty())
    {
        kill(pid, SIGTERM);
        // Collects the ended child, so that no zombie stays behind.
        waitpid(pid, nullptr, 0);
        mError = "Xvfb gave no display number";
        return;
    }
    mPid = pid;
    mName = ":" + number;
    setenv("DISPLAY", mName.c_str(), 1);
}

VirtualDisplay::~VirtualDisplay()
{
    if (mPid > 0)
    {
        kill(mPid, SIGTERM);
        waitpid(mPid, nullptr, 0);
    }
    if (mHadDisplay)
        setenv("DISPLAY", mPreviousDisplay.c_str(), 1);
    else
        unsetenv("DISPLAY");
}

} // namespace testsupport
#endif

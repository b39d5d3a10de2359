/*
 * Runs one open-file dialog at a time without waiting for the user. Start tries the portal first
 * and otherwise spawns a chooser program, whose standard output comes back through a non-blocking
 * pipe. Poll advances whichever of the two mState names, and reports a path only if it is an
 * existing regular file. A portal that fails while being polled is replaced by the program, using
 * the folder Start stored. An outcome other than Pending leaves the state Idle, so each result is
 * delivered once.
 */
#include "host/platform/x11/FileChooser.h"

#include "host/platform/x11/Portal.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <limits.h>
#include <spawn.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace x11
{

namespace
{

bool IsExistingFile(const std::string& path)
{
    struct stat info
    {
    };
    // stat follows symbolic links, so a link to a regular file passes, while a folder, a FIFO or a
    // device does not.
    return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

void SleepMilliseconds(long ms)
{
    // `ms` has to stay below 1000, because nanosleep rejects a nanosecond field of a full second
    // or more; 10 gives 10,000,000.
    timespec pause{0, ms * 1000000L};
    nanosleep(&pause, nullptr);
}

} // namespace

std::string HostProgramFolder()
{
    char buffer[PATH_MAX];
    // readlink adds no terminator, so the string below is built from the returned length.
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0) return "/";
    std::string path(buffer, static_cast<size_t>(length));
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return "/";
    // The slash is kept: "/opt/host/bin/app" gives "/opt/host/bin/".
    return path.substr(0, slash + 1);
}

std::string FindProgram(const std::string& name, const char* searchPath)
{
    if (!searchPath) return std::string();
    std::string_view dirs(searchPath);
    while (true)
    {
        // Without a further colon, `colon` is npos and substr takes the rest, so the last entry is
        // searched before the loop ends. "/usr/bin::/bin" yields "/usr/bin", an empty entry and
        // "/bin".
        const size_t colon = dirs.find(':');
        const std::string_view dir = dirs.substr(0, colon);
        // An empty entry would mean the current folder: not searched.
        if (!dir.empty())
        {
            std::string candidate(dir);
            candidate += '/';
            candidate += name;
            struct stat info
            {
            };
            // The regular-file test is needed besides access, since X_OK also succeeds on a folder
            // that may be entered.
            if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
                access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        if (colon == std::string_view::npos) break;
        dirs.remove_prefix(colon + 1);
    }
    return std::string();
}

// Defined here rather than in the header because the unique_ptr member can delete a Portal only
// where that type is complete.
FileChooser::FileChooser() = default;

FileChooser::~FileChooser()
{
    Cancel();
}

void FileChooser::Start(unsigned long parentWindow, const std::string& folder)
{
    // The members hold a single dialog, so an earlier one is ended before they are overwritten.
    Cancel();
    mFolder = folder;
    mPortal = Portal::Start(parentWindow, folder);
    if (mPortal)
    {
        mState = State::Portal;
        return;
    }
    // If this ends in Idle, the next Poll answers Unavailable.
    mState = StartProgram() ? State::Program : State::Idle;
}

bool FileChooser::StartProgram()
{
    const char* searchPath = getenv("PATH");
    // The argument vectors: the folder is one argument, whatever characters it holds.
    const std::string folderArgument = "--filename=" + mFolder;
    struct Candidate
    {
        const char* name;
        std::vector<std::string> arguments;
    };
    const Candidate candidates[] = {
        {"zenity", {"zenity", "--file-selection", folderArgument}},
        {"kdialog", {"kdialog", "--getopenfilename", mFolder}},
    };
    for (const Candidate& candidate : candidates)
    {
        const std::string program = FindProgram(candidate.name, searchPath);
        if (program.empty()) continue;
        int fds[2];
        // Close-on-exec keeps both ends out of other programs the host starts; a stray copy of the
        // write end would hold back the end of file. The copy made on descriptor 1 below does not
        // carry the flag, so the chooser can write to it.
        if (pipe2(fds, O_CLOEXEC) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        // The pointers refer to strings owned by `candidates`, which outlives the spawn call.
        std::vector<char*> argv;
        for (const std::string& argument : candidate.arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        pid_t pid = -1;
        const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // The parent has to give up its write end, or read would never report end of file after
        // the chooser exits.
        close(fds[1]);
        if (spawned != 0)
        {
            close(fds[0]);
            continue;
        }
        // Only the read end becomes non-blocking; the chooser's own writes behave as usual.
        fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
        mPid = pid;
        mPipe = fds[0];
        mEndOfOutput = false;
        mOutput.clear();
        return true;
    }
    return false;
}

// `path` must not be null. It is left alone on Pending and Unavailable, and cleared on Cancelled.
FileChooser::Result FileChooser::Poll(std::string* path)
{
    switch (mState)
    {
    case State::Idle:
        return Result::Unavailable;
    case State::Portal:
    {
        const Portal::Result result = mPortal->Poll(path);
        if (result == Portal::Result::Pending) return Result::Pending;
        mPortal.reset();
        if (result == Portal::Result::Failed)
        {
            // The bus has no working portal: a chooser program instead.
            mState = StartProgram() ? State::Program : State::Idle;
            return mState == State::Program ? Result::Pending : Result::Unavailable;
        }
        mState = State::Idle;
        if (result == Portal::Result::Chosen && IsExistingFile(*path)) return Result::Chosen;
        path->clear();
        return Result::Cancelled;
    }
    case State::Program:
        return PollProgram(path);
    }
    return Result::Unavailable;
}

FileChooser::Result FileChooser::PollProgram(std::string* path)
{
    char buffer[4096];
    // Reads what has arrived so far; mOutput keeps the partial text between polls.
    while (!mEndOfOutput)
    {
        const ssize_t count = read(mPipe, buffer, sizeof buffer);
        if (count > 0)
        {
            // A path is short; a program printing without end is not read further.
            if (mOutput.size() < 65536) mOutput.append(buffer, static_cast<size_t>(count));
            continue;
        }
        if (count < 0 && errno == EINTR) continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Result::Pending;
        mEndOfOutput = true;
    }
    int status = 0;
    // While the program is still exiting, mEndOfOutput stays set, so the next poll skips the read
    // and comes straight back here.
    const pid_t waited = waitpid(mPid, &status, WNOHANG);
    if (waited == 0) return Result::Pending; // output closed, not yet exited
    // Another part of the host may have reaped it (ECHILD): the output alone tells then.
    const bool succeeded = waited < 0 || (WIFEXITED(status) && WEXITSTATUS(status) == 0);
    close(mPipe);
    mPipe = -1;
    mPid = -1;
    mState = State::Idle;
    // The chosen path and one newline: every other character belongs to the name.
    std::string chosen = mOutput;
    if (!chosen.empty() && chosen.back() == '\n') chosen.pop_back();
    if (succeeded && IsExistingFile(chosen))
    {
        *path = chosen;
        return Result::Chosen;
    }
    path->clear();
    return Result::Cancelled;
}

void FileChooser::StopProgram()
{
    if (mPid > 0)
    {
        kill(mPid, SIGTERM);
        // A quarter of a second to go, then it is ended for sure.
        bool ended = false;
        for (int i = 0; i < 25 && !ended; ++i)
        {
            const pid_t waited = waitpid(mPid, nullptr, WNOHANG);
            // ECHILD means the process was already reaped elsewhere, so there is nothing left to
            // wait for or kill.
            ended = waited == mPid || (waited < 0 && errno == ECHILD);
            if (!ended) SleepMilliseconds(10);
        }
        if (!ended)
        {
            kill(mPid, SIGKILL);
            // SIGKILL cannot be caught, so this blocking wait is short, and it leaves no zombie
            // behind.
            waitpid(mPid, nullptr, 0);
        }
    }
    if (mPipe >= 0) close(mPipe);
    mPid = -1;
    mPipe = -1;
}

void FileChooser::Cancel()
{
    // Works in any state: with mPid and mPipe at -1 it does nothing.
    StopProgram();
    mPortal.reset();
    mState = State::Idle;
}

} // namespace x11

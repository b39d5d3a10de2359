#pragma once
// What the zorvelt tool needs from the operating system, one place per platform:
// its own location, a private temporary folder, the memory it may use, the
// terminal, the interrupt signals and writing to standard output.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zorvelt
{

// The running program's own path; empty when the system does not say.
std::string ExecutablePath();

// The user's home folder; empty when unknown.
std::string HomeFolder();

// Bytes of memory this process can still take: the smallest of what the machine has
// available (Linux: MemAvailable), what is left of the process's address-space limit
// (getrlimit RLIMIT_AS less what it maps now) and what is left of its control groups'
// limits (CgroupMemoryLeft: the usual limit in a container). Windows: the free
// physical memory, and no more than the process' free address space. 0 when unknown.
uint64_t AvailableMemory();

// What is left under the memory limits of the control groups named in `cgroupFile` (laid
// out as /proc/self/cgroup), read under `root` (/sys/fs/cgroup): cgroup v2's memory.max
// less memory.current (also in a hybrid layout's unified/ folder), v1's
// memory.limit_in_bytes less memory.usage_in_bytes; the least over the group and the groups
// above it. Nothing when no limit is set.
std::optional<uint64_t> CgroupMemoryLeft(const std::string& cgroupFile, const std::string& root);

bool StderrIsTerminal();

// Bytes free for this user on the file system that holds `folder`; nothing when unknown.
std::optional<uint64_t> FreeDiskBytes(const std::string& folder);

// The folder PrivateTempFolder makes its folders in (TMPDIR, else the system's).
std::string TemporaryRoot();

// A folder only this user can read, made with a random name under TMPDIR (or the
// system's temporary folder). Files made through it are removed with it: when the
// object goes, and by the signal handler when the run is interrupted.
class PrivateTempFolder
{
public:
    PrivateTempFolder(); // throws std::runtime_error when no folder can be made
    ~PrivateTempFolder();
    PrivateTempFolder(const PrivateTempFolder&) = delete;
    PrivateTempFolder& operator=(const PrivateTempFolder&) = delete;

    const std::string& Path() const { return mPath; }
    // A new empty file in the folder, "<stem>-XXXXXX<suffix>"; its path.
    std::string NewFile(const std::string& stem, const std::string& suffix);

private:
    std::string mPath;
    std::vector<std::string> mFiles;
};

// SIGINT, SIGTERM, SIGHUP (a closed terminal) and SIGQUIT (Ctrl-C on Windows) set a flag the tool checks
// between steps; a second one removes the temporary files at once and ends the program. SIGPIPE is ignored,
// so a closed standard output shows as a write error.
void InstallInterruptHandlers();
// 0, or the signal that asked the tool to stop.
int InterruptSignal();

// Writes the file's bytes to standard output (binary); false with a message in *error.
bool CopyFileToStdout(const std::string& path, std::string* error);

// An output that is a FIFO or a character device (after symbolic links): written directly,
// as a stream, never replaced by a file.
bool IsStreamOutput(const std::string& path);
// Writes the file's bytes into such an output; false with the system's message in *error.
bool CopyFileToStream(const std::string& path, const std::string& stream, std::string* error);

// The file an output path names: the target of a symbolic link (followed as far as it
// goes; a dangling link names the file it would make), else the path itself.
std::string FollowLinks(const std::string& path);

// Output files are written under a hidden temporary name beside the output and renamed
// when complete; an output that is a symbolic link is written through it (the temporary
// file beside the link's target, renamed onto the target). A new, empty, hidden file beside
// `path`; its name, or empty with a message in *error. The interrupt handler removes it until it is committed
// or removed.
std::string MakeHiddenSibling(const std::string& path, std::string* error);
// Renames the finished temporary file onto the output path, with the user's default
// permissions; false with a message in *error.
bool CommitFile(const std::string& temp, const std::string& path, std::string* error);
// Removes a temporary file that will not be committed.
void DiscardFile(const std::string& temp);

} // namespace zorvelt

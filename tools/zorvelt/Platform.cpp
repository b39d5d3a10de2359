/*
 * Wraps what differs between Windows and POSIX systems: temporary files, interrupts, memory and
 * disk limits, and putting finished output in place. Temporary paths are entered in a fixed table
 * when they are made and taken out once they are removed or renamed, so that a second interrupt
 * can delete what is left. The first interrupt only sets a flag, which long work has to poll
 * through InterruptSignal. Output goes one of two ways: MakeHiddenSibling followed by CommitFile
 * or DiscardFile for regular files, or a byte copy of a finished file into standard output, a FIFO
 * or a device.
 */
#include "tools/zorvelt/Platform.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>

#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <direct.h>
#include <io.h>
#include <windows.h>
#else
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <unistd.h>
#endif

namespace zorvelt
{

namespace
{

// Paths the interrupt handler removes, kept in fixed storage: the handler may only make
// async-signal-safe calls (unlink, rmdir, _exit), so it reads these plain arrays.
constexpr int kMaxTempPaths = 64;
// Counts the terminating zero, so the longest path kept is 4095 bytes.
constexpr size_t kMaxPathBytes = 4096;
// A slot belongs to a path while `used` is not 0. The text stays behind after release, so it means
// nothing without that test.
struct TempPath
{
    std::atomic<int> used{0}; // 0 free, 1 a file, 2 a folder
    char path[kMaxPathBytes];
};
TempPath gTempPaths[kMaxTempPaths];
// The one thing a first signal changes; volatile sig_atomic_t is the type a handler may write and
// ordinary code may read.
volatile std::sig_atomic_t gSignal = 0;

// Enters a path in the first free slot. A path that is too long or finds no slot is left out
// without an error: the handler then does not know it, and only the normal cleanup removes it.
void Register(const std::string& path, int kind)
{
    if (path.size() >= kMaxPathBytes) return;
    for (TempPath& slot : gTempPaths)
    {
        if (slot.used.load() != 0) continue;
        // The text goes in before `used` is set, so a signal arriving between the two steps sees a
        // free slot and not half a path.
        std::memcpy(slot.path, path.c_str(), path.size() + 1);
        slot.used.store(kind);
        return;
    }
}

// Called after the path is gone or renamed, so an interrupt in between at worst tries to remove a
// name that no longer exists.
void Unregister(const std::string& path)
{
    for (TempPath& slot : gTempPaths)
        if (slot.used.load() != 0 && path == slot.path) slot.used.store(0);
}

// Files first, then the folders that held them.
void RemoveRegistered()
{
    for (int kind : {1, 2})
        for (TempPath& slot : gTempPaths)
        {
            if (slot.used.load() != kind) continue;
#ifdef _WIN32
            if (kind == 1)
                _unlink(slot.path);
            else
                _rmdir(slot.path);
#else
            if (kind == 1)
                unlink(slot.path);
            else
                rmdir(slot.path);
#endif
            slot.used.store(0);
        }
}

// The first signal lets the running command stop in its own time; a later one cleans up and leaves
// at once. _exit skips destructors and stdio flushing, which a handler must not run. The status is
// 128 plus the signal: 130 for SIGINT, which is 2.
void OnSignal(int sig)
{
    if (gSignal != 0)
    {
        // Asked twice: stop now, leaving nothing behind.
        RemoveRegistered();
        _exit(128 + sig);
    }
    gSignal = sig;
}

// Ten characters from the 36 in kChars; sizeof counts the terminating zero too, hence the - 1. The
// name need not be unique, since callers create the path exclusively and try again.
std::string RandomSuffix()
{
    static std::random_device device;
    static std::mt19937_64 generator(device());
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string out;
    for (int i = 0; i < 10; ++i) out += kChars[generator() % (sizeof kChars - 1)];
    return out;
}

// Trailing separators are dropped because callers add their own: "/var/tmp/" becomes "/var/tmp". A
// lone "/" stays, and an empty TMPDIR counts as unset.
std::string TempRoot()
{
#ifdef _WIN32
    char buffer[MAX_PATH + 1] = {};
    const DWORD n = GetTempPathA(sizeof buffer, buffer);
    std::string root = n > 0 && n < sizeof buffer ? std::string(buffer, n) : std::string(".\\");
    while (root.size() > 1 && (root.back() == '\\' || root.back() == '/')) root.pop_back();
    return root;
#else
    const char* dir = std::getenv("TMPDIR");
    std::string root = dir && *dir ? dir : "/tmp";
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    return root;
#endif
}

// Creates `path` as a new file that did not exist; false when it did or cannot be made.
bool CreateNewFile(const std::string& path)
{
#ifdef _WIN32
    const int fd = _open(path.c_str(), _O_CREAT | _O_EXCL | _O_RDWR | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0) return false;
    _close(fd);
#else
    // O_EXCL makes the check and the creation one step, so an existing file or link is never
    // opened. Callers read errno after a failure to tell a taken name from a real error.
    const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
#endif
    return true;
}

char Separator()
{
#ifdef _WIN32
    return '\\';
#else
    return '/';
#endif
}

} // namespace

// Empty when the path cannot be found.
std::string ExecutablePath()
{
#ifdef _WIN32
    char buffer[MAX_PATH + 1] = {};
    const DWORD n = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
    // A result of MAX_PATH means the name was cut, so it counts as a failure.
    return n > 0 && n < MAX_PATH ? std::string(buffer, n) : std::string();
#else
    std::vector<char> buffer(4096);
    // readlink adds no terminating zero, so the string is built from the returned length.
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    return n > 0 ? std::string(buffer.data(), static_cast<size_t>(n)) : std::string();
#endif
}

std::string HomeFolder()
{
#ifdef _WIN32
    const char* home = std::getenv("USERPROFILE");
#else
    const char* home = std::getenv("HOME");
#endif
    return home && *home ? home : "";
}

// Finds the tightest memory limit among the process's groups and their parents; nullopt when none
// sets one. Both file names are parameters, so it can run on any folder laid out like the real
// hierarchy.
std::optional<uint64_t> CgroupMemoryLeft(const std::string& cgroupFile, const std::string& root)
{
    std::optional<uint64_t> least;
    // What is left under one group's limit, when it has one (a v1 limit at or above 2^60 is none).
    auto group = [&](const std::string& dir, const char* limitName, const char* usageName)
    {
        std::ifstream limitFile(dir + "/" + limitName), usageFile(dir + "/" + usageName);
        std::string limitText;
        uint64_t usage = 0;
        // Files that are absent, as in a hierarchy that is not mounted, end here too and count as
        // no limit.
        if (!(limitFile >> limitText) || limitText == "max" || !(usageFile >> usage)) return;
        const uint64_t limit = std::strtoull(limitText.c_str(), nullptr, 10);
        if (limit == 0 || limit >= (uint64_t(1) << 60)) return;
        // A group at or over its limit reports 1 and not 0, because AvailableMemory uses 0 for
        // unknown. With limit 1000 and usage 400, 600 is left.
        const uint64_t left = limit > usage ? limit - usage : 1;
        if (!least || left < *least) least = left;
    };
    // The group and every group above it, up to the hierarchy's root.
    auto upwards =
        [&](const std::string& hierarchy, std::string path, const char* limitName, const char* usageName)
    {
        // For "/a/b" this visits "/a/b", "/a" and "/", the last one written as the bare hierarchy
        // folder. A parent's limit binds its children, so stopping at the first group could report
        // too much.
        while (true)
        {
            group(hierarchy + (path == "/" ? std::string() : path), limitName, usageName);
            if (path.empty() || path == "/") break;
            const size_t slash = path.find_last_of('/');
            path = slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
        }
    };
    std::ifstream groups(cgroupFile);
    std::string line;
    while (std::getline(groups, line))
    {
        // "hierarchy-ID:controllers:path"; v2 has the ID 0 and no controllers.
        const size_t first = line.find(':');
        const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        // "0::/user.slice" has its colons at 1 and 2, which leaves the controllers empty.
        if (line.compare(0, first, "0") == 0 && controllers.empty())
        {
            upwards(root, path, "memory.max", "memory.current");              // v2 alone
            upwards(root + "/unified", path, "memory.max", "memory.current"); // v2 beside v1
        }
        // The added commas make the search match whole names only: "cpu,memory" becomes
        // ",cpu,memory,".
        std::string list = "," + controllers + ",";
        if (list.find(",memory,") != std::string::npos)
            upwards(root + "/memory", path, "memory.limit_in_bytes", "memory.usage_in_bytes");
    }
    return least;
}

// The smallest of the limits that can be read, in bytes; 0 means that nothing could be learned,
// not that memory is full.
uint64_t AvailableMemory()
{
#ifdef _WIN32
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status)) return 0;
    return status.ullAvailPhys < status.ullAvailVirtual ? status.ullAvailPhys : status.ullAvailVirtual;
#else
    uint64_t available = 0;
    {
        std::ifstream in("/proc/meminfo");
        std::string key, unit;
        uint64_t kib = 0;
        while (in >> key >> kib)
        {
            // Drops the rest of the line, normally the unit, so the next read starts at a key.
            std::getline(in, unit);
            if (key == "MemAvailable:") available = kib * 1024;
        }
    }
    auto lower = [&](uint64_t bytes)
    {
        // An `available` of 0 is still unknown, so the first known limit replaces it whatever its
        // size.
        if (available == 0 || bytes < available) available = bytes;
    };
    // The address-space limit counts every mapping: what is mapped now is already taken.
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    {
        uint64_t mapped = 0;
        std::ifstream status("/proc/self/status");
        std::string key, unit;
        uint64_t kib = 0;
        // Only the key is read here, since many values in this file are words and reading a number
        // would end the loop early.
        while (status >> key)
        {
            if (key == "VmSize:" && status >> kib)
            {
                mapped = kib * 1024;
                break;
            }
            std::getline(status, unit);
        }
        const uint64_t cap = static_cast<uint64_t>(limit.rlim_cur);
        // With a limit of 8 GiB and 2 GiB mapped, 6 GiB remain; 1 stands for nothing left, as 0
        // would read as unknown.
        lower(cap > mapped ? cap - mapped : 1);
    }
    if (const std::optional<uint64_t> left = CgroupMemoryLeft("/proc/self/cgroup", "/sys/fs/cgroup"))
        lower(*left);
    return available;
#endif
}

std::optional<uint64_t> FreeDiskBytes(const std::string& folder)
{
#ifdef _WIN32
    ULARGE_INTEGER free{};
    if (!GetDiskFreeSpaceExA(folder.c_str(), &free, nullptr, nullptr)) return std::nullopt;
    return static_cast<uint64_t>(free.QuadPart);
#else
    struct statvfs fs
    {
    };
    if (::statvfs(folder.c_str(), &fs) != 0) return std::nullopt;
    // f_bavail counts the blocks an unprivileged user may still take, in units of f_frsize: 1000
    // blocks of 4096 bytes are 4096000 bytes.
    return static_cast<uint64_t>(fs.f_bavail) * static_cast<uint64_t>(fs.f_frsize);
#endif
}

std::string TemporaryRoot()
{
    return TempRoot();
}

bool StderrIsTerminal()
{
#ifdef _WIN32
    return _isatty(_fileno(stderr)) != 0;
#else
    return ::isatty(STDERR_FILENO) == 1;
#endif
}

// Owns a new folder and the files NewFile makes in it. The folder is registered as kind 2, so the
// handler removes it after the files.
PrivateTempFolder::PrivateTempFolder()
{
    const std::string root = TempRoot();
#ifdef _WIN32
    for (int attempt = 0; attempt < 100 && mPath.empty(); ++attempt)
    {
        const std::string candidate = root + "\\zorvelt-" + RandomSuffix();
        if (_mkdir(candidate.c_str()) == 0) mPath = candidate;
    }
    if (mPath.empty()) throw std::runtime_error("cannot make a temporary folder in " + root);
#else
    std::string pattern = root + "/zorvelt-XXXXXX";
    // mkdtemp writes the final name over the X's, so it needs a writable, zero-terminated copy.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // mkdtemp makes the folder with mode 0700: private to this user.
    if (!::mkdtemp(name.data()))
        throw std::runtime_error("cannot make a temporary folder in " + root + ": " + std::strerror(errno));
    mPath = name.data();
#endif
    Register(mPath, 2);
}

// The files go first, because rmdir takes only an empty folder; anything put there without NewFile
// would keep it in place.
PrivateTempFolder::~PrivateTempFolder()
{
    for (const std::string& file : mFiles)
    {
        std::remove(file.c_str());
        Unregister(file);
    }
#ifdef _WIN32
    _rmdir(mPath.c_str());
#else
    ::rmdir(mPath.c_str());
#endif
    Unregister(mPath);
}

// The file exists, empty, when its name is returned, so the name is reserved for a later writer.
// The folder object removes it; callers need not.
std::string PrivateTempFolder::NewFile(const std::string& stem, const std::string& suffix)
{
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        const std::string path = mPath + Separator() + stem + "-" + RandomSuffix() + suffix;
        if (!CreateNewFile(path)) continue;
        mFiles.push_back(path);
        Register(path, 1);
        return path;
    }
    throw std::runtime_error("cannot make a file in the temporary folder " + mPath);
}

// Also forgets an earlier interrupt, so it belongs before the work that polls InterruptSignal.
void InstallInterruptHandlers()
{
    gSignal = 0;
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
#ifndef _WIN32
    // A closed terminal and Ctrl-\ end a render as Ctrl-C does (SIGQUIT's core dump would
    // leave the temporary files behind).
    std::signal(SIGHUP, OnSignal);
    std::signal(SIGQUIT, OnSignal);
    // With SIGPIPE ignored, writing to a closed pipe fails with EPIPE and becomes an error message
    // instead of ending the process before its cleanup.
    std::signal(SIGPIPE, SIG_IGN);
#endif
}

// 0 until a handled signal arrives, then that signal's number.
int InterruptSignal()
{
    return gSignal;
}

namespace
{

// Copies the file's bytes into an open descriptor; false with a message in *error.
bool CopyFileToDescriptor(const std::string& path, int fd, std::string* error)
{
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (!in)
    {
        if (error) *error = std::strerror(errno);
        return false;
    }
    std::vector<char> buffer(1 << 16);
    bool ok = true;
    while (ok)
    {
        const size_t n = std::fread(buffer.data(), 1, buffer.size(), in);
        if (n == 0) break;
        size_t done = 0;
        while (done < n)
        {
            // Tested before each write, so an interrupt is noticed between pieces even when the
            // reader is slow.
            if (gSignal != 0)
            {
                if (error) *error = "interrupted";
                ok = false;
                break;
            }
#ifdef _WIN32
            const int wrote = _write(fd, buffer.data() + done, static_cast<unsigned>(n - done));
#else
            const ssize_t wrote = ::write(fd, buffer.data() + done, n - done);
#endif
            // EINTR means that no byte went out; going round again passes the interrupt test
            // first.
            if (wrote < 0 && errno == EINTR) continue;
            if (wrote <= 0)
            {
                // A write of 0 bytes sets no errno, so EIO stands in for the message.
                if (error) *error = std::strerror(wrote == 0 ? EIO : errno);
                ok = false;
                break;
            }
            // A pipe may take only part: after 4096 of 65536 bytes the next write starts at 4096
            // with 61440 to go.
            done += static_cast<size_t>(wrote);
        }
    }
    std::fclose(in);
    return ok;
}

} // namespace

bool CopyFileToStdout(const std::string& path, std::string* error)
{
#ifdef _WIN32
    // Text mode would turn each line-feed byte of the data into two bytes.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    // Text still in stdio's buffer has to go out first, since the copy writes to the descriptor
    // directly.
    std::fflush(stdout);
#ifdef _WIN32
    return CopyFileToDescriptor(path, _fileno(stdout), error);
#else
    return CopyFileToDescriptor(path, STDOUT_FILENO, error);
#endif
}

bool IsStreamOutput(const std::string& path)
{
#ifdef _WIN32
    (void)path;
    return false;
#else
    struct stat st
    {
    };
    // stat follows links, so a link to a FIFO counts as one. A path that does not exist or is a
    // regular file gives false.
    return ::stat(path.c_str(), &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode));
#endif
}

bool CopyFileToStream(const std::string& path, const std::string& stream, std::string* error)
{
#ifdef _WIN32
    const int fd = _open(stream.c_str(), _O_WRONLY | _O_BINARY);
#else
    // No O_CREAT, no O_TRUNC: the FIFO or device is there and is written as it is.
    const int fd = ::open(stream.c_str(), O_WRONLY | O_CLOEXEC);
#endif
    if (fd < 0)
    {
        if (error) *error = std::strerror(errno);
        return false;
    }
    bool ok = CopyFileToDescriptor(path, fd, error);
#ifdef _WIN32
    ok = _close(fd) == 0 && ok;
#else
    // Some write errors show only at close. An earlier copy error keeps its own message.
    if (::close(fd) != 0 && ok)
    {
        if (error) *error = std::strerror(errno);
        ok = false;
    }
#endif
    return ok;
}

// Gives the file a chain of links ends at, even when it does not exist yet, so that a rename
// replaces the target and leaves the link. The limit of 40 hops ends a loop of links.
std::string FollowLinks(const std::string& path)
{
    namespace fs = std::filesystem;
    fs::path at(path);
    std::error_code ec;
    for (int hops = 0; hops < 40 && fs::is_symlink(at, ec); ++hops)
    {
        const fs::path target = fs::read_symlink(at, ec);
        if (ec) break;
        // A relative target counts from the link's own folder: /out/a.wav pointing to b.wav gives
        // /out/b.wav.
        at = target.is_absolute() ? target : at.parent_path() / target;
    }
    return at.string();
}

// Makes the temporary file in the target's own folder, so that CommitFile's rename stays on one
// file system. Returns an empty string on failure; otherwise the caller ends with CommitFile or
// DiscardFile.
std::string MakeHiddenSibling(const std::string& given, std::string* error)
{
    const std::string path = FollowLinks(given);
    const size_t slash = path.find_last_of(
#ifdef _WIN32
        "/\\"
#else
        "/"
#endif
    );
    // For "/x.wav" the folder is empty and the separator added below restores the root; a bare
    // name uses ".".
    const std::string dir = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        const std::string candidate = dir + Separator() + "." + name + "." + RandomSuffix();
        if (CreateNewFile(candidate))
        {
            Register(candidate, 1);
            return candidate;
        }
        // Only a taken name is worth another try; a missing folder or a refused permission would
        // fail each time.
        if (errno != EEXIST) break;
    }
    if (error) *error = std::strerror(errno);
    return {};
}

// Replaces an existing target in one step. On failure the temporary file stays in place and
// registered, so DiscardFile or the handler can still remove it.
bool CommitFile(const std::string& temp, const std::string& given, std::string* error)
{
    const std::string path = FollowLinks(given);
#ifdef _WIN32
    if (!MoveFileExA(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING))
    {
        if (error) *error = "error " + std::to_string(GetLastError());
        return false;
    }
#else
    // umask can be read only by setting it, so the old value is put back at once. The file was
    // made with mode 0600; a mask of 022 gives it 0644, as an ordinary new file would have.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::chmod(temp.c_str(), 0666 & ~mask);
    if (std::rename(temp.c_str(), path.c_str()) != 0)
    {
        if (error) *error = std::strerror(errno);
        return false;
    }
#endif
    Unregister(temp);
    return true;
}

void DiscardFile(const std::string& temp)
{
    std::remove(temp.c_str());
    Unregister(temp);
}

} // namespace zorvelt

#pragma once
// The open-file dialog on Linux, without blocking the host's user-interface thread:
// the desktop's file chooser portal (org.freedesktop.portal.FileChooser over the D-Bus
// session bus, libdbus-1 loaded at run time) when a session bus offers one, else the
// first of zenity or kdialog found on PATH, started without a shell. Start begins a
// dialog; Poll, called from the host's idle calls, tells when it has ended.
// User-interface thread; takes no lock.

#include <memory>
#include <string>
#include <sys/types.h>

namespace x11
{

class Portal;

class FileChooser
{
public:
    enum class Result
    {
        Pending,
        Chosen,     // *path holds an existing file
        Cancelled,  // the user cancelled, or the chooser failed after showing
        Unavailable // no chooser could be shown
    };

    FileChooser();
    ~FileChooser(); // ends a running dialog
    FileChooser(const FileChooser&) = delete;
    FileChooser& operator=(const FileChooser&) = delete;

    // Begins a dialog for one existing file, starting in `folder`; `parentWindow` is the
    // editor's X11 window, over which the portal puts its dialog.
    void Start(unsigned long parentWindow, const std::string& folder);
    // Non-blocking.
    Result Poll(std::string* path);
    // Ends a running dialog (the chooser program is stopped, the portal request closed).
    void Cancel();
    bool Running() const { return mState != State::Idle; }

private:
    enum class State
    {
        Idle,
        Portal,
        Program
    };
    // Starts zenity or kdialog; false when neither is on PATH or it could not start.
    bool StartProgram();
    Result PollProgram(std::string* path);
    void StopProgram();

    State mState = State::Idle;
    std::string mFolder;
    std::unique_ptr<Portal> mPortal;
    pid_t mPid = -1;
    int mPipe = -1;
    bool mEndOfOutput = false;
    std::string mOutput;
};

// The program's folder (where the host's executable lies), with a trailing slash; "/" when
// it cannot be told.
std::string HostProgramFolder();

// The full path of an executable `name` in the directories of `searchPath` (PATH's form),
// or empty.
std::string FindProgram(const std::string& name, const char* searchPath);

} // namespace x11

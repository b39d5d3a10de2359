#pragma once
// Modal dialogs of this process under Win32 (the message box, the open-file dialog),
// read and answered by a watcher thread, as a user answers them while the editor's
// thread waits inside them. Windows builds only.
#ifdef _WIN32

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace winsupport
{

// What a watcher saw of a dialog it answered.
struct SeenDialog
{
    std::string caption;
    std::string text; // a message box's message
    bool errorIcon = false;
    bool shown = false; // a dialog appeared in time
    bool stuck = false; // the answer was refused and the dialog cancelled
    // The dialog's window as it showed: top-level (a window of the desktop), its owner, and
    // the window holding the mouse capture of the thread running it (null: none).
    bool topLevel = false;
    void* owner = nullptr;
    void* capture = nullptr;
    std::atomic<bool> done{false}; // the watcher has finished (with or without a dialog)
};

// A path of this machine as Windows programs under wine name it (drive Z: is the root).
std::string WindowsName(const std::filesystem::path& path);

// Answers the next dialog of this process that appears within ten seconds with OK; a file
// name is typed into an open-file dialog first.
std::thread AnswerNextDialog(SeenDialog* seen, std::string fileName = std::string());

// Answers the next dialog of this process that appears within `wait` with the Escape key,
// pressed where the dialog's keyboard focus is.
std::thread EscapeNextDialog(SeenDialog* seen, std::chrono::milliseconds wait = std::chrono::seconds(10));

// Runs `pump` (the host's message handling, in which a posted dialog opens) until the
// watcher has finished; the watcher gives up by itself when no dialog comes.
template <class Pump> void PumpUntilDone(const SeenDialog& seen, Pump pump)
{
    while (!seen.done) pump();
}

} // namespace winsupport

#endif

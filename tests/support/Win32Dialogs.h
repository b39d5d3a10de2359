#pragma once
// Modal dialogs of this process under Win32 (the message box, the open-file dialog),
// read and answered by a watcher thread, as a user answers them while the editor's
// thread waits inside them. Windows builds only.
#ifdef _WIN32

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
    bool stuck = false; // the answer was refused and the dialog cancelled
};

// A path of this machine as Windows programs under wine name it (drive Z: is the root).
std::string WindowsName(const std::filesystem::path& path);

// Answers the next dialog of this process that appears within ten seconds with OK; a file
// name is typed into an open-file dialog first.
std::thread AnswerNextDialog(SeenDialog* seen, std::string fileName = std::string());

} // namespace winsupport

#endif

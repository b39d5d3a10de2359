#pragma once
// One request to the desktop's file chooser portal over the D-Bus session bus, with
// libdbus-1 loaded at run time (dlopen): the plug-in's binary does not need it, and a
// machine without it simply has no portal. Non-blocking after the start; user-interface
// thread.

#include <memory>
#include <string>

namespace x11
{

class Portal
{
public:
    enum class Result
    {
        Pending,
        Chosen,
        Cancelled,
        Failed // no portal answered: the caller tries something else
    };

    // Connects to the session bus and sends the OpenFile request; null when there is no
    // session bus, no libdbus-1 or the request could not be sent.
    static std::unique_ptr<Portal> Start(unsigned long parentWindow, const std::string& folder);
    ~Portal(); // closes an unanswered request and the connection
    Portal(const Portal&) = delete;
    Portal& operator=(const Portal&) = delete;

    Result Poll(std::string* path);

    struct Impl;

private:
    explicit Portal(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> mImpl;
};

} // namespace x11

#pragma once
// An X server of the test's own (Xvfb), started on a free display number and made the
// process's DISPLAY for as long as it lives. Linux only.

#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport
{

class VirtualDisplay
{
public:
    // extraArguments go to Xvfb as they are (e.g. "-extension", "MIT-SHM" to leave it out).
    explicit VirtualDisplay(const std::vector<std::string>& extraArguments = {});
    ~VirtualDisplay(); // stops the server, puts DISPLAY back
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // False with the reason in Error() when Xvfb is not installed or did not start.
    bool Running() const { return mPid > 0; }
    const std::string& Error() const { return mError; }
    const std::string& Name() const { return mName; } // ":N"

private:
    pid_t mPid = -1;
    std::string mName;
    std::string mError;
    std::string mPreviousDisplay;
    bool mHadDisplay = false;
};

} // namespace testsupport

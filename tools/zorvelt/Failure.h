#pragma once
// The zorvelt tool's failures: a one-line message (without the "zorvelt: " prefix) and the
// exit code the command ends with.

#include <stdexcept>
#include <string>

namespace zorvelt
{

struct Failure : std::runtime_error
{
    explicit Failure(const std::string& message, int code = 1) : std::runtime_error(message), exitCode(code)
    {
    }
    int exitCode;
};

} // namespace zorvelt

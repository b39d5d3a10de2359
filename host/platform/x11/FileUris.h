#pragma once
// file:// URIs as drops and the desktop's file chooser hand them over: one URI to a
// local path, and a text/uri-list (one URI a line, CR LF or LF, '#' comment lines) to
// the local paths it names. Pure functions; any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace x11
{

// Why a URI names no local file.
enum class UriRefusal
{
    NotRefused,
    NotAFile,      // another scheme than file:
    OtherHost,     // a file of another computer
    UnreadableName // no absolute path, a malformed escape or an escaped NUL
};

// The local path of a file URI: "file:///p", "file://localhost/p" or "file:/p", with
// %XX escapes decoded (the bytes are passed on as they are, UTF-8 or not). Null for
// other schemes, other hosts, a malformed escape or an escaped NUL, and then *why (when
// given) says which.
std::optional<std::string> PathFromFileUri(std::string_view uri, UriRefusal* why = nullptr);

// The paths of every local file URI in a text/uri-list, in order; other lines are skipped,
// and *firstRefusal (when given) says why the first of them was (NotRefused when none was).
std::vector<std::string> PathsFromUriList(std::string_view list, UriRefusal* firstRefusal = nullptr);

} // namespace x11

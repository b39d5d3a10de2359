/*
 * Turns file URIs into local paths. PathsFromUriList cuts a text/uri-list into lines and hands
 * each URI to PathFromFileUri, which checks the scheme and host first and then decodes the
 * escapes. A refused line does not stop the list: its reason is kept if it is the first, and the
 * next line is tried.
 */
#include "host/platform/x11/FileUris.h"

namespace x11
{

namespace
{

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Only `text` is folded, so `prefix` must be given in lower case. The folding covers ASCII letters
// whatever the locale.
bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
    {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

} // namespace

std::optional<std::string> PathFromFileUri(std::string_view uri, UriRefusal* why)
{
    const auto refuse = [why](UriRefusal reason)
    {
        if (why) *why = reason;
        return std::nullopt;
    };
    if (why) *why = UriRefusal::NotRefused;
    if (!StartsWithNoCase(uri, "file:")) return refuse(UriRefusal::NotAFile);
    std::string_view rest = uri.substr(5);
    if (rest.substr(0, 2) == "//")
    {
        rest.remove_prefix(2);
        const size_t slash = rest.find('/');
        const std::string_view host = rest.substr(0, slash);
        if (!host.empty() && !(host.size() == 9 && StartsWithNoCase(host, "localhost")))
            return refuse(UriRefusal::OtherHost);
        if (slash == std::string_view::npos) return refuse(UriRefusal::UnreadableName);
        rest.remove_prefix(slash);
    }
    if (rest.empty() || rest.front() != '/') return refuse(UriRefusal::UnreadableName);
    std::string path;
    path.reserve(rest.size());
    for (size_t i = 0; i < rest.size(); ++i)
    {
        if (rest[i] != '%')
        {
            path += rest[i];
            continue;
        }
        // Both digits must lie inside the text: in "/a%4" the % is at 2, and 2 + 2 reaches the
        // size of 4, so the URI is refused.
        if (i + 2 >= rest.size()) return refuse(UriRefusal::UnreadableName);
        const int high = HexDigit(rest[i + 1]);
        const int low = HexDigit(rest[i + 2]);
        if (high < 0 || low < 0) return refuse(UriRefusal::UnreadableName);
        // "%20" gives 2 * 16 + 0 = 32, a space.
        const char byte = static_cast<char>(high * 16 + low);
        if (byte == '\0') return refuse(UriRefusal::UnreadableName);
        path += byte;
        i += 2;
    }
    return path;
}

std::vector<std::string> PathsFromUriList(std::string_view list, UriRefusal* firstRefusal)
{
    if (firstRefusal) *firstRefusal = UriRefusal::NotRefused;
    std::vector<std::string> paths;
    while (!list.empty())
    {
        const size_t end = list.find('\n');
        std::string_view line = list.substr(0, end);
        // The last line may lack its line feed. Adding 1 to npos would wrap to 0, remove nothing
        // and loop for ever.
        list.remove_prefix(end == std::string_view::npos ? list.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Some sources end the list with a NUL.
        while (!line.empty() && line.back() == '\0') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        UriRefusal why = UriRefusal::NotRefused;
        if (std::optional<std::string> path = PathFromFileUri(line, &why))
            paths.push_back(std::move(*path));
        else if (firstRefusal && *firstRefusal == UriRefusal::NotRefused)
            *firstRefusal = why;
    }
    return paths;
}

} // namespace x11

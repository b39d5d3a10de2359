// The X11 back end's pure pieces: file URIs from drops and the portal, and the value
// prompt's line editing.
#include <gtest/gtest.h>
// After GoogleTest: Xlib's macros (None, Bool ...) would break its headers.
#include "host/platform/x11/FileUris.h"
#include "host/platform/x11/X11Popups.h"

#include <X11/keysym.h>

namespace
{

using x11::PathFromFileUri;
using x11::PathsFromUriList;
using x11::TextEntryModel;

using x11::UriRefusal;

// One URI and what it should decode to. The paths are raw bytes, so UTF-8 names are spelled out as
// hex escapes.
struct UriCase
{
    const char* name;
    const char* uri;
    const char* path; // null: not a local file, for the reason `why`
    UriRefusal why = UriRefusal::NotRefused;
};

// Covers the accepted spellings of a local file and each reason for refusal. Escapes are decoded
// to single bytes: %c3%a9 becomes the two bytes C3 A9, the same path as the unescaped form gives.
TEST(FileUris, LocalFilesOnlyDecodedByteForByte)
{
    const UriCase rows[] = {
        {"ThreeSlashes", "file:///home/u/a.wav", "/home/u/a.wav"},
        {"Localhost", "file://localhost/a.wav", "/a.wav"},
        {"LocalhostAnyCase", "FILE://LocalHost/a.wav", "/a.wav"},
        {"OneSlash", "file:/tmp/a.wav", "/tmp/a.wav"},
        {"Escapes", "file:///a%20b%22c%27d%25.wav", "/a b\"c'd%.wav"},
        {"LowerCaseHex", "file:///%c3%a9.wav", "/\xC3\xA9.wav"},
        {"RawUtf8", "file:///\xC3\xA9.wav", "/\xC3\xA9.wav"},
        {"OtherHost", "file://studio/a.wav", nullptr, UriRefusal::OtherHost},
        {"OtherHostNoPath", "file://studio", nullptr, UriRefusal::OtherHost},
        {"LocalhostAsAPrefix", "file://localhost.example/a.wav", nullptr, UriRefusal::OtherHost},
        {"OtherScheme", "http://x/a.wav", nullptr, UriRefusal::NotAFile},
        {"NoScheme", "/tmp/a.wav", nullptr, UriRefusal::NotAFile},
        {"NoPath", "file://", nullptr, UriRefusal::UnreadableName},
        {"Relative", "file:a.wav", nullptr, UriRefusal::UnreadableName},
        {"CutEscape", "file:///a%2", nullptr, UriRefusal::UnreadableName},
        {"EscapeAtTheEnd", "file:///a%", nullptr, UriRefusal::UnreadableName},
        {"BadEscape", "file:///a%zz", nullptr, UriRefusal::UnreadableName},
        {"EscapedNul", "file:///a%00b", nullptr, UriRefusal::UnreadableName},
    };
    for (const UriCase& row : rows)
    {
        SCOPED_TRACE(row.name);
        // Starts as a refusal, so a row that decodes passes only if the call itself writes
        // NotRefused.
        UriRefusal why = UriRefusal::UnreadableName;
        const std::optional<std::string> path = PathFromFileUri(row.uri, &why);
        EXPECT_EQ(why, row.why);
        EXPECT_EQ(PathFromFileUri(row.uri), path) << "the same without asking why";
        if (!row.path)
        {
            EXPECT_FALSE(path.has_value());
            continue;
        }
        ASSERT_TRUE(path.has_value());
        EXPECT_EQ(*path, row.path);
    }
}

// The result keeps the order of the list, and a line that names no local file is left out without
// ending the list.
TEST(FileUris, ListsSkipCommentsOtherSchemesAndBlankLines)
{
    EXPECT_EQ(PathsFromUriList("# dragged\r\nfile:///a.wav\r\nhttp://x/y\r\n\r\nfile:///b%20c.aif\r\n"),
              (std::vector<std::string>{"/a.wav", "/b c.aif"}));
    EXPECT_EQ(PathsFromUriList("file:///a.wav\nfile:///b.wav"),
              (std::vector<std::string>{"/a.wav", "/b.wav"}))
        << "LF only, no final line end";
    // The length 16 counts 13 characters of URI, the CR LF and the closing NUL, which must not
    // turn into a further path.
    EXPECT_EQ(PathsFromUriList(std::string("file:///a.wav\r\n\0", 16)), (std::vector<std::string>{"/a.wav"}));
    EXPECT_TRUE(PathsFromUriList("").empty());
}

// The reason is that of the first refused line, even when other lines gave paths. In the row with
// three bad lines the http one comes first, so NotAFile wins over the escaped NUL and the other
// host.
TEST(FileUris, ListsSayWhyTheirFirstRefusedLineNamedNoFile)
{
    struct Row
    {
        const char* name;
        const char* list;
        size_t paths;
        UriRefusal why;
    };
    const Row rows[] = {
        {"AllLocal", "file:///a.wav\r\nfile:///b.wav\r\n", 2, UriRefusal::NotRefused},
        {"Empty", "", 0, UriRefusal::NotRefused},
        {"CommentsAndBlankLinesAreNoRefusal", "# x\r\n\r\n", 0, UriRefusal::NotRefused},
        {"OtherHost", "file://studio/a.wav\r\n", 0, UriRefusal::OtherHost},
        {"TheFirstReasonCounts", "# x\r\nhttp://x/a\r\nfile:///a%00\r\nfile://studio/a\r\n", 0,
         UriRefusal::NotAFile},
        {"BesideALocalFile", "file:///a.wav\r\nfile:///b%2\r\n", 1, UriRefusal::UnreadableName},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        UriRefusal why = UriRefusal::UnreadableName;
        EXPECT_EQ(PathsFromUriList(row.list, &why).size(), row.paths);
        EXPECT_EQ(why, row.why);
    }
}

// Drives the prompt's line editor with key symbols and the text that comes with them, with no
// window or display involved.
TEST(TextEntry, EditsByWholeCharacters)
{
    TextEntryModel entry;
    entry.Reset("0.50");
    EXPECT_TRUE(entry.AllSelected());
    EXPECT_EQ(entry.Key(XK_7, "7", 1), TextEntryModel::Outcome::Editing);
    EXPECT_EQ(entry.Text(), "7") << "typing replaces the selection";
    entry.Key(XK_period, ".", 1);
    entry.Key(XK_5, "5", 1);
    // From "7.5" the cursor steps to between the point and the 5, so BackSpace takes the point and
    // leaves "75".
    entry.Key(XK_Left, "", 0);
    entry.Key(XK_BackSpace, "\b", 1);
    EXPECT_EQ(entry.Text(), "75");
    // Home and a minus give "-75" with the cursor after the minus; Delete then takes the 7 ahead
    // of it.
    entry.Key(XK_Home, "", 0);
    entry.Key(XK_minus, "-", 1);
    entry.Key(XK_Delete, "\x7f", 1);
    EXPECT_EQ(entry.Text(), "-5");
    EXPECT_EQ(entry.Key(XK_Return, "\r", 1), TextEntryModel::Outcome::Done);
    EXPECT_EQ(entry.Key(XK_Escape, "\x1b", 1), TextEntryModel::Outcome::Cancelled);

    entry.Reset("\xC3\xA9t\xC3\xA9"); // UTF-8 text from a display string
    // The text is 5 bytes long. BackSpace at the end must take both bytes of the last character,
    // leaving 3; one byte alone would leave broken UTF-8.
    entry.Key(XK_End, "", 0);
    entry.Key(XK_BackSpace, "\b", 1);
    EXPECT_EQ(entry.Text(), "\xC3\xA9t");
    entry.Key(XK_Left, "", 0);
    entry.Key(XK_Left, "", 0);
    EXPECT_EQ(entry.Cursor(), 0u) << "over the two bytes of one character";
    entry.Key(XK_odiaeresis, "\xF6", 1);
    EXPECT_EQ(entry.Text(), "\xC3\xA9t") << "only printable ASCII is typed";
    // An empty text has nothing to select, so a reset to it does not count as selected.
    entry.Reset("");
    EXPECT_FALSE(entry.AllSelected());
    // More presses than the limit allows: the surplus is dropped and the text stays at kMaxLength.
    for (int i = 0; i < 100; ++i) entry.Key(XK_1, "1", 1);
    EXPECT_EQ(entry.Text().size(), TextEntryModel::kMaxLength);
}

} // namespace

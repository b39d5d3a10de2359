// The X11 editor window under an X server of the test's own (Xvfb): a host window of
// ours is the parent, the editor opens through the VST 2 dispatcher, and the user's
// input arrives as real X events (XTest pointer and keys, XDND drops). What the window
// shows is read back from the server and compared with an offscreen twin of the editor
// that was given the same input directly.
#include "WindowFixture.h"
#include "host/draw/Text.h"
#include "host/platform/x11/X11Popups.h"
#include "host/platform/x11/X11Window.h"
#include "support/ScopedEnv.h"
#include "support/VirtualDisplay.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/stat.h>
// Xlib last: its macros (None, Bool, Status ...) stay out of the headers above.
#include <X11/Xlib.h>

namespace
{

fs::path WorkDir(const std::string& name)
{
    return FreshWorkDir("x11-window", name);
}

// The temporary stream closes at the end of its statement, so the text is on disk and the file no
// longer open for writing before anyone runs it; Linux refuses to execute a file that is still
// open for writing. The mode 0755 is what lets a search of PATH take it as a program.
void WriteExecutable(const fs::path& path, const std::string& text)
{
    std::ofstream(path) << text;
    chmod(path.c_str(), 0755);
}

using testsupport::ScopedEnv;

// The X server comes first and goes last: every connection to it closes before it ends.
struct XServer
{
    explicit XServer(const std::vector<std::string>& arguments) : xserver(arguments) {}
    testsupport::VirtualDisplay xserver;
};

// The order of the bases matters: C++ builds them left to right and destroys them in reverse, so
// the server runs before the fixture's members exist and outlives them. Swapped, the fixture could
// close its connections to a server that has already gone.
class X11Window : public XServer, public EditorWindowFixture
{
protected:
    explicit X11Window(std::vector<std::string> serverArguments = {}) : XServer(serverArguments) {}

    void SetUp() override
    {
        // The skip returns from this SetUp only. A derived SetUp that calls this one has to ask
        // IsSkipped() before it goes on, as FileDialog does.
        if (!xserver.Running()) GTEST_SKIP() << xserver.Error();
        SetUpEditor();
    }

    // Opens the editor and fetches its window as the X11 type. A close ends the window that
    // `window` points to, so a test that closes the editor calls this again before it uses the
    // pointer.
    void Open()
    {
        OpenEditor();
        window = dynamic_cast<x11::X11EditorWindow*>(gui->GetWindow());
        ASSERT_NE(window, nullptr);
    }
    // Gives the shared fixture code a way to open the editor that also renews `window`.
    void OpenEditorWindow() override { Open(); }

    // The message box shows `message`, pixel for pixel as the drawing layer draws it, and
    // closes with its OK button.
    void MessageBoxShows(const std::string& message)
    {
        ASSERT_TRUE(host->PumpUntil([&] { return window->MessageWindow() != 0; })) << "no message box";
        EXPECT_EQ(window->MessageText(), message);
        const Window box = static_cast<Window>(window->MessageWindow());
        TextRenderer text;
        ASSERT_TRUE(text.Ready());
        int width = 0, height = 0;
        // The expected picture is made here with the same size and draw functions from
        // X11Popups.h, so the comparison checks that the drawing reaches the screen, not that the
        // layout is right.
        x11::MessageBoxSize(text, message, &width, &height);
        Surface expected(width, height);
        x11::DrawMessageBox(expected, text, message);
        WindowPicture picture;
        // The box can exist before its picture has arrived on the server, so capture and
        // comparison are repeated together until no pixel differs.
        EXPECT_TRUE(host->PumpUntil(
            [&] {
                return host->Capture(reinterpret_cast<void*>(box), &picture) &&
                       Differences(picture, expected) == 0;
            }))
            << Differences(picture, expected) << " pixels differ from the box of \"" << message << "\"";
        // The button's rectangle is in the box's coordinates, while Click is given a point in the
        // editor window's. XTranslateCoordinates moves the centre of the rectangle from one to the
        // other, wherever the box stands on the screen.
        const IRECT ok = x11::MessageBoxButton(width);
        Display* display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
        Window child = 0;
        int x = 0, y = 0;
        XTranslateCoordinates(display, box,
                              static_cast<Window>(reinterpret_cast<uintptr_t>(window->Handle())),
                              (ok.L + ok.R) / 2, (ok.T + ok.B) / 2, &x, &y, &child);
        XCloseDisplay(display);
        host->Click(x, y);
        ASSERT_TRUE(host->PumpUntil([&] { return window->MessageWindow() == 0; })) << "OK closes the box";
    }

    x11::X11EditorWindow* window = nullptr;
};

// The server without MIT-SHM: the window shows its surface with plain XPutImage.
class X11WindowWithoutShm : public X11Window
{
protected:
    X11WindowWithoutShm() : X11Window({"-extension", "MIT-SHM"}) {}
};

TEST_F(X11Window, HasEditorAndTheRectangle)
{
    EXPECT_NE(plug->Effect()->flags & vst2::Flag::HasEditor, 0);
    VstRectRecord* rect = nullptr;
    // The caller passes the address of a pointer, and the plug-in points it at a record of its
    // own; nothing is copied into the test.
    ASSERT_EQ(plug->Dispatch(Op::EditGetRect, 0, 0, &rect), 1);
    EXPECT_EQ(rect->top, 0);
    EXPECT_EQ(rect->left, 0);
    EXPECT_EQ(rect->bottom, 650);
    EXPECT_EQ(rect->right, 720);
    EXPECT_TRUE(window->UsesShm()) << "Xvfb offers MIT-SHM";
}

TEST_F(X11Window, ClicksDragsAndTheWheelChangeTheParametersAndThePictureFollows)
{
    MouseDrivesTheControlsAsTheTwinSays();
    WindowPicture picture;
    ASSERT_TRUE(host->Capture(window->Handle(), &picture));
    EXPECT_TRUE(WritePicture(picture, WorkDir("screenshot") / "x11-editor.png"));
}

TEST_F(X11WindowWithoutShm, ShowsTheSurfaceWithPlainImages)
{
    EXPECT_FALSE(window->UsesShm());
    Drawn();
    EXPECT_EQ(WindowAgainstTwin(), 0);
    plug->Dispatch(Op::SetProgram, 0, 0); // nothing visible changes through a program of defaults
    // The change goes in through the effect's own entry, as a host makes it, and the twin gets the
    // same value directly. Without the second call the twin would still draw the old level and the
    // comparison would fail.
    plug->Effect()->setParameter(plug->Effect(), kLevel, 1.0f);
    twin.GetGUI()->SetParameterFromPlug(kLevel, 1.0, true);
    Drawn();
    EXPECT_EQ(WindowAgainstTwin(), 0) << "a host's change redrawn by the timer";
}

TEST_F(X11Window, OneDroppedFileLoadsSeveralShowTheMessage)
{
    const fs::path dir = WorkDir("drops");
    // The name is made of characters a URI treats specially: a bare '#' would start a fragment and
    // a bare '%' an escape, while the space, the quotes and the é have to travel percent-encoded.
    const std::string one = (dir / "a clip 'quoted' \"too\" é #1%.wav").string();
    EXPECT_TRUE(host->DropFiles(300, 300, {one}));
    EXPECT_EQ(plug->droppedFiles, (std::vector<std::string>{one})) << "decoded from its URI intact";

    // The drop itself counts as delivered even though nothing loads: the refusal shows only in the
    // message and in the list, which keeps its one entry from the drop above.
    EXPECT_TRUE(host->DropFiles(300, 300, {one, (dir / "b.wav").string()}));
    host->Settle();
    EXPECT_EQ(plug->droppedFiles.size(), 1u) << "two files load nothing";
    EXPECT_EQ(window->MessageText(), "Dropping multiple files is not supported.");
    ASSERT_TRUE(
        host->PumpUntil([&] { return host->IsShown(reinterpret_cast<void*>(window->MessageWindow())); }));
    WindowPicture box;
    ASSERT_TRUE(host->Capture(reinterpret_cast<void*>(window->MessageWindow()), &box));
    EXPECT_TRUE(WritePicture(box, dir / "message-box.png"));

    // Switching drops off takes effect on the open window; the editor is not closed and reopened
    // in between.
    gui->EnableFileDrops(false);
    EXPECT_FALSE(host->DropFiles(300, 300, {one})) << "refused while drops are off";
    EXPECT_EQ(plug->droppedFiles.size(), 1u);
}

// A drop the editor reads but cannot load: the source hears it was not taken (XdndFinished
// without bit 0 and with no action), the user why, and nothing is loaded.
TEST_F(X11Window, RefusedDropsAnswerTheSourceNotTakenAndSayWhy)
{
    const char* const unreadable = "The dropped file name could not be read.";
    struct Row
    {
        const char* name;
        std::string list;
        const char* message;
    };
    // The rows break the list in different places. "%2" lacks its second hex digit, and "%00"
    // would cut a C string short at "/clips/a". Lines starting with '#' are comments in a
    // uri-list, so in TheFirstRefusalSaysWhy the http entry is the first real one and its message
    // wins over the one for otherhost. The long path has 1 + 300 + 4 = 305 characters, over the
    // limit of 259.
    const std::vector<Row> rows = {
        {"AFileOfAnotherComputer", "file://otherhost/clips/a.wav\r\n",
         "Only files on this computer can be loaded."},
        {"ACutShortEscape", "file:///clips/a%2\r\n", unreadable},
        {"AnEscapedNul", "file:///clips/a%00.wav\r\n", unreadable},
        {"AWebAddress", "https://example.com/a.wav\r\n", "Only files can be dropped here."},
        {"TheFirstRefusalSaysWhy", "# two\r\nhttp://x/a.wav\r\nfile://otherhost/b.wav\r\n",
         "Only files can be dropped here."},
        {"NoEntryAtAll", "# nothing\r\n", unreadable},
        {"APathTooLongToHandOn", "file:///" + std::string(300, 'p') + ".wav\r\n",
         "The dropped file's path is too long (at most 259 characters)."},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const hosting::DropAnswer answer = host->DropUriList(300, 300, row.list);
        // Two answers are told apart here: `taken` is the reply while the pointer is over the
        // window, before the data is read, and `accepted` is the verdict afterwards.
        EXPECT_TRUE(answer.taken) << "a uri-list is welcome until it is read";
        EXPECT_TRUE(answer.finished);
        EXPECT_FALSE(answer.accepted);
        EXPECT_EQ(answer.action, 0u) << "None";
        EXPECT_TRUE(plug->droppedFiles.empty());
        // Also closes the box, so the next row starts without one and cannot pass on the message
        // of the row before.
        MessageBoxShows(row.message);
    }
    // A good drop after them is taken as ever, with the copy action.
    const hosting::DropAnswer answer = host->DropUriList(300, 300, "file://localhost/clips/a.wav\r\n");
    EXPECT_TRUE(answer.accepted);
    EXPECT_NE(answer.action, 0u);
    // The host name localhost counts as this computer and is dropped from the result, leaving the
    // plain path. The list holds just this entry, so the refused rows added nothing.
    EXPECT_EQ(plug->droppedFiles, (std::vector<std::string>{"/clips/a.wav"}));
    EXPECT_EQ(window->MessageWindow(), 0u);
}

// A source that offers more than three types lists them in its XdndTypeList: text/uri-list
// is found wherever it stands in a long list.
TEST_F(X11Window, FileListsAreFoundAnywhereInTheSourcesTypes)
{
    // A thousand types: `first`, 998 others, `last`.
    const auto thousand = [](const std::string& first, const std::string& last)
    {
        std::vector<std::string> types = {first};
        // 998 fillers between `first` and `last` make 1000 types, so a reader that stops after the
        // first part of the list misses the last one.
        for (int i = 0; i < 998; ++i) types.push_back("application/x-probe-" + std::to_string(i));
        types.push_back(last);
        return types;
    };
    struct Row
    {
        const char* name;
        std::vector<std::string> types;
        bool taken;
    };
    // Three types fit in the XdndEnter message itself; from four on the source has to publish the
    // list. The rows stand on both sides of that limit and put text/uri-list at either end of the
    // long list.
    const std::vector<Row> rows = {
        {"InTheEnterMessage", {"text/plain", "UTF8_STRING", "text/uri-list"}, true},
        {"FirstOfFour", {"text/uri-list", "text/plain", "UTF8_STRING", "STRING"}, true},
        {"LastOfAThousand", thousand("text/plain", "text/uri-list"), true},
        {"FirstOfAThousand", thousand("text/uri-list", "text/plain"), true},
        {"NotAmongAThousand", thousand("text/plain", "STRING"), false},
        {"NotAmongFour", {"text/plain", "UTF8_STRING", "STRING", "TEXT"}, false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // The dropped files add up over the rows, so each row is measured against the count before
        // it.
        const size_t before = plug->droppedFiles.size();
        const hosting::DropAnswer answer = host->DropUriList(300, 300, "file:///clips/a.wav\r\n", row.types);
        EXPECT_EQ(answer.taken, row.taken);
        EXPECT_EQ(answer.finished && answer.accepted, row.taken);
        EXPECT_EQ(plug->droppedFiles.size(), before + (row.taken ? 1 : 0));
    }
    EXPECT_EQ(window->MessageWindow(), 0u) << "a drop refused at the pointer says nothing";
}

TEST_F(X11Window, TheMessageBoxClosesWithItsButton)
{
    // The box's handle is read straight after this call with no pumping between, so the box has to
    // be created before ShowMessageBox returns. Only its appearance on the screen is waited for.
    gui->ShowMessageBox("Dropping multiple files is not supported.");
    void* box = reinterpret_cast<void*>(window->MessageWindow());
    ASSERT_TRUE(host->PumpUntil([&] { return host->IsShown(box); }));
    WindowPicture picture;
    ASSERT_TRUE(host->Capture(box, &picture));
    // Press and release on the OK button, in the box's own coordinates (through the root).
    Window child = 0;
    int x = 0, y = 0;
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    // The point is half the width across and 25 pixels above the bottom edge, taken from the
    // captured picture and not from MessageBoxButton, so this test does not lean on the layout
    // function.
    XTranslateCoordinates(display, static_cast<Window>(window->MessageWindow()),
                          static_cast<Window>(reinterpret_cast<uintptr_t>(window->Handle())),
                          picture.width / 2, picture.height - 25, &x, &y, &child);
    XCloseDisplay(display);
    host->Click(x, y);
    ASSERT_TRUE(host->PumpUntil([&] { return window->MessageWindow() == 0; }));
}

TEST_F(X11Window, ValuePromptTakesTypedKeys)
{
    // Both lambdas ask the window anew at each call, so they follow the prompt that is open at
    // that moment. The text comes from the editor itself.
    ValuePromptTakesTypedKeys([&] { return reinterpret_cast<void*>(window->ValuePromptWindow()); },
                              [&] { return window->ValuePromptText(); });
}

TEST_F(X11Window, TooltipShowsAfterThePointerRestsAndStopsAtOnce)
{
    host->MoveMouse(670, 60);
    ASSERT_TRUE(host->PumpUntil([&] { return window->TooltipWindow() != 0; }));
    EXPECT_EQ(window->TooltipText(), "Level");
    void* tooltip = reinterpret_cast<void*>(window->TooltipWindow());
    ASSERT_TRUE(host->PumpUntil([&] { return host->IsShown(tooltip); }));
    // The window shows the tooltip's picture, not what was on the screen beneath it.
    WindowPicture shown;
    ASSERT_TRUE(host->PumpUntil(
        [&] { return host->Capture(tooltip, &shown) && Differences(shown, *window->TooltipPicture()) == 0; }))
        << Differences(shown, *window->TooltipPicture()) << " pixels differ";
    host->MoveMouse(132, 164); // onto the fader: the old tooltip goes, the fader's comes
    // Waits for the text and not just for a tooltip window, since the old tooltip would satisfy
    // that at once.
    ASSERT_TRUE(host->PumpUntil([&] { return window->TooltipText() == "Playback Rate Nominal"; }));
    gui->EnableTooltips(false);
    host->Settle(1);
    EXPECT_EQ(window->TooltipWindow(), 0u) << "tooltips off stops them at once";
}

class FileDialog : public X11Window
{
protected:
    void SetUp() override
    {
        X11Window::SetUp();
        if (IsSkipped()) return;
        // The folder carries the running test's name, so tests in this class do not share scripts
        // or answers.
        dir = WorkDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir / "bin");
    }
    // A stand-in chooser named zenity: records its arguments, prints `answer` and a newline.
    void StandIn(const std::string& answer, int status = 0)
    {
        // The answer sits in a file of its own and the script only copies it out, so quotes and
        // spaces in a file name never pass through the shell's parsing.
        std::ofstream(dir / "answer", std::ios::binary) << answer << "\n";
        // The script writes its arguments one to a line into `args`, then prints the answer and
        // exits with `status`. It calls /bin/cat by its full path because PATH holds nothing but
        // the test's `bin` folder.
        WriteExecutable(dir / "bin" / "zenity",
                        "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                            (dir / "args").string() + "'\n/bin/cat '" + (dir / "answer").string() +
                            "'\nexit " + std::to_string(status) + "\n");
    }
    fs::path dir;
    // With neither variable there is no session bus to reach a desktop portal through, which
    // leaves the programs on PATH. As members they are in force before SetUp opens the editor and
    // until the test is over.
    ScopedEnv noBus{"DBUS_SESSION_BUS_ADDRESS", nullptr};
    ScopedEnv noRuntime{"XDG_RUNTIME_DIR", nullptr};
};

TEST_F(FileDialog, TheChosenFileArrivesIntact)
{
    const fs::path chosen = dir / "my clip's \"loud\" ünïcödé  copy.wav";
    // The file has to exist: a chosen path with no file behind it counts as no choice, as the
    // NoSuchFile row below shows.
    std::ofstream(chosen) << "RIFF";
    StandIn(chosen.string());
    ScopedEnv path("PATH", (dir / "bin").c_str());
    plug->ClearLog();
    host->Click(20, 50);
    ASSERT_TRUE(host->PumpUntil([&] { return !gui->FilePromptOpen(); }));
    EXPECT_EQ(controls.fileSelector->GetLastSelectedFileForPlug(), chosen.string());
    EXPECT_EQ(plug->log, (std::vector<std::string>{"change 6"}));
    EXPECT_EQ(plug->GetParam(kEditorOnly)->Value(), 1.0);
    std::ifstream args(dir / "args");
    std::string first, second;
    std::getline(args, first);
    std::getline(args, second);
    EXPECT_EQ(first, "--file-selection");
    // rfind with position 0 looks only at the start of the string, so this means "begins with
    // --filename=/", an absolute path. The slash at the end marks it as a folder and not a
    // proposed file name.
    EXPECT_EQ(second.rfind("--filename=/", 0), 0u) << second;
    EXPECT_EQ(second.back(), '/') << "starts in the host program's folder";
}

TEST_F(FileDialog, CancelledOrMissingFilesLoadNothing)
{
    struct Row
    {
        const char* name;
        std::string answer;
        int status;
    };
    // The first row prints an empty line and exits with 1, as a cancelled chooser does. The second
    // reports success but names a file that was never written. Both must end with an empty
    // selection.
    const std::vector<Row> rows = {{"Cancelled", "", 1}, {"NoSuchFile", (dir / "gone.wav").string(), 0}};
    ScopedEnv path("PATH", (dir / "bin").c_str());
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        StandIn(row.answer, row.status);
        plug->ClearLog();
        host->Click(20, 50);
        ASSERT_TRUE(host->PumpUntil([&] { return !gui->FilePromptOpen(); }));
        EXPECT_EQ(controls.fileSelector->GetLastSelectedFileForPlug(), "");
        EXPECT_EQ(plug->log, (std::vector<std::string>{"change 6"})) << "a cancel still steps and reports";
        host->MoveMouse(300, 300);
        host->Settle();
    }
}

TEST_F(FileDialog, WithoutAChooserTheMessageShowsAndNothingChanges)
{
    ScopedEnv path("PATH", (dir / "bin").c_str()); // an empty folder
    plug->ClearLog();
    // Unlike a cancel, a missing chooser must not step the parameter: the value is kept from
    // before the click, and the log and the selector are checked as untouched too.
    const double before = plug->GetParam(kEditorOnly)->Value();
    host->Click(20, 50);
    ASSERT_TRUE(host->PumpUntil([&] { return window->MessageWindow() != 0; }));
    EXPECT_EQ(window->MessageText(),
              "No file chooser is available: install zenity or kdialog, or run a desktop portal.");
    EXPECT_FALSE(gui->FilePromptOpen());
    EXPECT_TRUE(plug->log.empty());
    EXPECT_EQ(plug->GetParam(kEditorOnly)->Value(), before);
    EXPECT_EQ(controls.fileSelector->GetValue(), 0.0);
}

TEST_F(FileDialog, ClosingTheEditorEndsAnOpenDialog)
{
    // `exec` turns the shell into the sleep without changing its process id, so the number written
    // to `pid` is that of the process the editor has to end. Without it the sleep would be a child
    // with another id.
    WriteExecutable(dir / "bin" / "zenity",
                    "#!/bin/sh\necho $$ > '" + (dir / "pid").string() + "'\nexec /bin/sleep 60\n");
    ScopedEnv path("PATH", (dir / "bin").c_str());
    host->Click(20, 50);
    // The redirection creates the file before echo fills it, so existence alone is not enough; the
    // size shows that the id has been written.
    ASSERT_TRUE(host->PumpUntil([&] { return fs::exists(dir / "pid") && fs::file_size(dir / "pid") > 0; }));
    int pid = 0;
    std::ifstream(dir / "pid") >> pid;
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(window->FileDialogRunning());
    plug->ClearLog();
    EXPECT_EQ(plug->Dispatch(Op::EditClose), 1);
    EXPECT_FALSE(gui->FilePromptOpen());
    EXPECT_EQ(plug->log, (std::vector<std::string>{"change 6"})) << "ended as cancelled";
    // Signal 0 sends nothing and only asks whether the process exists. An ended child that nobody
    // has waited for still counts as existing, so closing the editor must also collect it, and do
    // so before EditClose returns.
    EXPECT_NE(kill(pid, 0), 0) << "the chooser is gone";
    Open();
    Drawn();
    // The step made by the cancelled click outlives the window: the reopened editor still has the
    // selector at 1.
    EXPECT_EQ(controls.fileSelector->GetValue(), 1.0);
}

TEST_F(X11Window, OpensAndClosesFiftyTimesFromAnyState)
{
    // The states the editor is closed from are an open message box, a visible tooltip, and an
    // editor left to itself. The lambdas read `window` when they run, so they work on the window
    // of the current round.
    OpensAndClosesFiftyTimes({
        [&] { gui->ShowMessageBox("Dropping multiple files is not supported."); },
        [&]
        {
            host->MoveMouse(632, 616);
            ASSERT_TRUE(host->PumpUntil([&] { return window->TooltipWindow() != 0; }));
        },
        [&] { host->Settle(1); },
    });
}

TEST_F(X11Window, BadParentsAndAParentDestroyedFirst)
{
    ASSERT_EQ(plug->Dispatch(Op::EditClose), 1);
    // Xlib's default error handler ends the process on an error such as a bad window id, so a
    // plain refusal here means that the editor deals with the error itself.
    EXPECT_EQ(plug->Dispatch(Op::EditOpen, 0, 0, reinterpret_cast<void*>(uintptr_t{0x7FFFFFF0})), 0)
        << "no such window: refused, the host lives on";
    EXPECT_FALSE(gui->WindowIsOpen());
    // A host that destroys its window before it closes the editor.
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const Window parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 720, 650, 0, 0, 0);
    XMapWindow(display, parent);
    // Xlib buffers requests, and the editor uses a connection of its own. Without this sync it
    // could ask for the parent before the server has created it.
    XSync(display, False);
    // Opened through the dispatcher and not through Open(), because the parent is not the
    // fixture's. `window` therefore stays out of date until the Open() at the end.
    ASSERT_EQ(plug->Dispatch(Op::EditOpen, 0, 0, reinterpret_cast<void*>(static_cast<uintptr_t>(parent))), 1);
    plug->Dispatch(Op::EditIdle);
    // Destroying a window destroys its children too, so the editor's own window goes with it. The
    // sync after it makes sure this has happened before the next idle call, which then has to cope
    // with a window that is gone.
    XDestroyWindow(display, parent);
    XSync(display, False);
    plug->Dispatch(Op::EditIdle);
    EXPECT_EQ(plug->Dispatch(Op::EditClose), 1);
    XCloseDisplay(display);
    // The editor must still open normally in the fixture's own parent after losing its window this
    // way.
    Open();
}

} // namespace

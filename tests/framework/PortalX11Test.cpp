// The open-file dialog through the desktop's file chooser portal: a session bus of the
// test's own (dbus-daemon) on which the test plays the portal, answering OpenFile as
// xdg-desktop-portal does (a request object, then its Response signal), while the
// editor under Xvfb waits for it without blocking.
#include "WindowFixture.h"
#include "host/platform/x11/X11Window.h"
#include "support/VirtualDisplay.h"

#include <csignal>
#include <dbus/dbus.h>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Drives a real editor window against a scripted file chooser and checks what each side saw. The
// fixture starts a display, then a bus daemon, then the editor; a test calls Serve to connect the
// fake portal and hook it into the host's idle. A click opens the prompt, the portal records the
// call's arguments and sends the answer set beforehand, and the test pumps the host until the
// prompt ends or the portal has seen what it waits for. Portal and editor take turns on one
// thread, so neither may wait for the other.
extern char** environ;

namespace
{

// A private session bus: dbus-daemon with a configuration of ours, its address in
// DBUS_SESSION_BUS_ADDRESS while it runs. Its socket is in /tmp: a socket's path has to
// be short.
class SessionBus
{
public:
    // Returns once the daemon has printed its address or startup has failed. A failed pipe or
    // spawn leaves mAddress empty, which Running reports and the fixture turns into a skip.
    explicit SessionBus(const fs::path& dir)
    {
        const fs::path config = dir / "bus.conf";
        // The stream is a temporary, closed at the end of this statement, so the whole
        // configuration is on disk before the daemon starts.
        std::ofstream(config)
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><listen>unix:tmpdir=/tmp"
            << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
               "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
               "<allow own=\"*\"/></policy></busconfig>\n";
        int fds[2];
        if (pipe(fds) != 0) return;
        std::string configArgument = "--config-file=" + config.string();
        std::vector<std::string> arguments = {"dbus-daemon", "--nofork", "--print-address=3", configArgument};
        std::vector<char*> argv;
        for (std::string& a : arguments) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The pipe's write end becomes descriptor 3 in the child, the number given in
        // --print-address=3.
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const int spawned = posix_spawnp(&mPid, "dbus-daemon", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // The daemon must hold the only write end: if it dies early, the read below then sees end
        // of file instead of waiting out the timeout.
        close(fds[1]);
        if (spawned != 0)
        {
            mPid = -1;
            close(fds[0]);
            return;
        }
        pollfd ready{fds[0], POLLIN, 0};
        // Reads byte by byte up to the newline, waiting at most 30 seconds for each byte. End of
        // file also wakes poll, and read then returns 0.
        while (poll(&ready, 1, 30000) > 0)
        {
            char c = 0;
            if (read(fds[0], &c, 1) <= 0 || c == '\n') break;
            mAddress += c;
        }
        close(fds[0]);
        if (!mAddress.empty()) setenv("DBUS_SESSION_BUS_ADDRESS", mAddress.c_str(), 1);
    }
    ~SessionBus()
    {
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        // The check matters: kill with -1 would signal every process the user may signal. waitpid
        // then reaps the daemon so that no zombie remains.
        if (mPid > 0)
        {
            kill(mPid, SIGTERM);
            waitpid(mPid, nullptr, 0);
        }
    }
    bool Running() const { return !mAddress.empty(); }
    const std::string& Address() const { return mAddress; }

private:
    pid_t mPid = -1;
    std::string mAddress;
};

// The test's side of org.freedesktop.portal.FileChooser.
class FakePortal
{
public:
    enum class Answer
    {
        File,   // response 0 with the file's URI
        Cancel, // response 1
        Silence // no Response (the dialog stays open)
    };

    // A private connection gives the portal its own unique name on the bus, apart from any shared
    // connection in this process. It must be registered by hand before it can be used. With
    // ownName false the bus works but nobody answers to the portal's name.
    FakePortal(const std::string& address, bool ownName)
    {
        DBusError error;
        dbus_error_init(&error);
        mConnection = dbus_connection_open_private(address.c_str(), &error);
        if (mConnection && dbus_bus_register(mConnection, &error) && ownName)
            dbus_bus_request_name(mConnection, "org.freedesktop.portal.Desktop", DBUS_NAME_FLAG_DO_NOT_QUEUE,
                                  &error);
        dbus_error_free(&error);
    }
    // libdbus requires a private connection to be closed explicitly before its last reference is
    // dropped.
    ~FakePortal()
    {
        if (!mConnection) return;
        dbus_connection_close(mConnection);
        dbus_connection_unref(mConnection);
    }

    // Handles what has arrived: answers OpenFile, notes Request.Close.
    void Serve()
    {
        // Timeout 0 moves only the bytes that are ready; waiting here would stall the editor,
        // which runs on the same thread.
        dbus_connection_read_write(mConnection, 0);
        while (DBusMessage* message = dbus_connection_pop_message(mConnection))
        {
            if (dbus_message_is_method_call(message, "org.freedesktop.portal.FileChooser", "OpenFile"))
                OpenFile(message);
            else if (dbus_message_is_method_call(message, "org.freedesktop.portal.Request", "Close"))
                closed.push_back(dbus_message_get_path(message));
            dbus_message_unref(message);
        }
    }

    // Read when OpenFile arrives, so a test sets it, and uri, before the click.
    Answer answer = Answer::File;
    std::string uri;
    std::string parentWindow, token, folder;
    std::vector<std::string> closed; // request objects closed by the caller
    int calls = 0;

private:
    // Takes the parent window, title and options, replies with the request's object path, then
    // sends Response on that path unless the answer is Silence.
    void OpenFile(DBusMessage* call)
    {
        ++calls;
        DBusMessageIter args;
        dbus_message_iter_init(call, &args);
        const char* text = nullptr;
        dbus_message_iter_get_basic(&args, &text);
        parentWindow = text;
        dbus_message_iter_next(&args); // title
        dbus_message_iter_next(&args);
        DBusMessageIter options;
        dbus_message_iter_recurse(&args, &options);
        // Each option is a key with a variant, hence two levels of recursion. The loop ends at the
        // end of the array, at once if it is empty.
        for (; dbus_message_iter_get_arg_type(&options) == DBUS_TYPE_DICT_ENTRY;
             dbus_message_iter_next(&options))
        {
            DBusMessageIter entry, value;
            dbus_message_iter_recurse(&options, &entry);
            const char* key = nullptr;
            dbus_message_iter_get_basic(&entry, &key);
            dbus_message_iter_next(&entry);
            dbus_message_iter_recurse(&entry, &value);
            if (std::string(key) == "handle_token")
            {
                dbus_message_iter_get_basic(&value, &text);
                token = text;
            }
            else if (std::string(key) == "current_folder")
            {
                DBusMessageIter bytes;
                dbus_message_iter_recurse(&value, &bytes);
                const char* data = nullptr;
                int count = 0;
                dbus_message_iter_get_fixed_array(&bytes, &data, &count);
                // The folder comes as bytes with a closing zero, which is dropped: "/tmp/" arrives
                // as 6 bytes and is stored as 5 characters.
                folder.assign(data, count > 0 ? static_cast<size_t>(count - 1) : 0);
            }
        }
        // The path follows from the caller's unique name and token: ":1.42" loses its colon and
        // becomes "1_42", so token "t7" gives ".../request/1_42/t7". Dots are not allowed in
        // object paths.
        std::string sender = dbus_message_get_sender(call) + 1;
        for (char& c : sender)
            if (c == '.') c = '_';
        const std::string handle = "/org/freedesktop/portal/desktop/request/" + sender + "/" + token;
        DBusMessage* reply = dbus_message_new_method_return(call);
        const char* handleText = handle.c_str();
        dbus_message_append_args(reply, DBUS_TYPE_OBJECT_PATH, &handleText, DBUS_TYPE_INVALID);
        // Sent before the signal on the same connection, so the caller gets the handle ahead of
        // the Response.
        dbus_connection_send(mConnection, reply, nullptr);
        dbus_message_unref(reply);
        if (answer == Answer::Silence) return;

        DBusMessage* signal =
            dbus_message_new_signal(handle.c_str(), "org.freedesktop.portal.Request", "Response");
        dbus_message_set_destination(signal, dbus_message_get_sender(call));
        DBusMessageIter out, results, entry, variant, uris;
        dbus_message_iter_init_append(signal, &out);
        const dbus_uint32_t response = answer == Answer::File ? 0 : 1;
        dbus_message_iter_append_basic(&out, DBUS_TYPE_UINT32, &response);
        // The dictionary is opened and closed for a cancel too: the signal's signature is always
        // "ua{sv}", here with no entries.
        dbus_message_iter_open_container(&out, DBUS_TYPE_ARRAY, "{sv}", &results);
        if (answer == Answer::File)
        {
            const char* key = "uris";
            const char* uriText = uri.c_str();
            // Builds the entry "uris" holding a variant with an array of one string. Containers
            // are closed in the reverse order of opening.
            dbus_message_iter_open_container(&results, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
            dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
            dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "as", &variant);
            dbus_message_iter_open_container(&variant, DBUS_TYPE_ARRAY, "s", &uris);
            dbus_message_iter_append_basic(&uris, DBUS_TYPE_STRING, &uriText);
            dbus_message_iter_close_container(&variant, &uris);
            dbus_message_iter_close_container(&entry, &variant);
            dbus_message_iter_close_container(&results, &entry);
        }
        dbus_message_iter_close_container(&out, &results);
        dbus_connection_send(mConnection, signal, nullptr);
        dbus_message_unref(signal);
        dbus_connection_flush(mConnection);
    }

    DBusConnection* mConnection = nullptr;
};

// A base class of its own because bases are constructed in the order listed and destroyed in
// reverse: the display exists before EditorWindowFixture and outlives it.
struct XServer
{
    testsupport::VirtualDisplay xserver;
};

class Portal : public XServer, public EditorWindowFixture
{
protected:
    void SetUp() override
    {
        if (!xserver.Running()) GTEST_SKIP() << xserver.Error();
        dir = FreshWorkDir("portal", ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Comes before SetUpEditor so that the bus address is in the environment when the editor
        // is made.
        bus = std::make_unique<SessionBus>(dir);
        if (!bus->Running())
            GTEST_SKIP() << "dbus-daemon did not start (bash tools/install-deps.sh installs it)";
        SetUpEditor();
        // A skip inside SetUpEditor returns only from that function, so it has to be checked here.
        if (IsSkipped()) return;
        window = dynamic_cast<x11::X11EditorWindow*>(gui->GetWindow());
    }
    void TearDown() override
    {
        // The editor goes first, while portal and bus still exist; then the portal, whose
        // connection leads to the daemon. After a skip the pointers may be null, which reset
        // accepts.
        EditorWindowFixture::TearDown();
        portal.reset();
        bus.reset();
    }
    // The host's idle serves the portal too: both run on the one thread.
    void Serve(bool ownName)
    {
        portal = std::make_unique<FakePortal>(bus->Address(), ownName);
        host->SetIdle(
            [this]
            {
                portal->Serve();
                plug->Dispatch(Op::EditIdle);
            });
    }

    fs::path dir;
    std::unique_ptr<SessionBus> bus;
    std::unique_ptr<FakePortal> portal;
    x11::X11EditorWindow* window = nullptr;
};

TEST_F(Portal, TheChosenFileComesBackAsAUriAndArrivesIntact)
{
    Serve(true);
    const fs::path chosen = dir / "take 2 'quiet' \"mix\" \xC3\xA9t\xC3\xA9.wav";
    std::ofstream(chosen) << "RIFF";
    // The same name percent-encoded, é as its two UTF-8 bytes %C3%A9. In "take%202" the escape is
    // just %20 and the 2 after it belongs to the name.
    portal->uri = "file://" + (dir / "take%202%20%27quiet%27%20%22mix%22%20%C3%A9t%C3%A9.wav").string();
    plug->ClearLog();
    host->Click(20, 50);
    ASSERT_TRUE(host->PumpUntil([&] { return !gui->FilePromptOpen(); }));
    // FilePromptOpen is also false when no prompt ever opened, so this count proves the portal was
    // really asked.
    EXPECT_EQ(portal->calls, 1);
    EXPECT_EQ(controls.fileSelector->GetLastSelectedFileForPlug(), chosen.string());
    EXPECT_EQ(plug->log, (std::vector<std::string>{"change 6"}));
    char parent[32];
    // The portal's form for an X11 parent is the window id in hexadecimal without 0x: 0x1a00003
    // gives "x11:1a00003".
    snprintf(parent, sizeof parent, "x11:%lx", window->WindowId());
    EXPECT_EQ(portal->parentWindow, parent) << "the dialog goes over the editor";
    EXPECT_FALSE(portal->folder.empty());
    EXPECT_EQ(portal->folder.back(), '/') << "the host program's folder";
}

TEST_F(Portal, ACancelStepsAndReportsAnEmptyPath)
{
    Serve(true);
    portal->answer = FakePortal::Answer::Cancel;
    plug->ClearLog();
    host->Click(20, 50);
    ASSERT_TRUE(host->PumpUntil([&] { return !gui->FilePromptOpen(); }));
    EXPECT_EQ(controls.fileSelector->GetLastSelectedFileForPlug(), "");
    EXPECT_EQ(plug->log, (std::vector<std::string>{"change 6"}));
}

TEST_F(Portal, ABusWithoutAPortalFallsBackToAChooserProgram)
{
    Serve(false);
    const fs::path chosen = dir / "fallback.wav";
    std::ofstream(chosen) << "RIFF";
    fs::create_directories(dir / "bin");
    const fs::path standIn = dir / "bin" / "kdialog";
    std::ofstream(standIn) << "#!/bin/sh\nprintf '%s\\n' '" << chosen.string() << "'\n";
    chmod(standIn.c_str(), 0755);
    const std::string oldPath = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (dir / "bin").c_str(), 1);
    host->Click(20, 50);
    const bool ended = host->PumpUntil([&] { return !gui->FilePromptOpen(); });
    // Restored before the assertion, since a failing ASSERT returns at once and would leave later
    // tests with the changed PATH.
    setenv("PATH", oldPath.c_str(), 1);
    ASSERT_TRUE(ended);
    EXPECT_EQ(controls.fileSelector->GetLastSelectedFileForPlug(), chosen.string());
}

TEST_F(Portal, ClosingTheEditorClosesTheRequest)
{
    Serve(true);
    portal->answer = FakePortal::Answer::Silence;
    host->Click(20, 50);
    ASSERT_TRUE(host->PumpUntil([&] { return portal->calls == 1; }));
    host->Settle();
    ASSERT_TRUE(window->FileDialogRunning());
    plug->ClearLog();
    plug->Dispatch(Op::EditClose);
    EXPECT_EQ(plug->log, (std::vector<std::string>{"change 6"})) << "ended as cancelled";
    ASSERT_TRUE(host->PumpUntil(
        [&]
        {
            // Served here as well, so that seeing the Close does not depend on the idle callback
            // after the editor has closed.
            portal->Serve();
            return !portal->closed.empty();
        }));
    // The token is the last part of the request's path, which ties the Close to this very request.
    EXPECT_NE(portal->closed.front().find(portal->token), std::string::npos);
    OpenEditor();
}

// The editor closes before the portal's reply to the request was read: the request is
// closed all the same, under the object the portal is bound to use.
TEST_F(Portal, ClosingTheEditorBeforeTheReplyIsReadClosesTheRequest)
{
    Serve(true);
    portal->answer = FakePortal::Answer::Silence;
    host->Click(20, 50);
    ASSERT_TRUE(host->PumpUntil([&] { return portal->calls == 1; })); // replied; the editor has not read it
    // No Settle comes before this, unlike in the test above, so the close meets a request whose
    // handle has not been read.
    plug->Dispatch(Op::EditClose);
    ASSERT_TRUE(host->PumpUntil(
        [&]
        {
            portal->Serve();
            return !portal->closed.empty();
        }));
    EXPECT_NE(portal->closed.front().find(portal->token), std::string::npos);
    OpenEditor();
}

} // namespace

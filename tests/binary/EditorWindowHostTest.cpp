// The built plug-in's editor in a real window, used as a musician uses it: our test host
// makes a top-level window (X11, under an X server of the test's own; Win32, under wine),
// opens the editor in it through the VST 2 interface while an audio thread of the host
// processes blocks the whole time, and acts on it with the system's own input: clicks,
// drags, the wheel, file drops and the "Load" button's file dialog. What the window shows
// is read back from the window system and compared with the picture the plug-in draws
// offscreen (the vendor-specific editor picture request, answered only while the window
// is closed).
#include "ChunkSupport.h"
#include "HostSupport.h"
#include "RobustSupport.h"

#include "contract/EditorPicture.h"
#include "contract/PlayReport.h"
#include "host/draw/Bitmap.h"
#include "support/TestWav.h"
#include "tools/hosting/HostWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include "support/Win32Dialogs.h"
#include <windows.h>
#else
#include "host/draw/Text.h"
#include "host/platform/x11/X11Popups.h"
#include "support/ScopedEnv.h"
#include "support/VirtualDisplay.h"
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
// Xlib last: its macros (None, Bool, Status ...) stay out of the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

namespace
{

namespace fs = std::filesystem;
namespace Op = vst2::Op;
using hosting::HostedPlugin;
using hosting::WindowPicture;

constexpr int kWidth = 720;
constexpr int kHeight = 650;
constexpr int kBlock = 512;
constexpr int64_t kClipFrames = 44100;

// Parameters the tests drive, with the controls' places in the layout.
// kLevel: knob at (653, 48), 40 x 40
// kRateNom: fader from (120, 152), 400 long
// kPitch: knob at (26, 420)
// kMeters: switch at (626, 610)
// kFwd: button at (330, 278)
// kRev: button at (266, 278)
// kSelect: region selector (100, 16)-(600, 30)
constexpr int kBlankX = 700; // a spot of the background: no control, no tooltip
constexpr int kBlankY = 640;

const char* const kTwoFilesMessage = "Dropping multiple files is not supported.";

// The host's audio thread: silent input, blocks of kBlock at the pace of a real device,
// from start to Stop().
class AudioThread
{
public:
    explicit AudioThread(HostedPlugin& plugin) : mPlugin(plugin) {}
    ~AudioThread() { Stop(); }
    void Start()
    {
        if (mThread.joinable()) return;
        mRunning = true;
        mThread = std::thread(
            [this]
            {
                hosttest::StereoBuffer<float> in(kBlock), out(kBlock);
                while (mRunning)
                {
                    mPlugin.Process(in.channels, out.channels, kBlock);
                    double peak = 0.0;
                    if (!robust::FiniteWithin(out, kBlock, robust::kOutputBound, &peak))
                        mBadBlocks.fetch_add(1);
                    if (peak > 0.0) mSoundingBlocks.fetch_add(1);
                    mBlocks.fetch_add(1);
                    std::this_thread::sleep_for(std::chrono::milliseconds(4));
                }
            });
    }
    void Stop()
    {
        mRunning = false;
        if (mThread.joinable()) mThread.join();
    }
    int64_t Blocks() const { return mBlocks.load(); }
    int64_t SoundingBlocks() const { return mSoundingBlocks.load(); }
    int64_t BadBlocks() const { return mBadBlocks.load(); }

private:
    HostedPlugin& mPlugin;
    std::thread mThread;
    std::atomic<bool> mRunning{false};
    std::atomic<int64_t> mBlocks{0}, mSoundingBlocks{0}, mBadBlocks{0};
};

int Differences(const WindowPicture& picture, const std::vector<uint32_t>& pixels, int width, int height)
{
    if (picture.width != width || picture.height != height ||
        pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height))
        return -1;
    int differ = 0;
    for (size_t i = 0; i < pixels.size(); ++i)
        if ((picture.pixels[i] & 0xFFFFFF) != (pixels[i] & 0xFFFFFF)) ++differ;
    return differ;
}

// Differences inside one rectangle of the editor.
int DifferencesIn(const WindowPicture& a, const WindowPicture& b, int left, int top, int right, int bottom)
{
    int differ = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
        {
            const size_t i = static_cast<size_t>(y) * static_cast<size_t>(kWidth) + static_cast<size_t>(x);
            if ((a.pixels[i] & 0xFFFFFF) != (b.pixels[i] & 0xFFFFFF)) ++differ;
        }
    return differ;
}

bool WritePicture(const WindowPicture& picture, const fs::path& path)
{
    Image image;
    image.width = picture.width;
    image.height = picture.height;
    image.argb = picture.pixels;
    return WritePngFile(path.string().c_str(), image, false);
}

fs::path FreshDir(const std::string& name)
{
    const fs::path dir = fs::path(ZORVELT_TEST_WORK_DIR) / "EditorWindowHost" / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

#ifdef _WIN32
struct WindowSystem
{
    bool Ready() const { return true; }
    std::string Why() const { return std::string(); }
};
// A file name with what Windows allows of the awkward (no double quotes there; the
// build's file calls are the ANSI ones, so ASCII only).
const char* const kAwkwardName = "a clip's #1 copy (2) & more.wav";

BOOL CALLBACK CountOurWindow(HWND window, LPARAM count)
{
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == GetCurrentProcessId()) ++*reinterpret_cast<int*>(count);
    return TRUE;
}

// Top-level windows of this process (the host's, the editor's tooltip, dialogs ...).
int ProcessWindows()
{
    int n = 0;
    EnumWindows(CountOurWindow, reinterpret_cast<LPARAM>(&n));
    return n;
}
#else
struct WindowSystem
{
    testsupport::VirtualDisplay xserver;
    bool Ready() const { return xserver.Running(); }
    std::string Why() const { return xserver.Error(); }
};
const char* const kAwkwardName = "a clip 'quoted' \"too\" \xC3\xA9t\xC3\xA9 #1%.wav";

using testsupport::ScopedEnv;

// The plug-in's message box: a mapped top-level window of class "zorvelt-message".
Window FindMessageBox(Display* display)
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return 0;
    for (unsigned i = 0; i < count && !found; ++i)
    {
        XClassHint hint{};
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable &&
            XGetClassHint(display, children[i], &hint))
        {
            if (hint.res_name && std::string(hint.res_name) == "zorvelt-message") found = children[i];
            XFree(hint.res_name);
            XFree(hint.res_class);
        }
    }
    if (children) XFree(children);
    return found;
}

int Count(const char* folder)
{
    int n = 0;
    if (DIR* dir = opendir(folder))
    {
        while (readdir(dir)) ++n;
        closedir(dir);
    }
    return n;
}

// The shared-memory segments this process has attached.
int SharedMemorySegments()
{
    std::ifstream in("/proc/self/maps");
    std::string line;
    int n = 0;
    while (std::getline(in, line)) n += line.find("/SYSV") != std::string::npos;
    return n;
}

int WindowsOf(Display* display, Window window)
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return -1;
    if (children) XFree(children);
    return static_cast<int>(count);
}
#endif

class EditorWindowHost : public WindowSystem, public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!Ready()) GTEST_SKIP() << Why();
        std::string error;
        host = hosting::HostWindow::Create(kWidth, kHeight, &error);
        if (!host) GTEST_SKIP() << error;
        plugin = hosttest::LoadReadyPlugin(kBlock);
        ASSERT_NE(plugin, nullptr);
        plugin->SetTransport(hosting::Transport::Stopped);
        host->SetIdle([this] { plugin->Dispatch(Op::EditIdle); });
        audio = std::make_unique<AudioThread>(*plugin);
        audio->Start();
        // Two display intervals (0.1 s each) processed: the play cursor has had its first report.
        ASSERT_TRUE(host->PumpUntil([&] { return audio->Blocks() * kBlock >= 2 * 4410; }));
#ifndef _WIN32
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
#endif
    }

    void TearDown() override
    {
        if (audio)
        {
            audio->Stop();
            EXPECT_EQ(audio->BadBlocks(), 0) << "every block finite and bounded";
        }
        if (plugin) plugin->Dispatch(Op::EditClose);
        audio.reset();
        plugin.reset();
        host.reset();
#ifndef _WIN32
        if (display) XCloseDisplay(display);
#endif
    }

    void OpenEditor()
    {
        ASSERT_EQ(plugin->Dispatch(Op::EditOpen, 0, 0, host->ParentHandle()), 1);
        ASSERT_NE(host->EditorHandle(), nullptr);
        ASSERT_TRUE(host->PumpUntil([&] { return host->IsShown(host->EditorHandle()); }));
    }

    void CloseEditor()
    {
        ASSERT_EQ(plugin->Dispatch(Op::EditClose), 1);
        EXPECT_EQ(host->EditorHandle(), nullptr);
    }

    WindowPicture Capture()
    {
        WindowPicture picture;
        EXPECT_TRUE(host->Capture(host->EditorHandle(), &picture));
        return picture;
    }

    // Pumps until two captures 100 ms apart are the same: the window shows what the
    // editor holds (nothing plays, so nothing moves by itself).
    WindowPicture Steady()
    {
        WindowPicture last = Capture();
        for (int round = 0; round < 50; ++round)
        {
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
            while (std::chrono::steady_clock::now() < until) host->Pump();
            WindowPicture now = Capture();
            if (now.pixels == last.pixels) return now;
            last = std::move(now);
        }
        ADD_FAILURE() << "the window never settled";
        return last;
    }

    // The path the instance's state names and whether its clip is loaded and analysed.
    std::string LoadedPath()
    {
        return chunktest::Path(plugin->GetChunk(true));
    }
    bool Loaded(const std::string& path, int64_t frames)
    {
        PlayReport report;
        return LoadedPath() == path && plugin->QueryPlayReport(&report) && !report.jobBusy &&
               report.clipLength == frames && report.frameCount > 0;
    }
    bool PumpUntilLoaded(const std::string& path, int64_t frames = kClipFrames)
    {
        return host->PumpUntil([&] { return Loaded(path, frames); }, 20000);
    }

    // The editor opened and a clip in a fresh folder of that name dropped on it and loaded.
    std::string OpenWithDroppedClip(const std::string& folder)
    {
        const std::string clip = (FreshDir(folder) / "clip.wav").string();
        EXPECT_TRUE(testwav::WriteSignal(clip, kClipFrames, 2, 44100));
        OpenEditor();
        EXPECT_TRUE(host->DropFiles(300, 300, {clip}));
        EXPECT_TRUE(PumpUntilLoaded(clip));
        return clip;
    }

    std::unique_ptr<hosting::HostWindow> host;
    std::unique_ptr<HostedPlugin> plugin;
    std::unique_ptr<AudioThread> audio;
#ifndef _WIN32
    Display* display = nullptr;

    // The message box's picture against the one the drawing layer makes of `message`;
    // then its OK button pressed: true when the box showed exactly that and closed.
    void MessageBoxShows(const std::string& message, const fs::path& saveAs)
    {
        Window box = 0;
        ASSERT_TRUE(host->PumpUntil([&] { return (box = FindMessageBox(display)) != 0; }))
            << "no message box";
        TextRenderer text;
        ASSERT_TRUE(text.Ready());
        int width = 0, height = 0;
        x11::MessageBoxSize(text, message, &width, &height);
        Surface expected(width, height);
        x11::DrawMessageBox(expected, text, message);
        WindowPicture picture;
        ASSERT_TRUE(host->PumpUntil(
            [&]
            {
                return host->Capture(reinterpret_cast<void*>(box), &picture) &&
                       Differences(picture, expected.Pixels(), width, height) == 0;
            }))
            << "the box shows another picture than \"" << message << "\"";
        EXPECT_TRUE(WritePicture(picture, saveAs));
        // Its OK button, in the editor's coordinates (through the root).
        const IRECT ok = x11::MessageBoxButton(width);
        Window child = 0;
        int x = 0, y = 0;
        XTranslateCoordinates(display, box,
                              static_cast<Window>(reinterpret_cast<uintptr_t>(host->EditorHandle())),
                              (ok.L + ok.R) / 2, (ok.T + ok.B) / 2, &x, &y, &child);
        host->Click(x, y);
        ASSERT_TRUE(host->PumpUntil([&] { return FindMessageBox(display) == 0; })) << "OK closes the box";
    }
#endif
};

TEST_F(EditorWindowHost, TheWindowShowsTheEditorsPicturePixelForPixel)
{
    EXPECT_NE(plugin->Flags() & vst2::Flag::HasEditor, 0);
    int width = 0, height = 0;
    ASSERT_TRUE(plugin->EditorRect(&width, &height));
    EXPECT_EQ(width, kWidth);
    EXPECT_EQ(height, kHeight);

    const std::vector<uint32_t> offscreen = plugin->QueryEditorPicture(kWidth, kHeight);
    ASSERT_EQ(offscreen.size(), static_cast<size_t>(kWidth) * kHeight);
    OpenEditor();
    host->MoveMouse(kBlankX, kBlankY);
    WindowPicture picture;
    EXPECT_TRUE(host->PumpUntil(
        [&]
        {
            picture = Capture();
            return Differences(picture, offscreen, kWidth, kHeight) == 0;
        }))
        << Differences(picture, offscreen, kWidth, kHeight) << " pixels differ";
    EXPECT_TRUE(WritePicture(picture, FreshDir("screenshot") / "editor-window.png"));
    EXPECT_TRUE(plugin->QueryEditorPicture(kWidth, kHeight).empty())
        << "the window's thread owns the surface";

    // Closed and opened again, it shows the same.
    CloseEditor();
    EXPECT_EQ(plugin->QueryEditorPicture(kWidth, kHeight), offscreen);
    OpenEditor();
    EXPECT_TRUE(host->PumpUntil([&] { return Differences(Capture(), offscreen, kWidth, kHeight) == 0; }));
}

// Editor calls in the orders careless hosts make them: each has a defined answer, and the
// editor works afterwards.
TEST_F(EditorWindowHost, EditorCallsInOddOrdersAreAnsweredAndLeaveOneWorkingWindow)
{
    EXPECT_EQ(plugin->Dispatch(Op::EditIdle), 0) << "idle with no window";
    EXPECT_EQ(plugin->Dispatch(Op::EditClose), 1) << "close with no window";
    EXPECT_EQ(plugin->Dispatch(Op::EditOpen, 0, 0, nullptr), 0) << "no parent";
    EXPECT_EQ(host->EditorHandle(), nullptr);
#ifdef _WIN32
    void* const bogus = reinterpret_cast<void*>(uintptr_t{0x1234});
#else
    void* const bogus = reinterpret_cast<void*>(uintptr_t{0x7FFFFFF0});
#endif
    EXPECT_EQ(plugin->Dispatch(Op::EditOpen, 0, 0, bogus), 0) << "a parent that does not exist";

    // Opened twice without a close: the second replaces the first.
    OpenEditor();
    OpenEditor();
#ifndef _WIN32
    const Window parent = static_cast<Window>(reinterpret_cast<uintptr_t>(host->ParentHandle()));
    EXPECT_EQ(WindowsOf(display, parent), 1) << "one editor window in the host's";
#endif
    EXPECT_EQ(plugin->Dispatch(Op::EditIdle), 1);
    const float before = plugin->GetParameter(kRev);
    host->Click(281, 290);
    EXPECT_TRUE(host->PumpUntil([&] { return plugin->GetParameter(kRev) != before; }));

    CloseEditor();
    EXPECT_EQ(plugin->Dispatch(Op::EditClose), 1) << "closed twice";
    EXPECT_EQ(plugin->Dispatch(Op::EditIdle), 0);
    EXPECT_EQ(plugin->QueryEditorPicture(kWidth, kHeight).size(), static_cast<size_t>(kWidth) * kHeight)
        << "the offscreen picture is the host's again";
}

TEST_F(EditorWindowHost, ClicksDragsAndTheWheelChangeTheParametersTheyShow)
{
    OpenEditor();
    host->MoveMouse(kBlankX, kBlankY);
    const WindowPicture start = Steady();
    struct Row
    {
        const char* name;
        std::function<void()> act;
        int param;
        std::function<bool(float before, float after)> expect;
    };
    const std::vector<Row> rows = {
        {"AClickOnShowMetersTurnsThemOff", [&] { host->Click(633, 617); }, kMeters,
         [](float before, float after) { return before == 1.0f && after == 0.0f; }},
        // The direction buttons light one at a time; only the pressed one's parameter is written.
        {"ReverseLightsAndForwardGoesOut", [&] { host->Click(281, 290); }, kRev,
         [&](float before, float after)
         {
             const WindowPicture now = Capture();
             return before == 0.0f && after == 1.0f && DifferencesIn(now, start, 266, 278, 296, 302) > 0 &&
                    DifferencesIn(now, start, 330, 278, 360, 302) > 0;
         }},
        {"ForwardLightsAgain", [&] { host->Click(345, 290); }, kFwd,
         [&](float, float after)
         {
             const WindowPicture now = Capture();
             return after == 1.0f && DifferencesIn(now, start, 266, 278, 296, 302) == 0 &&
                    DifferencesIn(now, start, 330, 278, 360, 302) == 0;
         }},
        {"TheRateFaderFollowsADragToTheRight", [&] { host->Drag(200, 164, 400, 164, 8); }, kRateNom,
         [](float before, float after) { return after > before + 0.2f; }},
        {"TheLevelKnobTurnsUpWithADragUp", [&] { host->Drag(673, 68, 673, 40, 7); }, kLevel,
         [](float before, float after) { return after > before + 0.01f; }},
        {"TheWheelTurnsThePitchKnob", [&] { host->Wheel(46, 440, 3); }, kPitch,
         [](float before, float after) { return after > before; }},
        {"TheWheelTurnsItBackDown", [&] { host->Wheel(46, 440, -6); }, kPitch,
         [](float before, float after) { return after < before; }},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const float before = plugin->GetParameter(row.param);
        row.act();
        EXPECT_TRUE(host->PumpUntil([&] { return row.expect(before, plugin->GetParameter(row.param)); }))
            << "from " << before << " to " << plugin->GetParameter(row.param);
        host->MoveMouse(kBlankX, kBlankY);
    }
    // The window shows exactly what the editor then draws offscreen.
    const WindowPicture shown = Steady();
    CloseEditor();
    const std::vector<uint32_t> offscreen = plugin->QueryEditorPicture(kWidth, kHeight);
    EXPECT_EQ(Differences(shown, offscreen, kWidth, kHeight), 0);
    WritePicture(shown, FreshDir("after-the-mouse") / "editor-window.png");
    // The user's changes reached the host as automation.
    audio->Stop();
    for (int param : {kMeters, kRev, kRateNom, kLevel, kPitch})
    {
        SCOPED_TRACE(param);
        EXPECT_TRUE(std::any_of(plugin->Automations().begin(), plugin->Automations().end(),
                                [&](const hosting::Automation& a) { return a.index == param; }));
    }
}

TEST_F(EditorWindowHost, OneDroppedFileLoadsTwoShowTheMessageAndLoadNothing)
{
    const fs::path dir = FreshDir("drops");
    const std::string one = (dir / kAwkwardName).string();
    const std::string other = (dir / "other.wav").string();
    ASSERT_TRUE(testwav::WriteSignal(one, kClipFrames, 2, 44100));
    ASSERT_TRUE(testwav::WriteSignal(other, kClipFrames / 2, 1, 44100));
    OpenEditor();

    EXPECT_TRUE(host->DropFiles(300, 300, {one}));
    EXPECT_TRUE(PumpUntilLoaded(one)) << "state names \"" << LoadedPath() << "\"";

#ifdef _WIN32
    winsupport::SeenDialog seen;
    std::thread watcher = winsupport::AnswerNextDialog(&seen);
    EXPECT_TRUE(host->DropFiles(300, 300, {other, one}));
    watcher.join();
    EXPECT_EQ(seen.text, kTwoFilesMessage);
    EXPECT_EQ(seen.caption, "");
    EXPECT_TRUE(seen.errorIcon);
#else
    EXPECT_TRUE(host->DropFiles(300, 300, {other, one}));
    MessageBoxShows(kTwoFilesMessage, dir / "message-box.png");
#endif
    host->Settle();
    EXPECT_TRUE(Loaded(one, kClipFrames)) << "the loaded clip stays";
    plugin->SetParameter(31, 1.0f); // Play
    const int64_t sounding = audio->SoundingBlocks();
    EXPECT_TRUE(host->PumpUntil([&] { return audio->SoundingBlocks() > sounding + 20; })) << "and plays";
}

#ifndef _WIN32
// A file URI of a local path, every byte but the unreserved ones escaped.
std::string FileUri(const std::string& path)
{
    static const char* const kHex = "0123456789ABCDEF";
    std::string uri = "file://";
    for (const unsigned char c : path)
    {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~')
        {
            uri += static_cast<char>(c);
            continue;
        }
        uri += '%';
        uri += kHex[c >> 4];
        uri += kHex[c & 15];
    }
    return uri;
}

// Drops the plug-in cannot load: the drag source hears the drop was not taken, the message
// box says why, and the clip loaded before stays.
TEST_F(EditorWindowHost, RefusedDropsSayWhyAndKeepTheClip)
{
    const std::string clip = OpenWithDroppedClip("refused");
    ASSERT_FALSE(HasFailure());
    const fs::path dir = fs::path(clip).parent_path();
    const char* const unreadable = "The dropped file name could not be read.";
    struct Row
    {
        const char* name;
        std::string list;
        const char* message;
    };
    const std::vector<Row> rows = {
        {"another-computer", "file://otherhost" + clip + "\r\n",
         "Only files on this computer can be loaded."},
        {"cut-short-escape", FileUri(clip) + "%2", unreadable},
        {"escaped-nul", FileUri(clip) + "%00.wav\r\n", unreadable},
        {"web-address", "https://example.com/clip.wav\r\n", "Only files can be dropped here."},
        {"path-too-long", FileUri("/" + std::string(300, 'p') + ".wav") + "\r\n",
         "The dropped file's path is too long (at most 259 characters)."},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const hosting::DropAnswer answer = host->DropUriList(300, 300, row.list);
        EXPECT_TRUE(answer.taken);
        EXPECT_TRUE(answer.finished);
        EXPECT_FALSE(answer.accepted);
        EXPECT_EQ(answer.action, 0u) << "None";
        MessageBoxShows(row.message, dir / (std::string(row.name) + ".png"));
        EXPECT_TRUE(Loaded(clip, kClipFrames)) << "state names \"" << LoadedPath() << "\"";
    }
}

// A drag source with many types lists them in a property of its window: the file list
// last of a thousand is found and the file loads.
TEST_F(EditorWindowHost, AFileListLastOfAThousandTypesLoads)
{
    const std::string clip = (FreshDir("many-types") / kAwkwardName).string();
    ASSERT_TRUE(testwav::WriteSignal(clip, kClipFrames, 2, 44100));
    std::vector<std::string> types;
    for (int i = 0; i < 999; ++i) types.push_back("application/x-probe-" + std::to_string(i));
    types.push_back("text/uri-list");
    OpenEditor();
    const hosting::DropAnswer answer = host->DropUriList(300, 300, FileUri(clip) + "\r\n", types);
    EXPECT_TRUE(answer.taken);
    EXPECT_TRUE(answer.finished && answer.accepted);
    EXPECT_TRUE(PumpUntilLoaded(clip)) << "state names \"" << LoadedPath() << "\"";
    EXPECT_EQ(FindMessageBox(display), 0u);
}

// "Load" asks the desktop's file chooser: here no session bus, so a chooser program on PATH.
class LoadButton : public EditorWindowHost
{
protected:
    void SetUp() override
    {
        EditorWindowHost::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        dir = FreshDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir / "bin");
    }
    // A chooser named zenity that prints `answer`.
    void StandIn(const std::string& answer)
    {
        std::ofstream(dir / "answer", std::ios::binary) << answer << "\n";
        const fs::path script = dir / "bin" / "zenity";
        std::ofstream(script) << "#!/bin/sh\n/bin/cat '" << (dir / "answer").string() << "'\n";
        chmod(script.c_str(), 0755);
    }
    fs::path dir;
    ScopedEnv noBus{"DBUS_SESSION_BUS_ADDRESS", nullptr};
    ScopedEnv noRuntime{"XDG_RUNTIME_DIR", nullptr};
};

TEST_F(LoadButton, TheChosenFileLoadsWithItsNameIntact)
{
    const std::string chosen = (dir / kAwkwardName).string();
    ASSERT_TRUE(testwav::WriteSignal(chosen, kClipFrames, 2, 44100));
    StandIn(chosen);
    ScopedEnv path("PATH", (dir / "bin").c_str());
    OpenEditor();
    host->Click(20, 50);
    EXPECT_TRUE(PumpUntilLoaded(chosen)) << "state names \"" << LoadedPath() << "\"";
}

TEST_F(LoadButton, WithoutAChooserTheMessageShowsAndNothingChanges)
{
    const std::string loaded = (dir / "loaded.wav").string();
    ASSERT_TRUE(testwav::WriteSignal(loaded, kClipFrames, 2, 44100));
    OpenEditor();
    ASSERT_TRUE(host->DropFiles(300, 300, {loaded}));
    ASSERT_TRUE(PumpUntilLoaded(loaded));
    const std::vector<uint8_t> before = plugin->GetChunk(true);
    {
        ScopedEnv path("PATH", (dir / "bin").c_str()); // an empty folder
        host->Click(20, 50);
        MessageBoxShows("No file chooser is available: install zenity or kdialog, or run a desktop portal.",
                        dir / "no-chooser.png");
    }
    host->Settle();
    EXPECT_EQ(plugin->GetChunk(true), before) << "nothing changed";
}
#else
TEST_F(EditorWindowHost, TheOpenFileDialogLoadsTheChosenFile)
{
    const fs::path dir = FreshDir("dialog");
    const std::string chosen = (dir / kAwkwardName).string();
    ASSERT_TRUE(testwav::WriteSignal(chosen, kClipFrames, 2, 44100));
    OpenEditor();
    winsupport::SeenDialog seen;
    std::thread watcher = winsupport::AnswerNextDialog(&seen, winsupport::WindowsName(chosen));
    host->Click(20, 50);
    // The dialog opens from the window's queue: the host keeps pumping meanwhile.
    winsupport::PumpUntilDone(seen, [&] { host->Pump(); });
    watcher.join();
    EXPECT_FALSE(seen.stuck);
    EXPECT_TRUE(PumpUntilLoaded(winsupport::WindowsName(chosen))) << "state names \"" << LoadedPath() << "\"";
}
#endif

TEST_F(EditorWindowHost, OpensAndClosesFiftyTimesFromAnyStateAndLeavesNothingBehind)
{
    const std::string clip = OpenWithDroppedClip("fifty");
    ASSERT_FALSE(HasFailure());
    plugin->SetParameter(31, 1.0f); // playing throughout: meters, needle and cursor move
    host->Settle();
    CloseEditor();
#ifdef _WIN32
    const int windows = ProcessWindows();
    const DWORD gdiObjects = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
    const DWORD userObjects = GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS);
#else
    const int files = Count("/proc/self/fd");
    const int segments = SharedMemorySegments();
    const int topLevel = WindowsOf(display, DefaultRootWindow(display));
    const Window parent = static_cast<Window>(reinterpret_cast<uintptr_t>(host->ParentHandle()));
#endif
    // Each round is closed while the user is doing something. Successive right-button
    // presses land apart, so that no two make a double-click.
    int promptRounds = 0;
    const std::vector<std::pair<const char*, std::function<void()>>> states = {
        {"mid-drag on the level knob",
         [&]
         {
             host->MoveMouse(673, 68);
             host->MouseButton(673, 68, 1, true);
             host->MoveMouse(673, 55);
         }},
        {"the value prompt open", [&] { host->Click(350 + 10 * (promptRounds++ % 2), 23, 3); }},
        {"the pointer resting on a control (tooltip)",
         [&]
         {
             host->MoveMouse(633, 617);
             const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(700);
             while (std::chrono::steady_clock::now() < until) host->Pump();
         }},
#ifndef _WIN32
        {"a message box open",
         [&]
         {
             host->DropFiles(300, 300, {clip, clip});
             host->PumpUntil([&] { return FindMessageBox(display) != 0; });
         }},
#endif
        {"idle", [&] { host->Settle(2); }},
    };
    for (int round = 0; round < 50; ++round)
    {
        const auto& state = states[static_cast<size_t>(round) % states.size()];
        SCOPED_TRACE(std::to_string(round) + ": " + state.first);
        OpenEditor();
        state.second();
        host->Settle(1);
        CloseEditor();
        host->MouseButton(kBlankX, kBlankY, 1, false);
        host->Settle(1);
#ifndef _WIN32
        EXPECT_EQ(WindowsOf(display, parent), 0) << "the editor's window is gone";
        EXPECT_EQ(FindMessageBox(display), 0u) << "and its message box";
#endif
    }
#ifdef _WIN32
    EXPECT_EQ(ProcessWindows(), windows) << "no pop-up left";
    EXPECT_EQ(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS), gdiObjects) << "no bitmap or DC left";
    EXPECT_EQ(GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS), userObjects);
#else
    EXPECT_EQ(Count("/proc/self/fd"), files) << "no connection or pipe left open";
    EXPECT_EQ(SharedMemorySegments(), segments) << "no shared image left";
    EXPECT_EQ(WindowsOf(display, DefaultRootWindow(display)), topLevel) << "no pop-up left";
#endif
    EXPECT_TRUE(Loaded(clip, kClipFrames)) << "the clip the prompts and drops left alone";
    // The editor still works after all that.
    OpenEditor();
    const float before = plugin->GetParameter(kRev);
    host->Click(281, 290);
    EXPECT_TRUE(host->PumpUntil([&] { return plugin->GetParameter(kRev) != before; }));
}

TEST_F(EditorWindowHost, WhilePlayingTheMetersAndTheCursorMoveInTheWindow)
{
    const fs::path dir = fs::path(OpenWithDroppedClip("playing")).parent_path();
    ASSERT_FALSE(HasFailure());
    host->MoveMouse(kBlankX, kBlankY);
    const WindowPicture still = Steady();
    plugin->SetParameter(31, 1.0f); // Play
    // The output meters (624, 96)-(644, 120) light, and the play cursor moves over the
    // waveform (100, 32)-(600, 102) from one capture to the next.
    EXPECT_TRUE(host->PumpUntil([&] { return DifferencesIn(Capture(), still, 624, 96, 644, 120) > 0; }))
        << "the meters light";
    WindowPicture a = Capture();
    EXPECT_TRUE(host->PumpUntil(
        [&]
        {
            const WindowPicture b = Capture();
            return DifferencesIn(a, b, 100, 32, 600, 102) > 0;
        }))
        << "the cursor moves";
    EXPECT_GT(audio->SoundingBlocks(), 0);
    WritePicture(Capture(), dir / "editor-playing.png");
}

} // namespace

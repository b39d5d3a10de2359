// The editor, the audio thread and the analysis worker at once, as a live host runs them:
// the editor thread runs the 24 Hz timer (redrawing what the audio side and the worker
// marked) and the user zooms, scrolls and drags the region, while the audio thread
// processes blocks of 64 samples through a load (the worker analyses the file, handing
// its results to the displays) and then plays it. Built with the thread sanitizer (README) this shows
// the hand-overs are safe under the locks and their order; in every build it shows the
// end state is the one the last actions asked for.
#include "PluginRig.h"
#include "support/InstanceEditor.h"

#include "editor/controls/RegionSelector.h"
#include "editor/controls/SpectrographDisplay.h"
#include "editor/controls/WaveformDisplay.h"
#include "host/IGraphics.h"
#include "host/platform/offscreen/OffscreenBackend.h"
#include "support/TestWav.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace
{

TEST(EditorThreads, EditorDrawsAndTheUserActsWhileTheAudioThreadLoadsAndPlays)
{
    TestZorvelt plug;
    plug.offline = false; // a live host: its calls never wait for the worker
    plug.OnHostOpen();
    IGraphics* gui = plug.GetGUI();
    ASSERT_NE(gui, nullptr);
    OffscreenBackend screen(gui);
    const std::string path = testwav::WorkDir(ZORVELT_TEST_WORK_DIR, "EditorThreads") + "/clip.wav";
    ASSERT_TRUE(testwav::WriteSignal(path, 3 * 44100, 2, 44100));

    std::atomic<bool> audioDone{false};
    std::thread audio(
        [&]
        {
            constexpr int kBlock = 64;
            std::vector<double> l(kBlock), r(kBlock);
            double* out[2] = {l.data(), r.data()};
            for (int load = 0; load < 2; ++load)
            {
                {
                    MutexLock lock(&plug.Mutex()); // as a host's restore asks for the file
                    plug.RequestLoad(path.c_str());
                }
                for (int block = 0; block < 200000 && (plug.Analysis().Busy() || block < 2400); ++block)
                {
                    {
                        MutexLock lock(&plug.Mutex()); // the binding holds it around each process call
                        plug.MarkProcessed();
                        plug.ProcessBlock(out, out, kBlock);
                    }
                    if (block == 0) plug.SetParameterFromGUI(kPlay, 1.0);
                    // About real time: a block of 64 samples lasts 1.45 ms.
                    std::this_thread::sleep_for(std::chrono::microseconds(1450));
                }
            }
            audioDone = true;
        });

    // The editor thread: a timer tick every 41 ms and, every eighth tick, the user's hand
    // (each action takes the instance lock; the ticks between draw without it).
    int ticks = 0;
    while (!audioDone || ticks < 48)
    {
        screen.Tick();
        switch (ticks % 8 == 0 ? (ticks / 8) % 4 : -1)
        {
        case 0: // "Zoom In", pressed and released
            gui->OnMouseDown(567, 117, IMouseMod());
            gui->OnMouseUp(567, 117, IMouseMod());
            break;
        case 1: // the navigator
            gui->OnMouseDown(520 + ticks % 30, 118, IMouseMod());
            break;
        case 2: // the region's start marker, dragged
            gui->OnMouseDown(105, 22, IMouseMod());
            gui->OnMouseDrag(110, 22, IMouseMod());
            gui->OnMouseUp(110, 22, IMouseMod());
            break;
        case 3: // "Zoom Out"
            gui->OnMouseDown(597, 116, IMouseMod());
            gui->OnMouseUp(597, 116, IMouseMod());
            break;
        default:
            break;
        }
        ++ticks;
        std::this_thread::sleep_for(std::chrono::milliseconds(41));
    }
    audio.join();
    gui->RedrawAll();

    EXPECT_FALSE(plug.Analysis().Busy());
    EXPECT_GT(plug.Analysis().FrameCount(), 100);
    // What the last actions asked for is what the instance holds (where the drags landed
    // depends on the zoom of the moment).
    const RegionSelector* selector = ControlsOf(plug).regionSelector;
    EXPECT_EQ(plug.GetParam(kRegionStart)->Value(), selector->SelectionStart());
    EXPECT_EQ(ControlsOf(plug).waveformDisplay->Zoom(), plug.Zoom());
    EXPECT_EQ(ControlsOf(plug).spectrographDisplay->Scroll(), plug.Scroll());
}

} // namespace

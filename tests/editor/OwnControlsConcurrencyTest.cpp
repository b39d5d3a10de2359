// The editor's own controls redrawn on one thread, 24 times a second, while the user
// drags, scrolls and zooms on that thread and two others write what the instance writes
// under its lock: the audio thread's job (peak cache and contour rebuilt under their locks,
// spectrograph columns retired, converted and handed over, the bin count changed so the
// map is rebuilt, play positions) and a host thread's restores (region, selection,
// envelope nodes, zoom, scroll, sample rate). Run in a thread-sanitizer build, it must
// report nothing; in any build every thread finishes and the editor keeps drawing.
#include "ClipContent.h"
#include "ControlRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace
{

using namespace controlrig;

TEST(OwnControlsConcurrency, RedrawsWhileTheInstanceWritesAndTheUserDrags)
{
    Editor editor;
    OwnControls own(editor);
    clipcontent::AnalysedClip content(3.0);
    AudioClip quiet;
    rig::MakeClip(quiet, rig::Noise(44100, 0.1));
    SpectrographData& data = content.analysis.spectrograph;
    const int32_t frames = content.analysis.frames;
    TransientContour measures; // the frame stage's measures of the clips below, unused
    own.waveform->AttachCache(&content.waveform);
    own.contour->AttachCache(&content.contourCache);

    std::atomic<bool> done{false};
    std::atomic<int> audioSteps{0}, hostSteps{0};
    CriticalSection& instance = editor.plug.Mutex();

    std::thread audio(
        [&]
        {
            int32_t cursor = 0;
            int switches = 0, handOvers = 0;
            for (int step = 0; !done.load(); ++step)
            {
                {
                    MutexLock lock(&instance);
                    // Short clips for the spectrograph, so that switches (and map rebuilds) come often.
                    const int32_t columns = std::min(frames, 16);
                    own.waveform->ReportPlayPosition(step % (frames + 1), frames);
                    switch (step % 5)
                    {
                    case 0: // the peak stage of a new clip
                        content.waveform.BuildFromClip(step % 10 == 0 ? quiet : content.clip);
                        own.waveform->AttachCache(&content.waveform);
                        break;
                    case 1: // "Contour Adjust"
                        content.contour.Adjust((step % 7) / 6.0, content.contourCache);
                        own.contour->AttachCache(&content.contourCache);
                        break;
                    default: // the frame stage: columns of the next clip, two a step
                        if (cursor == 0 || handOvers >= 6)
                        {
                            // A clip switch: the columns retired; every other clip of another bin
                            // count.
                            ++switches;
                            handOvers = 0;
                            const int32_t bins = switches % 2 ? 1025 : rig::kBins;
                            {
                                MutexLock dataLock(&data);
                                data.SetBinCount(bins);
                            }
                            data.Retire();
                            cursor = 0;
                            const SpectrographDisplay::FrameListSizes sizes{rig::kN, bins};
                            own.spectrograph->HandOver(&sizes, &data);
                        }
                        if (cursor < columns)
                        {
                            AnalyseChannelZero(content.analysis.transform, content.clip.left,
                                               static_cast<int32_t>(content.clip.length), cursor, 2, data,
                                               measures);
                            own.spectrograph->SetDirty(false);
                        }
                        else
                        {
                            // Spectrograph stages, with sizes whose bin count differs from the
                            // data's every other time: the map is rebuilt twice while columns
                            // are drawn.
                            ++handOvers;
                            const SpectrographDisplay::FrameListSizes sizes{
                                rig::kN, handOvers % 2 ? 1537 : rig::kBins};
                            own.spectrograph->HandOver(&sizes, &data);
                        }
                        break;
                    }
                }
                audioSteps.fetch_add(1);
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
        });

    std::thread host(
        [&]
        {
            for (int step = 0; !done.load(); ++step)
            {
                {
                    MutexLock lock(&instance);
                    const double s = (step % 10) / 20.0, e = 0.5 + (step % 7) / 14.0;
                    own.selector->SetSelection(s, e);
                    own.waveform->SetRegion(s, e);
                    const double nodes[8] = {0.1, 0.2, s, 0.9, e, 0.7, 0.95, 0.1};
                    own.envelope->SetNodes(nodes);
                    own.ApplyZoom((step % 9) / 10.0);
                    own.ApplyScroll((step % 11) / 10.0);
                    own.spectrograph->SetSampleRate(step % 2 ? 48000.0 : 44100.0);
                }
                hostSteps.fetch_add(1);
                std::this_thread::sleep_for(std::chrono::milliseconds(3));
            }
        });

    // The editor thread: the user's gestures, then the timer's redraw, 24 times a second.
    IMouseMod left, shift;
    left.L = true;
    shift.L = shift.S = true;
    const auto start = std::chrono::steady_clock::now();
    constexpr int kFrames = 24;
    for (int frame = 0; frame < kFrames; ++frame)
    {
        editor.Drag(300, 22, {{305 + frame % 7, 22}, {310, 22}}, frame % 2 ? shift : IMouseMod{});
        editor.gui->OnMouseWheel(300, 22, left, frame % 3 - 1);
        editor.Drag(100, 32, {{150 + 10 * frame, 40}, {200, 50}}); // an envelope marker
        editor.gui->OnMouseDown(520 + frame % 30, 118, left);      // the navigator
        editor.gui->OnMouseDrag(525 + frame % 30, 118, left);
        editor.gui->OnMouseUp(525 + frame % 30, 118, left);
        editor.plug.SetParameterFromGUI(kZoom, (frame % 8) / 8.0); // the zoom knob
        editor.backend.Tick();
        std::this_thread::sleep_until(start + std::chrono::milliseconds(1000 * (frame + 1) / kFrames));
    }
    done.store(true);
    audio.join();
    host.join();

    EXPECT_GT(audioSteps.load(), 0);
    EXPECT_GT(hostSteps.load(), 0);
    EXPECT_GE(editor.backend.Updates(), 1);
    EXPECT_GE(editor.plug.ChangesOf(kSelect), kFrames);
    EXPECT_EQ(editor.plug.ChangesOf(kVolumeEnvelope), kFrames);
}

} // namespace

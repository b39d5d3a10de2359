#pragma once
// The instance's one door to its editor: everything the instance shows in the editor or
// asks of it. The instance owns this definition and calls nothing else of the editor; the
// editor implements it (editor/ZorveltEditor) and is made by a factory the module's entry
// point hands to the instance. Without an editor the instance holds none and shows nothing.
//
// What the editor reports back (a chosen file, the envelope's nodes, the selection) comes
// with the instance call that reports it (Zorvelt::EditorChoseFile and its neighbours).
//
// Threads: every call says who makes it. Calls under the instance lock come from whichever
// thread runs the reaction, the job's hand-over or the restore; they write the controls'
// atomics (texts under a control's own small lock) and mark them dirty, and the editor's
// timer draws them. The audio-thread calls only store atomics.

#include <cstdint>

class PeakCache;
class SpectrographData;
struct EditorPicture;

enum class EReadout : int32_t
{
    kLevel,
    kRateNominal,
    kRateTransient,
    kBlurNominal,
    kBlurTransient,
    kPitch,
};

enum class EGreyable : int32_t
{
    kRateTransientFader,
    kBlurNominalFader,
    kBlurNominalReadout,
    kBlurTransientFader,
    kBlurTransientReadout,
    kVaryBlurSwitch,
};

class EditorView
{
public:
    virtual ~EditorView() = default;

    // ---- readouts, grey-outs, hides and buttons (instance lock held) ----
    virtual void ShowReadout(EReadout readout, const char* text) = 0;
    virtual void GreyOut(EGreyable control, bool grey) = 0;
    // The four rate and blur readouts, the two meters, the level and pitch readouts.
    virtual void ShowMeters(bool shown) = 0;
    // Lights the direction button of 0 forward, 1 reverse, 2 forward-reverse.
    virtual void ShowDirection(int32_t direction) = 0;
    // Play (greyed while a synced host drives it) and Pause. Also on the audio thread.
    virtual void ShowTransport(bool playGreyed, bool play, bool pause) = 0;
    // The audition switch back to off (audition ended). Also on the audio thread.
    virtual void ShowAuditionOff() = 0;
    // The shared zoom on the three views, the navigator, the selector and the zoom knob.
    virtual void ShowZoom(double zoom) = 0;
    // The shared scroll on the three views, the navigator and the selector.
    virtual void ShowScroll(double scroll) = 0;
    virtual void EnableTooltips(bool on) = 0;
    // The file-name label. Also on the analysis worker.
    virtual void ShowFileName(const char* text) = 0;
    // The engine rate, for the spectrograph's frequency axis.
    virtual void SetSampleRate(double rate) = 0;

    // ---- the clip's displays (instance lock held, or the analysis worker) ----
    // The displays read the data later, each under the data's own lock.
    virtual void ShowWaveformPeaks(const PeakCache& peaks) = 0;
    virtual void ShowContourPeaks(const PeakCache& peaks) = 0;
    virtual void RedrawContour() = 0;
    // The waveform and contour displays drawn again (a restored state's clip).
    virtual void RedrawClipDisplays() = 0;
    // The spectrograph data (the editor reads its sizes under its lock).
    virtual void ShowSpectrograph(const SpectrographData& data) = 0;
    virtual void RedrawSpectrograph() = 0;
    virtual void ShadeRegion(double start, double end) = 0;
    virtual void ShowRegionSelection(double start, double end) = 0;
    virtual void ShowEnvelope(const double nodes[8]) = 0;

    // ---- audio thread: atomics only ----
    virtual void ShowProgress(bool shown, double value) = 0;
    virtual void ShowRateNeedle(double value) = 0;
    virtual void ShowMeterLevels(double left, double right) = 0;
    // The play cursor at `position` over `length` (frames, or samples in audition).
    virtual void ShowPlayPosition(double position, double length) = 0;

    // ---- the editor's timer thread, no lock: the host stopped or resumed processing ----
    virtual void ShowProcessing(bool running) = 0;

    // ---- dispatcher thread, instance lock held ----
    // The whole editor drawn into `picture` (contract/EditorPicture.h); false when it
    // cannot be (wrong size, no buffer, the window is open).
    virtual bool DrawPicture(EditorPicture& picture) = 0;
};

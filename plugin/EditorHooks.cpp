// The instance's hand-overs to the editor's own controls (waveform and contour displays,
// region selector, envelope control, spectrograph display, navigator). All run under the
// instance lock, on whichever thread runs the reaction, the job step or the restore; each
// writes the control's atomics and marks it dirty, and the editor thread draws it at its
// next timer tick. The displays read the analysis results through the job's accessors,
// each under the result's own lock. Each does nothing while the control does not exist.

#include "plugin/Zorvelt.h"

#include "editor/controls/RegionSelector.h"
#include "editor/controls/SpectrographDisplay.h"
#include "editor/controls/VolumeEnvelopeControl.h"
#include "editor/controls/WaveformDisplay.h"
#include "editor/controls/WaveformNavigator.h"

namespace
{
void MarkDirty(IControl* control)
{
    if (control) control->SetDirty(false);
}
} // namespace

// Contour display: the contour peak cache (the contour stage, "Contour Adjust").
void Zorvelt::ShowContourOnDisplay()
{
    if (mControls.contourDisplay) mControls.contourDisplay->AttachCache(&mAnalysis.ContourPeaks());
}

// Contour display: redrawn from the emptied cache while a new clip is analysed.
void Zorvelt::ClearContourDisplay()
{
    MarkDirty(mControls.contourDisplay);
}

// Waveform display: the waveform peak cache, once the peak stage is complete.
void Zorvelt::AttachWaveformPeaks()
{
    if (mControls.waveformDisplay) mControls.waveformDisplay->AttachCache(&mAnalysis.WaveformPeaks());
}

// Spectrograph display: the channel-0 frame list's sizes (read under the list's lock),
// then the spectrograph data; lock order instance, list, data.
void Zorvelt::HandOverSpectrograph()
{
    SpectrographDisplay* display = mControls.spectrographDisplay;
    if (!display) return;
    SpectrographDisplay::FrameListSizes sizes;
    {
        const FftBufferList& list = mAnalysis.FrameList(0);
        MutexLock lock(&list);
        sizes.analysisSize = list.AnalysisSize();
        sizes.binCount = list.BinCount();
    }
    display->HandOver(&sizes, &mAnalysis.Spectrograph());
}

void Zorvelt::MarkSpectrographDirty()
{
    MarkDirty(mControls.spectrographDisplay);
}

// Waveform display: the region's shading (the display marks the navigator too).
void Zorvelt::ShadeRegion(double start, double end)
{
    if (mControls.waveformDisplay) mControls.waveformDisplay->SetRegion(start, end);
}

// Region selector: the restored selection.
void Zorvelt::SetRegionSelection(double start, double end)
{
    if (mControls.regionSelector) mControls.regionSelector->SetSelection(start, end);
}

// Envelope control: the restored nodes.
void Zorvelt::CopyToEnvelopeControl(const double values[8])
{
    if (mControls.envelopeControl) mControls.envelopeControl->SetNodes(values);
}

// Waveform and contour displays: redrawn for the restored state's clip.
void Zorvelt::ClearClipDisplays()
{
    MarkDirty(mControls.waveformDisplay);
    MarkDirty(mControls.contourDisplay);
}

bool Zorvelt::ReadEnvelopeControlNodes(double nodes[8]) const
{
    if (!mControls.envelopeControl) return false;
    mControls.envelopeControl->GetNodes(nodes);
    return true;
}

bool Zorvelt::ReadRegionSelection(double& start, double& end) const
{
    if (!mControls.regionSelector) return false;
    start = mControls.regionSelector->SelectionStart();
    end = mControls.regionSelector->SelectionEnd();
    return true;
}

// The shared zoom, in this order: spectrograph, waveform display, navigator, contour
// display, region selector.
void Zorvelt::ApplyZoomToViews()
{
    if (SpectrographDisplay* s = mControls.spectrographDisplay)
    {
        s->SetZoom(mZoom);
        s->SetDirty(false);
    }
    if (WaveformDisplay* w = mControls.waveformDisplay)
    {
        w->SetZoom(mZoom);
        w->SetDirty(false);
    }
    MarkDirty(mControls.navigator);
    if (WaveformDisplay* c = mControls.contourDisplay)
    {
        c->SetZoom(mZoom);
        c->SetDirty(false);
    }
    MarkDirty(mControls.regionSelector);
}

// The shared scroll on the three views, then the navigator and the selector redrawn.
void Zorvelt::ApplyScrollToViews()
{
    if (SpectrographDisplay* s = mControls.spectrographDisplay)
    {
        s->SetScroll(mScroll);
        s->SetDirty(false);
    }
    for (WaveformDisplay* view : {mControls.waveformDisplay, mControls.contourDisplay})
    {
        if (!view) continue;
        view->SetScroll(mScroll);
        view->SetDirty(false);
    }
    MarkDirty(mControls.navigator);
    MarkDirty(mControls.regionSelector);
}

// Spectrograph display: the rate of its frequency axis.
void Zorvelt::SetSpectrographDisplayRate(double rate)
{
    if (mControls.spectrographDisplay) mControls.spectrographDisplay->SetSampleRate(rate);
}

// Waveform display (and navigator): the play cursor at the position over its length.
void Zorvelt::ReportPlayPositionToDisplay(double position, double length)
{
    if (mControls.waveformDisplay) mControls.waveformDisplay->ReportPlayPosition(position, length);
}

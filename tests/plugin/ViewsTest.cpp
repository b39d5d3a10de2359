// The instance and the editor's own controls: zoom and scroll applied to the three views
// in their order, the region chosen on the selector and the envelope drawn on its
// control reaching the engine and coming back through the state, the job's hand-overs to
// the displays, the play cursor from the render and the jumps.
#include "PluginRig.h"
#include "support/InstanceEditor.h"

#include "editor/controls/RegionSelector.h"
#include "editor/controls/SpectrographDisplay.h"
#include "editor/controls/VolumeEnvelopeControl.h"
#include "editor/controls/WaveformDisplay.h"
#include "editor/controls/WaveformNavigator.h"
#include "host/IGraphics.h"

#include <string>
#include <vector>

namespace
{

class Views : public PluginTest
{
protected:
    const EditorControls& C() { return ControlsOf(plug); }
    IGraphics& Gui() { return *plug.GetGUI(); }
    // Channel-0 frames: MaxZoom follows their count.
    void AddFrames(int n) { plug.Analysis().SetFrameCountForTests(plug.Analysis().FrameCount() + n); }
    // Clears the dirty marks left by the setup. Without it, a later IsDirty check would pass even
    // if the step under test redrew nothing.
    void CleanAll()
    {
        for (int i = 0; i < Gui().NControls(); ++i) Gui().GetControl(i)->SetClean();
    }
    // Every view shows the instance's zoom and scroll.
    void ExpectViewsAt(double zoom, double scroll)
    {
        const ViewPort* views[] = {C().waveformDisplay, C().contourDisplay, C().spectrographDisplay};
        for (const ViewPort* v : views)
        {
            EXPECT_EQ(v->Zoom(), zoom);
            EXPECT_EQ(v->Scroll(), scroll);
            // Zoom is the hidden share of the clip and scroll places the rest: zoom 0.5 with
            // scroll 0.42 shows 0.21 to 0.71.
            EXPECT_DOUBLE_EQ(v->Start(), zoom * scroll);
            EXPECT_DOUBLE_EQ(v->End(), zoom * scroll + (1.0 - zoom));
        }
    }
    std::vector<uint8_t> Chunk(Zorvelt& from)
    {
        void* data = nullptr;
        const int size = from.GetChunkForHost(&data, false);
        return std::vector<uint8_t>(static_cast<const uint8_t*>(data),
                                    static_cast<const uint8_t*>(data) + size);
    }
};

TEST_F(Views, TheViewsStartAtTheWholeClip)
{
    ExpectViewsAt(0.0, 0.0);
}

TEST_F(Views, ZoomReactionsApplyToEveryView)
{
    struct Row
    {
        const char* name;
        int frames; // channel-0 frames (MaxZoom 1 - 498 / (32 frames); none: 1)
        double start;
        int param;
        double written;
        double zoom;
    };
    const double nearly99 = 1.0 - 498.0 / (32.0 * 1556); // 0.98999...
    // One press moves the zoom by 0.1 and the result is clamped: 0.95 + 0.1 stops at MaxZoom
    // 0.98999, and 0.05 - 0.1 stops at 0. With 50 frames MaxZoom is 0.68875, which cuts 0.9. At
    // that limit 498 / 32, or about 15.6 frames, stay visible whatever the clip's length. With no
    // frames the limit lies just under 1, so the visible span does not reach zero.
    const Row rows[] = {
        {"ZoomIn at 0.95, MaxZoom 0.99", 1556, 0.95, kZoomIn, 1, nearly99},
        {"ZoomIn at 0.3", 1556, 0.3, kZoomIn, 1, 0.4},
        {"ZoomIn released", 1556, 0.3, kZoomIn, 0, 0.3},
        {"ZoomOut at 0.05", 1556, 0.05, kZoomOut, 1, 0.0},
        {"ZoomOut at 0", 1556, 0.0, kZoomOut, 1, 0.0},
        {"Zoom 1 without a clip", 0, 0.0, kZoom, 1, 0.999999},
        {"Zoom 0.9 over MaxZoom", 50, 0.0, kZoom, 0.9, 1.0 - 498.0 / 1600.0},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // The count goes to 0 first because AddFrames adds to what the previous row left.
        plug.Analysis().SetFrameCountForTests(0);
        AddFrames(row.frames);
        EditorWrite(kScroll, 0.5);
        // The frame count must be in place before this reaction, which clamps to MaxZoom: with the
        // last row's 50 frames, a start of 0.95 would become 0.68875.
        plug.GetParam(kZoom)->Set(row.start);
        plug.OnParameterChange(kZoom);
        ASSERT_DOUBLE_EQ(plug.Zoom(), std::min(row.start, plug.MaxZoom()));
        CleanAll();
        EditorWrite(row.param, row.written);
        EXPECT_DOUBLE_EQ(plug.Zoom(), row.zoom);
        ExpectViewsAt(plug.Zoom(), 0.5);
        EXPECT_DOUBLE_EQ(C().zoomKnob->GetValue(), row.zoom);
        // A released button, or zooming out at 0, leaves the zoom as it was, so no redraw is
        // expected for those rows.
        if (row.written > 0.5 && row.start != row.zoom)
        {
            // Everything that follows the view is redrawn.
            for (const IControl* c : {static_cast<const IControl*>(C().waveformDisplay),
                                      static_cast<const IControl*>(C().contourDisplay),
                                      static_cast<const IControl*>(C().spectrographDisplay),
                                      static_cast<const IControl*>(C().navigator),
                                      static_cast<const IControl*>(C().regionSelector)})
                EXPECT_TRUE(c->IsDirty());
        }
    }
}

TEST_F(Views, ScrollMovesEveryView)
{
    EditorWrite(kZoom, 0.5);
    CleanAll();
    EditorWrite(kScroll, 0.42);
    ExpectViewsAt(0.5, 0.42);
    EXPECT_TRUE(C().navigator->IsDirty());
    EXPECT_TRUE(C().regionSelector->IsDirty());
    // The navigator reports its clicks through "Scroll": at zoom 0.5 the thumb is half the bar.
    Gui().RedrawAll();
    // The click has to travel through the parameter to reach the views. Scroll 1.0 at zoom 0.5
    // shows 0.5 to 1.0, the clip's second half.
    Gui().OnMouseDown(557, 118, IMouseMod());
    EXPECT_EQ(plug.Scroll(), 1.0);
    ExpectViewsAt(0.5, 1.0);
}

TEST_F(Views, RegionDraggedOnTheSelectorReachesTheEngineAndComesBackFromTheState)
{
    GiveSilentClip(44100);
    const int32_t frames = plug.Analysis().FrameCount();
    // The start marker dragged 100 pixels right, the end marker 49.8 pixels left.
    Gui().OnMouseDown(105, 22, IMouseMod());
    Gui().OnMouseDrag(205, 22, IMouseMod());
    Gui().OnMouseUp(205, 22, IMouseMod());
    Gui().OnMouseDown(595, 22, IMouseMod());
    Gui().OnMouseDrag(545, 22, IMouseMod());
    Gui().OnMouseUp(545, 22, IMouseMod());
    const double s = C().regionSelector->SelectionStart(), e = C().regionSelector->SelectionEnd();
    // A marker moves by the drag's distance over the selector's 498 pixels: 100 pixels from 0 give
    // about 0.2008, and 50 pixels back from 1 give about 0.8996.
    EXPECT_DOUBLE_EQ(s, 100.0 / 498.0);
    EXPECT_DOUBLE_EQ(e, 1.0 - 50.0 / 498.0);
    EXPECT_EQ(Value(kRegionStart), s);
    EXPECT_EQ(Value(kRegionEnd), e);
    // The engine keeps whole frames, cut towards zero and not rounded. In a clip of 40 frames, for
    // example, 0.2008 would give frame 8 and 0.8996, at 35.98, frame 35.
    EXPECT_EQ(plug.Settings().region.startFrame, static_cast<int32_t>(s * frames));
    EXPECT_EQ(plug.Settings().region.endFrame, static_cast<int32_t>(e * frames));
    EXPECT_EQ(C().waveformDisplay->RegionStart(), s);
    EXPECT_EQ(C().waveformDisplay->RegionEnd(), e);

    // A second instance has none of the dragged values, so what it shows must come from the chunk.
    TestZorvelt other;
    other.OnHostOpen();
    const std::vector<uint8_t> chunk = Chunk(plug);
    ASSERT_TRUE(other.SetChunkFromHost(chunk.data(), static_cast<int>(chunk.size()), false));
    EXPECT_EQ(ControlsOf(other).regionSelector->SelectionStart(), s);
    EXPECT_EQ(ControlsOf(other).regionSelector->SelectionEnd(), e);
    EXPECT_EQ(ControlsOf(other).waveformDisplay->RegionStart(), s);
    EXPECT_EQ(ControlsOf(other).waveformDisplay->RegionEnd(), e);
    EXPECT_EQ(other.GetParam(kRegionStart)->Value(), s);
}

TEST_F(Views, EnvelopeDrawnOnItsControlReachesTheModelOnReleaseAndComesBackFromTheState)
{
    // Node 2 (top-left) dragged to the middle of the waveform; the model waits for the release.
    const IRECT marker = C().envelopeControl->MarkerRECT(1);
    const int x = (marker.L + marker.R) / 2, y = (marker.T + marker.B) / 2;
    // The eight values are four x, y pairs, so the marker with index 1 is found at [2] and [3].
    double before[8];
    plug.Envelope().GetNodes(before);
    Gui().OnMouseDown(x, y, IMouseMod());
    Gui().OnMouseDrag(350, 67, IMouseMod());
    double during[8];
    plug.Envelope().GetNodes(during);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(during[k], before[k]) << k;
    Gui().OnMouseUp(350, 67, IMouseMod());
    double control[8], model[8];
    C().envelopeControl->GetNodes(control);
    plug.Envelope().GetNodes(model);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(model[k], control[k]) << k;
    // The control and the model would also agree if the drag had missed the marker. These bounds
    // show that the node left the top-left corner.
    EXPECT_GT(model[2], 0.3);
    EXPECT_LT(model[3], 0.7);

    TestZorvelt other;
    other.OnHostOpen();
    const std::vector<uint8_t> chunk = Chunk(plug);
    ASSERT_TRUE(other.SetChunkFromHost(chunk.data(), static_cast<int>(chunk.size()), false));
    double restored[8], restoredModel[8];
    ControlsOf(other).envelopeControl->GetNodes(restored);
    other.Envelope().GetNodes(restoredModel);
    for (int k = 0; k < 8; ++k)
    {
        EXPECT_EQ(restored[k], model[k]) << k;
        EXPECT_EQ(restoredModel[k], model[k]) << k;
    }
}

TEST_F(Views, TheJobHandsItsResultsToTheDisplays)
{
    EXPECT_EQ(C().waveformDisplay->Cache(), nullptr);
    EXPECT_EQ(C().spectrographDisplay->Data(), nullptr);
    plug.SetEngineRate(48000.0);
    EXPECT_EQ(C().spectrographDisplay->SampleRate(), 48000.0);
    // The rate goes back to 44100 before the clip is made, as the test clips are written at that
    // rate so that their samples arrive exactly.
    plug.SetEngineRate(44100.0);

    GiveSilentClip(44100);
    // The addresses are compared because the displays read the analysis's own storage and hold no
    // copies. That storage must therefore stay valid for as long as a display points to it.
    EXPECT_EQ(C().waveformDisplay->Cache(), &plug.Analysis().WaveformPeaks());
    EXPECT_EQ(C().contourDisplay->Cache(), &plug.Analysis().ContourPeaks());
    EXPECT_EQ(C().spectrographDisplay->Data(), &plug.Analysis().Spectrograph());
    EXPECT_EQ(C().spectrographDisplay->MapCount(), 2049);
    EXPECT_EQ(C().spectrographDisplay->RowOfBin(1024), 196);

    // "Contour Adjust" hands the reshaped contour over again; a restore redraws both displays.
    CleanAll();
    HostWrite(kTrScale, 0.8);
    EXPECT_TRUE(C().contourDisplay->IsDirty());
    // The contour is still dirty from the adjustment, which would hide a restore that redrew
    // nothing.
    CleanAll();
    ASSERT_TRUE(instanceclips::BeginRestore(plug));
    EXPECT_TRUE(C().waveformDisplay->IsDirty());
    EXPECT_TRUE(C().contourDisplay->IsDirty());
}

TEST_F(Views, TheRenderAndTheJumpsMoveThePlayCursor)
{
    GiveSilentClip(44100);
    const double frames = plug.Analysis().FrameCount();
    EXPECT_FALSE(C().waveformDisplay->ShowsCursor());
    EditorWrite(kPlay, 1);
    // 100 blocks of 512 are 51200 samples, about 1.16 s at 44100, so the cursor is due for an
    // update several times.
    for (int i = 0; i < 100; ++i) Block(512); // past a display interval (0.1 s)
    EXPECT_TRUE(C().waveformDisplay->ShowsCursor());
    EXPECT_GT(C().waveformDisplay->CursorPosition(), 0.0);

    SetRegion(0.25, 0.75);
    EditorWrite(kPosEnd, 1);
    // No block runs between the jump and this check, so the jump itself must move the cursor. The
    // position is the whole frame divided by the clip's frame count, not a share of the region.
    EXPECT_DOUBLE_EQ(C().waveformDisplay->CursorPosition(), static_cast<int32_t>(0.75 * frames) / frames);
    EditorWrite(kPosBegin, 1);
    EXPECT_DOUBLE_EQ(C().waveformDisplay->CursorPosition(), static_cast<int32_t>(0.25 * frames) / frames);

    // Auditioning: over the clip's length in samples (half the clip: still auditioning).
    EditorWrite(kAudition, 1);
    // 43 blocks are 22016 samples, just under half of the 44100 in the clip.
    for (int i = 0; i < 43; ++i) Block(512);
    ASSERT_TRUE(plug.Auditioning());
    // The cursor may lag behind the renderer by one display interval. 0.1 s is 4410 samples, or
    // 8.6 blocks, so the tolerance is the next whole number of blocks, 9, which makes 4608
    // samples.
    EXPECT_NEAR(C().waveformDisplay->CursorPosition(), plug.GetRenderer().Position() / 44100.0,
                512.0 * 9 / 44100.0);
}

} // namespace

// The volume envelope control: markers in the corners give the model's defaults, the
// mapping between nodes and pixels over the zoomed view, segments clipped to the view,
// markers dragged within the rectangle and their neighbours, and the model changed only
// when the mouse is released (or by a restore).
#include "editor/controls/VolumeEnvelopeControl.h"
#include "ControlRig.h"
#include "editor/controls/WaveformDisplay.h"
#include "engine/Envelope.h"

#include <gtest/gtest.h>
#include <vector>

namespace
{

using namespace controlrig;

const IColor kSegment = kGrey;

// Paints its rectangle black before the envelope draws over it, as the waveform
// display does in the editor (which would draw grey borders where the segments lie).
class Backdrop : public IControl
{
public:
    Backdrop(IPlugBase* plug, IRECT rect) : IControl(plug, rect) {}
    bool Draw(IGraphics* graphics) override
    {
        graphics->FillIRect(IColor(255, 0, 0, 0), mRECT);
        return true;
    }
};

class EnvelopeTest : public ::testing::Test
{
protected:
    EnvelopeTest() : view(&editor.plug, kWaveformRect)
    {
        editor.gui->AttachControl(new Backdrop(&editor.plug, IRECT(0, 0, 720, 650)));
        envelope =
            CreateVolumeEnvelope(editor.ctx, kEnvelopeRect, kVolumeEnvelope, 112, "Sample Waveform", &view);
        editor.plug.envelope = envelope;
        View(0.0, 0.0);
    }
    void View(double zoom, double scroll)
    {
        view.SetZoom(zoom);
        view.SetScroll(scroll);
    }
    // Nodes as state restore sets them, the marker rectangles brought up to date by a draw.
    void Nodes(const std::vector<double>& values)
    {
        envelope->SetNodes(values.data());
        editor.Redraw();
    }
    std::vector<double> ControlNodes() const
    {
        double values[8];
        envelope->GetNodes(values);
        return std::vector<double>(values, values + 8);
    }
    std::vector<double> ModelNodes() const
    {
        double values[8];
        editor.plug.model.GetNodes(values);
        return std::vector<double>(values, values + 8);
    }
    bool Grey(int x, int y) const { return editor.Pixel(x, y) == Argb(kSegment); }

    Editor editor;
    WaveformDisplay view; // the sample waveform display's view port (not attached)
    VolumeEnvelopeControl* envelope = nullptr;
};

TEST_F(EnvelopeTest, CornerMarkersGiveTheModelsDefaults)
{
    EXPECT_EQ(envelope->MarkerArea(), IRECT(100, 32, 600, 102));
    EXPECT_EQ(envelope->MarkerRECT(0), IRECT(94, 96, 106, 108));  // node 1 bottom-left
    EXPECT_EQ(envelope->MarkerRECT(1), IRECT(94, 26, 106, 38));   // node 2 top-left
    EXPECT_EQ(envelope->MarkerRECT(2), IRECT(594, 26, 606, 38));  // node 3 top-right
    EXPECT_EQ(envelope->MarkerRECT(3), IRECT(594, 96, 606, 108)); // node 4 bottom-right
    EXPECT_EQ(ControlNodes(), ModelNodes());
    EXPECT_EQ(ControlNodes(), (std::vector<double>{0, 0, 0, 1, 1, 1, 1, 0}));
    EXPECT_EQ(envelope->ParamIdx(), kVolumeEnvelope);
    EXPECT_STREQ(envelope->GetTooltip(), "Sample Waveform");
}

TEST_F(EnvelopeTest, MarkersSitOnTheirNodesInTheZoomedView)
{
    struct Case
    {
        const char* name;
        double zoom, scroll;
        double x, y;
        IRECT marker;
        bool drawn;
    };
    const Case cases[] = {
        // pixel x = 100 + (x - s) / w x 500, pixel y = 102 - y x 70; marker centred on it.
        {"Whole", 0.0, 0.0, 0.5, 0.5, IRECT(344, 61, 356, 73), true},
        {"HalfAtTheEnd", 0.5, 1.0, 0.75, 0.25, IRECT(344, 78, 356, 90), true},
        {"AtTheViewStart", 0.5, 1.0, 0.5, 1.0, IRECT(94, 26, 106, 38), true},
        {"JustBeforeTheView", 0.5, 1.0, 0.4895, 0.5, IRECT(83, 61, 95, 73), false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        View(c.zoom, c.scroll);
        Nodes({c.x, c.y, 1, 1, 1, 1, 1, 0});
        EXPECT_EQ(envelope->MarkerRECT(0), c.marker);
        // The ring: pixels in the marker's rectangle that are neither background nor segment.
        bool ink = false;
        for (int y = c.marker.T; y < c.marker.B; ++y)
            for (int x = c.marker.L; x < c.marker.R; ++x)
                ink |= editor.Pixel(x, y) != Argb(kBlack) && !Grey(x, y);
        EXPECT_EQ(ink, c.drawn);
    }
}

TEST_F(EnvelopeTest, SegmentsAreClippedToTheView)
{
    // View 0.25 ... 0.75. Segments (0, 0) -> node 1 -> node 2 lie before it, node 3 -> node 4
    // -> (1, 0) after it; node 2 -> node 3 spans it: from (100, 102 - y(0.25) x 70) to
    // (600, 102 - y(0.75) x 70) = (100, 34.5) ... (600, 59.5).
    View(0.5, 0.5);
    Nodes({0.1, 1.0, 0.2, 1.0, 0.9, 0.5, 0.95, 0.0});
    EXPECT_TRUE(Grey(100, 34));
    EXPECT_TRUE(Grey(600, 59));
    for (int x = 90; x <= 610; ++x)
    {
        int greys = 0;
        for (int y = 20; y < 115; ++y) greys += Grey(x, y) ? 1 : 0;
        ASSERT_EQ(greys, x >= 100 && x <= 600 ? 1 : 0) << "column " << x;
    }

    // A segment with one end inside runs to the edge at the segment's level there; its
    // inside end has its marker, the outside one none.
    View(0.5, 1.0); // 0.5 ... 1
    Nodes({0.0, 0.0, 0.25, 1.0, 0.75, 1.0, 0.75, 0.0});
    // node 2 -> node 3: y(0.5) = 1, so from (100, 32) to node 3's pixel (350, 32).
    EXPECT_TRUE(Grey(100, 32));
    EXPECT_TRUE(Grey(340, 32));
    // node 4 -> (1, 0): along the bottom from (350, 102) to (600, 102).
    EXPECT_TRUE(Grey(370, 102));
    EXPECT_TRUE(Grey(599, 102));
    EXPECT_FALSE(Grey(300, 102)); // (0, 0) -> node 1 -> node 2 lie before the view
}

TEST_F(EnvelopeTest, WithoutAViewPortTheWholeClipIsDrawn)
{
    envelope->SetViewPort(nullptr);
    View(0.5, 1.0); // ignored
    Nodes({0.1, 0.0, 0.2, 1.0, 0.8, 1.0, 0.9, 0.0});
    EXPECT_EQ(envelope->MarkerRECT(1), IRECT(194, 26, 206, 38));
    EXPECT_TRUE(Grey(300, 32));
}

TEST_F(EnvelopeTest, DraggedMarkersStayWithinTheRectangleAndTheirNeighbours)
{
    // Markers at pixel x 150, 250, 400, 550 (lefts 144, 244, 394, 544).
    const std::vector<double> start = {0.1, 0.0, 0.3, 1.0, 0.6, 1.0, 0.9, 0.0};
    struct Case
    {
        const char* name;
        int pressX, pressY, toX, toY;
        int node; // 0 ... 3
        double x, y;
    };
    const Case cases[] = {
        {"Node2PastNode3StopsAtIt", 250, 32, 500, 40, 1, 0.6, 62.0 / 70.0},
        {"Node2PastNode1StopsAtIt", 250, 32, 120, 32, 1, 0.1, 1.0},
        {"Node1PastNode2StopsAtIt", 150, 102, 300, 102, 0, 0.3, 0.0},
        {"Node1LeftStopsAtTheRectangle", 150, 102, 0, 102, 0, 0.0, 0.0},
        {"Node4PastNode3StopsAtIt", 550, 102, 200, 102, 3, 0.6, 0.0},
        {"Node4RightStopsAtTheRectangle", 550, 102, 700, 102, 3, 1.0, 0.0},
        {"Node3DownStopsAtTheBottom", 400, 32, 400, 300, 2, 0.6, 0.0},
        {"Node3UpStopsAtTheTop", 400, 36, 400, -50, 2, 0.6, 1.0},
        {"FollowsThePointerNotItsMovement", 400, 36, 330, 67, 2, 0.46, 0.5},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Nodes(start);
        editor.Drag(c.pressX, c.pressY, {{(c.pressX + c.toX) / 2, c.pressY}, {c.toX, c.toY}});
        EXPECT_EQ(envelope->DragTarget(), c.node);
        const std::vector<double> nodes = ControlNodes();
        for (int n = 0; n < 4; ++n)
        {
            const double x = n == c.node ? c.x : start[static_cast<size_t>(2 * n)];
            const double y = n == c.node ? c.y : start[static_cast<size_t>(2 * n + 1)];
            EXPECT_NEAR(nodes[static_cast<size_t>(2 * n)], x, 1e-12) << "node " << n + 1;
            EXPECT_NEAR(nodes[static_cast<size_t>(2 * n + 1)], y, 1e-12) << "node " << n + 1;
        }
    }
}

TEST_F(EnvelopeTest, ZoomedDragMapsBackIntoTheVisiblePart)
{
    View(0.5, 1.0); // 0.5 ... 1, w = 0.5
    Nodes({0.5, 0.0, 0.6, 1.0, 0.9, 1.0, 1.0, 0.0});
    editor.Drag(200, 32, {{350, 67}}); // node 2 (pixel 200) to the middle of the view
    const std::vector<double> nodes = ControlNodes();
    EXPECT_NEAR(nodes[2], 0.75, 1e-12);
    EXPECT_NEAR(nodes[3], 0.5, 1e-12);
}

TEST_F(EnvelopeTest, TheModelChangesOnlyWhenTheMouseIsReleased)
{
    const std::vector<double> defaults = ModelNodes();
    IMouseMod left;
    left.L = true;
    editor.gui->OnMouseDown(100, 32, left); // node 2
    for (int x = 120; x <= 300; x += 60)
    {
        editor.gui->OnMouseDrag(x, 50, left);
        EXPECT_TRUE(envelope->IsDirty());
        editor.gui->RedrawDirtyControls();
        EXPECT_EQ(ModelNodes(), defaults) << "dragged to " << x;
        EXPECT_TRUE(editor.plug.changes.empty());
    }
    editor.gui->OnMouseUp(300, 50, left);
    EXPECT_EQ(editor.plug.ChangesOf(kVolumeEnvelope), 1);
    EXPECT_EQ(ModelNodes(), ControlNodes());
    EXPECT_NE(ModelNodes(), defaults);
    EXPECT_EQ(envelope->GetValue(), 1.0); // each release flips the value

    // A release without touching a marker copies the nodes too, e.g. ones a restore set.
    const std::vector<double> restored = {0.2, 0.5, 0.4, 0.8, 0.6, 0.8, 0.8, 0.3};
    envelope->SetNodes(restored.data());
    EXPECT_NE(ModelNodes(), restored);
    editor.gui->OnMouseDown(350, 70, left);
    EXPECT_EQ(envelope->DragTarget(), -1);
    editor.gui->OnMouseUp(350, 70, left);
    EXPECT_EQ(ModelNodes(), restored);
    EXPECT_EQ(envelope->GetValue(), 0.0);
    EXPECT_EQ(editor.plug.ChangesOf(kVolumeEnvelope), 2);
}

TEST_F(EnvelopeTest, RightButtonOpensThePromptAndChangesNothing)
{
    editor.Redraw();
    IMouseMod right;
    right.R = true;
    editor.gui->OnMouseDown(100, 32, right); // on node 2's marker
    EXPECT_EQ(envelope->DragTarget(), -1);
    editor.gui->OnMouseDrag(300, 60, right);
    editor.gui->OnMouseUp(300, 60, right);
    EXPECT_EQ(editor.backend.ValuePrompts(), 1);
    EXPECT_EQ(editor.backend.ValuePromptRect(), kEnvelopeRect);
    EXPECT_EQ(editor.backend.ValuePromptText(), "off");
    EXPECT_TRUE(editor.plug.changes.empty());
    EXPECT_EQ(envelope->GetValue(), 0.0);
    EXPECT_EQ(ControlNodes(), (std::vector<double>{0, 0, 0, 1, 1, 1, 1, 0}));
}

} // namespace

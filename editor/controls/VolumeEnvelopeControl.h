#pragma once
// The volume envelope drawn over the sample waveform: the polyline (0, 0) -> node 1 ...
// node 4 -> (1, 0) in grey, clipped to the waveform display's view, and a marker on each
// node in the view. The user drags the markers; the control keeps its own copy of the
// four nodes ({x clip fraction, y gain 0 ... 1}, as the envelope model has them) and
// tells the instance only when the mouse is released: the value flips (1 - value) and is
// reported with the nodes through the reporter the editor sets (the instance takes the
// nodes into its model and reports the value as its parameter, "VolumeEnvelope"; without
// a reporter the value alone is sent). So the audio thread never sees a half-finished drag. The right button
// opens the value prompt and changes nothing.
//
// Threads and locks:
// - Mouse handling and Draw run on the editor thread; the report on release goes to the
//   instance, which takes its lock. The marker rectangles and the
//   drag target are the editor thread's own.
// - SetNodes is called by state restore (instance lock held, any thread). The node coordinates are atomics
// (relaxed),
//   so neither side ever reads a half-written coordinate.
// - The view (zoom, start, end of the waveform display) is read as atomics; see ViewPort.h.

#include "host/IControl.h"

#include <atomic>
#include <functional>

class ViewPort;

class VolumeEnvelopeControl : public IControl
{
public:
    static constexpr int kNodes = 4;

    // Marker area: the rectangle shrunk by half the marker's width on the left and right and
    // half its height at the top and bottom. Markers start in the corners of the rectangle
    // (node 1 bottom-left, 2 top-left, 3 top-right, 4 bottom-right), which gives the nodes
    // (0, 0), (0, 1), (1, 1), (1, 0): the envelope model's defaults.
    VolumeEnvelopeControl(IPlugBase* plug, IRECT rect, int paramIdx, const IBitmap& marker);
    ~VolumeEnvelopeControl() override = default;

    using Reporter = std::function<void(const double nodes[8], double value)>;

    // The waveform display's view port, attached by the layout right after construction
    // (null: the whole clip, no clipping).
    void SetViewPort(const ViewPort* view) { mView = view; }
    // Where a release is reported; set before the editor runs.
    void SetReporter(Reporter reporter) { mReporter = std::move(reporter); }

    // x1, y1, x2, y2, x3, y3, x4, y4: the layout of the envelope model's node values.
    void GetNodes(double values[8]) const;
    // State restore: the control's nodes become these values; the control is redrawn
    // (nothing is reported).
    void SetNodes(const double values[8]);

    // Right button: the value prompt, no target. Otherwise the first marker holding the
    // point, tested in the order node 2, 3, 4, 1, becomes the drag target (else none).
    void OnMouseDown(int x, int y, const IMouseMod& mod) override;
    // Flips the value and reports it, on every release but the one ending a right-button press.
    void OnMouseUp(int x, int y, const IMouseMod& mod) override;
    // The target's marker follows the pointer, within the rectangle and its neighbours'
    // markers; the control is redrawn without reporting.
    void OnMouseDrag(int x, int y, int dx, int dy, const IMouseMod& mod) override;
    // Segments, then markers. Always true.
    bool Draw(IGraphics* graphics) override;

    // 0 ... 3 for nodes 1 ... 4, -1 for none.
    int DragTarget() const { return mTarget; }
    // Node n's marker rectangle (0 ... 3 for nodes 1 ... 4) as last computed.
    const IRECT& MarkerRECT(int node) const { return mMarkers[node]; }
    const IRECT& MarkerArea() const { return mArea; }

private:
    struct Pixel
    {
        double x, y;
    };
    struct View
    {
        bool clipped; // a view port is attached
        double start, end, visible;
    };
    View CurrentView() const;
    Pixel PixelOf(const View& view, double x, double y) const;
    IRECT MarkerAt(const Pixel& p) const;
    // The node's coordinates from its marker's centre.
    void NodeFromMarker(const View& view, int node);
    void DrawSegment(IGraphics* graphics, const View& view, double px, double py, double qx, double qy) const;
    double NodeX(int node) const { return mNodes[2 * node].load(std::memory_order_relaxed); }
    double NodeY(int node) const { return mNodes[2 * node + 1].load(std::memory_order_relaxed); }

    const ViewPort* mView = nullptr;
    std::atomic<double> mNodes[2 * kNodes];
    IBitmap mMarker;
    int mMarkerW;
    int mMarkerH;
    IRECT mArea;
    IRECT mMarkers[kNodes];
    int mTarget = -1;
    bool mRightPress = false;
    Reporter mReporter;
};

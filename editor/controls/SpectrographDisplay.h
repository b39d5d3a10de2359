#pragma once
// The clip's spectrograph columns over the shared zoom and scroll: time left to right,
// frequency bottom to top on a logarithmic axis (a bin-to-row map), level as the
// brightness of a per-row hue from red at the bottom to violet at the top. Pixel columns
// sample the visible columns; bins sharing a row are averaged in decibels. Bound to no
// parameter; mouse and keyboard are the framework's defaults (nothing).
//
// Threads and locks:
// - HandOver and SetSampleRate are called by the instance (the analysis job at a clip
//   switch and in its spectrograph stage, SetEngineRate): instance lock held, audio or
//   host thread, or the analysis worker. The caller reads the frames' sizes (the data's
//   bin count under the data's lock); HandOver takes the spectrograph data's lock and,
//   inside it, the display's own map lock. Lock order: instance, spectrograph data, map.
// - SetZoom / SetScroll (the view port): see ViewPort.h.
// - Draw runs on the editor thread: it holds the data's lock, and inside it the map
//   lock, while it reads columns and the map, so a draw never sees the map half rebuilt.
//   Once the row accumulators have grown to the drawn height it allocates nothing.

#include "base/Lockable.h"
#include "editor/controls/ViewPort.h"
#include "engine/Containers.h"
#include "host/IControl.h"

#include <atomic>
#include <cstdint>

class SpectrographData;

class SpectrographDisplay : public IControl, public ViewPort
{
public:
    static constexpr int kMargin = 2;

    // What the display needs of the channel-0 frames at a hand-over: their analysis size
    // and bin count, read by the caller.
    struct FrameListSizes
    {
        int32_t analysisSize = 0;
        int32_t binCount = 0;
    };
    struct Magnitude
    {
        double sum = 0.0;
        int32_t count = 0;
    };

    SpectrographDisplay(IPlugBase* plug, IRECT rect);
    ~SpectrographDisplay() override = default;

    // In this order: the map from the frames' sizes (none: null; it is empty unless both
    // sizes are above 0), the display marked dirty, then the data stored (it
    // must outlive the display), the map from the data's bin count (empty without data or
    // with no bins), the display marked dirty again. The map is rebuilt only when the bin
    // count changes.
    void HandOver(const FrameListSizes* frameList, const SpectrographData* data);
    // The host's rate; it does not change the map (the rate cancels out of it).
    void SetSampleRate(double rate) { mSampleRate.store(rate, std::memory_order_relaxed); }
    double SampleRate() const { return mSampleRate.load(std::memory_order_relaxed); }
    const SpectrographData* Data() const { return mData.load(std::memory_order_relaxed); }

    // The row bin k is drawn in (0 = bottom; the drawn height or above: not drawn), and
    // the map's entry count. Any thread; takes the map lock.
    int32_t RowOfBin(int32_t bin);
    int32_t MapCount();

    // A row's colour: hue 0 ... 255 (sectors of 256 / 6) and brightness 0 ... 255 at a
    // saturation of 128 of 256, in integer arithmetic.
    static IColor HueBrightnessColor(uint32_t hue, uint32_t brightness);
    // The same packed as 0xAARRGGBB (opaque).
    static uint32_t HueBrightnessArgb(uint32_t hue, uint32_t brightness);

    // Editor thread: black field, the visible columns, grey outline. Always true.
    bool Draw(IGraphics* graphics) override;

    // Columns and rows drawn: the rectangle less both margins.
    int32_t DrawnWidth() const { return mRECT.W() - 2 * kMargin; }
    int32_t DrawnHeight() const { return mRECT.H() - 2 * kMargin; }

private:
    // Map lock held. Entry 0 = row 0; entry k = trunc((log10(df k) - log10(df)) /
    // (log10(rate / 2) - log10(df)) x rows), df = rate / (2n - 2).
    void BuildMap(int32_t bins);
    void UpdateMap(int32_t bins);
    void DrawColumns(IGraphics* graphics, const SpectrographData& data);

    std::atomic<const SpectrographData*> mData{nullptr};
    std::atomic<double> mSampleRate{44100.0};
    CriticalSection mMapLock; // guards mBinToRow against a draw while a hand-over rebuilds it
    VariableLengthArray<int32_t> mBinToRow;
    VariableLengthArray<Magnitude> mRows; // the row accumulators, editor thread only
    VariableLengthArray<uint32_t> mHues;  // each row's hue, editor thread only
};

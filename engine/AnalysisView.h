#pragma once
// What the renderer reads of the analysis, as the analysis job publishes it: plain
// pointers and counts, valid until the job's next step (audio thread, instance lock held).

#include "engine/Fft.h"

#include <cstdint>

class FrameSource;

// One channel's analysis frames by index: a table of `count` entries.
struct FrameView
{
    const WdlFft* const* frames = nullptr;
    int32_t count = 0;
};

// What a frame step reads of the analysis: both channels' frame tables, the source that
// makes the frames a hop reads readable in them (null: the tables hold every frame), the
// shaped transient contour (one value per channel-0 frame) and the current clip's channel
// count.
struct AnalysisView
{
    FrameView channels[2];
    FrameSource* source = nullptr;
    const double* contour = nullptr;
    int32_t contourCount = 0;
    int32_t clipChannels = 0;
};

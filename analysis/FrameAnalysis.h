#pragma once
// The frame stage's work on a clip: channel 0 cut into analysis frames one after another
// (4096-sample windowed frames every 1024 samples; frame i holds clip samples
// i*H - (N - H) ... i*H + H - 1, positions outside the clip reading as 0), each turned at
// once into its spectrograph column and its transient-contour measure. The spectra are not
// kept: the renderer's frame source (engine/FrameSource.h) makes the frames it plays from
// the samples when a hop needs them, with the same transform.

#include "analysis/SpectrographData.h"
#include "analysis/TransientContour.h"
#include "clip/SampleBlocks.h"
#include "engine/FrameSource.h"

#include <cstdint>

// Returned by the frame stage's work when a column could not be allocated.
constexpr int32_t kAnalysisFailed = -1;

// Worker thread, while the job owns the data; bounded: at most maxFrames transforms.
// Frames next, next + 1, ... of channel 0 of a clip of `length` samples while they exist
// and fewer than maxFrames were done in this call: each frame's magnitudes give a column
// appended to `data` and the next measure of `contour`, and `next` moves past it. Returns
// the frames done, or kAnalysisFailed when a column could not be allocated: that frame is
// not done, so column i stays frame i's and the measures follow the columns.
int32_t AnalyseChannelZero(FrameTransform& transform, const ExtensibleSampleBuffer<double>& samples,
                           int32_t length, int32_t& next, int32_t maxFrames, SpectrographData& data,
                           TransientContour& contour);

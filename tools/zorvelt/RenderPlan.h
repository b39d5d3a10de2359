#pragma once
// The arithmetic of a render, pure functions of numbers: the samples one pass through a
// region writes, the slow-down for a duration, the part of an input the plug-in needs for
// a region, the memory an analysis takes and the value of a `--set`. The engine's frame
// geometry comes from the plug-in's play report, so the tool follows any build.

#include "contract/StateChunk.h"
#include "tools/zorvelt/ParamCatalog.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zorvelt
{

// Output samples per frame step (and input samples between frames), and samples of one
// analysis frame (frame i ends hop samples after i x hop).
struct FrameGeometry
{
    int hop = 0;
    int frameSize = 0;

    // A frame's centre, in samples from the start of its first hop.
    int Centre() const { return frameSize / 2; }
    // Hops in which a frame still sounds after its own.
    int TailHops() const { return frameSize / hop - 1; }
    // Complex values of one analysis frame.
    int Bins() const { return frameSize / 2 + 1; }
};

// What the plug-in holds for a clip of `length` samples at `engineRate`: per stored channel
// (at most two) the samples as doubles and the analysis frames it keeps at hand (two of the
// longest blur windows and a few more: complex values and phases per bin), plus one
// spectrograph column of a byte per bin per frame; with the allocator's bookkeeping.
// Measured through the plug-in: see the README.
double EstimateBytes(double length, int channels, const FrameGeometry& geometry, double engineRate);

// Output samples of one pass through a region of `m` frames at a constant slow-down, as
// the render plays it: the frame steps inside the pass, the tail hops, less the lead-in
// before the start frame's centre (with trimming) or the hop of silence before the first
// synthesised one. `direction` 0 forward, 1 reverse, 2 forward-reverse.
double PassSamples(double slowdown, double m, int direction, bool trim, const FrameGeometry& geometry);

// The slow-down in 1 ... `maxSlowdown` whose pass lasts closest to `samples`; nothing when
// even normal speed lasts more than a hop longer.
std::optional<double> SlowdownForDuration(double samples, double m, int direction, bool trim,
                                          const FrameGeometry& geometry, double maxSlowdown);

// ---- exact passes ----
//
// One forward pass at a constant slow-down t, trimmed, writes exactly round(L x t) samples
// for a region of L input samples (at the output's rate: scaled by it when it differs).
// Sample c of the region sounds at c x t, so the file ends where its last sample sounds;
// the frames that sound there lie after the region, so the plug-in is handed a region that
// goes on a few frames further (into the clip, or into silence put after it) and the
// tool stops at the exact length, before the position reaches them.

// Input samples of the region [start, end) of a clip of `inputFrames`.
int64_t RegionSamples(int64_t inputFrames, double start, double end);

// Output samples of an exact pass over `regionSamples` input samples.
int64_t ExactPassSamples(int64_t regionSamples, double slowdown, double inputRate, double outputRate);

// The constant slow-down of a forward pass with the state's real values; nothing when the
// rate follows the transients, the position wanders, the plug-in auditions or the direction
// is not forward.
std::optional<double> ConstantForwardSlowdown(const std::array<double, statechunk::kValueCount>& values);

// What the plug-in is handed for a region: a part of the input (all of it, unless `part`
// keeps only the region and the frames around it that its analysis needs, for memory),
// silence after it where an exact pass needs frames past the clip's end, and the region as
// fractions of the clip handed over.
struct Excerpt
{
    int64_t first = 0; // input frames
    int64_t count = 0;
    int64_t pad = 0;               // input frames of silence after them
    double start = 0.0, end = 1.0; // region fractions inside the handed clip
    double endExact = 1.0;         // the region's end for an exact pass: the frames it needs after it
};

// `part`: only the region with four hops before it (a frame reaches three hops back, and its
// phase increment one frame further) and a second of frames after it (the longest blur) plus
// four, so that the frames inside the region see what they see in the whole file. `exact`:
// the frames an exact pass needs after the region, from the clip or as silence.
Excerpt ExcerptFor(int64_t inputFrames, double inputRate, double engineRate, double start, double end,
                   const FrameGeometry& geometry, bool part, bool exact);

// The parameter index and real value of `--set name=text`; Failure (exit code 2) naming the
// option when the plug-in has no such parameter or the value does not fit it.
std::pair<int, double> ValueForSet(const std::vector<ParamInfo>& catalog, const std::string& name,
                                   const std::string& text);

} // namespace zorvelt

#pragma once
// A private query of the play position, for our own command-line host: the render of
// one pass through the region needs to know where the position is, where the next frame
// step will take it, how far the hop is read and the engine's frame geometry. No real
// host needs it or sends it; nothing else is reported this way.
//
// In VST 2 the host calls the dispatcher with effVendorSpecific, index kPlayReportVendor,
// value kPlayReportQuery and ptr pointing at a PlayReport whose `size` is
// sizeof(PlayReport). The plug-in fills the record and answers 1; any other index, value
// or size is answered with 0 and nothing is written. Plain fixed-size fields, doubles
// first, so the layout is the same for 32-bit and 64-bit builds.

#include <cstdint>

constexpr int32_t kPlayReportVendor = 0x5A766C74; // 'Zvlt', the plug-in's unique ID
constexpr intptr_t kPlayReportQuery = 0x506C6179; // 'Play'

struct PlayReport
{
    double position = 0.0;     // play position: fractional analysis-frame index (a sample index in audition)
    double nextPosition = 0.0; // where the next frame step will move it (the same while nothing plays)
    double currentRate = 0.0;  // frames the next step moves
    double jobProgress = 0.0;  // the load and analysis job's overall progress, 0 ... 0.95
    int32_t size = 0;          // set by the host: sizeof(PlayReport)
    int32_t jobBusy = 0;       // 1 while a file loads or is analysed
    int32_t clipLength = 0;    // current clip's length in samples at the engine rate
    int32_t frameCount = 0;    // channel-0 analysis frames
    int32_t regionStartFrame = 0;
    int32_t regionEndFrame = 0;
    int32_t playable = 0;          // 1 when frame steps synthesise (a region the frames can play)
    int32_t samplesToNextStep = 0; // output samples until the next frame step (1 ... hop)
    int32_t nextMove = 0;          // move of the next step: 0 forward, 1 reverse, 2 forward-reverse
    int32_t nextWraps = 0;         // 1 when the next step wraps round the region or bounces at its edge
    int32_t travelDirection = 0;   // 0 forward, 1 backward, before the next step
    int32_t direction = 0;         // playback direction: 0 forward, 1 reverse, 2 forward-reverse
    int32_t hop = 0;               // output samples per frame step (and input samples between frames)
    int32_t frameSize = 0;         // samples of one analysis frame; frame i ends hop samples after i x hop
    int32_t jobEnd = 0;            // how the last job ended: an EJobEnd
    int32_t reserved = 0;
};

// How the last load and analysis job ended.
enum EJobEnd : int32_t
{
    kJobEndComplete = 0,   // the whole clip analysed (or no job has run)
    kJobEndUnreadable = 1, // the file could not be read or holds no samples: the previous clip stays
    kJobEndNoMemory = 2,   // memory ran out: the previous clip stays, or the new one plays what was made
};

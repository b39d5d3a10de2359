#pragma once
// Analysis frames made when a hop needs them, from the clip's samples. Frame x of a
// channel is the windowed forward transform of clip samples x H - (N - H) ... x H + H - 1
// (positions outside the clip read 0), kept per bin as {magnitude, phase increment since
// frame x - 1} (frame 0 against zero phases), bins 0 ... N/2 - 1 from the transform and bin
// N/2 left at {0, 0}. Nothing of the whole clip is stored: a frame source keeps a few
// recently used frames per channel and makes the others on demand, with the same
// arithmetic in the same floating-point mode as a frame cut in sequence, so every frame
// has the same bits whenever and in whatever order it is made.

#include "clip/SampleBlocks.h"
#include "engine/EngineSizes.h"
#include "engine/Fft.h"
#include "engine/Synthesis.h"
#include "engine/Window.h"

#include <cstdint>

// Frames of a clip of `length` samples: one per hop begun, none for a length <= 0.
constexpr int32_t FramesOfLength(int32_t length)
{
    return length > 0 ? (length - 1) / kHop + 1 : 0;
}

// The longest blur ("Blur Amount" at its top), and the most frames a frame source
// makes readable for one hop: a whole blur window up to a host rate of about 393 kHz.
constexpr double kMaxBlurMilliseconds = 1000.0;
constexpr int32_t kMaxSourceWindow = 384;

// Frames a source keeps per channel at a hop of hopMs: twice the largest blur window (at
// least the two frames of "Pure") with its first frame's predecessor, once for the frames
// a hop reads and once for those kept where playback wraps to (Keep), frame 0, and a few
// more so that slow wandering finds the frames it just left.
int32_t FrameSourceCapacity(double hopMs);
// The largest blur window a source of that capacity was sized for.
int32_t FrameSourceWindow(int32_t capacity);

// One thread's means of cutting frames: transform tables, an N-point buffer and the
// analysis window (periodic Hann of N points). The analysis job's frame stage has one
// (worker thread), each frame source another (audio thread, instance lock held).
class FrameTransform
{
public:
    FrameTransform() = default;
    FrameTransform(const FrameTransform&) = delete;
    FrameTransform& operator=(const FrameTransform&) = delete;

    // Set-up: the buffer and the window (allocates). False when the heap failed.
    bool Setup();
    // The windowed forward transform of frame x of a channel whose first `readable`
    // samples are the clip's: N values, valid until the next call. Allocates nothing.
    const Complex* Transform(const ExtensibleSampleBuffer<double>& samples, int32_t readable, int32_t frame);
    const Window& AnalysisWindow() const { return mWindow; }

private:
    FftTables mTables;
    WdlFft mBuffer;
    Window mWindow;
};

// Magnitudes of bins 0 ... N/2 of a frame from its transform, as a frame holds them
// (bin N/2 is 0).
void FrameMagnitudes(const Complex* transform, double* magnitudes);

class FrameSource
{
public:
    FrameSource() = default;
    ~FrameSource();
    FrameSource(const FrameSource&) = delete;
    FrameSource& operator=(const FrameSource&) = delete;

    // The clip the frames come from: its first `length` samples, `frames` frames per
    // channel, `channels` (1 or 2) channels, `capacity` kept frames per channel. Every
    // frame made so far is forgotten; the tables are sized for the clip and the kept
    // frames' storage for the capacity (allocated only when a size changes). The clip must
    // stay until the next Prepare. False when the heap failed: the source then has no frames.
    // Runs where nothing reads the frames meanwhile: the analysis worker at the end of its
    // job, or the instance lock held while no job runs.
    bool Prepare(const AudioClip* clip, int32_t length, int32_t frames, int32_t channels, int32_t capacity);
    // No clip: every allocation given back.
    void Release();

    // Audio thread (or a reaction), instance lock held; allocates nothing. Makes frames
    // first ... last of channel c readable in Frames(c) until the next call: the kept ones
    // are marked used, the missing ones are made in ascending order in the least recently
    // used storage (their predecessors' phases from the kept frames, else made as well; a
    // forgotten frame's table entry goes null). False, and nothing made, for a range the
    // source does not have or cannot hold (more than WindowLimit frames).
    bool Ensure(int c, int32_t first, int32_t last);

    // Audio thread, instance lock held. Frames first ... last of both channels (with the
    // predecessor of the first, and frame 0) are kept whatever else is used, as they are
    // made; none when the range is empty or needs more than half the capacity. The frames
    // kept before are forgotten in their turn.
    void Keep(int32_t first, int32_t last);
    // Audio thread, instance lock held; allocates nothing. Makes kept frames of channel c
    // that are missing, in ascending order, until `budget` transforms are made (a frame
    // may take one more for its predecessor), without forgetting the frames the last
    // Ensure or MakeAhead of the channel marked used. Returns the transforms made.
    int32_t MakeKept(int c, int32_t budget);
    // Storage the kept frames take.
    int32_t KeptCount() const;
    // The kept range (KeptLast() < 0: none is kept); instance lock held.
    int32_t KeptFirst() const { return mKeepFirst; }
    int32_t KeptLast() const { return mKeepLast; }

    // Audio thread, instance lock held; allocates nothing. Frames first ... last of channel
    // c that a hop still to come reads: marked used, as Ensure marks its range (so neither
    // this call nor a later MakeKept forgets them, and later ones forget older frames
    // first), and the missing ones made in ascending order until `budget` transforms are
    // made (a frame may take one more for its predecessor). What Ensure would refuse is
    // left alone. Returns the transforms made.
    int32_t MakeAhead(int c, int32_t first, int32_t last, int32_t budget);
    // Audio thread, instance lock held. Transforms that making frames first ... last of
    // channel c readable takes now: the frames missing and, for the first, its
    // predecessor's phases. 0 for a range Ensure would refuse.
    int32_t TransformsMissing(int c, int32_t first, int32_t last) const;

    // Table of FrameCount() entries: the readable frames, null elsewhere.
    const WdlFft* const* Frames(int c) const { return c >= 0 && c < mChannels ? mFrames[c] : nullptr; }
    int32_t FrameCount() const { return mFrameCount; }
    int32_t ChannelCount() const { return mChannels; }
    int32_t Capacity() const { return mCapacity; }
    // The most frames one Ensure makes readable: the capacity less the room for the
    // predecessor of the first and the kept frames.
    int32_t WindowLimit() const
    {
        const int32_t room = mCapacity - 1 - KeptCount();
        return room > 0 ? room : 0;
    }
    // Transforms made since the source was made (each frame made, or predecessor's phases).
    int64_t TransformCount() const { return mTransforms; }

private:
    struct Entry
    {
        WdlFft frame;             // {magnitude, increment}; {magnitude, phase} until complete
        double* phases = nullptr; // the frame's own bin phases (the successor's reference)
        int32_t index = -1;       // the frame held; -1 none
        bool complete = false;    // the increments are in
        uint64_t stamp = 0;       // the Ensure call that used it last
    };

    // The least recently used entry of channel c neither marked used by the channel's last
    // Ensure or MakeAhead nor kept, forgotten; null when there is none.
    Entry* TakeEntry(int c);
    // A range Ensure can make readable.
    bool Holds(int c, int32_t first, int32_t last) const
    {
        return c >= 0 && c < mChannels && first >= 0 && first <= last && last < mFrameCount &&
               last - first + 1 <= WindowLimit();
    }
    // Marks frames first ... last of channel c used by a new call; true when one is missing.
    bool MarkUsed(int c, int32_t first, int32_t last);
    // Makes the missing frames of a range just marked used, in ascending order, until
    // `budget` transforms are made. Returns the transforms made.
    int32_t MakeMissing(int c, int32_t first, int32_t last, int32_t budget);
    bool IsKept(int32_t x) const
    {
        return mKeepLast >= 0 && (x == 0 || (x >= mKeepFirst - 1 && x <= mKeepLast));
    }
    // Completes frame x of channel c, its entry made already: the increments from its
    // predecessor's phases (made when not kept). False when no storage was left.
    bool Complete(int c, Entry* entry, int32_t x);
    // Frame x's magnitudes and phases into the entry (incomplete until its increments).
    void MakePolar(int c, Entry* entry, int32_t x);
    bool SizeEntries(int32_t channels, int32_t capacity);
    bool SizeTables(int32_t channels, int32_t frames);
    void FreeEntries();
    void FreeTables();
    void ForgetAll();

    const AudioClip* mClip = nullptr;
    int32_t mReadable = 0;
    int32_t mFrameCount = 0;
    int32_t mChannels = 0;
    int32_t mCapacity = 0;
    int32_t mEntryChannels = 0; // channels the entries are allocated for
    int32_t mTableFrames = 0;   // frames the tables are allocated for
    int32_t mTableChannels = 0;
    const WdlFft** mFrames[2] = {nullptr, nullptr};
    Entry** mSlots[2] = {nullptr, nullptr}; // the entry holding frame x, complete or not
    Entry* mEntries[2] = {nullptr, nullptr};
    double* mPhaseStore[2] = {nullptr, nullptr};
    uint64_t mStamp = 0;
    uint64_t mInUse[2] = {0, 0}; // the stamp of each channel's last Ensure or MakeAhead
    int32_t mKeepFirst = 0;
    int32_t mKeepLast = -1; // none kept
    int64_t mTransforms = 0;
    FrameTransform mTransform;
    bool mTransformReady = false;
};

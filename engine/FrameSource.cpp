/*
 * Cuts windowed transforms out of a clip on demand and holds them in a fixed pool of entries per
 * channel. Prepare must size the pool and the tables first. MakePolar then fills an entry with
 * magnitudes and phases and enters it in mSlots; Complete turns the phases into increments against
 * the frame before and publishes the result in mFrames. A frame found in mSlots but not in mFrames
 * therefore needs no transform of its own, just its increments. Ensure, MakeAhead and MakeKept
 * share that path, and TakeEntry finds their storage by comparing use stamps.
 */
#include "engine/FrameSource.h"

#include "engine/FloatMode.h"

#include <climits>
#include <cstring>
#include <new>

namespace
{
constexpr int32_t N = kAnalysisSize;
constexpr int32_t kHalf = kAnalysisSize / 2;
constexpr int32_t kLead = kAnalysisSize - kHop; // samples a frame reaches back before its hop

// Frame 0's predecessor: every phase 0.
const double kZeroPhases[kBinCount] = {};

constexpr int32_t kSourceMargin = 4;
} // namespace

int32_t FrameSourceCapacity(double hopMs)
{
    int32_t window = BlurFrameCount(kMaxBlurMilliseconds, hopMs, kMaxSourceWindow);
    if (window < 2) window = 2;
    // A window of 384 gives 2 * 385 + 1 + 4 = 775 entries; the smallest, 2, gives 11.
    return 2 * (window + 1) + 1 + kSourceMargin;
}

int32_t FrameSourceWindow(int32_t capacity)
{
    // Undoes the sum in FrameSourceCapacity, so the two must change together: (775 - 1 - 4) / 2 -
    // 1 = 384.
    const int32_t window = (capacity - 1 - kSourceMargin) / 2 - 1;
    return window > 0 ? window : 0;
}

bool FrameTransform::Setup()
{
    const bool buffer = mBuffer.Resize(N);
    mWindow.Make(N, Window::kHannPeriodic, 0.5);
    return buffer && mWindow.Length() == N && mWindow.Samples();
}

const Complex* FrameTransform::Transform(const ExtensibleSampleBuffer<double>& samples, int32_t readable,
                                         int32_t frame)
{
    Complex* buffer = mBuffer.Data();
    const double* window = mWindow.Samples();
    // Keeps the block lookups below inside the samples the buffer holds.
    if (readable > samples.Size()) readable = samples.Size();
    // Clip positions start ... start + N - 1; those inside [0, readable) are copied a block's
    // run at a time, the others read 0.
    const int64_t start = static_cast<int64_t>(frame) * kHop - kLead;
    int32_t j = 0;
    // Early frames start before the clip: frame 0 starts at -kLead, so its first kLead values are
    // filled here and at most kHop come from samples.
    for (; j < N && start + j < 0; ++j) buffer[j] = {0.0 * window[j], 0.0};
    while (j < N && start + j < readable)
    {
        const auto at = static_cast<int32_t>(start + j);
        const double* block = samples.BlockAt(at / kSampleBlockSize)->samples;
        const int32_t offset = at % kSampleBlockSize;
        // The run ends at whichever comes first: the block's end, the frame's end or the last
        // readable sample. An offset 10 short of the block size gives at most 10 values, and the
        // next run starts at offset 0 of the following block.
        int32_t run = kSampleBlockSize - offset;
        if (run > N - j) run = N - j;
        if (run > readable - at) run = readable - at;
        for (int32_t k = 0; k < run; ++k) buffer[j + k] = {block[offset + k] * window[j + k], 0.0};
        j += run;
    }
    for (; j < N; ++j) buffer[j] = {0.0 * window[j], 0.0};
    mTables.Prepare(N);
    mTables.Transform(buffer, -1);
    return buffer;
}

void FrameMagnitudes(const Complex* transform, double* magnitudes)
{
    // Must agree with MakePolar, which also takes bins below kHalf from the transform and zeroes
    // bin kHalf. The output needs room for kHalf + 1 values.
    for (int32_t k = 0; k < kHalf; ++k) magnitudes[k] = PolarMagnitude(transform[k]);
    magnitudes[kHalf] = 0.0;
}

FrameSource::~FrameSource()
{
    Release();
}

void FrameSource::Release()
{
    FreeEntries();
    FreeTables();
    mClip = nullptr;
    mReadable = 0;
    mFrameCount = 0;
    mChannels = 0;
    mCapacity = 0;
}

void FrameSource::FreeEntries()
{
    // Also cleans up after a half-finished SizeEntries: pointers not yet allocated are null, which
    // delete[] accepts. The zeroed sizes make the next SizeEntries allocate again.
    for (int c = 0; c < 2; ++c)
    {
        delete[] mEntries[c];
        delete[] mPhaseStore[c];
        mEntries[c] = nullptr;
        mPhaseStore[c] = nullptr;
    }
    mEntryChannels = 0;
    mCapacity = 0;
}

void FrameSource::FreeTables()
{
    for (int c = 0; c < 2; ++c)
    {
        delete[] mFrames[c];
        delete[] mSlots[c];
        mFrames[c] = nullptr;
        mSlots[c] = nullptr;
    }
    mTableFrames = 0;
    mTableChannels = 0;
}

bool FrameSource::SizeEntries(int32_t channels, int32_t capacity)
{
    if (channels == mEntryChannels && capacity == mCapacity) return true;
    FreeEntries();
    for (int c = 0; c < channels; ++c)
    {
        mEntries[c] = new (std::nothrow) Entry[static_cast<size_t>(capacity)];
        mPhaseStore[c] = new (std::nothrow) double[static_cast<size_t>(capacity) * kBinCount];
        if (!mEntries[c] || !mPhaseStore[c])
        {
            FreeEntries();
            return false;
        }
        for (int32_t e = 0; e < capacity; ++e)
        {
            if (!mEntries[c][e].frame.Resize(kBinCount))
            {
                FreeEntries();
                return false;
            }
            // Entries share one phase block per channel, so entry 2 starts at 2 * kBinCount. The
            // pointer stays good until FreeEntries.
            mEntries[c][e].phases = mPhaseStore[c] + static_cast<size_t>(e) * kBinCount;
        }
    }
    // Recorded once everything is allocated, so that a failed attempt is not taken for a matching
    // size later.
    mEntryChannels = channels;
    mCapacity = capacity;
    return true;
}

bool FrameSource::SizeTables(int32_t channels, int32_t frames)
{
    if (channels == mTableChannels && frames == mTableFrames) return true;
    FreeTables();
    for (int c = 0; c < channels && frames > 0; ++c)
    {
        mFrames[c] = new (std::nothrow) const WdlFft*[static_cast<size_t>(frames)]();
        mSlots[c] = new (std::nothrow) Entry*[static_cast<size_t>(frames)]();
        if (!mFrames[c] || !mSlots[c])
        {
            FreeTables();
            return false;
        }
    }
    mTableChannels = channels;
    mTableFrames = frames;
    return true;
}

void FrameSource::ForgetAll()
{
    for (int c = 0; c < mEntryChannels; ++c)
        for (int32_t e = 0; e < mCapacity; ++e)
        {
            Entry& entry = mEntries[c][e];
            entry.index = -1;
            entry.complete = false;
            entry.stamp = 0;
        }
    mKeepFirst = 0;
    mKeepLast = -1;
    for (int c = 0; c < mTableChannels; ++c)
    {
        std::memset(mFrames[c], 0, sizeof(mFrames[c][0]) * static_cast<size_t>(mTableFrames));
        std::memset(mSlots[c], 0, sizeof(mSlots[c][0]) * static_cast<size_t>(mTableFrames));
    }
    // Entry stamps and mInUse are now both 0, which TakeEntry reads as in use. MarkUsed has to
    // give the channel a new stamp before an entry can be taken, so MakeKept makes nothing ahead
    // of the first Ensure or MakeAhead.
    mStamp = 0;
    mInUse[0] = mInUse[1] = 0;
}

bool FrameSource::Prepare(const AudioClip* clip, int32_t length, int32_t frames, int32_t channels,
                          int32_t capacity)
{
    if (!clip || length <= 0 || frames <= 0 || channels < 1 || capacity < 1)
    {
        // Having no clip is a valid state, not a failure, hence true.
        Release();
        return true;
    }
    if (channels > 2) channels = 2;
    if (!mTransformReady) mTransformReady = mTransform.Setup();
    const bool tables = mTransformReady && SizeTables(channels, frames);
    const bool entries = tables && SizeEntries(channels, capacity);
    if (!entries)
    {
        Release();
        return false;
    }
    // Needed even when no size changed: the tables may still point to the former clip's frames, or
    // to entries SizeEntries has just freed.
    ForgetAll();
    mClip = clip;
    mReadable = length;
    mFrameCount = frames;
    mChannels = channels;
    return true;
}

FrameSource::Entry* FrameSource::TakeEntry(int c)
{
    Entry* oldest = nullptr;
    for (int32_t e = 0; e < mCapacity; ++e)
    {
        Entry& entry = mEntries[c][e];
        if (entry.stamp == mInUse[c]) continue; // in use by the channel's last call
        if (entry.index >= 0 && IsKept(entry.index)) continue;
        // Entries not used since Prepare have stamp 0 and go first; on equal stamps the lowest
        // position wins.
        if (!oldest || entry.stamp < oldest->stamp) oldest = &entry;
    }
    if (!oldest) return nullptr;
    if (oldest->index >= 0)
    {
        // Both tables must drop the old frame before its storage is refilled, or readers would
        // find another frame's values under its number.
        mSlots[c][oldest->index] = nullptr;
        mFrames[c][oldest->index] = nullptr;
    }
    oldest->index = -1;
    oldest->complete = false;
    return oldest;
}

void FrameSource::MakePolar(int c, Entry* entry, int32_t x)
{
    const ExtensibleSampleBuffer<double>& samples = c == 0 ? mClip->left : mClip->right;
    const Complex* transform = mTransform.Transform(samples, mReadable, x);
    ++mTransforms;
    Complex* pairs = entry->frame.Data();
    std::memcpy(pairs, transform, sizeof(Complex) * kHalf);
    pairs[kHalf] = {0.0, 0.0};
    entry->frame.ToPolar();
    // Complete later overwrites the phases in the pairs with increments, so a copy is kept for the
    // next frame to measure against.
    for (int32_t k = 0; k <= kHalf; ++k) entry->phases[k] = pairs[k].im;
    entry->index = x;
    entry->complete = false;
    mSlots[c][x] = entry;
}

int32_t FrameSource::KeptCount() const
{
    if (mKeepLast < 0) return 0;
    const int32_t from = mKeepFirst > 0 ? mKeepFirst - 1 : 0;
    // Counts the range, its predecessor, and frame 0 when that lies outside. Keep(10, 13) takes
    // frames 9 to 13 and frame 0, so 6; Keep(1, 4) takes 0 to 4, so 5.
    return mKeepLast - from + 1 + (from > 0 ? 1 : 0);
}

void FrameSource::Keep(int32_t first, int32_t last)
{
    mKeepFirst = 0;
    mKeepLast = -1;
    if (first < 0 || first > last || last >= mFrameCount) return;
    mKeepFirst = first;
    mKeepLast = last;
    // With 775 entries the limit is 387. A kept range of 384 frames takes 386 and leaves a
    // WindowLimit of 775 - 1 - 386 = 388, still enough for a full window.
    if (KeptCount() > mCapacity / 2) mKeepLast = -1;
}

bool FrameSource::Complete(int c, Entry* entry, int32_t x)
{
    const double* previous = kZeroPhases;
    if (x > 0)
    {
        // Inside a range the predecessor was just completed; before it, it may be kept.
        Entry* before = mSlots[c][x - 1];
        if (!before)
        {
            // The caller's entry must be stamped in use or hold a kept frame by now, otherwise
            // this call could pick that very entry and overwrite it.
            before = TakeEntry(c);
            if (!before) return false;
            MakePolar(c, before, x - 1);
        }
        // Protects the predecessor from being taken while the rest of the range is made.
        before->stamp = mInUse[c];
        previous = before->phases;
    }
    Complex* pairs = entry->frame.Data();
    WrapPhaseIncrements(entry->phases, previous, pairs, kHalf + 1);
    entry->complete = true;
    mFrames[c][x] = &entry->frame;
    return true;
}

int32_t FrameSource::MakeKept(int c, int32_t budget)
{
    if (c < 0 || c >= mChannels || mKeepLast < 0) return 0;
    // Frame 0 is handled on its own, so the range starts at 1 or later. The predecessor of the
    // range is not checked, as Complete makes it when its phases are needed.
    const int32_t from = mKeepFirst > 1 ? mKeepFirst : 1;
    bool missing = !mFrames[c][0];
    for (int32_t x = from; x <= mKeepLast && !missing; ++x) missing = !mFrames[c][x];
    if (!missing) return 0;

    const int64_t before = mTransforms;
    ScopedFloatMode floatMode;
    auto make = [&](int32_t x)
    {
        if (mFrames[c][x]) return true;
        Entry* entry = mSlots[c][x];
        if (!entry)
        {
            entry = TakeEntry(c);
            if (!entry) return false;
            MakePolar(c, entry, x);
        }
        return Complete(c, entry, x);
    };
    // Frame 0 first (a wrap restarts the phases from it), then the range in order.
    bool room = make(0);
    // The budget is compared between frames. With a budget of 1, frame 0 present and frames 9 and
    // 10 missing, making frame 10 costs two transforms and then the loop stops.
    for (int32_t x = from; room && x <= mKeepLast && mTransforms - before < budget; ++x) room = make(x);
    return static_cast<int32_t>(mTransforms - before);
}

bool FrameSource::MarkUsed(int c, int32_t first, int32_t last)
{
    const WdlFft** frames = mFrames[c];
    Entry** slots = mSlots[c];
    // One counter serves both channels. The new stamp releases what the channel's previous call
    // held, and stamping the whole range before anything is made stops frame 5 from taking the
    // storage of frame 8 when 5 to 8 are wanted.
    mInUse[c] = ++mStamp;
    bool missing = false;
    for (int32_t x = first; x <= last; ++x)
    {
        if (slots[x]) slots[x]->stamp = mStamp;
        missing = missing || !frames[x];
    }
    return missing;
}

bool FrameSource::Ensure(int c, int32_t first, int32_t last)
{
    if (!Holds(c, first, last)) return false;
    if (MarkUsed(c, first, last)) MakeMissing(c, first, last, INT32_MAX);
    return true;
}

int32_t FrameSource::MakeAhead(int c, int32_t first, int32_t last, int32_t budget)
{
    // Holds comes first because MarkUsed indexes the tables unchecked. MarkUsed comes before the
    // budget test, so the range is protected even when nothing may be made.
    if (!Holds(c, first, last) || !MarkUsed(c, first, last) || budget <= 0) return 0;
    return MakeMissing(c, first, last, budget);
}

int32_t FrameSource::MakeMissing(int c, int32_t first, int32_t last, int32_t budget)
{
    const WdlFft** frames = mFrames[c];
    Entry** slots = mSlots[c];

    // The frames come out as the analysis worker's, bit for bit, on any thread.
    ScopedFloatMode floatMode;
    const int64_t before = mTransforms;
    for (int32_t x = first; x <= last && mTransforms - before < budget; ++x)
    {
        if (frames[x]) continue;
        Entry* entry = slots[x];
        if (!entry)
        {
            entry = TakeEntry(c); // the room Holds checks leaves one
            if (!entry) break;
            MakePolar(c, entry, x);
        }
        // Must precede Complete, which may take another entry for the predecessor; a freshly taken
        // entry still has its old, low stamp.
        entry->stamp = mInUse[c];
        if (!Complete(c, entry, x)) break;
    }
    return static_cast<int32_t>(mTransforms - before);
}

int32_t FrameSource::TransformsMissing(int c, int32_t first, int32_t last) const
{
    if (!Holds(c, first, last)) return 0;
    const WdlFft* const* frames = mFrames[c];
    Entry* const* slots = mSlots[c];
    int32_t count = 0;
    for (int32_t x = first; x <= last; ++x) count += !frames[x] && !slots[x] ? 1 : 0;
    // Only the first frame can lack a predecessor, since later ones follow a frame completed in
    // the same pass. With nothing held, frames 5 to 7 count 3 + 1 = 4; with frame 4 in a slot, 3.
    if (first > 0 && !frames[first] && !slots[first - 1]) ++count;
    return count;
}

#pragma once
// The spectrograph's picture of the clip: one column of bytes per channel-0
// analysis frame, byte k the level of bin k mapped from -120 ... 0 dB onto 0 ... 255.
// The analysis worker appends and clears under the data's lock; the editor thread
// reads the count, the bin count and any column's bytes under the same lock.
// At a clip switch the columns are retired: the data reads empty at once, and the old
// columns stay in the slots from the count on, unseen, for the next clips' columns to
// reuse. Deleting tens of thousands of columns in one call takes milliseconds, and the
// allocator then sorts all the freed blocks at the next allocation; reusing them costs
// neither. The surplus of a longer clip stays until a clip needs it, Clear or the end.

#include "engine/Containers.h"
#include "base/Lockable.h"

#include <cstdint>

using SpectrographColumn = VariableLengthArray<uint8_t>;

class SpectrographData : public Lockable
{
public:
    SpectrographData() = default;
    ~SpectrographData() override; // deletes every column
    SpectrographData(const SpectrographData&) = delete;
    SpectrographData& operator=(const SpectrographData&) = delete;

    // Room for n column pointers: when n exceeds the capacity the array becomes
    // n + 8 slots, new slots null, existing pointers (retired ones too) kept. False when
    // the heap failed.
    bool Reserve(int32_t n);
    // Takes the lock. The data owns the column afterwards; a retired column in its slot,
    // when it is not the one appended, is deleted. False (column not taken) only when the
    // pointer array could not grow.
    bool Append(SpectrographColumn* column);
    // Takes the lock: deletes every column, retired ones too, nulls the pointers, count 0.
    void Clear();
    // Takes the lock. The data reads empty (count 0); its columns join the retired ones.
    void Retire();
    // Audio thread. The retired column in the slot the next Append fills, or null: the
    // column to write the next column into (readers never see it until that Append).
    SpectrographColumn* Reusable() const { return mCount < mOccupied ? mColumns[mCount] : nullptr; }
    int32_t RetiredCount() const { return mOccupied - mCount; }

    int32_t Count() const { return mCount; }
    int32_t Capacity() const { return mCapacity; }
    const SpectrographColumn* Column(int32_t i) const { return mColumns[i]; }
    int32_t BinCount() const { return mBinCount; }
    // Written by the engine's frame set-up.
    void SetBinCount(int32_t binCount) { mBinCount = binCount; }

private:
    SpectrographColumn** mColumns = nullptr;
    int32_t mCapacity = 0;
    int32_t mCount = 0;
    int32_t mOccupied = 0; // slots holding a column: the count's, then the retired ones
    int32_t mBinCount = 0;
};

// Level byte of d dB: d clamped to [-120, 0] (a NaN counts as -120), then
// trunc((d + 120) / 120 * 255).
uint8_t SpectrographLevel(double decibels);

// Worker thread (the job's frame stage): the column of one channel-0 frame from its
// magnitudes m[0 ... BinCount - 1] (bin 0 scaled by 1/N, every other bin by 2/N, N the
// analysis size), written into a retired column while there are any, and appended. False
// when a column could not be allocated (nothing is appended).
bool AppendSpectrographColumn(const double* magnitudes, SpectrographData& data);

/*
 * Turns frame magnitudes into level bytes and recycles old columns: slots below mCount are
 * visible, those from there to mOccupied hold retired ones. AppendSpectrographColumn fills the
 * column first, then Append makes it visible by raising the count. Only Clear lowers mOccupied.
 */
#include "analysis/SpectrographData.h"

#include "engine/EngineSizes.h"

#include <cmath>
#include <new>

SpectrographData::~SpectrographData()
{
    Clear();
    delete[] mColumns;
}

bool SpectrographData::Reserve(int32_t n)
{
    if (n <= mCapacity) return true;
    const int32_t length = n + 8;
    auto** fresh = new (std::nothrow) SpectrographColumn*[static_cast<size_t>(length)]();
    if (!fresh) return false;
    // Stopping at mCount here would leak the retired columns.
    for (int32_t i = 0; i < mOccupied; ++i) fresh[i] = mColumns[i];
    delete[] mColumns;
    mColumns = fresh;
    mCapacity = length;
    return true;
}

bool SpectrographData::Append(SpectrographColumn* column)
{
    MutexLock lock(this);
    if (!Reserve(mCount + 1)) return false;
    // A reused column already sits in this slot; without the comparison it would be deleted and
    // then stored again.
    if (mCount < mOccupied && mColumns[mCount] != column) delete mColumns[mCount]; // a retired one
    mColumns[mCount++] = column;
    if (mOccupied < mCount) mOccupied = mCount;
    return true;
}

void SpectrographData::Clear()
{
    MutexLock lock(this);
    for (int32_t i = 0; i < mOccupied; ++i)
    {
        delete mColumns[i];
        mColumns[i] = nullptr;
    }
    mCount = mOccupied = 0;
}

void SpectrographData::Retire()
{
    MutexLock lock(this);
    mCount = 0;
}

uint8_t SpectrographLevel(double decibels)
{
    double d = decibels;
    if (!(d > -120.0)) d = -120.0;
    if (d > 0.0) d = 0.0;
    // For example, -60 dB gives 0.5 * 255 = 127.5, stored as 127.
    return static_cast<uint8_t>((d + 120.0) * (1.0 / 120.0) * 255.0);
}

bool AppendSpectrographColumn(const double* magnitudes, SpectrographData& data)
{
    const int32_t bins = data.BinCount();
    const double n = kAnalysisSize;
    SpectrographColumn* reused = data.Reusable();
    SpectrographColumn* column = reused ? reused : new (std::nothrow) SpectrographColumn;
    if (!column || !column->Resize(bins))
    {
        if (column != reused) delete column; // a reused one stays in its slot
        return false;
    }
    for (int32_t k = 0; k < bins; ++k)
    {
        // Bins past the magnitudes count as 0; the 1e-24 term then gives -480 dB, not a logarithm
        // of zero, and so byte 0.
        const double magnitude = k < kBinCount ? magnitudes[k] : 0.0;
        const double scale = k == 0 ? 1.0 / n : 2.0 / n;
        (*column)[k] = SpectrographLevel(20.0 * std::log10(scale * magnitude + 1e-24));
    }
    if (data.Append(column)) return true;
    if (column != reused) delete column;
    return false;
}

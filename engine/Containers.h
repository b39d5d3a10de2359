#pragma once
// The two growable array templates behind every buffer of the engine, the
// analysis and the displays. Both grow with 32 elements of slack so that arrays
// re-sized to nearly the same length are reused without a new allocation.
// Allocation failure (or a size whose capacity would not fit in 32 bits)
// leaves the old storage in place and is reported by the return value;
// nothing throws.

#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

// Array of doubles with a capacity and no count: its user keeps the length.
struct ResizableBuffer
{
    double* data = nullptr;
    int32_t capacity = 0;

    ResizableBuffer() = default;
    virtual ~ResizableBuffer() { delete[] data; }
    ResizableBuffer(const ResizableBuffer&) = delete;
    ResizableBuffer& operator=(const ResizableBuffer&) = delete;

    // Makes room for s values: a smaller capacity is replaced by a new array of
    // s + 32 values (old values are not kept). Returns false if that failed.
    bool Reserve(int32_t s)
    {
        if (s <= capacity) return true;
        if (s > INT32_MAX - 32) return false; // the capacity would not fit
        double* fresh = new (std::nothrow) double[static_cast<size_t>(s) + 32];
        if (!fresh) return false;
        delete[] data;
        data = fresh;
        capacity = s + 32;
        return true;
    }
    // Zeroes the whole capacity.
    void Zero()
    {
        if (data) std::memset(data, 0, sizeof(double) * static_cast<size_t>(capacity));
    }
    // Reserve then zero: how the frame set-up sizes its working buffers.
    bool SizeAndZero(int32_t s)
    {
        const bool ok = Reserve(s);
        Zero();
        return ok;
    }
    double& operator[](int32_t i) { return data[i]; }
    const double& operator[](int32_t i) const { return data[i]; }
};

// Array of T with a capacity and a count. Reserve(n) allocates n + 32 elements,
// keeps the first `count` old elements and resets the count to 0: the caller sets
// the count it needs. New storage is zeroed (value-initialised) before the copy.
template <typename T> class VariableLengthArray
{
public:
    VariableLengthArray() = default;
    virtual ~VariableLengthArray() { delete[] mData; }
    VariableLengthArray(const VariableLengthArray&) = delete;
    VariableLengthArray& operator=(const VariableLengthArray&) = delete;

    bool Reserve(int32_t n)
    {
        if (n < 0) n = 0;
        if (n > INT32_MAX - 32) return false; // the capacity would not fit
        T* fresh = new (std::nothrow) T[static_cast<size_t>(n) + 32]();
        if (!fresh) return false;
        const int32_t keep = mCount < n + 32 ? mCount : n + 32;
        for (int32_t i = 0; i < keep; ++i) fresh[i] = mData[i];
        delete[] mData;
        mData = fresh;
        mCapacity = n + 32;
        mCount = 0;
        return true;
    }
    // Grows only when n exceeds the capacity (keeping the elements), then sets the count to n.
    bool Resize(int32_t n)
    {
        if (n < 0) n = 0;
        if (n > mCapacity)
        {
            const int32_t had = mCount;
            if (!Reserve(n)) return false;
            mCount = had;
        }
        mCount = n;
        return true;
    }
    // Frees the storage: capacity and count 0.
    void Release()
    {
        delete[] mData;
        mData = nullptr;
        mCapacity = 0;
        mCount = 0;
    }
    void SetCount(int32_t n) { mCount = n < 0 ? 0 : (n > mCapacity ? mCapacity : n); }
    // Exchanges storage, capacity and count with the other array.
    void Swap(VariableLengthArray& other)
    {
        std::swap(mData, other.mData);
        std::swap(mCapacity, other.mCapacity);
        std::swap(mCount, other.mCount);
    }

    T* Data() { return mData; }
    const T* Data() const { return mData; }
    int32_t Count() const { return mCount; }
    int32_t Capacity() const { return mCapacity; }
    T& operator[](int32_t i) { return mData[i]; }
    const T& operator[](int32_t i) const { return mData[i]; }

private:
    T* mData = nullptr;
    int32_t mCapacity = 0;
    int32_t mCount = 0;
};

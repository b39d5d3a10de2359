#pragma once
// Complex buffers and the in-place radix-2 FFT shared by the analysis and the synthesis.

#include <cmath>
#include <cstdint>

struct Complex
{
    double re;
    double im;
};

// The magnitude of a value as ToPolar gives it: sqrt(re^2 + im^2). Whoever needs only the
// magnitudes of a spectrum takes them from here and gets the same bits.
inline double PolarMagnitude(const Complex& c)
{
    return std::sqrt(c.re * c.re + c.im * c.im);
}

// Growable array of complex values. After ToPolar a value holds {magnitude, phase}.
class WdlFft
{
public:
    WdlFft() = default;
    virtual ~WdlFft();
    WdlFft(const WdlFft&) = delete;
    WdlFft& operator=(const WdlFft&) = delete;

    // A new count replaces the storage (2^28 values or more are refused: count 0,
    // returns false); in every case all n values are set to 0 afterwards.
    bool Resize(int32_t n);
    void ToPolar();   // (re, im) -> (sqrt(re^2 + im^2), atan2(im, re))
    void FromPolar(); // (magnitude, phase) -> (magnitude cos phase, magnitude sin phase)

    Complex* Data() { return mData; }
    const Complex* Data() const { return mData; }
    int32_t Count() const { return mCount; }

private:
    Complex* mData = nullptr;
    int32_t mCount = 0;
};

// The shared transform tables: 13 stages of rotation constants and the
// bit-reversal exchange list for the current size (at most 8192 points).
class FftTables
{
public:
    static constexpr int kMaxStages = 13;
    static constexpr int kMaxExchanges = 4046;

    FftTables();
    ~FftTables();
    FftTables(const FftTables&) = delete;
    FftTables& operator=(const FftTables&) = delete;

    // Fills the cosine and sine tables and prepares for 1024 points (the
    // constructor runs it). Set-up only: the first use allocates the shared
    // twiddle store.
    void Build();
    // Rebuilds the exchange list for n points; nothing when n is the current
    // size. A size that is not a power of two or exceeds 8192 prepares size 0,
    // for which Transform leaves the data alone. Audio thread, instance lock
    // held; allocates nothing.
    void Prepare(int32_t n);
    // In place, X[k] = sum x[j] e^(sign 2 pi i jk / n), no scaling; sign -1 forward, +1 inverse.
    // data must hold Size() values (any alignment; WdlFft storage is the fast
    // case). Audio thread, instance lock held; allocates nothing, keeps no state.
    void Transform(Complex* data, int sign) const;

    int32_t Size() const { return mSize; }
    int32_t StageCount() const { return mStageCount; }
    int32_t ExchangeCount() const { return mExchangeCount; }
    uint32_t Exchange(int32_t i) const { return mExchange[i]; }
    double CosineTable(int l) const { return mCos[l]; }
    double SineTable(int l) const { return mSin[l]; }

    // Instruction sets the transform can run on; every path gives the same
    // numbers bit for bit. The fastest one the processor has is chosen at
    // Build; tests select the others to compare them.
    enum class Path
    {
        kPlain, // scalar, straight from the definition
        kSse2,
        kAvx,
    };
    static Path BestPath();
    static bool PathAvailable(Path path);
    void SetPath(Path path); // falls back to the best available one
    Path ActivePath() const { return mPath; }

    struct Twiddles;

private:
    int32_t mSize = 0;
    int32_t mStageCount = 0;
    double mCos[kMaxStages] = {};
    double mSin[kMaxStages] = {};
    uint32_t mExchange[kMaxExchanges] = {};
    int32_t mExchangeCount = 0;
    // The exchange list's entries in the order the fast paths apply them.
    uint32_t mApplyOrder[kMaxExchanges] = {};
    // Running-rotation sequences of every stage (shared, read-only; null if
    // they could not be allocated, which leaves the plain path).
    const Twiddles* mTwiddles = nullptr;
    Path mPath = Path::kPlain;
};

// x - q pi with q = trunc(x / pi), moved one step away from zero when odd: [-pi, pi].
double PhaseWrap(double x);

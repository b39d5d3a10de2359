#pragma once
// Sample-rate conversion of one channel of a clip being loaded (libsoxr,
// linear phase, double-precision input and output). Built when a load is
// requested, fed by the load steps on the audio thread; never used while
// rendering.

#include <cstdint>

typedef struct soxr* soxr_t;

// Quality class, chosen by the file's bits per sample.
enum class ConverterQuality : int32_t
{
    Class16Bit, // 8 and 16 bits: stop band at least 136 dB down
    Class24Bit, // 24, 32 and 64 bits: stop band at least 180 dB down
};

class RateConverter
{
public:
    static constexpr int32_t kMaxInput = 1024;
    // Pass band ends at 98 % of the lower rate's Nyquist frequency (a 2 % transition band).
    static constexpr double kPassbandEnd = 0.98;
    // Largest rate ratio either way: a 1 kHz file at the top engine rate of
    // 384 kHz. Beyond it soxr's set-up and, when the rate drops, the tail drawn
    // out with zero blocks grow without bound (dropping 65536 times takes
    // seconds in one load step, 10^10 times never finishes its set-up); at 384
    // the set-up takes about a millisecond and a drop's tail some 20 ms.
    static constexpr double kMaxRatio = 384.0;

    // Everything is allocated here; IsValid() says whether that worked and the
    // rates were usable (positive, finite, ratio within kMaxRatio).
    RateConverter(double sourceRate, double destinationRate, ConverterQuality quality,
                  int32_t maxInput = kMaxInput);
    virtual ~RateConverter();
    RateConverter(const RateConverter&) = delete;
    RateConverter& operator=(const RateConverter&) = delete;

    bool IsValid() const { return mValid; }
    // Equal rates pass samples through unchanged.
    bool IsBypass() const { return mBypass; }
    // Guaranteed minimum stop-band attenuation of a quality class, in dB.
    static double StopbandAttenuationDb(ConverterQuality quality);

    // Converts count (at most maxInput) samples. Returns how many output samples
    // are now available at output, valid until the next call; -1 on failure.
    // The first output sample lines up with the first input sample: the filter's
    // delay is removed. Feeding zeros after the signal draws out its tail.
    int32_t Process(const double* input, int32_t count, const double*& output);

private:
    soxr_t mSoxr = nullptr;
    double* mOutput = nullptr;
    int32_t mOutputCapacity = 0;
    int32_t mMaxInput = 0;
    bool mBypass = false;
    bool mValid = false;
};

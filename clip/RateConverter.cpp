#include "clip/RateConverter.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <soxr.h>

namespace
{
// soxr's filters reject the stop band by about 6.02 dB per bit of precision;
// these precisions meet each class's minimum (138.5 dB and 180.6 dB).
double PrecisionBits(ConverterQuality quality)
{
    return quality == ConverterQuality::Class16Bit ? 23.0 : 30.0;
}
} // namespace

double RateConverter::StopbandAttenuationDb(ConverterQuality quality)
{
    return quality == ConverterQuality::Class16Bit ? 136.0 : 180.0;
}

RateConverter::RateConverter(double sourceRate, double destinationRate, ConverterQuality quality,
                             int32_t maxInput)
    : mMaxInput(maxInput)
{
    if (!(sourceRate > 0.0) || !(destinationRate > 0.0) || !std::isfinite(sourceRate) ||
        !std::isfinite(destinationRate) || maxInput < 1)
        return;

    const double ratio = destinationRate / sourceRate;
    if (!(ratio <= kMaxRatio && ratio >= 1.0 / kMaxRatio)) return;
    mBypass = sourceRate == destinationRate;
    // Room for one call's output: soxr takes all of an input block when the
    // output space covers the block at the conversion ratio.
    const double room = mBypass ? maxInput : std::ceil(maxInput * ratio) + 64.0;
    if (!(room < static_cast<double>(std::numeric_limits<int32_t>::max()))) return;
    mOutputCapacity = static_cast<int32_t>(room);
    mOutput = new (std::nothrow) double[static_cast<size_t>(mOutputCapacity)];
    if (!mOutput) return;
    if (mBypass)
    {
        mValid = true;
        return;
    }

    soxr_quality_spec_t settings = soxr_quality_spec(SOXR_32_BITQ | SOXR_LINEAR_PHASE, SOXR_ROLLOFF_SMALL);
    settings.precision = PrecisionBits(quality);
    settings.passband_end = kPassbandEnd;
    settings.stopband_begin = 1.0;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1); // no threads of its own
    soxr_error_t error = nullptr;
    mSoxr = soxr_create(sourceRate, destinationRate, 1, &error, &io, &settings, &runtime);
    mValid = mSoxr && !error;
}

RateConverter::~RateConverter()
{
    if (mSoxr) soxr_delete(mSoxr);
    delete[] mOutput;
}

int32_t RateConverter::Process(const double* input, int32_t count, const double*& output)
{
    output = mOutput;
    if (!mValid || count < 0 || count > mMaxInput) return -1;
    if (mBypass)
    {
        if (count > 0) std::memcpy(mOutput, input, static_cast<size_t>(count) * sizeof(double));
        return count;
    }
    // soxr reads a null input as the end of the stream; an empty block is not that.
    static const double kNothing = 0.0;
    if (!input) input = &kNothing;
    // soxr starts its output at the first input sample (it discards its own
    // filter delay), so nothing needs trimming here.
    size_t consumed = 0;
    size_t produced = 0;
    do
    {
        size_t used = 0;
        size_t made = 0;
        const soxr_error_t error =
            soxr_process(mSoxr, input + consumed, static_cast<size_t>(count) - consumed, &used,
                         mOutput + produced, static_cast<size_t>(mOutputCapacity) - produced, &made);
        if (error)
        {
            mValid = false;
            return -1;
        }
        consumed += used;
        produced += made;
        if (used == 0 && made == 0) break;
    } while (consumed < static_cast<size_t>(count) && produced < static_cast<size_t>(mOutputCapacity));
    if (consumed < static_cast<size_t>(count))
    {
        // Input left over with the output space full: cannot happen with the room above.
        mValid = false;
        return -1;
    }
    return static_cast<int32_t>(produced);
}

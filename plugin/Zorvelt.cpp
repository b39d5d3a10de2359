// The instance: construction, destruction, the framework hooks, the sample-rate
// change and the random generator.

#include "plugin/Zorvelt.h"

#include "analysis/FftBufferList.h"
#include "analysis/FramePool.h"
#include "analysis/PeakCache.h"
#include "analysis/SpectrographData.h"
#include "clip/ClipLoader.h"
#include "plugin/Parameters.h"

#include <algorithm>
#include <climits>
#include <cmath>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <xmmintrin.h>
#define ZORVELT_HAS_MXCSR 1
#endif

void* gZorveltModuleHandle = nullptr;

namespace
{

constexpr int FourCC(char a, char b, char c, char d)
{
    return (static_cast<int>(static_cast<unsigned char>(a)) << 24) |
           (static_cast<int>(static_cast<unsigned char>(b)) << 16) |
           (static_cast<int>(static_cast<unsigned char>(c)) << 8) | static_cast<int>(static_cast<unsigned char>(d));
}

// The processor's floating-point mode for one block: denormal results flushed to zero,
// denormal inputs read as zero, every exception masked, rounding to nearest. The
// caller's mode comes back when the guard goes.
class ScopedFloatMode
{
public:
    ScopedFloatMode()
    {
#ifdef ZORVELT_HAS_MXCSR
        constexpr unsigned kFlushToZero = 0x8000;
        constexpr unsigned kDenormalsAreZero = 0x0040;
        constexpr unsigned kAllExceptionMasks = 0x1F80;
        constexpr unsigned kRoundingMask = 0x6000; // 00 = to nearest
        mSaved = _mm_getcsr();
        _mm_setcsr((mSaved & ~kRoundingMask) | kFlushToZero | kDenormalsAreZero | kAllExceptionMasks);
#endif
    }
    ~ScopedFloatMode()
    {
#ifdef ZORVELT_HAS_MXCSR
        _mm_setcsr(mSaved);
#endif
    }
    ScopedFloatMode(const ScopedFloatMode&) = delete;
    ScopedFloatMode& operator=(const ScopedFloatMode&) = delete;

private:
    unsigned mSaved = 0;
};

} // namespace

Zorvelt::Zorvelt(IPlugInstanceInfo instanceInfo)
    : IPlugVST(instanceInfo, kHostParamCount, "1-1 2-2", kPresetCount, "Zorvelt", "", "Veldtrane", 0x00000505,
               FourCC('Z', 'v', 'l', 't'), FourCC('V', 'd', 't', 'n'), 0, false, true, true)
{
    AppendParams(kEditorParamCount);

    // Member defaults beyond the initialisers: the smoother and meter records at 44100,
    // the analysis containers and the arrays' first reservation.
    mMaxLevel.Set(6.0);
    mStartupRamp.Setup(0.5, mEngineRate);
    for (MeterFollower& meter : mMeters) meter.Setup(mEngineRate);
    mWaveformPeaks = std::make_unique<PeakCache>();
    mContourPeaks = std::make_unique<PeakCache>();
    mFramePool = std::make_unique<FramePool>();
    mFrameLists[0] = std::make_unique<FftBufferList>(mFramePool.get());
    mFrameLists[1] = std::make_unique<FftBufferList>(mFramePool.get());
    mSpectrograph = std::make_unique<SpectrographData>();
    for (VariableLengthArray<double>* array : {&mWorkMagnitude, &mWorkFrequency, &mWorkSummedMagnitude,
                                               &mWorkChosenFrequency, &mWorkLoudestMagnitude})
        array->Reserve(0);
    mEnvelope.Rebuild();

    mFftTables.Build();
    SetupFrames();

    DefineParameters();

    // The editor and its controls are attached here once the layout exists; until then
    // every control reference stays null and the reactions skip their control work.

    SetEngineRate(44100.0);

    for (int i = kPresetCount - 1; i >= 0; --i) LoadPreset(i);
}

Zorvelt::~Zorvelt()
{
    delete mJob.loader;
    // The spare frames go first; the lists then hand theirs to the pool, which deletes them.
    if (mFramePool)
        while (mFramePool->Trim(INT32_MAX) > 0)
        {
        }
}

void Zorvelt::OnReset()
{
    MutexLock lock(&mMutex);
    if (GetSampleRate() != mEngineRate) SetEngineRate(GetSampleRate());
}

void Zorvelt::OnParameterChange(int paramIdx)
{
    MutexLock lock(&mMutex);
    if (paramIdx < 0 || paramIdx >= kParamCount) return;
    const ParameterRow* row = mReactionTable[paramIdx];
    const IParam* param = GetParam(paramIdx);
    if (!row || !row->reaction || !param) return;
    (this->*(row->reaction))(*row, param->Value());
}

void Zorvelt::ProcessBlock(double** inputs, double** outputs, int nFrames)
{
    (void)inputs; // the declared input is never read
    ScopedFloatMode floatMode;

    UpdateHostPlaying();
    if (mRestoring)
    {
        mRestoring = false;
        RefreshTransportButtons();
    }

    if (!outputs || !outputs[0] || !outputs[1] || nFrames <= 0) return;
    std::fill(outputs[0], outputs[0] + nFrames, 0.0);
    std::fill(outputs[1], outputs[1] + nFrames, 0.0);

    if (mJob.busy)
    {
        RunJobStep();
        FinishJobStep(nFrames);
    }
    else
        RenderBlock(outputs[0], outputs[1], nFrames);
}

void Zorvelt::OnMidiMessage(const IMidiMsg* msg)
{
    if (!msg) return;
    switch (msg->StatusMsg())
    {
    case 0x8: // note off
    case 0x9: // note on
    case 0xB: // control change
        return;
    default:
        SendMidiMsg(msg);
        return;
    }
}

void Zorvelt::OnProcessingResumed()
{
    if (mBypassIndicator) mBypassIndicator->Hide(true);
}

void Zorvelt::OnProcessingStopped()
{
    if (!mBypassIndicator) return;
    mBypassIndicator->Hide(false);
    double value = mBypassIndicator->GetValue() + 0.2;
    if (value > 1.0) value = 0.0;
    mBypassIndicator->SetValueFromPlug(value);
}

void Zorvelt::OnFileDropped(const char* path)
{
    MutexLock lock(&mMutex);
    if (path) RequestLoad(path);
}

void Zorvelt::SetEngineRate(double rate)
{
    if (!(rate > 0.0)) return; // also a NaN

    mEngineRate = rate;
    mSamplePeriod = 1.0 / rate;

    mStartupRamp.Setup(mStartupRamp.time, rate);
    mStartupRamp.Setup(0.05, rate);

    const double interval = std::trunc(0.1 * rate);
    mDisplayInterval = interval < static_cast<double>(INT32_MAX) ? static_cast<int32_t>(interval) : INT32_MAX;
    mDisplayCountdown = mDisplayInterval;

    SetSpectrographDisplayRate(rate);

    for (MeterFollower& meter : mMeters) meter.Setup(rate);
}

uint32_t Zorvelt::RandomNext()
{
    mRandomZ = 36969u * (mRandomZ & 0xFFFFu) + (mRandomZ >> 16);
    mRandomW = 18000u * (mRandomW & 0xFFFFu) + (mRandomW >> 16);
    return (mRandomZ << 16) + mRandomW;
}

double Zorvelt::RandomUniform()
{
    constexpr double kScale = 1.0 / 4294967295.0; // the double nearest to 1 / (2^32 - 1)
    return static_cast<double>(RandomNext()) * kScale;
}

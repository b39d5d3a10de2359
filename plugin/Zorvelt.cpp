// The instance: construction, the framework hooks, the sample-rate change, and the
// render path and the job steps as the process hook runs them.

#include "plugin/Zorvelt.h"

#include "editor/EditorLayout.h"
#include "plugin/Parameters.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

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
           (static_cast<int>(static_cast<unsigned char>(c)) << 8) |
           static_cast<int>(static_cast<unsigned char>(d));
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

    // Member defaults beyond the initialisers: the level's top, the envelope's nodes, the
    // frame and buffer set-up of both components.
    mMaxLevel.Set(6.0);
    mEnvelope.Rebuild();
    SetupFrames();

    DefineParameters();

    BuildEditor(*this);
    // The views start at the instance's zoom and scroll (0 and 0: the whole clip), so the
    // editor draws right even before the first reaction pass.
    ApplyZoomToViews();
    ApplyScrollToViews();

    SetEngineRate(44100.0);

    for (int i = kPresetCount - 1; i >= 0; --i) LoadPreset(i);
}

Zorvelt::~Zorvelt() = default;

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

    if (mAnalysis.Busy())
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
    if (mControls.bypassIndicator) mControls.bypassIndicator->Hide(true);
}

void Zorvelt::OnProcessingStopped()
{
    if (!mControls.bypassIndicator) return;
    mControls.bypassIndicator->Hide(false);
    double value = mControls.bypassIndicator->GetValue() + 0.2;
    if (value > 1.0) value = 0.0;
    mControls.bypassIndicator->SetValueFromPlug(value);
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

    mRenderer.SetEngineRate(rate);
    SetSpectrographDisplayRate(rate);
}

const ParameterRow* Zorvelt::ReactionRow(int paramIdx) const
{
    return paramIdx >= 0 && paramIdx < kParamCount ? mReactionTable[paramIdx] : nullptr;
}

// ---- render path ----

void Zorvelt::SetupFrames()
{
    mAnalysis.Setup();
    mRenderer.Setup();
}

void Zorvelt::RenderBlock(double* out0, double* out1, int n)
{
    if (!out0 || !out1 || n <= 0) return;
    mSettings.hopMs = HopMilliseconds(GetSampleRate(), mEngineRate);

    // The envelope gain at the position while playing, one value per block; 1 otherwise.
    double envelopeGain = 1.0;

    const AudioFile& clip = mAnalysis.CurrentClip();
    if (std::trunc(clip.length) > 0.0)
    {
        // Spare frames go back to the heap a few at a time.
        constexpr int32_t kPoolTrimPerBlock = 10;
        mAnalysis.TrimPool(kPoolTrimPerBlock);

        // A host that has just started releases the play latch; any change refreshes the buttons.
        if (mTransport.hostPlaying != mTransport.hostPlayingBefore)
        {
            if (mTransport.hostPlaying)
            {
                mTransport.play = false;
                ApplyTransportRule();
            }
            RefreshTransportButtons();
        }

        if (mAudition)
        {
            // Raw clip samples; leaving audition mode when the clip end was reached.
            if (!mRenderer.RenderAudition(clip, out0, out1, n)) LeaveAuditionMode();
        }
        else if (mTransport.state == kPlaying)
        {
            // Synthesised hops, the mono copy and the envelope gain at the position.
            mRenderer.RenderHops(mAnalysis.View(), mSettings, mRandom, out0, out1, n);
            if (clip.channelCount == 1) std::memcpy(out1, out0, sizeof(double) * static_cast<size_t>(n));
            const int32_t frames = mAnalysis.FrameCount();
            if (frames > 0) envelopeGain = mEnvelope.Evaluate(mRenderer.Position() / frames, mEnvelopeCache);
        }
        // Paused or stopped: silence, position and hop state held.
    }

    // Gain and meters, per sample: the start-up ramp advances once per sample (also on the
    // zeros of a stopped block), so its fade lasts 50 ms whatever the block size.
    mRenderer.ApplyGainAndMeters(out0, out1, n, mOutputGain, envelopeGain);

    // Position marker and rate needle, every display interval.
    if (mRenderer.DisplayDue(n))
    {
        UpdatePositionMarker();
        const double needle = mRenderer.UpdateRateNeedle(mExtremeRange);
        if (mControls.rateNeedle) mControls.rateNeedle->SetValueFromPlug(needle);
    }

    // Meter readings, every meter interval.
    if (mRenderer.MeterDue(n))
    {
        mRenderer.UpdateMeterReadings();
        if (mControls.meterLeft) mControls.meterLeft->SetValueFromPlug(mRenderer.MeterReadingValue(0));
        if (mControls.meterRight) mControls.meterRight->SetValueFromPlug(mRenderer.MeterReadingValue(1));
    }
}

void Zorvelt::ResetPhases()
{
    mRenderer.ResetPhases(mAnalysis.View());
}

void Zorvelt::ResetAfterJob()
{
    mRenderer.ResetAfterJob(mAnalysis.View(), mSettings.region.startFrame);
}

void Zorvelt::UpdatePositionMarker()
{
    const double denominator =
        mAudition ? std::trunc(mAnalysis.CurrentClip().length) : mAnalysis.FrameCount();
    mRenderer.UpdatePositionFraction(denominator);
    ReportPlayPositionToDisplay(mRenderer.Position(), denominator);
}

// ---- the analysis job ----

void Zorvelt::RequestLoad(const char* path)
{
    if (!path || !*path) return;
    MutexLock lock(&mMutex); // callers hold it already; re-entrant
    mAnalysis.Request(path, mEngineRate);
}

void Zorvelt::RunJobStep()
{
    const unsigned events = mAnalysis.RunStep();
    if (events & kJobClipSwitched)
    {
        const AudioFile& clip = mAnalysis.CurrentClip();
        try
        {
            mFilePath = clip.path.Get();
        }
        catch (...)
        {
            mFilePath.clear(); // no memory for the text: the state then names no file
        }
        if (mControls.fileNameReadout)
            mControls.fileNameReadout->SetTextFromPlug(FileNameLabel(clip.path.Get()).text);
        mRenderer.ResetForNewClip();
        ClearContourDisplay();
        HandOverSpectrograph(); // the empty list and data: the display goes black
    }
    if (events & kJobRegionStale) ComputeRegionIndices();
    if (events & kJobPeaksReady) AttachWaveformPeaks();
    if (events & kJobContourReady) ShowContourOnDisplay();
    if (events & kJobSpectrographReady)
    {
        HandOverSpectrograph(); // brings the display's bin-to-row map up to date
        MarkSpectrographDirty();
    }
}

void Zorvelt::FinishJobStep(int nFrames)
{
    if (mAnalysis.Busy())
    {
        if (!mRenderer.DisplayDue(nFrames > 0 ? nFrames : 0)) return;
        const double progress = mAnalysis.UpdateOverallProgress();
        if (mControls.progressBar)
        {
            mControls.progressBar->Hide(false);
            mControls.progressBar->SetValueFromPlug(progress);
        }
        MarkSpectrographDirty(); // the picture grows on screen during the frame stage
        return;
    }
    // The job ended in this very call; rendering starts with the next one.
    if (mControls.progressBar) mControls.progressBar->Hide(true);
    ResetAfterJob();
    mRenderer.SetPosition(mSettings.region.startFrame);
}

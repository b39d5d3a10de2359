// The instance: construction, the framework hooks, the sample-rate change, and the
// render path and the job steps as the process hook runs them.

#include "plugin/Zorvelt.h"

#include "engine/FloatMode.h"
#include "plugin/Parameters.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace
{

constexpr int FourCC(char a, char b, char c, char d)
{
    return (static_cast<int>(static_cast<unsigned char>(a)) << 24) |
           (static_cast<int>(static_cast<unsigned char>(b)) << 16) |
           (static_cast<int>(static_cast<unsigned char>(c)) << 8) |
           static_cast<int>(static_cast<unsigned char>(d));
}

} // namespace

Zorvelt::Zorvelt(EditorFactory editorFactory)
    : IPlugBase(kHostParamCount, "1-1 2-2", kPresetCount, "Zorvelt", "", "Veldtrane", 0x00000505,
                FourCC('Z', 'v', 'l', 't'), FourCC('V', 'd', 't', 'n'), 0, false, true, true)
{
    AppendParams(kEditorParamCount);

    // Member defaults beyond the initialisers: the level's top, the envelope's nodes, the
    // frame and buffer set-up of both components.
    mMaxLevel.Set(6.0);
    mEnvelope.Rebuild();
    SetupFrames();
    mAnalysis.SetObserver(this);

    DefineParameters();

    if (editorFactory) mEditor = editorFactory(*this);
    // The views start at the instance's zoom and scroll (0 and 0: the whole clip), so the
    // editor draws right even before the first reaction pass.
    if (mEditor)
    {
        mEditor->ShowZoom(mZoom);
        mEditor->ShowScroll(mScroll);
    }

    SetEngineRate(44100.0);

    for (int i = kPresetCount - 1; i >= 0; --i) LoadPreset(i);
}

Zorvelt::~Zorvelt()
{
    // The worker tells the editor of its steps: it stops before anything it reaches goes.
    mAnalysis.StopWorker();
}

void Zorvelt::OnReset()
{
    MutexLock lock(&mMutex);
    if (GetSampleRate() != mEngineRate) SetEngineRate(GetSampleRate());
    UpdateFrameCapacity(); // the hop's duration follows the host's rate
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
        ProcessJob(nFrames);
        return;
    }
    RenderBlock(outputs[0], outputs[1], nFrames);
    LimitOutput(outputs[0], nFrames);
    LimitOutput(outputs[1], nFrames);
}

// No sample leaves the plug-in non-finite or beyond kOutputLimit: a host's mix bus turns
// an infinite sample into NaN and can go silent for good. A file of huge (finite) samples
// renders huge values; ordinary material never comes near the limit and is untouched.
void Zorvelt::LimitOutput(double* samples, int n)
{
    for (int i = 0; i < n; ++i)
    {
        const double v = samples[i];
        if (v >= -kOutputLimit && v <= kOutputLimit) continue;
        samples[i] = std::isnan(v) ? 0.0 : (v > 0.0 ? kOutputLimit : -kOutputLimit);
    }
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
    if (mEditor) mEditor->ShowProcessing(true);
}

void Zorvelt::OnProcessingStopped()
{
    if (mEditor) mEditor->ShowProcessing(false);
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
    UpdateFrameCapacity();
    if (mEditor) mEditor->SetSampleRate(rate);
}

void Zorvelt::UpdateFrameCapacity()
{
    mAnalysis.SetFrameCapacity(FrameSourceCapacity(HopMilliseconds(GetSampleRate(), mEngineRate)));
}

const ParameterRow* Zorvelt::ReactionRow(int paramIdx) const
{
    return paramIdx >= 0 && paramIdx < kParamCount ? mReactionTable[paramIdx] : nullptr;
}

// ---- render path ----

void Zorvelt::SetupFrames()
{
    // The sizes are the engine's constants: a job that runs keeps its own set-up.
    if (!mAnalysis.Busy()) mAnalysis.Setup();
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
        if (mEditor) mEditor->ShowRateNeedle(needle);
    }

    // Meter readings, every meter interval.
    if (mRenderer.MeterDue(n))
    {
        mRenderer.UpdateMeterReadings();
        if (mEditor) mEditor->ShowMeterLevels(mRenderer.MeterReadingValue(0), mRenderer.MeterReadingValue(1));
    }
}

void Zorvelt::ResetPhases()
{
    // While a job runs its worker owns the frames; the job's end resets the phases.
    if (mAnalysis.Busy()) return;
    mRenderer.ResetPhases(mAnalysis.View());
}

void Zorvelt::ResetAfterJob()
{
    mRenderer.ResetAfterJob(mAnalysis.View(), mSettings.region.startFrame);
}

void Zorvelt::UpdatePositionMarker()
{
    const double denominator = mAudition ? mAnalysis.ClipLength() : mAnalysis.FrameCount();
    mRenderer.UpdatePositionFraction(denominator);
    if (mEditor) mEditor->ShowPlayPosition(mRenderer.Position(), denominator);
}

// ---- the analysis job ----

void Zorvelt::RequestLoad(const char* path)
{
    if (!path || !*path) return;
    MutexLock lock(&mMutex); // callers hold it already; re-entrant
    {
        std::lock_guard<std::mutex> pathLock(mFilePathLock);
        mJobPathGeneration = mPathGeneration;
    }
    mAnalysis.Request(path, mEngineRate);
}

std::string Zorvelt::FilePath() const
{
    std::lock_guard<std::mutex> lock(mFilePathLock);
    return mFilePath;
}

void Zorvelt::OnJobStep(unsigned events)
{
    if (events & kJobClipSwitched)
    {
        const AudioFile& clip = mAnalysis.CurrentClip();
        {
            // The state names the clip that plays, unless a restore named another since
            // the request.
            std::lock_guard<std::mutex> lock(mFilePathLock);
            if (mJobPathGeneration == mPathGeneration)
            {
                try
                {
                    mFilePath = clip.path.Get();
                }
                catch (...)
                {
                    mFilePath.clear(); // no memory for the text: the state then names no file
                }
            }
        }
        if (mEditor)
        {
            mEditor->ShowFileName(FileNameLabel(clip.path.Get()).text);
            mEditor->RedrawContour();
        }
        HandOverSpectrograph(); // the empty list and data: the display goes black
    }
    if (!mEditor) return;
    // Said where the file's name goes; the state keeps the path it had.
    if (events & kJobOutOfMemory) mEditor->ShowFileName(kNoMemoryForFile);
    if (events & kJobPeaksReady) mEditor->ShowWaveformPeaks(mAnalysis.WaveformPeaks());
    if (events & kJobContourReady) mEditor->ShowContourPeaks(mAnalysis.ContourPeaks());
    if (events & kJobSpectrographReady)
    {
        HandOverSpectrograph(); // brings the display's bin-to-row map up to date
        mEditor->RedrawSpectrograph();
    }
}

void Zorvelt::FollowUpSwitch(unsigned events)
{
    if (events & kJobClipSwitched) mRenderer.ResetForNewClip();
}

void Zorvelt::ApplyContourScale()
{
    const IParam* scale = GetParam(kTrScale);
    if (!scale) return;
    if (TransientContour::ExponentFromScale(scale->Value()) == mAnalysis.Contour().Exponent()) return;
    mAnalysis.AdjustContour(scale->Value());
    if (mEditor) mEditor->ShowContourPeaks(mAnalysis.ContourPeaks());
}

void Zorvelt::ProcessJob(int nFrames)
{
    // An export waits for the job, so that what it renders does not depend on the
    // machine's speed or the block size; a live host never waits.
    if (!mAnalysis.WorkDone() && IsRenderingOffline()) mAnalysis.WaitForWork();
    if (mAnalysis.WorkDone())
    {
        EndJob();
        return;
    }
    if (!mRenderer.DisplayDue(nFrames > 0 ? nFrames : 0)) return;
    const double progress = mAnalysis.UpdateOverallProgress();
    if (mEditor)
    {
        mEditor->ShowProgress(true, progress);
        mEditor->RedrawSpectrograph(); // the picture grows on screen during the frame stage
    }
}

void Zorvelt::EndJob()
{
    FollowUpSwitch(mAnalysis.FinishJob());
    ComputeRegionIndices();
    ApplyContourScale();
    // Rendering starts with the next call.
    if (mEditor) mEditor->ShowProgress(false, 0.0);
    ResetAfterJob();
    mRenderer.SetPosition(mSettings.region.startFrame);
}

void Zorvelt::HandOverSpectrograph()
{
    if (mEditor) mEditor->ShowSpectrograph(mAnalysis.Spectrograph());
}

// ---- the editor's reports ----

void Zorvelt::EditorChoseFile(const std::string& path, double normalizedValue)
{
    MutexLock lock(&mMutex);
    try
    {
        mEditorReport.file = path;
    }
    catch (...)
    {
        return; // no memory for the path: nothing is loaded
    }
    mEditorReport.fileChosen = true;
    SetParameterFromGUI(kFileLoad, normalizedValue);
}

void Zorvelt::EditorMovedEnvelope(const double nodes[8], double normalizedValue)
{
    MutexLock lock(&mMutex);
    std::copy(nodes, nodes + 8, mEditorReport.envelope);
    mEditorReport.envelopeMoved = true;
    SetParameterFromGUI(kVolumeEnvelope, normalizedValue);
}

void Zorvelt::EditorSelectedRegion(double start, double end, double normalizedValue)
{
    MutexLock lock(&mMutex);
    mEditorReport.selectionStart = start;
    mEditorReport.selectionEnd = end;
    mEditorReport.selected = true;
    SetParameterFromGUI(kSelect, normalizedValue);
}

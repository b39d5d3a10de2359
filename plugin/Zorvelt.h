#pragma once
// The plug-in instance: one object per instance the host creates. It owns the
// clips, the analysis results, the render state and the parameter reactions;
// the framework base owns the parameters, the presets and the editor.
// Every hook and reaction runs under the instance lock (the framework's).

#include "analysis/FrameAnalysis.h"
#include "analysis/TransientContour.h"
#include "clip/SampleBlocks.h"
#include "engine/Containers.h"
#include "engine/Envelope.h"
#include "engine/Fft.h"
#include "engine/Smoothers.h"
#include "engine/Synthesis.h"
#include "engine/Window.h"
#include "host/IControl.h"
#include "host/IPlugVST.h"

#include <cstdint>
#include <memory>
#include <string>

class ClipLoader;
class FftBufferList;
class FramePool;
class PeakCache;
class SpectrographData;
class WaveformDisplay;
class SpectrographDisplay;
class RegionSelector;
class VolumeEnvelopeControl;
class WaveformNavigator;
struct ParameterRow;

// Engine constants: analysis size, hop, top bin, overlap factor.
constexpr int32_t kAnalysisSize = 4096;
constexpr int32_t kHop = 1024;
constexpr int32_t kTopBin = kAnalysisSize / 2;
constexpr int32_t kOverlapFactor = kAnalysisSize / kHop;
constexpr int32_t kHostParamCount = 52;
constexpr int32_t kEditorParamCount = 19;
constexpr int32_t kParamCount = kHostParamCount + kEditorParamCount;
constexpr int32_t kPresetCount = 6;

// Parameter indices (placeholders keep their numbers so the others stay fixed).
enum EParam : int32_t
{
    kLevel = 0,
    kFftSize = 2,
    kRateTran = 3,
    kRateNom = 4,
    kRateSame = 5,
    kRateXtrm = 6,
    kBlurTran = 7,
    kBlurNom = 8,
    kBlurSame = 9,
    kRegionStart = 11,
    kRegionEnd = 12,
    kDir = 13,
    kAudition = 14,
    kTrScale = 15,
    kPitch = 16,
    kWander = 17,
    kBlurPure = 18,
    kMeters = 19,
    kWStay = 20,
    kWPref = 21,
    kHEnab1 = 22,
    kHEnab2 = 23,
    kHEnab3 = 24,
    kHGain1 = 28,
    kHGain2 = 29,
    kHGain3 = 30,
    kPlay = 31,
    kStop = 32,
    kPause = 33,
    kPosBegin = 34,
    kPosEnd = 35,
    kPosRand = 36,
    kHostSync = 37,
    kSemiton = 38,
    kWEnab = 39,
    kFwd = 40,
    kRev = 41,
    kFwdRev = 42,
    kFileLoad = 52,
    kVolumeEnvelope = 53,
    kZoom = 54,
    kScroll = 55,
    kZoomIn = 56,
    kZoomOut = 57,
    kSelect = 58,
    kTooltips = 59,
};

// Transport state: 0 playing, 1 paused, 2 stopped.
enum ETransportState : int32_t
{
    kPlaying = 0,
    kPaused = 1,
    kStopped = 2,
};

struct TransportRecord
{
    bool hostSync = false;
    bool hostPlaying = false;
    bool hostPlayingBefore = false;
    bool pause = false;
    bool play = false;
    int32_t state = kStopped;
};

struct Voice
{
    bool enabled = false;
    double ratio = 0.0;
    double level = 1.0;
};

// Bound of one pass of a job step over the clip, in channel-0 samples: the waveform
// peaks, the previous clip's samples given back after the switch; the passes over frames
// (the contour's three, the previous clip's frames given back) take one frame per hop of
// it, 256. Clips of up to about 6 s at 44.1 kHz run each pass in one step.
constexpr int32_t kJobPassSamples = 1 << 18;

// The most one bounded pass did in the last job step, in channel-0 samples and frames.
struct JobWork
{
    int32_t samples = 0;
    int32_t frames = 0;
};

// One stage of the analysis job.
struct JobStage
{
    double weight = 0.0;
    double progress = 0.0;
    bool done = false;
};

struct JobRecord
{
    bool busy = false;
    JobStage load{0.15};
    JobStage frames{0.8};
    JobStage contour{0.04};
    JobStage peaks{0.005};
    JobStage spectrograph{0.005};
    ClipLoader* loader = nullptr; // owned by the instance (deleted at the next request and with it)
    AudioFile* target = nullptr;
    double overallProgress = 0.0;
    int32_t passSamples = kJobPassSamples; // tests lower it to run long-clip paths on short clips
    int32_t peakSamples = -1;              // channel-0 samples the peak stage has summarised; -1 before it
    bool contourBegun = false;
    JobWork work; // of the last step
};

// Module handle of the plug-in binary, stored by the module entry; the editor loads
// its image resources through it. Null on builds without one.
extern void* gZorveltModuleHandle;

class Zorvelt : public IPlugVST
{
public:
    explicit Zorvelt(IPlugInstanceInfo instanceInfo);
    ~Zorvelt() override;

    // ---- framework hooks ----
    void OnReset() override;
    void OnParameterChange(int paramIdx) override;
    void ProcessBlock(double** inputs, double** outputs, int nFrames) override;
    void OnMidiMessage(const IMidiMsg* msg) override;
    bool SerializeState(ByteChunk* chunk) override;
    int UnserializeState(ByteChunk* chunk, int startPos) override;
    void OnProcessingResumed() override;
    void OnProcessingStopped() override;
    void OnFileDropped(const char* path) override;
    // Our own host's play report (plugin/PlayReport.h); 0 for every other vendor query.
    intptr_t OnVendorSpecific(int32_t index, intptr_t value, void* ptr, float opt) override;

    // ---- instance operations ----
    void SetEngineRate(double rate);
    // Uniform variate in [0, 1], both ends possible (multiply-with-carry generator).
    double RandomUniform();
    uint32_t RandomNext();

    // Parameter reactions are member functions bound to the rows of the parameter table,
    // called by OnParameterChange with the row and the parameter's real value.
    using Reaction = void (Zorvelt::*)(const ParameterRow& row, double value);

    // Defines every parameter from the table and fills the reaction table (construction).
    void DefineParameters();

    void ReactLevel(const ParameterRow& row, double value);
    void ReactFftSize(const ParameterRow& row, double value);
    void ReactRateTran(const ParameterRow& row, double value);
    void ReactRateNom(const ParameterRow& row, double value);
    void ReactRateSame(const ParameterRow& row, double value);
    void ReactRateXtrm(const ParameterRow& row, double value);
    void ReactBlurAmount(const ParameterRow& row, double value);
    void ReactBlurSame(const ParameterRow& row, double value);
    void ReactBlurPure(const ParameterRow& row, double value);
    void ReactDir(const ParameterRow& row, double value);
    void ReactDirectionButton(const ParameterRow& row, double value); // "Fwd", "Rev", "FwdRev"
    void ReactTrScale(const ParameterRow& row, double value);
    void ReactPitch(const ParameterRow& row, double value);
    void ReactSemiton(const ParameterRow& row, double value);
    void ReactVoiceEnable(const ParameterRow& row, double value);
    void ReactVoiceGain(const ParameterRow& row, double value);
    void ReactWander(const ParameterRow& row, double value);
    void ReactWanderStay(const ParameterRow& row, double value);
    void ReactWanderPref(const ParameterRow& row, double value);
    void ReactWanderEnable(const ParameterRow& row, double value);
    void ReactMeters(const ParameterRow& row, double value);
    void ReactTooltips(const ParameterRow& row, double value);
    void ReactFileLoad(const ParameterRow& row, double value);
    void ReactVolumeEnvelope(const ParameterRow& row, double value);
    void ReactZoom(const ParameterRow& row, double value);
    void ReactZoomIn(const ParameterRow& row, double value);
    void ReactZoomOut(const ParameterRow& row, double value);
    void ReactScroll(const ParameterRow& row, double value);
    void ReactSelect(const ParameterRow& row, double value);
    // Transport reactions.
    void ReactPlay(const ParameterRow& row, double value);
    void ReactStop(const ParameterRow& row, double value);
    void ReactPause(const ParameterRow& row, double value);
    void ReactHostSync(const ParameterRow& row, double value);
    void ReactPosBegin(const ParameterRow& row, double value);
    void ReactPosEnd(const ParameterRow& row, double value);
    void ReactPosRand(const ParameterRow& row, double value);
    void ReactAudition(const ParameterRow& row, double value);

    // Derived members and readouts shared by several reactions.
    void UpdateRates();
    void UpdateBlur();
    void UpdatePitch();
    void UpdateDirectionButtons();
    // Largest zoom at which one channel-0 frame spans about 32 pixels; 1 without frames.
    double MaxZoom() const;
    void ApplyZoom();
    void ApplyScroll();

    // Transport (state rule, host update, buttons).
    void ApplyTransportRule();
    // ProcessBlock, every block: host playing before / now, then the state rule.
    void UpdateHostPlaying();
    void RefreshTransportButtons();
    void LeaveAuditionMode();
    void UpdatePositionMarker();

    // Editor seams: what the reactions need from the program's own controls. Each does
    // nothing (or reports false) while the control it reads or writes does not exist.
    bool ReadEnvelopeControlNodes(double nodes[8]) const;
    bool ReadRegionSelection(double& start, double& end) const;
    void ApplyZoomToViews();   // SetZoom on the three views, views / navigator / selector dirty
    void ApplyScrollToViews(); // SetScroll on the three views, navigator / selector dirty
    void SetSpectrographDisplayRate(double rate);
    // Points the "Transient Contour" display at the contour peak cache and marks it dirty.
    void ShowContourOnDisplay();

    // Render path.
    void SetupFrames();
    void RenderBlock(double* out0, double* out1, int n);
    void AdvanceFrame();
    void ResetPhases();
    void ResetAfterJob();
    void SynthesizeFrame(FftBufferList& frames, int32_t i, int32_t j, double* phaseAccumulator,
                         double* overlapAdd, double* outputHop);

    // Loading and the analysis job.
    void RequestLoad(const char* path);
    void RunJobStep();
    // Process hook right after a job step: the progress bar every display interval while
    // busy; in the call in which the job ended, the job end (bar hidden, render reset).
    void FinishJobStep(int nFrames);
    void ApplyRegion();

    // ---- state (public for the tests; all touched under the instance lock) ----
    double mEngineRate = 44100.0;
    double mSamplePeriod = 1.0 / 44100.0;
    bool mRestoring = false;
    TransportRecord mTransport;
    uint32_t mRandomZ = 0xFFFFEDCB;
    uint32_t mRandomW = 0x00001234;
    double mOutputGain = 0.0;
    OnePoleRamp mStartupRamp;
    DecibelGain mMaxLevel;
    double mPitchValue = 0.0;
    bool mSemitones = false;
    MeterFollower mMeters[2];
    int32_t mDisplayInterval = 32;
    int32_t mDisplayCountdown = 32;
    int32_t mMeterInterval = 32;
    int32_t mMeterCountdown = 32;
    AudioFile mClips[2];
    int32_t mCurrentClip = 0;
    int32_t mClipLength = 0;
    std::string mFilePath;
    std::unique_ptr<PeakCache> mWaveformPeaks;
    std::unique_ptr<PeakCache> mContourPeaks;
    JobRecord mJob;
    double mPlayPosition = 0.0;
    double mCurrentRate = 1.0;
    double mTransientRate = 1.0;
    double mNominalRate = 1.0;
    bool mTransientRateDisabled = false;
    bool mExtremeRange = false;
    int32_t mDirection = 0;
    bool mAudition = false;
    double mWanderFactor = 0.0;
    double mWanderTime = 0.0;
    int32_t mWanderCounter = 0;
    double mWanderPreference = 0.5;
    bool mWanderEnabled = false;
    bool mBlurPure = false;
    FftTables mFftTables;

    // Region in analysis frames and in samples.
    int32_t mRegionStartFrame = 0;
    int32_t mRegionEndFrame = 0;
    int32_t mRegionStartSample = 0;
    int32_t mRegionEndSample = 0;

    VolumeEnvelopeModel mEnvelope;
    int32_t mEnvelopeCache = 0;

    // Analysis data: per-channel frame lists sharing one pool, per-channel analysis input
    // and previous phases, the spectrograph columns and cursor, the transform buffer, the
    // raw and shaped transient contour with its exponent.
    std::unique_ptr<FramePool> mFramePool;
    std::unique_ptr<FftBufferList> mFrameLists[2];
    ChannelAnalysisState mAnalysisState[2];
    std::unique_ptr<SpectrographData> mSpectrograph;
    int32_t mSpectrographCursor = 0;
    WdlFft mAnalysisTransform;
    TransientContour mContour;

    // Render state: frame index and fraction, contour value, travel direction, hop read index,
    // per-channel hop / overlap-add / phase buffers, shared synthesis work storage, windows.
    int32_t mFrameIndex = 0;
    double mFrameFraction = 0.0;
    double mContourValue = 0.0;
    int32_t mTravelDirection = 0;
    int32_t mHopReadIndex = kAnalysisSize - kHop;
    ResizableBuffer mOutputHop[2];
    ResizableBuffer mOverlapAdd[2];
    ResizableBuffer mPhaseAccumulator[2];
    VariableLengthArray<double> mWorkMagnitude;
    VariableLengthArray<double> mWorkFrequency;
    VariableLengthArray<double> mWorkSummedMagnitude;
    VariableLengthArray<double> mWorkChosenFrequency;
    VariableLengthArray<double> mWorkLoudestMagnitude;
    WdlFft mSynthesisSpectrum;
    WdlFft mInverseTransform;
    Window mAnalysisWindow;
    Window mSynthesisWindow;
    double mBinWidth = 44100.0 / kAnalysisSize;
    double mInverseBinWidth = kAnalysisSize / 44100.0;
    // Synthesis scratch (the voices' source-bin maps, the random draws of one hop), and
    // the play cursor fraction, rate needle value and meter readings last sent to the editor.
    SynthesisScratch mSynthesisScratch;
    double mPositionFraction = 0.0;
    double mRateNeedleValue = 0.0;
    double mMeterReadings[2] = {0.0, 0.0};

    double mBlurNominal = 10.0;
    double mBlurTransient = 10.0;
    bool mBlurSame = false;
    Voice mVoices[3];

    // Control references (not owned; null until the editor layout fills them, and every
    // user checks for null).
    ITextControl* mLevelReadout = nullptr;
    IControl* mMeterLeft = nullptr;
    IControl* mMeterRight = nullptr;
    IFileSelectorControl* mFileSelector = nullptr;
    IControl* mAuditionSwitch = nullptr;
    WaveformDisplay* mWaveformDisplay = nullptr;
    RegionSelector* mRegionSelector = nullptr;
    VolumeEnvelopeControl* mEnvelopeControl = nullptr;
    ITextControl* mFileNameReadout = nullptr;
    IControl* mProgressBar = nullptr;
    WaveformDisplay* mContourDisplay = nullptr;
    IControl* mContourKnob = nullptr;
    SpectrographDisplay* mSpectrographDisplay = nullptr;
    ITextControl* mRateNominalReadout = nullptr;
    IControl* mRateTransientFader = nullptr;
    ITextControl* mRateTransientReadout = nullptr;
    IControl* mRateNeedle = nullptr;
    IControl* mPureSwitch = nullptr;
    IControl* mBlurNominalFader = nullptr;
    ITextControl* mBlurNominalReadout = nullptr;
    IControl* mBlurTransientFader = nullptr;
    ITextControl* mBlurTransientReadout = nullptr;
    IControl* mVaryBlurSwitch = nullptr;
    ITextControl* mPitchReadout = nullptr;
    IControl* mPlaySwitch = nullptr;
    IControl* mPauseSwitch = nullptr;
    IControl* mReverseSwitch = nullptr;
    IControl* mForwardReverseSwitch = nullptr;
    IControl* mForwardSwitch = nullptr;
    WaveformNavigator* mNavigator = nullptr;
    IControl* mZoomKnob = nullptr;
    IControl* mBypassIndicator = nullptr;

    bool mShowMeters = false;
    double mZoom = 0.0;
    double mScroll = 0.0;

    // Reaction table: the row bound to each parameter index, or null.
    const ParameterRow* mReactionTable[kParamCount] = {};
};

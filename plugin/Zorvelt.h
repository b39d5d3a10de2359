#pragma once
// The plug-in instance: one object per instance the host creates. It holds the two
// components, the analysis job (clips, frame source, contour, displays' data) and the renderer
// (render state), and wires them to the parameter reactions, the transport, the state
// chunk and its editor, which it reaches only through EditorView; the framework base owns
// the parameters, the presets and the editor's framework object. It knows no plug-in
// format: a binding (host/vst2/ ...) owns it and drives its hooks. Every hook and reaction
// runs under the instance lock (the framework's).

#include "analysis/AnalysisJob.h"
#include "contract/ParameterIds.h"
#include "engine/EngineSizes.h"
#include "engine/Envelope.h"
#include "engine/Random.h"
#include "engine/Renderer.h"
#include "engine/Smoothers.h"
#include "host/IPlugBase.h"
#include "plugin/EditorView.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

struct ParameterRow;
struct PlayReport;
struct EditorPicture;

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

// The state rule: paused while "Pause" is on, else playing while the play latch is set or
// a synced host plays, else stopped.
inline int32_t TransportState(const TransportRecord& t)
{
    if (t.pause) return kPaused;
    if (t.play || (t.hostSync && t.hostPlaying)) return kPlaying;
    return kStopped;
}

class Zorvelt;

// The largest output sample's magnitude: 60 dB over full scale.
constexpr double kOutputLimit = 1000.0;

// The file-name label when a file's samples or frames did not fit in memory.
constexpr const char* kNoMemoryForFile = "Not enough memory for this file";

// Makes the instance's editor while the instance is constructed (the module hands it in);
// null for an instance without an editor.
using EditorFactory = std::unique_ptr<EditorView> (*)(Zorvelt& plug);

class Zorvelt : public IPlugBase, private JobObserver
{
public:
    explicit Zorvelt(EditorFactory editorFactory = nullptr);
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
    // Our own host's play report (contract/PlayReport.h) and editor picture
    // (contract/EditorPicture.h); 0 for every other query.
    intptr_t OnPrivateQuery(int32_t index, intptr_t value, void* ptr) override;

    // ---- what the user changes in the editor (user-interface thread; each takes the
    // instance lock) ----
    // The model travels with the call; then the control's editor-only parameter is reported
    // as an editor change ("FileLoad", "VolumeEnvelope", "Select"), whose reaction takes it.
    void EditorChoseFile(const std::string& path, double normalizedValue);
    void EditorMovedEnvelope(const double nodes[8], double normalizedValue);
    void EditorSelectedRegion(double start, double end, double normalizedValue);

    // ---- instance operations ----
    void SetEngineRate(double rate);
    // Uniform variate in [0, 1], both ends possible, from the instance's one generator.
    double RandomUniform() { return mRandom.Uniform(); }
    uint32_t RandomNext() { return mRandom.Next(); }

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

    // Largest zoom at which one channel-0 frame spans about 32 pixels; 1 without frames.
    double MaxZoom() const;

    // Render path: the frame and buffer set-up of both components, the block render
    // (handed to the renderer), the reset after a job.
    void SetupFrames();
    void RenderBlock(double* out0, double* out1, int n);
    static void LimitOutput(double* samples, int n);
    void ResetAfterJob();

    // Loading and the analysis job.
    // A file request (instance lock held, any thread): the job starts on its worker; a
    // running one is stopped at the end of its step first.
    void RequestLoad(const char* path);
    // Process hook while a job runs (audio thread, instance lock held): silence, and
    // either the progress bar every display interval, or, in the first call after the
    // worker finished (at the offline process level: after waiting for it), the job end.
    void ProcessJob(int nFrames);
    void ApplyRegion();
    // Audition ends: position 0, phases from frame 0, the parameter and its switch off.
    void LeaveAuditionMode();

    // ---- the components and what the reactions derive (instance lock held) ----
    const AnalysisJob& Analysis() const { return mAnalysis; }
    AnalysisJob& Analysis() { return mAnalysis; }
    const Renderer& GetRenderer() const { return mRenderer; }
    Renderer& GetRenderer() { return mRenderer; }
    const RenderSettings& Settings() const { return mSettings; }
    // The editor, or null for an instance without one.
    EditorView* Editor() const { return mEditor.get(); }

    const TransportRecord& Transport() const { return mTransport; }
    double EngineRate() const { return mEngineRate; }
    double SamplePeriod() const { return mSamplePeriod; }
    bool Restoring() const { return mRestoring; }
    bool Auditioning() const { return mAudition; }
    double OutputGain() const { return mOutputGain; }
    const DecibelGain& MaxLevel() const { return mMaxLevel; }
    bool TransientRateDisabled() const { return mTransientRateDisabled; }
    bool ExtremeRange() const { return mExtremeRange; }
    bool BlurSame() const { return mBlurSame; }
    double PitchValue() const { return mPitchValue; }
    // The path the state names (any thread).
    std::string FilePath() const;
    const VolumeEnvelopeModel& Envelope() const { return mEnvelope; }
    bool ShowMeters() const { return mShowMeters; }
    double Zoom() const { return mZoom; }
    double Scroll() const { return mScroll; }
    const ParameterRow* ReactionRow(int paramIdx) const;

private:
    // Derived members and readouts shared by several reactions.
    void UpdateRates();
    void UpdateBlur();
    void UpdatePitch();
    void UpdateDirectionButtons();
    void ApplyZoom();
    void ApplyScroll();
    // The region in frames and samples from the fractions of "region start" and "region
    // end" (parameters 11 and 12), the channel-0 frame count and the clip length.
    void ComputeRegionIndices();

    // Transport (state rule, host update, buttons).
    void ApplyTransportRule();
    // ProcessBlock, every block: host playing before / now, then the state rule.
    void UpdateHostPlaying();
    void RefreshTransportButtons();
    void UpdatePositionMarker();
    // The renderer's phases from frame 0 of the current frames.
    void ResetPhases();

    // The analysis worker's steps (worker thread, no instance lock): the editor's hand-overs
    // and, at the switch, the path the state names.
    void OnJobStep(unsigned events) override;
    // Audio thread, instance lock held: the job end (the worker has finished).
    void EndJob();
    // What a job's switch leaves for the instance (the renderer's new clip).
    void FollowUpSwitch(unsigned events);
    // A "TrScale" written while the job ran: the new contour reshaped with it.
    void ApplyContourScale();

    // The vendor-specific requests (dispatcher thread, instance lock held): 1 when answered.
    intptr_t ReportPlay(PlayReport& report);
    intptr_t HandOverEditorPicture(EditorPicture& picture);

    // The spectrograph display takes the data.
    void HandOverSpectrograph();
    // The frames the frame source keeps: a whole blur window at the hop of the host's rate.
    void UpdateFrameCapacity();

    double mEngineRate = 44100.0;
    double mSamplePeriod = 1.0 / 44100.0;
    bool mRestoring = false;
    TransportRecord mTransport;
    MwcRandom mRandom;
    double mOutputGain = 0.0;
    DecibelGain mMaxLevel;
    double mPitchValue = 0.0;
    bool mSemitones = false;
    bool mTransientRateDisabled = false;
    bool mExtremeRange = false;
    bool mBlurSame = false;
    bool mAudition = false;
    // The path the state names: set by a restore and by the job's switch on the worker,
    // so read and written under its own small lock (held for a copy, never while waiting).
    mutable std::mutex mFilePathLock;
    std::string mFilePath;
    uint64_t mPathGeneration = 0;    // restores so far
    uint64_t mJobPathGeneration = 0; // the restores the running job's request came after
    VolumeEnvelopeModel mEnvelope;
    int32_t mEnvelopeCache = 0;

    AnalysisJob mAnalysis;
    Renderer mRenderer;
    RenderSettings mSettings;

    // What the editor reported last, taken by the reaction of its parameter.
    struct EditorReport
    {
        std::string file;
        bool fileChosen = false;
        double envelope[8] = {};
        bool envelopeMoved = false;
        double selectionStart = 0.0;
        double selectionEnd = 1.0;
        bool selected = false;
    };
    EditorReport mEditorReport;
    std::unique_ptr<EditorView> mEditor;
    bool mShowMeters = false;
    double mZoom = 0.0;
    double mScroll = 0.0;

    // Reaction table: the row bound to each parameter index, or null.
    const ParameterRow* mReactionTable[kParamCount] = {};
};

// The parameter table, the defining pass and the reactions of the engine and
// editor parameters (the transport's are in Transport.cpp). Every reaction runs
// under the instance lock, from OnParameterChange.

#include "plugin/Parameters.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{

// The order is the stored value: index 1 is "1024", the table's default for FFT_Size.
constexpr const char* kFftSizeLabels[] = {"512", "1024", "2048"};
// Index 1 is "Disabled", so for RateSame and BlurSame a value of 1 passes On() and sets the flag
// that makes the transient setting follow the nominal one.
constexpr const char* kEnabledLabels[] = {"Enabled", "Disabled"};
// The positions match the direction codes 0 forward, 1 reverse and 2 forward-reverse, because
// ReactDir uses the enumeration index as the direction itself.
constexpr const char* kDirLabels[] = {"Fwd", "Rev", "Fwd-Rev"};

// Fills only the double fields and zeroes the rest; DefineParameters reads just the fields that
// belong to the row's kind.
constexpr ParameterRow D(const char* name, int32_t index, Zorvelt::Reaction reaction, double def, double lo,
                         double hi, double step)
{
    return ParameterRow{name, index, reaction, kKindDouble, def, lo, hi, step, 0, 0, nullptr, 0};
}

// The label count N is deduced from the array, so the count and the labels cannot disagree. The
// row keeps only a pointer, so the array must have static lifetime, as those above do.
template <int32_t N>
constexpr ParameterRow E(const char* name, int32_t index, Zorvelt::Reaction reaction, int32_t def,
                         const char* const (&labels)[N])
{
    return ParameterRow{name, index, reaction, kKindEnum, 0.0, 0.0, 0.0, 0.0, def, N, labels, 0};
}

constexpr ParameterRow B(const char* name, int32_t index, Zorvelt::Reaction reaction, int32_t def)
{
    return ParameterRow{name, index, reaction, kKindBool, 0.0, 0.0, 0.0, 0.0, 0, 0, nullptr, def};
}

bool On(double value)
{
    return value > 0.5;
}

} // namespace

using Z = Zorvelt;

// The count must match the rows. A surplus row does not compile, but a missing one would leave a
// zeroed entry at the end, which the defining pass would take as a nameless double at index 0.
// Rows may stand in any order, since each carries its own index.
const ParameterRow kParameterRows[kParameterRowCount] = {
    D("Level", kLevel, &Z::ReactLevel, kLevelDefault, 0.0, 1.0, 0.01),
    E("FFT_Size", kFftSize, &Z::ReactFftSize, 1, kFftSizeLabels),
    D("RateTran", kRateTran, &Z::ReactRateTran, 0.0, 0.0, 1.0, 0.0025),
    D("RateNom", kRateNom, &Z::ReactRateNom, 0.0, 0.0, 1.0, 0.0025),
    E("RateSame", kRateSame, &Z::ReactRateSame, 0, kEnabledLabels),
    B("RateXtrm", kRateXtrm, &Z::ReactRateXtrm, 0),
    D("BlurTran", kBlurTran, &Z::ReactBlurAmount, 10.0, 0.0, 1000.0, 0.01),
    D("BlurNom", kBlurNom, &Z::ReactBlurAmount, 10.0, 0.0, 1000.0, 0.01),
    E("BlurSame", kBlurSame, &Z::ReactBlurSame, 0, kEnabledLabels),
    E("Dir", kDir, &Z::ReactDir, 0, kDirLabels),
    B("Audition", kAudition, &Z::ReactAudition, 0),
    D("TrScale", kTrScale, &Z::ReactTrScale, 0.5, 0.0, 1.0, 0.01),
    D("Pitch", kPitch, &Z::ReactPitch, 0.0, -1.0, 1.0, 0.01),
    D("Wander", kWander, &Z::ReactWander, 0.0, 0.0, 1.0, 0.01),
    B("BlurPure", kBlurPure, &Z::ReactBlurPure, 0),
    B("Meters", kMeters, &Z::ReactMeters, 1),
    D("W.Stay", kWStay, &Z::ReactWanderStay, 0.0, 0.0, 1.0, 0.01),
    D("W.Pref", kWPref, &Z::ReactWanderPref, 0.5, 0.0, 1.0, 0.01),
    B("H.Enab1", kHEnab1, &Z::ReactVoiceEnable, 0),
    B("H.Enab2", kHEnab2, &Z::ReactVoiceEnable, 1),
    B("H.Enab3", kHEnab3, &Z::ReactVoiceEnable, 0),
    D("H.Gain1", kHGain1, &Z::ReactVoiceGain, 1.0, 0.0, 1.0, 0.01),
    D("H.Gain2", kHGain2, &Z::ReactVoiceGain, 1.0, 0.0, 1.0, 0.01),
    D("H.Gain3", kHGain3, &Z::ReactVoiceGain, 1.0, 0.0, 1.0, 0.01),
    B("Play", kPlay, &Z::ReactPlay, 0),
    B("Stop", kStop, &Z::ReactStop, 0),
    B("Pause", kPause, &Z::ReactPause, 0),
    B("PosBegin", kPosBegin, &Z::ReactPosBegin, 0),
    B("PosEnd", kPosEnd, &Z::ReactPosEnd, 0),
    B("PosRand", kPosRand, &Z::ReactPosRand, 0),
    B("HostSync", kHostSync, &Z::ReactHostSync, 0),
    B("Semiton", kSemiton, &Z::ReactSemiton, 0),
    B("W.Enab", kWEnab, &Z::ReactWanderEnable, 0),
    B("Fwd", kFwd, &Z::ReactDirectionButton, 1),
    B("Rev", kRev, &Z::ReactDirectionButton, 0),
    B("FwdRev", kFwdRev, &Z::ReactDirectionButton, 0),
    B("FileLoad", kFileLoad, &Z::ReactFileLoad, 0),
    B("VolumeEnvelope", kVolumeEnvelope, &Z::ReactVolumeEnvelope, 0),
    D("Zoom", kZoom, &Z::ReactZoom, 0.0, 0.0, 1.0, 0.01),
    D("Scroll", kScroll, &Z::ReactScroll, 0.0, 0.0, 1.0, 0.01),
    B("ZoomIn", kZoomIn, &Z::ReactZoomIn, 0),
    B("ZoomOut", kZoomOut, &Z::ReactZoomOut, 0),
    D("Select", kSelect, &Z::ReactSelect, 0.5, 0.0, 1.0, 0.01),
    B("Tooltips", kTooltips, &Z::ReactTooltips, 1),
};

// ---- readout texts ----

ReadoutText LevelReadout(double gain)
{
    ReadoutText t{};
    // The floor keeps zero gain away from log10, which would give minus infinity; 1e-8 corresponds
    // to -160 dB. A gain of 0.5 reads "-6.02 dB".
    if (gain <= 1e-8)
        std::snprintf(t.text, sizeof(t.text), "-oo  dB");
    else
        std::snprintf(t.text, sizeof(t.text), "%.2lf dB", 20.0 * std::log10(gain));
    return t;
}

// Shows the slow-down factor, the inverse of the rate: 0.001 reads "1000.00 x". The rate must not
// be zero, which holds for UpdateRates because it passes powers of ten.
ReadoutText RateReadout(double rate)
{
    ReadoutText t{};
    std::snprintf(t.text, sizeof(t.text), "%.2lf x", 1.0 / rate);
    return t;
}

ReadoutText BlurReadout(double milliseconds)
{
    ReadoutText t{};
    std::snprintf(t.text, sizeof(t.text), "%.1lf ms", milliseconds);
    return t;
}

// Needs a ratio above zero. PitchRatio gives 0.5 to 2 for values in -1 to 1, so the text runs from
// "-12.00" to "12.00".
ReadoutText PitchReadout(double ratio)
{
    ReadoutText t{};
    std::snprintf(t.text, sizeof(t.text), "%.2lf", 12.0 * std::log2(ratio));
    return t;
}

double PitchRatio(double pitchValue, bool semitones)
{
    if (semitones)
    {
        // Truncation makes both directions symmetric around zero: 0.3 gives 3.6, so 3 semitones
        // and a ratio of about 1.189, and -0.3 gives -3 semitones and about 0.841.
        const double n = std::trunc(12.0 * pitchValue);
        return std::pow(2.0, n / 12.0);
    }
    // The negative half is halved so that -1 ends at 0.5, one octave down, instead of at 0, for
    // which the readout's logarithm has no finite value. So 0.3 gives 1.3 and -0.3 gives 0.85.
    return pitchValue >= 0.0 ? 1.0 + pitchValue : 1.0 + pitchValue / 2.0;
}

// ---- defining pass ----

void Zorvelt::DefineParameters()
{
    // Clearing first leaves null at each index that has no row, which marks the placeholders.
    for (const ParameterRow*& entry : mReactionTable) entry = nullptr;

    for (const ParameterRow& row : kParameterRows)
    {
        IParam* param = GetParam(row.index);
        // An index without a parameter object is skipped, and its reaction entry stays null as
        // well.
        if (!param) continue;
        switch (row.kind)
        {
        case kKindDouble:
            param->InitDouble(row.name, row.defaultValue, row.minValue, row.maxValue, row.step, "");
            break;
        case kKindEnum:
            param->InitEnum(row.name, row.enumDefault, row.enumCount);
            for (int32_t i = 0; i < row.enumCount; ++i) param->SetDisplayText(i, row.enumLabels[i]);
            break;
        case kKindBool:
            param->InitBool(row.name, row.boolDefault != 0);
            break;
        default:
            break;
        }
        // Stores a pointer into the static table, not a copy, so the same row later supplies the
        // index that the shared reactions subtract from.
        mReactionTable[row.index] = &row;
    }

    // The region parameters are unnamed placeholders, but they carry the region into
    // every captured state: start at 0 and end at 1, so that the presets and a first
    // saved project play the whole clip instead of an empty region.
    if (IParam* start = GetParam(kRegionStart)) start->Set(0.0);
    if (IParam* end = GetParam(kRegionEnd)) end->Set(1.0);
}

// ---- level, rates, blur ----

void Zorvelt::ReactLevel(const ParameterRow&, double value)
{
    // Squaring gives the fader finer control at low levels: 0.5 yields a quarter of the maximum
    // gain, about 12 dB below it. The default of about 0.7079 squares to about 0.5012, which is -6
    // dB relative to the maximum.
    mOutputGain = value * value * mMaxLevel.gain;
    if (mEditor) mEditor->ShowReadout(EReadout::kLevel, LevelReadout(mOutputGain).text);
}

void Zorvelt::ReactFftSize(const ParameterRow&, double)
{
    SetupFrames();
}

// Recomputes both rates from the parameters and the two flags, so each rate reaction can call it
// after storing its own change. While the nominal value is 0, each call also drops the fraction of
// the position, whichever rate control moved: 12.7 becomes 12.
void Zorvelt::UpdateRates()
{
    // The fader spans k decades. At 0.5 in the normal range the rate is 10^-1.5, about 0.0316 or
    // "31.62 x"; at 1 it is 0.001, or 1e-9 in the extreme range.
    const double k = mExtremeRange ? 9.0 : 3.0;
    const IParam* nominal = GetParam(kRateNom);
    const IParam* transient = GetParam(kRateTran);
    const double nominalValue = nominal ? nominal->Value() : 0.0;
    mSettings.nominalRate = std::pow(10.0, -k * nominalValue);
    // At the nominal speed of 1x the position sits on a whole analysis frame.
    if (nominalValue <= 0.0) mRenderer.SetPosition(std::trunc(mRenderer.Position()));
    // Reads the nominal rate set just above, so that assignment has to come first.
    mSettings.transientRate = mTransientRateDisabled
                                  ? mSettings.nominalRate
                                  : std::pow(10.0, -k * (transient ? transient->Value() : 0.0));

    // The engine settings are complete by this point; an instance without an editor skips only the
    // readouts.
    if (!mEditor) return;
    mEditor->ShowReadout(EReadout::kRateNominal, RateReadout(mSettings.nominalRate).text);
    mEditor->ShowReadout(EReadout::kRateTransient, mTransientRateDisabled
                                                       ? kReadoutDisabled
                                                       : RateReadout(mSettings.transientRate).text);
}

void Zorvelt::ReactRateTran(const ParameterRow&, double)
{
    UpdateRates();
}

void Zorvelt::ReactRateNom(const ParameterRow&, double)
{
    UpdateRates();
    // Must follow UpdateRates, otherwise the renderer would be handed the previous nominal rate.
    mRenderer.SetCurrentRate(mSettings.nominalRate);
}

void Zorvelt::ReactRateSame(const ParameterRow&, double value)
{
    // The flag is stored before UpdateRates, which reads it to choose both the transient rate and
    // its readout.
    mTransientRateDisabled = On(value);
    if (mEditor) mEditor->GreyOut(EGreyable::kRateTransientFader, mTransientRateDisabled);
    UpdateRates();
}

void Zorvelt::ReactRateXtrm(const ParameterRow&, double value)
{
    mExtremeRange = On(value);
    UpdateRates();
}

void Zorvelt::UpdateBlur()
{
    const IParam* nominal = GetParam(kBlurNom);
    const IParam* transient = GetParam(kBlurTran);
    mSettings.blurNominal = nominal ? nominal->Value() : 0.0;
    // With mBlurSame set, the transient fader's value is ignored but kept in its parameter:
    // nominal 25 and transient 400 give 25 for both, and clearing the flag brings 400 back.
    mSettings.blurTransient = mBlurSame ? mSettings.blurNominal : (transient ? transient->Value() : 0.0);

    if (!mEditor) return;
    mEditor->ShowReadout(EReadout::kBlurNominal, BlurReadout(mSettings.blurNominal).text);
    mEditor->ShowReadout(EReadout::kBlurTransient,
                         mBlurSame ? kReadoutDisabled : BlurReadout(mSettings.blurTransient).text);

    // Pure mode greys the amounts and the vary switch without changing the stored amounts. The
    // transient controls are grey for either reason, so each call must set both conditions
    // together.
    mEditor->GreyOut(EGreyable::kBlurNominalFader, mSettings.pure);
    mEditor->GreyOut(EGreyable::kBlurNominalReadout, mSettings.pure);
    mEditor->GreyOut(EGreyable::kBlurTransientFader, mSettings.pure || mBlurSame);
    mEditor->GreyOut(EGreyable::kBlurTransientReadout, mSettings.pure || mBlurSame);
    mEditor->GreyOut(EGreyable::kVaryBlurSwitch, mSettings.pure);
}

void Zorvelt::ReactBlurAmount(const ParameterRow&, double)
{
    UpdateBlur();
}

void Zorvelt::ReactBlurSame(const ParameterRow&, double value)
{
    mBlurSame = On(value);
    UpdateBlur();
}

void Zorvelt::ReactBlurPure(const ParameterRow&, double value)
{
    mSettings.pure = On(value);
    UpdateBlur();
}

// ---- direction ----

void Zorvelt::UpdateDirectionButtons()
{
    if (mEditor) mEditor->ShowDirection(mSettings.direction);
}

void Zorvelt::ReactDir(const ParameterRow&, double value)
{
    mSettings.direction = static_cast<int32_t>(value);
    UpdateDirectionButtons();
}

void Zorvelt::ReactDirectionButton(const ParameterRow& row, double value)
{
    // Acts on the press only; a button going back to 0 must not change the direction.
    if (!On(value)) return;
    // Relies on kFwd, kRev and kFwdRev being consecutive and in the order of the direction codes.
    mSettings.direction = row.index - kFwd;
    UpdateDirectionButtons();
}

// ---- contour, pitch, voices, wander ----

void Zorvelt::ReactTrScale(const ParameterRow&, double value)
{
    // Exponent, reshape of the current raw contour, publish into the display's cache.
    // While a job runs its worker owns the contour: the job's end applies the value.
    if (mAnalysis.Busy()) return;
    mAnalysis.AdjustContour(value);
    if (mEditor) mEditor->ShowContourPeaks(mAnalysis.ContourPeaks());
}

void Zorvelt::UpdatePitch()
{
    const double ratio = PitchRatio(mPitchValue, mSemitones);
    if (mEditor) mEditor->ShowReadout(EReadout::kPitch, PitchReadout(ratio).text);
    // The three voices sit an octave below, at and an octave above the chosen pitch: a ratio of
    // 1.5 gives 0.75, 1.5 and 3.
    mSettings.voices[0].ratio = ratio / 2.0;
    mSettings.voices[1].ratio = ratio;
    mSettings.voices[2].ratio = 2.0 * ratio;
}

void Zorvelt::ReactPitch(const ParameterRow&, double value)
{
    mPitchValue = value;
    UpdatePitch();
}

void Zorvelt::ReactSemiton(const ParameterRow&, double value)
{
    mSemitones = On(value);
    UpdatePitch();
}

void Zorvelt::ReactVoiceEnable(const ParameterRow& row, double value)
{
    // One reaction serves the three switches, so their indices must be consecutive for the
    // difference to stay within 0 to 2. The gains below depend on the same rule.
    mSettings.voices[row.index - kHEnab1].enabled = On(value);
}

void Zorvelt::ReactVoiceGain(const ParameterRow& row, double value)
{
    mSettings.voices[row.index - kHGain1].level = value;
}

void Zorvelt::ReactWander(const ParameterRow&, double value)
{
    mSettings.wander.factor = value;
}

void Zorvelt::ReactWanderStay(const ParameterRow&, double value)
{
    // Maps the fader to 0 to 5 seconds, in milliseconds: 0.3 gives 1500.
    mSettings.wander.timeMs = 5000.0 * value;
}

void Zorvelt::ReactWanderPref(const ParameterRow&, double value)
{
    mSettings.wander.preference = value;
}

void Zorvelt::ReactWanderEnable(const ParameterRow&, double value)
{
    mSettings.wander.enabled = On(value);
    // Switching off clears the counter, so the next switch-on does not resume an old count.
    if (!mSettings.wander.enabled) mRenderer.SetWanderCounter(0);
}

// ---- editor ----

void Zorvelt::ReactMeters(const ParameterRow&, double value)
{
    mShowMeters = On(value);
    if (mEditor) mEditor->ShowMeters(mShowMeters);
}

void Zorvelt::ReactTooltips(const ParameterRow&, double value)
{
    if (mEditor) mEditor->EnableTooltips(On(value));
}

void Zorvelt::ReactFileLoad(const ParameterRow&, double)
{
    // A momentary button: it reads 0 again whatever was written.
    if (IParam* param = GetParam(kFileLoad)) param->Set(0.0);
    // The path the editor reported with the change; each report loads once.
    if (mRestoring || !mEditorReport.fileChosen) return;
    // Consumed before the path is checked, so an empty path also uses up the report.
    mEditorReport.fileChosen = false;
    if (!mEditorReport.file.empty()) RequestLoad(mEditorReport.file.c_str());
}

void Zorvelt::ReactVolumeEnvelope(const ParameterRow&, double)
{
    // The nodes the editor reported with the change.
    if (mRestoring || !mEditorReport.envelopeMoved) return;
    // Clears the report so that a later change without a new one leaves the envelope alone. During
    // a restore the nodes come from the chunk instead.
    mEditorReport.envelopeMoved = false;
    mEnvelope.SetNodes(mEditorReport.envelope);
}

// The parameter's own value is unused. ApplyRegion reads the region parameters, so a reported
// selection is written to them first; without a report it recomputes from the values already
// there.
void Zorvelt::ReactSelect(const ParameterRow&, double)
{
    // The selection the editor reported with the change.
    if (!mRestoring && mEditorReport.selected)
    {
        mEditorReport.selected = false;
        if (IParam* p = GetParam(kRegionStart)) p->Set(std::clamp(mEditorReport.selectionStart, 0.0, 1.0));
        if (IParam* p = GetParam(kRegionEnd)) p->Set(std::clamp(mEditorReport.selectionEnd, 0.0, 1.0));
    }
    ApplyRegion();
}

// ---- zoom and scroll ----

double Zorvelt::MaxZoom() const
{
    const int32_t frames = mAnalysis.FrameCount();
    if (frames <= 0) return 1.0;
    // Short clips cannot be zoomed: 15 frames give 498/480, capped to 1, so the limit is 0. With
    // 1000 frames it is 1 - 498/32000, about 0.984. The 32.0 keeps the product in floating point,
    // so large frame counts cannot overflow.
    return 1.0 - std::min(1.0, kWaveformInnerWidth / (32.0 * frames));
}

void Zorvelt::ApplyZoom()
{
    // MaxZoom returns 1.0 when there are no frames, so this keeps the shared zoom strictly below
    // 1.
    if (mZoom >= 1.0) mZoom = 0.999999;
    if (mEditor) mEditor->ShowZoom(mZoom);
    // The parameter follows without telling the host (the range is 0..1, so real = normalised).
    if (IParam* param = GetParam(kZoom)) param->Set(mZoom);
}

void Zorvelt::ApplyScroll()
{
    if (mEditor) mEditor->ShowScroll(mScroll);
}

void Zorvelt::ReactZoom(const ParameterRow&, double value)
{
    // ApplyZoom writes the capped value back, so the parameter shows the zoom in effect rather
    // than the one requested.
    mZoom = std::min(value, MaxZoom());
    ApplyZoom();
}

void Zorvelt::ReactZoomIn(const ParameterRow&, double value)
{
    if (!On(value) || !(mZoom < 1.0)) return;
    // The last step is shortened to land on the limit: with 1000 frames, 0.95 goes to about 0.984,
    // not 1.05.
    mZoom = std::min(MaxZoom(), mZoom + 0.1);
    ApplyZoom();
}

void Zorvelt::ReactZoomOut(const ParameterRow&, double value)
{
    if (!On(value) || !(mZoom > 0.0)) return;
    // Stops at 0 in the same way, so 0.05 goes to 0 rather than below it.
    mZoom = std::max(0.0, mZoom - 0.1);
    ApplyZoom();
}

void Zorvelt::ReactScroll(const ParameterRow&, double value)
{
    mScroll = value;
    ApplyScroll();
}

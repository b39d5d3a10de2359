#pragma once
// The instance's references to the editor's controls, which the reactions and the render
// path update. Not owned (the editor owns its controls, and lives as long as the
// instance): filled by the editor layout in the constructor; every user still checks for
// null. Instance lock held.

#include "host/IControl.h"

class WaveformDisplay;
class SpectrographDisplay;
class RegionSelector;
class VolumeEnvelopeControl;
class WaveformNavigator;

struct EditorControls
{
    ITextControl* levelReadout = nullptr;
    IControl* meterLeft = nullptr;
    IControl* meterRight = nullptr;
    IFileSelectorControl* fileSelector = nullptr;
    IControl* auditionSwitch = nullptr;
    WaveformDisplay* waveformDisplay = nullptr;
    RegionSelector* regionSelector = nullptr;
    VolumeEnvelopeControl* envelopeControl = nullptr;
    ITextControl* fileNameReadout = nullptr;
    IControl* progressBar = nullptr;
    WaveformDisplay* contourDisplay = nullptr;
    IControl* contourKnob = nullptr;
    SpectrographDisplay* spectrographDisplay = nullptr;
    ITextControl* rateNominalReadout = nullptr;
    IControl* rateTransientFader = nullptr;
    ITextControl* rateTransientReadout = nullptr;
    IControl* rateNeedle = nullptr;
    IControl* pureSwitch = nullptr;
    IControl* blurNominalFader = nullptr;
    ITextControl* blurNominalReadout = nullptr;
    IControl* blurTransientFader = nullptr;
    ITextControl* blurTransientReadout = nullptr;
    IControl* varyBlurSwitch = nullptr;
    ITextControl* pitchReadout = nullptr;
    IControl* playSwitch = nullptr;
    IControl* pauseSwitch = nullptr;
    IControl* reverseSwitch = nullptr;
    IControl* forwardReverseSwitch = nullptr;
    IControl* forwardSwitch = nullptr;
    WaveformNavigator* navigator = nullptr;
    IControl* zoomKnob = nullptr;
    IControl* bypassIndicator = nullptr;
};

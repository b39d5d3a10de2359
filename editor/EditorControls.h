#pragma once
// The editor's references to the controls it updates for the instance (ZorveltEditor).
// Not owned (the framework's editor object owns its controls, and lives as long as the
// instance): filled by the editor layout while the instance builds its editor; every user
// still checks for null.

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

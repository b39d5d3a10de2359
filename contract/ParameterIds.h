#pragma once
// The plug-in's parameters as hosts and our own tools address them: indices 0 ... 51 are
// host-visible (their order is part of every saved project), 52 ... 70 editor-only.
// Placeholders keep their numbers so the others stay fixed; 11 and 12 carry the region.

#include <cstdint>

constexpr int32_t kHostParamCount = 52;
constexpr int32_t kEditorParamCount = 19;
constexpr int32_t kParamCount = kHostParamCount + kEditorParamCount;
constexpr int32_t kPresetCount = 6;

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

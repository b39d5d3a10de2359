#pragma once
// The engine's fixed sizes, shared by the analysis, the synthesis and the render path:
// frames of 4096 samples every 1024, bins 0 ... 2048 of each.

#include <cstdint>

constexpr int32_t kAnalysisSize = 4096;
constexpr int32_t kHop = 1024;
constexpr int32_t kTopBin = kAnalysisSize / 2;
constexpr int32_t kBinCount = kTopBin + 1;
constexpr int32_t kOverlapFactor = kAnalysisSize / kHop;

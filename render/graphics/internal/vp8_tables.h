// Constant tables of VP8 key frames: quantiser steps, coefficient and mode probabilities, scan order.
#pragma once

#include <cstdint>

namespace vp8 {

constexpr int kBlockTypes = 4;
constexpr int kBands = 8;
constexpr int kContexts = 3;
constexpr int kTokenProbs = 11;
constexpr int kBModes = 10;

using TCoeffProbs = uint8_t[kBlockTypes][kBands][kContexts][kTokenProbs];

extern const uint16_t kDcTable[128];
extern const uint16_t kAcTable[128];
extern const TCoeffProbs kDefaultCoeffProbs;
extern const TCoeffProbs kCoeffUpdateProbs;
// Sub-block mode probabilities of key frames, by the mode above and the mode to the left.
extern const uint8_t kKeyFrameBModeProbs[kBModes][kBModes][kBModes - 1];
extern const uint8_t kZigzag[16];
extern const uint8_t kBands16[17];

}  // namespace vp8

// Free functions that turn plain parameter values into processing values, and the constants
// each CharacterCode selects.
#pragma once

#include "plugin/LinearRangeMap.h"

#include <cmath>
#include <cstdint>

namespace duvant {

// Threshold -20..10 dB onto -50..0 dB.
inline void SetThresholdMap(LinearRangeMap& map, double v) { map.Set(v, -20.0, 10.0, -50.0, 0.0); }

// The parameters' units are not the processing units: attack is stored in tens of ms and the
// release factor is 2000, not 1000.
inline double AttackMsFromParam(double v) { return v * 10.0; }
inline double ReleaseMsFromParam(double v) { return v * 2000.0; }

// A true division by 20, then pow.
inline double GainFromDb(double v) { return std::pow(10.0, v / 20.0); }
inline double MixShareFromParam(double v) { return v / 100.0; }

// A switch value truncated toward zero. NaN and values outside int32 give kSwitchInvalid, which
// like every value other than 0 and 1 leaves the switch as it was.
inline constexpr int32_t kSwitchInvalid = INT32_MIN;
inline int32_t TruncateSwitch(double v) {
    if (!(v > -2147483649.0 && v < 2147483648.0)) return kSwitchInvalid;
    return static_cast<int32_t>(v);
}

// A unit's switch contributions add up to its CharacterCode: VCA 1, FET 5, Opto 10.
inline constexpr int32_t kVcaContribution = 1;
inline constexpr int32_t kFetContribution = 5;
inline constexpr int32_t kOptoContribution = 10;

// What a non-zero code selects. The chain always runs Opto, then FET, then VCA, each when on.
struct CharacterConstants {
    bool usePreGain;     // codes 1 and 10 skip the multiplication altogether
    double preGainExp;   // P = pow(10, preGainExp)
    double kneeAtRatio1; // H
    double kneeAtRatio20;// X
};

// Indexed by code 0..16; only 1, 5, 6, 10, 11, 15 and 16 are used.
inline constexpr CharacterConstants CharacterConstantsOf(int32_t code) {
    switch (code) {
        case 1: return {false, 0.0, 1.0, 0.0};
        case 5: return {true, 0.1, 0.8, 0.0};
        case 6: return {true, 0.25, 0.8, 0.0};
        case 10: return {false, 0.0, 0.9, 0.3};
        case 11: return {true, 0.125, 1.0, 0.3};
        case 15: return {true, 0.275, 0.8, 0.3};
        case 16: return {true, 0.35, 1.0, 0.1};
        default: return {false, 0.0, 0.0, 0.0};
    }
}

// Knee factor: H at ratio 1 falling linearly to X at ratio 20.
inline void SetKneeMap(LinearRangeMap& map, double ratio, int32_t code) {
    const CharacterConstants k = CharacterConstantsOf(code);
    map.Set(ratio, 1.0, 20.0, k.kneeAtRatio1, k.kneeAtRatio20);
}

}  // namespace duvant

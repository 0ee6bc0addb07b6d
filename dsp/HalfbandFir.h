// 129-tap linear-phase half-band low-pass (cutoff a quarter of its rate) for 2x oversampling.
#pragma once

#include <cstring>

namespace duvant {

// Kaiser-windowed (beta 9.62046) ideal half-band, rounded to six decimals; index k = 64 - d for
// distance d from the centre, and the other half mirrors it. They sum to 0.999994, not 1.
inline constexpr double kHalfbandTaps[65] = {
    0.0,       -0.000005, 0.0, 0.000012,  0.0, -0.000025, 0.0, 0.000045,  0.0, -0.000075,
    0.0,       0.000118,  0.0, -0.000180, 0.0, 0.000264,  0.0, -0.000377, 0.0, 0.000524,
    0.0,       -0.000713, 0.0, 0.000954,  0.0, -0.001255, 0.0, 0.001627,  0.0, -0.002082,
    0.0,       0.002635,  0.0, -0.003301, 0.0, 0.004099,  0.0, -0.005051, 0.0, 0.006187,
    0.0,       -0.007542, 0.0, 0.009163,  0.0, -0.011119, 0.0, 0.013505,  0.0, -0.016470,
    0.0,       0.020254,  0.0, -0.025272, 0.0, 0.032309,  0.0, -0.043056, 0.0, 0.061915,
    0.0,       -0.105047, 0.0, 0.317956,  0.5,
};

// Group delay 64 samples at the filter's own rate. A tiny offset of alternating sign rides
// through the delay line so that silence never leaves exact zeros (denormal stalls) in it.
struct HalfbandFir {
    double antiDenormal;     // +-1e-15, flips every step; Clear keeps it
    double delayLine[129];   // [0] is the newest input, offset included
    double taps[129];        // [0..64] rewritten every step; [65..128] stay 0

    HalfbandFir() : antiDenormal(1e-15) { Clear(); }

    double Step(double x) {
        antiDenormal = -antiDenormal;
        std::memcpy(taps, kHalfbandTaps, sizeof kHalfbandTaps);
        std::memmove(delayLine + 1, delayLine, 128 * sizeof(double));  // drops the oldest
        delayLine[0] = antiDenormal + x;
        // Folded symmetric sum in this order, zero taps included: an infinity in the line
        // poisons the output for all 129 steps it stays there.
        double acc = (delayLine[0] + delayLine[128]) * taps[0];
        for (int k = 1; k < 64; ++k) acc = acc + (delayLine[k] + delayLine[128 - k]) * taps[k];
        acc = acc + delayLine[64] * taps[64];
        return acc - antiDenormal;
    }

    void Clear() {
        for (double& v : delayLine) v = 0.0;
        for (double& v : taps) v = 0.0;
    }
};

}  // namespace duvant

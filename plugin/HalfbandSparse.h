// HalfbandFir steps that leave out the zero taps, or the whole sum when nobody reads it;
// bit-identical to HalfbandFir::Step in every output that is used.
#pragma once

#include "dsp/HalfbandFir.h"

#include <cmath>
#include <cstring>

namespace duvant {

// The push half of HalfbandFir::Step: flip the offset, shift, store. Returns whether the full
// sum must run. A pair sum that is not finite (a NaN or infinity in the line, or two values
// that overflow when added) makes a zero tap's product NaN; a value of magnitude 2^1023 or more,
// or a NaN, therefore sets nonFiniteSteps to the 129 steps it stays in the line.
inline bool HalfbandPush(HalfbandFir& f, double x, int& nonFiniteSteps) {
    f.antiDenormal = -f.antiDenormal;
    std::memmove(&f.delayLine[1], &f.delayLine[0], 128 * sizeof(double));
    f.delayLine[0] = f.antiDenormal + x;
    if (!(std::fabs(f.delayLine[0]) < 0x1p1023)) nonFiniteSteps = 129;
    if (nonFiniteSteps == 0) return false;
    --nonFiniteSteps;
    return true;
}

// Same record, same output bits as HalfbandFir::Step. With every pair sum finite, a zero tap
// adds a signed zero: it cannot change a non-zero sum, and a zero sum loses its sign in
// the final subtraction of the non-zero offset. taps[] is not rewritten: the constants are read
// directly.
inline double HalfbandStepSparse(HalfbandFir& f, double x, int& nonFiniteSteps) {
    const bool full = HalfbandPush(f, x, nonFiniteSteps);
    const double* d = f.delayLine;
    double acc;
    if (full) {
        acc = (d[0] + d[128]) * kHalfbandTaps[0];
        for (int k = 1; k < 64; ++k) acc = acc + (d[k] + d[128 - k]) * kHalfbandTaps[k];
    } else {
        acc = (d[1] + d[127]) * kHalfbandTaps[1];
        for (int k = 3; k < 64; k += 2) acc = acc + (d[k] + d[128 - k]) * kHalfbandTaps[k];
    }
    acc = acc + d[64] * kHalfbandTaps[64];
    return acc - f.antiDenormal;
}

}  // namespace duvant

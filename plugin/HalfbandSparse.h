// A HalfbandFir step that leaves out the zero taps, bit-identical to HalfbandFir::Step.
#pragma once

#include "dsp/HalfbandFir.h"

#include <cmath>
#include <cstring>

namespace duvant {

// Works on the same record as HalfbandFir::Step and gives the same output bits. With every
// delay-line value finite, a zero tap adds a signed zero: it cannot change a non-zero sum, and a
// zero sum loses its sign in the final subtraction of the non-zero offset. A non-finite value
// would turn those products into NaN, so while one sits in the line (nonFiniteSteps > 0) the
// full sum runs. taps[] is not rewritten: the constants are read directly.
inline double HalfbandStepSparse(HalfbandFir& f, double x, int& nonFiniteSteps) {
    f.antiDenormal = -f.antiDenormal;
    std::memmove(&f.delayLine[1], &f.delayLine[0], 128 * sizeof(double));
    f.delayLine[0] = f.antiDenormal + x;
    if (!std::isfinite(f.delayLine[0])) nonFiniteSteps = 129;  // it stays 129 steps
    const double* d = f.delayLine;
    double acc;
    if (nonFiniteSteps > 0) {
        --nonFiniteSteps;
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

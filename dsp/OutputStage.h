// The output saturator SineClip and the gain-reduction needle's ballistics VuNeedleStep.
#pragma once

#include <cmath>

namespace duvant {

// Sine-shaped soft clipper with a hard ceiling of +-10^0.85 (7.079457843841379), reached from
// input magnitude 10^0.9. Small-signal gain 0.98982. A NaN input gives the positive ceiling.
inline double SineClip(double x) {
    double t = 0.12589254117941673 * x;  // 10^-0.9
    // fmin(t, 1) and fmax(t, -1) exactly, NaN included, without the library calls.
    t = t < 1.0 ? t : 1.0;
    t = t > -1.0 ? t : -1.0;
    // 0.785 as written, not pi/4.
    const double s = std::sin(0.785 * t) / std::sin(0.785);
    return 7.079457843841379 * s;
}

// ln 0.01 to twelve digits: the gap to a fixed target shrinks to 1 % in 0.3 s. Depends on the
// sample rate alone, so callers may compute it once per rate.
inline double VuNeedleCoef(double sampleRate) { return std::exp(-4.60517018599 / (sampleRate * 0.3)); }

// One needle step with a coefficient from VuNeedleCoef.
inline double VuNeedleAdvance(double& state, double value, double coef) {
    double v = std::fabs(value);
    if (v > state) {
        v = v * 1.0125;
    } else {
        v = v * 0.9875;
    }
    state = (state - v) * coef + v;
    return state;
}

// One-pole smoother toward |value| with a 0.3 s time constant, aiming 1.25 % beyond the target
// in the direction of travel so a rise arrives in finite time (0.2863 s). At rest the state
// swings by a tiny step around the value. Equality and NaN count as falling.
inline double VuNeedleStep(double& state, double value, double sampleRate) {
    return VuNeedleAdvance(state, value, VuNeedleCoef(sampleRate));
}

}  // namespace duvant

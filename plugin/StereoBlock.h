// Left and right as the two lanes of one 128-bit vector (SSE2 on every x86-64 CPU, plain code
// elsewhere), and the stereo forms of the per-sample steps. Each lane runs exactly the scalar
// operations in the scalar order, so every result keeps its bits.
#pragma once

#include "dsp/BiquadFilter.h"
#include "dsp/OutputStage.h"

#include <cmath>

namespace duvant {

typedef double Stereo __attribute__((vector_size(16)));
typedef float StereoFloat __attribute__((vector_size(8)));

inline Stereo Pair(double l, double r) { return Stereo{l, r}; }

// float64 -> float32 (to nearest) -> float64 in both lanes.
inline Stereo SingleLanes(Stereo v) {
    return __builtin_convertvector(__builtin_convertvector(v, StereoFloat), Stereo);
}

// The two filters of a channel pair stepped together; Load and Store move the states.
struct StereoBiquad {
    Stereo a0, a1, a2, b1, b2, s1, s2;

    void Load(const BiquadFilter& l, const BiquadFilter& r) {
        a0 = Pair(l.a0, r.a0);
        a1 = Pair(l.a1, r.a1);
        a2 = Pair(l.a2, r.a2);
        b1 = Pair(l.b1, r.b1);
        b2 = Pair(l.b2, r.b2);
        s1 = Pair(l.state1, r.state1);
        s2 = Pair(l.state2, r.state2);
    }

    void Store(BiquadFilter& l, BiquadFilter& r) const {
        l.state1 = s1[0];
        r.state1 = s1[1];
        l.state2 = s2[0];
        r.state2 = s2[1];
    }

    // BiquadFilter::Step.
    Stereo Step(Stereo in) {
        const Stereo out = in * a0 + s1;
        s1 = (in * a1 + s2) - b1 * out;
        s2 = in * a2 - b2 * out;
        return out;
    }
};

// SineClip in both lanes: the clamps and scalings as vectors, the sine per lane.
inline Stereo SineClipLanes(Stereo x) {
    Stereo t = 0.12589254117941673 * x;
    t = t < 1.0 ? t : Stereo{1.0, 1.0};
    t = t > -1.0 ? t : Stereo{-1.0, -1.0};
    const Stereo s = Stereo{std::sin(0.785 * t[0]), std::sin(0.785 * t[1])} / std::sin(0.785);
    return 7.079457843841379 * s;
}

}  // namespace duvant

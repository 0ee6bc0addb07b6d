// HalfbandFir steps that leave out the zero taps, or the whole sum when nobody reads it;
// bit-identical to HalfbandFir::Step in every output that is used.
#pragma once

#include "dsp/HalfbandFir.h"
#include "plugin/StereoBlock.h"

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

// A left/right pair of HalfbandFir run for a stretch of frames, each frame a step with a sample
// (phase P) and a step with a stuffed zero (phase Q). Every entry of a phase is kept in its own
// line, oldest first, so the step outputs are plain reads: nothing moves per step. Only the
// outputs the plug-in reads are formed, by the sparse sums, so the lines must be finite (no
// value of magnitude 2^1023 or more: see HalfbandPush).
template <int kMaxFrames>
struct StereoHalfbandRun {
    static constexpr int kHistory = 65;  // frame n is at kHistory + n
    Stereo p[kHistory + kMaxFrames];
    Stereo q[kHistory + kMaxFrames];
    Stereo offsetP, offsetQ;  // each filter's antiDenormal at its P and Q steps

    // Takes the lines as they stand after the last frame's Q step.
    void Load(const HalfbandFir& l, const HalfbandFir& r) {
        offsetP = -Pair(l.antiDenormal, r.antiDenormal);
        offsetQ = Pair(l.antiDenormal, r.antiDenormal);
        p[0] = Stereo{0.0, 0.0};  // one older than any sum reads
        for (int j = 0; j < 64; ++j) p[kHistory - 1 - j] = Pair(l.delayLine[2 * j + 1], r.delayLine[2 * j + 1]);
        for (int j = 0; j <= 64; ++j) q[kHistory - 1 - j] = Pair(l.delayLine[2 * j], r.delayLine[2 * j]);
    }

    // Writes the lines back after frames frames; antiDenormal has flipped an even number of times.
    void Store(HalfbandFir& l, HalfbandFir& r, int frames) const {
        const int last = kHistory + frames - 1;
        for (int j = 0; j < 64; ++j) {
            l.delayLine[2 * j + 1] = p[last - j][0];
            r.delayLine[2 * j + 1] = p[last - j][1];
        }
        for (int j = 0; j <= 64; ++j) {
            l.delayLine[2 * j] = q[last - j][0];
            r.delayLine[2 * j] = q[last - j][1];
        }
    }

    // The sparse sum of HalfbandStepSparse, newest at *newest: pairs (newest[-j], newest[j - 63])
    // with tap 2j + 1, in that order.
    static Stereo OddTapSum(const Stereo* newest) {
        Stereo acc = (newest[0] + newest[-63]) * kHalfbandTaps[1];
        for (int j = 1; j < 32; ++j) acc = acc + (newest[-j] + newest[j - 63]) * kHalfbandTaps[2 * j + 1];
        return acc;
    }

    // Frame n's P step output, given the odd-tap sum of its Q entries (the newest is frame n - 1).
    Stereo OutputP(int n, Stereo oddSum) const { return (oddSum + p[kHistory + n - 32] * kHalfbandTaps[64]) - offsetP; }
    Stereo OddSumP(int n) const { return OddTapSum(&q[kHistory + n - 1]); }

    // Frame n's Q step output: the odd taps read its P entries up to frame n.
    Stereo OutputQ(int n) const {
        return (OddTapSum(&p[kHistory + n]) + q[kHistory + n - 32] * kHalfbandTaps[64]) - offsetQ;
    }

    // True if the Q entries every P step of this run reads, frames -64..-1 and any new ones, are
    // all one value: then OddSumP is the same for every frame.
    bool SteadyQ(Stereo entry) const {
        for (int i = kHistory - 64; i < kHistory; ++i)
            if (std::memcmp(&q[i], &entry, sizeof entry) != 0) return false;
        return true;
    }
};

}  // namespace duvant

// Left and right as the two lanes of one 128-bit vector (SSE2 on every x86-64 CPU, plain code
// elsewhere), and the stereo forms of the per-sample steps. Each lane runs exactly the scalar
// operations in the scalar order, so every result keeps its bits.
#pragma once

#include "dsp/BiquadFilter.h"
#include "dsp/CharacterShapers.h"
#include "dsp/OutputStage.h"

#include <cmath>
#include <cstdint>

#include <emmintrin.h>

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

// ShaperTable::Lookup in both lanes without a branch on the data: each lane reads the table its
// sign bit picks (tables[0] for clear, tables[1] for set). The two tables must share indexScale
// and pointCount (SameLayout).
inline bool SameLayout(const ShaperTable& a, const ShaperTable& b) {
    return a.indexScale == b.indexScale && a.pointCount == b.pointCount && a.pointCount >= 2;
}

inline Stereo LookupLanes(const ShaperTable* const tables[2], Stereo x) {
    const __m128d signBit = _mm_set1_pd(-0.0);
    const __m128d v = static_cast<__m128d>(x);
    const __m128d m = _mm_andnot_pd(signBit, v);  // fabs
    const __m128d d = _mm_mul_pd(_mm_set1_pd(static_cast<double>(tables[0]->indexScale)), m);
    const double lastIndex = static_cast<double>(tables[0]->pointCount - 1);
    // Outside the interpolated range: NaN (unordered) or at or beyond the last point.
    const __m128d outside = _mm_or_pd(_mm_cmpunord_pd(d, d), _mm_cmpge_pd(d, _mm_set1_pd(lastIndex)));
    const __m128d inRange = _mm_andnot_pd(outside, d);  // 0 where outside: a safe index
    const __m128i index = _mm_cvttpd_epi32(inRange);
    const __m128d f = _mm_sub_pd(inRange, _mm_cvtepi32_pd(index));
    const int signs = _mm_movemask_pd(v);
    const float* p0 = tables[signs & 1]->points;
    const float* p1 = tables[(signs >> 1) & 1]->points;
    const int i0 = _mm_cvtsi128_si32(index);
    const int i1 = _mm_cvtsi128_si32(_mm_shuffle_epi32(index, 1));
    // Each lane's two neighbouring points, as doubles: {p[i], p[i + 1]}.
    const __m128d n0 = _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p0 + i0))));
    const __m128d n1 = _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p1 + i1))));
    const __m128d lower = _mm_unpacklo_pd(n0, n1);
    const __m128d upper = _mm_unpackhi_pd(n0, n1);
    __m128d r = _mm_add_pd(_mm_mul_pd(lower, _mm_sub_pd(_mm_set1_pd(1.0), f)), _mm_mul_pd(upper, f));
    if (_mm_movemask_pd(outside) != 0) {
        // Rare: points[0] for a NaN, the last point from the last index up.
        const int last = tables[0]->pointCount - 1;
        double lanes[2];
        _mm_storeu_pd(lanes, r);
        const double dl[2] = {_mm_cvtsd_f64(d), _mm_cvtsd_f64(_mm_unpackhi_pd(d, d))};
        const float* pts[2] = {p0, p1};
        for (int c = 0; c < 2; ++c) {
            if (std::isnan(dl[c])) lanes[c] = pts[c][0];
            else if (dl[c] >= lastIndex) lanes[c] = pts[c][last];
        }
        r = _mm_loadu_pd(lanes);
    }
    // The magnitude with x's sign bit: copysign.
    return static_cast<Stereo>(_mm_or_pd(_mm_andnot_pd(signBit, r), _mm_and_pd(signBit, v)));
}

// SineClip in both lanes: the clamps and scalings as vectors, the sine per lane.
inline Stereo SineClipLanes(Stereo x) {
    Stereo t = 0.12589254117941673 * x;
    t = t < 1.0 ? t : Stereo{1.0, 1.0};
    t = t > -1.0 ? t : Stereo{-1.0, -1.0};
    const Stereo s = Stereo{std::sin(0.785 * t[0]), std::sin(0.785 * t[1])} / std::sin(0.785);
    return 7.079457843841379 * s;
}

}  // namespace duvant

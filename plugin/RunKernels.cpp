// Baseline and AVX2 forms of the run kernels, and the choice between them.
#include "plugin/RunKernels.h"

#include "dsp/HalfbandFir.h"

#include <atomic>
#include <cmath>

namespace duvant {

namespace {

// The odd taps as constants of every lane, so each multiplication reads its tap from memory.
struct OddTaps {
    alignas(32) double t[32][4];
    OddTaps() {
        for (int j = 0; j < 32; ++j)
            for (double& v : t[j]) v = kHalfbandTaps[2 * j + 1];
    }
};
const OddTaps kOddTaps;

void OutputsBaseline(const Stereo* odd, const Stereo* centre, Stereo offset, Stereo* out, int n) {
    const Stereo* taps = reinterpret_cast<const Stereo*>(kOddTaps.t);
    for (int i = 0; i < n; ++i) {
        const Stereo* newest = odd + i;
        Stereo acc = (newest[0] + newest[-63]) * taps[0];
#pragma GCC unroll 31
        for (int j = 1; j < 32; ++j) acc = acc + (newest[-j] + newest[j - 63]) * taps[2 * j];
        out[i] = (acc + centre[i] * kHalfbandTaps[64]) - offset;
    }
}

// The tables of each shaper by sign bit, ShapeOpto's factor, and the points as doubles (Pos
// then Neg) for the wide form's gathers. The lane lookup needs both tables alike in size.
struct ShaperData {
    const ShaperTable* tables[2];
    double factor;  // 0: none
    double points[401];  // one spare: a lane's pair load at the last index reads it
    bool laneLookup;
};

ShaperData MakeShaperData(const ShaperTable& pos, const ShaperTable& neg, double factor) {
    ShaperData s{{&pos, &neg}, factor, {}, SameLayout(pos, neg) && pos.pointCount == 200};
    for (int i = 0; i < 200; ++i) {
        s.points[i] = pos.points[i];
        s.points[200 + i] = neg.points[i];
    }
    return s;
}

// 10^0.6 as a double, as in ShapeOpto.
const ShaperData kShapers[3] = {MakeShaperData(kOptoPosTable, kOptoNegTable, 3.9810717055349722),
                                MakeShaperData(kFetPosTable, kFetNegTable, 0.0),
                                MakeShaperData(kVcaPosTable, kVcaNegTable, 0.0)};

void ShapeBaseline(Shaper shaper, Stereo* c, int n) {
    const ShaperData& s = kShapers[static_cast<int>(shaper)];
    for (int i = 0; i < n; ++i) {
        Stereo v;
        if (s.laneLookup) {
            v = LookupLanes(s.tables, c[i]);
        } else {
            for (int k = 0; k < 2; ++k) v[k] = ShaperTable::Lookup(*s.tables[std::signbit(c[i][k]) ? 1 : 0], c[i][k]);
        }
        // ShapeOpto's product is rounded once.
        c[i] = s.factor != 0.0 ? s.factor * v : v;
    }
}

#if defined(__GNUC__) && defined(__x86_64__) && !defined(_WIN32)
// Not on Windows: GCC there cannot align the stack for 256-bit spills.
#define DUVANT_HAVE_AVX2 1

}  // namespace
}  // namespace duvant

#include <immintrin.h>

namespace duvant {
namespace {

typedef double Quad __attribute__((vector_size(32), aligned(16), may_alias));  // frames i, i + 1

__attribute__((target("avx2"))) void OutputsAvx2(const Stereo* odd, const Stereo* centre, Stereo offset,
                                                 Stereo* out, int n) {
    const Quad* taps = reinterpret_cast<const Quad*>(kOddTaps.t);
    const Quad off = {offset[0], offset[1], offset[0], offset[1]};
    int i = 0;
    for (; i + 1 < n; i += 2) {
        // Two consecutive frames' entries lie next to each other in every line.
        const Stereo* newest = odd + i;
#define DUVANT_AT(k) (*reinterpret_cast<const Quad*>(newest + (k)))
        Quad acc = (DUVANT_AT(0) + DUVANT_AT(-63)) * taps[0];
#pragma GCC unroll 31
        for (int j = 1; j < 32; ++j) acc = acc + (DUVANT_AT(-j) + DUVANT_AT(j - 63)) * taps[j];
#undef DUVANT_AT
        const Quad c = *reinterpret_cast<const Quad*>(centre + i);
        const Quad r = (acc + c * kHalfbandTaps[64]) - off;
        out[i] = Stereo{r[0], r[1]};
        out[i + 1] = Stereo{r[2], r[3]};
    }
    if (i < n) OutputsBaseline(odd + i, centre + i, offset, out + i, n - i);
}

// ShaperTable::Lookup for two frames (four lanes) at once, each lane from the table its sign bit
// picks. (Gather instructions are slow on CPUs with the Downfall fix: plain loads instead.)
__attribute__((target("avx2"))) void ShapeAvx2(Shaper shaper, Stereo* c, int n) {
    const ShaperData& s = kShapers[static_cast<int>(shaper)];
    if (!s.laneLookup) {
        ShapeBaseline(shaper, c, n);
        return;
    }
    const __m256d signBit = _mm256_set1_pd(-0.0);
    const __m256d scale = _mm256_set1_pd(static_cast<double>(s.tables[0]->indexScale));
    const double lastIndex = static_cast<double>(s.tables[0]->pointCount - 1);
    const __m256d last = _mm256_set1_pd(lastIndex);
    const __m256d one = _mm256_set1_pd(1.0);
    // Where each lane's table starts (the Neg half at 200), by the pattern of sign bits.
    struct SignOffsets {
        alignas(16) int at[16][4];
        SignOffsets() {
            for (int m = 0; m < 16; ++m)
                for (int k = 0; k < 4; ++k) at[m][k] = (m >> k) & 1 ? 200 : 0;
        }
    };
    static const SignOffsets kSignOffsets;
    int i = 0;
    for (; i + 1 < n; i += 2) {
        const __m256d v = _mm256_loadu_pd(reinterpret_cast<const double*>(c + i));
        const __m256d d = _mm256_mul_pd(scale, _mm256_andnot_pd(signBit, v));
        const __m256d outside = _mm256_or_pd(_mm256_cmp_pd(d, d, _CMP_UNORD_Q), _mm256_cmp_pd(d, last, _CMP_GE_OQ));
        const __m256d inRange = _mm256_andnot_pd(outside, d);
        const __m128i index = _mm256_cvttpd_epi32(inRange);
        const __m256d f = _mm256_sub_pd(inRange, _mm256_cvtepi32_pd(index));
        const __m128i at = _mm_add_epi32(index, _mm_load_si128(reinterpret_cast<const __m128i*>(kSignOffsets.at[_mm256_movemask_pd(v)])));
        // Each lane's two neighbouring points in one load; lanes 0 and 2, 1 and 3 share a vector.
        const __m128d p0 = _mm_loadu_pd(s.points + _mm_cvtsi128_si32(at));
        const __m128d p1 = _mm_loadu_pd(s.points + _mm_extract_epi32(at, 1));
        const __m128d p2 = _mm_loadu_pd(s.points + _mm_extract_epi32(at, 2));
        const __m128d p3 = _mm_loadu_pd(s.points + _mm_extract_epi32(at, 3));
        const __m256d even = _mm256_insertf128_pd(_mm256_castpd128_pd256(p0), p2, 1);
        const __m256d odd = _mm256_insertf128_pd(_mm256_castpd128_pd256(p1), p3, 1);
        const __m256d lower = _mm256_unpacklo_pd(even, odd);
        const __m256d upper = _mm256_unpackhi_pd(even, odd);
        __m256d r = _mm256_add_pd(_mm256_mul_pd(lower, _mm256_sub_pd(one, f)), _mm256_mul_pd(upper, f));
        if (_mm256_movemask_pd(outside) != 0) {
            // Rare: points[0] for a NaN, the last point from the last index up.
            alignas(32) double lanes[4], dl[4], x[4];
            _mm256_store_pd(lanes, r);
            _mm256_store_pd(dl, d);
            _mm256_store_pd(x, v);
            for (int k = 0; k < 4; ++k) {
                const ShaperTable& t = *s.tables[std::signbit(x[k]) ? 1 : 0];
                if (std::isnan(dl[k])) lanes[k] = t.points[0];
                else if (dl[k] >= lastIndex) lanes[k] = t.points[t.pointCount - 1];
            }
            r = _mm256_load_pd(lanes);
        }
        // The magnitude with x's sign bit: copysign.
        r = _mm256_or_pd(_mm256_andnot_pd(signBit, r), _mm256_and_pd(signBit, v));
        if (s.factor != 0.0) r = _mm256_mul_pd(_mm256_set1_pd(s.factor), r);
        _mm256_storeu_pd(reinterpret_cast<double*>(c + i), r);
    }
    if (i < n) ShapeBaseline(shaper, c + i, n - i);
}

bool CpuHasAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}
#else
bool CpuHasAvx2() { return false; }
#endif

std::atomic<bool> gWide{CpuHasAvx2()};

}  // namespace

HalfbandOutputsFn HalfbandOutputs() {
#ifdef DUVANT_HAVE_AVX2
    if (gWide.load(std::memory_order_relaxed)) return OutputsAvx2;
#endif
    return OutputsBaseline;
}

ShapeRunFn ShapeRun() {
#ifdef DUVANT_HAVE_AVX2
    if (gWide.load(std::memory_order_relaxed)) return ShapeAvx2;
#endif
    return ShapeBaseline;
}

const char* KernelName() { return gWide.load(std::memory_order_relaxed) ? "avx2" : "sse2"; }

bool UseWideKernels(bool wide) {
    gWide.store(wide && CpuHasAvx2(), std::memory_order_relaxed);
    return gWide.load(std::memory_order_relaxed);
}

}  // namespace duvant

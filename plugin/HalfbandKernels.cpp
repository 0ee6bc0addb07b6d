// Baseline (SSE2) and AVX2 forms of HalfbandOutputs, and the choice between them.
#include "plugin/HalfbandKernels.h"

#include "dsp/HalfbandFir.h"

#include <atomic>

namespace duvant {

namespace {

// The odd taps as both-lane constants, so each multiplication reads its tap straight from memory.
struct OddTaps {
    alignas(32) double t[32][4];
    OddTaps() {
        for (int j = 0; j < 32; ++j)
            for (double& v : t[j]) v = kHalfbandTaps[2 * j + 1];
    }
};
const OddTaps kOddTaps;

void OutputsSse2(const Stereo* odd, const Stereo* centre, Stereo offset, Stereo* out, int n) {
    const Stereo* taps = reinterpret_cast<const Stereo*>(kOddTaps.t);
    for (int i = 0; i < n; ++i) {
        const Stereo* newest = odd + i;
        Stereo acc = (newest[0] + newest[-63]) * taps[0];
#pragma GCC unroll 31
        for (int j = 1; j < 32; ++j) acc = acc + (newest[-j] + newest[j - 63]) * taps[2 * j];
        out[i] = (acc + centre[i] * kHalfbandTaps[64]) - offset;
    }
}

#if defined(__GNUC__) && defined(__x86_64__) && !defined(_WIN32)
// Not on Windows: GCC there cannot align the stack for 256-bit spills.
#define DUVANT_HAVE_AVX2_KERNEL 1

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
    if (i < n) OutputsSse2(odd + i, centre + i, offset, out + i, n - i);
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
#ifdef DUVANT_HAVE_AVX2_KERNEL
    if (gWide.load(std::memory_order_relaxed)) return OutputsAvx2;
#endif
    return OutputsSse2;
}

const char* HalfbandKernelName() { return HalfbandOutputs() == OutputsSse2 ? "sse2" : "avx2"; }

bool UseWideHalfbandKernel(bool wide) {
    gWide.store(wide && CpuHasAvx2(), std::memory_order_relaxed);
    return gWide.load(std::memory_order_relaxed);
}

}  // namespace duvant

// The half-band outputs of a run of frames: each a chain of 32 additions in a fixed order. The
// chains of different frames are independent, so they are formed side by side: two frames per
// 256-bit vector where the CPU has AVX2 (chosen at run time), else one frame (left and right)
// per 128-bit vector. Every lane runs the same operations in the same order: same bits.
#pragma once

#include "plugin/StereoBlock.h"

namespace duvant {

// out[i] = (sum over j = 0..31 of (odd[i - j] + odd[i + j - 63]) * tap(2j + 1), added in order
//           + centre[i] * tap(64)) - offset, for i = 0..n-1.
// That is HalfbandStepSparse's output when odd points at the entries the odd taps read (the
// newest first) and centre at the entry under the centre tap.
using HalfbandOutputsFn = void (*)(const Stereo* odd, const Stereo* centre, Stereo offset, Stereo* out, int n);

// The kernel in use and its name ("avx2" or "sse2"), for benchmarks.
HalfbandOutputsFn HalfbandOutputs();
const char* HalfbandKernelName();

// Picks the wide kernel (if the CPU has it) or the baseline one; returns whether wide is on.
// For tests and benchmarks that compare the two; the default is wide where available.
bool UseWideHalfbandKernel(bool wide);

}  // namespace duvant

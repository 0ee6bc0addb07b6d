// Kernels over a run of frames, each in a baseline form (SSE2, every x86-64 CPU) and a wide
// form (AVX2, chosen at run time where the CPU has it; not in the Windows build). Both run the
// same operations in the same order in every lane: same bits.
#pragma once

#include "dsp/CharacterShapers.h"
#include "plugin/StereoBlock.h"

namespace duvant {

// Half-band outputs, each a chain of 32 additions in a fixed order; the chains of different
// frames are independent, so they are formed side by side (the wide form: two frames per vector).
// out[i] = (sum over j = 0..31 of (odd[i - j] + odd[i + j - 63]) * tap(2j + 1), added in order
//           + centre[i] * tap(64)) - offset, for i = 0..n-1:
// HalfbandStepSparse's output when odd points at the entries the odd taps read (the newest
// first) and centre at the entry under the centre tap.
using HalfbandOutputsFn = void (*)(const Stereo* odd, const Stereo* centre, Stereo offset, Stereo* out, int n);
HalfbandOutputsFn HalfbandOutputs();

// One shaper of the character chain: c[i] = the shaper of c[i] in both lanes, for i = 0..n-1
// (ShapeOpto, ShapeFet or ShapeVca; the wide form looks up two frames at once).
enum class Shaper { Opto, Fet, Vca };
using ShapeRunFn = void (*)(Shaper shaper, Stereo* c, int n);
ShapeRunFn ShapeRun();

// "avx2" or "sse2": the form in use, for benchmarks.
const char* KernelName();

// Picks the wide forms (if the CPU has them) or the baseline ones; returns whether wide is on.
// For tests and benchmarks that compare the two; the default is wide where available.
bool UseWideKernels(bool wide);

}  // namespace duvant

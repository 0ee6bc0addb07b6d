// The run kernels in both forms against the per-sample primitives, bit for bit: the half-band
// outputs against HalfbandFir::Step driven with a sample and a stuffed zero per frame (and the
// lines' round trip), the shaper runs against ShapeOpto, ShapeFet and ShapeVca.
#include "plugin/RunKernels.h"
#include "plugin/HalfbandSparse.h"

#include "Tolerance.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <random>

namespace duvant::test {
namespace {

TEST(HalfbandKernels, RunOutputsMatchTheStepByStepFilter) {
    const bool wideAvailable = UseWideKernels(true);
    std::mt19937 rng(8);
    for (int wide = 0; wide <= (wideAvailable ? 1 : 0); ++wide) {
        SCOPED_TRACE(wide ? "wide kernel" : "baseline kernel");
        UseWideKernels(wide != 0);
        HalfbandFir stepL, stepR, runL, runR;
        static StereoHalfbandRun<64> run;
        constexpr int H = StereoHalfbandRun<64>::kHistory;
        for (int block = 0; block < 40; ++block) {
            const int n = 1 + static_cast<int>(rng() % 64);
            const double level = block % 5 == 0 ? 1e-12 : 3.0;
            std::uniform_real_distribution<double> u(-level, level);
            run.Load(runL, runR);
            Stereo expectP[64], expectQ[64];
            for (int i = 0; i < n; ++i) {
                // Both phases carry data here, so the P step's odd taps read real values.
                const double x[2][2] = {{u(rng), u(rng)}, {u(rng), u(rng)}};
                expectP[i] = Stereo{stepL.Step(x[0][0]), stepR.Step(x[0][1])};
                expectQ[i] = Stereo{stepL.Step(x[1][0]), stepR.Step(x[1][1])};
                run.p[H + i] = run.offsetP + Stereo{x[0][0], x[0][1]};
                run.q[H + i] = run.offsetQ + Stereo{x[1][0], x[1][1]};
            }
            Stereo gotP[64], gotQ[64];
            HalfbandOutputs()(&run.q[H - 1], &run.p[H - 32], run.offsetP, gotP, n);
            HalfbandOutputs()(&run.p[H], &run.q[H - 32], run.offsetQ, gotQ, n);
            for (int i = 0; i < n; ++i) {
                for (int c = 0; c < 2; ++c) {
                    ASSERT_EQ(Bits(gotP[i][c]), Bits(expectP[i][c])) << "block " << block << " frame " << i;
                    ASSERT_EQ(Bits(gotQ[i][c]), Bits(expectQ[i][c])) << "block " << block << " frame " << i;
                    ASSERT_EQ(Bits(run.OutputQ(i)[c]), Bits(expectQ[i][c]));
                    ASSERT_EQ(Bits(run.OutputP(i, run.OddSumP(i))[c]), Bits(expectP[i][c]));
                }
            }
            run.Store(runL, runR, n);
            for (int k = 0; k < 129; ++k) {
                ASSERT_EQ(Bits(runL.delayLine[k]), Bits(stepL.delayLine[k])) << k;
                ASSERT_EQ(Bits(runR.delayLine[k]), Bits(stepR.delayLine[k])) << k;
            }
            ASSERT_EQ(Bits(runL.antiDenormal), Bits(stepL.antiDenormal));
        }
    }
    UseWideKernels(wideAvailable);
}

TEST(ShaperKernels, RunsMatchTheScalarShapersOnAnyInput) {
    const bool wideAvailable = UseWideKernels(true);
    std::mt19937 rng(15);
    const double odd[] = {0.0, -0.0, std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN(),
                          std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(), DBL_MAX,
                          4.9e-324, -1e-310, 199.0 / 142.143f, -198.9999 / 142.143f, 1.4, -1.4, 1.0 / 142.143f};
    double (*const scalar[3])(double) = {ShapeOpto, ShapeFet, ShapeVca};
    for (int wide = 0; wide <= (wideAvailable ? 1 : 0); ++wide) {
        UseWideKernels(wide != 0);
        for (int shaper = 0; shaper < 3; ++shaper) {
            SCOPED_TRACE(testing::Message() << KernelName() << " shaper " << shaper);
            for (int round = 0; round < 200; ++round) {
                const int n = 1 + static_cast<int>(rng() % 37);
                const double level = round % 3 == 0 ? 1.6 : 0.7;
                std::uniform_real_distribution<double> u(-level, level);
                Stereo c[37], in[37];
                for (int i = 0; i < n; ++i) {
                    for (int k = 0; k < 2; ++k) in[i][k] = rng() % 9 == 0 ? odd[rng() % std::size(odd)] : u(rng);
                    c[i] = in[i];
                }
                ShapeRun()(static_cast<Shaper>(shaper), c, n);
                for (int i = 0; i < n; ++i)
                    for (int k = 0; k < 2; ++k)
                        ASSERT_EQ(Bits(c[i][k]), Bits(scalar[shaper](in[i][k]))) << "input " << in[i][k];
            }
        }
    }
    UseWideKernels(wideAvailable);
}

}  // namespace
}  // namespace duvant::test

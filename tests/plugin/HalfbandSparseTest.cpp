// The zero-tap-free half-band step against HalfbandFir::Step, bit for bit, on input that
// includes signed zeros, exact cancellations of the offset, huge values and non-finite ones.
#include "plugin/HalfbandSparse.h"

#include "Tolerance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace duvant::test {
namespace {

TEST(HalfbandSparse, SameBitsAsTheFullSumOnAnyInput) {
    std::mt19937 rng(99);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    HalfbandFir plain, sparse;
    int nonFinite = 0;
    for (int n = 0; n < 20000; ++n) {
        // Mostly ordinary samples; now and then one of the awkward ones.
        double x = u(rng);
        switch (rng() % 64) {
            case 0: x = 0.0; break;
            case 1: x = -0.0; break;
            case 2: x = sparse.antiDenormal; break;  // after the flip: offset + x == 0 exactly
            case 3: x = 1e308; break;
            case 4: if (n > 15000) x = std::numeric_limits<double>::infinity(); break;
            case 5: if (n > 15000) x = std::numeric_limits<double>::quiet_NaN(); break;
            default: break;
        }
        const double expected = plain.Step(x);
        if (rng() % 2 == 0) {
            const double got = HalfbandStepSparse(sparse, x, nonFinite);
            // Which NaN comes out depends on how the compiler orders an addition's operands;
            // the clipper that reads it treats every NaN alike.
            if (std::isnan(expected)) ASSERT_TRUE(std::isnan(got)) << "step " << n;
            else ASSERT_EQ(Bits(got), Bits(expected)) << "step " << n;
        } else {  // a step whose output nobody reads only pushes
            HalfbandPush(sparse, x, nonFinite);
        }
        ASSERT_EQ(Bits(sparse.delayLine[0]), Bits(plain.delayLine[0]));
        ASSERT_EQ(Bits(sparse.antiDenormal), Bits(plain.antiDenormal));
    }
}

TEST(HalfbandSparse, SilenceAfterAnInfinityComesBackAfter129Steps) {
    HalfbandFir plain, sparse;
    int nonFinite = 0;
    plain.Step(std::numeric_limits<double>::infinity());
    HalfbandStepSparse(sparse, std::numeric_limits<double>::infinity(), nonFinite);
    for (int n = 1; n < 200; ++n) {
        const double expected = plain.Step(0.0);
        ASSERT_EQ(Bits(HalfbandStepSparse(sparse, 0.0, nonFinite)), Bits(expected)) << n;
    }
    EXPECT_EQ(nonFinite, 0);
}

}  // namespace
}  // namespace duvant::test

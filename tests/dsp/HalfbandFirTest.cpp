// Tests for dsp/HalfbandFir.h: coefficients, impulse and steady-state responses, clearing.
#include "dsp/HalfbandFir.h"

#include "Tolerance.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace duvant {
namespace {

double Coefficient(int k) { return kHalfbandTaps[k <= 64 ? k : 128 - k]; }

std::vector<double> StepAll(HalfbandFir& f, const std::vector<double>& in) {
    std::vector<double> out;
    for (double x : in) out.push_back(f.Step(x));
    return out;
}

TEST(HalfbandFir, CoefficientsAreTheRoundedKaiserHalfband) {
    const double beta = 9.62046;
    double sum = 0.0;
    for (int k = 0; k < 129; ++k) {
        const int d = std::abs(k - 64);
        const double ideal = d == 0 ? 0.5 : std::sin(std::numbers::pi * d / 2) / (std::numbers::pi * d);
        const double r = d / 64.0;
        const double w = std::cyl_bessel_i(0.0, beta * std::sqrt(1.0 - r * r)) / std::cyl_bessel_i(0.0, beta);
        EXPECT_EQ(Coefficient(k), std::round(ideal * w * 1e6) / 1e6) << "k " << k;
        sum += Coefficient(k);
    }
    EXPECT_NEAR(sum, 0.999994, 1e-15);
}

// The filter written out plainly: shift, then the folded sum in its fixed order.
struct PlainHalfband {
    double offset = 1e-15;
    double line[129] = {};
    double Step(double x) {
        offset = -offset;
        for (int k = 128; k > 0; --k) line[k] = line[k - 1];
        line[0] = offset + x;
        double acc = (line[0] + line[128]) * Coefficient(0);
        for (int k = 1; k < 64; ++k) acc = acc + (line[k] + line[128 - k]) * Coefficient(k);
        acc = acc + line[64] * Coefficient(64);
        return acc - offset;
    }
};

TEST(HalfbandFir, MatchesPlainFilterBitForBit) {
    HalfbandFir f;
    PlainHalfband plain;
    uint64_t seed = 12345;
    for (int n = 0; n < 2000; ++n) {
        seed = seed * 6364136223846793005u + 1442695040888963407u;
        const double x = static_cast<double>(static_cast<int64_t>(seed >> 11) - (int64_t{1} << 52)) / 4503599627370496.0;  // [-1, 1)
        ASSERT_EQ(test::Bits(f.Step(x)), test::Bits(plain.Step(x))) << "sample " << n;
    }
}

TEST(HalfbandFir, SilenceCarriesOnlyTheAlternatingOffset) {
    HalfbandFir f;
    EXPECT_SAME_BITS(f.Step(0.0), 1e-15);
    for (int n = 1; n < 400; ++n) {
        const double y = f.Step(0.0);
        // While the offsets fill the line the residue wanders by up to a quarter; once full it
        // is the offset seen through the stop band (0.000006).
        EXPECT_NEAR(y, n % 2 ? -1e-15 : 1e-15, n < 129 ? 0.26e-15 : 1e-20) << n;
    }
    f.Clear();  // keeps the offset's sign, so the series just carries on
    EXPECT_SAME_BITS(f.Step(0.0), 1e-15);
}

TEST(HalfbandFir, ImpulseResponseIsTheCoefficients) {
    HalfbandFir f;
    std::vector<double> in(300, 0.0);
    in[0] = 1.0;
    const std::vector<double> out = StepAll(f, in);
    for (int n = 0; n < 129; ++n) EXPECT_NEAR(out[n], Coefficient(n), 2e-15) << n;
    for (int n = 129; n < 300; ++n) EXPECT_NEAR(out[n], 0.0, 2e-15) << n;
    EXPECT_NEAR(out[64], 0.5, 2e-15);
    EXPECT_NEAR(out[63], 0.317956, 2e-15);
    EXPECT_NEAR(out[65], 0.317956, 2e-15);
    EXPECT_NEAR(out[0], 0.0, 2e-15);
    EXPECT_NEAR(out[1], -0.000005, 2e-15);
}

TEST(HalfbandFir, SteadyStates) {
    HalfbandFir dc;
    for (int n = 0; n < 129; ++n) dc.Step(1.0);
    for (int n = 0; n < 10; ++n) EXPECT_NEAR(dc.Step(1.0), 0.999994, 1e-14);

    // A quarter of the rate sits at the half-power point of the design: amplitude 0.5.
    HalfbandFir quarter;
    double peak = 0.0;
    for (int n = 0; n < 1000; ++n) {
        const double y = quarter.Step(std::sin(std::numbers::pi / 2 * n + 0.3));
        if (n >= 200) peak = std::fmax(peak, std::fabs(y));
    }
    EXPECT_NEAR(peak, 0.5 * std::fmax(std::fabs(std::sin(0.3)), std::fabs(std::cos(0.3))), 1e-12);

    // Half the rate is stopped.
    HalfbandFir nyquist;
    for (int n = 0; n < 300; ++n) {
        const double y = nyquist.Step(n % 2 ? -1.0 : 1.0);
        if (n >= 129) {
            EXPECT_NEAR(std::fabs(y), 0.000006, 1e-12) << n;
        }
    }
}

TEST(HalfbandFir, ClearEmptiesLineAndTaps) {
    HalfbandFir f;
    for (int n = 0; n < 50; ++n) f.Step(std::sin(0.1 * n));
    const double offset = f.antiDenormal;
    f.Clear();
    EXPECT_EQ(f.antiDenormal, offset);
    for (int k = 0; k < 129; ++k) {
        EXPECT_EQ(f.delayLine[k], 0.0);
        EXPECT_EQ(f.taps[k], 0.0);
    }
    // The next output depends only on the new input and the offset: the same as a fresh filter
    // whose offset has the same sign.
    HalfbandFir fresh;
    fresh.antiDenormal = offset;
    for (double x : {0.7, -0.2, 0.0, 1.0}) EXPECT_SAME_BITS(f.Step(x), fresh.Step(x));
    for (int k = 65; k < 129; ++k) EXPECT_EQ(f.taps[k], 0.0);
}

TEST(HalfbandFir, InfinityPoisonsEveryOutputWhileInTheLine) {
    // Zero taps are summed too: infinity times 0 is undefined.
    HalfbandFir f;
    for (int n = 0; n < 129; ++n) {
        EXPECT_FALSE(std::isfinite(f.Step(n == 0 ? std::numeric_limits<double>::infinity() : 0.0))) << n;
    }
    EXPECT_TRUE(std::isfinite(f.Step(0.0)));
}

}  // namespace
}  // namespace duvant

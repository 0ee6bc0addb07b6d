// Tests for dsp/OutputStage.h: the sine clipper and the needle ballistics.
#include "dsp/OutputStage.h"

#include "Tolerance.h"

#include <limits>

namespace duvant {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kCeiling = 7.079457843841379;

TEST(SineClip, ReferenceValues) {
    struct Case {
        double x;
        const char* y;
    };
    const Case cases[] = {
        {0.001, "0.00098982323"}, {1.0, "0.98821283"}, {-1.0, "-0.98821283"},
        {2.0, "1.9667821"},       {5.0, "4.7501624"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_TRUE(test::AgreesToDigits(SineClip(c.x), c.y));
    }
    EXPECT_DIGITS(std::sin(0.785), 0.706825181105366);
}

TEST(SineClip, CeilingSignedZerosAndNaN) {
    EXPECT_SAME_BITS(SineClip(0.0), 0.0);
    EXPECT_SAME_BITS(SineClip(-0.0), -0.0);
    for (double x : {8.0, 100.0, 1e300, kInf}) {
        SCOPED_TRACE(x);
        EXPECT_SAME_BITS(SineClip(x), kCeiling);
        EXPECT_SAME_BITS(SineClip(-x), -kCeiling);
    }
    EXPECT_SAME_BITS(SineClip(std::numeric_limits<double>::quiet_NaN()), kCeiling);
    EXPECT_SAME_BITS(SineClip(-std::numeric_limits<double>::quiet_NaN()), kCeiling);

    // Odd, rising and inside the ceiling all the way up to it.
    double previous = 0.0;
    for (double x = 0.01; x < 7.95; x += 0.01) {
        const double y = SineClip(x);
        ASSERT_GT(y, previous) << x;
        ASSERT_LE(y, kCeiling) << x;
        ASSERT_EQ(test::Bits(SineClip(-x)), test::Bits(-y)) << x;
        previous = y;
    }
}

TEST(VuNeedleStep, CoefficientPerRate) {
    // From 1 toward 0 the first step leaves exactly the coefficient.
    struct Case {
        double rate;
        const char* coef;
    };
    for (const Case& c : {Case{44100.0, "0.99965197515"}, Case{48000.0, "0.99968024765"}}) {
        SCOPED_TRACE(c.rate);
        double state = 1.0;
        EXPECT_TRUE(test::AgreesToDigits(VuNeedleStep(state, 0.0, c.rate), c.coef));
        EXPECT_SAME_BITS(state, std::exp(-4.60517018599 / (c.rate * 0.3)));
    }
}

TEST(VuNeedleStep, RiseReachesTheValueInFiniteTime) {
    double state = 0.0;
    int steps = 0;
    while (state < 1.0 && steps < 20000) {
        VuNeedleStep(state, 1.0, 48000.0);
        ++steps;
    }
    EXPECT_EQ(steps, 13742);
}

TEST(VuNeedleStep, FallToZeroIsAPlainExponential) {
    double state = 1.0, power = 1.0;
    const double coef = std::exp(-4.60517018599 / (48000.0 * 0.3));
    for (int n = 0; n < 14400; ++n) {
        VuNeedleStep(state, 0.0, 48000.0);
        power *= coef;
    }
    EXPECT_SAME_BITS(state, power);
    EXPECT_NEAR(state, 0.01, 1e-9);
}

TEST(VuNeedleStep, AtRestSwingsAroundTheValue) {
    double state = 1.0;
    EXPECT_DIGITS(VuNeedleStep(state, 1.0, 48000.0), 0.99999600);
    EXPECT_DIGITS(VuNeedleStep(state, 1.0, 48000.0), 1.0000000013);
    EXPECT_DIGITS(VuNeedleStep(state, 1.0, 48000.0), 0.99999600);
    // Then it never strays more than one step (about 4e-6), settles within 0.5 s into a swing of
    // about +-2e-6, never rests on 1.0 and never drifts.
    bool above = false, below = false;
    for (int n = 3; n < 200000; ++n) {
        VuNeedleStep(state, 1.0, 48000.0);
        ASSERT_LE(std::fabs(state - 1.0), n < 24000 ? 4.1e-6 : 2.1e-6) << n;
        ASSERT_NE(state, 1.0) << n;
        above |= state > 1.0;
        below |= state < 1.0;
    }
    EXPECT_TRUE(above && below);

    // The swing scales with the value: within 1e-6 of 0.5 once settled.
    double half = 0.5;
    for (int n = 0; n < 100000; ++n) {
        ASSERT_LE(std::fabs(VuNeedleStep(half, 0.5, 48000.0) - 0.5), n < 24000 ? 2.05e-6 : 1.05e-6) << n;
    }
}

TEST(VuNeedleStep, NegativeValueCountsByMagnitude) {
    double pos = 0.2, neg = 0.2;
    for (double v : {0.5, 0.5, 0.1, 0.9, 0.0, 0.3}) {
        EXPECT_SAME_BITS(VuNeedleStep(neg, -v, 44100.0), VuNeedleStep(pos, v, 44100.0));
    }
}

}  // namespace
}  // namespace duvant

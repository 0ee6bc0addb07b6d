// Tests for dsp/BiquadFilter.h: reference coefficients, responses and state handling.
#include "dsp/BiquadFilter.h"

#include "Tolerance.h"

#include <complex>
#include <numbers>

namespace duvant {
namespace {

// |H| at a frequency given as a fraction of the sample rate.
double Magnitude(const BiquadFilter& f, double freq) {
    const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * freq);
    const std::complex<double> z2 = z1 * z1;
    return std::abs((f.a0 + f.a1 * z1 + f.a2 * z2) / (1.0 + f.b1 * z1 + f.b2 * z2));
}

TEST(BiquadFilter, DefaultIsIdentity) {
    BiquadFilter f;
    EXPECT_EQ(f.type, LowPass);
    EXPECT_EQ(f.cutoff, 0.5);
    EXPECT_EQ(f.q, 0.707);
    for (double x : {1.0, -0.25, 3.5e-9, 0.0, 7.0}) EXPECT_SAME_BITS(f.Step(x), x);
}

TEST(BiquadFilter, CoefficientsMatchReference) {
    struct Case {
        const char* what;
        int32_t type;
        double cutoff, q;
        const char *a0, *a1, *a2, *b1, *b2;
    };
    const Case cases[] = {
        {"high-pass 20 Hz at 44.1 kHz", HighPass, 20.0 / 44100, 0.707, "0.997986812578", "-1.99597362516",
         "0.997986812578", "-1.99596957345", "0.995977676862"},
        {"band-pass 1.5 kHz, Q 0.05", BandPass, 1500.0 / 44100, 0.05, "0.679580277248", "0", "-0.679580277248",
         "-0.62626034585", "-0.359160554496"},
        {"band-pass 5 kHz, Q 0.0005", BandPass, 5000.0 / 44100, 0.0005, "0.998472434199", "0", "-0.998472434199",
         "-0.00231215057742", "-0.996944868399"},
        {"low-pass 1 kHz at 48 kHz", LowPass, 1000.0 / 48000, 0.707, "0.0039160766837", "0.0078321533674",
         "0.0039160766837", "-1.81531791567", "0.830982222409"},
        {"notch 1 kHz at 48 kHz", Notch, 1000.0 / 48000, 0.707, "0.915491111205", "-1.81531791567",
         "0.915491111205", "-1.81531791567", "0.830982222409"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const BiquadFilter f(c.type, c.cutoff, c.q, 0.0);
        EXPECT_TRUE(test::AgreesToDigits(f.a0, c.a0));
        EXPECT_TRUE(test::AgreesToDigits(f.a1, c.a1));
        EXPECT_TRUE(test::AgreesToDigits(f.a2, c.a2));
        EXPECT_TRUE(test::AgreesToDigits(f.b1, c.b1));
        EXPECT_TRUE(test::AgreesToDigits(f.b2, c.b2));
    }
    // Exact relations within a design.
    const BiquadFilter lp(LowPass, 1000.0 / 48000, 0.707, 0.0);
    EXPECT_SAME_BITS(lp.a1, 2.0 * lp.a0);
    EXPECT_SAME_BITS(lp.a2, lp.a0);
    const BiquadFilter bp(BandPass, 0.1, 0.7, 0.0);
    EXPECT_SAME_BITS(bp.a2, -bp.a0);
    EXPECT_SAME_BITS(bp.a1, 0.0);
}

TEST(BiquadFilter, PeakAtZeroBoostIsIdentity) {
    for (double q : {0.3, 0.707, 4.0}) {
        SCOPED_TRACE(q);
        const BiquadFilter f(Peak, 1000.0 / 48000, q, 0.0);
        EXPECT_SAME_BITS(f.a1, f.b1);
        EXPECT_SAME_BITS(f.a2, f.b2);
        EXPECT_TRUE(f.a0 == 1.0 || f.a0 == std::nextafter(1.0, 0.0)) << f.a0;
    }
}

TEST(BiquadFilter, BoostAndCutResponses) {
    const double fc = 1000.0 / 48000;
    struct Case {
        const char* what;
        int32_t type;
        double boostDb;
        const char *dc, *atCutoff, *nyquist;  // nullptr: not checked
    };
    const Case cases[] = {
        {"peak +6 dB", Peak, 6.0, "1.0000", "1.9953", "1.0000"},
        {"peak -6 dB", Peak, -6.0, "1.0000", "0.50119", "1.0000"},
        {"high shelf +6 dB", HighShelf, 6.0, "1.0000", nullptr, "1.9953"},
        {"high shelf -6 dB", HighShelf, -6.0, "1.0000", nullptr, "0.50119"},
        {"low shelf +6 dB", LowShelf, 6.0, "1.9953", "2.1157", "1.0000"},
        {"low shelf -6 dB", LowShelf, -6.0, "0.50119", nullptr, "1.0000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const BiquadFilter f(c.type, fc, 0.707, c.boostDb);
        EXPECT_TRUE(test::AgreesToDigits(Magnitude(f, 0.0), c.dc));
        if (c.atCutoff) {
            EXPECT_TRUE(test::AgreesToDigits(Magnitude(f, fc), c.atCutoff));
        }
        EXPECT_TRUE(test::AgreesToDigits(Magnitude(f, 0.5), c.nyquist));
    }
}

TEST(BiquadFilter, CutIsInverseOfBoost) {
    for (int32_t type : {Peak, LowShelf, HighShelf}) {
        SCOPED_TRACE(type);
        const BiquadFilter boost(type, 0.05, 0.9, 6.0), cut(type, 0.05, 0.9, -6.0);
        // Numerator and denominator exchange places, up to the normalisation.
        EXPECT_NEAR(cut.a1 / cut.a0, boost.b1, 1e-13);
        EXPECT_NEAR(cut.a2 / cut.a0, boost.b2, 1e-13);
        EXPECT_NEAR(cut.b1 * boost.a0, boost.a1, 1e-13);
        EXPECT_NEAR(cut.b2 * boost.a0, boost.a2, 1e-13);
        for (double freq : {0.0, 0.01, 0.05, 0.2, 0.5}) EXPECT_NEAR(Magnitude(boost, freq) * Magnitude(cut, freq), 1.0, 1e-12);
    }
    // -0.0 takes the boost branch, the same filter as +0.0.
    const BiquadFilter pos(HighShelf, 0.05, 0.9, 0.0), neg(HighShelf, 0.05, 0.9, -0.0);
    EXPECT_SAME_BITS(pos.a0, neg.a0);
    EXPECT_SAME_BITS(pos.b2, neg.b2);
}

TEST(BiquadFilter, StepIsTransposedDirectForm) {
    BiquadFilter f(BandPass, 0.1, 0.7, 0.0);
    f.Configure(LowShelf, 0.1, 0.7, 3.0);  // all five coefficients non-zero
    const double y0 = f.Step(1.0), y1 = f.Step(0.0), y2 = f.Step(0.0);
    EXPECT_SAME_BITS(y0, f.a0);
    EXPECT_SAME_BITS(y1, f.a1 - f.b1 * y0);
    EXPECT_SAME_BITS(y2, (f.a2 - f.b2 * y0) - f.b1 * y1);
}

TEST(BiquadFilter, SettersKeepStateAndRecompute) {
    BiquadFilter f(HighPass, 0.01, 0.707, 0.0);
    f.Step(1.0);
    f.Step(0.5);
    const double s1 = f.state1, s2 = f.state2;
    ASSERT_NE(s1, 0.0);

    f.Configure(LowPass, 0.2, 1.0, 0.0);
    EXPECT_SAME_BITS(f.state1, s1);
    EXPECT_SAME_BITS(f.state2, s2);
    const BiquadFilter fresh(LowPass, 0.2, 1.0, 0.0);
    EXPECT_SAME_BITS(f.a0, fresh.a0);
    EXPECT_SAME_BITS(f.b2, fresh.b2);
    // The next output continues from the kept state.
    EXPECT_SAME_BITS(f.Step(0.25), 0.25 * fresh.a0 + s1);

    f.SetFilterType(Peak);
    f.SetCutoff(0.1);
    f.SetQFactor(2.0);
    f.SetBoostDb(-3.0);
    const BiquadFilter same(Peak, 0.1, 2.0, -3.0);
    EXPECT_SAME_BITS(f.a0, same.a0);
    EXPECT_SAME_BITS(f.a1, same.a1);
    EXPECT_SAME_BITS(f.a2, same.a2);
    EXPECT_SAME_BITS(f.b1, same.b1);
    EXPECT_SAME_BITS(f.b2, same.b2);
    EXPECT_NE(f.state1, 0.0);
}

TEST(BiquadFilter, UnknownTypeStoresSettingsKeepsCoefficients) {
    for (int32_t bad : {7, -1}) {
        SCOPED_TRACE(bad);
        BiquadFilter f(Notch, 0.05, 0.707, 0.0);
        const BiquadFilter before = f;
        f.Configure(bad, 0.2, 3.0, 6.0);
        EXPECT_EQ(f.type, bad);
        EXPECT_EQ(f.cutoff, 0.2);
        EXPECT_EQ(f.q, 3.0);
        EXPECT_EQ(f.boostDb, 6.0);
        EXPECT_SAME_BITS(f.a0, before.a0);
        EXPECT_SAME_BITS(f.a1, before.a1);
        EXPECT_SAME_BITS(f.a2, before.a2);
        EXPECT_SAME_BITS(f.b1, before.b1);
        EXPECT_SAME_BITS(f.b2, before.b2);
    }
}

}  // namespace
}  // namespace duvant

// Tests for dsp/Compressor.h: follower steps, stereo link, soft knee and the settings refresh.
#include "dsp/Compressor.h"

#include "Tolerance.h"

#include <limits>

namespace duvant {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Zero attack and release times make the coefficients 0, so the envelope lands on each input.
compressor InstantCompressor(double thresholdDb, double ratio, double kneeFactor) {
    compressor c;
    c.Prepare(0, 0.0, 0.0, 0.0, 48000.0);
    c.ApplySettings(0.0, 0.0, thresholdDb, ratio, kneeFactor);
    return c;
}

double GainAtLevel(compressor& c, double levelDb) {
    const double m = std::pow(10.0, levelDb / 20.0);
    return c.LinkedGainDb(m, m);
}

TEST(Compressor, ConstructionPreparesFor44100WithDefaults) {
    const compressor c;
    EXPECT_DIGITS(c.attackCoef, 0.979331458);
    EXPECT_DIGITS(c.releaseCoef, 0.997913667);
    EXPECT_EQ(c.sampleRate, 44100.0);
    EXPECT_EQ(c.detectMode, 0);
    EXPECT_EQ(c.holdSamples, 0);
    EXPECT_EQ(c.holdCount, 0);
    EXPECT_EQ(c.envelope, 0.0);
    EXPECT_EQ(c.bufferLength, 8820);
    ASSERT_EQ(c.history.size(), 8820u);
    EXPECT_EQ(c.history.front(), 0.0);
    EXPECT_EQ(c.history.back(), 0.0);

    EXPECT_EQ(c.slopeIsOne, 0);
    EXPECT_SAME_BITS(c.gainDb, 0.0);
    EXPECT_SAME_BITS(c.kneeFactor, 0.0);
    EXPECT_SAME_BITS(c.ratio, 4.0);
    EXPECT_SAME_BITS(c.thresholdDb, 0.0);
    EXPECT_SAME_BITS(c.kneeWidthDb, -0.0);
    EXPECT_SAME_BITS(c.kneeLowDb, 0.0);
    EXPECT_SAME_BITS(c.kneeHighDb, 0.0);
    EXPECT_SAME_BITS(c.slope, 0.75);
}

TEST(Compressor, ResetReturnsToTheSameStateForTheNewRate) {
    compressor c;
    c.ApplySettings(1.0, 100.0, -30.0, 8.0, 0.7);
    c.LinkedGainDb(0.9, 0.1);
    c.history[5] = 3.0;

    c.Prepare(0, 5.0, 50.0, 0.0, 48000.0);
    c.RestoreDefaults();
    EXPECT_EQ(c.bufferLength, 9600);
    ASSERT_EQ(c.history.size(), 9600u);
    EXPECT_EQ(c.history[5], 3.0);  // resize keeps what was there
    EXPECT_EQ(c.history[9599], 0.0);
    EXPECT_EQ(c.envelope, 0.0);
    EXPECT_SAME_BITS(c.attackCoef, std::pow(0.01, 1.0 / (5.0 * 48000.0 * 0.001)));
    EXPECT_SAME_BITS(c.releaseCoef, std::pow(0.01, 1.0 / (50.0 * 48000.0 * 0.001)));

    const compressor fresh;
    EXPECT_SAME_BITS(c.kneeWidthDb, fresh.kneeWidthDb);
    EXPECT_SAME_BITS(c.thresholdDb, fresh.thresholdDb);
    EXPECT_SAME_BITS(c.ratio, fresh.ratio);
    EXPECT_SAME_BITS(c.kneeFactor, fresh.kneeFactor);
    EXPECT_SAME_BITS(c.slope, fresh.slope);
}

TEST(Compressor, LinkedGainDb_TakesSignedMaxBeforeMagnitude) {
    struct Case {
        double left, right, follows;
    };
    const Case cases[] = {
        {-0.9, 0.1, 0.1},  {0.1, -0.9, 0.1},  {-0.9, -0.2, 0.2},
        {0.3, 0.3, 0.3},   {-0.4, kNaN, 0.4}, {0.2, 0.7, 0.7},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.left << ", " << k.right);
        compressor c = InstantCompressor(-50.0, 4.0, 0.0);
        c.LinkedGainDb(k.left, k.right);
        EXPECT_EQ(c.envelope, k.follows);
    }
}

TEST(Compressor, FollowerRiseHoldAndRelease) {
    envFollower e;
    e.Prepare(0, 5.0, 10.0, 2.0, 1000.0);  // 5 and 10 samples, hold 2 samples
    ASSERT_EQ(e.holdSamples, 2);

    const double risen = e.FollowSample(-1.0);
    EXPECT_SAME_BITS(risen, (0.0 - 1.0) * e.attackCoef + 1.0);
    // Equal input is not a rise: envelope unchanged, counter not reset, so it counts as held.
    EXPECT_SAME_BITS(e.FollowSample(risen), risen);
    EXPECT_EQ(e.holdCount, 1);
    EXPECT_SAME_BITS(e.FollowSample(0.0), risen);
    EXPECT_EQ(e.holdCount, 2);
    EXPECT_SAME_BITS(e.FollowSample(0.0), risen * e.releaseCoef);  // third sample below releases
    EXPECT_EQ(e.holdCount, 2);

    // A new rise resets the counter and buys two more held samples.
    const double again = e.FollowSample(1.0);
    EXPECT_EQ(e.holdCount, 0);
    EXPECT_SAME_BITS(e.FollowSample(0.5), again);
    EXPECT_SAME_BITS(e.FollowSample(0.5), again);
    EXPECT_LT(e.FollowSample(0.5), again);
}

TEST(Compressor, TimeConstantsCover99PercentOfAStep) {
    envFollower e;
    e.Prepare(0, 5.0, 50.0, 0.0, 48000.0);  // 240 and 2400 samples
    for (int n = 0; n < 240; ++n) e.FollowSample(1.0);
    EXPECT_NEAR(e.envelope, 0.99, 1e-12);
    for (int n = 0; n < 2400; ++n) e.FollowSample(0.0);
    EXPECT_NEAR(e.envelope, 0.99 * 0.01, 1e-12);
}

TEST(Compressor, SoftKneeGainTable) {
    compressor c = InstantCompressor(-20.0, 4.0, 0.5);
    EXPECT_EQ(c.kneeWidthDb, 10.0);
    EXPECT_EQ(c.kneeLowDb, -25.0);
    EXPECT_EQ(c.kneeHighDb, -15.0);
    struct Case {
        double level, gain;
    };
    const Case cases[] = {
        {-30.0, 0.0},  {-25.0, 0.0},   {-22.5, -0.234375}, {-20.0, -0.9375}, {-17.5, -2.109375},
        {-15.0, -3.75}, {-10.0, -7.5}, {0.0, -15.0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.level);
        EXPECT_NEAR(GainAtLevel(c, k.level), k.gain, 1e-9);
        EXPECT_LE(c.gainDb, 0.0);
    }
    // Inside the knee the quadratic is computed in its own order, bit for bit.
    const double m = 0.07;
    c.LinkedGainDb(m, m);
    const double level = std::log(m) * 8.685889638065037;
    ASSERT_TRUE(level > -25.0 && level < -15.0);
    EXPECT_SAME_BITS(c.gainDb, (-25.0 - level) * ((level - -25.0) / 10.0 * 0.5 * 0.75));
}

TEST(Compressor, HardKneeSilenceAndRatioOne) {
    // The first call after construction uses the defaults: threshold 0, ratio 4, hard knee.
    compressor c;
    c.Prepare(0, 0.0, 0.0, 0.0, 44100.0);
    EXPECT_NEAR(GainAtLevel(c, 6.0), -4.5, 1e-9);
    EXPECT_SAME_BITS(GainAtLevel(c, -6.0), 0.0);
    EXPECT_SAME_BITS(c.LinkedGainDb(0.0, 0.0), 0.0);  // level -inf

    compressor one = InstantCompressor(-40.0, 1.0, 0.5);
    EXPECT_EQ(one.slope, 0.0);
    // Inside the knee the zero slope leaves -0.0, which is still 0 dB.
    for (double level : {-60.0, -40.0, -30.0, 0.0, 12.0}) EXPECT_EQ(GainAtLevel(one, level), 0.0) << level;
    EXPECT_SAME_BITS(one.LinkedGainDb(0.0, 0.0), 0.0);  // -inf times 0 is unordered: 0 dB

    // An envelope of 0.5 sits at -6.0206 dB: with threshold -50 and slope 0.5 that is -21.9897.
    compressor half = InstantCompressor(-50.0, 2.0, 0.0);
    EXPECT_DIGITS(-50.0 - half.LinkedGainDb(0.5, 0.5) / 0.5, -6.0206);
}

TEST(Compressor, SlopeIsOneActsUntilTheNextRefresh) {
    compressor c = InstantCompressor(-20.0, 4.0, 0.0);
    c.slopeIsOne = 1;
    EXPECT_NEAR(GainAtLevel(c, -10.0), -10.0, 1e-9);
    EXPECT_EQ(c.slope, 1.0);
    c.ApplySettings(0.0, 0.0, -20.0, 4.0, 0.0);
    EXPECT_EQ(c.slopeIsOne, 0);
    EXPECT_NEAR(GainAtLevel(c, -10.0), -7.5, 1e-9);
}

TEST(Compressor, UnorderedInputPoisonsEnvelopeUntilPrepare) {
    compressor c = InstantCompressor(-30.0, 4.0, 0.0);
    c.LinkedGainDb(0.5, 0.5);
    EXPECT_SAME_BITS(c.LinkedGainDb(kNaN, 0.0), 0.0);
    EXPECT_TRUE(std::isnan(c.envelope));
    EXPECT_SAME_BITS(c.LinkedGainDb(1.0, 1.0), 0.0);  // nothing rises above NaN
    EXPECT_TRUE(std::isnan(c.envelope));
    c.Prepare(0, 0.0, 0.0, 0.0, 48000.0);
    EXPECT_NEAR(GainAtLevel(c, 0.0), -22.5, 1e-9);
}

TEST(Compressor, ApplySettingsKeepsInvariants) {
    compressor c;
    c.Prepare(0, 5.0, 50.0, 10.0, 48000.0);
    ASSERT_GT(c.holdSamples, 0);
    struct Case {
        double thresholdDb, ratio, kneeFactor;
    };
    const Case cases[] = {
        {-20.0, 4.0, 0.5}, {-20.0, 4.0, 0.5}, {-37.3, 2.5, 0.5}, {-37.3, 2.5, 0.13},
        {-3.1, 20.0, 1.0}, {0.0, 1.0, 0.0},   {-50.0, 7.0, 0.99},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.thresholdDb << " dB, " << k.ratio << ":1, knee " << k.kneeFactor);
        c.slopeIsOne = 1;
        c.ApplySettings(3.0, 120.0, k.thresholdDb, k.ratio, k.kneeFactor);
        EXPECT_SAME_BITS(c.attackCoef, std::pow(0.01, 1.0 / (3.0 * 48000.0 * 0.001)));
        EXPECT_SAME_BITS(c.releaseCoef, std::pow(0.01, 1.0 / (120.0 * 48000.0 * 0.001)));
        EXPECT_EQ(c.holdSamples, 0);
        EXPECT_EQ(c.thresholdDb, k.thresholdDb);
        EXPECT_EQ(c.ratio, k.ratio);
        EXPECT_EQ(c.kneeFactor, k.kneeFactor);
        EXPECT_SAME_BITS(c.kneeWidthDb, -(k.thresholdDb * k.kneeFactor));
        EXPECT_SAME_BITS(c.kneeLowDb, k.thresholdDb - c.kneeWidthDb * 0.5);
        EXPECT_SAME_BITS(c.kneeHighDb, c.kneeWidthDb * 0.5 + k.thresholdDb);
        EXPECT_EQ(c.slopeIsOne, 0);
        EXPECT_SAME_BITS(c.slope, 1.0 - 1.0 / k.ratio);
    }
}

TEST(Compressor, ApplySettingsStoresOnlyWhatDiffers) {
    // -0.0 equals the stored 0, so nothing is stored and the default knee width keeps its sign;
    // storing it would have recomputed the width as +0.
    compressor c;
    c.ApplySettings(5.0, 50.0, -0.0, 4.0, -0.0);
    EXPECT_SAME_BITS(c.thresholdDb, 0.0);
    EXPECT_SAME_BITS(c.kneeFactor, 0.0);
    EXPECT_SAME_BITS(c.kneeWidthDb, -0.0);

    // A NaN is always a change and lands in the knee.
    c.ApplySettings(5.0, 50.0, kNaN, 4.0, 0.5);
    EXPECT_TRUE(std::isnan(c.thresholdDb));
    EXPECT_TRUE(std::isnan(c.kneeLowDb));
    c.ApplySettings(5.0, 50.0, -10.0, 4.0, 0.5);
    EXPECT_EQ(c.kneeWidthDb, 5.0);
    EXPECT_EQ(c.kneeLowDb, -12.5);
}

// The two halves for runs of frames give LinkedGainDb's numbers, with and without a hold.
TEST(Compressor, FollowAndGainHalvesMatchLinkedGainDb) {
    for (double holdMs : {0.0, 0.3}) {
        SCOPED_TRACE(holdMs);
        compressor whole, halves;
        for (compressor* c : {&whole, &halves}) {
            c->Prepare(0, 1.0, 20.0, holdMs, 48000.0);
            c->kneeWidthDb = 12.0;  // a soft knee from -26 to -14 dB, as ApplySettings would set
            c->kneeLowDb = -26.0;
            c->kneeHighDb = -14.0;
            c->thresholdDb = -20.0;
        }
        uint32_t seed = 5;
        double env = halves.envelope;
        halves.SetSlope();
        for (int n = 0; n < 2000; ++n) {
            seed = seed * 1664525u + 1013904223u;
            const double l = ((seed >> 8) % 1000) / 1000.0 * (n % 300 < 150 ? 1.0 : 0.01) - 0.005;
            const double r = n % 97 == 0 ? kNaN : -l * 0.7;
            const double expected = whole.LinkedGainDb(l, r);
            double got;
            if (halves.NoHold()) {
                env = halves.LinkedFollowNoHold(env, l, r);
                got = halves.GainAt(env);
            } else {
                got = halves.GainAt(halves.LinkedFollow(l, r));
                env = halves.envelope;
            }
            ASSERT_EQ(test::Bits(got), test::Bits(expected)) << n;
            if (holdMs == 0.0) {
                ASSERT_TRUE(halves.NoHold());
            }
        }
        if (halves.NoHold()) halves.envelope = env;
        EXPECT_SAME_BITS(halves.envelope, whole.envelope);
        EXPECT_SAME_BITS(halves.slope, whole.slope);
    }
}

TEST(Compressor, CompressSampleAppliesTheGain) {
    compressor c = InstantCompressor(-20.0, 4.0, 0.0);
    const double out = c.CompressSample(-0.5);
    EXPECT_NEAR(c.gainDb, (-20.0 + 6.0206) * 0.75, 1e-4);
    EXPECT_SAME_BITS(out, std::exp(c.gainDb * 0.1151292546497) * -0.5);

    // Through the base, the second virtual slot runs the gain computer.
    compressor d = InstantCompressor(-20.0, 4.0, 0.0);
    envFollower& base = d;
    EXPECT_SAME_BITS(base.FollowSample(-0.5), out);
    EXPECT_SAME_BITS(d.envFollower::FollowSample(0.25), 0.25);
}

}  // namespace
}  // namespace duvant

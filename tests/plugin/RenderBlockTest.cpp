// Block processing: power-off wire, the switches-off formula, oversampling delay and latency,
// side-chain keying, mono buses, empty blocks, needles, non-finite input, low sample rates.
#include "PluginHarness.h"
#include "Tolerance.h"

#include "dsp/OutputStage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace duvant::test {
namespace {

double Single(double v) { return static_cast<double>(static_cast<float>(v)); }

void Sine(std::vector<double>& v, double amplitude, double hz, double sampleRate, int offset = 0) {
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = amplitude * std::sin(2.0 * M_PI * hz * static_cast<double>(static_cast<int>(i) + offset) / sampleRate);
}

TEST(RenderBlock, PowerOffIsABitExactWireAndFreezesTheState) {
    std::mt19937 rng(1);
    Harness a, b;  // b never sees the power-off blocks
    for (Harness* h : {&a, &b}) {
        h->SetCode(true, 16);
        h->SetCode(false, 6);
        h->Set(kOversampling, 1);
        h->Set(kThresholdInt, -15);
    }
    a.Size(256);
    a.Noise(rng, 0.9);
    b.Size(256);
    b.in[0] = a.in[0]; b.in[1] = a.in[1];
    a.Render();
    b.Render();
    EXPECT_EQ(a.plug.GetLatency(), 64);
    const double needle = a.plug.needleInt;
    const double antiDenormal = a.plug.antiDenormal;

    a.Set(kPower, 0);
    a.Noise(rng, 0.9);
    a.in[1][3] = std::numeric_limits<double>::quiet_NaN();  // the wire passes even this
    a.Render();
    for (int c = 0; c < 2; ++c)
        for (size_t i = 0; i < a.in[c].size(); ++i) ASSERT_EQ(Bits(a.out[c][i]), Bits(a.in[c][i]));
    EXPECT_EQ(a.plug.GetLatency(), 0);
    EXPECT_EQ(a.plug.GetEditorParamValue(kMeterInt), 0.0);
    EXPECT_EQ(a.plug.GetEditorParamValue(kMeterIntExt), 0.0);
    EXPECT_SAME_BITS(a.plug.needleInt, needle);
    EXPECT_SAME_BITS(a.plug.antiDenormal, antiDenormal);

    // Back on, it carries on exactly where it stopped.
    a.Set(kPower, 1);
    a.Noise(rng, 0.9);
    b.in[0] = a.in[0]; b.in[1] = a.in[1];
    a.Render();
    b.Render();
    for (int c = 0; c < 2; ++c) EXPECT_EQ(a.out[c], b.out[c]);
    EXPECT_EQ(a.plug.GetLatency(), 64);
}

TEST(RenderBlock, PowerOffCopiesOnlyConnectedOutputs) {
    Harness h;
    h.Set(kPower, 0);
    h.plug.SetConnectedChannels(1, 1);
    h.Size(8);
    h.in[0].assign(8, 0.25);
    h.Render();
    EXPECT_EQ(h.out[0], h.in[0]);
    EXPECT_EQ(h.out[1], std::vector<double>(8, -99.0));
}

TEST(RenderBlock, AllSwitchesOffIsClipperAndDcBlockerOnly) {
    for (int oversampling = 0; oversampling < 2; ++oversampling) {
        SCOPED_TRACE(oversampling);
        Harness h;
        h.Set(kOversampling, oversampling);
        h.Set(kMakeUpInt, 12);  // settings of a unit with no switch on change nothing
        h.Set(kMixIntExt, 30);
        std::mt19937 rng(3);
        h.Size(300);
        h.Noise(rng, 3.0);
        h.Render();

        BiquadFilter dc[2];
        HalfbandFir up[2], down[2];
        double ad = 1e-15;
        for (int i = 0; i < 300; ++i) {
            ad = -ad;
            for (int c = 0; c < 2; ++c) {
                dc[c].Configure(BandPass, 5000.0 / 48000.0, 0.0005, 0.0);
                const double x = h.in[c][static_cast<size_t>(i)] + ad;
                double q = SineClip(x);
                if (oversampling) {
                    q = down[c].Step(SineClip(2.0 * up[c].Step(x)));
                    down[c].Step(SineClip(2.0 * up[c].Step(0.0)));
                }
                const double expected = Single(dc[c].Step(Single(q))) - ad;
                ASSERT_EQ(Bits(h.out[c][static_cast<size_t>(i)]), Bits(expected)) << "frame " << i;
            }
        }
    }
}

TEST(RenderBlock, OversamplingDelaysBy64FramesAndReportsIt) {
    Harness plain, over;
    std::vector<int> heard;
    over.plug.SetLatencyHook([&](int n) { heard.push_back(n); });
    over.Set(kOversampling, 1);
    EXPECT_EQ(over.plug.GetLatency(), 0);  // reported at the end of the next block, not before
    for (Harness* h : {&plain, &over}) {
        h->Size(1024);
        Sine(h->in[0], 0.01, 1000.0, 48000.0);
        h->in[1] = h->in[0];
        h->Render();
    }
    EXPECT_EQ(over.plug.GetLatency(), 64);
    EXPECT_EQ(heard, std::vector<int>{64});
    for (size_t i = 200; i + 64 < 1024; ++i)
        ASSERT_NEAR(over.out[0][i + 64], plain.out[0][i], 2e-5) << i;

    over.Set(kOversampling, 0);
    over.Size(0);
    over.Render();
    EXPECT_EQ(heard, (std::vector<int>{64, 0}));
}

TEST(RenderBlock, EmptyBlockStillSendsNeedlesAndSettlesLatency) {
    Harness h;
    h.Set(kOversampling, 1);
    h.Size(0);
    h.Render();
    EXPECT_EQ(h.plug.GetLatency(), 64);
    EXPECT_EQ(h.plug.GetEditorParamValue(kMeterInt), 1.0);  // fresh needles rest at 1
    EXPECT_EQ(h.plug.GetEditorParamValue(kMeterIntExt), 1.0);
    EXPECT_EQ(h.plug.antiDenormal, 1e-15);
}

TEST(RenderBlock, NeedlesFallFromRestWhileAUnitIsOff) {
    Harness h;
    h.Size(14400);  // 0.3 s: the needle covers 99 % of its fall
    h.Render();
    EXPECT_DIGITS(h.plug.needleInt, 0.01);
    EXPECT_EQ(h.plug.needleInt, h.plug.needleIntExt);
    EXPECT_EQ(h.plug.GetEditorParamValue(kMeterInt), h.plug.needleInt);
}

TEST(RenderBlock, GainReductionShowsOnTheNeedle) {
    Harness h;
    h.SetCode(true, 1);
    h.Set(kThresholdInt, -20);  // -50 dB
    h.Set(kRatioInt, 20);
    h.Size(48000);
    Sine(h.in[0], 0.5, 1500.0, 48000.0);
    h.in[1] = h.in[0];
    h.Render();
    EXPECT_LT(h.plug.needleInt, 0.5);
    EXPECT_GT(h.plug.needleInt, 0.0);
    EXPECT_LT(h.plug.needleIntExt, 0.01);  // unit 2 is off: its needle falls to 0
}

TEST(RenderBlock, ExternalSidechainKeysTheSecondUnitOnly) {
    // A quiet main signal and a loud key: unit 2 compresses only when keyed externally.
    auto run = [](bool external, double keyLevel) {
        Harness h;
        h.SetCode(false, 1);
        h.Set(kThresholdIntExt, -20);
        h.Set(kRatioIntExt, 20);
        h.Set(kExternalSidechain, external);
        h.Size(24000);
        Sine(h.in[0], 0.001, 1000.0, 48000.0);
        h.in[1] = h.in[0];
        Sine(h.in[2], keyLevel, 1500.0, 48000.0);  // mono key: channel 3 stays zero
        h.Render();
        double peak = 0;
        for (size_t i = 12000; i < 24000; ++i) peak = std::max(peak, std::fabs(h.out[0][i]));
        return std::make_pair(peak, h.plug.needleIntExt);
    };
    const auto [internal, internalNeedle] = run(false, 0.9);
    const auto [keyed, keyedNeedle] = run(true, 0.9);
    const auto [silentKey, silentNeedle] = run(true, 0.0);
    EXPECT_LT(keyed, internal * 0.1);
    EXPECT_LT(keyedNeedle, 0.2);
    EXPECT_GT(silentKey, internal * 0.9);  // no key, no reduction: g returns to 0
    EXPECT_GT(silentNeedle, 0.9);
    EXPECT_GT(internalNeedle, 0.9);
}

TEST(RenderBlock, MonoInputLeavesOnlyTheResidueOnTheRight) {
    Harness h;
    h.SetCode(true, 16);
    h.SetCode(false, 5);
    std::mt19937 rng(5);
    h.Size(512);
    h.Noise(rng, 0.5, 0, 0);  // channel 1 reads zeros
    h.Render();
    for (double v : h.out[1]) ASSERT_LE(std::fabs(v), 1e-14);
}

TEST(RenderBlock, NonFiniteInputIsReadAsSilence) {
    std::mt19937 rng(9);
    Harness a, b;
    for (Harness* h : {&a, &b}) {
        h->SetCode(true, 16);
        h->SetCode(false, 11);
        h->Set(kExternalSidechain, 1);
        h->Set(kOversampling, 1);
    }
    a.Size(400);
    a.Noise(rng, 0.7);
    b.Size(400);
    for (int c = 0; c < 4; ++c) b.in[c] = a.in[c];
    const double bad[] = {std::numeric_limits<double>::quiet_NaN(), INFINITY, -INFINITY};
    for (int c = 0; c < 4; ++c) {
        a.in[c][static_cast<size_t>(50 + c)] = bad[c % 3];
        b.in[c][static_cast<size_t>(50 + c)] = 0.0;
    }
    a.Render();
    b.Render();
    for (int c = 0; c < 2; ++c) EXPECT_EQ(a.out[c], b.out[c]);
}

TEST(RenderBlock, RecoversFromInputBeyondTheFloatRange) {
    Harness h;
    h.SetCode(true, 16);
    h.SetCode(false, 16);
    h.Set(kOversampling, 1);
    h.Size(256);
    h.in[0][10] = 1e300;  // finite, but infinite once single precision takes it
    h.in[2][10] = -1e300;
    h.Render();
    std::mt19937 rng(11);
    for (int block = 0; block < 2; ++block) {
        h.Noise(rng, 0.5);
        h.Render();
    }
    for (int c = 0; c < 2; ++c)
        for (double v : h.out[c]) ASSERT_TRUE(std::isfinite(v));
    EXPECT_TRUE(std::isfinite(h.plug.needleInt));
    EXPECT_TRUE(std::isfinite(h.plug.compInt.envelope));
    // The shapers turn a NaN into zero, so a poisoned high-pass would only show as a detector
    // that never hears anything again.
    for (const BiquadFilter* f : {&h.plug.sidechainHpfIntL, &h.plug.sidechainHpfIntExtL,
                                  &h.plug.bandLimitIntL, &h.plug.dcBlockerL})
        EXPECT_TRUE(std::isfinite(f->state1) && std::isfinite(f->state2));
}

TEST(RenderBlock, FiltersStayStableWhereFixedCutoffsPassHalfTheRate) {
    for (double rate : {11025.0, 8000.0, 3000.0, 1000.0}) {
        SCOPED_TRACE(rate);
        Harness h(rate);
        h.SetCode(true, 16);
        h.SetCode(false, 10);
        h.Set(kHpfInt, 750);
        h.Set(kOversampling, 1);
        std::mt19937 rng(13);
        h.Size(1000);
        double peak = 0;
        for (int block = 0; block < 20; ++block) {
            h.Noise(rng, 0.5);
            h.Render();
            for (int c = 0; c < 2; ++c)
                for (double v : h.out[c]) peak = std::max(peak, std::fabs(v));
        }
        EXPECT_LT(peak, 8.0);  // the clipper's ceiling plus the DC blocker's small overshoot
        EXPECT_LT(std::fabs(h.plug.bandLimitIntL.state1), 10.0);
        EXPECT_LT(std::fabs(h.plug.sidechainHpfIntL.state1), 10.0);
        EXPECT_LT(h.plug.dcBlockerL.cutoff, 0.5);
    }
    Harness normal(44100.0);  // ordinary rates keep the exact cutoffs
    normal.Size(1);
    normal.Render();
    EXPECT_EQ(normal.plug.dcBlockerL.cutoff, 5000.0 / 44100.0);
}

TEST(RenderBlock, SampleRateChangeReachesTheFiltersAtTheNextBlock) {
    Harness h;
    h.Size(1);
    h.Render();
    EXPECT_EQ(h.plug.bandLimitIntExtR.cutoff, 1500.0 / 48000.0);
    h.plug.SetupProcessing(96000.0, 512);
    h.Render();
    EXPECT_EQ(h.plug.bandLimitIntExtR.cutoff, 1500.0 / 96000.0);
    EXPECT_EQ(h.plug.sidechainHpfIntL.cutoff, 20.0 / 96000.0);
}

}  // namespace
}  // namespace duvant::test

// RenderBlock (staged, vectorised, cached) against the plain per-sample path, bit for bit, on
// long random input with hostile samples (NaN, infinities, 1e300, the largest double,
// denormals, signed zeros, exact cancellations of the offset), every pair of character codes,
// oversampling off and on, internal and external keying, block sizes from 1 to 4096 frames,
// several sample rates, settings and switches changed between blocks, power cycles and resets.
#include "PlainPath.h"
#include "PluginHarness.h"
#include "Tolerance.h"

#include "plugin/RunKernels.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <limits>
#include <random>

namespace duvant::test {
namespace {

constexpr int kCodes[] = {0, 1, 5, 6, 10, 11, 15, 16};

// Same bits, except that two NaNs match whatever their payloads: which NaN an addition passes
// on depends on the order the compiler picks for its operands.
bool Same(double a, double b) { return Bits(a) == Bits(b) || (std::isnan(a) && std::isnan(b)); }

class Pair {
public:
    Pair(std::mt19937& rng, double rate) : h(rate, 4096), plain(h.plug), rng_(rng) { plain.Reset(); }

    void RandomSettings(bool extreme) {
        auto uni = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng_); };
        auto pick = [&](double lo, double hi) { return extreme && rng_() % 3 == 0 ? (rng_() & 1 ? lo : hi) : uni(lo, hi); };
        for (int u = 0; u < 2; ++u) {
            h.Set(kThresholdInt + u, pick(-20, 10));
            h.Set(kRatioInt + u, pick(1, 20));
            h.Set(kAttackInt + u, pick(0.1, 50));
            h.Set(kReleaseInt + u, pick(0.05, 2));
            h.Set(kMakeUpInt + u, pick(-15, 15));
            h.Set(kInputInt + u, pick(-15, 15));
            h.Set(kMixInt + u, pick(0, 100));
            h.Set(kHpfInt + u, pick(20, 750));
        }
    }

    // Noise at a random level, with stretches of silence and hostile samples here and there.
    void Input(int n) {
        static const double kLevels[] = {1e-6, 0.05, 0.5, 1.0, 4.0, 300.0, 1e6};
        static const double kOdd[] = {std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN(),
                                      std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                                      1e300, -1e300, DBL_MAX, -DBL_MAX, 4.9e-324, -1e-310, DBL_MIN, 0.0, -0.0,
                                      1e-15, -1e-15, 1e20, 7.0};
        h.Size(n);
        const double level = kLevels[rng_() % std::size(kLevels)];
        std::uniform_real_distribution<double> u(-level, level);
        const unsigned oddEvery = 1u + rng_() % 2000;
        const bool silence = rng_() % 4 == 0;
        for (auto& c : h.in) {
            for (double& v : c) {
                v = silence ? 0.0 : u(rng_);
                if (rng_() % oddEvery == 0) v = kOdd[rng_() % std::size(kOdd)];
            }
        }
    }

    // Runs one block through both and compares everything the plug-in shows.
    void Block(int n) {
        Input(n);
        std::vector<double> r0(static_cast<size_t>(n)), r1(static_cast<size_t>(n));
        const double* ins[4] = {h.in[0].data(), h.in[1].data(), h.in[2].data(), h.in[3].data()};
        double* outs[2] = {r0.data(), r1.data()};
        plain.Block(ins, outs, n);
        h.Render();
        for (int i = 0; i < n; ++i) {
            if (!Same(h.out[0][i], r0[i]) || !Same(h.out[1][i], r1[i])) {
                ADD_FAILURE() << "block of " << n << ", first differing frame " << i << ": " << h.out[0][i]
                              << " vs " << r0[i] << ", " << h.out[1][i] << " vs " << r1[i];
                return;
            }
        }
        const bool on = h.plug.powerOn.load() != 0;
        EXPECT_SAME_BITS(h.plug.needleInt, plain.needle[0]);
        EXPECT_SAME_BITS(h.plug.needleIntExt, plain.needle[1]);
        EXPECT_SAME_BITS(h.plug.GetEditorParamValue(kMeterInt), on ? plain.needle[0] : 0.0);
        EXPECT_SAME_BITS(h.plug.GetEditorParamValue(kMeterIntExt), on ? plain.needle[1] : 0.0);
        EXPECT_SAME_BITS(h.plug.compInt.envelope, plain.comp[0].envelope);
        EXPECT_SAME_BITS(h.plug.compIntExt.envelope, plain.comp[1].envelope);
        EXPECT_SAME_BITS(h.plug.compInt.gainDb, plain.comp[0].gainDb);
        EXPECT_SAME_BITS(h.plug.compIntExt.gainDb, plain.comp[1].gainDb);
        EXPECT_EQ(h.plug.GetLatency(), plain.latency);
        // The states run on into later blocks; the half-band lines show values that the
        // float rounding of the output would mostly hide.
        const HalfbandFir* lines[4][2] = {{&h.plug.upsamplerL, &plain.up[0]}, {&h.plug.upsamplerR, &plain.up[1]},
                                          {&h.plug.downsamplerL, &plain.down[0]}, {&h.plug.downsamplerR, &plain.down[1]}};
        for (auto& line : lines) {
            EXPECT_SAME_BITS(line[0]->antiDenormal, line[1]->antiDenormal);
            for (int k = 0; k < 129; ++k) {
                if (!Same(line[0]->delayLine[k], line[1]->delayLine[k])) {
                    ADD_FAILURE() << "half-band entry " << k << ": " << line[0]->delayLine[k] << " vs "
                                  << line[1]->delayLine[k];
                    return;
                }
            }
        }
        const BiquadFilter* filters[][2] = {{&h.plug.dcBlockerL, &plain.dcBlocker[0]}, {&h.plug.dcBlockerR, &plain.dcBlocker[1]},
                                            {&h.plug.sidechainHpfIntL, &plain.hpf[0][0]}, {&h.plug.sidechainHpfIntExtR, &plain.hpf[1][1]},
                                            {&h.plug.bandLimitIntR, &plain.bandLimit[0][1]}, {&h.plug.bandLimitIntExtL, &plain.bandLimit[1][0]}};
        for (auto& f : filters) {
            EXPECT_TRUE(Same(f[0]->state1, f[1]->state1));
            EXPECT_TRUE(Same(f[0]->state2, f[1]->state2));
        }
    }

    // Mostly short or mid-sized blocks, now and then the extremes.
    int BlockSize() {
        switch (rng_() % 8) {
            case 0: return 1;
            case 1: return 4096;
            case 2: case 3: return 1 + static_cast<int>(rng_() % 16);
            case 4: return 1 + static_cast<int>(rng_() % 4096);
            default: return 1 + static_cast<int>(rng_() % 700);
        }
    }

    void Reset() {
        h.plug.ResetDsp();
        plain.Reset();
    }

    Harness h;
    PlainPath plain;

private:
    std::mt19937& rng_;
};

// The half-band kernel is chosen per process; these put it back when a test ends.
struct KernelChoice {
    const bool wide = UseWideKernels(true);
    ~KernelChoice() { UseWideKernels(wide); }
};

TEST(FastPath, SameBitsAsThePlainPathForEverySwitchCombination) {
    KernelChoice restore;
    std::mt19937 rng(11);
    const double rates[] = {48000.0, 44100.0, 96000.0, 8000.0};
    // The baseline kernels, and the wide ones where the CPU has them.
    for (int pass = 0; pass < (restore.wide ? 4 : 2); ++pass) {
        UseWideKernels(pass >= 2);
        const int oversampling = pass % 2;
        for (int external = 0; external < 2; ++external) {
            for (int codeInt : kCodes) {
                for (int codeExt : kCodes) {
                    SCOPED_TRACE(testing::Message() << "codes " << codeInt << "/" << codeExt << " oversampling "
                                                    << oversampling << " external " << external << " kernels "
                                                    << KernelName());
                    Pair p(rng, rates[rng() % std::size(rates)]);
                    p.h.SetCode(true, codeInt);
                    p.h.SetCode(false, codeExt);
                    p.h.Set(kOversampling, oversampling);
                    p.h.Set(kExternalSidechain, external);
                    int frames = 0;
                    for (int b = 0; frames < 3000; ++b) {
                        if (b % 3 == 0) p.RandomSettings(b % 2 == 1);
                        const int n = p.BlockSize();
                        p.Block(n);
                        frames += n;
                        if (HasFailure()) return;
                    }
                }
            }
        }
    }
}

// One long run where anything may change between blocks: codes, oversampling, keying, power,
// the half-band kernel, and a host reset now and then.
TEST(FastPath, SameBitsAsThePlainPathOverALongRunOfChanges) {
    KernelChoice restore;
    std::mt19937 rng(4242);
    Pair p(rng, 48000.0);
    for (int frames = 0, b = 0; frames < 400000; ++b) {
        SCOPED_TRACE(b);
        switch (rng() % 12) {
            case 0: p.h.SetCode(true, kCodes[rng() % 8]); break;
            case 1: p.h.SetCode(false, kCodes[rng() % 8]); break;
            case 2: p.h.Set(kOversampling, rng() & 1); break;
            case 3: p.h.Set(kExternalSidechain, rng() & 1); break;
            case 4: p.h.Set(kPower, rng() % 4 != 0); break;
            case 5: p.RandomSettings(true); break;
            case 6: if (rng() % 4 == 0) p.Reset(); break;
            case 7: UseWideKernels(rng() & 1); break;
            default: break;
        }
        const int n = p.BlockSize();
        p.Block(n);
        frames += n;
        if (HasFailure()) return;
    }
}

// A unit without a code decays its needle toward 0 until a step no longer changes it, among the
// denormals, after about 48 s at 48 kHz; the fast path then skips the steps. Started right there.
TEST(FastPath, NeedleAtRestAmongTheDenormalsKeepsItsBits) {
    std::mt19937 rng(3);
    for (double start : {1e-300, 2.5e-308, 1e-313, 7.7e-321, 8e-321, 5e-324, 0.0}) {
        SCOPED_TRACE(start);
        Pair p(rng, 48000.0);
        p.h.SetCode(true, 0);
        p.h.SetCode(false, 0);
        p.h.plug.needleInt = p.h.plug.needleIntExt = p.plain.needle[0] = p.plain.needle[1] = start;
        for (int b = 0; b < 12; ++b) {
            if (b == 8) p.h.SetCode(false, 11);  // the Int/Ext needle moves again
            p.Block(b % 2 == 0 ? 4096 : 1 + static_cast<int>(rng() % 300));
            if (HasFailure()) return;
        }
    }
}

}  // namespace
}  // namespace duvant::test

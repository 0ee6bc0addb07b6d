// RenderBlock against the plain reference model, bit for bit, for every pair of character
// codes, with and without oversampling, on random settings and input. The reference recomputes
// everything the plug-in caches, so this also proves the caches change no output bit.
#include "PluginHarness.h"
#include "ReferencePath.h"
#include "Tolerance.h"

#include <gtest/gtest.h>

#include <random>

namespace duvant::test {
namespace {

constexpr int kCodes[] = {0, 1, 5, 6, 10, 11, 15, 16};

// Random values inside each declared range, on the steps a host could send or between them.
void RandomSettings(std::mt19937& rng, double (&p)[kParamCount]) {
    auto uni = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
    for (int u = 0; u < 2; ++u) {
        p[kThresholdInt + u] = uni(-20, 10);
        p[kRatioInt + u] = uni(1, 20);
        p[kAttackInt + u] = uni(0.1, 50);
        p[kReleaseInt + u] = uni(0.05, 2);
        p[kMakeUpInt + u] = uni(-15, 15);
        p[kInputInt + u] = uni(-15, 15);
        p[kMixInt + u] = uni(0, 100);
        p[kHpfInt + u] = uni(20, 750);
    }
    p[kExternalSidechain] = static_cast<double>(rng() & 1);
}

void SetCode(double (&p)[kParamCount], bool intUnit, int code) {
    p[intUnit ? kVcaInternal : kVcaIntExt] = code % 5 == 1;
    p[intUnit ? kFetInternal : kFetIntExt] = code % 10 >= 5;
    p[intUnit ? kOptoInternal : kOptoIntExt] = code >= 10;
}

class ReferenceRun {
public:
    explicit ReferenceRun(std::mt19937& rng) : rng_(rng) {
        for (int i = 0; i < kParamCount; ++i) ref.params[i] = h.plug.GetParam(i)->Value();
        ref.Reset();
    }

    // Hands the reference's plain values to the plug-in, as a host would.
    void Apply() {
        for (int i = 0; i < kMeterInt; ++i) h.Set(i, ref.params[i]);
        for (int i = 0; i < kMeterInt; ++i) ASSERT_EQ(h.plug.GetParam(i)->Value(), ref.params[i]) << i;
    }

    void BlockAndCompare(int n, double amplitude) {
        h.Size(n);
        h.Noise(rng_, amplitude);
        std::vector<double> r0(static_cast<size_t>(n)), r1(static_cast<size_t>(n));
        const double* ins[4] = {h.in[0].data(), h.in[1].data(), h.in[2].data(), h.in[3].data()};
        double* outs[2] = {r0.data(), r1.data()};
        ref.Block(ins, outs, n);
        h.Render();
        for (int i = 0; i < n; ++i) {
            if (Bits(h.out[0][i]) != Bits(r0[i]) || Bits(h.out[1][i]) != Bits(r1[i])) {
                ADD_FAILURE() << "first differing frame " << i << ": " << h.out[0][i] << " vs " << r0[i];
                return;
            }
        }
        EXPECT_SAME_BITS(h.plug.needleInt, ref.needle[0]);
        EXPECT_SAME_BITS(h.plug.needleIntExt, ref.needle[1]);
        const bool on = ref.params[kPower] != 0.0;  // Power off shows 0 on both meters
        EXPECT_SAME_BITS(h.plug.GetEditorParamValue(kMeterInt), on ? ref.needle[0] : 0.0);
        EXPECT_SAME_BITS(h.plug.GetEditorParamValue(kMeterIntExt), on ? ref.needle[1] : 0.0);
        EXPECT_SAME_BITS(h.plug.compInt.envelope, ref.comp[0].envelope);
        EXPECT_SAME_BITS(h.plug.compIntExt.envelope, ref.comp[1].envelope);
        EXPECT_EQ(h.plug.GetLatency(), ref.latency);
    }

    Harness h;
    ReferencePath ref;

private:
    std::mt19937& rng_;
};

TEST(ReferencePath, RenderBlockMatchesBitForBitForEveryCodePair) {
    std::mt19937 rng(20261214);
    for (int oversampling = 0; oversampling < 2; ++oversampling) {
        for (int codeInt : kCodes) {
            for (int codeExt : kCodes) {
                SCOPED_TRACE(testing::Message() << "codes " << codeInt << "/" << codeExt
                                                << " oversampling " << oversampling);
                ReferenceRun run(rng);
                RandomSettings(rng, run.ref.params);
                SetCode(run.ref.params, true, codeInt);
                SetCode(run.ref.params, false, codeExt);
                run.ref.params[kOversampling] = oversampling;
                run.Apply();
                run.BlockAndCompare(200 + static_cast<int>(rng() % 200), 0.8);
                // New settings and swapped codes: the second block starts from the first's state,
                // and a unit switched on now starts from its frozen knee map.
                RandomSettings(rng, run.ref.params);
                SetCode(run.ref.params, true, codeExt);
                SetCode(run.ref.params, false, codeInt);
                run.Apply();
                run.BlockAndCompare(1 + static_cast<int>(rng() % 300), 2.0);
                // Codes alone change: the knee factor moves while every other setting stays.
                SetCode(run.ref.params, true, codeInt);
                SetCode(run.ref.params, false, codeExt);
                run.Apply();
                run.BlockAndCompare(100, 0.8);
                if (HasFailure()) return;
            }
        }
    }
}

TEST(ReferencePath, MatchesAcrossPowerOffResetAndOversamplingChanges) {
    std::mt19937 rng(7);
    ReferenceRun run(rng);
    RandomSettings(rng, run.ref.params);
    SetCode(run.ref.params, true, 16);
    SetCode(run.ref.params, false, 11);
    const double sequence[][2] = {{1, 1}, {0, 1}, {1, 0}, {1, 1}, {0, 0}, {1, 1}};  // power, oversampling
    for (int step = 0; step < 6; ++step) {
        SCOPED_TRACE(step);
        run.ref.params[kPower] = sequence[step][0];
        run.ref.params[kOversampling] = sequence[step][1];
        run.Apply();
        if (step == 3) {  // a host reset between blocks
            run.h.plug.ResetDsp();
            run.ref.Reset();
        }
        run.BlockAndCompare(300, 0.5);
    }
}

}  // namespace
}  // namespace duvant::test

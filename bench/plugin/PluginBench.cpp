// RenderBlock cost per stereo frame and as a real-time factor at 48 kHz, block 512.
#include "plugin/DUVANT.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

using namespace duvant;

constexpr int kBlock = 512;
constexpr double kRate = 48000.0;

struct Setting {
    int code;           // both units
    bool oversampling;
};

void BM_RenderBlock(benchmark::State& state, Setting s) {
    DUVANT plug{InstanceInfo{}};
    plug.NotifyAllParamsChanged(kReset);
    plug.SetupProcessing(kRate, kBlock);
    for (int base : {kVcaInternal, kVcaIntExt}) {
        plug.SetParameterValue(base, s.code % 5 == 1);
        plug.SetParameterValue(base + 1, s.code % 10 >= 5);
        plug.SetParameterValue(base + 2, s.code >= 10);
    }
    plug.SetParameterValue(kThresholdInt, -10);
    plug.SetParameterValue(kThresholdIntExt, -5);
    plug.SetParameterValue(kOversampling, s.oversampling);

    // A second of programme-like material: two tones with a slow swell, main and side-chain.
    const int length = static_cast<int>(kRate);
    std::vector<double> in[4];
    for (int c = 0; c < 4; ++c) {
        in[c].resize(static_cast<size_t>(length));
        for (int n = 0; n < length; ++n)
            in[c][static_cast<size_t>(n)] = 0.6 * std::sin(0.00013 * n + c) *
                                             (std::sin(0.061 * n) + 0.4 * std::sin(0.37 * n + c));
    }
    std::vector<double> out[2] = {std::vector<double>(kBlock), std::vector<double>(kBlock)};
    double* outs[2] = {out[0].data(), out[1].data()};

    int pos = 0;
    for (auto _ : state) {
        double* ins[4];
        for (int c = 0; c < 4; ++c) ins[c] = in[c].data() + pos;
        plug.RenderBlock(ins, outs, kBlock);
        benchmark::DoNotOptimize(out[0].data());
        pos += kBlock;
        if (pos + kBlock > length) pos = 0;
    }
    const double frames = static_cast<double>(state.iterations()) * kBlock;
    state.counters["ns/frame"] = benchmark::Counter(frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // Seconds of audio rendered per second of CPU: 1 means just real time.
    state.counters["realtime_x"] = benchmark::Counter(frames / kRate, benchmark::Counter::kIsRate);
}

BENCHMARK_CAPTURE(BM_RenderBlock, all_switches_off, Setting{0, false});
BENCHMARK_CAPTURE(BM_RenderBlock, both_units_code16, Setting{16, false});
BENCHMARK_CAPTURE(BM_RenderBlock, both_units_code16_oversampled, Setting{16, true});

}  // namespace

BENCHMARK_MAIN();

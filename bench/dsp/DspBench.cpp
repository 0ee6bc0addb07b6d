// Nanoseconds per sample of each DSP building block.
#include "dsp/BiquadFilter.h"
#include "dsp/CharacterShapers.h"
#include "dsp/Compressor.h"
#include "dsp/HalfbandFir.h"
#include "dsp/OutputStage.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

using namespace duvant;

constexpr int kBlock = 4096;

// A detector-like signal covering the shapers' whole table range and both signs.
const std::vector<double>& Input() {
    static const std::vector<double> in = [] {
        std::vector<double> v(kBlock);
        for (int n = 0; n < kBlock; ++n) v[n] = 1.5 * std::sin(0.013 * n) * std::sin(0.0007 * n + 0.3);
        return v;
    }();
    return in;
}

// Runs step over one block per iteration and reports time per sample.
template <typename Step>
void PerSample(benchmark::State& state, Step step) {
    const std::vector<double>& in = Input();
    for (auto _ : state) {
        double acc = 0.0;
        for (double x : in) acc += step(x);
        benchmark::DoNotOptimize(acc);
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
    state.counters["ns/sample"] = benchmark::Counter(static_cast<double>(state.iterations()) * kBlock,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_BiquadStep(benchmark::State& state) {
    BiquadFilter f(BandPass, 1000.0 / 48000, 0.5, 0.0);
    PerSample(state, [&](double x) { return f.Step(x); });
}

void BM_BiquadConfigure(benchmark::State& state) {  // once per block per filter in the plug-in
    BiquadFilter f;
    PerSample(state, [&](double x) {
        f.Configure(HighPass, 0.001 + 0.01 * std::fabs(x), 0.707, 0.0);
        return f.a0;
    });
}

void BM_LinkedGainAndApplySettings(benchmark::State& state) {
    compressor c;
    c.Prepare(0, 5.0, 50.0, 0.0, 48000.0);
    PerSample(state, [&](double x) {
        const double g = c.LinkedGainDb(x, -0.5 * x);
        c.ApplySettings(5.0, 50.0, -20.0, 4.0, 0.5);
        return g;
    });
}

void BM_ShapeVca(benchmark::State& state) { PerSample(state, ShapeVca); }
void BM_ShapeFet(benchmark::State& state) { PerSample(state, ShapeFet); }
void BM_ShapeOpto(benchmark::State& state) { PerSample(state, ShapeOpto); }

void BM_HalfbandStep(benchmark::State& state) {
    HalfbandFir f;
    PerSample(state, [&](double x) { return f.Step(x); });
}

void BM_SineClip(benchmark::State& state) { PerSample(state, [](double x) { return SineClip(8.0 * x); }); }

void BM_VuNeedleStep(benchmark::State& state) {
    double needle = 1.0, rate = 48000.0;
    benchmark::DoNotOptimize(rate);  // as in the plug-in, the rate is not a compile-time constant
    PerSample(state, [&](double x) { return VuNeedleStep(needle, 10.0 * x, rate); });
}

BENCHMARK(BM_BiquadStep);
BENCHMARK(BM_BiquadConfigure);
BENCHMARK(BM_LinkedGainAndApplySettings);
BENCHMARK(BM_ShapeVca);
BENCHMARK(BM_ShapeFet);
BENCHMARK(BM_ShapeOpto);
BENCHMARK(BM_HalfbandStep);
BENCHMARK(BM_SineClip);
BENCHMARK(BM_VuNeedleStep);

}  // namespace

BENCHMARK_MAIN();

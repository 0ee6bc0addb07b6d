// RenderBlock cost per stereo frame, stage by stage, against the plain per-sample path that the
// tests hold it to (tests/plugin/PlainPath.h), at 48 kHz:
//   stage=base      both units without a code: detector high-passes, clipper, DC blocker, needles
//   stage=unit_vca  both units with VCA only: adds the unit path with one shaper
//   stage=unit_all  both units with all three shapers (the heaviest unit path)
//   stage=clip_2x   all three shapers with oversampling: adds the 2x clipper
// The differences between stages are each stage's cost. path=plain is the per-sample path,
// path=sse2 and path=avx2 the block path with its baseline or wide kernels (avx2 only where the
// CPU has it; the label says which ran). BM_BlockOverhead runs the unit_all setting at block
// sizes 1..4096: what stays per block shows at the small sizes.
#include "plugin/DUVANT.h"
#include "plugin/RunKernels.h"
#include "tests/plugin/PlainPath.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace duvant;

constexpr double kRate = 48000.0;

struct Stage {
    const char* name;
    int code;  // both units
    bool oversampling;
};
constexpr Stage kStages[] = {{"base", 0, false}, {"unit_vca", 1, false}, {"unit_all", 16, false}, {"clip_2x", 16, true}};

enum Path { kPlain = 0, kSse2 = 1, kAvx2 = 2 };

// A second of programme-like material: two tones with a slow swell, main and side-chain.
const std::vector<double>* Programme() {
    static const std::vector<double>* in = [] {
        auto* v = new std::vector<double>[4];
        const int length = static_cast<int>(kRate);
        for (int c = 0; c < 4; ++c) {
            v[c].resize(static_cast<size_t>(length));
            for (int n = 0; n < length; ++n)
                v[c][static_cast<size_t>(n)] = 0.6 * std::sin(0.00013 * n + c) * (std::sin(0.061 * n) + 0.4 * std::sin(0.37 * n + c));
        }
        return v;
    }();
    return in;
}

void Configure(DUVANT& plug, int code, bool oversampling) {
    plug.NotifyAllParamsChanged(kReset);
    plug.SetupProcessing(kRate, 4096);
    for (int base : {kVcaInternal, kVcaIntExt}) {
        plug.SetParameterValue(base, code % 5 == 1);
        plug.SetParameterValue(base + 1, code % 10 >= 5);
        plug.SetParameterValue(base + 2, code >= 10);
    }
    plug.SetParameterValue(kThresholdInt, -10);
    plug.SetParameterValue(kThresholdIntExt, -5);
    plug.SetParameterValue(kOversampling, oversampling);
}

void Run(benchmark::State& state, const Stage& stage, Path path, int block) {
    const bool wide = UseWideKernels(path == kAvx2);
    if (path == kAvx2 && !wide) {
        state.SkipWithError("no AVX2 on this CPU");
        return;
    }
    DUVANT plug{InstanceInfo{}};
    Configure(plug, stage.code, stage.oversampling);
    test::PlainPath plain(plug);
    plain.Reset();

    const std::vector<double>* in = Programme();
    const int length = static_cast<int>(in[0].size());
    std::vector<double> out[2] = {std::vector<double>(static_cast<size_t>(block)), std::vector<double>(static_cast<size_t>(block))};
    double* outs[2] = {out[0].data(), out[1].data()};
    int pos = 0;
    for (auto _ : state) {
        double* ins[4];
        for (int c = 0; c < 4; ++c) ins[c] = const_cast<double*>(in[c].data()) + pos;
        if (path == kPlain) plain.Block(ins, outs, block);
        else plug.RenderBlock(ins, outs, block);
        benchmark::DoNotOptimize(out[0].data());
        pos += block;
        if (pos + block > length) pos = 0;
    }
    const double frames = static_cast<double>(state.iterations()) * block;
    state.counters["ns/frame"] = benchmark::Counter(frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // Seconds of audio rendered per second of CPU: 1 means just real time.
    state.counters["realtime_x"] = benchmark::Counter(frames / kRate, benchmark::Counter::kIsRate);
    state.SetLabel(path == kPlain ? "plain per-sample path" : std::string("kernels ") + KernelName());
    UseWideKernels(true);
}

}  // namespace

int main(int argc, char** argv) {
    const bool wide = UseWideKernels(true);
    const char* pathNames[] = {"plain", "sse2", "avx2"};
    for (const Stage& stage : kStages) {
        for (int path = kPlain; path <= (wide ? kAvx2 : kSse2); ++path) {
            const std::string name = std::string("BM_Stage/") + stage.name + "/" + pathNames[path];
            benchmark::RegisterBenchmark(name.c_str(), [&stage, path](benchmark::State& state) {
                Run(state, stage, static_cast<Path>(path), 512);
            });
        }
    }
    for (int block : {1, 8, 64, 512, 4096}) {
        const std::string name = "BM_BlockOverhead/unit_all/block:" + std::to_string(block);
        benchmark::RegisterBenchmark(name.c_str(), [block, wide](benchmark::State& state) {
            Run(state, kStages[2], wide ? kAvx2 : kSse2, block);
        });
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

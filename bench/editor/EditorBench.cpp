// The editor's per-frame pass while idle (the Power animation keeps eight controls dirty; the
// meters move) and a full redraw, at scales 1 and 2, with the embedded artwork. No window: this
// is the drawing work alone.
#include "framework/graphics/IGraphics.h"
#include "plugin/DUVANT.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using namespace duvant;

void BM_IdleFrame(benchmark::State& state) {
    DUVANT plug{InstanceInfo{}};
    plug.NotifyAllParamsChanged(kReset);
    plug.SetSavedEditorSize(998, 386, static_cast<float>(state.range(0)));
    IGraphics* g = plug.OpenWindow(nullptr);
    double needle = 0.5;
    size_t pixels = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // A block's meter values arrive between two frames.
        needle = needle > 0.9 ? 0.5 : needle + 0.001;
        plug.PushParamValueToEditor(kMeterInt, needle, false);
        plug.PushParamValueToEditor(kMeterIntExt, needle, false);
        for (const PixelRect& r : g->OnFrame()) pixels += static_cast<size_t>(r.W() * r.H());
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double frames = static_cast<double>(state.iterations());
    state.counters["pixels/frame"] = static_cast<double>(pixels) / frames;
    // At 60 frames per second: the share of one core this pass takes.
    state.counters["core%@60fps"] = 100.0 * 60.0 * seconds / frames;
    plug.CloseWindow();
}
BENCHMARK(BM_IdleFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_FullRedraw(benchmark::State& state) {
    DUVANT plug{InstanceInfo{}};
    plug.NotifyAllParamsChanged(kReset);
    plug.SetSavedEditorSize(998, 386, static_cast<float>(state.range(0)));
    IGraphics* g = plug.OpenWindow(nullptr);
    for (auto _ : state) g->DrawAll();
    plug.CloseWindow();
}
BENCHMARK(BM_FullRedraw)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

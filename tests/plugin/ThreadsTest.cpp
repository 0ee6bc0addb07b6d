// Parameters changed on three threads at once while blocks run, as the formats allow: host
// automation on the audio thread before each block, editor edits on the UI thread, state
// saves and restores on a host thread. Under ThreadSanitizer any unsynchronised member shows
// up as a race.
#include "PluginHarness.h"

#include "framework/graphics/IGraphics.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <thread>

namespace duvant::test {
namespace {

TEST(Threads, ParameterChangesWhileBlocksRun) {
    Harness h;
    std::atomic<bool> done{false};
    std::atomic<int> latencyCalls{0};
    h.plug.SetLatencyHook([&](int) { latencyCalls.fetch_add(1, std::memory_order_relaxed); });

    std::thread editor([&] {
        std::mt19937 rng(42);
        std::uniform_real_distribution<double> n(0.0, 1.0);
        while (!done.load()) {
            for (int i = 0; i < kParamCount; ++i) h.plug.SetParameterNormalized(i, n(rng), kUI);
            h.plug.SetParameterValue(kPower, 1, kUI);
            (void)h.plug.GetEditorParamValue(kMeterInt);
        }
    });
    std::thread host([&] {
        while (!done.load()) {
            StateBuffer chunk;
            h.plug.WriteState(chunk);
            h.plug.ReadState(chunk, 0);
            (void)h.plug.GetLatency();
        }
    });

    std::mt19937 rng(1);
    std::uniform_real_distribution<double> n(0.0, 1.0);
    h.Size(128);
    for (int block = 0; block < 300; ++block) {
        h.plug.SetParameterNormalized(kThresholdInt, n(rng), kHost);
        h.plug.SetParameterNormalized(kRatioIntExt, n(rng), kHost);
        h.Noise(rng, 0.7);
        h.Render();
        for (int c = 0; c < 2; ++c)
            for (double v : h.out[c]) ASSERT_TRUE(std::isfinite(v));
    }
    done = true;
    editor.join();
    host.join();
    EXPECT_GE(latencyCalls.load(), 0);
}

// An open editor runs its per-frame pass on the UI thread while the audio thread pushes the
// meters and a host thread restores states: only the delegate's atomics are shared.
TEST(Threads, EditorFramesWhileBlocksPushMeters) {
    Harness h;
    IGraphics* g = h.plug.OpenWindow(nullptr);
    ASSERT_NE(g, nullptr);
    std::atomic<bool> done{false};
    std::thread ui([&] {
        while (!done.load()) {
            g->OnFrame();
            g->OnMouseDown(308, 155, {});  // Power, on and off
            g->OnMouseUp(308, 155, {});
        }
    });
    std::thread host([&] {
        while (!done.load()) {
            StateBuffer chunk;
            h.plug.WriteState(chunk);
            h.plug.ReadState(chunk, 0);
        }
    });
    std::mt19937 rng(3);
    h.Size(64);
    for (int block = 0; block < 300; ++block) {
        h.Noise(rng, 0.5);
        h.Render();
    }
    done = true;
    ui.join();
    host.join();
    h.plug.CloseWindow();
}

}  // namespace
}  // namespace duvant::test

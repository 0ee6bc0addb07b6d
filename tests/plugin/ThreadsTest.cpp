// Parameters, state saves and restores on one thread while another renders blocks: run under
// ThreadSanitizer, any unsynchronised member shows up as a race.
#include "PluginHarness.h"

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
        int round = 0;
        while (!done.load()) {
            for (int i = 0; i < kParamCount; ++i) h.plug.SetParameterNormalized(i, n(rng), kUI);
            h.plug.SetParameterValue(kPower, 1, kUI);
            if (++round % 16 == 0) {
                StateBuffer chunk;
                h.plug.WriteState(chunk);
                h.plug.ReadState(chunk, 0);
                (void)h.plug.GetEditorParamValue(kMeterInt);
                (void)h.plug.GetLatency();
            }
        }
    });

    std::mt19937 rng(1);
    h.Size(128);
    for (int block = 0; block < 300; ++block) {
        h.Noise(rng, 0.7);
        h.Render();
        for (int c = 0; c < 2; ++c)
            for (double v : h.out[c]) ASSERT_TRUE(std::isfinite(v));
    }
    done = true;
    editor.join();
    EXPECT_GE(latencyCalls.load(), 0);
}

}  // namespace
}  // namespace duvant::test

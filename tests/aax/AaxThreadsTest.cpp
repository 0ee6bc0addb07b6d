// The AAX host's threads at once: automation and chunk restores on host threads while the
// render thread runs blocks (growing ones too) and reports latency. Under ThreadSanitizer any
// unsynchronised member of the layer shows up as a race.
#include "AaxInstance.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace duvant {
namespace {

using namespace aaxtest;

TEST(AaxThreads, HostChangesAndRestoresWhileBlocksRun) {
    AaxInstance a;
    std::atomic<bool> done{false};
    char bypass[32];
    a.effect->GetMasterBypassParameter(bypass, sizeof bypass);

    std::thread automation([&] {
        std::mt19937 rng(7);
        std::uniform_real_distribution<double> n(0.0, 1.0);
        while (!done.load()) {
            for (int i = 1; i <= 25; ++i) a.effect->SetParameterNormalizedValue(std::to_string(i).c_str(), n(rng));
            a.effect->SetParameterNormalizedValue("15", 1.0);  // keep Power on
            a.effect->SetParameterNormalizedValue(bypass, n(rng) < 0.1 ? 1.0 : 0.0);
        }
    });
    std::thread session([&] {
        while (!done.load()) {
            uint32_t size = 0;
            a.effect->GetChunkSize(AaxFourChar("DVT1"), &size);
            std::vector<uint8_t> bytes(size);
            AAX_SPlugInChunk chunk;
            chunk.fSize = static_cast<int32_t>(size);
            chunk.fData = bytes.data();
            a.effect->GetChunk(AaxFourChar("DVT1"), &chunk);
            a.effect->SetChunk(AaxFourChar("DVT1"), &chunk);
            double v = 0;
            a.effect->GetParameterNormalizedValue("1", &v);
        }
    });

    std::mt19937 rng(3);
    for (int block = 0; block < 200; ++block) {
        const int frames = block == 150 ? 1500 : 128;  // one block grows: a reset on this thread
        RenderBuffers b(2, 2, frames, true);
        for (auto& c : b.in) FillNoise(c, rng, 0.7f);
        FillNoise(b.sideChain, rng, 0.7f);
        a.Render(b);
        for (const auto& c : b.out)
            for (float v : c) ASSERT_TRUE(std::isfinite(v));
    }
    done = true;
    automation.join();
    session.join();
    EXPECT_EQ(a.layer->GetMaxBlockSize(), 1500);
}

}  // namespace
}  // namespace duvant

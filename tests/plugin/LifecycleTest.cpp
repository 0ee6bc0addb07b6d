// Construction, ResetDsp and the instance factory's lock.
#include "PluginHarness.h"
#include "Tolerance.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <thread>

namespace duvant::test {
namespace {

TEST(Lifecycle, FreshObjectStartsAtRest) {
    Harness h;
    EXPECT_EQ(h.plug.needleInt, 1.0);
    EXPECT_EQ(h.plug.needleIntExt, 1.0);
    EXPECT_EQ(h.plug.antiDenormal, 1e-15);
    EXPECT_TRUE(h.plug.graphicsFactory);
    EXPECT_TRUE(h.plug.layoutFunction);
    h.Size(1);
    h.Render();
    EXPECT_EQ(h.plug.antiDenormal, -1e-15);
}

TEST(Lifecycle, ResetClearsOversamplersAndCompressorsOnly) {
    Harness h;
    h.SetCode(true, 16);
    h.SetCode(false, 5);
    h.Set(kOversampling, 1);
    h.Set(kThresholdInt, -10);
    std::mt19937 rng(2);
    h.Size(500);
    h.Noise(rng, 0.8);
    h.Render();
    const double needle = h.plug.needleInt;
    const double antiDenormal = h.plug.antiDenormal;
    const double hpfState = h.plug.sidechainHpfIntL.state1;
    const double dcState = h.plug.dcBlockerR.state2;
    const double upAntiDenormal = h.plug.upsamplerL.antiDenormal;

    h.plug.SetupProcessing(44100.0, 256);  // a new rate, then the reset
    h.plug.ResetDsp();                     // twice is the same as once
    for (const HalfbandFir* f : {&h.plug.upsamplerL, &h.plug.downsamplerL, &h.plug.upsamplerR, &h.plug.downsamplerR})
        for (double v : f->delayLine) ASSERT_EQ(v, 0.0);
    EXPECT_EQ(h.plug.upsamplerL.antiDenormal, upAntiDenormal);
    for (const compressor* c : {&h.plug.compInt, &h.plug.compIntExt}) {
        EXPECT_EQ(c->envelope, 0.0);
        EXPECT_EQ(c->ratio, 4.0);
        EXPECT_EQ(c->thresholdDb, 0.0);
        EXPECT_EQ(c->slope, 0.75);
        EXPECT_EQ(c->sampleRate, 44100.0);
    }
    EXPECT_EQ(h.plug.needleInt, needle);
    EXPECT_EQ(h.plug.antiDenormal, antiDenormal);
    EXPECT_EQ(h.plug.sidechainHpfIntL.state1, hpfState);
    EXPECT_EQ(h.plug.dcBlockerR.state2, dcState);

    // The first frame after a reset loads the unit's own settings again.
    h.Size(2);
    h.Render();
    EXPECT_EQ(h.plug.compInt.thresholdDb, h.plug.thresholdDbInt.load());
}

TEST(Lifecycle, CreationIsSerialisedByOneLock) {
    std::unique_ptr<DUVANT> first(CreatePluginInstance(InstanceInfo{}));
    ASSERT_NE(first, nullptr);

    std::atomic<bool> created{false};
    std::unique_lock<std::mutex> held(PluginCreationLock());
    std::thread other([&] {
        std::unique_ptr<DUVANT> second(CreatePluginInstance(InstanceInfo{}));
        created = second != nullptr;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(created.load());  // waits while another creation holds the lock
    held.unlock();
    other.join();
    EXPECT_TRUE(created.load());
}

}  // namespace
}  // namespace duvant::test

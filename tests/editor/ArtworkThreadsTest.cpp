// The artwork's decoding ahead with threads: instances made and dropped at once on several
// threads while another reads. Run under ThreadSanitizer too (label "threads").
#include "framework/graphics/Bitmap.h"
#include "framework/graphics/Resources.h"
#include "plugin/DUVANT.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace duvant::test {
namespace {

TEST(BitmapKeepingThreads, InstancesMadeAndDroppedAtOnceFromManyThreads) {
    // Each first instance starts a worker and the last one joins it: made and dropped at once,
    // from several threads, while another reads the strips the worker decodes.
    SetResourceProvider(nullptr);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 25; ++i) DUVANT plug{InstanceInfo{}};
        });
    threads.emplace_back([] {
        for (int i = 0; i < 10; ++i) {
            DUVANT plug{InstanceInfo{}};
            auto bg = LoadBitmapResource(nullptr, "BG.png", 1);
            ASSERT_NE(bg, nullptr);
            ASSERT_NE(bg->Pixels(), nullptr);
            EXPECT_NE(bg->ScaledFrame(0, 1, false, 998, 386), nullptr);
        }
    });
    for (std::thread& t : threads) t.join();
    // A worker still running would be stopped here; with none, this returns at once.
    StopBitmapWorkers();
}

}  // namespace
}  // namespace duvant::test

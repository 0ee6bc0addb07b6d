// The latency restart on Linux with blocks on an audio thread of the host's own: through a run
// loop the host lends, it comes from the thread that runs the loop; with none lent, right after
// the block that changed the latency. Either way once per change, with the new latency answered.
#include "tests/vst3/BundleFixture.h"
#include "tests/vst3/HostAudioThread.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace duvant::test {
namespace {

constexpr ParamID kPower = 14, kOversampling = 24;

enum class Lent { Context, Handler, None };

TEST_F(BundleTest, RestartRouteWithBlocksOnTheirOwnThread) {
    for (Lent lent : {Lent::Context, Lent::Handler, Lent::None}) {
        SCOPED_TRACE(lent == Lent::Context ? "initialize context's run loop"
                     : lent == Lent::Handler ? "component handler's run loop"
                                             : "no run loop");
        HostRunLoop loop;
        HostOffers offers;
        if (lent == Lent::Context) offers.contextRunLoop = &loop;
        if (lent == Lent::Handler) offers.handlerRunLoop = &loop;
        std::string error;
        auto inst = Vst3Instance::Create(*module, ClassId(), error, offers);
        ASSERT_TRUE(inst) << error;
        std::vector<uint32> seen;  // the latency the host reads back inside each restart
        inst->Handler().onRestart = [&](int32) { seen.push_back(inst->Latency()); };
        ASSERT_EQ(inst->Start(kSample64, HostAudioThread::kBlock, 48000.0, kRealtime), kResultOk);

        struct Step {
            ParamID id;
            double value;
            uint32 latency;
        };
        const Step steps[] = {{kOversampling, 1.0, 64}, {kPower, 0.0, 0}, {kPower, 1.0, 64}};
        std::thread::id audioId;
        {
            HostAudioThread audio(inst->Processor());
            audioId = audio.Id();
            int expected = 0;
            for (const Step& s : steps) {
                audio.Set(s.id, s.value);
                ++expected;
                // The UI thread runs the host's loop, if any, while it waits.
                const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(HostAudioThread::kCeilingMs);
                while (inst->Handler().RestartCount() < expected && std::chrono::steady_clock::now() < end) {
                    if (lent == Lent::None) audio.WaitBlocks(1);
                    else loop.RunOnce(50);
                }
                ASSERT_EQ(inst->Handler().RestartCount(), expected);
                EXPECT_EQ(seen.back(), s.latency);
            }
            ASSERT_TRUE(audio.WaitBlocks(4));
        }
        if (lent != Lent::None) loop.Tick();  // nothing is left for the loop either
        EXPECT_EQ(inst->Handler().RestartCount(), 3);
        EXPECT_EQ(inst->Handler().RestartFlags(), kLatencyChanged);
        const std::thread::id from = lent == Lent::None ? audioId : std::this_thread::get_id();
        for (const auto& c : inst->Handler().Calls()) EXPECT_EQ(c.thread, from);
        inst->Handler().onRestart = nullptr;
    }
}

}  // namespace
}  // namespace duvant::test

// An attached editor in a real X11 window runs its frames on the UI thread while the audio
// thread processes blocks (meters pushed into the editor), and a host thread sets parameters
// and restores states, as hosts do. The editor closes and reopens while all of that goes on.
// Under ThreadSanitizer any unsynchronised member on the editor path shows up as a race.
#include "tests/vst3/BundleFixture.h"

#include <X11/Xlib.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace duvant::test {
namespace {

TEST_F(BundleTest, EditorFramesWhileBlocksRunAndTheHostRestores) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) GTEST_SKIP() << "no X display (run under xvfb-run)";
    const Window parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 998, 386, 0, 0, 0);
    XMapWindow(display, parent);
    XSync(display, False);

    HostRunLoop loop;
    PlugFrame frame;
    frame.SetRunLoop(&loop);
    auto inst = NewInstance();
    ASSERT_TRUE(inst);
    std::vector<uint8_t> state;
    ASSERT_EQ(inst->SaveState(state), kResultOk);
    ASSERT_EQ(inst->Start(kSample32, 64, 48000.0, kRealtime), kResultOk);

    std::atomic<bool> done{false};
    std::thread audio([&] {
        std::vector<float> in(64), out0(64), out1(64);
        const std::vector<std::vector<float*>> ins{{in.data(), in.data()}}, outs{{out0.data(), out1.data()}};
        unsigned seed = 7;
        while (!done.load()) {
            for (float& v : in) v = static_cast<float>((seed = seed * 1664525u + 1013904223u) >> 8) / 16777216.0f - 0.5f;
            inst->Process(64, ins, outs);
            for (float v : out0) ASSERT_TRUE(std::isfinite(v));
        }
    });
    std::thread host([&] {
        IEditController* c = inst->Controller();
        for (int i = 0; !done.load(); ++i) {
            c->vtbl->setParamNormalized(c, 1, (i % 100) / 100.0);                // Threshold
            c->vtbl->setParamNormalized(c, 14, i % 7 == 0 ? 0.0 : 1.0);          // Power
            if (i % 10 == 0) inst->LoadState(state);
        }
    });

    IPlugView* view = inst->Controller()->vtbl->createView(inst->Controller(), "editor");
    view->vtbl->setFrame(view, frame.Frame());
    auto* scale = Query<IPlugViewContentScaleSupport>(view, kIPlugViewContentScaleSupportIid);
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(view->vtbl->attached(view, reinterpret_cast<void*>(parent), kPlatformTypeX11EmbedWindowID),
                  kResultOk);
        for (int i = 0; i < 20; ++i) {
            loop.RunOnce(5);
            if (i == 10) scale->vtbl->setContentScaleFactor(scale, round == 1 ? 1.5f : 1.0f);
        }
        EXPECT_EQ(view->vtbl->removed(view), kResultOk);  // blocks still push meters
        loop.RunOnce(1);
    }
    done = true;
    audio.join();
    host.join();
    Release(AsUnknown(scale));
    view->vtbl->setFrame(view, nullptr);
    Release(AsUnknown(view));
    inst.reset();
    XDestroyWindow(display, parent);
    XCloseDisplay(display);
}

}  // namespace
}  // namespace duvant::test

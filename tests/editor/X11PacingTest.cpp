// The X11 window's frame pacing, with the graphics object driven directly through the VST3
// run-loop adapter and a recording host loop. Registered twice: under an Xvfb that offers the
// Present extension's notifications and under one that cannot send them (Xvfb always has Present,
// but can start without the generic events that carry them); each run checks the path it gets.
#include "framework/graphics/IControl.h"
#include "framework/graphics/IGraphicsLinux.h"
#include "framework/vst3/Vst3View.h"
#include "plugin/DUVANT.h"
#include "tools/vst3host/HostObjects.h"

#include "FrameCounter.h"

#include <gtest/gtest.h>
// After GoogleTest: Xlib's None macro breaks its headers.
#include <X11/Xlib.h>

#include <chrono>
#include <functional>

namespace duvant::test {
namespace {

using Clock = std::chrono::steady_clock;

class X11Pacing : public ::testing::Test {
public:
    void SetUp() override {
        display = XOpenDisplay(nullptr);
        if (display == nullptr) GTEST_SKIP() << "no X display (run under xvfb-run)";
        // Present's notifications are generic events: a server without that extension cannot send them.
        int op = 0, ev = 0, err = 0;
        serverHasPresent = XQueryExtension(display, "Present", &op, &ev, &err) &&
                           XQueryExtension(display, "Generic Event Extension", &op, &ev, &err);
        parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 998, 386, 0, 0, 0);
        XMapWindow(display, parent);
        XSync(display, False);
        events.SetLoop(loop.RunLoop());
    }
    void TearDown() override {
        events.SetLoop(nullptr);
        if (display == nullptr) return;
        XDestroyWindow(display, parent);
        XCloseDisplay(display);
    }

    // A panel of one counting control in a window of the test's parent.
    std::unique_ptr<IGraphicsLinux> Open(bool vblankPacing) {
        auto g = std::make_unique<IGraphicsLinux>(plug, 998, 386, 60, 1.0f);
        g->vblankPacing = vblankPacing;
        counter = g->AddControl(new FrameCounter);
        EXPECT_TRUE(g->OpenWindow(reinterpret_cast<void*>(parent), &events));
        return g;
    }
    // Runs pass() until `frames` more passes have run or the ceiling passes; returns the time.
    double RunFrames(int frames, const std::function<void()>& pass, double ceilingSeconds = 20.0) {
        const int target = counter->frames + frames;
        const auto start = Clock::now();
        while (counter->frames < target &&
               std::chrono::duration<double>(Clock::now() - start).count() < ceilingSeconds)
            pass();
        return std::chrono::duration<double>(Clock::now() - start).count();
    }

    Display* display = nullptr;
    bool serverHasPresent = false;
    Window parent = 0;
    DUVANT plug{InstanceInfo{}};
    host::HostRunLoop loop;
    Vst3RunLoopEvents events;
    FrameCounter* counter = nullptr;
};

// Present where the server has it and the switch allows it, the run loop's timer otherwise;
// frames run at the display's pace either way (Xvfb's vblank and the timer are both 60 Hz),
// and the loop holds one descriptor and one timer.
TEST_F(X11Pacing, FramesFollowPresentWhereOfferedAndTheTimerOtherwise) {
    for (bool vblankPacing : {true, false}) {
        SCOPED_TRACE(vblankPacing ? "vblank pacing allowed" : "vblank pacing switched off");
        auto g = Open(vblankPacing);
        const EFramePacing expected =
            vblankPacing && serverHasPresent ? EFramePacing::Vblank : EFramePacing::Timer;
        EXPECT_EQ(g->FramePacing(), expected);
        EXPECT_EQ(loop.HandlerCount(), 1u);
        EXPECT_EQ(loop.TimerCount(), 1u);
        // 30 frames: more than the watchdog alone gives (10 a second) in the time they take,
        // which is about half a second at 60 Hz.
        const double seconds = RunFrames(30, [&] { loop.RunOnce(50); });
        EXPECT_GE(counter->frames, 30);
        EXPECT_LT(seconds, 30 / 10.0) << "frames came from the watchdog alone";
        g->CloseWindow();
        EXPECT_EQ(g->FramePacing(), EFramePacing::Off);
        EXPECT_EQ(loop.HandlerCount() + loop.TimerCount(), 0u);
    }
}

// Notifications that stop coming (here: the test grabs the server, so the panel's requests wait)
// must not freeze the panel: the slow timer runs frames at its pace, and once the server listens
// again the vblank paces them as before. The panel draws a pixel a frame: its writes fit the
// connection's buffer while the server does not read them.
TEST_F(X11Pacing, QuietNotificationsLeaveTheWatchdogRunningFrames) {
    auto g = Open(true);
    RunFrames(5, [&] { loop.RunOnce(50); });
    XGrabServer(display);
    XSync(display, False);
    const double quiet = RunFrames(4, [&] { loop.RunOnce(50); });
    XUngrabServer(display);
    XSync(display, False);
    EXPECT_LT(quiet, 20.0) << "the panel froze while the notifications were quiet";
    if (g->FramePacing() == EFramePacing::Vblank) {
        EXPECT_GT(quiet, 0.2) << "frames at the vblank's pace while the server was grabbed";
        const double back = RunFrames(20, [&] { loop.RunOnce(50); });
        EXPECT_LT(back, 20 / 10.0) << "the vblank did not take over again";
    }
    g->CloseWindow();
}

// The view's loop may change under an open window: the handlers move with it and frames go on
// from the new loop only; with no loop nothing is called.
TEST_F(X11Pacing, HandlersFollowTheLoopWhileTheWindowIsOpen) {
    auto g = Open(true);
    host::HostRunLoop other;
    events.SetLoop(other.RunLoop());
    EXPECT_EQ(loop.HandlerCount() + loop.TimerCount(), 0u);
    EXPECT_EQ(other.HandlerCount(), 1u);
    EXPECT_EQ(other.TimerCount(), 1u);
    RunFrames(10, [&] { other.RunOnce(50); });
    EXPECT_GE(counter->frames, 10);

    events.SetLoop(nullptr);
    EXPECT_EQ(other.HandlerCount() + other.TimerCount(), 0u);
    const int before = counter->frames;
    other.RunOnce(150);
    loop.RunOnce(150);
    EXPECT_EQ(counter->frames, before);

    events.SetLoop(loop.RunLoop());
    RunFrames(10, [&] { loop.RunOnce(50); });
    EXPECT_GE(counter->frames, before + 10);
    g->CloseWindow();
    EXPECT_EQ(loop.HandlerCount() + loop.TimerCount(), 0u);
}

}  // namespace
}  // namespace duvant::test

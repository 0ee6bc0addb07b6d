// The Win32 window's frame pacing, with the graphics object opened directly in a window of the
// test's own: the vblank thread's frames, its fall back to the window timer when a wait does not
// wait, and its end when the window goes, in whichever order the host tears down.
#include "framework/graphics/IControl.h"
#include "framework/graphics/IGraphicsWin.h"
#include "framework/graphics/VblankThreadWin.h"
#include "plugin/DUVANT.h"

#include "FrameCounter.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <memory>

namespace duvant::test {
namespace {

using Clock = std::chrono::steady_clock;

HWND MakeHostWindow() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"DuvantPacingHost";
    RegisterClassW(&wc);
    return CreateWindowExW(0, L"DuvantPacingHost", L"host", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0, 1100, 500,
                           nullptr, nullptr, wc.hInstance, nullptr);
}

// Dispatches messages until done() or the ceiling; false at the ceiling.
template <class Done>
bool PumpUntil(Done done, double ceilingSeconds = 20.0) {
    const auto end = Clock::now() + std::chrono::duration<double>(ceilingSeconds);
    while (!done()) {
        if (Clock::now() > end) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    return true;
}

// Waits that stand in for the system's.
bool ReturnsAtOnce() { return true; }
bool FailsAtOnce() { return false; }
bool WaitsAFrame() {
    Sleep(16);  // a display's refresh, as a real wait takes it
    return true;
}
// A wait stuck in a driver (the display switched off) until the test lets it go.
HANDLE gUnstick = CreateEventW(nullptr, TRUE, FALSE, nullptr);
bool StuckUntilLetGo() {
    WaitForSingleObject(gUnstick, INFINITE);
    return true;
}

struct Panel {
    explicit Panel(HWND parent, bool (*wait)(), bool vblankPacing = true)
        : g(std::make_unique<IGraphicsWin>(plug, 998, 386, 60, 1.0f)) {
        g->vblankPacing = vblankPacing;
        g->vblankWait = wait;
        counter = g->AddControl(new FrameCounter);
        open = g->OpenWindow(parent, nullptr);
    }
    DUVANT plug{InstanceInfo{}};
    std::unique_ptr<IGraphicsWin> g;
    FrameCounter* counter = nullptr;
    bool open = false;
};

// A wait that waits paces the frames; one that returns at once or fails is found out and the
// window timer takes over, and its thread has ended. Frames run either way, and the thread is
// gone once the window is.
TEST(VblankPacing, AWaitThatDoesNotWaitFallsBackToTheTimer) {
    struct Case {
        const char* what;
        bool (*wait)();
        bool vblankPacing;
        EFramePacing settles;
    } const cases[] = {
        {"a wait that waits", &WaitsAFrame, true, EFramePacing::Vblank},
        {"a stub that returns at once", &ReturnsAtOnce, true, EFramePacing::Timer},
        {"a wait that fails", &FailsAtOnce, true, EFramePacing::Timer},
        {"vblank pacing switched off", &WaitsAFrame, false, EFramePacing::Timer},
    };
    HWND parent = MakeHostWindow();
    ASSERT_NE(parent, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Panel p(parent, c.wait, c.vblankPacing);
        ASSERT_TRUE(p.open);
        if (c.settles == EFramePacing::Timer) {
            EXPECT_TRUE(PumpUntil([&] { return p.g->FramePacing() == EFramePacing::Timer; }));
            EXPECT_FALSE(p.g->VblankThreadRunning());
        } else {
            EXPECT_EQ(p.g->FramePacing(), EFramePacing::Vblank);
        }
        // 20 frames in well under the two seconds the watchdog alone would take.
        const auto start = Clock::now();
        EXPECT_TRUE(PumpUntil([&] { return p.counter->frames >= 20; }));
        EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 2.0);
        EXPECT_EQ(p.g->FramePacing(), c.settles);
        p.g->CloseWindow();
        EXPECT_EQ(p.g->FramePacing(), EFramePacing::Off);
        EXPECT_EQ(VblankThread::LiveThreads(), 0);
    }
    DestroyWindow(parent);
}

// Under Wine the system's waits return at once or are missing: whatever this system has, the
// frames run, and a wait that does not wait has been dropped for the timer.
TEST(VblankPacing, TheSystemsWaitOrTheTimerPacesTheFrames) {
    HWND parent = MakeHostWindow();
    ASSERT_NE(parent, nullptr);
    Panel p(parent, nullptr);
    ASSERT_TRUE(p.open);
    EXPECT_TRUE(PumpUntil([&] { return p.counter->frames >= 30; }));
    std::printf("frames paced by: %s\n", p.g->FramePacing() == EFramePacing::Vblank ? "the vblank" : "the timer");
    EXPECT_NE(p.g->FramePacing(), EFramePacing::Off);
    EXPECT_EQ(p.g->VblankThreadRunning(), p.g->FramePacing() == EFramePacing::Vblank);
    p.g->CloseWindow();
    EXPECT_EQ(VblankThread::LiveThreads(), 0);
    DestroyWindow(parent);
}

// A wait that never returns: the watchdog keeps the frames going at its slow pace, closing the
// window does not hang on the thread, and the thread ends on its own once the wait returns.
TEST(VblankPacing, AStuckWaitNeitherFreezesThePanelNorHangsTheClose) {
    HWND parent = MakeHostWindow();
    ASSERT_NE(parent, nullptr);
    ResetEvent(gUnstick);
    Panel p(parent, &StuckUntilLetGo);
    ASSERT_TRUE(p.open);
    EXPECT_TRUE(PumpUntil([&] { return p.counter->frames >= 5; }));
    EXPECT_EQ(p.g->FramePacing(), EFramePacing::Vblank);
    const auto start = Clock::now();
    p.g->CloseWindow();
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 10.0);
    EXPECT_EQ(VblankThread::LiveThreads(), 1);
    SetEvent(gUnstick);
    EXPECT_TRUE(PumpUntil([] { return VblankThread::LiveThreads() == 0; }));
    DestroyWindow(parent);
}

// Two editors each have their own thread: closing one leaves the other's frames running. A host
// that destroys its window before closing the editor ends the thread with the window.
TEST(VblankPacing, TwoEditorsAndAHostWindowDestroyedFirst) {
    HWND parentA = MakeHostWindow(), parentB = MakeHostWindow();
    ASSERT_TRUE(parentA != nullptr && parentB != nullptr);
    Panel a(parentA, &WaitsAFrame), b(parentB, &WaitsAFrame);
    ASSERT_TRUE(a.open && b.open);
    EXPECT_EQ(VblankThread::LiveThreads(), 2);
    EXPECT_TRUE(PumpUntil([&] { return a.counter->frames >= 5 && b.counter->frames >= 5; }));

    DestroyWindow(parentA);  // and the editor's window with it, before any CloseWindow
    EXPECT_FALSE(a.g->WindowIsOpen());
    EXPECT_FALSE(a.g->VblankThreadRunning());
    EXPECT_EQ(VblankThread::LiveThreads(), 1);
    const int bFrames = b.counter->frames;
    EXPECT_TRUE(PumpUntil([&] { return b.counter->frames >= bFrames + 10; }));
    EXPECT_EQ(b.g->FramePacing(), EFramePacing::Vblank);
    a.g->CloseWindow();

    b.g.reset();  // the graphics object destroyed with its window open
    EXPECT_EQ(VblankThread::LiveThreads(), 0);
    DestroyWindow(parentB);
}

}  // namespace
}  // namespace duvant::test

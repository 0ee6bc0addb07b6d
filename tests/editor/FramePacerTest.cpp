// The vblank pacing rules shared by the X11 and Win32 windows, on made-up vblank times.
#include "framework/graphics/FramePacer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace duvant::test {
namespace {

// n vblanks, periodMs apart, from startMs.
std::vector<double> Every(double periodMs, int n, double startMs = 0.0) {
    std::vector<double> t;
    for (int i = 0; i < n; ++i) t.push_back(startMs + i * periodMs);
    return t;
}

std::vector<double> operator+(std::vector<double> a, const std::vector<double>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// F: a frame, S: skipped, B: the source is broken.
char Letter(VblankPacer::Verdict v) {
    return v == VblankPacer::Verdict::Frame ? 'F' : v == VblankPacer::Verdict::Skip ? 'S' : 'B';
}

TEST(VblankPacer, FramesAtTheDisplaysPaceUpToThePanelsAndStubsDetected) {
    struct Case {
        const char* what;
        std::vector<double> ms;
        bool ok;
        std::string verdicts;
    };
    const Case cases[] = {
        {"60 Hz display: every vblank", Every(16.67, 6), true, "FFFFFF"},
        {"50 Hz display: every vblank", Every(20.0, 4), true, "FFFF"},
        {"144 Hz display: every second vblank", Every(6.94, 7), true, "FSFSFSF"},
        {"240 Hz display: every third vblank", Every(4.17, 7), true, "FSSFSSF"},
        // 2.08 ms apart is no stub: a frame once 12.5 ms have passed, and never broken.
        {"480 Hz display", Every(2.083, 40), true, "FSSSSSSFSSSSSSFSSSSSSFSSSSSSFSSSSSSFSSSS"},
        {"a wait that returns at once", Every(0.01, 20), true, "FSSSSSSSSSSSSSSSBBBB"},
        {"a wait that returns after a millisecond", Every(1.0, 17), true, "FSSSSSSSSSSSSFSSB"},
        {"a wait that fails at once", Every(0.01, 17), false, "SSSSSSSSSSSSSSSBB"},
        // One real wait among instant ones: not a stub yet.
        {"instant returns around one real wait", Every(0.01, 15) + Every(0.01, 15, 16.8), true,
         "FSSSSSSSSSSSSSSFSSSSSSSSSSSSSS"},
        {"a display that stalls, then comes back", Every(16.67, 2) + Every(16.67, 2, 1000.0), true, "FFFF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VblankPacer pacer(60);
        std::string got;
        for (double ms : c.ms) got += Letter(pacer.OnVblank(static_cast<int64_t>(ms * 1e6), c.ok));
        EXPECT_EQ(got, c.verdicts);
    }
}

// The watchdog runs frames once the source has been quiet for longer than the stale time; a frame
// it runs counts like one from a vblank.
TEST(VblankPacer, QuietAfterTheStalePeriodAndAWatchdogFrameCounts) {
    VblankPacer pacer(60);
    EXPECT_TRUE(pacer.Stale(0));  // no frame yet
    constexpr int64_t t0 = 5'000'000'000;
    EXPECT_EQ(pacer.OnVblank(t0), VblankPacer::Verdict::Frame);
    EXPECT_FALSE(pacer.Stale(t0 + VblankPacer::kStaleNs));
    EXPECT_TRUE(pacer.Stale(t0 + VblankPacer::kStaleNs + 1));
    const int64_t watchdog = t0 + VblankPacer::kStaleNs + 1;
    pacer.FrameRanAt(watchdog);
    EXPECT_FALSE(pacer.Stale(watchdog + 1));
    EXPECT_EQ(pacer.OnVblank(watchdog + 5'000'000), VblankPacer::Verdict::Skip);
    EXPECT_EQ(pacer.OnVblank(watchdog + 16'000'000), VblankPacer::Verdict::Frame);
}

}  // namespace
}  // namespace duvant::test

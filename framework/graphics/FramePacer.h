// VblankPacer: what the platform windows share about pacing the per-frame pass by the
// display's vertical blank. No clock and no system call of its own: callers pass the time, so
// the rules are the same on every platform and testable without a display.
#pragma once

#include <cstdint>

namespace duvant {

// What paces the per-frame pass of an open window.
enum class EFramePacing { Off, Vblank, Timer };

class VblankPacer {
public:
    enum class Verdict {
        Skip,    // too soon after the last frame: wait for the next vblank
        Frame,   // run the per-frame pass now
        Broken,  // the source does not wait: the caller falls back to its timer for good
    };

    // fps: the panel's rate. Vblanks closer than three quarters of its period to the last frame
    // are skipped, so a 144 Hz display costs no more than a 60 Hz one. fps <= 0 means 60.
    explicit VblankPacer(int fps);

    // A vblank wait returned (ok) or failed (!ok) at nowNs, or a notification arrived.
    Verdict OnVblank(int64_t nowNs, bool ok = true);
    // A frame ran without a vblank (the window's watchdog): the next vblank counts from it.
    void FrameRanAt(int64_t nowNs);
    // No frame for longer than kStaleNs: the source has gone quiet (window hidden, screen off).
    bool Stale(int64_t nowNs) const { return !mHaveFrame || nowNs - mLastFrameNs > kStaleNs; }

    // Waits closer together than this did not wait for a display (none refreshes at 666 Hz).
    static constexpr int64_t kShortNs = 1'500'000;
    // This many short or failed waits in a row: the source is a stub, or gone.
    static constexpr int kMaxShort = 16;
    // The watchdog's period, and how long the source may be quiet before it runs frames itself:
    // three frames at 60 Hz, and less than the period, so a quiet source gets a frame every tick.
    static constexpr int kWatchdogMs = 100;
    static constexpr int64_t kStaleNs = 50'000'000;

private:
    int64_t mMinFrameNs;
    int64_t mLastVblankNs = 0;
    int64_t mLastFrameNs = 0;
    bool mHaveVblank = false;
    bool mHaveFrame = false;
    int mShort = 0;
};

}  // namespace duvant

/*
 * Turns each vblank report into a verdict from caller-supplied times: run a frame, skip this
 * vblank, or give up on the source after too many short or failed waits in a row.
 */
#include "framework/graphics/FramePacer.h"

namespace duvant {

// Integer nanoseconds: 60 fps gives 3 * 16666666 / 4 = 12499999 ns.
VblankPacer::VblankPacer(int fps) : mMinFrameNs(3 * (1'000'000'000 / (fps > 0 ? fps : 60)) / 4) {}

VblankPacer::Verdict VblankPacer::OnVblank(int64_t nowNs, bool ok) {
    const bool isShort = !ok || (mHaveVblank && nowNs - mLastVblankNs < kShortNs);
    mLastVblankNs = nowNs;
    mHaveVblank = true;
    mShort = isShort ? mShort + 1 : 0;
    if (mShort >= kMaxShort) return Verdict::Broken;
    if (!ok || (mHaveFrame && nowNs - mLastFrameNs < mMinFrameNs)) return Verdict::Skip;
    FrameRanAt(nowNs);
    return Verdict::Frame;
}

void VblankPacer::FrameRanAt(int64_t nowNs) {
    mLastFrameNs = nowNs;
    mHaveFrame = true;
}

}  // namespace duvant

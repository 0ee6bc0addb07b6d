// Peak envelope follower with attack, hold and release, and the compressor gain computer on top.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace duvant {

// One-pole peak follower. A time of T ms is T * sampleRate / 1000 samples, and the envelope covers
// 99 % of a step in that many samples. Every expression is rounded in the order written.
// The destructor is not virtual: owners hold these by value, never through a base pointer.
class envFollower {
public:
    envFollower() { envFollower::Prepare(0, 5.0, 50.0, 0.0, 44100.0); }

    // Sets the follower up for a sample rate and clears the envelope and the hold counter.
    // The only call that allocates (history grows to 0.2 s of samples).
    virtual void Prepare(int32_t detectMode_, double attackMs, double releaseMs, double holdMs,
                         double sampleRate_) {
        detectMode = detectMode_;
        sampleRate = sampleRate_;
        attackCoef = TimeCoef(attackMs);
        releaseCoef = TimeCoef(releaseMs);
        envelope = 0.0;
        holdCount = 0;
        holdSamples = static_cast<int32_t>(holdMs / 1000.0 * sampleRate);
        bufferLength = static_cast<int32_t>(sampleRate * 0.2);
        history.resize(static_cast<size_t>(bufferLength), 0.0);
        historyPos = 0;
    }

    // One step on |x|; returns the envelope.
    virtual double FollowSample(double x) {
        Follow(std::fabs(x));
        return envelope;
    }

    double attackCoef = 0.0;   // 0.01^(1 / attack samples)
    double releaseCoef = 0.0;  // 0.01^(1 / release samples)
    double envelope = 0.0;     // linear magnitude
    double sampleRate = 0.0;   // Hz, as given to the last Prepare
    int32_t historyPos = 0;    // reset by Prepare, read by nothing
    int32_t holdCount = 0;     // samples held since the envelope last rose
    int32_t holdSamples = 0;
    int32_t detectMode = 0;    // 0 = peak magnitude, the only mode defined
    int32_t bufferLength = 0;  // int(sampleRate * 0.2), the length of history
    std::vector<double> history;  // sized by Prepare, elements never read

protected:
    double TimeCoef(double timeMs) const { return std::pow(0.01, 1.0 / (timeMs * sampleRate * 0.001)); }

    // Shared follower step on a non-negative magnitude. Equal is not a rise, and a NaN takes the
    // hold or release path; a released NaN then stays in the envelope until the next Prepare.
    void Follow(double m) {
        if (m > envelope) {
            holdCount = 0;
            envelope = (envelope - m) * attackCoef + m;
        } else if (holdCount < holdSamples) {
            holdCount = holdCount + 1;
        } else {
            envelope = (envelope - m) * releaseCoef + m;
        }
    }
};

// Gain computer: threshold, ratio and a quadratic soft knee centred on the threshold, as wide as
// the threshold's magnitude times kneeFactor. A width of zero (also -0.0) is a hard knee.
// Final because the destructor is not virtual.
class compressor final : public envFollower {
public:
    compressor() { RestoreDefaults(); }

    // Takes the place of the follower step in the second virtual slot, as the gain computer's own
    // per-sample call: it returns x times the gain, not the envelope.
    double FollowSample(double x) override { return CompressSample(x); }

    double CompressSample(double x) {
        Follow(std::fabs(x));
        ComputeGain();
        // 13 digits as written; this is not ln 10 / 20 (0.11512925464970229).
        return std::exp(gainDb * 0.1151292546497) * x;
    }

    // Signed maximum first, then its magnitude: left -0.9 with right 0.1 links to 0.1.
    // Equal or unordered pairs take left.
    double LinkedGainDb(double left, double right) {
        const double m = right > left ? std::fabs(right) : std::fabs(left);
        Follow(m);
        return ComputeGain();
    }

    // LinkedGainDb in two halves, for callers that step many frames: LinkedFollow (or, while
    // NoHold(), LinkedFollowNoHold on an envelope the caller keeps) steps the follower; SetSlope
    // and then GainAt for each envelope give the gains, and the last one goes to gainDb. The
    // same numbers as a LinkedGainDb per frame.
    double LinkedFollow(double left, double right) {
        Follow(right > left ? std::fabs(right) : std::fabs(left));
        return envelope;
    }

    // No hold to count: every step that does not rise releases, and the count stays 0.
    bool NoHold() const { return holdSamples == 0 && holdCount == 0; }
    double LinkedFollowNoHold(double env, double left, double right) const {
        const double m = right > left ? std::fabs(right) : std::fabs(left);
        return (env - m) * (m > env ? attackCoef : releaseCoef) + m;  // without a branch on data
    }

    void SetSlope() { slope = slopeIsOne != 0 ? 1.0 : 1.0 - 1.0 / ratio; }

    // The gain for an envelope value with the current slope.
    double GainAt(double env) const {
        // 20 / ln 10 correctly rounded; dividing at run time gives ...035 instead of ...037.
        const double level = std::log(std::fabs(env)) * 8.685889638065037;
        if (kneeWidthDb > 0.0 && kneeLowDb < level && level < kneeHighDb) {
            const double s = (level - kneeLowDb) / kneeWidthDb * 0.5 * slope;
            return (kneeLowDb - level) * s;
        }
        // An unordered g (ratio 1 on a silent envelope) gives 0.
        const double g = (thresholdDb - level) * slope;
        return g < 0.0 ? g : 0.0;
    }

    // Runs once per frame after the gain, so new settings act from the next frame on. The
    // coefficients use this object's sampleRate, which only Prepare changes.
    void ApplySettings(double attackMs, double releaseMs, double thresholdDb_, double ratio_,
                       double kneeFactor_) {
        attackCoef = TimeCoef(attackMs);
        releaseCoef = TimeCoef(releaseMs);
        holdSamples = 0;
        // Only values that differ are stored: -0.0 arriving on a stored 0 keeps the +0, which the
        // sign of kneeWidthDb shows. A NaN always counts as a change.
        bool changed = false;
        if (!(ratio_ == ratio)) { ratio = ratio_; changed = true; }
        if (!(thresholdDb_ == thresholdDb)) { thresholdDb = thresholdDb_; changed = true; }
        if (!(kneeFactor_ == kneeFactor)) { kneeFactor = kneeFactor_; changed = true; }
        if (changed) {
            kneeWidthDb = thresholdDb * kneeFactor * -1.0;
            const double h = kneeWidthDb * 0.5;
            kneeLowDb = thresholdDb - h;
            kneeHighDb = h + thresholdDb;
        }
        slopeIsOne = 0;
        slope = 1.0 - 1.0 / ratio;
    }

    // What ApplySettings gives for threshold 0, ratio 4 and knee factor 0; the follower fields
    // are left alone.
    void RestoreDefaults() {
        slopeIsOne = 0;
        gainDb = 0.0;
        kneeFactor = 0.0;
        ratio = 4.0;
        thresholdDb = 0.0;
        kneeWidthDb = -0.0;
        kneeLowDb = 0.0;
        kneeHighDb = 0.0;
        slope = 0.75;
    }

    double gainDb = 0.0;        // last gain, dB, 0 or negative
    double kneeFactor = 0.0;    // knee width per dB of threshold magnitude, 0..1
    double ratio = 4.0;         // n:1, 1..20
    double thresholdDb = 0.0;   // -50..0
    double kneeWidthDb = -0.0;
    double kneeLowDb = 0.0;
    double kneeHighDb = 0.0;
    double slope = 0.75;        // 1 - 1/ratio, or 1 while slopeIsOne is set
    int32_t slopeIsOne = 0;     // non-zero: infinite ratio; every ApplySettings clears it

private:
    double ComputeGain() {
        SetSlope();
        gainDb = GainAt(envelope);
        return gainDb;
    }
};

}  // namespace duvant

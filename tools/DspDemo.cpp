// Pushes a 1 kHz sine burst through the DSP building blocks and prints what it measured.
#include "dsp/BiquadFilter.h"
#include "dsp/CharacterShapers.h"
#include "dsp/Compressor.h"
#include "dsp/HalfbandFir.h"
#include "dsp/OutputStage.h"

#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

namespace {

using namespace duvant;

constexpr double kRate = 48000.0;
constexpr int kBurst = 24000;  // 0.5 s of tone, then 0.5 s of silence
constexpr int kLength = 48000;
constexpr double kAmplitude = 0.8;
constexpr double kThresholdDb = -20.0, kRatio = 4.0, kKnee = 0.5, kAttackMs = 5.0, kReleaseMs = 50.0;
constexpr double kClipDriveDb = 24.0;  // pushes the compressed tone into the clipper's ceiling

double DbToGain(double db) { return std::pow(10.0, db / 20.0); }

// Twice-oversampled clipper: zero-stuffed input (doubled to keep the level), clip at the high
// rate, filter, keep every other output.
struct OversampledClip {
    HalfbandFir up, down;
    double Step(double x) {
        const double y = down.Step(SineClip(up.Step(2.0 * x)));
        down.Step(SineClip(up.Step(0.0)));
        return y;
    }
};

int DelayOfOversampledPair() {
    OversampledClip pair;
    int peakAt = 0;
    double peak = 0.0;
    for (int n = 0; n < 200; ++n) {
        const double y = std::fabs(pair.Step(n == 0 ? 0.01 : 0.0));  // small: the clipper is linear here
        if (y > peak) {
            peak = y;
            peakAt = n;
        }
    }
    return peakAt;
}

}  // namespace

int main() {
    BiquadFilter hpf(HighPass, 60.0 / kRate, 0.707, 0.0);
    BiquadFilter bandLimit(BandPass, 1000.0 / kRate, 0.5, 0.0);
    compressor comp;
    comp.Prepare(0, kAttackMs, kReleaseMs, 0.0, kRate);
    comp.RestoreDefaults();
    OversampledClip clip;
    double needle = 0.0;

    double peakReduction = 0.0, clipInPeak = 0.0, clipOutPeak = 0.0, finalReduction = 0.0;
    std::vector<double> needleTrace(kLength);
    for (int n = 0; n < kLength; ++n) {
        const double in = n < kBurst ? kAmplitude * std::sin(2.0 * std::numbers::pi * 1000.0 * n / kRate) : 0.0;
        // Detector: side-chain high-pass, FET then VCA shaping, band limit.
        const double detector = bandLimit.Step(ShapeVca(ShapeFet(hpf.Step(in))));
        const double gainDb = comp.LinkedGainDb(detector, detector);
        comp.ApplySettings(kAttackMs, kReleaseMs, kThresholdDb, kRatio, kKnee);

        const double out = in * std::exp(gainDb * 0.1151292546497) * DbToGain(kClipDriveDb);
        const double clipped = clip.Step(out);
        VuNeedleStep(needle, gainDb, kRate);
        needleTrace[n] = needle;

        peakReduction = std::fmax(peakReduction, -gainDb);
        clipInPeak = std::fmax(clipInPeak, std::fabs(out));
        clipOutPeak = std::fmax(clipOutPeak, std::fabs(clipped));
        if (n == kBurst - 1) finalReduction = -gainDb;
    }

    // Needle: first time within 1 % of the reduction held at the end of the burst, and the time
    // the fall after the burst takes to reach 1 % of it.
    int riseAt = -1, fallAt = -1;
    for (int n = 0; n < kLength; ++n) {
        if (riseAt < 0 && n < kBurst && needleTrace[n] >= 0.99 * finalReduction) riseAt = n;
        if (fallAt < 0 && n >= kBurst && needleTrace[n] <= 0.01 * needleTrace[kBurst - 1]) fallAt = n - kBurst;
    }

    std::printf("DUVANT DSP demo: 1 kHz sine burst, peak %.2f dBFS, 48 kHz, 0.5 s on and 0.5 s off\n",
                20.0 * std::log10(kAmplitude));
    std::printf("  detector              HPF 60 Hz -> FET -> VCA -> band-pass 1 kHz\n");
    std::printf("  compressor            threshold %.0f dB, ratio %.0f:1, knee %.1f, attack %.0f ms, release %.0f ms\n",
                kThresholdDb, kRatio, kKnee, kAttackMs, kReleaseMs);
    std::printf("  peak gain reduction   %.2f dB (%.2f dB at the end of the burst)\n", peakReduction, finalReduction);
    std::printf("  clipper, 2x oversampled, +%.0f dB drive: input peak %.3f, output peak %.3f after the down filter (clipper ceiling %.3f)\n",
                kClipDriveDb, clipInPeak, clipOutPeak, SineClip(1e9));
    std::printf("  half-band pair delay  %d samples at 48 kHz\n", DelayOfOversampledPair());
    std::printf("  needle                within 1 %% of the held reduction after %.1f ms; back to 1 %% %.1f ms after the burst\n",
                riseAt * 1000.0 / kRate, fallAt * 1000.0 / kRate);
    return 0;
}

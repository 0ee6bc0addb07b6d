// An independent, deliberately plain model of DUVANT's block and unit path: every value is
// recomputed where it is used (pow per frame, ApplySettings every frame, the full half-band
// sum, the needle coefficient per step), straight from the behaviour's description. It reads
// plain parameter values directly, with no framework in between.
#pragma once

#include "dsp/BiquadFilter.h"
#include "dsp/CharacterShapers.h"
#include "dsp/Compressor.h"
#include "dsp/HalfbandFir.h"
#include "dsp/OutputStage.h"
#include "plugin/ParamIndex.h"

#include <cmath>
#include <cstdint>

namespace duvant::test {

class ReferencePath {
public:
    double params[kParamCount] = {};  // plain values, as the parameter objects hold them
    double sampleRate = 48000.0;

    compressor comp[2];
    BiquadFilter dcBlocker[2], bandLimit[2][2], hpf[2][2];  // [unit][channel]
    HalfbandFir up[2], down[2];                              // [channel]
    double needle[2] = {1.0, 1.0};
    double meterLevel[2] = {0.0, 0.0};
    double kneeMapped[2] = {0.0, 0.0};
    double antiDenormal = 1e-15;
    int latency = 0;

    void Reset() {
        for (auto& f : up) f.Clear();
        for (auto& f : down) f.Clear();
        for (auto& c : comp) {
            c.Prepare(0, 5.0, 50.0, 0.0, sampleRate);
            c.RestoreDefaults();
        }
    }

    void Block(const double* const* in, double* const* out, int n) {
        dcBlocker[0].Configure(BandPass, 5000.0 / sampleRate, 0.0005, 0.0);
        dcBlocker[1].Configure(BandPass, 5000.0 / sampleRate, 0.0005, 0.0);
        for (int u = 0; u < 2; ++u) {
            const double hpfHz = params[u == 0 ? kHpfInt : kHpfIntExt];
            for (int c = 0; c < 2; ++c) {
                bandLimit[u][c].Configure(BandPass, 1500.0 / sampleRate, 0.05, 0.0);
                hpf[u][c].Configure(HighPass, hpfHz / sampleRate, 0.707, 0.0);
            }
        }
        if (params[kPower] == 0.0) {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i) out[c][i] = in[c][i];
            latency = 0;
            return;
        }
        for (int i = 0; i < n; ++i) {
            antiDenormal = -antiDenormal;
            const double dry[2] = {in[0][i] + antiDenormal, in[1][i] + antiDenormal};
            double y1[2], y2[2];
            Unit(0, dry, dry, y1);
            const double sc[2] = {in[2][i], in[3][i]};
            Unit(1, y1, params[kExternalSidechain] == 1.0 ? sc : y1, y2);
            double q[2] = {0.0, 0.0};
            if (params[kOversampling] == 0.0) {
                q[0] = SineClip(y2[0]);
                q[1] = SineClip(y2[1]);
            } else {
                for (int j = 0; j < 2; ++j) {
                    double uu[2], cc[2], w[2];
                    for (int c = 0; c < 2; ++c) uu[c] = up[c].Step(j == 0 ? y2[c] : 0.0);
                    for (int c = 0; c < 2; ++c) cc[c] = SineClip(2.0 * uu[c]);
                    for (int c = 0; c < 2; ++c) w[c] = down[c].Step(cc[c]);
                    if (j == 0) { q[0] = w[0]; q[1] = w[1]; }
                }
            }
            for (int c = 0; c < 2; ++c)
                out[c][i] = Single(dcBlocker[c].Step(Single(q[c]))) - antiDenormal;
            VuNeedleStep(needle[0], meterLevel[0], sampleRate);
            VuNeedleStep(needle[1], meterLevel[1], sampleRate);
        }
        latency = params[kOversampling] == 1.0 ? 64 : 0;
    }

    static double Single(double v) { return static_cast<double>(static_cast<float>(v)); }

private:
    int Code(int u) const {
        const int base = u == 0 ? kVcaInternal : kVcaIntExt;
        return (params[base] == 1.0 ? 1 : 0) + (params[base + 1] == 1.0 ? 5 : 0) +
               (params[base + 2] == 1.0 ? 10 : 0);
    }

    void Unit(int u, const double x[2], const double s[2], double y[2]) {
        const int c = Code(u);
        const double G = std::pow(10.0, params[u == 0 ? kInputInt : kInputIntExt] / 20.0);
        const double M = std::pow(10.0, params[u == 0 ? kMakeUpInt : kMakeUpIntExt] / 20.0);
        const double K = params[u == 0 ? kMixInt : kMixIntExt] / 100.0;
        const double ratio = params[u == 0 ? kRatioInt : kRatioIntExt];
        const double attackMs = params[u == 0 ? kAttackInt : kAttackIntExt] * 10.0;
        const double releaseMs = params[u == 0 ? kReleaseInt : kReleaseIntExt] * 2000.0;
        const double threshold = (params[u == 0 ? kThresholdInt : kThresholdIntExt] + 20.0) / 30.0 * 50.0 - 50.0;

        double d[2], h[2];
        for (int ch = 0; ch < 2; ++ch) {
            d[ch] = s[ch] * G;
            h[ch] = Single(hpf[u][ch].Step(Single(d[ch])));
        }
        double g = 0.0;
        if (c != 0) {
            double H = 0, X = 0, pExp = 0;
            bool pre = true;
            double v[2];
            for (int ch = 0; ch < 2; ++ch) {
                const double z = h[ch];
                switch (c) {
                    case 1: v[ch] = ShapeVca(z); break;
                    case 5: v[ch] = ShapeFet(z); break;
                    case 6: v[ch] = ShapeVca(ShapeFet(z)); break;
                    case 10: v[ch] = ShapeOpto(z); break;
                    case 11: v[ch] = ShapeVca(ShapeOpto(z)); break;
                    case 15: v[ch] = ShapeFet(ShapeOpto(z)); break;
                    default: v[ch] = ShapeVca(ShapeFet(ShapeOpto(z))); break;  // 16
                }
            }
            switch (c) {
                case 1: pre = false; H = 1.0; X = 0.0; break;
                case 5: pExp = 0.1; H = 0.8; X = 0.0; break;
                case 6: pExp = 0.25; H = 0.8; X = 0.0; break;
                case 10: pre = false; H = 0.9; X = 0.3; break;
                case 11: pExp = 0.125; H = 1.0; X = 0.3; break;
                case 15: pExp = 0.275; H = 0.8; X = 0.3; break;
                default: pExp = 0.35; H = 1.0; X = 0.1; break;
            }
            double lr[2];
            for (int ch = 0; ch < 2; ++ch) {
                const double b = bandLimit[u][ch].Step(Single(v[ch]));
                lr[ch] = pre ? Single(b) * std::pow(10.0, pExp) : Single(b);
            }
            g = comp[u].LinkedGainDb(lr[0], lr[1]);
            kneeMapped[u] = H + (ratio - 1.0) / 19.0 * (X - H);
        }
        comp[u].ApplySettings(attackMs, releaseMs, threshold, ratio, kneeMapped[u]);
        if (c == 0) {
            y[0] = x[0];
            y[1] = x[1];
            meterLevel[u] = 0.0;
            return;
        }
        const double e = std::exp(g * 0.1151292546497);
        for (int ch = 0; ch < 2; ++ch) {
            if (u == 0) y[ch] = ((e * d[ch]) / G) * M * K + (d[ch] / G) * (1.0 - K);
            else y[ch] = ((e * (G * x[ch])) / G) * M * K + (1.0 - K) * x[ch];
        }
        meterLevel[u] = std::exp((g + g) * 0.1151292546497);
    }
};

}  // namespace duvant::test

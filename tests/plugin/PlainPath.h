// DUVANT's block path written the plain way, one frame and one channel at a time, with the
// primitives' own per-sample steps: the full half-band sum, ApplySettings and the needle
// coefficient every frame, no caches, no stages, no vectors. It reads the settings from a
// DUVANT's members (so both see the same mapped values) and keeps its own processing state.
#pragma once

#include "dsp/BiquadFilter.h"
#include "dsp/CharacterShapers.h"
#include "dsp/Compressor.h"
#include "dsp/HalfbandFir.h"
#include "dsp/OutputStage.h"
#include "plugin/DUVANT.h"
#include "plugin/ParamMapping.h"

#include <cmath>
#include <cstdint>

namespace duvant::test {

class PlainPath {
public:
    compressor comp[2];
    BiquadFilter dcBlocker[2], bandLimit[2][2], hpf[2][2];  // [unit][channel]
    HalfbandFir up[2], down[2];                              // [channel]
    double needle[2] = {1.0, 1.0};
    double meterLevel[2] = {0.0, 0.0};
    LinearRangeMap kneeMap[2];
    double antiDenormal = 1e-15;
    int latency = 0;

    explicit PlainPath(const DUVANT& settings) : p_(settings) {}

    // What DUVANT::ResetDsp does.
    void Reset() {
        for (auto& f : up) f.Clear();
        for (auto& f : down) f.Clear();
        for (auto& c : comp) {
            c.Prepare(0, 5.0, 50.0, 0.0, p_.GetSampleRate());
            c.RestoreDefaults();
        }
    }

    void Block(const double* const* in, double* const* out, int n) {
        const double rate = p_.GetSampleRate();
        for (int c = 0; c < 2; ++c) dcBlocker[c].Configure(BandPass, Cutoff(5000.0, rate), 0.0005, 0.0);
        for (int u = 0; u < 2; ++u) {
            const double hz = (u == 0 ? p_.hpfHzInt : p_.hpfHzIntExt).load();
            for (int c = 0; c < 2; ++c) {
                bandLimit[u][c].Configure(BandPass, Cutoff(1500.0, rate), 0.05, 0.0);
                hpf[u][c].Configure(HighPass, Cutoff(hz, rate), 0.707, 0.0);
            }
        }
        if (p_.powerOn.load() == 0) {
            for (int c = 0; c < p_.CountConnectedOutputs(); ++c)
                for (int i = 0; i < n; ++i) out[c][i] = in[c][i];
            latency = 0;
            return;
        }
        for (int i = 0; i < n; ++i) {
            antiDenormal = -antiDenormal;
            const double dry[2] = {Read(in[0][i]) + antiDenormal, Read(in[1][i]) + antiDenormal};
            double y1[2], y2[2];
            Unit(0, dry, dry, y1);
            double key[2] = {y1[0], y1[1]};
            if (p_.externalSidechainOn.load() != 0) {
                key[0] = Read(in[2][i]);
                key[1] = Read(in[3][i]);
            }
            Unit(1, y1, key, y2);
            double q[2];
            if (p_.oversamplingFactor.load() == 0.0) {
                for (int c = 0; c < 2; ++c) q[c] = SineClip(y2[c]);
            } else {
                for (int c = 0; c < 2; ++c) {
                    q[c] = down[c].Step(SineClip(2.0 * up[c].Step(y2[c])));
                    down[c].Step(SineClip(2.0 * up[c].Step(0.0)));
                }
            }
            for (int c = 0; c < 2; ++c) out[c][i] = Single(dcBlocker[c].Step(Single(q[c]))) - antiDenormal;
            for (int u = 0; u < 2; ++u) VuNeedleStep(needle[u], meterLevel[u], rate);
        }
        // Recovery from values beyond the float range, once per block.
        for (BiquadFilter* f : {&dcBlocker[0], &dcBlocker[1], &bandLimit[0][0], &bandLimit[0][1],
                                &bandLimit[1][0], &bandLimit[1][1], &hpf[0][0], &hpf[0][1], &hpf[1][0],
                                &hpf[1][1]})
            if (!std::isfinite(f->state1) || !std::isfinite(f->state2)) f->state1 = f->state2 = 0.0;
        for (int u = 0; u < 2; ++u) {
            if (!std::isfinite(comp[u].envelope)) comp[u].envelope = 0.0;
            if (!std::isfinite(needle[u])) needle[u] = 1.0;
        }
        latency = p_.oversamplingLatency.load() * p_.powerOn.load();
    }

    static double Single(double v) { return static_cast<double>(static_cast<float>(v)); }

private:
    static double Read(double x) { return std::isfinite(x) ? x : 0.0; }
    static double Cutoff(double hz, double rate) {
        const double c = hz / rate;
        return c < 0.45 ? c : 0.45;
    }

    void Unit(int u, const double x[2], const double s[2], double y[2]) {
        const bool i = u == 0;
        const int32_t code = (i ? p_.vcaInt : p_.vcaIntExt).load() + (i ? p_.fetInt : p_.fetIntExt).load() +
                             (i ? p_.optoInt : p_.optoIntExt).load();
        const double G = (i ? p_.inputGainInt : p_.inputGainIntExt).load();
        const double ratio = (i ? p_.ratioInt : p_.ratioIntExt).load();
        double d[2], h[2];
        for (int c = 0; c < 2; ++c) {
            d[c] = s[c] * G;
            h[c] = Single(hpf[u][c].Step(Single(d[c])));
        }
        double g = 0.0;
        if (code != 0) {
            double lr[2];
            for (int c = 0; c < 2; ++c) {
                double v = h[c];
                if (code >= 10) v = ShapeOpto(v);
                if (code % 10 >= 5) v = ShapeFet(v);
                if (code % 5 == 1) v = ShapeVca(v);
                lr[c] = Single(bandLimit[u][c].Step(Single(v)));
                const CharacterConstants k = CharacterConstantsOf(code);
                if (k.usePreGain) lr[c] = lr[c] * std::pow(10.0, k.preGainExp);
            }
            g = comp[u].LinkedGainDb(lr[0], lr[1]);
            SetKneeMap(kneeMap[u], ratio, code);
        }
        comp[u].ApplySettings((i ? p_.attackMsInt : p_.attackMsIntExt).load(),
                              (i ? p_.releaseMsInt : p_.releaseMsIntExt).load(),
                              (i ? p_.thresholdDbInt : p_.thresholdDbIntExt).load(), ratio, kneeMap[u].mapped);
        if (code == 0) {
            y[0] = x[0];
            y[1] = x[1];
            meterLevel[u] = 0.0;
            return;
        }
        const double e = std::exp(g * 0.1151292546497);
        const double M = (i ? p_.makeUpGainInt : p_.makeUpGainIntExt).load();
        const double K = (i ? p_.mixInt : p_.mixIntExt).load();
        for (int c = 0; c < 2; ++c) {
            if (i) y[c] = ((e * d[c]) / G) * M * K + (d[c] / G) * (1.0 - K);
            else y[c] = ((e * (G * x[c])) / G) * M * K + (1.0 - K) * x[c];
        }
        meterLevel[u] = std::exp((g + g) * 0.1151292546497);
    }

    const DUVANT& p_;
};

}  // namespace duvant::test

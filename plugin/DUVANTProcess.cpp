// DUVANT::RenderBlock and the per-frame unit path.
#include "plugin/DUVANT.h"

#include "dsp/CharacterShapers.h"
#include "dsp/OutputStage.h"
#include "plugin/HalfbandSparse.h"
#include "plugin/ParamMapping.h"

#include <cmath>
#include <cstring>

namespace duvant {

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;

// float64 -> float32 (to nearest) -> float64, at the fixed single-precision points.
inline double Single(double v) { return static_cast<double>(static_cast<float>(v)); }

// Fixed cutoffs (5000 Hz, 1500 Hz, the HPF up to 750 Hz) reach half the sample rate at low
// rates, where tan() blows up and the filters go unstable. They are held at 45 % of the rate:
// the DC blocker stays a wide band-pass, the HPF removes nearly everything, as its setting
// asks. Below the limit, which covers every rate from 11.2 kHz up, nothing changes.
constexpr double kMaxNormalisedCutoff = 0.45;
inline double Cutoff(double hz, double sampleRate) {
    const double c = hz / sampleRate;
    return c < kMaxNormalisedCutoff ? c : kMaxNormalisedCutoff;  // NaN takes the limit too
}

// A NaN or infinite input sample would stay in the filter states for ever; it is read as
// silence. Finite samples pass untouched.
inline double ReadInput(double x) { return std::isfinite(x) ? x : 0.0; }

// P per code, once: the same pow as per frame, so the same numbers.
struct PreGainTable {
    double p[17];
    PreGainTable() {
        for (int32_t c = 0; c < 17; ++c) {
            const CharacterConstants k = CharacterConstantsOf(c);
            p[c] = k.usePreGain ? std::pow(10.0, k.preGainExp) : 1.0;
        }
    }
};
const PreGainTable kPreGain;

inline void ResetIfNonFinite(BiquadFilter& f) {
    if (!std::isfinite(f.state1) || !std::isfinite(f.state2)) f.state1 = f.state2 = 0.0;
}

}  // namespace

void DUVANT::ConfigureFilters() {
    const double sampleRate = GetSampleRate();
    const double dc = Cutoff(5000.0, sampleRate);
    const double band = Cutoff(1500.0, sampleRate);
    const double hpfInt = Cutoff(hpfHzInt.load(kRelaxed), sampleRate);
    const double hpfIntExt = Cutoff(hpfHzIntExt.load(kRelaxed), sampleRate);
    dcBlockerL.Configure(BandPass, dc, 0.0005, 0.0);
    dcBlockerR.Configure(BandPass, dc, 0.0005, 0.0);
    bandLimitIntL.Configure(BandPass, band, 0.05, 0.0);
    bandLimitIntR.Configure(BandPass, band, 0.05, 0.0);
    bandLimitIntExtL.Configure(BandPass, band, 0.05, 0.0);
    bandLimitIntExtR.Configure(BandPass, band, 0.05, 0.0);
    sidechainHpfIntL.Configure(HighPass, hpfInt, 0.707, 0.0);
    sidechainHpfIntR.Configure(HighPass, hpfInt, 0.707, 0.0);
    sidechainHpfIntExtL.Configure(HighPass, hpfIntExt, 0.707, 0.0);
    sidechainHpfIntExtR.Configure(HighPass, hpfIntExt, 0.707, 0.0);
}

void DUVANT::ProcessUnitFrame(const Unit& unit, AppliedSettings& applied, double xL, double xR,
                              double sL, double sR, double& yL, double& yR) {
    // The code, read once for the frame.
    const int32_t code = unit.vca.load(kRelaxed) + unit.fet.load(kRelaxed) + unit.opto.load(kRelaxed);
    const double G = unit.inputGain.load(kRelaxed);
    const double ratio = unit.ratio.load(kRelaxed);

    // Detector input and side-chain high-pass, for every code.
    const double dL = sL * G;
    const double dR = sR * G;
    const double hL = Single(unit.hpfL.Step(Single(dL)));
    const double hR = Single(unit.hpfR.Step(Single(dR)));

    double g = 0.0;
    if (code != 0) {
        // The chain runs Opto, then FET, then VCA, each when its switch is on; no single()
        // between shapers.
        double cL = hL, cR = hR;
        if (code >= 10) { cL = ShapeOpto(cL); cR = ShapeOpto(cR); }
        if (code % 10 >= 5) { cL = ShapeFet(cL); cR = ShapeFet(cR); }
        if (code % 5 == 1) { cL = ShapeVca(cL); cR = ShapeVca(cR); }
        const double bL = unit.bandLimitL.Step(Single(cL));
        const double bR = unit.bandLimitR.Step(Single(cR));
        double left = Single(bL);
        double right = Single(bR);
        if (CharacterConstantsOf(code).usePreGain) {
            left = left * kPreGain.p[code];
            right = right * kPreGain.p[code];
        }
        g = unit.comp.LinkedGainDb(left, right);
        SetKneeMap(unit.kneeMap, ratio, code);
    }

    // Refresh for the next frame, whatever the code. Repeating the last settings bit for bit
    // would only recompute the same coefficients, so that call is skipped.
    const double settings[5] = {unit.attackMs.load(kRelaxed), unit.releaseMs.load(kRelaxed),
                                unit.thresholdDb.load(kRelaxed), ratio, unit.kneeMap.mapped};
    if (!applied.valid || std::memcmp(settings, applied.values, sizeof settings) != 0) {
        unit.comp.ApplySettings(settings[0], settings[1], settings[2], settings[3], settings[4]);
        std::memcpy(applied.values, settings, sizeof settings);
        applied.valid = true;
    }

    if (code == 0) {
        yL = xL;
        yR = xR;
        unit.meterLevel = 0.0;
        return;
    }
    // 0.1151292546497 as written; it is not ln 10 / 20.
    const double e = std::exp(g * 0.1151292546497);
    const double M = unit.makeUpGain.load(kRelaxed);
    const double K = unit.mix.load(kRelaxed);
    // Two forms of x * (e*M*K + 1 - K); they agree within a few ulps, not bit for bit.
    if (unit.isIntUnit) {
        yL = ((e * dL) / G) * M * K + (dL / G) * (1.0 - K);
        yR = ((e * dR) / G) * M * K + (dR / G) * (1.0 - K);
    } else {
        yL = ((e * (G * xL)) / G) * M * K + (1.0 - K) * xL;
        yR = ((e * (G * xR)) / G) * M * K + (1.0 - K) * xR;
    }
    unit.meterLevel = std::exp((g + g) * 0.1151292546497);
}

void DUVANT::ClipOversampled(double oL, double oR, double& qL, double& qR) {
    // Sub-step 0 carries the sample, sub-step 1 a zero; the zero-stuffing halves the level,
    // which the doubling before the clipper restores. Only sub-step 0's result is kept, so
    // sub-step 1 only pushes into the decimators.
    double uL = HalfbandStepSparse(upsamplerL, oL, nonFiniteStepsUpL);
    double uR = HalfbandStepSparse(upsamplerR, oR, nonFiniteStepsUpR);
    qL = HalfbandStepSparse(downsamplerL, SineClip(2.0 * uL), nonFiniteStepsDownL);
    qR = HalfbandStepSparse(downsamplerR, SineClip(2.0 * uR), nonFiniteStepsDownR);
    uL = HalfbandStepSparse(upsamplerL, 0.0, nonFiniteStepsUpL);
    uR = HalfbandStepSparse(upsamplerR, 0.0, nonFiniteStepsUpR);
    HalfbandPush(downsamplerL, SineClip(2.0 * uL), nonFiniteStepsDownL);
    HalfbandPush(downsamplerR, SineClip(2.0 * uR), nonFiniteStepsDownR);
}

void DUVANT::RecoverNonFiniteState() {
    // Only input far outside the audio range (beyond float range once driven) gets here. The
    // half-band lines flush themselves within 129 steps; everything else would keep a NaN.
    for (BiquadFilter* f : {&dcBlockerL, &dcBlockerR, &bandLimitIntL, &bandLimitIntR,
                            &bandLimitIntExtL, &bandLimitIntExtR, &sidechainHpfIntL,
                            &sidechainHpfIntR, &sidechainHpfIntExtL, &sidechainHpfIntExtR})
        ResetIfNonFinite(*f);
    if (!std::isfinite(compInt.envelope)) compInt.envelope = 0.0;
    if (!std::isfinite(compIntExt.envelope)) compIntExt.envelope = 0.0;
    if (!std::isfinite(needleInt)) needleInt = 1.0;
    if (!std::isfinite(needleIntExt)) needleIntExt = 1.0;
}

void DUVANT::RenderBlock(double** inputs, double** outputs, int nFrames) {
    ConfigureFilters();

    if (powerOn.load(kRelaxed) == 0) {
        // A straight wire: bit for bit, nothing steps, antiDenormal keeps its sign.
        const int connected = CountConnectedOutputs();
        for (int c = 0; c < connected; ++c)
            for (int i = 0; i < nFrames; ++i) outputs[c][i] = inputs[c][i];
        if (GetLatency() != 0) ReportLatency(0);
        PushParamValueToEditor(kMeterInt, 0.0, false);
        PushParamValueToEditor(kMeterIntExt, 0.0, false);
        return;
    }

    const double needleCoef = VuNeedleCoef(GetSampleRate());  // the rate is fixed within a block
    for (int i = 0; i < nFrames; ++i) {
        antiDenormal = -antiDenormal;
        const double dryL = ReadInput(inputs[0][i]) + antiDenormal;
        const double dryR = ReadInput(inputs[1][i]) + antiDenormal;

        double intL, intR;
        ProcessUnitFrame(unitInt, appliedInt, dryL, dryR, dryL, dryR, intL, intR);

        double keyL = intL, keyR = intR;
        if (externalSidechainOn.load(kRelaxed) != 0) {
            keyL = ReadInput(inputs[2][i]);
            keyR = ReadInput(inputs[3][i]);
        }
        double oL, oR;
        ProcessUnitFrame(unitIntExt, appliedIntExt, intL, intR, keyL, keyR, oL, oR);

        double qL, qR;
        if (oversamplingFactor.load(kRelaxed) == 0.0) {
            qL = SineClip(oL);
            qR = SineClip(oR);
        } else {
            ClipOversampled(oL, oR, qL, qR);
        }

        outputs[0][i] = Single(dcBlockerL.Step(Single(qL))) - antiDenormal;
        outputs[1][i] = Single(dcBlockerR.Step(Single(qR))) - antiDenormal;

        VuNeedleAdvance(needleInt, meterLevelInt, needleCoef);
        VuNeedleAdvance(needleIntExt, meterLevelIntExt, needleCoef);
    }

    RecoverNonFiniteState();
    PushParamValueToEditor(kMeterInt, needleInt, false);
    PushParamValueToEditor(kMeterIntExt, needleIntExt, false);
    const int32_t wanted = oversamplingLatency.load(kRelaxed) * powerOn.load(kRelaxed);
    if (GetLatency() != wanted) ReportLatency(wanted);
}

}  // namespace duvant

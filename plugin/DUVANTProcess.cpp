// DUVANT::RenderBlock: the block in runs of frames, each run stage by stage.
#include "plugin/DUVANT.h"

#include "dsp/OutputStage.h"
#include "plugin/RunKernels.h"
#include "plugin/HalfbandSparse.h"
#include "plugin/ParamMapping.h"

#include <cmath>
#include <cstring>

namespace duvant {

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;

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
    const double cutoffs[4] = {Cutoff(5000.0, sampleRate), Cutoff(1500.0, sampleRate),
                               Cutoff(hpfHzInt.load(kRelaxed), sampleRate),
                               Cutoff(hpfHzIntExt.load(kRelaxed), sampleRate)};
    // The coefficients depend on these alone: the same bits again would give the same ones.
    if (filtersConfigured && std::memcmp(cutoffs, configuredCutoffs, sizeof cutoffs) == 0) return;
    std::memcpy(configuredCutoffs, cutoffs, sizeof cutoffs);
    filtersConfigured = true;
    const double dc = cutoffs[0];
    const double band = cutoffs[1];
    const double hpfInt = cutoffs[2];
    const double hpfIntExt = cutoffs[3];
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

DUVANT::UnitSettings DUVANT::ReadUnitSettings(const Unit& unit) const {
    return {unit.vca.load(kRelaxed) + unit.fet.load(kRelaxed) + unit.opto.load(kRelaxed),
            unit.inputGain.load(kRelaxed),
            unit.makeUpGain.load(kRelaxed),
            unit.mix.load(kRelaxed),
            unit.ratio.load(kRelaxed),
            unit.attackMs.load(kRelaxed),
            unit.releaseMs.load(kRelaxed),
            unit.thresholdDb.load(kRelaxed)};
}

void DUVANT::Refresh(const Unit& unit, AppliedSettings& applied, const UnitSettings& u) {
    // Repeating the last settings bit for bit would only recompute the same coefficients.
    const double settings[5] = {u.attackMs, u.releaseMs, u.thresholdDb, u.ratio, unit.kneeMap.mapped};
    if (!applied.valid || std::memcmp(settings, applied.values, sizeof settings) != 0) {
        unit.comp.ApplySettings(settings[0], settings[1], settings[2], settings[3], settings[4]);
        std::memcpy(applied.values, settings, sizeof settings);
        applied.valid = true;
    }
}

// One unit over n frames, stage by stage. Per frame the order of every operation is that of
// the single-frame path: detector input and side-chain high-pass for every code; for a code,
// the shapers (Opto, then FET, then VCA; no single() between them), the band limit, the
// pre-gain and the gain computer; then the output. The settings refresh runs once per frame
// after the gain, but only a block's first frame can change anything, so it runs there.
void DUVANT::RunUnit(const Unit& unit, AppliedSettings& applied, const UnitSettings& u, bool firstRun,
                     const Stereo* x, const Stereo* s, Stereo* y, double* meter, Stereo* detector,
                     Stereo* highPassed, bool detectorReady, const NextDetector& next, int n) {
    const double G = u.inputGain;
    if (!detectorReady) {
        StereoBiquad hpf;
        hpf.Load(unit.hpfL, unit.hpfR);
        for (int i = 0; i < n; ++i) {
            const Stereo d = s[i] * G;
            detector[i] = d;
            highPassed[i] = SingleLanes(hpf.Step(SingleLanes(d)));
        }
        hpf.Store(unit.hpfL, unit.hpfR);
    }

    // Output pass: out(i) gives frame i's output; the next unit's detector rides along.
    auto outputPass = [&](auto out) {
        if (next.unit == nullptr) {
            for (int i = 0; i < n; ++i) y[i] = out(i);
            return;
        }
        StereoBiquad hpf;
        hpf.Load(next.unit->hpfL, next.unit->hpfR);
        const double G2 = next.inputGain;
        for (int i = 0; i < n; ++i) {
            y[i] = out(i);
            const Stereo d = (next.key != nullptr ? next.key[i] : y[i]) * G2;
            next.detector[i] = d;
            next.highPassed[i] = SingleLanes(hpf.Step(SingleLanes(d)));
        }
        hpf.Store(next.unit->hpfL, next.unit->hpfR);
    };

    if (u.code == 0) {
        // The high-pass ran all the same: its state runs on for a later code.
        for (int i = 0; i < n; ++i) meter[i] = 0.0;
        outputPass([&](int i) { return x[i]; });
        if (firstRun) Refresh(unit, applied, u);
        return;
    }

    const int code = u.code;
    Stereo* c = highPassed;
    // The chain runs Opto, then FET, then VCA, each when its switch is on; no single()
    // between shapers. One pass per shaper: a lookup's latency is long, and with a chain of
    // them per frame in one pass the frames could not overlap.
    const ShapeRunFn shape = ShapeRun();
    if (code >= 10) shape(Shaper::Opto, c, n);
    if (code % 10 >= 5) shape(Shaper::Fet, c, n);
    if (code % 5 == 1) shape(Shaper::Vca, c, n);
    // Band limit, pre-gain and the follower in one pass: two short chains side by side.
    StereoBiquad band;
    band.Load(unit.bandLimitL, unit.bandLimitR);
    const bool usePreGain = CharacterConstantsOf(code).usePreGain;
    const double P = kPreGain.p[code];
    auto limit = [&](int i) {
        const Stereo b = SingleLanes(band.Step(SingleLanes(c[i])));
        return usePreGain ? b * P : b;
    };
    compressor& comp = unit.comp;
    double* gains = run.gainsDb;  // envelopes first
    int from = 0;
    if (firstRun) {
        // The block's first frame still runs on the previous settings.
        const Stereo b = limit(0);
        gains[0] = comp.LinkedGainDb(b[0], b[1]);
        SetKneeMap(unit.kneeMap, u.ratio, code);
        Refresh(unit, applied, u);
        from = 1;
    }
    if (comp.NoHold()) {
        double env = comp.envelope;
        for (int i = from; i < n; ++i) {
            const Stereo b = limit(i);
            env = comp.LinkedFollowNoHold(env, b[0], b[1]);
            gains[i] = env;
        }
        comp.envelope = env;
    } else {
        for (int i = from; i < n; ++i) {
            const Stereo b = limit(i);
            gains[i] = comp.LinkedFollow(b[0], b[1]);
        }
    }
    band.Store(unit.bandLimitL, unit.bandLimitR);
    comp.SetSlope();
    for (int i = from; i < n; ++i) gains[i] = comp.GainAt(gains[i]);
    comp.gainDb = gains[n - 1];

    // 0.1151292546497 as written; it is not ln 10 / 20. exp(+-0) is exactly 1 (C Annex F), so
    // frames without gain reduction skip both calls.
    double* e = run.gainFactor;
    for (int i = 0; i < n; ++i) {
        const double g = gains[i];
        if (g == 0.0) {
            e[i] = 1.0;
            meter[i] = 1.0;
        } else {
            e[i] = std::exp(g * 0.1151292546497);
            meter[i] = std::exp((g + g) * 0.1151292546497);
        }
    }

    const double M = u.makeUpGain;
    const double K = u.mix;
    const double dryShare = 1.0 - K;
    // Two forms of x * (e*M*K + 1 - K); they agree within a few ulps, not bit for bit.
    if (unit.isIntUnit) {
        outputPass([&](int i) {
            const Stereo d = detector[i];
            return ((e[i] * d) / G) * M * K + (d / G) * dryShare;
        });
    } else {
        outputPass([&](int i) { return ((e[i] * (G * x[i])) / G) * M * K + dryShare * x[i]; });
    }
}

// The 2x clipper over n frames from the stored delay lines, or false (nothing changed) when a
// line holds or would take a value that needs the full half-band sum.
bool DUVANT::ClipOversampledRun(const Stereo* o, Stereo* q, int n) {
    if (nonFiniteStepsUpL != 0 || nonFiniteStepsUpR != 0 || nonFiniteStepsDownL != 0 || nonFiniteStepsDownR != 0)
        return false;
    auto& up = run.up;
    auto& down = run.down;
    constexpr int H = StereoHalfbandRun<kRunFrames>::kHistory;
    up.Load(upsamplerL, upsamplerR);
    const Stereo zeroEntry = up.offsetQ + 0.0;
    for (int i = 0; i < n; ++i) {
        const Stereo entry = up.offsetP + o[i];
        if (!(std::fabs(entry[0]) < 0x1p1023 && std::fabs(entry[1]) < 0x1p1023)) return false;
        up.p[H + i] = entry;
        up.q[H + i] = zeroEntry;
    }
    down.Load(downsamplerL, downsamplerR);
    // Sub-step 0 carries the sample, sub-step 1 a zero; the zero-stuffing halves the level,
    // which the doubling before the clipper restores. Once the stuffed entries fill the line,
    // sub-step 0's odd taps read nothing else: one sum serves every frame.
    const bool steady = up.SteadyQ(zeroEntry);
    const Stereo steadySum = up.OddSumP(0);
    // The sums, the sines and the decimator's sums each in a pass of their own: a sum is a
    // chain of 32 additions, and only with little else in between do many frames' chains run
    // side by side.
    const HalfbandOutputsFn outputs = HalfbandOutputs();
    Stereo* u0 = run.subStep0;
    Stereo* u1 = run.subStep1;
    if (steady) {
        for (int i = 0; i < n; ++i) u0[i] = up.OutputP(i, steadySum);
    } else {
        outputs(&up.q[H - 1], &up.p[H - 32], up.offsetP, u0, n);
    }
    outputs(&up.p[H], &up.q[H - 32], up.offsetQ, u1, n);
    for (int i = 0; i < n; ++i) {
        down.p[H + i] = down.offsetP + SineClipLanes(2.0 * u0[i]);
        down.q[H + i] = down.offsetQ + SineClipLanes(2.0 * u1[i]);
    }
    // Only sub-step 0's output is kept.
    outputs(&down.q[H - 1], &down.p[H - 32], down.offsetP, q, n);
    up.Store(upsamplerL, upsamplerR, n);
    down.Store(downsamplerL, downsamplerR, n);
    return true;
}

void DUVANT::RenderRun(double** inputs, double** outputs, int start, int n, bool firstRun, bool external,
                       bool oversampled, double needleCoef, const UnitSettings (&units)[2]) {
    // antiDenormal flips every frame: frame i of the run has even or odd.
    const double even = -antiDenormal;
    const double odd = antiDenormal;
    const double* inL = inputs[0] + start;
    const double* inR = inputs[1] + start;
    for (int i = 0; i < n; ++i) {
        const double a = (i & 1) ? odd : even;
        run.dry[i] = Pair(ReadInput(inL[i]) + a, ReadInput(inR[i]) + a);
    }
    if (n > 0) antiDenormal = ((n - 1) & 1) ? odd : even;

    const Stereo* key = nullptr;  // the Int unit's output
    if (external) {
        const double* scL = inputs[2] + start;
        const double* scR = inputs[3] + start;
        for (int i = 0; i < n; ++i) run.key[i] = Pair(ReadInput(scL[i]), ReadInput(scR[i]));
        key = run.key;
    }
    const NextDetector second{&unitIntExt, units[1].inputGain, key, run.detector[1], run.shaped[1]};
    RunUnit(unitInt, appliedInt, units[0], firstRun, run.dry, run.dry, run.intOut, run.meter[0], run.detector[0],
            run.shaped[0], false, second, n);
    RunUnit(unitIntExt, appliedIntExt, units[1], firstRun, run.intOut, key != nullptr ? key : run.intOut,
            run.unitOut, run.meter[1], run.detector[1], run.shaped[1], true, NextDetector{}, n);

    if (!oversampled) {
        for (int i = 0; i < n; ++i) run.clipped[i] = SineClipLanes(run.unitOut[i]);
    } else if (!ClipOversampledRun(run.unitOut, run.clipped, n)) {
        // A value that needs the full half-band sums: frame by frame, as HalfbandStepSparse does.
        for (int i = 0; i < n; ++i) {
            double qL, qR;
            ClipOversampled(run.unitOut[i][0], run.unitOut[i][1], qL, qR);
            run.clipped[i] = Pair(qL, qR);
        }
    }

    // DC blocker, output and needles in one pass: three short chains side by side.
    StereoBiquad dc;
    dc.Load(dcBlockerL, dcBlockerR);
    double* outL = outputs[0] + start;
    double* outR = outputs[1] + start;
    // A unit without a code shows 0 on every frame. Toward 0 the needle decays until a step no
    // longer changes it (among the denormals, where each step is slow); from then on every
    // step would give the same value again, so the rest of the run skips them.
    double nInt = needleInt, nIntExt = needleIntExt;
    const bool zeroInt = units[0].code == 0, zeroIntExt = units[1].code == 0;
    bool restInt = false, restIntExt = false;
    for (int i = 0; i < n; ++i) {
        const double a = (i & 1) ? odd : even;
        const Stereo v = SingleLanes(dc.Step(SingleLanes(run.clipped[i]))) - a;
        outL[i] = v[0];
        outR[i] = v[1];
        if (!restInt) {
            const double before = nInt;
            VuNeedleAdvance(nInt, run.meter[0][i], needleCoef);
            restInt = zeroInt && std::memcmp(&before, &nInt, sizeof nInt) == 0;
        }
        if (!restIntExt) {
            const double before = nIntExt;
            VuNeedleAdvance(nIntExt, run.meter[1][i], needleCoef);
            restIntExt = zeroIntExt && std::memcmp(&before, &nIntExt, sizeof nIntExt) == 0;
        }
    }
    needleInt = nInt;
    needleIntExt = nIntExt;
    dc.Store(dcBlockerL, dcBlockerR);
    meterLevelInt = run.meter[0][n - 1];
    meterLevelIntExt = run.meter[1][n - 1];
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

    // Settings are read once per block; the rate is fixed within a block.
    const double needleCoef = VuNeedleCoef(GetSampleRate());
    const bool external = externalSidechainOn.load(kRelaxed) != 0;
    const bool oversampled = oversamplingFactor.load(kRelaxed) != 0.0;
    const UnitSettings units[2] = {ReadUnitSettings(unitInt), ReadUnitSettings(unitIntExt)};
    for (int start = 0; start < nFrames; start += kRunFrames) {
        const int n = nFrames - start < kRunFrames ? nFrames - start : kRunFrames;
        RenderRun(inputs, outputs, start, n, start == 0, external, oversampled, needleCoef, units);
    }

    RecoverNonFiniteState();
    PushParamValueToEditor(kMeterInt, needleInt, false);
    PushParamValueToEditor(kMeterIntExt, needleIntExt, false);
    const int32_t wanted = oversamplingLatency.load(kRelaxed) * powerOn.load(kRelaxed);
    if (GetLatency() != wanted) ReportLatency(wanted);
}

}  // namespace duvant

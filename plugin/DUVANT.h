// DUVANT: the two-unit compressor plug-in object.
#pragma once

#include "dsp/BiquadFilter.h"
#include "dsp/Compressor.h"
#include "dsp/HalfbandFir.h"
#include "framework/core/IPlugAPIBase.h"
#include "plugin/HalfbandSparse.h"
#include "plugin/LinearRangeMap.h"
#include "plugin/ParamIndex.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace duvant {

class BitmapKeeper;

class DUVANT final : public IPlugAPIBase {
public:
    explicit DUVANT(const InstanceInfo& info);
    ~DUVANT() override;

    using IPlugAPIBase::OnParamChange;

    // [thread of the change: audio, host or UI] maps one parameter into the members below.
    // Allocation-free and lock-free; a NaN value changes nothing.
    void OnParamChange(int paramIdx) override;
    // [host thread] editor size and scale, then the 27 plain values: 228 bytes.
    bool WriteState(StateBuffer& chunk) override;
    // [host thread] the reverse; a NaN value keeps that parameter's previous value.
    int ReadState(const StateBuffer& chunk, int startPos) override;
    // [audio thread] once per block; never allocates or locks.
    void RenderBlock(double** inputs, double** outputs, int nFrames) override;
    // [host thread, never during a block] clears the oversamplers, re-prepares the compressors.
    void ResetDsp() override;

    // The members are public so tests can inspect the processing state; only the hooks above
    // write them.

    // Parameter-derived values: written by OnParamChange on any thread, read by the audio
    // thread, hence atomics (relaxed: each is an independent value).
    std::atomic<double> ratioInt{0.0}, ratioIntExt{0.0};
    std::atomic<double> attackMsInt{0.0}, attackMsIntExt{0.0};
    std::atomic<double> releaseMsInt{0.0}, releaseMsIntExt{0.0};
    std::atomic<double> makeUpGainInt{0.0}, makeUpGainIntExt{0.0};
    std::atomic<double> inputGainInt{0.0}, inputGainIntExt{0.0};
    std::atomic<double> mixInt{0.0}, mixIntExt{0.0};
    std::atomic<int32_t> powerOn{0}, externalSidechainOn{0};
    std::atomic<int32_t> vcaInt{0}, fetInt{0}, optoInt{0};
    std::atomic<int32_t> vcaIntExt{0}, fetIntExt{0}, optoIntExt{0};
    // The threshold records are written by OnParamChange field by field (atomically); the
    // audio thread reads only the mapped values, through the atomics next to them.
    LinearRangeMap thresholdMapInt, thresholdMapIntExt;
    std::atomic<double> thresholdDbInt{0.0}, thresholdDbIntExt{0.0};
    std::atomic<double> oversamplingFactor{0.0};   // 0 or 2
    std::atomic<int32_t> oversamplingLatency{0};   // 0 or 64 samples
    std::atomic<double> hpfHzInt{0.0}, hpfHzIntExt{0.0};

    // Knee factor per unit, audio thread only. Starts at 0, the compressor's own default, so a
    // unit switched on for the first time behaves the same in every build.
    LinearRangeMap kneeMapInt, kneeMapIntExt;

    // The two gain computers.
    compressor compInt, compIntExt;

    // Needle states (1.0: no reduction) and this frame's meter levels.
    double needleInt = 1.0, needleIntExt = 1.0;
    double meterLevelInt = 0.0, meterLevelIntExt = 0.0;

    // The ten filters, reconfigured at the top of every block; their states run on.
    BiquadFilter dcBlockerL, dcBlockerR;
    BiquadFilter bandLimitIntL, bandLimitIntR, bandLimitIntExtL, bandLimitIntExtR;
    BiquadFilter sidechainHpfIntL, sidechainHpfIntR, sidechainHpfIntExtL, sidechainHpfIntExtR;

    // The 2x output stage, per channel one interpolator and one decimator.
    HalfbandFir upsamplerL, downsamplerL, upsamplerR, downsamplerR;

    double antiDenormal = 1e-15;  // sign flips every Power-on frame

private:
    // One unit's members, so the unit path is written once and run for either unit.
    struct Unit {
        std::atomic<int32_t>& vca;
        std::atomic<int32_t>& fet;
        std::atomic<int32_t>& opto;
        std::atomic<double>& inputGain;
        std::atomic<double>& makeUpGain;
        std::atomic<double>& mix;
        std::atomic<double>& ratio;
        std::atomic<double>& attackMs;
        std::atomic<double>& releaseMs;
        std::atomic<double>& thresholdDb;
        BiquadFilter& hpfL;
        BiquadFilter& hpfR;
        BiquadFilter& bandLimitL;
        BiquadFilter& bandLimitR;
        compressor& comp;
        LinearRangeMap& kneeMap;
        double& meterLevel;
        bool isIntUnit;  // picks the output form: from the detector input or from x
    };

    // The last settings handed to a compressor. Repeating a call with bit-identical settings
    // changes nothing, so it is skipped; a reset forgets them.
    struct AppliedSettings {
        double values[5] = {};
        bool valid = false;
    };

    // A unit's settings, read once per block.
    struct UnitSettings {
        int32_t code;
        double inputGain, makeUpGain, mix, ratio, attackMs, releaseMs, thresholdDb;
    };

    // Blocks run in stretches of at most kRunFrames frames, stage by stage over the stretch.
    static constexpr int kRunFrames = 128;
    struct RunBuffers {
        Stereo dry[kRunFrames], intOut[kRunFrames], key[kRunFrames], unitOut[kRunFrames];
        Stereo clipped[kRunFrames], subStep0[kRunFrames], subStep1[kRunFrames];
        Stereo detector[2][kRunFrames];  // per unit: s * inputGain
        Stereo shaped[2][kRunFrames];    // per unit: high-passed, then shaped in place
        double gainsDb[kRunFrames], gainFactor[kRunFrames];
        double meter[2][kRunFrames];
        StereoHalfbandRun<kRunFrames> up, down;
    };

    void ConfigureFilters();
    UnitSettings ReadUnitSettings(const Unit& unit) const;
    void Refresh(const Unit& unit, AppliedSettings& applied, const UnitSettings& u);
    void RenderRun(double** inputs, double** outputs, int start, int n, bool firstRun, bool external,
                   bool oversampled, double needleCoef, const UnitSettings (&units)[2]);
    // The next unit's detector input and side-chain high-pass, formed in this unit's output
    // pass, where the high-pass's short chain overlaps with the exp calls.
    struct NextDetector {
        const Unit* unit;     // nullptr: none
        double inputGain;
        const Stereo* key;    // its side-chain input, or nullptr: this unit's output
        Stereo* detector;     // out: key * inputGain
        Stereo* highPassed;   // out: single(high-pass(single(detector)))
    };
    void RunUnit(const Unit& unit, AppliedSettings& applied, const UnitSettings& u, bool firstRun,
                 const Stereo* x, const Stereo* s, Stereo* y, double* meter, Stereo* detector,
                 Stereo* highPassed, bool detectorReady, const NextDetector& next, int n);
    bool ClipOversampledRun(const Stereo* o, Stereo* q, int n);
    void ClipOversampled(double oL, double oR, double& qL, double& qR);
    void RecoverNonFiniteState();

    Unit unitInt;
    Unit unitIntExt;
    AppliedSettings appliedInt, appliedIntExt;
    // Steps left during which a non-finite sample sits in each half-band line (then the
    // full sum runs, so inf * 0 comes out as it would without the shortcut).
    int nonFiniteStepsUpL = 0, nonFiniteStepsDownL = 0, nonFiniteStepsUpR = 0,
        nonFiniteStepsDownR = 0;
    // The cutoffs the ten filters were last configured with (same bits: same coefficients).
    double configuredCutoffs[4] = {};
    bool filtersConfigured = false;
    RunBuffers run;
    // Keeps the panel artwork decoded (and starts decoding it) while this instance lives.
    std::unique_ptr<BitmapKeeper> artwork;
};

// The process-wide lock that serialises construction in CreatePluginInstance.
std::mutex& PluginCreationLock();

// [any thread] constructs one DUVANT under the creation lock; the caller owns it.
DUVANT* CreatePluginInstance(const InstanceInfo& info);

}  // namespace duvant

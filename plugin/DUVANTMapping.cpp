// DUVANT::OnParamChange: one plain parameter value into the members block processing reads.
#include "plugin/DUVANT.h"

#include "plugin/ParamMapping.h"

#include <atomic>
#include <cmath>
#include <utility>

namespace duvant {

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;

// t = 0 switches off, t = 1 stores onValue, anything else leaves the member alone.
void SetSwitch(std::atomic<int32_t>& member, double v, int32_t onValue) {
    const int32_t t = TruncateSwitch(v);
    if (t == 0) member.store(0, kRelaxed);
    else if (t == 1) member.store(onValue, kRelaxed);
}

// Host automation and a state restore may map the same threshold on two threads at once; each
// field is stored atomically so the record never tears into undefined behaviour, and the audio
// thread reads only the published mapped value.
void SetThreshold(LinearRangeMap& record, std::atomic<double>& mapped, double v) {
    LinearRangeMap m;
    SetThresholdMap(m, v);
    for (auto [field, value] : {std::pair{&record.value, m.value}, {&record.fromLow, m.fromLow},
                                {&record.fromHigh, m.fromHigh}, {&record.toLow, m.toLow},
                                {&record.toHigh, m.toHigh}, {&record.mapped, m.mapped}})
        std::atomic_ref<double>(*field).store(value, kRelaxed);
    mapped.store(m.mapped, kRelaxed);
}

}  // namespace

void DUVANT::OnParamChange(int paramIdx) {
    const IParam* param = GetParam(paramIdx);
    if (!param) return;
    const double v = param->Value();
    // A NaN (a host or a stored state can send one) would stay in the compressor's envelope;
    // the member keeps its last value instead.
    if (std::isnan(v)) return;

    switch (paramIdx) {
        case kThresholdInt: SetThreshold(thresholdMapInt, thresholdDbInt, v); break;
        case kThresholdIntExt: SetThreshold(thresholdMapIntExt, thresholdDbIntExt, v); break;
        case kRatioInt: ratioInt.store(v, kRelaxed); break;
        case kRatioIntExt: ratioIntExt.store(v, kRelaxed); break;
        case kAttackInt: attackMsInt.store(AttackMsFromParam(v), kRelaxed); break;
        case kAttackIntExt: attackMsIntExt.store(AttackMsFromParam(v), kRelaxed); break;
        case kReleaseInt: releaseMsInt.store(ReleaseMsFromParam(v), kRelaxed); break;
        case kReleaseIntExt: releaseMsIntExt.store(ReleaseMsFromParam(v), kRelaxed); break;
        case kMakeUpInt: makeUpGainInt.store(GainFromDb(v), kRelaxed); break;
        case kMakeUpIntExt: makeUpGainIntExt.store(GainFromDb(v), kRelaxed); break;
        case kInputInt: inputGainInt.store(GainFromDb(v), kRelaxed); break;
        case kInputIntExt: inputGainIntExt.store(GainFromDb(v), kRelaxed); break;
        case kMixInt: mixInt.store(MixShareFromParam(v), kRelaxed); break;
        case kMixIntExt: mixIntExt.store(MixShareFromParam(v), kRelaxed); break;
        case kPower: SetSwitch(powerOn, v, 1); break;
        case kExternalSidechain: SetSwitch(externalSidechainOn, v, 1); break;
        case kVcaInternal: SetSwitch(vcaInt, v, kVcaContribution); break;
        case kFetInternal: SetSwitch(fetInt, v, kFetContribution); break;
        case kOptoInternal: SetSwitch(optoInt, v, kOptoContribution); break;
        case kVcaIntExt: SetSwitch(vcaIntExt, v, kVcaContribution); break;
        case kFetIntExt: SetSwitch(fetIntExt, v, kFetContribution); break;
        case kOptoIntExt: SetSwitch(optoIntExt, v, kOptoContribution); break;
        case kHpfInt: hpfHzInt.store(v, kRelaxed); break;
        case kHpfIntExt: hpfHzIntExt.store(v, kRelaxed); break;
        case kOversampling: {
            const int32_t t = TruncateSwitch(v);
            if (t == 0) {
                oversamplingFactor.store(0.0, kRelaxed);
                oversamplingLatency.store(0, kRelaxed);
            } else if (t == 1) {
                oversamplingLatency.store(64, kRelaxed);
                oversamplingFactor.store(2.0, kRelaxed);
            }
            break;
        }
        default: break;  // the meter slots map to nothing
    }
}

}  // namespace duvant

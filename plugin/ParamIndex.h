// ParamIndex: the 27 parameter slots, in state and host order.
#pragma once

namespace duvant {

enum ParamIndex : int {
    kThresholdInt = 0,
    kThresholdIntExt,
    kRatioInt,
    kRatioIntExt,
    kAttackInt,
    kAttackIntExt,
    kReleaseInt,
    kReleaseIntExt,
    kMakeUpInt,
    kMakeUpIntExt,
    kInputInt,
    kInputIntExt,
    kMixInt,
    kMixIntExt,
    kPower,
    kExternalSidechain,
    kVcaInternal,
    kFetInternal,
    kOptoInternal,
    kVcaIntExt,
    kFetIntExt,
    kOptoIntExt,
    kHpfInt,
    kHpfIntExt,
    kOversampling,
    kMeterInt,     // named only (a read-only meter): carries the IntUnit needle to the editor
    kMeterIntExt,  // named only (a read-only meter): carries the IntExtUnit needle to the editor
    kParamCount
};

}  // namespace duvant

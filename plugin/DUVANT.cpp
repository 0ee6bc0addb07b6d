// DUVANT construction, reset, destruction and the instance factory.
#include "plugin/DUVANT.h"

#include "editor/DUVANTEditor.h"
#include "framework/graphics/Bitmap.h"
#include "plugin/PluginConfig.h"

#include <functional>
#include <utility>

namespace duvant {

DUVANT::DUVANT(const InstanceInfo& info)
    : IPlugAPIBase(info, MakePluginConfig()),
      unitInt{vcaInt, fetInt, optoInt, inputGainInt, makeUpGainInt, mixInt, ratioInt,
              attackMsInt, releaseMsInt, thresholdDbInt, sidechainHpfIntL, sidechainHpfIntR,
              bandLimitIntL, bandLimitIntR, compInt, kneeMapInt, meterLevelInt, true},
      unitIntExt{vcaIntExt, fetIntExt, optoIntExt, inputGainIntExt, makeUpGainIntExt, mixIntExt,
                 ratioIntExt, attackMsIntExt, releaseMsIntExt, thresholdDbIntExt,
                 sidechainHpfIntExtL, sidechainHpfIntExtR, bandLimitIntExtL, bandLimitIntExtR,
                 compIntExt, kneeMapIntExt, meterLevelIntExt, false} {
    SetupParams(*this);
#ifdef DUVANT_AAX_BUILD
    // The AAX layer makes no initial parameter pass; this one gives every parameter-derived
    // member its mapped default before the first block.
    NotifyAllParamsChanged(kReset);
#endif
    // The panel's artwork starts decoding now, off the UI thread, so the first opening finds it.
    artwork = KeepEditorArtwork();
    // The editor hooks come last.
    std::function<IGraphics*()> factory = [this]() { return CreateEditorGraphics(this); };
    std::function<void(IGraphics*)> layout = [](IGraphics* graphics) { BuildEditorLayout(*graphics); };
    graphicsFactory.swap(factory);
    layoutFunction.swap(layout);
}

DUVANT::~DUVANT() = default;

void DUVANT::ResetDsp() {
    upsamplerL.Clear();
    downsamplerL.Clear();
    upsamplerR.Clear();
    downsamplerR.Clear();
    nonFiniteStepsUpL = nonFiniteStepsDownL = nonFiniteStepsUpR = nonFiniteStepsDownR = 0;
    const double sampleRate = GetSampleRate();
    compInt.Prepare(0, 5.0, 50.0, 0.0, sampleRate);
    compInt.RestoreDefaults();
    compIntExt.Prepare(0, 5.0, 50.0, 0.0, sampleRate);
    compIntExt.RestoreDefaults();
    appliedInt.valid = false;
    appliedIntExt.valid = false;
}

std::mutex& PluginCreationLock() {
    static std::mutex lock;
    return lock;
}

DUVANT* CreatePluginInstance(const InstanceInfo& info) {
    std::lock_guard<std::mutex> hold(PluginCreationLock());
    return new DUVANT(info);
}

}  // namespace duvant

// IPlugAPIBase: parameter entry points, reset set-up and parameter serialisation.
#include "framework/core/IPlugAPIBase.h"

#include <cstdint>

namespace duvant {

IPlugAPIBase::IPlugAPIBase(const InstanceInfo& info, const PluginConfig& config)
    : IPluginBase(info, config),
      IGEditorDelegate(config.paramCount),
      IPlugProcessor(MaxInputChannels(GetChannelIOConfigs()), MaxOutputChannels(GetChannelIOConfigs()),
                     config.initialLatency) {}

IPlugAPIBase::~IPlugAPIBase() = default;

void IPlugAPIBase::SetParameterValue(int paramIdx, double plain, EParamSource source) {
    IParam* param = GetParam(paramIdx);
    if (!param) return;
    param->Set(plain);
    PushParamValueToEditor(paramIdx, param->GetNormalized(), true);
    OnParamChange(paramIdx, source, 0);
}

void IPlugAPIBase::SetParameterNormalized(int paramIdx, double normalized, EParamSource source) {
    IParam* param = GetParam(paramIdx);
    if (!param) return;
    param->SetNormalized(normalized);
    PushParamValueToEditor(paramIdx, param->GetNormalized(), true);
    OnParamChange(paramIdx, source, 0);
}

void IPlugAPIBase::NotifyAllParamsChanged(EParamSource source) {
    for (int i = 0; i < NParams(); ++i) OnParamChange(i, source, -1);
}

void IPlugAPIBase::SetupProcessing(double sampleRate, int blockSize) {
    SetSampleRateAndBlockSize(sampleRate, blockSize);
    ResetDsp();
}

bool IPlugAPIBase::SerializeParams(StateBuffer& chunk) const {
    for (int i = 0; i < NParams(); ++i)
        if (!chunk.Put<double>(GetParam(i)->Value())) return false;
    return true;
}

int IPlugAPIBase::UnserializeParams(const StateBuffer& chunk, int startPos) {
    int pos = startPos;
    for (int i = 0; i < NParams() && pos >= 0; ++i) {
        double v = 0.0;
        pos = chunk.Get(&v, pos);
        GetParam(i)->Set(v);
        PushParamValueToEditor(i, GetParam(i)->GetNormalized(), true);
    }
    NotifyAllParamsChanged(kPresetRecall);
    return pos;
}

double IPlugAPIBase::NormalizeForEditor(int paramIdx, double plain) const {
    const IParam* param = GetParam(paramIdx);
    // Not clamped: a needle a hair above full scale stays as it is; the control clamps.
    return param ? param->GetShape().ToNormalized(plain, param->GetMin(), param->GetMax()) : plain;
}

double IPlugAPIBase::GetParamNormalizedForEditor(int paramIdx) const {
    const IParam* param = GetParam(paramIdx);
    return param ? param->GetNormalized() : 0.0;
}

double IPlugAPIBase::GetParamDefaultNormalizedForEditor(int paramIdx) const {
    const IParam* param = GetParam(paramIdx);
    return param ? param->GetDefault(true) : 0.0;
}

std::string IPlugAPIBase::ParamDisplayTextForEditor(int paramIdx) const {
    const IParam* param = GetParam(paramIdx);
    if (!param) return {};
    std::string text = param->DisplayText();
    // A value text ("Oversampling On") stands alone; numbers get their unit.
    const std::string& label = param->GetLabel();
    if (!label.empty() && text.find_first_of("0123456789") != std::string::npos)
        text += (label[0] == ':' ? "" : " ") + label;  // "4.0:1", "-12.0 dB"
    return text;
}

void IPlugAPIBase::GetEditorSizeLimits(int& minW, int& maxW, int& minH, int& maxH) const {
    minW = GetMinEditorWidth();
    maxW = GetMaxEditorWidth();
    minH = GetMinEditorHeight();
    maxH = GetMaxEditorHeight();
}

void IPlugAPIBase::SetParameterFromEditor(int paramIdx, double normalized) {
    SetParameterNormalized(paramIdx, normalized, kUI);
}

}  // namespace duvant

// Editor delegate: parameter-change dispatch, control values and editor state.
#include "framework/core/IGEditorDelegate.h"

#include <cstdint>

namespace duvant {

const char* ParamSourceName(EParamSource source) {
    switch (source) {
        case kReset: return "Reset";
        case kHost: return "Host";
        case kPresetRecall: return "Preset";
        case kUI: return "UI";
    }
    return "";
}

IEditorDelegate::IEditorDelegate(int nParams)
    : mNParams(nParams > 0 ? nParams : 0),
      mEditorValues(std::make_unique<std::atomic<double>[]>(static_cast<size_t>(mNParams))) {
    for (int i = 0; i < mNParams; ++i) mEditorValues[static_cast<size_t>(i)].store(0.0);
}

IEditorDelegate::~IEditorDelegate() = default;

void IEditorDelegate::OnParamChange(int paramIdx, EParamSource, int) {
    OnParamChange(paramIdx);
}

void IEditorDelegate::PushParamValueToEditor(int paramIdx, double value, bool normalized) {
    if (paramIdx < 0 || paramIdx >= mNParams) return;
    const double n = normalized ? value : NormalizeForEditor(paramIdx, value);
    mEditorValues[static_cast<size_t>(paramIdx)].store(n, std::memory_order_relaxed);
}

double IEditorDelegate::GetEditorParamValue(int paramIdx) const {
    if (paramIdx < 0 || paramIdx >= mNParams) return 0.0;
    return mEditorValues[static_cast<size_t>(paramIdx)].load(std::memory_order_relaxed);
}

bool IGEditorDelegate::WriteEditorState(StateBuffer& chunk) const {
    return chunk.Put<int32_t>(GetSavedWidth()) && chunk.Put<int32_t>(GetSavedHeight()) &&
           chunk.Put<float>(GetSavedScale());
}

int IGEditorDelegate::ReadEditorState(const StateBuffer& chunk, int startPos) {
    int32_t width = 0, height = 0;
    float scale = 0.0f;
    int pos = chunk.Get(&width, startPos);
    pos = chunk.Get(&height, pos);
    pos = chunk.Get(&scale, pos);
    SetSavedEditorSize(width, height, scale);
    return pos;
}

void IGEditorDelegate::SetSavedEditorSize(int width, int height, float scale) {
    mSavedWidth.store(width, std::memory_order_relaxed);
    mSavedHeight.store(height, std::memory_order_relaxed);
    mSavedScale.store(scale, std::memory_order_relaxed);
}

}  // namespace duvant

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
      mEditorValues(std::make_unique<std::atomic<double>[]>(static_cast<size_t>(mNParams))),
      mEditorPushes(std::make_unique<std::atomic<uint32_t>[]>(static_cast<size_t>(mNParams))) {
    for (int i = 0; i < mNParams; ++i) {
        mEditorValues[static_cast<size_t>(i)].store(0.0);
        mEditorPushes[static_cast<size_t>(i)].store(0);
    }
}

IEditorDelegate::~IEditorDelegate() = default;

void IEditorDelegate::OnParamChange(int paramIdx, EParamSource, int) {
    OnParamChange(paramIdx);
}

void IEditorDelegate::PushParamValueToEditor(int paramIdx, double value, bool normalized) {
    if (paramIdx < 0 || paramIdx >= mNParams) return;
    const double n = normalized ? value : NormalizeForEditor(paramIdx, value);
    mEditorValues[static_cast<size_t>(paramIdx)].store(n, std::memory_order_relaxed);
    // Lock-free counter: the editor reads the value after it sees the count move.
    mEditorPushes[static_cast<size_t>(paramIdx)].fetch_add(1, std::memory_order_release);
}

uint32_t IEditorDelegate::GetEditorParamPushCount(int paramIdx) const {
    if (paramIdx < 0 || paramIdx >= mNParams) return 0;
    return mEditorPushes[static_cast<size_t>(paramIdx)].load(std::memory_order_acquire);
}

double IEditorDelegate::GetEditorParamValue(int paramIdx) const {
    if (paramIdx < 0 || paramIdx >= mNParams) return 0.0;
    return mEditorValues[static_cast<size_t>(paramIdx)].load(std::memory_order_relaxed);
}

IGEditorDelegate::~IGEditorDelegate() {
    // A host that releases the plug-in with the editor still open: the graphics go too.
    if (mGraphics != nullptr && mDestroyGraphics != nullptr) mDestroyGraphics(mGraphics);
}

void IGEditorDelegate::BeginInformHostOfParamChangeFromUI(int paramIdx) {
    if (mHostHooks.beginEdit) mHostHooks.beginEdit(paramIdx);
}

void IGEditorDelegate::ApplyParamValueFromEditor(int paramIdx, double normalized) {
    SetParameterFromEditor(paramIdx, normalized);
    if (mHostHooks.performEdit) mHostHooks.performEdit(paramIdx, normalized);
}

void IGEditorDelegate::EndInformHostOfParamChangeFromUI(int paramIdx) {
    if (mHostHooks.endEdit) mHostHooks.endEdit(paramIdx);
}

bool IGEditorDelegate::PopupHostContextMenuForParam(int paramIdx, int x, int y) {
    return mHostHooks.contextMenu ? mHostHooks.contextMenu(paramIdx, x, y) : false;
}

bool IGEditorDelegate::AskHostForEditorSize(int width, int height, float scale) {
    return mHostHooks.resizeRequest && mHostHooks.resizeRequest(width, height, scale);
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
    if (!EditorIsOpen()) {
        SetSavedEditorSize(width, height, scale);
    } else if (width != 0 && height != 0 && scale != 0.0f) {
        // Restores may come from any thread; the editor resizes itself on the UI thread.
        mPendingWidth.store(width, std::memory_order_relaxed);
        mPendingHeight.store(height, std::memory_order_relaxed);
        mPendingScale.store(scale, std::memory_order_relaxed);
        mPendingSize.store(true, std::memory_order_release);
    }
    return pos;
}

void IGEditorDelegate::SetSavedEditorSize(int width, int height, float scale) {
    mSavedWidth.store(width, std::memory_order_relaxed);
    mSavedHeight.store(height, std::memory_order_relaxed);
    mSavedScale.store(scale, std::memory_order_relaxed);
}

bool IGEditorDelegate::TakePendingEditorSize(int& width, int& height, float& scale) {
    if (!mPendingSize.exchange(false, std::memory_order_acquire)) return false;
    width = mPendingWidth.load(std::memory_order_relaxed);
    height = mPendingHeight.load(std::memory_order_relaxed);
    scale = mPendingScale.load(std::memory_order_relaxed);
    return true;
}

}  // namespace duvant

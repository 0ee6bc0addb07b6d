// The framework's AAX GUI object and its seam to the editor.
#include "framework/aax/AaxEffectGUI.h"

#include "framework/aax/IPlugAAX.h"

namespace duvant {

IGraphics* OpenOrCloseAaxEditor(IGEditorDelegate& delegate, void* parent, IGraphics* open) {
    if (!parent) {
        (void)open;  // the editor's close will release it; nothing owns it here yet
        return nullptr;
    }
    if (!delegate.graphicsFactory) return nullptr;
    IGraphics* graphics = delegate.graphicsFactory();
    if (graphics && delegate.layoutFunction) delegate.layoutFunction(graphics);
    return graphics;
}

AAX_CEffectGUI_IPLUG::~AAX_CEffectGUI_IPLUG() { Uninitialize(); }

AAX_Result AAX_CEffectGUI_IPLUG::Initialize(AAX_IEffectParameters* effect) {
    if (!effect) return AAX_ERROR_NULL_ARGUMENT;
    void* found = nullptr;
    if (effect->QueryInterface(IPlugAAX::kIID_IPlugAAX, &found) != AAX_SUCCESS || !found)
        return AAX_ERROR_INVALID_ARGUMENT;  // not one of the framework's parameters objects
    Uninitialize();
    IPlugAAX* plugAax = static_cast<IPlugAAX*>(found);
    mEffect = plugAax;  // the reference QueryInterface added
    IPlugAPIBase& plugin = plugAax->Plugin();
    mDelegate = &plugin;
    mEditorWidth = plugin.GetEditorWidth();
    mEditorHeight = plugin.GetEditorHeight();
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectGUI_IPLUG::Uninitialize() {
    if (mOpen) SetViewContainer(nullptr);
    mDelegate = nullptr;
    if (mEffect) {
        IACFUnknown* effect = mEffect;
        mEffect = nullptr;
        effect->Release();
    }
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectGUI_IPLUG::SetViewContainer(void* nativeParent) {
    if (!mDelegate) return AAX_ERROR_NOT_INITIALIZED;
    if (mOpen) {
        mGraphics = OpenOrCloseAaxEditor(*mDelegate, nullptr, mGraphics);
        mOpen = false;
    }
    if (nativeParent) {
        mGraphics = OpenOrCloseAaxEditor(*mDelegate, nativeParent, nullptr);
        mOpen = true;
    }
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectGUI_IPLUG::GetViewSize(int32_t* width, int32_t* height) const {
    if (!width || !height) return AAX_ERROR_NULL_ARGUMENT;
    if (!mDelegate) return AAX_ERROR_NOT_INITIALIZED;
    const int savedWidth = mDelegate->GetSavedWidth();
    const int savedHeight = mDelegate->GetSavedHeight();
    const bool haveSaved = savedWidth > 0 && savedHeight > 0;
    *width = haveSaved ? savedWidth : mEditorWidth;
    *height = haveSaved ? savedHeight : mEditorHeight;
    return AAX_SUCCESS;
}

}  // namespace duvant

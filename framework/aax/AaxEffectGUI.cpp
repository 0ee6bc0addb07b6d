// The framework's AAX GUI object and its seam to the editor.
#include "framework/aax/AaxEffectGUI.h"

#include "framework/aax/IPlugAAX.h"
#include "framework/graphics/IGraphics.h"

#include <algorithm>
#include <cmath>

namespace duvant {

namespace {

// The graphics factory builds at scale 1, so the editor scales from 0.5 to 2.
constexpr float kMinScale = 0.5f;
constexpr float kMaxScale = 2.0f;

}  // namespace

IGraphics* OpenOrCloseAaxEditor(IGEditorDelegate& delegate, void* parent, IGraphics* open) {
    if (!parent) {
        // Only the editor this view opened: another view's stays open.
        if (open && delegate.GetUI() == open) delegate.CloseWindow();
        return nullptr;
    }
    // The plug-in has one editor; a second view would share it and lose it when the first closes.
    if (delegate.GetUI()) return nullptr;
    // No event loop: on Windows the window runs its own timer.
    return delegate.OpenWindow(parent);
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
    if (mGraphics) SetViewContainer(nullptr);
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
    // Called straight from the host: an exception (no memory for the panel) must not reach it.
    try {
        if (mGraphics) mGraphics = OpenOrCloseAaxEditor(*mDelegate, nullptr, mGraphics);
        if (nativeParent) mGraphics = OpenOrCloseAaxEditor(*mDelegate, nativeParent, nullptr);
    } catch (...) {
        mGraphics = mDelegate->GetUI() == mGraphics ? mGraphics : nullptr;
        return AAX_ERROR_NULL_OBJECT;
    }
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectGUI_IPLUG::GetViewSize(int32_t* width, int32_t* height) const {
    if (!width || !height) return AAX_ERROR_NULL_ARGUMENT;
    if (!mDelegate) return AAX_ERROR_NOT_INITIALIZED;
    if (mGraphics) {
        *width = mGraphics->WindowWidth();
        *height = mGraphics->WindowHeight();
        return AAX_SUCCESS;
    }
    // Closed: the size OpenWindow will give it.
    int w = mDelegate->GetSavedWidth(), h = mDelegate->GetSavedHeight();
    float s = mDelegate->GetSavedScale();
    if (w == 0 || h == 0 || s == 0.0f) {
        w = mEditorWidth;
        h = mEditorHeight;
        s = 1.0f;
    }
    int minW = 0, maxW = 0, minH = 0, maxH = 0;
    mDelegate->GetEditorSizeLimits(minW, maxW, minH, maxH);
    w = std::clamp(w, minW, maxW);
    h = std::clamp(h, minH, maxH);
    s = std::isfinite(s) ? std::clamp(s, kMinScale, kMaxScale) : 1.0f;
    *width = static_cast<int32_t>(std::lround(w * s));
    *height = static_cast<int32_t>(std::lround(h * s));
    return AAX_SUCCESS;
}

}  // namespace duvant

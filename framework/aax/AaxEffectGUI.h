// AAX_CEffectGUI_IPLUG: the framework's AAX GUI object. It holds the plug-in's editor delegate
// and opens and closes the editor in the view the host gives it.
#pragma once

#include "framework/aax/AaxLibrary.h"
#include "framework/core/IGEditorDelegate.h"

namespace duvant {

// The one place where an AAX view reaches the editor. A parent opens the editor in it and
// returns its graphics object (null when the plug-in makes none); a null parent closes the
// editor that `open` came from. For now it runs the delegate's graphicsFactory, then its
// layoutFunction on what the factory made, and closing only lets go of the pointer: the
// delegate's own open/close takes over here once the editor exists.
IGraphics* OpenOrCloseAaxEditor(IGEditorDelegate& delegate, void* parent, IGraphics* open);

class AAX_CEffectGUI_IPLUG final : public AAX_CEffectGUI {
public:
    AAX_CEffectGUI_IPLUG() = default;

    // [main thread] finds the plug-in behind the effect's parameters object.
    AAX_Result Initialize(AAX_IEffectParameters* effect) override;
    // [main thread] closes an open editor and lets go of the plug-in.
    AAX_Result Uninitialize() override;
    // [main thread] a parent opens the editor in it (closing any open one first); null closes.
    AAX_Result SetViewContainer(void* nativeParent) override;
    // The open editor's size: the size it last had, else the plug-in's editor size.
    AAX_Result GetViewSize(int32_t* width, int32_t* height) const override;

    bool IsOpen() const { return mOpen; }
    IGraphics* Graphics() const { return mGraphics; }

private:
    ~AAX_CEffectGUI_IPLUG() override;

    IACFUnknown* mEffect = nullptr;       // keeps the plug-in alive while the GUI holds it
    IGEditorDelegate* mDelegate = nullptr;
    int mEditorWidth = 0, mEditorHeight = 0;
    bool mOpen = false;
    IGraphics* mGraphics = nullptr;
};

}  // namespace duvant

// AAX_CEffectGUI_IPLUG: the framework's AAX GUI object. It holds the plug-in's editor delegate
// and opens and closes the editor in the view the host gives it: the same panel as the VST3 view.
#pragma once

#include "framework/aax/AaxLibrary.h"
#include "framework/core/IGEditorDelegate.h"

namespace duvant {

// The one place where an AAX view reaches the editor: the delegate's own OpenWindow and
// CloseWindow, as the VST3 view uses them. A parent opens the editor in it and returns its
// graphics object (null without a factory, when the window cannot open, or while another view
// shows this plug-in's editor); a null parent closes the editor that `open` came from.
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
    // Pixels: the open editor's window, else the size it will open at (the remembered size
    // and scale within the editor's limits, else the plug-in's editor size at scale 1).
    AAX_Result GetViewSize(int32_t* width, int32_t* height) const override;

    bool IsOpen() const { return mGraphics != nullptr; }
    IGraphics* Graphics() const { return mGraphics; }

private:
    ~AAX_CEffectGUI_IPLUG() override;

    IACFUnknown* mEffect = nullptr;       // keeps the plug-in alive while the GUI holds it
    IGEditorDelegate* mDelegate = nullptr;
    int mEditorWidth = 0, mEditorHeight = 0;
    IGraphics* mGraphics = nullptr;       // the editor this GUI opened, while it is open
};

}  // namespace duvant

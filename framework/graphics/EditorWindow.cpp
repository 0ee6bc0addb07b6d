// The editor delegate's opening and closing of the editor, built on IGraphics.
#include "framework/core/IGEditorDelegate.h"
#include "framework/graphics/IGraphics.h"

#include <memory>

namespace duvant {

IGraphics* IGEditorDelegate::OpenWindow(void* parent, IEventLoop* loop) {
    if (mGraphics != nullptr) return mGraphics;
    if (!graphicsFactory) return nullptr;
    std::unique_ptr<IGraphics> graphics(graphicsFactory());
    if (graphics == nullptr) return nullptr;
    const int w = GetSavedWidth(), h = GetSavedHeight();
    const float s = GetSavedScale();
    if (w != 0 && h != 0 && s != 0.0f) graphics->Resize(w, h, s);
    if (!graphics->OpenWindow(parent, loop)) return nullptr;
    mGraphics = graphics.release();
    mDestroyGraphics = [](IGraphics* g) {
        g->CloseWindow();
        delete g;
    };
    try {
        if (layoutFunction) layoutFunction(mGraphics);
        mGraphics->RefreshFromDelegate();
        SetSavedEditorSize(mGraphics->Width(), mGraphics->Height(), mGraphics->GetDrawScale());
        mEditorOpen.store(true, std::memory_order_release);
        // The first frame at once, so the panel shows even where no timer will ever run.
        mGraphics->OnFrame();
    } catch (...) {
        // A half-built panel must not stay open in the host's window with nobody to close it.
        CloseWindow();
        throw;
    }
    return mGraphics;
}

void IGEditorDelegate::CloseWindow() {
    if (mGraphics == nullptr) return;
    SetSavedEditorSize(mGraphics->Width(), mGraphics->Height(), mGraphics->GetDrawScale());
    mEditorOpen.store(false, std::memory_order_release);
    IGraphics* g = mGraphics;
    // A drag, wheel run or touch still open ends here: the host hears the end of every edit.
    g->EndGestures();
    mGraphics = nullptr;
    g->CloseWindow();
    delete g;
}

}  // namespace duvant

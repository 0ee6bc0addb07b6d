// DUVANT's editor: the graphics factory, the panel layout and the Power switch animation.
#pragma once

#include <memory>

namespace duvant {

class BitmapKeeper;
class IControl;
class IGEditorDelegate;
class IGraphics;

// Panel size in panel units at scale 1, the per-frame rate and the initial scale.
constexpr int kEditorWidth = 998;
constexpr int kEditorHeight = 386;
constexpr int kEditorFPS = 60;
constexpr float kEditorScale = 1.0f;

// [UI thread] the body of graphicsFactory: a platform graphics object for delegate, with the
// module handle that finds the embedded bitmaps and font. Sets nothing else.
IGraphics* CreateEditorGraphics(IGEditorDelegate* delegate);

// [UI thread] the body of layoutFunction: fills a new, empty graphics object with the panel.
void BuildEditorLayout(IGraphics& graphics);

// [any thread but the audio thread] Keeps the panel's bitmaps decoded while the result lives;
// the first keeper in the process starts decoding them on worker threads, so the panel opens
// without waiting for them.
std::unique_ptr<BitmapKeeper> KeepEditorArtwork();

// The Power switch's animation: while Power is exactly 0 the six character switches and the
// External Sidechain switch are hidden; any other value (NaN too) shows them. Runs every frame.
struct PowerSwitchAnimation {
    IGraphics* graphics;
    void operator()(IControl* control) const;
};

}  // namespace duvant

// A control that counts the editor's per-frame passes: every pass animates every control.
#pragma once

#include "framework/graphics/IControl.h"

namespace duvant::test {

class FrameCounter : public IControl {
public:
    FrameCounter() : IControl(IRECT{0, 0, 1, 1}) {
        animationFunction = [this](IControl*) { ++frames; };
    }
    void Draw(IGraphics&) override {}
    int frames = 0;
};

}  // namespace duvant::test

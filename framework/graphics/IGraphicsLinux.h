// IGraphicsLinux: the editor in an X11 child window embedded in the host's window. Events and
// frames run on the host's UI thread through its event loop (the VST3 run loop).
#pragma once

#include "framework/graphics/IGraphics.h"

#include <memory>

namespace duvant {

class IGraphicsLinux : public IGraphics {
public:
    IGraphicsLinux(IGEditorDelegate& delegate, int width, int height, int fps, float scale);
    ~IGraphicsLinux() override;

    // parent: the X11 window id (as the pointer's value). Without a loop the window opens and
    // shows its first frame, but takes no input.
    bool OpenWindow(void* parent, IEventLoop* loop) override;
    void CloseWindow() override;
    // [UI thread] reads and handles every pending X event.
    void ProcessEvents();
    // The child window's id, 0 while closed.
    unsigned long WindowId() const;

protected:
    void PlatformShow(const std::vector<PixelRect>& rects) override;
    void PlatformResize() override;

private:
    struct X11;
    std::unique_ptr<X11> mX;
};

}  // namespace duvant

// IGraphicsLinux: the editor in an X11 child window embedded in the host's window. Events and
// frames run on the host's UI thread through its event loop (the VST3 run loop). Frames follow
// the display's vertical blank (the X server's Present notifications) where the server offers
// them, with the loop's timer as a slow watchdog; the loop's timer at the frame rate otherwise.
#pragma once

#include "framework/graphics/FramePacer.h"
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
    // What paces the frames now: Off while closed or without a loop.
    EFramePacing FramePacing() const;

    // false before OpenWindow: the loop's timer paces the frames even where Present exists.
    bool vblankPacing = true;

protected:
    void PlatformShow(const std::vector<PixelRect>& rects) override;
    void PlatformResize() override;

private:
    void StartFrameTimer();
    // A Present notification arrived: a frame, a skip, or the fall back to the timer.
    void OnVblank();
    // [vblank pacing] the slow timer: frames go on while the notifications are quiet.
    void OnWatchdog();
    void RequestVblank(int64_t nowNs);

    struct X11;
    std::unique_ptr<X11> mX;
};

}  // namespace duvant

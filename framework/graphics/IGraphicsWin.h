// IGraphicsWin: the editor in a Win32 child window of the host's window and a DIB blit of the
// frame buffer. The per-frame pass follows the display's vertical blank through a thread of the
// window's own where the system has a wait that works, with a slow window timer as a watchdog;
// the window timer at the frame rate otherwise.
#pragma once

#include "framework/graphics/FramePacer.h"
#include "framework/graphics/IGraphics.h"

#include <cstdint>
#include <memory>

namespace duvant {

class IGraphicsWin : public IGraphics {
public:
    IGraphicsWin(IGEditorDelegate& delegate, int width, int height, int fps, float scale);
    ~IGraphicsWin() override;

    // parent: the host's HWND. The loop is not needed: the window has its own timer.
    bool OpenWindow(void* parent, IEventLoop* loop) override;
    void CloseWindow() override;
    // A multi-touch digitiser is present (GetSystemMetrics(SM_DIGITIZER) & NID_MULTI_INPUT).
    bool PlatformHasMultiTouch() const override;
    // The child window, null while closed.
    void* WindowHandle() const { return mWnd; }
    // What paces the frames now: Off while closed.
    EFramePacing FramePacing() const { return mPacing; }
    // Whether the vblank thread runs (tests: it ends when the window closes or falls back).
    bool VblankThreadRunning() const;

    // false before OpenWindow: the window timer paces the frames even where a wait exists.
    bool vblankPacing = true;
    // A vblank wait in place of the system's, set before OpenWindow (tests): false when it failed.
    bool (*vblankWait)() = nullptr;

    // [UI thread] the window procedure's work.
    long long HandleMessage(unsigned message, unsigned long long wParam, long long lParam);

protected:
    void PlatformShow(const std::vector<PixelRect>& rects) override;
    void PlatformResize() override;

private:
    // The window is destroyed (by us or with the host's parent): forget it.
    void WindowGone();
    void StartFrameTimer();

    struct Vblank;
    std::unique_ptr<Vblank> mVblank;
    EFramePacing mPacing = EFramePacing::Off;
    int64_t mLastFrameMs = 0;  // GetTickCount64 of the last frame, for the watchdog
    void* mWnd = nullptr;
    bool mTracking = false;
    bool mDragging = false;  // the left button went down in our window and has not come up
    int mLastX = 0, mLastY = 0;
    int mWheelRemainder = 0;  // WHEEL_DELTA units short of a whole notch
};

}  // namespace duvant

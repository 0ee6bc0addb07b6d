// IGraphicsWin: the editor in a Win32 child window of the host's window, with its own timer for
// the per-frame pass and a DIB blit of the frame buffer.
#pragma once

#include "framework/graphics/IGraphics.h"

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

    // [UI thread] the window procedure's work.
    long long HandleMessage(unsigned message, unsigned long long wParam, long long lParam);

protected:
    void PlatformShow(const std::vector<PixelRect>& rects) override;
    void PlatformResize() override;

private:
    // The window is destroyed (by us or with the host's parent): forget it.
    void WindowGone();

    void* mWnd = nullptr;
    bool mTracking = false;
    bool mDragging = false;  // the left button went down in our window and has not come up
    int mLastX = 0, mLastY = 0;
    int mWheelRemainder = 0;  // WHEEL_DELTA units short of a whole notch
};

}  // namespace duvant

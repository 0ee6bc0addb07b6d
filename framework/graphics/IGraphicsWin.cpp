// The Win32 child window: a window class registered on the plug-in's module, the vblank thread's
// messages or a timer at the frame rate, InvalidateRect for dirty rectangles and StretchDIBits
// from the frame buffer.
#include "framework/graphics/IGraphicsWin.h"

#include "framework/graphics/VblankThreadWin.h"

#include <windows.h>
#include <windowsx.h>

#include <string>

namespace duvant {

namespace {

constexpr UINT_PTR kFrameTimer = 1;
constexpr UINT_PTR kWatchdogTimer = 2;
// Private to the window class: a vblank's frame, and the vblank thread giving up.
constexpr UINT kVblankFrame = WM_USER + 1;
constexpr UINT kVblankFallback = WM_USER + 2;
const wchar_t* kClassName = L"DUVANTEditorWindow";
int gClassUsers = 0;           // UI thread only: open windows of ours
bool gClassRegistered = false;

IMouseMod ModOf(WPARAM wParam, bool left) {
    IMouseMod mod;
    mod.L = left;
    mod.S = (wParam & MK_SHIFT) != 0;
    mod.C = (wParam & MK_CONTROL) != 0;
    mod.A = GetKeyState(VK_MENU) < 0;
    return mod;
}

LRESULT CALLBACK WindowProc(HWND wnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(wnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<IGraphicsWin*>(GetWindowLongPtrW(wnd, GWLP_USERDATA));
    if (self != nullptr && self->WindowHandle() == wnd) {
        // No exception may unwind into the system's frames: the message counts as handled.
        LRESULT r = 0;
        try {
            r = static_cast<LRESULT>(self->HandleMessage(message, wParam, lParam));
        } catch (...) {
            r = 0;
        }
        if (r != -1) return r;
    }
    if (message == WM_NCDESTROY) SetWindowLongPtrW(wnd, GWLP_USERDATA, 0);
    return DefWindowProcW(wnd, message, wParam, lParam);
}

// The module that holds WindowProc, whatever handle the host passed us: the class belongs to it.
HINSTANCE OwnModule() {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&WindowProc), &module);
    return module;
}

bool AcquireClass(HINSTANCE module) {
    if (gClassUsers > 0) {
        ++gClassUsers;
        return true;
    }
    // No window of ours exists: a class of this name on this module is stale (an earlier load of
    // a module at this address left it, its procedure may be gone). Replace it.
    UnregisterClassW(kClassName, module);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = module;
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.lpszClassName = kClassName;
    if (RegisterClassExW(&wc) == 0) return false;
    gClassRegistered = true;
    gClassUsers = 1;
    return true;
}

// Fails while a window of the class still exists (inside its own WM_NCDESTROY): tried again
// at the next CloseWindow.
void UnregisterUnusedClass(HINSTANCE module) {
    if (gClassUsers == 0 && gClassRegistered && UnregisterClassW(kClassName, module)) gClassRegistered = false;
}

void ReleaseClass(HINSTANCE module) {
    if (gClassUsers > 0) --gClassUsers;
    UnregisterUnusedClass(module);
}

// A class the system keeps after the module is gone would point at freed code.
struct ClassUnregisterAtUnload {
    ~ClassUnregisterAtUnload() {
        if (gClassRegistered) UnregisterClassW(kClassName, OwnModule());
    }
} gClassUnregisterAtUnload;

}  // namespace

struct IGraphicsWin::Vblank {
    VblankThread thread;
};

IGraphicsWin::IGraphicsWin(IGEditorDelegate& delegate, int width, int height, int fps, float scale)
    : IGraphics(delegate, width, height, fps, scale), mVblank(std::make_unique<Vblank>()) {}

bool IGraphicsWin::VblankThreadRunning() const { return mVblank->thread.Running(); }

IGraphicsWin::~IGraphicsWin() { IGraphicsWin::CloseWindow(); }

bool IGraphicsWin::PlatformHasMultiTouch() const { return (GetSystemMetrics(SM_DIGITIZER) & 0x40) != 0; }

bool IGraphicsWin::OpenWindow(void* parent, IEventLoop* loop) {
    if (parent == nullptr) return IGraphics::OpenWindow(parent, loop);
    if (mWnd != nullptr) return true;
    HINSTANCE module = OwnModule();
    if (!AcquireClass(module)) return false;
    // Messages sent during creation go to the default procedure: mWnd is set after it.
    HWND wnd = CreateWindowExW(0, kClassName, L"DUVANT", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, WindowWidth(),
                               WindowHeight(), static_cast<HWND>(parent), nullptr, module, this);
    if (wnd == nullptr) {
        ReleaseClass(module);
        return false;
    }
    mWnd = wnd;
    SetWindowLongPtrW(wnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowOpen(true);
    mLastFrameMs = static_cast<int64_t>(GetTickCount64());
    if (vblankPacing && mVblank->thread.Start(wnd, kVblankFrame, kVblankFallback, FPS(), vblankWait)) {
        mPacing = EFramePacing::Vblank;
        SetTimer(wnd, kWatchdogTimer, VblankPacer::kWatchdogMs, nullptr);
    } else {
        StartFrameTimer();
    }
    return true;
}

void IGraphicsWin::StartFrameTimer() {
    HWND wnd = static_cast<HWND>(mWnd);
    KillTimer(wnd, kWatchdogTimer);
    mPacing = SetTimer(wnd, kFrameTimer, static_cast<UINT>(FPS() > 0 ? 1000 / FPS() : 16), nullptr) != 0
                  ? EFramePacing::Timer
                  : EFramePacing::Off;
}

void IGraphicsWin::CloseWindow() {
    if (mWnd != nullptr) {
        HWND wnd = static_cast<HWND>(mWnd);
        mVblank->thread.Stop();
        KillTimer(wnd, kFrameTimer);
        KillTimer(wnd, kWatchdogTimer);
        // Closed during a drag: WM_CAPTURECHANGED ends the gesture while we still get messages.
        if (GetCapture() == wnd) ReleaseCapture();
        SetWindowLongPtrW(wnd, GWLP_USERDATA, 0);
        DestroyWindow(wnd);
        WindowGone();
    }
    UnregisterUnusedClass(OwnModule());
    SetWindowOpen(false);
}

void IGraphicsWin::WindowGone() {
    // Also when the host destroys its window first: no thread may outlive the window.
    mVblank->thread.Stop();
    mPacing = EFramePacing::Off;
    mWnd = nullptr;
    mTracking = false;
    mDragging = false;
    ReleaseClass(OwnModule());
}

void IGraphicsWin::PlatformShow(const std::vector<PixelRect>& rects) {
    if (mWnd == nullptr) return;
    for (const PixelRect& r : rects) {
        RECT rc{r.L, r.T, r.R, r.B};
        InvalidateRect(static_cast<HWND>(mWnd), &rc, FALSE);
    }
}

void IGraphicsWin::PlatformResize() {
    if (mWnd == nullptr) return;
    SetWindowPos(static_cast<HWND>(mWnd), nullptr, 0, 0, WindowWidth(), WindowHeight(),
                 SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
}

long long IGraphicsWin::HandleMessage(unsigned message, unsigned long long wParam, long long lParam) {
    HWND wnd = static_cast<HWND>(mWnd);
    const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
    switch (message) {
        case WM_TIMER:
            if (wParam == kFrameTimer) {
                OnFrame();
            } else if (wParam == kWatchdogTimer) {
                // The vblank went quiet (a wait stuck with the display off): frames go on slowly.
                const auto now = static_cast<int64_t>(GetTickCount64());
                if (now - mLastFrameMs > VblankPacer::kStaleNs / 1'000'000) {
                    mLastFrameMs = now;
                    OnFrame();
                }
            }
            return 0;
        case kVblankFrame:
            mVblank->thread.FrameTaken();
            mLastFrameMs = static_cast<int64_t>(GetTickCount64());
            OnFrame();
            return 0;
        case kVblankFallback:
            mVblank->thread.Stop();
            if (mPacing == EFramePacing::Vblank) StartFrameTimer();
            return 0;
        case WM_ERASEBKGND:
            return 1;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(wnd, &ps);
            const FrameBuffer& fb = GetFrameBuffer();
            BITMAPINFO info{};
            info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
            info.bmiHeader.biWidth = fb.Width();
            info.bmiHeader.biHeight = -fb.Height();  // top-down rows, as the buffer holds them
            info.bmiHeader.biPlanes = 1;
            info.bmiHeader.biBitCount = 32;
            info.bmiHeader.biCompression = BI_RGB;
            // The DC is clipped to the invalid rectangles: only those are copied.
            StretchDIBits(dc, 0, 0, fb.Width(), fb.Height(), 0, 0, fb.Width(), fb.Height(), fb.Data(), &info,
                          DIB_RGB_COLORS, SRCCOPY);
            EndPaint(wnd, &ps);
            return 0;
        }
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            SetCapture(wnd);
            mDragging = true;
            mLastX = x;
            mLastY = y;
            OnMouseDownPx(x, y, ModOf(static_cast<WPARAM>(wParam), true));
            return 0;
        case WM_LBUTTONUP:
            // The gesture ends first: releasing the capture below must not end it again.
            mDragging = false;
            OnMouseUpPx(x, y, ModOf(static_cast<WPARAM>(wParam), true));
            if (GetCapture() == wnd) ReleaseCapture();
            return 0;
        case WM_CAPTURECHANGED:
            // The host, a dialog or our closing took the mouse mid-drag: no button-up will come.
            if (mDragging && reinterpret_cast<HWND>(lParam) != wnd) {
                mDragging = false;
                OnMouseUpPx(mLastX, mLastY, IMouseMod{});
            }
            return 0;
        case WM_NCDESTROY:
            // The host destroyed its window, and ours with it, before closing the editor.
            SetWindowLongPtrW(wnd, GWLP_USERDATA, 0);
            if (mDragging) {
                mDragging = false;
                OnMouseUpPx(mLastX, mLastY, IMouseMod{});
            }
            WindowGone();
            SetWindowOpen(false);
            return -1;
        case WM_MOUSEMOVE:
            if (!mTracking) {
                TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, wnd, 0};
                mTracking = TrackMouseEvent(&track) != 0;
            }
            if (wParam & MK_LBUTTON) {
                mLastX = x;
                mLastY = y;
                OnMouseDragPx(x, y, ModOf(static_cast<WPARAM>(wParam), true));
            } else {
                OnMouseOverPx(x, y, ModOf(static_cast<WPARAM>(wParam), false));
            }
            return 0;
        case WM_MOUSELEAVE:
            mTracking = false;
            OnMouseOut();
            return 0;
        default:
            return -1;  // the default window procedure
    }
}

}  // namespace duvant

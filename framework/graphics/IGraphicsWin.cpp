// The Win32 child window: a window class registered on the plug-in's module, the vblank thread's
// messages or a timer at the frame rate, InvalidateRect for dirty rectangles and StretchDIBits
// from the frame buffer.
#include "framework/graphics/IGraphicsWin.h"

#include "framework/core/ModuleHandle.h"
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

// Windows 8 and later send touch contacts as WM_POINTER messages. GetPointerType is looked up
// at run time, so the module still loads where it is missing; there no such messages come.
using GetPointerTypeFn = BOOL(WINAPI*)(UINT32 pointerId, DWORD* type);
GetPointerTypeFn PointerTypeFunction() {
    static const GetPointerTypeFn fn = [] {
        HMODULE user32 = GetModuleHandleW(L"user32.dll");
        return user32 ? reinterpret_cast<GetPointerTypeFn>(reinterpret_cast<void*>(GetProcAddress(user32, "GetPointerType")))
                      : nullptr;
    }();
    return fn;
}

bool IsTouchPointer(WPARAM wParam) {
    const GetPointerTypeFn getType = PointerTypeFunction();
    DWORD type = 0;
    return getType != nullptr && getType(GET_POINTERID_WPARAM(wParam), &type) && type == PT_TOUCH;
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

HINSTANCE OwnModule() { return static_cast<HINSTANCE>(ModuleOfAddress(reinterpret_cast<const void*>(&WindowProc))); }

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
    mWheelRemainder = 0;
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
            if (message == WM_LBUTTONDBLCLK) OnMouseDblClickPx(x, y, ModOf(static_cast<WPARAM>(wParam), true));
            else OnMouseDownPx(x, y, ModOf(static_cast<WPARAM>(wParam), true));
            return 0;
        case WM_RBUTTONDOWN:
            // Nothing here may touch this object after the host's menu: it may close the editor.
            OnContextMenuPx(x, y);
            return 0;
        case WM_RBUTTONUP:
            return 0;  // no WM_CONTEXTMENU to the host on top of its own menu
        case WM_MOUSEWHEEL: {
            // Screen coordinates, also when the host forwards the message from its own window.
            // Consumed even off the knobs: passed on, it would go to the host, which may send it
            // back here.
            POINT pt{x, y};
            ScreenToClient(wnd, &pt);
            const int delta = GET_WHEEL_DELTA_WPARAM(static_cast<WPARAM>(wParam));
            // Precision touchpads send parts of a notch: they add up to whole notches.
            if ((delta > 0) != (mWheelRemainder > 0)) mWheelRemainder = 0;
            mWheelRemainder += delta;
            const int notches = mWheelRemainder / WHEEL_DELTA;
            mWheelRemainder -= notches * WHEEL_DELTA;
            if (notches != 0)
                OnMouseWheelPx(pt.x, pt.y, ModOf(GET_KEYSTATE_WPARAM(static_cast<WPARAM>(wParam)), false),
                               static_cast<float>(notches));
            return 0;
        }
        case WM_MOUSEHWHEEL:
            return 0;
        case WM_POINTERDOWN:
        case WM_POINTERUPDATE:
        case WM_POINTERUP: {
            // Without multi-touch, the default procedure turns contacts into mouse messages.
            if (!multiTouchEnabled || !IsTouchPointer(static_cast<WPARAM>(wParam))) return -1;
            POINT pt{x, y};
            ScreenToClient(wnd, &pt);
            const int id = GET_POINTERID_WPARAM(static_cast<WPARAM>(wParam));
            if (message == WM_POINTERDOWN) OnTouchDownPx(id, pt.x, pt.y);
            else if (message == WM_POINTERUPDATE) OnTouchMovePx(id, pt.x, pt.y);
            else if (IS_POINTER_CANCELED_WPARAM(static_cast<WPARAM>(wParam))) OnTouchCancel(id);
            else OnTouchUpPx(id, pt.x, pt.y);
            return 0;
        }
        case WM_POINTERCAPTURECHANGED:
            OnTouchCancel(GET_POINTERID_WPARAM(static_cast<WPARAM>(wParam)));
            return -1;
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
            EndGestures();  // a wheel run or touch contacts: no message will end them now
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

// The X11 child window: an XImage over the frame buffer, XPutImage for the dirty rectangles,
// and the X connection's descriptor watched by the host's run loop.
#include "framework/graphics/IGraphicsLinux.h"

#include "framework/graphics/X11Present.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <mutex>

namespace duvant {

namespace {

// Xlib's default error handler ends the process. An error on one of the editor's own
// connections (a parent the host destroyed before closing the editor, a parent id that was
// never valid) must not end the host, so while an editor connection is open this handler
// swallows those and passes every other error to the handler it replaced.
struct OwnConnection {
    std::atomic<Display*> display{nullptr};
    std::atomic<int> errors{0};
};
constexpr int kMaxOwnConnections = 64;
OwnConnection gOwnConnections[kMaxOwnConnections];
std::mutex gHandlerMutex;  // open and close, UI threads only
int gOpenConnections = 0;
XErrorHandler gPreviousHandler = nullptr;

int OnXError(Display* d, XErrorEvent* e) {
    for (OwnConnection& c : gOwnConnections) {
        if (c.display.load(std::memory_order_acquire) == d) {
            c.errors.fetch_add(1, std::memory_order_relaxed);
            return 0;
        }
    }
    return gPreviousHandler != nullptr ? gPreviousHandler(d, e) : 0;
}

OwnConnection* Adopt(Display* d) {
    std::lock_guard<std::mutex> lock(gHandlerMutex);
    OwnConnection* slot = nullptr;
    for (OwnConnection& c : gOwnConnections) {
        if (c.display.load(std::memory_order_relaxed) == nullptr) {
            slot = &c;
            break;
        }
    }
    if (slot == nullptr) return nullptr;
    slot->errors.store(0, std::memory_order_relaxed);
    slot->display.store(d, std::memory_order_release);
    if (gOpenConnections++ == 0) gPreviousHandler = XSetErrorHandler(OnXError);
    return slot;
}

void Release(OwnConnection* slot) {
    if (slot == nullptr) return;
    std::lock_guard<std::mutex> lock(gHandlerMutex);
    slot->display.store(nullptr, std::memory_order_release);
    if (--gOpenConnections == 0) {
        // Put the old handler back unless the host has installed one of its own since.
        const XErrorHandler current = XSetErrorHandler(gPreviousHandler);
        if (current != OnXError) XSetErrorHandler(current);
    }
}

}  // namespace

struct IGraphicsLinux::X11 {
    Display* display = nullptr;
    Window window = 0;
    GC gc = nullptr;
    XImage* image = nullptr;
    Visual* visual = nullptr;
    int depth = 0;
    Colormap colormap = 0;
    IEventLoop* loop = nullptr;
    OwnConnection* own = nullptr;  // errors on this connection stay with us
    // X has no double click: the last left press that could start one.
    bool pressArmed = false;
    Time pressTime = 0;
    int pressX = 0, pressY = 0;

    // Whether a left press at (x, y) is the second of a double click: within kDoubleClickMs
    // and kDoubleClickPixels of a single press. The third press of three starts afresh.
    bool IsDoubleClick(Time time, int x, int y) {
        const bool dbl = pressArmed && static_cast<uint32_t>(time - pressTime) <= kDoubleClickMs &&
                         std::abs(x - pressX) <= kDoubleClickPixels && std::abs(y - pressY) <= kDoubleClickPixels;
        pressArmed = !dbl;
        pressTime = time;
        pressX = x;
        pressY = y;
        return dbl;
    }
    static constexpr uint32_t kDoubleClickMs = 400;  // server times are 32 bits and wrap
    static constexpr int kDoubleClickPixels = 4;
    X11Present present;
    VblankPacer pacer{60};
    EFramePacing pacing = EFramePacing::Off;
    bool requested = false;  // a notification is on its way
    int64_t requestedNs = 0;

    void MakeImage(FrameBuffer& fb) {
        DropImage();
        if (fb.Width() <= 0 || fb.Height() <= 0) return;
        image = XCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, 0,
                             reinterpret_cast<char*>(fb.Data()), static_cast<unsigned>(fb.Width()),
                             static_cast<unsigned>(fb.Height()), 32, fb.Width() * 4);
    }
    void DropImage() {
        if (image == nullptr) return;
        image->data = nullptr;  // the frame buffer is ours, not Xlib's to free
        XDestroyImage(image);
        image = nullptr;
    }
};

namespace {

int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A notification asked for this long ago and never answered is asked for again (a request the
// server dropped must not leave the panel on the watchdog for good).
constexpr int64_t kLostRequestNs = 1'000'000'000;

IMouseMod ModOf(unsigned int state, bool left) {
    IMouseMod mod;
    mod.L = left;
    mod.S = (state & ShiftMask) != 0;
    mod.C = (state & ControlMask) != 0;
    mod.A = (state & Mod1Mask) != 0;
    return mod;
}

}  // namespace

IGraphicsLinux::IGraphicsLinux(IGEditorDelegate& delegate, int width, int height, int fps, float scale)
    : IGraphics(delegate, width, height, fps, scale), mX(std::make_unique<X11>()) {}

IGraphicsLinux::~IGraphicsLinux() { IGraphicsLinux::CloseWindow(); }

unsigned long IGraphicsLinux::WindowId() const { return mX->window; }

EFramePacing IGraphicsLinux::FramePacing() const { return mX->pacing; }

bool IGraphicsLinux::OpenWindow(void* parent, IEventLoop* loop) {
    if (parent == nullptr) return IGraphics::OpenWindow(parent, loop);
    if (mX->display != nullptr) return true;
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) return false;
    OwnConnection* own = Adopt(d);
    if (own == nullptr) {  // far more editors open than any session has: refuse this one
        XCloseDisplay(d);
        return false;
    }
    const Window parentWindow = static_cast<Window>(reinterpret_cast<uintptr_t>(parent));
    // The visual and colormap must belong to the parent's screen, which need not be the
    // default one; a parent that does not exist fails here (its error stays with us).
    XWindowAttributes parentAttrs{};
    XVisualInfo info{};
    const bool parentOk = XGetWindowAttributes(d, parentWindow, &parentAttrs) != 0 && parentAttrs.screen != nullptr;
    const int screen = parentOk ? XScreenNumberOfScreen(parentAttrs.screen) : 0;
    // A 24-bit TrueColor visual takes the frame buffer's 0x00RRGGBB words as they are.
    if (!parentOk || !XMatchVisualInfo(d, screen, 24, TrueColor, &info)) {
        XCloseDisplay(d);
        Release(own);
        return false;
    }
    mX->display = d;
    mX->own = own;
    mX->visual = info.visual;
    mX->depth = info.depth;
    XSetWindowAttributes attrs{};
    attrs.background_pixel = BlackPixel(d, screen);
    attrs.border_pixel = 0;
    attrs.colormap = mX->colormap = XCreateColormap(d, parentWindow, info.visual, AllocNone);
    attrs.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                       LeaveWindowMask | StructureNotifyMask;
    mX->window = XCreateWindow(d, parentWindow, 0, 0, static_cast<unsigned>(WindowWidth()),
                               static_cast<unsigned>(WindowHeight()), 0, info.depth, InputOutput, info.visual,
                               CWBackPixel | CWBorderPixel | CWColormap | CWEventMask, &attrs);
    // XEmbed: version 0, mapped.
    const Atom xembed = XInternAtom(d, "_XEMBED_INFO", False);
    const long embedInfo[2] = {0, 1};
    XChangeProperty(d, mX->window, xembed, xembed, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(embedInfo), 2);
    mX->gc = XCreateGC(d, mX->window, 0, nullptr);
    mX->MakeImage(GetFrameBuffer());
    XMapWindow(d, mX->window);
    XSync(d, False);
    if (own->errors.load(std::memory_order_relaxed) != 0) {  // no such parent
        CloseWindow();
        return false;
    }
    SetWindowOpen(true);

    mX->loop = loop;
    if (loop != nullptr) {
        // The notifications arrive on the connection: without its watch they would wait for
        // the watchdog, so the timer paces the frames then.
        const bool watched = loop->WatchFd(ConnectionNumber(d), [this] { ProcessEvents(); });
        if (watched && vblankPacing && mX->present.Start(d, mX->window)) {
            mX->pacing = EFramePacing::Vblank;
            mX->pacer = VblankPacer(FPS());
            RequestVblank(NowNs());
            XFlush(d);
            loop->StartTimer(VblankPacer::kWatchdogMs, [this] { OnWatchdog(); });
        } else {
            StartFrameTimer();
        }
    }
    return true;
}

void IGraphicsLinux::StartFrameTimer() {
    mX->present.Stop();
    const bool ticking = mX->loop->StartTimer(FPS() > 0 ? 1000 / FPS() : 16, [this] {
        // An event may have the host close the editor (its menu): then there is no frame.
        const std::weak_ptr<void> alive = LifetimeToken();
        ProcessEvents();
        if (!alive.expired()) OnFrame();
    });
    mX->pacing = ticking ? EFramePacing::Timer : EFramePacing::Off;
}

void IGraphicsLinux::RequestVblank(int64_t nowNs) {
    mX->present.RequestNext();
    mX->requested = true;
    mX->requestedNs = nowNs;
}

void IGraphicsLinux::OnVblank() {
    if (mX->pacing != EFramePacing::Vblank) return;
    const int64_t now = NowNs();
    mX->requested = false;
    switch (mX->pacer.OnVblank(now)) {
        case VblankPacer::Verdict::Frame:
            RequestVblank(now);
            OnFrame();
            break;
        case VblankPacer::Verdict::Skip:
            RequestVblank(now);
            break;
        case VblankPacer::Verdict::Broken:
            // Notifications that come at once would keep the host's loop and the server busy.
            StartFrameTimer();
            break;
    }
}

void IGraphicsLinux::OnWatchdog() {
    const std::weak_ptr<void> alive = LifetimeToken();
    ProcessEvents();
    if (alive.expired()) return;
    if (mX->pacing != EFramePacing::Vblank || mX->display == nullptr) return;
    const int64_t now = NowNs();
    if (!mX->pacer.Stale(now)) return;
    // Quiet notifications (window unmapped, screen off): the frames go on at this slow rate.
    mX->pacer.FrameRanAt(now);
    if (!mX->requested || now - mX->requestedNs > kLostRequestNs) RequestVblank(now);
    OnFrame();
    XFlush(mX->display);
}

void IGraphicsLinux::CloseWindow() {
    if (mX->loop != nullptr) mX->loop->Stop();
    mX->loop = nullptr;
    mX->present.Stop();
    mX->pacing = EFramePacing::Off;
    if (mX->display == nullptr) return;
    mX->DropImage();
    if (mX->gc != nullptr) XFreeGC(mX->display, mX->gc);
    if (mX->window != 0) XDestroyWindow(mX->display, mX->window);
    if (mX->colormap != 0) XFreeColormap(mX->display, mX->colormap);
    XSync(mX->display, False);
    XCloseDisplay(mX->display);
    Release(mX->own);
    *mX = X11{};
    SetWindowOpen(false);
}

void IGraphicsLinux::ProcessEvents() {
    Display* d = mX->display;
    if (d == nullptr) return;
    const std::weak_ptr<void> alive = LifetimeToken();
    bool vblank = false;
    while (XPending(d) > 0) {
        XEvent e;
        XNextEvent(d, &e);
        if (mX->present.IsNotification(e)) {
            vblank = true;
            continue;
        }
        if (e.xany.window != mX->window) continue;
        // Nothing may unwind into the host's run loop: an event that throws counts as handled.
        try {
            switch (e.type) {
                case Expose:
                    if (mX->image != nullptr)
                        PlatformShow({PixelRect{e.xexpose.x, e.xexpose.y, e.xexpose.x + e.xexpose.width,
                                                e.xexpose.y + e.xexpose.height}});
                    break;
                case ButtonPress: {
                    const XButtonEvent& b = e.xbutton;
                    const IMouseMod mod = ModOf(b.state, b.button == Button1);
                    if (b.button == Button1) {
                        if (mX->IsDoubleClick(b.time, b.x, b.y)) OnMouseDblClickPx(b.x, b.y, mod);
                        else OnMouseDownPx(b.x, b.y, mod);
                    } else if (b.button == Button3) {
                        OnContextMenuPx(b.x, b.y);  // the host's menu may close the editor
                    } else if (b.button == Button4 || b.button == Button5) {
                        // One press per notch; 6 and 7 are the horizontal wheel, left alone.
                        OnMouseWheelPx(b.x, b.y, mod, b.button == Button4 ? 1.f : -1.f);
                    }
                    break;
                }
                case ButtonRelease:
                    if (e.xbutton.button == Button1) OnMouseUpPx(e.xbutton.x, e.xbutton.y, ModOf(e.xbutton.state, true));
                    break;
                case MotionNotify:
                    if (e.xmotion.state & Button1Mask)
                        OnMouseDragPx(e.xmotion.x, e.xmotion.y, ModOf(e.xmotion.state, true));
                    else
                        OnMouseOverPx(e.xmotion.x, e.xmotion.y, ModOf(e.xmotion.state, false));
                    break;
                case LeaveNotify:
                    OnMouseOut();
                    break;
                default:
                    break;
            }
        } catch (...) {
        }
        if (alive.expired()) return;
    }
    if (!vblank) return;
    OnVblank();
    if (alive.expired()) return;
    // What came while the frame ran: no descriptor may tell the loop, it is read already.
    if (mX->display == d && XEventsQueued(d, QueuedAfterFlush) > 0) ProcessEvents();
}

void IGraphicsLinux::PlatformShow(const std::vector<PixelRect>& rects) {
    if (mX->display == nullptr || mX->image == nullptr) return;
    const FrameBuffer& fb = GetFrameBuffer();
    for (const PixelRect& r : rects) {
        const int l = std::max(0, r.L), t = std::max(0, r.T);
        const int w = std::min(fb.Width(), r.R) - l, h = std::min(fb.Height(), r.B) - t;
        if (w > 0 && h > 0)
            XPutImage(mX->display, mX->window, mX->gc, mX->image, l, t, l, t, static_cast<unsigned>(w),
                      static_cast<unsigned>(h));
    }
    XFlush(mX->display);
}

void IGraphicsLinux::PlatformResize() {
    if (mX->display == nullptr) return;
    XResizeWindow(mX->display, mX->window, static_cast<unsigned>(WindowWidth()), static_cast<unsigned>(WindowHeight()));
    mX->MakeImage(GetFrameBuffer());
    XFlush(mX->display);
}

}  // namespace duvant

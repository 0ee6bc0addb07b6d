// Vst3View: the adapter first, the raw function tables after it.
#include "framework/vst3/Vst3View.h"

#include "framework/vst3/IPlugVST3.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace duvant {

using namespace vst3;

namespace {

// The graphics factory builds at scale 1, so the editor scales from 0.5 to 2.
constexpr float kMinScale = 0.5f;
constexpr float kMaxScale = 2.0f;
// Content scales a host may set: beyond these the window would be unusable or its frame
// buffer absurdly large (8 x 2 x the panel is already 16000 pixels wide).
constexpr float kMinContentScale = 0.25f;
constexpr float kMaxContentScale = 4.0f;

#ifdef _WIN32
constexpr const char* kOurPlatform = kPlatformTypeHWND;
#else
constexpr const char* kOurPlatform = kPlatformTypeX11EmbedWindowID;
#endif

template <class Interface>
Vst3View* Self(Interface* face) {
    return OwnerOf<Vst3View>(face);
}

}  // namespace

// Vst3RunLoopEvents

Vst3RunLoopEvents::~Vst3RunLoopEvents() {
    Stop();
    SetLoop(nullptr);
}

void Vst3RunLoopEvents::SetLoop(IRunLoop* loop) {
    if (loop == mLoop) return;
    Unregister();
    if (loop != nullptr) loop->vtbl->addRef(loop);
    if (mLoop != nullptr) mLoop->vtbl->release(mLoop);
    mLoop = loop;
    Register();
}

void Vst3RunLoopEvents::Register() {
    if (mLoop == nullptr) return;
    if (mWantFd && !mWatching) mWatching = mLoop->vtbl->registerEventHandler(mLoop, &mEvent.iface, mFd) == kResultOk;
    if (mWantTimer && !mTicking)
        mTicking = mLoop->vtbl->registerTimer(mLoop, &mTimer.iface, static_cast<uint64>(std::max(1, mIntervalMs))) ==
                   kResultOk;
}

void Vst3RunLoopEvents::Unregister() {
    if (mLoop == nullptr) return;
    if (mWatching) mLoop->vtbl->unregisterEventHandler(mLoop, &mEvent.iface);
    if (mTicking) mLoop->vtbl->unregisterTimer(mLoop, &mTimer.iface);
    mWatching = mTicking = false;
}

bool Vst3RunLoopEvents::WatchFd(int fd, std::function<void()> onReadable) {
    if (mWantFd) return false;
    mOnReadable = std::move(onReadable);
    mFd = fd;
    mWantFd = true;
    Register();
    return mLoop == nullptr || mWatching;
}

bool Vst3RunLoopEvents::StartTimer(int intervalMs, std::function<void()> onTick) {
    if (mTicking) {
        mLoop->vtbl->unregisterTimer(mLoop, &mTimer.iface);
        mTicking = false;
    }
    mOnTick = std::move(onTick);
    mIntervalMs = intervalMs;
    mWantTimer = true;
    Register();
    return mLoop == nullptr || mTicking;
}

void Vst3RunLoopEvents::Stop() {
    Unregister();
    mWantFd = mWantTimer = false;
    mOnReadable = nullptr;
    mOnTick = nullptr;
}

// The handlers live as long as their owner, which unregisters them first; the host's
// references are counted by the host alone.
const IEventHandlerVtbl Vst3RunLoopEvents::kEventTable = {
    [](IEventHandler* self, const char* iid, void** obj) -> tresult {
        if (obj == nullptr) return kInvalidArgument;
        *obj = SameUid(iid, kFUnknownIid) || SameUid(iid, kIEventHandlerIid) ? self : nullptr;
        return *obj ? kResultOk : kNoInterface;
    },
    [](IEventHandler*) -> uint32 { return 1; },
    [](IEventHandler*) -> uint32 { return 1; },
    [](IEventHandler* self, int) {
        // A copy: the callback may stop or replace the one it runs from.
        const std::function<void()> onReadable = OwnerOf<Vst3RunLoopEvents>(self)->mOnReadable;
        if (onReadable) onReadable();
    },
};

const ITimerHandlerVtbl Vst3RunLoopEvents::kTimerTable = {
    [](ITimerHandler* self, const char* iid, void** obj) -> tresult {
        if (obj == nullptr) return kInvalidArgument;
        *obj = SameUid(iid, kFUnknownIid) || SameUid(iid, kITimerHandlerIid) ? self : nullptr;
        return *obj ? kResultOk : kNoInterface;
    },
    [](ITimerHandler*) -> uint32 { return 1; },
    [](ITimerHandler*) -> uint32 { return 1; },
    [](ITimerHandler* self) {
        const std::function<void()> onTick = OwnerOf<Vst3RunLoopEvents>(self)->mOnTick;
        if (onTick) onTick();
    },
};

// Vst3View

Vst3View::Vst3View(IPlugVST3& owner)
    : mView{{&kViewTable}, this},
      mScale{{&kScaleTable}, this},
      mOwner(owner),
      mEvents(std::make_unique<Vst3RunLoopEvents>()) {
    mOwner.AddRef();
}

Vst3View::~Vst3View() {
    Removed();
    SetFrame(nullptr);
    mOwner.Release();
}

tresult Vst3View::QueryInterface(const char* iid, void** obj) {
    void* answer = nullptr;
    if (SameUid(iid, kFUnknownIid) || SameUid(iid, kIPlugViewIid)) answer = &mView;
    else if (SameUid(iid, kIPlugViewContentScaleSupportIid)) answer = &mScale;
    *obj = answer;
    if (answer == nullptr) return kNoInterface;
    AddRef();
    return kResultOk;
}

uint32 Vst3View::AddRef() { return mRefCount.fetch_add(1, std::memory_order_relaxed) + 1; }

uint32 Vst3View::Release() {
    const uint32 left = mRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
}

tresult Vst3View::IsPlatformTypeSupported(FIDString type) const {
    return type != nullptr && std::strcmp(type, kOurPlatform) == 0 ? kResultTrue : kResultFalse;
}

tresult Vst3View::Attached(void* parent, FIDString type) {
    if (mAttached) return kResultFalse;
    if (IsPlatformTypeSupported(type) != kResultTrue || parent == nullptr) return kInvalidArgument;
    if (!mOwner.AttachView(this)) return kResultFalse;  // another view shows the editor
    IGEditorDelegate& delegate = mOwner.Plugin();
    IGraphics* g = nullptr;
    try {
        g = delegate.OpenWindow(parent, mEvents.get());
        if (g != nullptr && mContentScale != 1.0f) g->SetScreenScale(mContentScale);
    } catch (...) {
        // A half-built editor must not stay behind, nor this view's claim on the plug-in:
        // the view may die unattached and leave the plug-in pointing at it.
        g = nullptr;
        delegate.CloseWindow();
    }
    if (g == nullptr) {
        mOwner.DetachView(this);
        return kResultFalse;
    }
    mAttached = true;
    mAsked.reset();
    return kResultOk;
}

tresult Vst3View::Removed() {
    if (!mAttached) return kResultOk;
    mAttached = false;
    mAsked.reset();
    mOwner.Plugin().CloseWindow();
    mOwner.DetachView(this);
    return kResultOk;
}

void Vst3View::PixelSize(int& w, int& h) const {
    IGEditorDelegate& delegate = mOwner.Plugin();
    if (mAttached && delegate.GetUI() != nullptr) {
        w = delegate.GetUI()->WindowWidth();
        h = delegate.GetUI()->WindowHeight();
        return;
    }
    // Not open: the size the next opening will have.
    int pw = delegate.GetSavedWidth(), ph = delegate.GetSavedHeight();
    float s = delegate.GetSavedScale();
    if (pw == 0 || ph == 0 || s == 0.0f) {
        pw = mOwner.Plugin().GetEditorWidth();
        ph = mOwner.Plugin().GetEditorHeight();
        s = 1.0f;
    }
    int minW = 0, maxW = 0, minH = 0, maxH = 0;
    delegate.GetEditorSizeLimits(minW, maxW, minH, maxH);
    pw = std::clamp(pw, minW, maxW);
    ph = std::clamp(ph, minH, maxH);
    s = std::isfinite(s) ? std::clamp(s, kMinScale, kMaxScale) : 1.0f;
    w = static_cast<int>(std::lround(pw * s * mContentScale));
    h = static_cast<int>(std::lround(ph * s * mContentScale));
}

tresult Vst3View::GetSize(ViewRect& size) const {
    int w = 0, h = 0;
    PixelSize(w, h);
    size.left = size.top = 0;
    size.right = w;
    size.bottom = h;
    return kResultOk;
}

tresult Vst3View::CheckSizeConstraint(ViewRect& rect) const {
    // Only whole-panel scales exist: keep the panel's shape, the width decides. In 64 bits, as a
    // host's rectangle may span the whole int32 range.
    const int pw = mOwner.Plugin().GetEditorWidth(), ph = mOwner.Plugin().GetEditorHeight();
    const float unit = static_cast<float>(pw) * mContentScale;
    const int64_t asked = static_cast<int64_t>(rect.right) - rect.left;
    float s = unit > 0 ? static_cast<float>(asked) / unit : 1.0f;
    s = std::isfinite(s) ? std::clamp(s, kMinScale, kMaxScale) : 1.0f;
    const int32 w = static_cast<int32>(std::lround(pw * s * mContentScale));
    const int32 h = static_cast<int32>(std::lround(ph * s * mContentScale));
    rect.left = std::min(rect.left, std::numeric_limits<int32>::max() - w);
    rect.top = std::min(rect.top, std::numeric_limits<int32>::max() - h);
    rect.right = rect.left + w;
    rect.bottom = rect.top + h;
    return kResultTrue;
}

tresult Vst3View::OnSize(const ViewRect& size) {
    IGraphics* g = mAttached ? mOwner.Plugin().GetUI() : nullptr;
    if (g == nullptr) return kResultOk;
    const int64_t w = static_cast<int64_t>(size.right) - size.left;
    const int64_t h = static_cast<int64_t>(size.bottom) - size.top;
    // An empty rectangle is a hidden or minimised host window, not a size to take (and keep
    // in the state).
    if (w <= 0 || h <= 0) return kResultOk;
    // The host sizes its window for the content scale it set last; the panel follows now.
    g->SetScreenScale(mContentScale);
    if (mAsked && w == mAsked->windowWidth && h == mAsked->windowHeight && mAsked->contentScale == mContentScale) {
        const Asked asked = *mAsked;
        mAsked.reset();
        g->Resize(asked.width, asked.height, asked.scale);
        return kResultOk;
    }
    if (w == g->WindowWidth() && h == g->WindowHeight()) return kResultOk;
    ViewRect r = size;
    CheckSizeConstraint(r);
    g->Resize(g->Width(), g->Height(), static_cast<float>(r.right - r.left) / (g->Width() * mContentScale));
    return kResultOk;
}

tresult Vst3View::SetFrame(IPlugFrame* frame) {
    if (frame != nullptr) frame->vtbl->addRef(frame);
    if (mFrame != nullptr) mFrame->vtbl->release(mFrame);
    mFrame = frame;
    // The frame's run loop drives the window and, while the view lives, the restart timer. The
    // window's handlers follow it whenever it comes: before attached, after, or replaced, and
    // stop when it is cleared.
    IRunLoop* loop = Query<IRunLoop>(frame, kIRunLoopIid);
    mEvents->SetLoop(loop);
    mOwner.SetFrameRunLoop(this, loop);
    if (loop != nullptr) loop->vtbl->release(loop);
    return kResultOk;
}

tresult Vst3View::CanResize() const {
    return mOwner.Plugin().GetHostResizeEnabled() ? kResultTrue : kResultFalse;
}

tresult Vst3View::SetContentScaleFactor(float factor) {
    if (!(factor > 0.0f) || !std::isfinite(factor)) return kInvalidArgument;
    factor = std::clamp(factor, kMinContentScale, kMaxContentScale);
    if (factor == mContentScale) return kResultTrue;
    mContentScale = factor;
    IGraphics* g = mAttached ? mOwner.Plugin().GetUI() : nullptr;
    if (g == nullptr) return kResultTrue;  // getSize answers the new size from now on
    if (mFrame == nullptr) {
        g->SetScreenScale(factor);  // nobody to ask: the window follows at once
        return kResultTrue;
    }
    // Drawn at the new scale only in a window sized for it: the host sizes it, then onSize.
    AskFrame(g->Width(), g->Height(), g->GetDrawScale());
    return kResultTrue;
}

bool Vst3View::RequestSizeFromEditor(int width, int height, float scale) {
    if (!mAttached || mFrame == nullptr) return false;
    AskFrame(width, height, scale);
    return true;
}

void Vst3View::AskFrame(int width, int height, float scale) {
    // As the graphics object rounds its window size, so that the host's answer matches.
    const float total = scale * mContentScale;
    const int32 w = static_cast<int32>(std::lround(width * total));
    const int32 h = static_cast<int32>(std::lround(height * total));
    if (mAsked) {
        if (w == mAsked->windowWidth && h == mAsked->windowHeight && mAsked->contentScale == mContentScale) return;
    } else if (IGraphics* g = mOwner.Plugin().GetUI();
               g != nullptr && w == g->WindowWidth() && h == g->WindowHeight() && g->GetScreenScale() == mContentScale) {
        return;
    }
    mAsked = Asked{w, h, width, height, scale, mContentScale};
    ViewRect r{0, 0, w, h};
    IPlugFrame* frame = mFrame;
    // The host may drop the view or its frame from inside its answer.
    AddRef();
    frame->vtbl->addRef(frame);
    if (frame->vtbl->resizeView(frame, &mView.iface, &r) != kResultOk) mAsked.reset();  // refused: nothing comes
    frame->vtbl->release(frame);
    Release();
}

// Raw function tables.

const IPlugViewVtbl Vst3View::kViewTable = {
    [](IPlugView* self, const char* iid, void** obj) -> tresult {
        if (obj == nullptr) return kInvalidArgument;
        if (iid == nullptr) {
            *obj = nullptr;
            return kInvalidArgument;
        }
        return Self(self)->QueryInterface(iid, obj);
    },
    [](IPlugView* self) { return Self(self)->AddRef(); },
    [](IPlugView* self) { return Self(self)->Release(); },
    [](IPlugView* self, FIDString type) { return Self(self)->IsPlatformTypeSupported(type); },
    [](IPlugView* self, void* parent, FIDString type) -> tresult {
        try {
            return Self(self)->Attached(parent, type);
        } catch (...) {
            return kResultFalse;
        }
    },
    [](IPlugView* self) -> tresult {
        try {
            return Self(self)->Removed();
        } catch (...) {
            return kResultFalse;
        }
    },
    [](IPlugView*, float) { return kResultFalse; },
    [](IPlugView*, char16, int16, int16) { return kResultFalse; },  // no keys of ours
    [](IPlugView*, char16, int16, int16) { return kResultFalse; },
    [](IPlugView* self, ViewRect* size) {
        if (size == nullptr) return kInvalidArgument;
        return Self(self)->GetSize(*size);
    },
    [](IPlugView* self, ViewRect* size) -> tresult {
        if (size == nullptr) return kInvalidArgument;
        try {
            return Self(self)->OnSize(*size);
        } catch (...) {
            return kResultFalse;
        }
    },
    [](IPlugView*, TBool) { return kResultOk; },
    [](IPlugView* self, IPlugFrame* frame) { return Self(self)->SetFrame(frame); },
    [](IPlugView* self) { return Self(self)->CanResize(); },
    [](IPlugView* self, ViewRect* rect) {
        if (rect == nullptr) return kInvalidArgument;
        return Self(self)->CheckSizeConstraint(*rect);
    },
};

const IPlugViewContentScaleSupportVtbl Vst3View::kScaleTable = {
    [](IPlugViewContentScaleSupport* self, const char* iid, void** obj) -> tresult {
        if (obj == nullptr || iid == nullptr) return kInvalidArgument;
        return Self(self)->QueryInterface(iid, obj);
    },
    [](IPlugViewContentScaleSupport* self) { return Self(self)->AddRef(); },
    [](IPlugViewContentScaleSupport* self) { return Self(self)->Release(); },
    [](IPlugViewContentScaleSupport* self, float factor) -> tresult {
        try {
            return Self(self)->SetContentScaleFactor(factor);
        } catch (...) {
            return kResultFalse;
        }
    },
};

}  // namespace duvant

// Vst3View: the editor's IPlugView. Cheap until attached: the graphics object and window
// exist only between attached and removed. It holds a reference to its IPlugVST3.
#pragma once

#include "framework/graphics/IGraphics.h"
#include "framework/vst3/abi/Vst3Interfaces.h"

#include <atomic>
#include <functional>
#include <optional>

namespace duvant {

class IPlugVST3;

// The host's run loop as the graphics layer's event loop: one descriptor and one timer. The
// host's loop may come, change or go while the editor is open (a frame set after attached,
// replaced or cleared): what the editor asked for moves to the new loop, and nothing is called
// while there is none.
class Vst3RunLoopEvents final : public IEventLoop {
public:
    Vst3RunLoopEvents() : mEvent{{&kEventTable}, this}, mTimer{{&kTimerTable}, this} {}
    ~Vst3RunLoopEvents() override;
    Vst3RunLoopEvents(const Vst3RunLoopEvents&) = delete;
    Vst3RunLoopEvents& operator=(const Vst3RunLoopEvents&) = delete;

    // [UI thread] the loop the handlers run on from now on, or none; takes a reference.
    void SetLoop(vst3::IRunLoop* loop);
    // True when registered, or kept until a loop comes; false when the loop refuses it.
    bool WatchFd(int fd, std::function<void()> onReadable) override;
    bool StartTimer(int intervalMs, std::function<void()> onTick) override;
    void Stop() override;

private:
    void Register();
    void Unregister();

    static const vst3::IEventHandlerVtbl kEventTable;
    static const vst3::ITimerHandlerVtbl kTimerTable;
    vst3::Face<vst3::IEventHandler, Vst3RunLoopEvents> mEvent;
    vst3::Face<vst3::ITimerHandler, Vst3RunLoopEvents> mTimer;
    vst3::IRunLoop* mLoop = nullptr;
    std::function<void()> mOnReadable, mOnTick;
    int mFd = -1;
    int mIntervalMs = 0;
    bool mWantFd = false, mWantTimer = false;  // asked for by the editor
    bool mWatching = false, mTicking = false;  // registered with mLoop
};

class Vst3View {
public:
    explicit Vst3View(IPlugVST3& owner);
    Vst3View(const Vst3View&) = delete;
    Vst3View& operator=(const Vst3View&) = delete;

    vst3::IPlugView* View() { return &mView.iface; }

    vst3::tresult QueryInterface(const char* iid, void** obj);
    vst3::uint32 AddRef();
    vst3::uint32 Release();

    // [UI thread]
    vst3::tresult IsPlatformTypeSupported(vst3::FIDString type) const;
    vst3::tresult Attached(void* parent, vst3::FIDString type);
    vst3::tresult Removed();
    vst3::tresult GetSize(vst3::ViewRect& size) const;
    vst3::tresult OnSize(const vst3::ViewRect& size);
    vst3::tresult SetFrame(vst3::IPlugFrame* frame);
    vst3::tresult CanResize() const;
    vst3::tresult CheckSizeConstraint(vst3::ViewRect& rect) const;
    vst3::tresult SetContentScaleFactor(float factor);

    // [UI thread] the editor wants panel size width x height at draw scale `scale` (corner
    // resizer, restored state). With a frame, asks the host (resizeView) and returns true: the
    // window changes only when the host calls onSize, within resizeView or later. Without a
    // frame returns false, and the editor resizes itself.
    bool RequestSizeFromEditor(int width, int height, float scale);

private:
    // A size asked of the host and not yet set by it: onSize with this rectangle (at this
    // content scale) takes the panel size and draw scale exactly as the editor asked.
    struct Asked {
        vst3::int32 windowWidth, windowHeight;
        int width, height;
        float scale, contentScale;
    };

    ~Vst3View();
    // Window size in pixels for panel size w x h at draw scale s.
    void PixelSize(int& w, int& h) const;
    // resizeView for panel size width x height at draw scale `scale` and the current content
    // scale; a request already on its way or the size the window has is not asked again.
    void AskFrame(int width, int height, float scale);

    static const vst3::IPlugViewVtbl kViewTable;
    static const vst3::IPlugViewContentScaleSupportVtbl kScaleTable;
    vst3::Face<vst3::IPlugView, Vst3View> mView;
    vst3::Face<vst3::IPlugViewContentScaleSupport, Vst3View> mScale;
    std::atomic<vst3::uint32> mRefCount{1};
    IPlugVST3& mOwner;
    vst3::IPlugFrame* mFrame = nullptr;
    std::unique_ptr<Vst3RunLoopEvents> mEvents;
    float mContentScale = 1.0f;
    bool mAttached = false;
    std::optional<Asked> mAsked;
};

}  // namespace duvant

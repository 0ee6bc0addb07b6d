// IGraphics: the editor's graphics object. It owns the control list, the frame buffer, the
// loaded bitmaps and fonts, and runs the per-frame pass; a platform class adds the window.
// Everything here runs on the UI thread. Only the delegate's atomics cross threads.
#pragma once

#include "framework/graphics/Bitmap.h"
#include "framework/graphics/DrawSurface.h"
#include "framework/graphics/IControl.h"
#include "framework/graphics/IGraphicsStructs.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace duvant {

class IGEditorDelegate;

// How a platform window gets called back on the host's UI thread (Linux: the host's run loop).
class IEventLoop {
public:
    virtual ~IEventLoop() = default;
    // Calls onReadable when fd has data; false when the loop refuses it.
    virtual bool WatchFd(int fd, std::function<void()> onReadable) = 0;
    // Calls onTick every intervalMs until Stop; false when the loop refuses it. Called again
    // (also from inside onTick), it replaces the timer: a new interval and callback.
    virtual bool StartTimer(int intervalMs, std::function<void()> onTick) = 0;
    // Drops every watch and timer; the callbacks are not called again.
    virtual void Stop() = 0;
};

class IGraphics {
public:
    // width, height: panel units; fps: the per-frame rate where a timer paces it; scale: the
    // initial draw scale, which also fixes the range scale * 0.5 .. scale * 2.
    IGraphics(IGEditorDelegate& delegate, int width, int height, int fps, float scale);
    virtual ~IGraphics();
    IGraphics(const IGraphics&) = delete;
    IGraphics& operator=(const IGraphics&) = delete;

    // The module whose resources hold the bitmaps and fonts.
    void* moduleHandle = nullptr;
    // The framework looks for the control under the pointer on mouse moves only when set.
    bool mouseOverEnabled = false;
    // Touch input is taken only when set.
    bool multiTouchEnabled = false;
    virtual bool PlatformHasMultiTouch() const { return false; }

    // Layout operations.
    // Appends the control (the list owns it from now on) and returns it.
    IControl* AddControl(std::unique_ptr<IControl> control, int ctrlTag = -1, const char* group = "");
    template <class C>
    C* AddControl(C* control, int ctrlTag = -1, const char* group = "") {
        return static_cast<C*>(AddControl(std::unique_ptr<IControl>(control), ctrlTag, group));
    }
    // An IBitmapControl at (0, 0) bound to no parameter, at the head of the list.
    void AddBackgroundBitmap(const char* name);
    void AddCornerResizer(EUIResizerMode sizeMode, bool layoutOnResize, const IColor& color,
                          const IColor& mouseOverColor, const IColor& dragColor, float size);
    void AddValueBubble(const IText& text = IText{});
    // Loads fileName from the module's TTF resources under fontID; false when it is missing.
    bool RegisterFont(const char* fontID, const char* fileName);
    // A strip for name at targetScale (0: the screen's). An empty strip when nothing is found.
    IBitmap ObtainBitmap(const char* name, int nStates = 1, bool framesAreHorizontal = false, int targetScale = 0);

    // Sets the hidden flag of every control bound to paramIdx and marks it for redraw.
    void HideControlsOfParam(int paramIdx, bool hide);
    // Value from the delegate for every control bound to paramIdx (no action runs).
    void SetControlValueFromDelegate(int paramIdx, double normalized);
    // A user change on `caller`: the other controls of its parameter follow at once.
    void SyncLinkedControls(IControl* caller);
    // Every control takes its parameter's current normalised value.
    void RefreshFromDelegate();
    void ShowBubbleControl(IControl* caller, const std::string& text);

    // The per-frame pass: values waiting in the delegate, then CollectDirtyControls, then the
    // redraw. Returns the pixel rectangles that changed (for the window to show).
    const std::vector<PixelRect>& OnFrame();
    // Runs every control's animation in list order, then gathers the dirty ones' rectangles.
    bool CollectDirtyControls(std::vector<IRECT>& rects);
    void AnimateControl(IControl& control) { control.Animate(); }
    // Repaints the given panel-unit rectangles; returns their pixel rectangles.
    std::vector<PixelRect> Draw(const std::vector<IRECT>& rects);
    void DrawAll();

    // Mouse input in panel units.
    void OnMouseDown(float x, float y, const IMouseMod& mod);
    void OnMouseDrag(float x, float y, const IMouseMod& mod);
    void OnMouseUp(float x, float y, const IMouseMod& mod);
    void OnMouseOver(float x, float y, const IMouseMod& mod);
    void OnMouseOut();
    // The second press of a double click, in place of its OnMouseDown; its release follows.
    void OnMouseDblClick(float x, float y, const IMouseMod& mod);
    // d: notches, positive away from the user. Notches in a quick run form one edit, ended
    // kWheelQuietSeconds after the last one (checked each frame) or when another gesture starts.
    void OnMouseWheel(float x, float y, const IMouseMod& mod, float d);
    // The right button: the host's menu for the parameter of the control under the pointer.
    void OnContextMenu(float x, float y);
    // Touch contacts, taken only while multiTouchEnabled is set. Each contact drives the control
    // it went down on as the mouse would (a drag, a tap); a control held by the mouse or another
    // contact ignores it. A cancelled contact ends its gesture where it is.
    void OnTouchDown(int id, float x, float y);
    void OnTouchMove(int id, float x, float y);
    void OnTouchUp(int id, float x, float y);
    void OnTouchCancel(int id);
    // Ends every gesture in progress (mouse, wheel run, touch): the editor is closing.
    void EndGestures();
    // Seconds on a steady clock, for the wheel's quiet time; tests put their own here.
    std::function<double()> clock;
    static constexpr double kWheelQuietSeconds = 0.5;
    // Pixel coordinates of the window, converted by the current scale.
    void OnMouseDownPx(int x, int y, const IMouseMod& mod) { OnMouseDown(x / TotalScale(), y / TotalScale(), mod); }
    void OnMouseDragPx(int x, int y, const IMouseMod& mod) { OnMouseDrag(x / TotalScale(), y / TotalScale(), mod); }
    void OnMouseUpPx(int x, int y, const IMouseMod& mod) { OnMouseUp(x / TotalScale(), y / TotalScale(), mod); }
    void OnMouseOverPx(int x, int y, const IMouseMod& mod) { OnMouseOver(x / TotalScale(), y / TotalScale(), mod); }
    void OnMouseDblClickPx(int x, int y, const IMouseMod& mod) { OnMouseDblClick(x / TotalScale(), y / TotalScale(), mod); }
    void OnMouseWheelPx(int x, int y, const IMouseMod& mod, float d) { OnMouseWheel(x / TotalScale(), y / TotalScale(), mod, d); }
    void OnContextMenuPx(int x, int y) { OnContextMenu(x / TotalScale(), y / TotalScale()); }
    void OnTouchDownPx(int id, int x, int y) { OnTouchDown(id, x / TotalScale(), y / TotalScale()); }
    void OnTouchMovePx(int id, int x, int y) { OnTouchMove(id, x / TotalScale(), y / TotalScale()); }
    void OnTouchUpPx(int id, int x, int y) { OnTouchUp(id, x / TotalScale(), y / TotalScale()); }
    // Expires when this object is destroyed: input handlers check it after calling the host,
    // which may close the editor from inside its menu.
    std::weak_ptr<void> LifetimeToken() const { return mLifetime; }

    // Size. Resize clamps width and height to the delegate's limits and the scale to its
    // range, reallocates the frame buffer, redraws everything, resizes the window and tells
    // the delegate. Returns whether anything changed.
    bool Resize(int width, int height, float scale);
    // The editor's own wish for a size (corner resizer, restored state). Where a host sizes the
    // window it is asked, and the size arrives through Resize when the host sets it (perhaps
    // within this call, perhaps never); elsewhere Resize at once. The graphics object may be
    // gone when this returns: the host can close the editor from inside its answer.
    void RequestResize(int width, int height, float scale);
    // Content scale of the screen (the host's factor); the window grows with it.
    void SetScreenScale(float scale);
    int Width() const { return mWidth; }
    int Height() const { return mHeight; }
    float GetDrawScale() const { return mDrawScale; }
    float GetScreenScale() const { return mScreenScale; }
    float TotalScale() const { return mDrawScale * mScreenScale; }
    float GetMinScale() const { return mMinScale; }
    float GetMaxScale() const { return mMaxScale; }
    int WindowWidth() const;
    int WindowHeight() const;
    int FPS() const { return mFPS; }
    // Panel units to frame-buffer pixels.
    PixelRect ToPixels(const IRECT& r) const;

    // Drawing for controls (clipped to the rectangle being repainted).
    void DrawBitmap(const IBitmap& bitmap, const IRECT& bounds, int frame, const IBlend* blend = nullptr);
    void FillRoundRect(const IRECT& r, float radius, const IColor& fill, const IColor& outline, float stroke);
    void FillRect(const IColor& color, const IRECT& r);
    void DrawText(const IText& text, const std::string& str, const IRECT& bounds);
    float MeasureText(const IText& text, const std::string& str);

    IGEditorDelegate& GetDelegate() { return mDelegate; }
    int NControls() const { return static_cast<int>(mControls.size()); }
    IControl* GetControl(int idx) { return mControls[static_cast<size_t>(idx)].get(); }
    IBubbleControl* GetBubbleControl() { return mBubble.get(); }
    ICornerResizerControl* GetCornerResizer() { return mResizer.get(); }
    bool LayoutOnResize() const { return mLayoutOnResize; }
    FrameBuffer& GetFrameBuffer() { return mFrameBuffer; }
    const FrameBuffer& GetFrameBuffer() const { return mFrameBuffer; }
    // The control under (x, y) that takes gestures: resizer first, then the list from the top.
    IControl* GetMouseControl(float x, float y);

    // Platform window. The base class has none: it draws off screen only.
    // [UI thread] parent: the host's window (HWND, X11 window id), or null for no window.
    virtual bool OpenWindow(void* parent, IEventLoop* loop);
    virtual void CloseWindow() {}
    bool WindowIsOpen() const { return mWindowOpen; }

protected:
    // The window shows these pixel rectangles of the frame buffer.
    virtual void PlatformShow(const std::vector<PixelRect>& rects) { (void)rects; }
    // The frame buffer changed size; the window follows.
    virtual void PlatformResize() {}
    void SetWindowOpen(bool open) { mWindowOpen = open; }

private:
    struct Contact {
        int id;
        IControl* control;
        float x, y;
    };

    void PollDelegateValues();
    void ReallocateFrameBuffer();
    // A press of the mouse: ends what it held, then captures the free control under (x, y).
    IControl* CapturePress(float x, float y, const IMouseMod& mod);
    void EndWheelGesture();
    // Ends the contact's gesture and forgets it.
    void ReleaseContact(size_t index, float x, float y);
    // The delegate's limits and the scale range.
    void ClampSize(int& width, int& height, float& scale) const;

    IGEditorDelegate& mDelegate;
    int mWidth, mHeight, mFPS;
    float mDrawScale, mMinScale, mMaxScale;
    float mScreenScale = 1.0f;
    std::vector<std::unique_ptr<IControl>> mControls;
    std::unique_ptr<ICornerResizerControl> mResizer;
    std::unique_ptr<IBubbleControl> mBubble;
    bool mLayoutOnResize = false;
    std::map<std::string, std::unique_ptr<Font>> mFonts;
    FrameBuffer mFrameBuffer;
    PixelRect mClip;
    std::vector<PixelRect> mShown;
    std::vector<IRECT> mDirty;
    IRECT mBubbleDrawn;  // where the bubble was last drawn, to be repainted when it moves
    std::vector<uint32_t> mLastPushCount;  // per parameter, the delegate's count last seen
    IControl* mCaptured = nullptr;
    IControl* mMouseOver = nullptr;
    float mLastX = 0, mLastY = 0;
    IControl* mWheelControl = nullptr;  // its wheel edit is open
    double mLastWheelTime = 0.0;
    std::vector<Contact> mContacts;
    std::shared_ptr<int> mLifetime = std::make_shared<int>(0);
    bool mWindowOpen = false;
    bool mAllDirty = true;
};

}  // namespace duvant

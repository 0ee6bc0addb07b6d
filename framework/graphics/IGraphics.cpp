// IGraphics: control list, per-frame pass, drawing and mouse dispatch.
#include "framework/graphics/IGraphics.h"

#include "framework/core/IGEditorDelegate.h"
#include "framework/graphics/Resources.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>

namespace duvant {

// The scale limits are fixed at half and twice the starting scale; the push counters hold one
// entry per editor parameter, none when the count is negative.
IGraphics::IGraphics(IGEditorDelegate& delegate, int width, int height, int fps, float scale)
    : mDelegate(delegate),
      mWidth(width),
      mHeight(height),
      mFPS(fps),
      mDrawScale(scale),
      mMinScale(scale * 0.5f),
      mMaxScale(scale * 2.0f),
      mLastPushCount(static_cast<size_t>(std::max(0, delegate.NParamsForEditor())), 0) {
    // A settable member: the wheel gesture's quiet time is measured through it, in seconds.
    clock = [] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    };
    // Also sets mAllDirty, so the first OnFrame paints the whole panel.
    ReallocateFrameBuffer();
}

IGraphics::~IGraphics() = default;

// Layout operations

IControl* IGraphics::AddControl(std::unique_ptr<IControl> control, int ctrlTag, const char* group) {
    // Controls added later draw over earlier ones and are hit-tested before them.
    control->SetDelegate(mDelegate);
    control->SetGraphics(this);
    control->SetTagAndGroup(ctrlTag, group);
    mControls.push_back(std::move(control));
    return mControls.back().get();
}

void IGraphics::AddBackgroundBitmap(const char* name) {
    auto bg = std::make_unique<IBitmapControl>(0.f, 0.f, ObtainBitmap(name, 1, false, 0), kNoParameter);
    bg->SetDelegate(mDelegate);
    bg->SetGraphics(this);
    // Put at the front, so it draws first, under everything, and is hit-tested last; it keeps the
    // default tag.
    mControls.insert(mControls.begin(), std::move(bg));
}

void IGraphics::AddCornerResizer(EUIResizerMode, bool layoutOnResize, const IColor& color,
                                 const IColor& mouseOverColor, const IColor& dragColor, float size) {
    // Only the scale mode exists here: the panel keeps its size in panel units.
    mResizer = std::make_unique<ICornerResizerControl>(size, color, mouseOverColor, dragColor);
    mResizer->SetDelegate(mDelegate);
    mResizer->SetGraphics(this);
    // Places the square at the current corner straight away.
    mResizer->OnRescale();
    mLayoutOnResize = layoutOnResize;
}

void IGraphics::AddValueBubble(const IText& text) {
    // Kept outside the control list and drawn after everything, the resizer included.
    mBubble = std::make_unique<IBubbleControl>(text);
    mBubble->SetDelegate(mDelegate);
    mBubble->SetGraphics(this);
}

bool IGraphics::RegisterFont(const char* fontID, const char* fileName) {
    std::string name = fileName;
    // The file name is upper-cased before it is looked up as a "TTF" resource.
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    ResourceData res;
    if (!FindModuleResource(moduleHandle, "TTF", name, res)) return false;
    auto font = std::make_unique<Font>();
    // A missing resource or unreadable font leaves any font already under fontID in place; a
    // successful load replaces it.
    if (!font->Load(std::vector<uint8_t>(res.data, res.data + res.size))) return false;
    mFonts[fontID] = std::move(font);
    return true;
}

IBitmap IGraphics::ObtainBitmap(const char* name, int nStates, bool framesAreHorizontal, int targetScale) {
    // With no target scale the bitmap matches the screen scale rounded up: 1.25 loads the 2x art,
    // anything up to 1 the 1x art.
    const int scale = targetScale > 0 ? targetScale : std::max(1, static_cast<int>(std::ceil(mScreenScale)));
    return IBitmap(LoadBitmapResource(moduleHandle, name, scale), nStates, framesAreHorizontal, name);
}

// Values

void IGraphics::HideControlsOfParam(int paramIdx, bool hide) {
    for (auto& c : mControls)
        if (c->GetParamIdx() == paramIdx) c->Hide(hide);
}

void IGraphics::SetControlValueFromDelegate(int paramIdx, double normalized) {
    for (auto& c : mControls)
        if (c->GetParamIdx() == paramIdx) c->SetValueFromDelegate(normalized);
}

void IGraphics::SyncLinkedControls(IControl* caller) {
    // Uses SetValue, not SetValueFromDelegate, so a linked control follows even while captured,
    // and no action runs for it.
    for (auto& c : mControls)
        if (c.get() != caller && c->GetParamIdx() == caller->GetParamIdx()) c->SetValue(caller->GetValue());
}

void IGraphics::RefreshFromDelegate() {
    // Values pushed before now are already in the parameters; only later pushes count.
    for (size_t p = 0; p < mLastPushCount.size(); ++p)
        mLastPushCount[p] = mDelegate.GetEditorParamPushCount(static_cast<int>(p));
    for (auto& c : mControls)
        if (c->GetParamIdx() != kNoParameter) c->SetValueFromDelegate(mDelegate.GetParamNormalizedForEditor(c->GetParamIdx()));
}

void IGraphics::PollDelegateValues() {
    for (size_t p = 0; p < mLastPushCount.size(); ++p) {
        const uint32_t count = mDelegate.GetEditorParamPushCount(static_cast<int>(p));
        // Compared for inequality, so a counter that wraps past its maximum still counts as a new
        // push.
        if (count == mLastPushCount[p]) continue;
        mLastPushCount[p] = count;
        SetControlValueFromDelegate(static_cast<int>(p), mDelegate.GetEditorParamValue(static_cast<int>(p)));
    }
}

void IGraphics::ShowBubbleControl(IControl* caller, const std::string& text) {
    if (mBubble) mBubble->Show(caller, text);
}

// The per-frame pass

const std::vector<PixelRect>& IGraphics::OnFrame() {
    int w = 0, h = 0;
    float s = 0.f;
    // A restored size goes through the host like a corner drag, or the host's window would
    // not follow.
    if (mDelegate.TakePendingEditorSize(w, h, s)) RequestResize(w, h, s);
    // A wheel edit ends once no notch has arrived for kWheelQuietSeconds.
    if (mWheelControl != nullptr && clock() - mLastWheelTime >= kWheelQuietSeconds) EndWheelGesture();
    PollDelegateValues();
    // Ticked before collecting, so the frame on which the bubble hides also repaints where it was.
    if (mBubble) mBubble->Tick();
    mDirty.clear();
    CollectDirtyControls(mDirty);
    // After any reallocation the whole buffer is painted and shown as one rectangle.
    if (mAllDirty) {
        DrawAll();
        mShown.assign(1, mFrameBuffer.Bounds());
    } else {
        mShown = Draw(mDirty);
    }
    // Nothing changed gives an empty list and no call to the platform.
    if (!mShown.empty()) PlatformShow(mShown);
    return mShown;
}

bool IGraphics::CollectDirtyControls(std::vector<IRECT>& rects) {
    // All animations run before any dirty check, and a control with an animation function reports
    // dirty every frame.
    for (auto& c : mControls) AnimateControl(*c);
    for (auto& c : mControls) {
        if (!c->IsDirty()) continue;
        rects.push_back(c->GetRECT());
        c->ClearDirty();
    }
    if (mResizer && mResizer->IsDirty()) {
        rects.push_back(mResizer->GetRECT());
        mResizer->ClearDirty();
    }
    if (mBubble && mBubble->IsDirty()) {
        // The rectangle drawn last time is repainted too, so a bubble that moved or hid leaves
        // nothing behind.
        if (!mBubbleDrawn.Empty()) rects.push_back(mBubbleDrawn);
        if (!mBubble->IsHidden()) rects.push_back(mBubble->GetRECT());
        mBubble->ClearDirty();
    }
    return !rects.empty();
}

std::vector<PixelRect> IGraphics::Draw(const std::vector<IRECT>& rects) {
    // Pixel rectangles one pixel wider (rounding and smoothing reach that far), merged where
    // they overlap so no area is painted twice.
    std::vector<PixelRect> px;
    const PixelRect bounds = mFrameBuffer.Bounds();
    for (const IRECT& r : rects) {
        if (r.Empty()) continue;
        PixelRect p = ToPixels(r);
        p = {std::max(bounds.L, p.L - 1), std::max(bounds.T, p.T - 1), std::min(bounds.R, p.R + 1),
             std::min(bounds.B, p.B + 1)};
        if (!p.Empty()) px.push_back(p);
    }
    // Restarts after every merge, since a grown rectangle can now overlap one already checked;
    // e.g. (10,10,20,20) and (18,18,30,30) become (10,10,30,30), while rectangles that only touch
    // stay apart.
    for (bool merged = true; merged;) {
        merged = false;
        for (size_t i = 0; i < px.size() && !merged; ++i)
            for (size_t j = i + 1; j < px.size() && !merged; ++j) {
                const PixelRect& a = px[i];
                const PixelRect& b = px[j];
                if (a.L < b.R && b.L < a.R && a.T < b.B && b.T < a.B) {
                    px[i] = {std::min(a.L, b.L), std::min(a.T, b.T), std::max(a.R, b.R), std::max(a.B, b.B)};
                    px.erase(px.begin() + static_cast<std::ptrdiff_t>(j));
                    merged = true;
                }
            }
    }
    for (const PixelRect& p : px) {
        // Every drawing call below clips to this rectangle, so controls that reach past it change
        // nothing outside.
        mClip = p;
        // Cleared to black first, then drawn in list order so later controls cover earlier ones.
        mFrameBuffer.Fill(p, COLOR_BLACK, p);
        for (auto& c : mControls) {
            if (c->IsHidden()) continue;
            const PixelRect cp = ToPixels(c->GetRECT());
            // Only controls overlapping the rectangle draw; the resizer and bubble always draw,
            // and the clip limits them.
            if (cp.L < p.R && p.L < cp.R && cp.T < p.B && p.T < cp.B) c->Draw(*this);
        }
        if (mResizer) mResizer->Draw(*this);
        if (mBubble && !mBubble->IsHidden()) mBubble->Draw(*this);
    }
    // Remembered for the next frame's erase in CollectDirtyControls.
    mBubbleDrawn = mBubble && !mBubble->IsHidden() ? mBubble->GetRECT() : IRECT{};
    return px;
}

void IGraphics::DrawAll() {
    mClip = mFrameBuffer.Bounds();
    // Whatever no control covers shows the window's ground.
    mFrameBuffer.Fill(mClip, COLOR_BLACK, mClip);
    for (auto& c : mControls) {
        if (!c->IsHidden()) c->Draw(*this);
        // Hidden controls are cleared too, so none repaints again on the next frame.
        c->ClearDirty();
    }
    if (mResizer) {
        mResizer->Draw(*this);
        mResizer->ClearDirty();
    }
    if (mBubble) {
        if (!mBubble->IsHidden()) mBubble->Draw(*this);
        mBubble->ClearDirty();
    }
    mBubbleDrawn = mBubble && !mBubble->IsHidden() ? mBubble->GetRECT() : IRECT{};
    mAllDirty = false;
}

// Mouse

IControl* IGraphics::GetMouseControl(float x, float y) {
    // The resizer wins over any control under it; then the last-added visible control containing
    // the point decides.
    if (mResizer && mResizer->GetRECT().Contains(x, y)) return mResizer.get();
    for (auto it = mControls.rbegin(); it != mControls.rend(); ++it) {
        IControl* c = it->get();
        if (c->IsHidden() || !c->GetRECT().Contains(x, y)) continue;
        // The topmost control takes the click, even one without gestures (which ignores it).
        return c->IsInteractive() ? c : nullptr;
    }
    return nullptr;
}

IControl* IGraphics::CapturePress(float x, float y, const IMouseMod& mod) {
    // A press still held, such as one whose release never arrived, is released first so its
    // control is not left captured.
    if (mCaptured != nullptr) OnMouseUp(x, y, mod);
    EndWheelGesture();
    IControl* c = GetMouseControl(x, y);
    // Recorded even when nothing is hit, so drag deltas always count from the latest press.
    mLastX = x;
    mLastY = y;
    // A control already held by a touch contact is refused.
    if (c == nullptr || c->IsCaptured()) return nullptr;  // held by a touch contact
    mCaptured = c;
    c->SetCaptured(true);
    return c;
}

void IGraphics::OnMouseDown(float x, float y, const IMouseMod& mod) {
    if (IControl* c = CapturePress(x, y, mod)) c->OnMouseDown(x, y, mod);
}

void IGraphics::OnMouseDrag(float x, float y, const IMouseMod& mod) {
    if (mCaptured == nullptr) return;
    // Deltas are from the previous reported position; a report with no movement is not passed on.
    const float dX = x - mLastX, dY = y - mLastY;
    mLastX = x;
    mLastY = y;
    if (dX != 0.f || dY != 0.f) mCaptured->OnMouseDrag(x, y, dX, dY, mod);
}

void IGraphics::OnMouseUp(float x, float y, const IMouseMod& mod) {
    if (mCaptured == nullptr) return;
    IControl* c = mCaptured;
    // Cleared before the control hears the release, so a call that comes back in here finds no
    // capture.
    mCaptured = nullptr;
    c->OnMouseUp(x, y, mod);
    c->SetCaptured(false);
}

void IGraphics::OnMouseDblClick(float x, float y, const IMouseMod& mod) {
    if (IControl* c = CapturePress(x, y, mod)) c->OnMouseDblClick(x, y, mod);
}

void IGraphics::OnMouseWheel(float x, float y, const IMouseMod& mod, float d) {
    // A zero wheel delta is dropped here, before any control sees it.
    if (mCaptured != nullptr || d == 0.f) return;  // no wheel while a drag holds the mouse
    IControl* c = GetMouseControl(x, y);
    if (c == nullptr || !c->TakesWheel() || c->IsCaptured()) return;
    // Turning a different control ends the first one's edit before the second one's can open.
    if (c != mWheelControl) EndWheelGesture();
    c->OnMouseWheel(x, y, mod, d);
    // Only a notch that changed the value opens an edit; the quiet timer restarts with each such
    // notch.
    if (c->EditIsOpen()) {
        mWheelControl = c;
        mLastWheelTime = clock();
    }
}

void IGraphics::EndWheelGesture() {
    if (mWheelControl == nullptr) return;
    IControl* c = mWheelControl;
    // Cleared before EndEdit, so a nested call does not end the same edit twice.
    mWheelControl = nullptr;
    c->EndEdit();
}

void IGraphics::OnContextMenu(float x, float y) {
    if (mCaptured != nullptr) return;  // not in the middle of a drag
    EndWheelGesture();
    IControl* c = GetMouseControl(x, y);
    if (c == nullptr || c->GetParamIdx() == kNoParameter) return;
    // Panel coordinates become rounded window pixels for the host's menu.
    const float s = TotalScale();
    // Last: the host may run its menu, and close the editor from it, before this returns.
    mDelegate.PopupHostContextMenuForParam(c->GetParamIdx(), static_cast<int>(std::lround(x * s)),
                                           static_cast<int>(std::lround(y * s)));
}

void IGraphics::OnTouchDown(int id, float x, float y) {
    if (!multiTouchEnabled) return;
    // A repeated down for an id already tracked is ignored.
    for (const Contact& t : mContacts)
        if (t.id == id) return;  // already down
    EndWheelGesture();
    IControl* c = GetMouseControl(x, y);
    // One contact per control; a control held by the mouse or another contact is refused.
    if (c == nullptr || c->IsCaptured()) return;
    mContacts.push_back({id, c, x, y});
    c->SetCaptured(true);
    c->OnMouseDown(x, y, IMouseMod{true});
}

void IGraphics::OnTouchMove(int id, float x, float y) {
    for (Contact& t : mContacts) {
        if (t.id != id) continue;
        const float dX = x - t.x, dY = y - t.y;
        t.x = x;
        t.y = y;
        if (dX != 0.f || dY != 0.f) t.control->OnMouseDrag(x, y, dX, dY, IMouseMod{true});
        return;
    }
}

void IGraphics::OnTouchUp(int id, float x, float y) {
    // An unknown id is ignored.
    for (size_t i = 0; i < mContacts.size(); ++i)
        if (mContacts[i].id == id) return ReleaseContact(i, x, y);
}

void IGraphics::OnTouchCancel(int id) {
    // A cancelled contact is released where it was last seen.
    for (size_t i = 0; i < mContacts.size(); ++i)
        if (mContacts[i].id == id) return ReleaseContact(i, mContacts[i].x, mContacts[i].y);
}

void IGraphics::ReleaseContact(size_t index, float x, float y) {
    IControl* c = mContacts[index].control;
    // Erased before the control hears the release, so the index is not used after the callback.
    mContacts.erase(mContacts.begin() + static_cast<std::ptrdiff_t>(index));
    c->OnMouseUp(x, y, IMouseMod{true});
    c->SetCaptured(false);
}

// Called when the window closes: the mouse press, the wheel edit and the contacts, newest first,
// are each released once.
void IGraphics::EndGestures() {
    OnMouseUp(mLastX, mLastY, IMouseMod{});
    EndWheelGesture();
    while (!mContacts.empty()) ReleaseContact(mContacts.size() - 1, mContacts.back().x, mContacts.back().y);
}

void IGraphics::OnMouseOver(float x, float y, const IMouseMod& mod) {
    if (!mouseOverEnabled) return;
    IControl* c = GetMouseControl(x, y);
    // The old control hears OnMouseOut before the new one hears OnMouseOver; the new one hears
    // OnMouseOver on every move.
    if (c != mMouseOver) {
        if (mMouseOver != nullptr) mMouseOver->OnMouseOut();
        mMouseOver = c;
    }
    if (c != nullptr) c->OnMouseOver(x, y, mod);
}

void IGraphics::OnMouseOut() {
    if (mMouseOver != nullptr) mMouseOver->OnMouseOut();
    mMouseOver = nullptr;
}

// Size

void IGraphics::ClampSize(int& width, int& height, float& scale) const {
    // Width and height come from the delegate's limits; a non-finite scale falls back to the
    // current one, then is held between half and twice the starting scale.
    int minW = 0, maxW = 0, minH = 0, maxH = 0;
    mDelegate.GetEditorSizeLimits(minW, maxW, minH, maxH);
    width = std::clamp(width, minW, maxW);
    height = std::clamp(height, minH, maxH);
    if (!std::isfinite(scale)) scale = mDrawScale;
    scale = std::clamp(scale, mMinScale, mMaxScale);
}

bool IGraphics::Resize(int width, int height, float scale) {
    ClampSize(width, height, scale);
    // Returns false when, after clamping, nothing would change.
    if (width == mWidth && height == mHeight && scale == mDrawScale) return false;
    mWidth = width;
    mHeight = height;
    mDrawScale = scale;
    // The buffer first, so the resizer and the platform window see the new size; the saved size is
    // updated last.
    ReallocateFrameBuffer();
    if (mResizer) mResizer->OnRescale();
    if (mWindowOpen) PlatformResize();
    mDelegate.SetSavedEditorSize(mWidth, mHeight, mDrawScale);
    return true;
}

void IGraphics::RequestResize(int width, int height, float scale) {
    ClampSize(width, height, scale);
    // Asked even when it is the current size: an earlier request may still be on its way.
    if (mWindowOpen && mDelegate.AskHostForEditorSize(width, height, scale)) return;
    Resize(width, height, scale);
}

void IGraphics::SetScreenScale(float scale) {
    // Rejects zero, negative, NaN, infinite and unchanged values.
    if (!(scale > 0.f) || !std::isfinite(scale) || scale == mScreenScale) return;
    mScreenScale = scale;
    ReallocateFrameBuffer();
    if (mResizer) mResizer->OnRescale();
    if (mWindowOpen) PlatformResize();
}

// Worked numbers: 400 panel units at a total scale of 1.5 give a window 600 pixels wide.
int IGraphics::WindowWidth() const { return static_cast<int>(std::lround(mWidth * TotalScale())); }
int IGraphics::WindowHeight() const { return static_cast<int>(std::lround(mHeight * TotalScale())); }

void IGraphics::ReallocateFrameBuffer() {
    mFrameBuffer.Resize(WindowWidth(), WindowHeight());
    mClip = mFrameBuffer.Bounds();
    // A new buffer holds nothing drawn yet, so the next frame must paint all of it.
    mAllDirty = true;
}

PixelRect IGraphics::ToPixels(const IRECT& r) const {
    const float s = TotalScale();
    // Each edge is rounded on its own, so at scale 1.5 the edges 0.3 and 10.3 become 0 and 15.
    return {static_cast<int>(std::lround(r.L * s)), static_cast<int>(std::lround(r.T * s)),
            static_cast<int>(std::lround(r.R * s)), static_cast<int>(std::lround(r.B * s))};
}

// Drawing

void IGraphics::DrawBitmap(const IBitmap& bitmap, const IRECT& bounds, int frame, const IBlend* blend) {
    if (!bitmap.IsValid()) return;
    const PixelRect p = ToPixels(bounds);
    if (p.Empty() || !(p.L < mClip.R && mClip.L < p.R && p.T < mClip.B && mClip.T < p.B)) return;
    // The frame is held within 1..N, then made 0-based for the bitmap.
    const int f = std::clamp(frame, 1, bitmap.N()) - 1;
    // The frame is scaled to the exact pixel size of the rectangle before it is blended.
    const uint32_t* px = bitmap.GetAPIBitmap()->ScaledFrame(f, bitmap.N(), bitmap.GetFramesAreHorizontal(), p.W(), p.H());
    mFrameBuffer.Blend(px, p.W(), p.H(), p.L, p.T, blend ? blend->weight : 1.0f, mClip);
}

void IGraphics::FillRoundRect(const IRECT& r, float radius, const IColor& fill, const IColor& outline, float stroke) {
    const float s = TotalScale();
    // The outline is never thinner than one pixel, however small the scale.
    mFrameBuffer.RoundRect(r.L * s, r.T * s, r.R * s, r.B * s, radius * s, fill, outline, std::max(1.f, stroke * s),
                           mClip);
}

void IGraphics::FillRect(const IColor& color, const IRECT& r) { mFrameBuffer.Fill(ToPixels(r), color, mClip); }

void IGraphics::DrawText(const IText& text, const std::string& str, const IRECT& bounds) {
    auto it = mFonts.find(text.font);
    if (it == mFonts.end()) return;  // an unregistered font draws nothing
    const float s = TotalScale();
    const float w = it->second->MeasureText(str, text.size * s);
    float x = bounds.L * s;
    // Centre starts half the text width left of the middle; Far ends at the right edge; anything
    // else starts at the left edge.
    if (text.align == EAlign::Center) x = bounds.MW() * s - 0.5f * w;
    else if (text.align == EAlign::Far) x = bounds.R * s - w;
    it->second->DrawText(mFrameBuffer, str, x, bounds.MH() * s, text.size * s, text.fgColor, mClip);
}

float IGraphics::MeasureText(const IText& text, const std::string& str) {
    auto it = mFonts.find(text.font);
    // Without the font the width is estimated at half the size per byte: size 12 and "abc" give
    // 18.
    if (it == mFonts.end()) return 0.5f * text.size * static_cast<float>(str.size());
    // Measured at the unscaled size, so the result is in panel units.
    return it->second->MeasureText(str, text.size);
}

// Opens nothing itself and always succeeds.
bool IGraphics::OpenWindow(void*, IEventLoop*) { return true; }

}  // namespace duvant

// The bitmap controls, the value bubble and the corner resizer.
#include "framework/graphics/IControl.h"

#include "framework/core/IGEditorDelegate.h"
#include "framework/graphics/IGraphics.h"

#include <algorithm>
#include <cmath>

namespace duvant {

IControl::IControl(const IRECT& bounds, int paramIdx) : mRECT(bounds), mParamIdx(paramIdx) {}

// The value is stored even when unchanged; only a visible change marks the control for redraw.
void IControl::SetValue(double value) {
    // std::clamp keeps a NaN as it is.
    const double v = std::clamp(value, 0.0, 1.0);
    // For a bitmap control this compares frames, so 0.50 to 0.51 on a 5-frame strip (frame 3 both
    // times) leaves the control clean.
    if (LooksDifferent(mValue, v)) mDirty = true;
    mValue = v;
}

void IControl::SetValueFromDelegate(double value) {
    // Captured means a mouse press or touch contact holds the control, set by IGraphics when the
    // gesture starts.
    if (mCaptured) return;  // the user's drag wins
    SetValue(value);
}

// The order is delegate, then every other control of the same parameter, then the action; with
// triggerAction false only the redraw mark is set.
void IControl::SetDirty(bool triggerAction) {
    mDirty = true;
    if (!triggerAction) return;
    if (mParamIdx != kNoParameter && mDelegate != nullptr) mDelegate->ApplyParamValueFromEditor(mParamIdx, mValue);
    if (mGraphics != nullptr) mGraphics->SyncLinkedControls(this);
    if (actionFunction) actionFunction(this);
}

// Opens at most one gesture at a time, and none for a control without a parameter or delegate.
void IControl::BeginEdit() {
    if (mEditOpen || mParamIdx == kNoParameter || mDelegate == nullptr) return;
    mEditOpen = true;
    mDelegate->BeginInformHostOfParamChangeFromUI(mParamIdx);
}

// Clears the flag before telling the delegate, so a second EndEdit sends nothing.
void IControl::EndEdit() {
    if (!mEditOpen) return;
    mEditOpen = false;
    if (mDelegate != nullptr) mDelegate->EndInformHostOfParamChangeFromUI(mParamIdx);
}

// Marked dirty even when already in that state, so the area is repainted either way.
void IControl::Hide(bool hide) {
    mHidden = hide;
    mDirty = true;
}

// IBitmapControl

IBitmapControl::IBitmapControl(float x, float y, const IBitmap& bitmap, int paramIdx, IBlend blend)
    : IControl(IRECT(x, y, x + static_cast<float>(bitmap.W()), y + static_cast<float>(bitmap.H())), paramIdx),
      mBitmap(bitmap),
      mBlend(blend) {}

// Worked numbers for 5 frames: value 0 gives f = 0.5, frame 1; 0.2 gives 1.3, frame 2; 0.5 gives
// 2.5, frame 3; 1 gives 4.5, frame 5.
int IBitmapControl::FrameForValue(double value, int nFrames) {
    if (nFrames <= 1) return 1;
    const double f = value * (nFrames - 1) + 0.5;
    if (!(f >= 1.0)) return 1;  // also NaN
    // At or above the last frame's threshold the result is pinned to nFrames, so values above 1
    // never index past the strip.
    if (f >= nFrames - 1) return nFrames;
    return static_cast<int>(f) + 1;
}

int IBitmapControl::FrameForValue() const { return FrameForValue(mValue, mBitmap.N()); }

void IBitmapControl::Draw(IGraphics& g) { g.DrawBitmap(mBitmap, mRECT, FrameForValue(), &mBlend); }

// IBKnobControl

IBKnobControl::IBKnobControl(float x, float y, const IBitmap& bitmap, int paramIdx, EDirection direction,
                             double gearing)
    : IBitmapControl(x, y, bitmap, paramIdx), mDirection(direction), mGearing(gearing) {}

// Clamped first, so dragging past an end stops at 0 or 1 and opens no edit once the value sits
// there.
bool IBKnobControl::ChangeTo(double v) {
    v = std::clamp(v, 0.0, 1.0);
    if (v == mValue) return false;
    BeginEdit();
    SetValue(v);
    SetDirty(true);
    return true;
}

// A press alone changes nothing: the edit begins with the first move that changes the value.
void IBKnobControl::OnMouseDown(float, float, const IMouseMod&) {}

// Worked numbers: vertical, 50 units tall, gearing 4, dY of -10 gives 10 / 200 = +0.05; with Shift
// or Control the gearing is 40 and the step 0.005.
void IBKnobControl::OnMouseDrag(float, float, float dX, float dY, const IMouseMod& mod) {
    const double extent = mDirection == EDirection::Vertical ? mRECT.H() : mRECT.W();
    // A zero-sized or NaN extent would divide by zero, so such a drag changes nothing.
    if (!(extent > 0.0)) return;
    double gearing = mGearing;
    if (mod.S || mod.C) gearing *= 10.0;
    // Up (negative dY) raises the value; the value is clamped at every step, so turning back
    // after overshooting an end takes effect at once.
    const double delta = mDirection == EDirection::Vertical ? -dY : dX;
    const double before = std::isnan(mValue) ? 0.0 : mValue;
    ChangeTo(before + delta / (extent * gearing));
}

void IBKnobControl::OnMouseUp(float, float, const IMouseMod&) { EndEdit(); }

// Any edit still open is closed first; ChangeTo opens a fresh one only when the default differs,
// and it is closed at once, so the reset is one complete gesture.
void IBKnobControl::OnMouseDblClick(float, float, const IMouseMod&) {
    if (mParamIdx == kNoParameter || mDelegate == nullptr) return;
    EndEdit();
    if (ChangeTo(mDelegate->GetParamDefaultNormalizedForEditor(mParamIdx))) EndEdit();
}

// Three notches forward add 0.03, with Shift or Control 0.003; the edit opened here is ended by
// IGraphics once the wheel has been quiet.
void IBKnobControl::OnMouseWheel(float, float, const IMouseMod& mod, float d) {
    if (!std::isfinite(d)) return;
    const double step = (mod.S || mod.C) ? kWheelStep / 10.0 : kWheelStep;
    const double before = std::isnan(mValue) ? 0.0 : mValue;
    ChangeTo(before + step * d);
}

// IBSwitchControl

IBSwitchControl::IBSwitchControl(float x, float y, const IBitmap& bitmap, int paramIdx)
    : IBitmapControl(x, y, bitmap, paramIdx) {}

// Worked numbers: 3 frames step by 0.5, so clicks go 0, 0.5, 1.0, then 1.5 exceeds 1.001 and wraps
// to 0.
void IBSwitchControl::OnMouseDown(float, float, const IMouseMod&) {
    const int n = std::max(2, mBitmap.N());
    double v = (std::isnan(mValue) ? 0.0 : mValue) + 1.0 / (n - 1);
    // The 0.001 margin keeps a sum like three steps of 1/3 that lands a hair above 1 on the last
    // frame instead of wrapping; SetValue then clamps it to 1.
    if (v > 1.001) v = 0.0;
    if (v == mValue) return;
    // Closing any edit left open, such as one from the wheel, makes each click its own begin and
    // end pair.
    EndEdit();
    BeginEdit();
    SetValue(v);
    SetDirty(true);
    EndEdit();
}

// IBubbleControl

IBubbleControl::IBubbleControl(const IText& text) : IControl(IRECT{}), mStyle(text) { mHidden = true; }

// Does nothing until the control is in an IGraphics, which also supplies the text width and panel
// size.
void IBubbleControl::Show(IControl* caller, const std::string& text) {
    if (mGraphics == nullptr || caller == nullptr) return;
    mText = text;
    const float pad = 6.f;
    const float w = mGraphics->MeasureText(mStyle, text) + 2 * pad;
    // Vertical padding is three quarters of the horizontal: text size 12 gives a height of 12 + 9
    // = 21.
    const float h = mStyle.size + 2 * pad * 0.75f;
    const IRECT& c = caller->GetRECT();
    // Centred on the caller's top edge, so half the bubble sits above the control.
    float l = c.MW() - 0.5f * w, t = c.T - 0.5f * h;
    // The upper bound is kept at 0 or more because std::clamp needs low <= high; a bubble wider
    // than the panel is placed at 0.
    l = std::clamp(l, 0.f, std::max(0.f, mGraphics->Width() - w));
    t = std::clamp(t, 0.f, std::max(0.f, mGraphics->Height() - h));
    mRECT = IRECT(l, t, l + w, t + h);
    mHidden = false;
    mDirty = true;
    mFramesLeft = kShowFrames;
}

// Called each frame by IGraphics::OnFrame; hiding marks it dirty so the frame that hides it
// repaints the area it covered.
void IBubbleControl::Tick() {
    if (mHidden || mFramesLeft <= 0) return;
    if (--mFramesLeft == 0) {
        mHidden = true;
        mDirty = true;
    }
}

void IBubbleControl::Draw(IGraphics& g) {
    g.FillRoundRect(mRECT, roundness, fillColor, outlineColor, 1.0f);
    g.DrawText(mStyle, mText, mRECT);
}

// ICornerResizerControl

ICornerResizerControl::ICornerResizerControl(float size, const IColor& color, const IColor& mouseOverColor,
                                             const IColor& dragColor)
    : IControl(IRECT{}), mSize(size), mColor(color), mMouseOverColor(mouseOverColor), mDragColor(dragColor) {}

// Worked numbers: size 20 at draw scale 2 gives a square of 10 panel units in the bottom-right
// corner.
void ICornerResizerControl::OnRescale() {
    if (mGraphics == nullptr) return;
    const float s = mSize / mGraphics->GetDrawScale();
    const float w = static_cast<float>(mGraphics->Width()), h = static_cast<float>(mGraphics->Height());
    SetRECT(IRECT(w - s, h - s, w, h));
    mDirty = true;
}

const IColor& ICornerResizerControl::CurrentColor() const {
    // Dragging outranks hovering, which outranks the plain colour.
    return mDragging ? mDragColor : mOver ? mMouseOverColor : mColor;
}

void ICornerResizerControl::Draw(IGraphics& g) {
    // A right triangle in the corner, the usual grip.
    const IRECT& r = mRECT;
    // Strip i covers the i-th eighth up from the bottom and the rightmost (i + 1) eighths of the
    // width, so the strips widen going up in eight steps.
    const int steps = 8;
    for (int i = 0; i < steps; ++i) {
        const float f0 = static_cast<float>(i) / steps, f1 = static_cast<float>(i + 1) / steps;
        g.FillRect(CurrentColor(), IRECT(r.R - r.W() * f1, r.T + r.H() * (1.f - f1), r.R, r.T + r.H() * (1.f - f0)));
    }
}

// The offsets, in window pixels, keep the corner under the same point of the grip for the whole
// drag.
void ICornerResizerControl::OnMouseDown(float x, float y, const IMouseMod&) {
    if (mGraphics == nullptr) return;
    const float s = mGraphics->TotalScale();
    mOffsetX = (mGraphics->Width() - x) * s;
    mOffsetY = (mGraphics->Height() - y) * s;
    mDragging = true;
    mDirty = true;
}

void ICornerResizerControl::OnMouseDrag(float x, float y, float, float, const IMouseMod&) {
    if (mGraphics == nullptr || !mDragging) return;
    // Window pixels of the pointer, then the scale that puts the corner under it.
    const float s = mGraphics->TotalScale();
    // Where the window's corner should be for the pointer's current position.
    const float cornerX = x * s + mOffsetX, cornerY = y * s + mOffsetY;
    const float screen = mGraphics->GetScreenScale();
    // Worked numbers: width 400, screen scale 1, corner at 600 pixels gives scale 1.5; the larger
    // of the two axes wins, and ClampSize later bounds it.
    const float scale = std::max(cornerX / (mGraphics->Width() * screen), cornerY / (mGraphics->Height() * screen));
    // Last: the host may answer at once, resizing the panel or closing the editor.
    mGraphics->RequestResize(mGraphics->Width(), mGraphics->Height(), scale);
}

// Only ends the drag state; the scale already requested during the drag stays.
void ICornerResizerControl::OnMouseUp(float, float, const IMouseMod&) {
    mDragging = false;
    mDirty = true;
}

// Marks dirty only on entering, so hovering moves do not redraw the grip every time.
void ICornerResizerControl::OnMouseOver(float, float, const IMouseMod&) {
    if (!mOver) mDirty = true;
    mOver = true;
}

void ICornerResizerControl::OnMouseOut() {
    if (mOver) mDirty = true;
    mOver = false;
}

// The bubble text comes from the delegate's display text for the caller's parameter, read when the
// action runs.
void ShowValueBubbleAction(IControl* caller) {
    if (caller == nullptr || caller->GetUI() == nullptr || caller->GetDelegate() == nullptr) return;
    const int idx = caller->GetParamIdx();
    caller->GetUI()->ShowBubbleControl(caller, caller->GetDelegate()->ParamDisplayTextForEditor(idx));
}

}  // namespace duvant

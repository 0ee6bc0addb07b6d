// Controls: a rectangle, a value bound to a parameter, a bitmap strip and the gestures.
// They live in an IGraphics control list and run on the UI thread only.
#pragma once

#include "framework/graphics/Bitmap.h"
#include "framework/graphics/IGraphicsStructs.h"

#include <cmath>
#include <functional>
#include <string>

namespace duvant {

class IGraphics;
class IGEditorDelegate;

constexpr int kNoParameter = -1;

class IControl {
public:
    using ActionFunction = std::function<void(IControl*)>;
    using AnimationFunction = std::function<void(IControl*)>;

    explicit IControl(const IRECT& bounds, int paramIdx = kNoParameter);
    virtual ~IControl() = default;
    IControl(const IControl&) = delete;
    IControl& operator=(const IControl&) = delete;

    // Set by IGraphics::AddControl.
    void SetDelegate(IGEditorDelegate& delegate) { mDelegate = &delegate; }
    void SetGraphics(IGraphics* graphics) { mGraphics = graphics; }
    IGraphics* GetUI() const { return mGraphics; }
    IGEditorDelegate* GetDelegate() const { return mDelegate; }

    const IRECT& GetRECT() const { return mRECT; }
    int GetParamIdx() const { return mParamIdx; }
    int GetTag() const { return mTag; }
    const std::string& GetGroup() const { return mGroup; }
    void SetTagAndGroup(int tag, const char* group) {
        mTag = tag;
        mGroup = group ? group : "";
    }

    // The normalised value (0..1) of value slot valIdx; these controls have one slot.
    double ControlValue(int valIdx = 0) const { return valIdx == 0 ? mValue : 0.0; }
    double GetValue() const { return mValue; }
    // Clamped into 0..1 (a NaN is kept) and marked for redraw; runs no action.
    void SetValue(double value);
    // A value from the delegate (host, refresh, meters): ignored while the user drags this
    // control; never runs the action.
    void SetValueFromDelegate(double value);
    // After a change by the user: the value goes to the delegate as an edit, to every other
    // control of the same parameter, then the action runs.
    void SetDirty(bool triggerAction = true);

    bool IsHidden() const { return mHidden; }
    void Hide(bool hide);
    bool IsDirty() const { return mDirty || static_cast<bool>(animationFunction); }
    void ClearDirty() { mDirty = false; }
    void MarkDirty() { mDirty = true; }
    bool IsCaptured() const { return mCaptured; }
    void SetCaptured(bool captured) { mCaptured = captured; }
    // Whether the control takes mouse gestures at all.
    virtual bool IsInteractive() const { return false; }
    // Whether the mouse wheel turns it.
    virtual bool TakesWheel() const { return false; }

    // The host's edit gesture for this control's parameter. Begun at the first change, never
    // for nothing, so a host's undo history gets no empty step; ending one not begun does nothing.
    void BeginEdit();
    void EndEdit();
    bool EditIsOpen() const { return mEditOpen; }

    // Runs the animation function, if any.
    void Animate() {
        if (animationFunction) animationFunction(this);
    }

    virtual void Draw(IGraphics& g) = 0;
    virtual void OnMouseDown(float x, float y, const IMouseMod& mod) { (void)x, (void)y, (void)mod; }
    virtual void OnMouseDrag(float x, float y, float dX, float dY, const IMouseMod& mod) {
        (void)x, (void)y, (void)dX, (void)dY, (void)mod;
    }
    virtual void OnMouseUp(float x, float y, const IMouseMod& mod) { (void)x, (void)y, (void)mod; }
    virtual void OnMouseOver(float x, float y, const IMouseMod& mod) { (void)x, (void)y, (void)mod; }
    virtual void OnMouseOut() {}
    // The second press of a double click; by default it counts as another press.
    virtual void OnMouseDblClick(float x, float y, const IMouseMod& mod) { OnMouseDown(x, y, mod); }
    // d: wheel notches, positive away from the user. The edit stays open for IGraphics to end.
    virtual void OnMouseWheel(float x, float y, const IMouseMod& mod, float d) { (void)x, (void)y, (void)mod, (void)d; }

    // Run after every user change once the value has gone to the delegate.
    ActionFunction actionFunction;
    // Run on every UI frame.
    AnimationFunction animationFunction;

protected:
    void SetRECT(const IRECT& r) { mRECT = r; }
    // Whether going from one value to the other changes what is drawn.
    virtual bool LooksDifferent(double from, double to) const {
        return from != to || std::isnan(from) != std::isnan(to);
    }

    IRECT mRECT;
    int mParamIdx;
    int mTag = -1;
    std::string mGroup;
    double mValue = 0.0;
    bool mHidden = false;
    bool mDirty = true;
    bool mCaptured = false;
    bool mEditOpen = false;
    IGEditorDelegate* mDelegate = nullptr;
    IGraphics* mGraphics = nullptr;
};

// Shows one frame of a strip: trunc(v * (N - 1) + 0.5) + 1, within 1..N.
class IBitmapControl : public IControl {
public:
    IBitmapControl(float x, float y, const IBitmap& bitmap, int paramIdx = kNoParameter,
                   IBlend blend = IBlend{});
    void Draw(IGraphics& g) override;
    const IBitmap& GetBitmap() const { return mBitmap; }

protected:
    // Only a change of frame needs a redraw (meters move by tiny steps every block).
    bool LooksDifferent(double from, double to) const override {
        return FrameForValue(from, mBitmap.N()) != FrameForValue(to, mBitmap.N());
    }

public:
    // The 1-based frame shown for the current value.
    int FrameForValue() const;
    static int FrameForValue(double value, int nFrames);

protected:
    IBitmap mBitmap;
    IBlend mBlend;
};

// A knob strip turned by dragging: gearing control extents per full range, ten times finer
// with Shift or Control. The wheel turns it by kWheelStep per notch (ten times finer likewise);
// a double click sets the parameter's default.
class IBKnobControl : public IBitmapControl {
public:
    static constexpr double kWheelStep = 0.01;

    IBKnobControl(float x, float y, const IBitmap& bitmap, int paramIdx, EDirection direction = EDirection::Vertical,
                  double gearing = 4.0);
    bool IsInteractive() const override { return true; }
    bool TakesWheel() const override { return true; }
    void OnMouseDown(float x, float y, const IMouseMod& mod) override;
    void OnMouseDrag(float x, float y, float dX, float dY, const IMouseMod& mod) override;
    void OnMouseUp(float x, float y, const IMouseMod& mod) override;
    void OnMouseDblClick(float x, float y, const IMouseMod& mod) override;
    void OnMouseWheel(float x, float y, const IMouseMod& mod, float d) override;

private:
    // A user change to v (clamped): opens the edit if needed, tells the host, runs the action.
    // Returns false when the value stays as it was.
    bool ChangeTo(double v);

    EDirection mDirection;
    double mGearing;
};

// A click steps to the next frame's value and wraps after the last (0 -> 1 -> 0 for two).
class IBSwitchControl : public IBitmapControl {
public:
    IBSwitchControl(float x, float y, const IBitmap& bitmap, int paramIdx = kNoParameter);
    bool IsInteractive() const override { return true; }
    void OnMouseDown(float x, float y, const IMouseMod& mod) override;
};

// The value bubble: white, outlined, rounded, showing text over everything for a moment.
class IBubbleControl : public IControl {
public:
    static constexpr int kShowFrames = 90;  // about 1.5 s at 60 frames per second

    explicit IBubbleControl(const IText& text = IText{});
    void Draw(IGraphics& g) override;
    // Places the bubble centred on the caller's top edge, kept inside the panel.
    void Show(IControl* caller, const std::string& text);
    // [per frame] counts down; hides when the time is up.
    void Tick();
    const std::string& GetText() const { return mText; }
    const IText& GetTextStyle() const { return mStyle; }

    IColor fillColor = COLOR_WHITE;
    IColor outlineColor = COLOR_BLACK;
    float roundness = 5.0f;

private:
    IText mStyle;
    std::string mText;
    int mFramesLeft = 0;
};

// The bottom-right square that asks for another scale when dragged (see IGraphics::RequestResize).
class ICornerResizerControl : public IControl {
public:
    ICornerResizerControl(float size, const IColor& color, const IColor& mouseOverColor, const IColor& dragColor);
    bool IsInteractive() const override { return true; }
    void Draw(IGraphics& g) override;
    // Re-places the square: size / scale units, flush with the corner.
    void OnRescale();
    void OnMouseDown(float x, float y, const IMouseMod& mod) override;
    void OnMouseDrag(float x, float y, float dX, float dY, const IMouseMod& mod) override;
    void OnMouseUp(float x, float y, const IMouseMod& mod) override;
    void OnMouseOver(float x, float y, const IMouseMod& mod) override;
    void OnMouseOut() override;
    const IColor& CurrentColor() const;

private:
    float mSize;
    IColor mColor, mMouseOverColor, mDragColor;
    bool mOver = false, mDragging = false;
    float mOffsetX = 0, mOffsetY = 0;  // window pixels from the pointer to the corner
};

// Shows the value bubble with the bound parameter's display text and label.
void ShowValueBubbleAction(IControl* caller);

}  // namespace duvant

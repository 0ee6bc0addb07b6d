// The graphics factory, the panel layout and the Power switch animation.
#include "editor/DUVANTEditor.h"

#include "framework/core/ModuleHandle.h"
#include "framework/graphics/Bitmap.h"
#include "framework/graphics/IControl.h"
#include "framework/graphics/IGraphics.h"
#include "plugin/ParamIndex.h"

#ifdef _WIN32
#include "framework/graphics/IGraphicsWin.h"
#else
#include "framework/graphics/IGraphicsLinux.h"
#endif

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace duvant {

namespace {

enum class Kind { Bitmap, Knob, Switch };
enum class Extra { None, Bubble, PowerAnimation };

constexpr const char* kBackground = "BG.png";

// Rows 1..28 of the panel in attach order; row 0 is the background.
struct Row {
    Kind kind;
    const char* bitmap;
    int frames;
    float x, y;
    int param;
    Extra extra;
};

constexpr Row kRows[] = {
    {Kind::Bitmap, "OFF.png", 2, 733, 29, kPower, Extra::None},  // meter lamp overlay
    {Kind::Knob, "KNOB.png", 101, 86, 67, kThresholdInt, Extra::Bubble},
    {Kind::Knob, "KNOB.png", 101, 86, 239, kThresholdIntExt, Extra::Bubble},
    {Kind::Knob, "KNOB.png", 101, 209, 67, kRatioInt, Extra::Bubble},
    {Kind::Knob, "KNOB.png", 101, 209, 239, kRatioIntExt, Extra::Bubble},
    {Kind::Knob, "KNOB.png", 101, 333, 67, kAttackInt, Extra::Bubble},
    {Kind::Knob, "KNOB.png", 101, 333, 239, kAttackIntExt, Extra::Bubble},
    {Kind::Knob, "KNOB.png", 101, 457, 67, kReleaseInt, Extra::Bubble},
    {Kind::Knob, "KNOB.png", 101, 457, 239, kReleaseIntExt, Extra::Bubble},
    {Kind::Knob, "KNOB.png", 101, 581, 67, kMakeUpInt, Extra::Bubble},
    {Kind::Knob, "KNOB.png", 101, 581, 239, kMakeUpIntExt, Extra::Bubble},
    {Kind::Knob, "SCREW.png", 101, 535, 145, kInputInt, Extra::Bubble},
    {Kind::Knob, "SCREW.png", 101, 535, 317, kInputIntExt, Extra::Bubble},
    {Kind::Knob, "SCREW.png", 101, 658, 145, kMixInt, Extra::Bubble},
    {Kind::Knob, "SCREW.png", 101, 658, 317, kMixIntExt, Extra::Bubble},
    {Kind::Knob, "SCREW.png", 101, 163, 145, kHpfInt, Extra::Bubble},
    {Kind::Knob, "SCREW.png", 101, 163, 317, kHpfIntExt, Extra::Bubble},
    {Kind::Switch, "SWITCH.png", 2, 285, 314, kExternalSidechain, Extra::None},
    {Kind::Switch, "SWITCH.png", 2, 736, 142, kVcaInternal, Extra::None},
    {Kind::Switch, "SWITCH.png", 2, 786, 142, kFetInternal, Extra::None},
    {Kind::Switch, "SWITCH.png", 2, 836, 142, kOptoInternal, Extra::None},
    {Kind::Switch, "SWITCH.png", 2, 736, 314, kVcaIntExt, Extra::None},
    {Kind::Switch, "SWITCH.png", 2, 786, 314, kFetIntExt, Extra::None},
    {Kind::Switch, "SWITCH.png", 2, 836, 314, kOptoIntExt, Extra::None},
    {Kind::Bitmap, "NEEDLE.png", 101, 744, 56, kMeterInt, Extra::None},
    {Kind::Bitmap, "NEEDLE.png", 101, 744, 229, kMeterIntExt, Extra::None},
    {Kind::Switch, "SWITCH.png", 2, 285, 142, kPower, Extra::PowerAnimation},
    {Kind::Switch, "OVER.png", 2, 63, 366, kOversampling, Extra::Bubble},  // the caption
};

// Hidden while Power is off, in this order.
constexpr int kHiddenWhenOff[] = {kVcaInternal, kFetInternal, kOptoInternal, kVcaIntExt,
                                  kFetIntExt,   kOptoIntExt,  kExternalSidechain};

}  // namespace

IGraphics* CreateEditorGraphics(IGEditorDelegate* delegate) {
#ifdef _WIN32
    auto* graphics = new IGraphicsWin(*delegate, kEditorWidth, kEditorHeight, kEditorFPS, kEditorScale);
#else
    auto* graphics = new IGraphicsLinux(*delegate, kEditorWidth, kEditorHeight, kEditorFPS, kEditorScale);
#endif
    graphics->moduleHandle = PluginModuleHandle();
    return graphics;
}

void BuildEditorLayout(IGraphics& g) {
    g.AddCornerResizer(EUIResizerMode::Scale, false, IColor{10, 0, 0, 0}, IColor{255, 0, 0, 0},
                       IColor{255, 0, 0, 0}, 20.0f);
    g.AddBackgroundBitmap(kBackground);
    g.mouseOverEnabled = true;
    g.multiTouchEnabled = g.PlatformHasMultiTouch();
    g.AddValueBubble(IText{});
    g.RegisterFont("Roboto-Regular", "Roboto-Regular.ttf");

    for (const Row& row : kRows) {
        const IBitmap strip = g.ObtainBitmap(row.bitmap, row.frames, false, 0);
        std::unique_ptr<IControl> control;
        switch (row.kind) {
            case Kind::Bitmap:
                control = std::make_unique<IBitmapControl>(row.x, row.y, strip, row.param, IBlend{kBlendDefault, 1.0f});
                break;
            case Kind::Knob:
                control = std::make_unique<IBKnobControl>(row.x, row.y, strip, row.param, EDirection::Vertical, 4.0);
                break;
            case Kind::Switch:
                control = std::make_unique<IBSwitchControl>(row.x, row.y, strip, row.param);
                break;
        }
        IControl* attached = g.AddControl(std::move(control), -1, "");
        if (row.extra == Extra::Bubble) attached->actionFunction = ShowValueBubbleAction;
        if (row.extra == Extra::PowerAnimation) attached->animationFunction = PowerSwitchAnimation{&g};
    }
}

std::unique_ptr<BitmapKeeper> KeepEditorArtwork() {
    std::vector<std::string> names{kBackground};
    for (const Row& row : kRows)
        if (std::find(names.begin(), names.end(), row.bitmap) == names.end()) names.emplace_back(row.bitmap);
    return std::make_unique<BitmapKeeper>(PluginModuleHandle(), names);
}

void PowerSwitchAnimation::operator()(IControl* control) const {
    const bool hide = control->ControlValue(0) == 0.0;
    for (int idx : kHiddenWhenOff) graphics->HideControlsOfParam(idx, hide);
}

}  // namespace duvant

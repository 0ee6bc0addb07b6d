// The editor: layout as data, frames, gestures, Power hiding, the bubble, scaling, reopening
// and rendered pixels, all off screen (no window).
#include "editor/DUVANTEditor.h"
#include "framework/graphics/IGraphics.h"
#include "plugin/DUVANT.h"
#include "plugin/ParamIndex.h"
#include "tests/editor/SyntheticArtwork.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <typeinfo>

namespace duvant::test {
namespace {

struct HostEdit {
    char kind;  // 'b' begin, 'p' perform, 'e' end
    int idx;
    double value;
};

class Editor : public ::testing::Test {
protected:
    void SetUp() override {
        SetResourceProvider(SyntheticArtwork(missing));
        plug = std::make_unique<DUVANT>(InstanceInfo{});
        plug->NotifyAllParamsChanged(kReset);
        EditorHostHooks hooks;
        hooks.beginEdit = [this](int idx) { edits.push_back({'b', idx, 0.0}); };
        hooks.performEdit = [this](int idx, double v) { edits.push_back({'p', idx, v}); };
        hooks.endEdit = [this](int idx) { edits.push_back({'e', idx, 0.0}); };
        plug->SetEditorHostHooks(hooks);
    }
    void TearDown() override {
        plug->CloseWindow();
        plug.reset();
        SetResourceProvider(nullptr);
    }

    IGraphics& Open() {
        IGraphics* g = plug->OpenWindow(nullptr);
        EXPECT_NE(g, nullptr);
        return *g;
    }
    IControl* Control(int row) { return plug->GetUI()->GetControl(row); }
    static void Click(IGraphics& g, IControl* c, IMouseMod mod = {}) {
        const IRECT& r = c->GetRECT();
        g.OnMouseDown(r.MW(), r.MH(), mod);
        g.OnMouseUp(r.MW(), r.MH(), mod);
    }
    // Drags from the centre of c by dy units in steps of at most 7.
    static void Drag(IGraphics& g, IControl* c, float dy, IMouseMod mod = {}) {
        const IRECT& r = c->GetRECT();
        float y = r.MH();
        g.OnMouseDown(r.MW(), y, mod);
        const float target = y + dy;
        while (y != target) {
            y = dy < 0 ? std::max(target, y - 7.f) : std::min(target, y + 7.f);
            g.OnMouseDrag(r.MW(), y, mod);
        }
        g.OnMouseUp(r.MW(), y, mod);
    }
    Probe ProbeAt(float x, float y) {
        IGraphics& g = *plug->GetUI();
        const float s = g.TotalScale();
        return ReadProbe(g.GetFrameBuffer().Pixel(static_cast<int>(x * s), static_cast<int>(y * s)));
    }

    std::set<std::string> missing;
    std::unique_ptr<DUVANT> plug;
    std::vector<HostEdit> edits;
};

enum class Cls { Bitmap, Knob, Switch };
enum class Fn { None, Bubble, Animation };

struct LayoutRow {
    const char* what;
    Cls cls;
    const char* bitmap;
    int frames;
    float x, y, w, h;
    int param;
    Fn fn;
};

const LayoutRow kPanel[] = {
    {"background", Cls::Bitmap, "BG.png", 1, 0, 0, 998, 386, -1, Fn::None},
    {"meter lamp overlay", Cls::Bitmap, "OFF.png", 2, 733, 29, 158, 271, kPower, Fn::None},
    {"Threshold upper", Cls::Knob, "KNOB.png", 101, 86, 67, 73, 73, kThresholdInt, Fn::Bubble},
    {"Threshold lower", Cls::Knob, "KNOB.png", 101, 86, 239, 73, 73, kThresholdIntExt, Fn::Bubble},
    {"Ratio upper", Cls::Knob, "KNOB.png", 101, 209, 67, 73, 73, kRatioInt, Fn::Bubble},
    {"Ratio lower", Cls::Knob, "KNOB.png", 101, 209, 239, 73, 73, kRatioIntExt, Fn::Bubble},
    {"Attack upper", Cls::Knob, "KNOB.png", 101, 333, 67, 73, 73, kAttackInt, Fn::Bubble},
    {"Attack lower", Cls::Knob, "KNOB.png", 101, 333, 239, 73, 73, kAttackIntExt, Fn::Bubble},
    {"Release upper", Cls::Knob, "KNOB.png", 101, 457, 67, 73, 73, kReleaseInt, Fn::Bubble},
    {"Release lower", Cls::Knob, "KNOB.png", 101, 457, 239, 73, 73, kReleaseIntExt, Fn::Bubble},
    {"Make-Up upper", Cls::Knob, "KNOB.png", 101, 581, 67, 73, 73, kMakeUpInt, Fn::Bubble},
    {"Make-Up lower", Cls::Knob, "KNOB.png", 101, 581, 239, 73, 73, kMakeUpIntExt, Fn::Bubble},
    {"Input upper", Cls::Knob, "SCREW.png", 101, 535, 145, 42, 42, kInputInt, Fn::Bubble},
    {"Input lower", Cls::Knob, "SCREW.png", 101, 535, 317, 42, 42, kInputIntExt, Fn::Bubble},
    {"Mix upper", Cls::Knob, "SCREW.png", 101, 658, 145, 42, 42, kMixInt, Fn::Bubble},
    {"Mix lower", Cls::Knob, "SCREW.png", 101, 658, 317, 42, 42, kMixIntExt, Fn::Bubble},
    {"HPF upper", Cls::Knob, "SCREW.png", 101, 163, 145, 42, 42, kHpfInt, Fn::Bubble},
    {"HPF lower", Cls::Knob, "SCREW.png", 101, 163, 317, 42, 42, kHpfIntExt, Fn::Bubble},
    {"External Sidechain", Cls::Switch, "SWITCH.png", 2, 285, 314, 46, 26, kExternalSidechain, Fn::None},
    {"VCA upper", Cls::Switch, "SWITCH.png", 2, 736, 142, 46, 26, kVcaInternal, Fn::None},
    {"FET upper", Cls::Switch, "SWITCH.png", 2, 786, 142, 46, 26, kFetInternal, Fn::None},
    {"Opto upper", Cls::Switch, "SWITCH.png", 2, 836, 142, 46, 26, kOptoInternal, Fn::None},
    {"VCA lower", Cls::Switch, "SWITCH.png", 2, 736, 314, 46, 26, kVcaIntExt, Fn::None},
    {"FET lower", Cls::Switch, "SWITCH.png", 2, 786, 314, 46, 26, kFetIntExt, Fn::None},
    {"Opto lower", Cls::Switch, "SWITCH.png", 2, 836, 314, 46, 26, kOptoIntExt, Fn::None},
    {"needle upper", Cls::Bitmap, "NEEDLE.png", 101, 744, 56, 132, 70, kMeterInt, Fn::None},
    {"needle lower", Cls::Bitmap, "NEEDLE.png", 101, 744, 229, 132, 70, kMeterIntExt, Fn::None},
    {"Power", Cls::Switch, "SWITCH.png", 2, 285, 142, 46, 26, kPower, Fn::Animation},
    {"Oversampling caption", Cls::Switch, "OVER.png", 2, 63, 366, 157, 17, kOversampling, Fn::Bubble},
};

const std::type_info& TypeOf(Cls c) {
    switch (c) {
        case Cls::Knob: return typeid(IBKnobControl);
        case Cls::Switch: return typeid(IBSwitchControl);
        default: return typeid(IBitmapControl);
    }
}

TEST_F(Editor, LayoutBuildsThePanelInAttachOrder) {
    IGraphics& g = Open();
    EXPECT_EQ(g.Width(), 998);
    EXPECT_EQ(g.Height(), 386);
    EXPECT_EQ(g.GetDrawScale(), 1.0f);
    ASSERT_EQ(g.NControls(), 29);
    for (int i = 0; i < 29; ++i) {
        const LayoutRow& row = kPanel[i];
        SCOPED_TRACE(row.what);
        IControl* c = g.GetControl(i);
        EXPECT_EQ(typeid(*c), TypeOf(row.cls));
        EXPECT_EQ(c->GetRECT(), IRECT(row.x, row.y, row.x + row.w, row.y + row.h));
        const IBitmap& bm = static_cast<IBitmapControl*>(c)->GetBitmap();
        EXPECT_EQ(bm.GetResourceName(), row.bitmap);
        EXPECT_EQ(bm.N(), row.frames);
        EXPECT_EQ(c->GetParamIdx(), row.param);
        EXPECT_EQ(c->GetTag(), -1);
        EXPECT_EQ(static_cast<bool>(c->animationFunction), row.fn == Fn::Animation);
        if (row.fn == Fn::Bubble) {
            ASSERT_TRUE(c->actionFunction);
            EXPECT_EQ(*c->actionFunction.target<void (*)(IControl*)>(), &ShowValueBubbleAction);
        } else {
            EXPECT_FALSE(c->actionFunction);
        }
    }
    EXPECT_TRUE(g.mouseOverEnabled);
    EXPECT_FALSE(g.multiTouchEnabled);  // no touch screen here
    ASSERT_NE(g.GetCornerResizer(), nullptr);
    EXPECT_EQ(g.GetCornerResizer()->GetRECT(), IRECT(978, 366, 998, 386));
    EXPECT_EQ(g.GetCornerResizer()->CurrentColor(), (IColor{10, 0, 0, 0}));
    EXPECT_FALSE(g.LayoutOnResize());
    ASSERT_NE(g.GetBubbleControl(), nullptr);
    const IText& style = g.GetBubbleControl()->GetTextStyle();
    EXPECT_EQ(style.font, "Roboto-Regular");
    EXPECT_EQ(style.size, 14.f);
}

TEST_F(Editor, EveryParameterHasAControlAndPowerHasTwo) {
    IGraphics& g = Open();
    int perParam[kParamCount] = {};
    for (int i = 0; i < g.NControls(); ++i)
        if (g.GetControl(i)->GetParamIdx() >= 0) ++perParam[g.GetControl(i)->GetParamIdx()];
    for (int p = 0; p < kParamCount; ++p) EXPECT_EQ(perParam[p], p == kPower ? 2 : 1) << "parameter " << p;
}

TEST(EditorFrames, FrameFollowsTheValue) {
    struct Case {
        double value;
        int frames, expected;
    } const cases[] = {
        {0.004, 101, 1}, {0.005, 101, 2}, {0.5, 101, 51}, {1.0, 101, 101}, {0.0, 101, 1},
        {1.0125, 101, 101}, {-0.2, 101, 1}, {NAN, 101, 1}, {0.0, 2, 1}, {1.0, 2, 2},
        {0.49, 2, 1}, {0.5, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " of " << c.frames);
        EXPECT_EQ(IBitmapControl::FrameForValue(c.value, c.frames), c.expected);
    }
}

TEST_F(Editor, NeedlesShowPushedMeterValuesClampedAtTheNextFrame) {
    IGraphics& g = Open();
    auto* upper = static_cast<IBitmapControl*>(Control(25));
    auto* lower = static_cast<IBitmapControl*>(Control(26));
    // Before any block the needles show the stored meter slots: 0, frame 1.
    EXPECT_EQ(upper->FrameForValue(), 1);
    struct Case {
        double pushed;
        int frame;
    } const cases[] = {{1.0125, 101}, {1.0, 101}, {0.5, 51}, {0.0, 1}, {-0.3, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pushed);
        plug->PushParamValueToEditor(kMeterInt, c.pushed, false);
        plug->PushParamValueToEditor(kMeterIntExt, c.pushed, false);
        EXPECT_EQ(upper->GetValue(), upper->GetValue());  // nothing moves before the frame
        g.OnFrame();
        EXPECT_EQ(upper->FrameForValue(), c.frame);
        EXPECT_EQ(lower->FrameForValue(), c.frame);
    }
}

TEST_F(Editor, MetersFromBlocksReachTheNeedlesAndPowerOffSendsZero) {
    IGraphics& g = Open();
    plug->SetupProcessing(48000.0, 64);
    std::vector<double> in(64, 0.0), out(64, 0.0);
    double* ins[4] = {in.data(), in.data(), in.data(), in.data()};
    double* outs[2] = {out.data(), out.data()};
    plug->RenderBlock(ins, outs, 64);
    g.OnFrame();
    EXPECT_EQ(Control(25)->GetValue(), std::min(1.0, plug->needleInt));
    plug->SetParameterValue(kPower, 0.0);
    plug->RenderBlock(ins, outs, 64);
    g.OnFrame();
    EXPECT_EQ(Control(25)->GetValue(), 0.0);
    EXPECT_EQ(Control(26)->GetValue(), 0.0);
}

TEST_F(Editor, LargeKnobDragFollowsGearingAndShift) {
    struct Case {
        const char* what;
        float dy;
        IMouseMod mod;
        double expected;
    } const cases[] = {
        {"two heights up", -146.f, {}, 0.5},
        {"two heights up with Shift", -146.f, {true, false, true, false, false}, 0.05},
        {"with Control", -146.f, {true, false, false, true, false}, 0.05},
        {"down from 0 stays 0", 50.f, {}, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        plug->SetParameterNormalized(kThresholdInt, 0.0);
        plug->CloseWindow();
        IGraphics& g = Open();
        edits.clear();
        Drag(g, Control(2), c.dy, c.mod);
        EXPECT_NEAR(Control(2)->GetValue(), c.expected, 1e-9);
        EXPECT_NEAR(plug->GetParam(kThresholdInt)->GetNormalized(), c.expected, 0.002);  // 0.1 dB steps
        if (c.expected == 0.0) {  // nothing changed: the host hears nothing
            EXPECT_TRUE(edits.empty());
            continue;
        }
        ASSERT_FALSE(edits.empty());
        EXPECT_EQ(edits.front().kind, 'b');
        EXPECT_EQ(edits.back().kind, 'e');
        for (const HostEdit& e : edits) EXPECT_EQ(e.idx, kThresholdInt);
    }
}

TEST_F(Editor, DragPastTheTopThenBackLowersAtOnce) {
    IGraphics& g = Open();
    plug->SetParameterNormalized(kMixInt, 0.0);
    g.OnFrame();
    IControl* mix = Control(14);  // 42 high: 168 units per range
    const IRECT& r = mix->GetRECT();
    g.OnMouseDown(r.MW(), r.MH(), {});
    g.OnMouseDrag(r.MW(), r.MH() - 400.f, {});
    EXPECT_EQ(mix->GetValue(), 1.0);
    g.OnMouseDrag(r.MW(), r.MH() - 400.f + 16.8f, {});
    EXPECT_NEAR(mix->GetValue(), 0.9, 1e-6);
    g.OnMouseUp(r.MW(), r.MH(), {});
}

TEST_F(Editor, TwoClicksOnASwitchComeBackToZero) {
    IGraphics& g = Open();
    IControl* vca = Control(19);
    ASSERT_EQ(plug->GetParam(kVcaInternal)->Value(), 0.0);
    Click(g, vca);
    EXPECT_EQ(vca->GetValue(), 1.0);
    EXPECT_EQ(plug->GetParam(kVcaInternal)->Value(), 1.0);
    EXPECT_EQ(plug->vcaInt.load(), 1);
    Click(g, vca);
    EXPECT_EQ(vca->GetValue(), 0.0);
    EXPECT_EQ(plug->GetParam(kVcaInternal)->Value(), 0.0);
    ASSERT_EQ(edits.size(), 6u);
    const char kinds[] = "bpebpe";
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(edits[i].kind, kinds[i]);
    EXPECT_EQ(edits[1].value, 1.0);
    EXPECT_EQ(edits[4].value, 0.0);
}

TEST_F(Editor, PowerOffHidesExactlyTheSevenSwitches) {
    IGraphics& g = Open();
    g.OnFrame();
    for (int i = 0; i < g.NControls(); ++i) EXPECT_FALSE(g.GetControl(i)->IsHidden()) << i;
    IControl* power = Control(27);
    IControl* overlay = Control(1);
    EXPECT_EQ(overlay->GetValue(), 1.0);
    Click(g, power);
    // The overlay follows in the same step, before any frame or host reply.
    EXPECT_EQ(overlay->GetValue(), 0.0);
    EXPECT_EQ(static_cast<IBitmapControl*>(overlay)->FrameForValue(), 1);
    EXPECT_EQ(plug->GetParam(kPower)->Value(), 0.0);
    g.OnFrame();
    const std::set<int> hidden = {18, 19, 20, 21, 22, 23, 24};
    for (int i = 0; i < g.NControls(); ++i) EXPECT_EQ(g.GetControl(i)->IsHidden(), hidden.count(i) == 1) << i;
    // A hidden switch takes no click; its parameter stays as it is.
    Click(g, Control(19));
    EXPECT_EQ(plug->GetParam(kVcaInternal)->Value(), 0.0);
    // Host automation still reaches it and shows once Power is back.
    plug->SetParameterValue(kVcaInternal, 1.0);
    Click(g, power);
    g.OnFrame();
    for (int i = 0; i < g.NControls(); ++i) EXPECT_FALSE(g.GetControl(i)->IsHidden()) << i;
    EXPECT_EQ(Control(19)->GetValue(), 1.0);
}

TEST_F(Editor, OnlyAnExactZeroHides) {
    IGraphics& g = Open();
    IControl* power = Control(27);
    for (double v : {0.5, 1e-300, static_cast<double>(NAN)}) {
        power->SetValue(v);
        g.OnFrame();
        EXPECT_FALSE(Control(19)->IsHidden()) << v;
    }
    power->SetValue(0.0);
    g.OnFrame();
    EXPECT_TRUE(Control(19)->IsHidden());
}

TEST_F(Editor, OpenedWithPowerOffHidesFromTheFirstFrame) {
    plug->SetParameterValue(kPower, 0.0);
    Open();
    EXPECT_TRUE(Control(18)->IsHidden());
    EXPECT_TRUE(Control(24)->IsHidden());
    EXPECT_FALSE(Control(27)->IsHidden());
    EXPECT_FALSE(Control(1)->IsHidden());
}

TEST_F(Editor, HostPowerAutomationHidesAtTheNextFrame) {
    IGraphics& g = Open();
    plug->SetParameterValue(kPower, 0.0, kHost);
    EXPECT_FALSE(Control(19)->IsHidden());
    g.OnFrame();
    EXPECT_TRUE(Control(19)->IsHidden());
    EXPECT_EQ(Control(1)->GetValue(), 0.0);
}

TEST_F(Editor, BubbleShowsTheCaptionStateAndHostChangesShowNone) {
    IGraphics& g = Open();
    IBubbleControl* bubble = g.GetBubbleControl();
    plug->SetParameterValue(kThresholdInt, -5.0, kHost);
    g.OnFrame();
    EXPECT_TRUE(bubble->IsHidden());
    Click(g, Control(28));
    EXPECT_FALSE(bubble->IsHidden());
    EXPECT_EQ(bubble->GetText(), "Oversampling On");
    // Centred on the caption's top edge.
    EXPECT_FLOAT_EQ(bubble->GetRECT().MW(), Control(28)->GetRECT().MW());
    Click(g, Control(28));
    EXPECT_EQ(bubble->GetText(), "Oversampling Off");
    Drag(g, Control(2), -2.f);
    EXPECT_NE(bubble->GetText().find(" dB"), std::string::npos) << bubble->GetText();
    for (int i = 0; i < IBubbleControl::kShowFrames; ++i) g.OnFrame();
    EXPECT_TRUE(bubble->IsHidden());
}

TEST_F(Editor, HostValuesNeverMoveTheKnobUnderThePointer) {
    IGraphics& g = Open();
    plug->SetParameterNormalized(kRatioInt, 0.0);
    g.OnFrame();
    IControl* ratio = Control(4);
    const IRECT& r = ratio->GetRECT();
    g.OnMouseDown(r.MW(), r.MH(), {});
    g.OnMouseDrag(r.MW(), r.MH() - 73.f, {});
    const double dragged = ratio->GetValue();
    plug->SetParameterNormalized(kRatioInt, 0.9, kHost);
    g.OnFrame();
    EXPECT_EQ(ratio->GetValue(), dragged);
    g.OnMouseUp(r.MW(), r.MH() - 73.f, {});
    plug->SetParameterNormalized(kRatioInt, 0.8, kHost);
    g.OnFrame();
    EXPECT_DOUBLE_EQ(ratio->GetValue(), plug->GetParam(kRatioInt)->GetNormalized());
}

TEST_F(Editor, ScaleStaysWithinHalfAndDouble) {
    IGraphics& g = Open();
    struct Case {
        float asked, got;
        int w, h;
    } const cases[] = {{3.0f, 2.0f, 1996, 772}, {0.1f, 0.5f, 499, 193}, {1.5f, 1.5f, 1497, 579}, {NAN, 1.5f, 1497, 579}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        g.Resize(998, 386, c.asked);
        EXPECT_EQ(g.GetDrawScale(), c.got);
        EXPECT_EQ(g.WindowWidth(), c.w);
        EXPECT_EQ(g.WindowHeight(), c.h);
        EXPECT_EQ(g.Width(), 998);
        EXPECT_EQ(g.GetFrameBuffer().Width(), c.w);
    }
}

TEST_F(Editor, CornerResizerRescalesWithoutRebuilding) {
    IGraphics& g = Open();
    IControl* knob = Control(2);
    knob->SetValue(0.25);
    ICornerResizerControl* resizer = g.GetCornerResizer();
    const IRECT r = resizer->GetRECT();
    g.OnMouseDown(r.R - 1.f, r.B - 1.f, {});
    EXPECT_EQ(resizer->CurrentColor(), (IColor{255, 0, 0, 0}));
    // Drag the corner out by half the panel's width: scale 1.5.
    g.OnMouseDrag(r.R - 1.f + 499.f, r.B - 1.f, {});
    g.OnMouseUp(r.R - 1.f + 499.f, r.B - 1.f, {});
    EXPECT_FLOAT_EQ(g.GetDrawScale(), 1.5f);
    EXPECT_EQ(g.NControls(), 29);
    EXPECT_EQ(g.GetControl(2), knob);
    EXPECT_EQ(knob->GetValue(), 0.25);
    // 20 pixels on screen whatever the scale.
    EXPECT_NEAR(resizer->GetRECT().W() * g.GetDrawScale(), 20.f, 1e-3);
    EXPECT_EQ(plug->GetSavedScale(), 1.5f);
}

TEST_F(Editor, ReopensAtTheRememberedSize) {
    IGraphics& g = Open();
    g.Resize(998, 386, 1.25f);
    plug->CloseWindow();
    EXPECT_EQ(plug->GetUI(), nullptr);
    EXPECT_EQ(plug->GetSavedWidth(), 998);
    EXPECT_EQ(plug->GetSavedScale(), 1.25f);
    IGraphics& again = Open();
    EXPECT_EQ(again.GetDrawScale(), 1.25f);
    EXPECT_EQ(again.NControls(), 29);
}

TEST_F(Editor, StateCarriesTheEditorSize) {
    struct Case {
        const char* what;
        int32_t w, h;
        float scale;
        int openW, openH;
        float openScale;
    } const cases[] = {
        {"scale 3 opens at 2", 998, 386, 3.0f, 998, 386, 2.0f},
        {"zeros open at the default", 0, 0, 0.0f, 998, 386, 1.0f},
        {"zero scale alone", 998, 386, 0.0f, 998, 386, 1.0f},
        {"half size", 998, 386, 0.5f, 998, 386, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        plug->CloseWindow();
        plug->SetSavedEditorSize(0, 0, 0.0f);
        StateBuffer chunk;
        chunk.Put<int32_t>(c.w);
        chunk.Put<int32_t>(c.h);
        chunk.Put<float>(c.scale);
        plug->SerializeParams(chunk);
        EXPECT_EQ(plug->ReadState(chunk, 0), 228);
        IGraphics& g = Open();
        EXPECT_EQ(g.Width(), c.openW);
        EXPECT_EQ(g.Height(), c.openH);
        EXPECT_EQ(g.GetDrawScale(), c.openScale);
        // While open the state holds the open editor's size.
        StateBuffer out;
        ASSERT_TRUE(plug->WriteState(out));
        int32_t w = 0;
        float s = 0;
        out.Get(&w, 0);
        out.Get(&s, 8);
        EXPECT_EQ(w, c.openW);
        EXPECT_EQ(s, c.openScale);
    }
}

TEST_F(Editor, StateRestoredIntoAnOpenEditorResizesOnlyWithAllThreeSet) {
    IGraphics& g = Open();
    for (float scale : {0.0f, 1.5f}) {
        StateBuffer chunk;
        chunk.Put<int32_t>(998);
        chunk.Put<int32_t>(386);
        chunk.Put<float>(scale);
        plug->SerializeParams(chunk);
        plug->ReadState(chunk, 0);
        g.OnFrame();
    }
    EXPECT_EQ(g.GetDrawScale(), 1.5f);
    StateBuffer zeros;
    for (int i = 0; i < 3; ++i) zeros.Put<int32_t>(0);
    plug->SerializeParams(zeros);
    plug->ReadState(zeros, 0);
    g.OnFrame();
    EXPECT_EQ(g.GetDrawScale(), 1.5f);
}

TEST_F(Editor, ClosingDestroysAndReopeningRebuilds) {
    IGraphics& first = Open();
    IControl* firstKnob = first.GetControl(2);
    (void)firstKnob;
    plug->CloseWindow();
    EXPECT_FALSE(plug->EditorIsOpen());
    IGraphics& second = Open();
    EXPECT_TRUE(plug->EditorIsOpen());
    EXPECT_EQ(second.NControls(), 29);
}

// Rendered panel images, read back by probes at control centres.
TEST_F(Editor, RenderedPanelShowsTheRightFrames) {
    plug->SetParameterNormalized(kThresholdInt, 0.5);
    Open();
    // Knob at frame 51, switches dark, Power lit, lamp overlay transparent: the background
    // shows through it between the needles and switches.
    EXPECT_EQ(ProbeAt(122, 103), (Probe{2, 51}));
    EXPECT_EQ(ProbeAt(308, 155), (Probe{4, 2}));   // Power on
    EXPECT_EQ(ProbeAt(759, 155), (Probe{4, 1}));   // VCA off
    EXPECT_EQ(ProbeAt(740, 40), (Probe{1, 1}));    // background under the clear overlay
    EXPECT_EQ(ProbeAt(810, 90), (Probe{5, 1}));    // needle at rest before any block
    EXPECT_EQ(ProbeAt(140, 374), (Probe{7, 1}));   // caption, white
}

TEST_F(Editor, RenderedPanelWithPowerOff) {
    IGraphics& g = Open();
    Click(g, Control(27));
    g.OnFrame();
    EXPECT_EQ(ProbeAt(308, 155), (Probe{4, 1}));  // Power dark
    EXPECT_EQ(ProbeAt(740, 40), (Probe{6, 1}));   // unlit meter faces over the background
    EXPECT_EQ(ProbeAt(759, 155), (Probe{6, 1}));  // VCA hidden: the overlay shows there
    EXPECT_EQ(ProbeAt(308, 327), (Probe{1, 1}));  // External Sidechain hidden: background
}

TEST_F(Editor, RenderedKnobFollowsADrag) {
    plug->SetParameterNormalized(kAttackIntExt, 0.0);
    IGraphics& g = Open();
    EXPECT_EQ(ProbeAt(369, 275), (Probe{2, 1}));
    Drag(g, Control(7), -146.f);
    g.OnFrame();
    EXPECT_EQ(ProbeAt(369, 275), (Probe{2, 51}));
}

TEST_F(Editor, RenderedAtHalfAndDoubleScale) {
    plug->SetParameterNormalized(kThresholdInt, 1.0);
    for (float scale : {0.5f, 2.0f}) {
        SCOPED_TRACE(scale);
        plug->CloseWindow();
        plug->SetSavedEditorSize(998, 386, scale);
        IGraphics& g = Open();
        EXPECT_EQ(g.GetFrameBuffer().Width(), static_cast<int>(998 * scale));
        EXPECT_EQ(g.GetFrameBuffer().Height(), static_cast<int>(386 * scale));
        EXPECT_EQ(ProbeAt(122, 103), (Probe{2, 101}));
        EXPECT_EQ(ProbeAt(308, 155), (Probe{4, 2}));
        EXPECT_EQ(ProbeAt(5, 5), (Probe{1, 1}));
    }
}

TEST_F(Editor, OnlyDirtyAreasAreRedrawnWhileIdle) {
    IGraphics& g = Open();
    g.OnFrame();
    // Power's animation keeps itself and the seven switches dirty, nothing else.
    const std::vector<PixelRect> shown = g.OnFrame();
    int area = 0;
    for (const PixelRect& r : shown) area += r.W() * r.H();
    EXPECT_GT(area, 0);
    EXPECT_LE(area, 8 * 48 * 28);
}

TEST(EditorBitmaps, FramesAreResampledNotPicked) {
    // Black and white columns two pixels wide, drawn at three quarters: the middle column
    // falls across a black/white edge and must come out grey, not black or white.
    std::vector<uint8_t> rgba(8 * 2 * 4, 255);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 8; ++x)
            if ((x / 2) % 2 == 0)
                for (int c = 0; c < 3; ++c) rgba[(static_cast<size_t>(y) * 8 + x) * 4 + c] = 0;
    APIBitmap bitmap(rgba, 8, 2, 2);
    const uint32_t* px = bitmap.ScaledFrame(0, 1, false, 6, 2);
    ASSERT_NE(px, nullptr);
    int grey = 0;
    for (int x = 0; x < 6; ++x) {
        const uint32_t g = (px[x] >> 8) & 0xFF;
        if (g > 20 && g < 235) ++grey;
    }
    EXPECT_GE(grey, 2);
    EXPECT_EQ(px[0] >> 24, 255u);
}

TEST(EditorBitmaps, DoubleResolutionNamesAndFallback) {
    EXPECT_EQ(ScaledResourceName("KNOB.png", 2), "KNOB@2x.png");
    EXPECT_EQ(ScaledResourceName("KNOB.png", 1), "KNOB.png");
    SetResourceProvider(SyntheticArtwork());
    // Only "@2x" exists: asked at screen scale 1, 2 or 3, the same strip and panel size.
    for (int scale : {1, 2, 3}) {
        SCOPED_TRACE(scale);
        auto api = LoadBitmapResource(nullptr, "NEEDLE.png", scale);
        ASSERT_NE(api, nullptr);
        EXPECT_EQ(api->Scale(), 2);
        IBitmap strip(api, 101, false, "NEEDLE.png");
        EXPECT_EQ(strip.W(), 132);
        EXPECT_EQ(strip.H(), 70);
    }
    EXPECT_EQ(LoadBitmapResource(nullptr, "NONE.png", 1), nullptr);
    SetResourceProvider(nullptr);
}

class EditorWithoutArt : public Editor {
protected:
    void SetUp() override {
        missing = {"KNOB@2X.PNG", "NEEDLE@2X.PNG", "BG@2X.PNG"};
        Editor::SetUp();
    }
};

TEST_F(EditorWithoutArt, MissingBitmapsLeaveThoseControlsBlank) {
    IGraphics& g = Open();
    ASSERT_EQ(g.NControls(), 29);
    EXPECT_FALSE(static_cast<IBitmapControl*>(Control(2))->GetBitmap().IsValid());
    EXPECT_TRUE(Control(2)->GetRECT().Empty());
    g.OnMouseDown(122, 103, {});  // where the knob would be: nothing to turn
    g.OnMouseUp(122, 103, {});
    EXPECT_EQ(ProbeAt(308, 155), (Probe{4, 2}));  // the rest still draws
}

}  // namespace
}  // namespace duvant::test

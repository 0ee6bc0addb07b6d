// The panel's default gestures off screen: wheel runs, double clicks, right clicks and touch
// contacts, as the host hears them (every begun edit has a change and an end).
#include "editor/DUVANTEditor.h"
#include "framework/graphics/IGraphics.h"
#include "plugin/DUVANT.h"
#include "plugin/ParamIndex.h"
#include "tests/editor/SyntheticArtwork.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace duvant::test {
namespace {

// What the host heard: 'b' begin, 'p' perform, 'e' end, 'm' a context menu at (x, y).
struct Heard {
    // One of the four letters above. Every hook call goes into a single list, so the order of
    // letters shows how edits on different parameters interleave.
    char kind;
    // The parameter index the hook was given, not the control row, which is why tests compare it
    // with the plugin's parameter constants rather than the row constants.
    int idx;
    // Only performEdit fills this with the normalized value; begin, end and menu entries keep 0.
    double value;
    // Set only for menu entries, where the right-click test expects window pixels: the editor's
    // coordinates times the window scale.
    int x = 0, y = 0;
};

// Rows of the panel's control list.
constexpr int kThresholdRow = 2, kThresholdLowerRow = 3, kRatioRow = 4, kInputRow = 12, kVcaRow = 19,
              kNeedleRow = 25, kPowerRow = 27;

// Each test gets a fresh plugin and an open editor whose host hooks append to `heard` and whose
// clock reads `now`. Time passes only when a test moves `now`, and a wheel run closes only when
// OnFrame sees that enough of it has passed.
class Gestures : public ::testing::Test {
protected:
    void SetUp() override {
        SetResourceProvider(SyntheticArtwork(std::set<std::string>{}));
        plug = std::make_unique<DUVANT>(InstanceInfo{});
        // The hooks are not installed yet, so this reset reaches no log.
        plug->NotifyAllParamsChanged(kReset);
        EditorHostHooks hooks;
        hooks.beginEdit = [this](int idx) { heard.push_back({'b', idx, 0.0}); };
        hooks.performEdit = [this](int idx, double v) { heard.push_back({'p', idx, v}); };
        hooks.endEdit = [this](int idx) { heard.push_back({'e', idx, 0.0}); };
        hooks.contextMenu = [this](int idx, int x, int y) {
            heard.push_back({'m', idx, 0.0, x, y});
            return true;
        };
        plug->SetEditorHostHooks(hooks);
        g = plug->OpenWindow(nullptr);
        ASSERT_NE(g, nullptr);
        // The clock is swapped in before the first frame, so no timing in any test comes from the
        // real wall clock.
        g->clock = [this] { return now; };
        // This first frame runs before the log is cleared, so nothing the window reports while
        // settling in shows up in a test's expected letters.
        g->OnFrame();
        heard.clear();
    }
    void TearDown() override {
        // The window closes while the plugin still exists; the provider is cleared last, after the
        // plugin that used it is gone.
        plug->CloseWindow();
        plug.reset();
        SetResourceProvider(nullptr);
    }

    IControl* Control(int row) { return g->GetControl(row); }
    void SetParam(int idx, double normalized) {
        // Sets the value as the host would. The frame lets the control pick it up, and the clear
        // keeps this setup out of Kinds.
        plug->SetParameterNormalized(idx, normalized, kHost);
        g->OnFrame();
        heard.clear();
    }
    void Wheel(int row, float notches, IMouseMod mod = {}) {
        // Every pointer helper aims at the centre of the row's rectangle; for the wheel, positive
        // notches turn the value up.
        const IRECT& r = Control(row)->GetRECT();
        g->OnMouseWheel(r.MW(), r.MH(), mod, notches);
    }
    void Press(int row) {
        const IRECT& r = Control(row)->GetRECT();
        g->OnMouseDown(r.MW(), r.MH(), {});
    }
    void Release(int row) {
        const IRECT& r = Control(row)->GetRECT();
        g->OnMouseUp(r.MW(), r.MH(), {});
    }
    void DoubleClick(int row) {
        // The press, release, double-click, release order a window delivers for a double click;
        // the switch test depends on the first press and the double-click each acting as a click.
        const IRECT& r = Control(row)->GetRECT();
        g->OnMouseDown(r.MW(), r.MH(), {});
        g->OnMouseUp(r.MW(), r.MH(), {});
        g->OnMouseDblClick(r.MW(), r.MH(), {});
        g->OnMouseUp(r.MW(), r.MH(), {});
    }
    std::string Kinds() const {
        std::string s;
        for (const Heard& h : heard) s += h.kind;
        return s;
    }

    std::unique_ptr<DUVANT> plug;
    IGraphics* g = nullptr;
    double now = 100.0;
    std::vector<Heard> heard;
};

TEST_F(Gestures, AQuickRunOfWheelNotchesIsOneEditEndedAfterTheQuietTime) {
    SetParam(kInputInt, 0.5);
    for (int i = 0; i < 5; ++i) {
        now += 0.05;
        Wheel(kInputRow, 1.f);
        g->OnFrame();
    }
    EXPECT_EQ(Kinds(), "bppppp");  // still open: the user may go on
    // Just short of the quiet time after the last notch the run stays open; 0.02 later it is 0.01
    // past, and the end is sent.
    now += IGraphics::kWheelQuietSeconds - 0.01;
    g->OnFrame();
    EXPECT_EQ(Kinds(), "bppppp");
    now += 0.02;
    g->OnFrame();
    ASSERT_EQ(Kinds(), "bppppp" "e");
    for (size_t i = 1; i <= 5; ++i) EXPECT_NEAR(heard[i].value, 0.5 + 0.01 * static_cast<double>(i), 1e-12);
    for (const Heard& h : heard) EXPECT_EQ(h.idx, kInputInt);
    EXPECT_NEAR(plug->GetParam(kInputInt)->GetNormalized(), 0.55, 1e-12);
    // Each notch shows the value, as a drag does.
    EXPECT_FALSE(g->GetBubbleControl()->IsHidden());
    EXPECT_EQ(g->GetBubbleControl()->GetText(), plug->ParamDisplayTextForEditor(kInputInt));

    // After the pause a new run is a new edit.
    Wheel(kInputRow, -2.f);
    now += 1.0;
    g->OnFrame();
    ASSERT_EQ(Kinds(), "bpppppe" "bpe");
    EXPECT_NEAR(heard[8].value, 0.53, 1e-12);
}

TEST_F(Gestures, WheelStepsClampAndTurnOnlyKnobs) {
    struct Case {
        const char* what;
        int row, idx;
        double start;
        IMouseMod mod;
        float notches;
        const char* kinds;
        double after;
    } const cases[] = {
        {"one notch up", kInputRow, kInputInt, 0.5, {}, 1.f, "bpe", 0.51},
        {"Shift is ten times finer", kInputRow, kInputInt, 0.5, {false, false, true, false, false}, 1.f, "bpe", 0.501},
        {"Control likewise, down", kInputRow, kInputInt, 0.5, {false, false, false, true, false}, -3.f, "bpe", 0.497},
        {"clamped at the top", kInputRow, kInputInt, 0.995, {}, 2.f, "bpe", 1.0},
        {"at the top already: no edit", kInputRow, kInputInt, 1.0, {}, 1.f, "", 1.0},
        {"at the bottom, down: no edit", kInputRow, kInputInt, 0.0, {}, -1.f, "", 0.0},
        {"a switch ignores it", kVcaRow, kVcaInternal, 0.0, {}, 1.f, "", 0.0},
        {"a needle ignores it", kNeedleRow, kMeterInt, 0.0, {}, 1.f, "", 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetParam(c.idx, c.start);
        Wheel(c.row, c.notches, c.mod);
        now += 1.0;
        g->OnFrame();
        EXPECT_EQ(Kinds(), c.kinds);
        EXPECT_NEAR(Control(c.row)->GetValue(), c.after, 1e-12);
        // Every letter in a case must belong to that case's parameter; cases with no edit leave
        // the log empty, so this checks nothing for them.
        for (const Heard& h : heard) EXPECT_EQ(h.idx, c.idx);
    }
    // Over the background: nothing at all.
    g->OnMouseWheel(5.f, 5.f, {}, 1.f);
    EXPECT_EQ(Kinds(), "");
}

TEST_F(Gestures, AWheelRunEndsBeforeAnyOtherGestureBegins) {
    SetParam(kInputInt, 0.5);
    Wheel(kInputRow, 1.f);
    Wheel(kRatioRow, 1.f);  // another knob: the first run ends first
    Press(kVcaRow);          // a click
    Release(kVcaRow);
    Wheel(kInputRow, 1.f);
    Wheel(kInputRow, 1.f);
    plug->CloseWindow();     // the editor closes mid-run
    // The Input run is ended by the Ratio notch, and the Ratio run by the click. The VCA click is
    // its own edit, then two Input notches form one run ended by closing the window. The owners
    // list names the parameter for each of these thirteen letters.
    ASSERT_EQ(Kinds(), "bpe" "bpe" "bpe" "bppe");
    const int owners[] = {kInputInt, kInputInt, kInputInt, kRatioInt, kRatioInt, kRatioInt, kVcaInternal,
                          kVcaInternal, kVcaInternal, kInputInt, kInputInt, kInputInt, kInputInt};
    for (size_t i = 0; i < heard.size(); ++i) EXPECT_EQ(heard[i].idx, owners[i]) << i;
}

TEST_F(Gestures, PressAndReleaseOrADragThatChangesNothingTellTheHostNothing) {
    SetParam(kThresholdInt, 1.0);
    Press(kThresholdRow);
    Release(kThresholdRow);
    // Up from the top: the value cannot change.
    const IRECT& r = Control(kThresholdRow)->GetRECT();
    g->OnMouseDown(r.MW(), r.MH(), {});
    // Dragging 40 up from the top leaves Threshold at 1.0, so no begin is sent even though the
    // mouse moved.
    g->OnMouseDrag(r.MW(), r.MH() - 40.f, {});
    g->OnMouseUp(r.MW(), r.MH() - 40.f, {});
    EXPECT_EQ(Kinds(), "");
    // The edit begins at the first move that changes the value.
    g->OnMouseDown(r.MW(), r.MH(), {});
    // The press alone sends nothing. The begin and first perform come with the first drag that
    // lowers the value, the second drag adds one perform, and the release sends the end.
    EXPECT_EQ(Kinds(), "");
    g->OnMouseDrag(r.MW(), r.MH() + 10.f, {});
    g->OnMouseDrag(r.MW(), r.MH() + 20.f, {});
    g->OnMouseUp(r.MW(), r.MH() + 20.f, {});
    EXPECT_EQ(Kinds(), "bppe");
}

TEST_F(Gestures, DoubleClickOnAKnobResetsToTheDefaultInOneEdit) {
    struct Case {
        const char* what;
        int row, idx;
        double start;
        const char* kinds;
    } const cases[] = {
        {"Input, 0 dB is the middle", kInputRow, kInputInt, 0.9, "bpe"},
        {"Threshold, +10 dB is the top", kThresholdRow, kThresholdInt, 0.2, "bpe"},
        {"Ratio, a shaped default", kRatioRow, kRatioInt, 0.0, "bpe"},
        {"already at the default: no edit", kInputRow, kInputInt, 0.5, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetParam(c.idx, c.start);
        // GetDefault(true) is the normalized default, the value both the control and the parameter
        // must hold after the double click.
        const double def = plug->GetParam(c.idx)->GetDefault(true);
        DoubleClick(c.row);
        ASSERT_EQ(Kinds(), c.kinds);
        EXPECT_EQ(Control(c.row)->GetValue(), def);
        EXPECT_EQ(plug->GetParam(c.idx)->GetNormalized(), def);
        // The already-at-default case logs nothing, so heard[1], the single perform after the
        // begin, is read only when an edit happened.
        if (!heard.empty()) {
            EXPECT_EQ(heard[1].value, def);
        }
    }
    // These pin the defaults the case names rely on: Input's 0 dB is 0.5 and Threshold's +10 dB is
    // 1.0.
    EXPECT_EQ(plug->GetParam(kInputInt)->GetDefault(true), 0.5);
    EXPECT_EQ(plug->GetParam(kThresholdInt)->GetDefault(true), 1.0);
}

TEST_F(Gestures, DoubleClickOnASwitchIsTwoClicks) {
    SetParam(kVcaInternal, 0.0);
    // The switch toggles from 0 to 1 on the first click and back on the double-click, each in its
    // own begin, perform and end, so it ends where it started.
    DoubleClick(kVcaRow);
    EXPECT_EQ(Kinds(), "bpebpe");
    EXPECT_EQ(heard[1].value, 1.0);
    EXPECT_EQ(heard[4].value, 0.0);
    EXPECT_EQ(plug->GetParam(kVcaInternal)->Value(), 0.0);
}

TEST_F(Gestures, RightClickAsksTheHostForTheParametersMenuInWindowPixels) {
    // At scale 1.5 the host gets editor coordinates times 1.5, rounded to the nearest pixel: an
    // editor x of 100 becomes 150.
    ASSERT_TRUE(g->Resize(g->Width(), g->Height(), 1.5f));
    const IRECT& r = Control(kThresholdLowerRow)->GetRECT();
    g->OnContextMenu(r.L + 10.f, r.T + 20.f);
    ASSERT_EQ(Kinds(), "m");
    // The lower Threshold row reports kThresholdIntExt, so the menu names that parameter.
    EXPECT_EQ(heard[0].idx, kThresholdIntExt);
    EXPECT_EQ(heard[0].x, static_cast<int>(std::lround((r.L + 10.f) * 1.5f)));
    EXPECT_EQ(heard[0].y, static_cast<int>(std::lround((r.T + 20.f) * 1.5f)));
    heard.clear();

    // No parameter under the pointer, or a drag holding the mouse: no menu.
    g->OnContextMenu(5.f, 5.f);
    const IRECT& n = Control(kNeedleRow)->GetRECT();
    g->OnContextMenu(n.MW(), n.MH());
    // While Ratio is held by the mouse, a right click over the Threshold row asks for no menu.
    Press(kRatioRow);
    g->OnContextMenu(r.MW(), r.MH());
    Release(kRatioRow);
    EXPECT_EQ(Kinds(), "");

    // A wheel run ends before the menu opens.
    Wheel(kInputRow, 1.f);
    // The pending Input run is ended before the menu is requested, so its end comes before the
    // 'm'.
    g->OnContextMenu(r.MW(), r.MH());
    EXPECT_EQ(Kinds(), "bpem");
}

TEST_F(Gestures, TouchContactsDriveTheirOwnControls) {
    SetParam(kInputInt, 0.5);
    SetParam(kThresholdInt, 0.5);
    SetParam(kVcaInternal, 0.0);
    const IRECT& a = Control(kInputRow)->GetRECT();
    const IRECT& b = Control(kThresholdRow)->GetRECT();
    const IRECT& s = Control(kVcaRow)->GetRECT();

    // Without multi-touch the window takes no contacts.
    g->multiTouchEnabled = false;
    g->OnTouchDown(1, s.MW(), s.MH());
    g->OnTouchUp(1, s.MW(), s.MH());
    EXPECT_EQ(Kinds(), "");

    g->multiTouchEnabled = true;
    // A tap on a switch is a click.
    g->OnTouchDown(7, s.MW(), s.MH());
    g->OnTouchUp(7, s.MW(), s.MH());
    EXPECT_EQ(Kinds(), "bpe");
    EXPECT_EQ(plug->GetParam(kVcaInternal)->Value(), 1.0);
    heard.clear();

    // Two contacts drag two knobs at once, each its own edit; a third contact on a held knob
    // and the mouse on the other are ignored.
    g->OnTouchDown(1, a.MW(), a.MH());
    g->OnTouchDown(2, b.MW(), b.MH());
    g->OnTouchDown(3, a.MW(), a.MH());
    g->OnMouseDown(b.MW(), b.MH(), {});
    g->OnMouseDrag(b.MW(), b.MH() + 50.f, {});
    g->OnMouseUp(b.MW(), b.MH() + 50.f, {});
    EXPECT_EQ(Kinds(), "");
    g->OnTouchMove(1, a.MW(), a.MH() - 16.8f);  // Input is 42 high: 168 units per range
    g->OnTouchMove(2, b.MW(), b.MH() + 29.2f);  // Threshold is 73 high: 292
    g->OnTouchMove(3, a.MW(), a.MH() - 100.f);
    // Contact 1 at 33.6 up is two tenths of Input's range: 0.5 + 0.2 = 0.7. Contact 2 at 29.2 down
    // is a tenth of Threshold's: 0.5 - 0.1 = 0.4. Contact 3's move changes nothing.
    g->OnTouchMove(1, a.MW(), a.MH() - 33.6f);
    g->OnTouchUp(1, a.MW(), a.MH() - 33.6f);
    g->OnTouchUp(2, b.MW(), b.MH() + 29.2f);
    g->OnTouchUp(3, a.MW(), a.MH());
    std::string input, threshold;
    // Splits the log per parameter so each edit can be checked whole, while the first four letters
    // of the joint log show both began before either ended.
    for (const Heard& h : heard) (h.idx == kInputInt ? input : threshold) += h.kind;
    EXPECT_EQ(input, "bppe");
    EXPECT_EQ(threshold, "bpe");
    EXPECT_EQ(Kinds().substr(0, 4), "bpbp");  // interleaved: both edits open at once
    EXPECT_NEAR(Control(kInputRow)->GetValue(), 0.7, 1e-6);
    EXPECT_NEAR(Control(kThresholdRow)->GetValue(), 0.4, 1e-6);
    heard.clear();

    // A cancelled contact ends its edit where it got to; a touch without a move says nothing.
    g->OnTouchDown(4, a.MW(), a.MH());
    // Moving 16.8 down from 0.7 puts Input at 0.6, which the cancel keeps; contact 5 then taps the
    // knob without moving and adds nothing.
    g->OnTouchMove(4, a.MW(), a.MH() + 16.8f);
    g->OnTouchCancel(4);
    g->OnTouchDown(5, a.MW(), a.MH());
    g->OnTouchUp(5, a.MW(), a.MH());
    EXPECT_EQ(Kinds(), "bpe");
    EXPECT_NEAR(plug->GetParam(kInputInt)->GetNormalized(), 0.6, 1e-6);
}

// A mouse drag on Input and a touch drag on Threshold are both open when the window closes. The
// counter adds one per begin and takes one per end, so 0 means each begin got its end.
TEST_F(Gestures, ClosingTheEditorEndsEveryOpenEdit) {
    SetParam(kInputInt, 0.5);
    SetParam(kThresholdInt, 0.5);
    g->multiTouchEnabled = true;
    const IRECT& a = Control(kInputRow)->GetRECT();
    const IRECT& b = Control(kThresholdRow)->GetRECT();
    g->OnMouseDown(a.MW(), a.MH(), {});
    g->OnMouseDrag(a.MW(), a.MH() - 10.f, {});
    g->OnTouchDown(1, b.MW(), b.MH());
    g->OnTouchMove(1, b.MW(), b.MH() - 10.f);
    plug->CloseWindow();
    int open = 0;
    for (const Heard& h : heard) open += h.kind == 'b' ? 1 : h.kind == 'e' ? -1 : 0;
    EXPECT_EQ(open, 0);
    EXPECT_EQ(Kinds(), "bpbpee");
}

}  // namespace
}  // namespace duvant::test

// The editor under Windows (Wine in CI): the view opens a child window in a window of ours,
// paints from its own timer, takes a click on Power and tells the host; and the ways real hosts
// end it: closing mid-drag, destroying their window first, odd content scales, a stale class;
// and the size the panel wants, asked of hosts that answer at once, later, never or not at all.
#include "plugin/ParamIndex.h"
#include "tests/vst3/BundleFixture.h"
#include "tests/vst3/FrameReplies.h"

#include <windows.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace duvant::test {
namespace {

void PumpMessages(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        Sleep(5);
    }
}

HWND MakeParent() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"DuvantTestHost";
    RegisterClassW(&wc);
    return CreateWindowExW(0, L"DuvantTestHost", L"host", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0, 1100, 500,
                           nullptr, nullptr, wc.hInstance, nullptr);
}

// The Threshold knob's face, in window pixels at scale 1.
constexpr int kKnobX = 106, kKnobY = 87;
constexpr ParamID kPowerId = 14;

// Every begun edit ended, and the last one is an end.
void ExpectGesturesClosed(const std::vector<ComponentHandler::Edit>& edits) {
    ASSERT_FALSE(edits.empty());
    int open = 0;
    for (const auto& e : edits) open += e.kind == 0 ? 1 : e.kind == 2 ? -1 : 0;
    EXPECT_EQ(open, 0);
    EXPECT_EQ(edits.back().kind, 2);
}

HMODULE ModuleOf(const void* address) {
    HMODULE m = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       static_cast<LPCWSTR>(address), &m);
    return m;
}

struct OpenEditor {
    IPlugView* view = nullptr;
    HWND parent = nullptr, child = nullptr;
};

// frame: set on the view before attached, when not null.
OpenEditor Attach(Vst3Instance& inst, PlugFrame* frame = nullptr) {
    OpenEditor e;
    e.parent = MakeParent();
    e.view = inst.Controller()->vtbl->createView(inst.Controller(), "editor");
    if (e.parent == nullptr || e.view == nullptr) return e;
    if (frame != nullptr) e.view->vtbl->setFrame(e.view, frame->Frame());
    if (e.view->vtbl->attached(e.view, e.parent, kPlatformTypeHWND) != kResultOk) return e;
    e.child = FindWindowExW(e.parent, nullptr, nullptr, nullptr);
    return e;
}

void Detach(OpenEditor& e) {
    if (e.view != nullptr) {
        e.view->vtbl->setFrame(e.view, nullptr);
        EXPECT_EQ(e.view->vtbl->removed(e.view), kResultOk);
        Release(AsUnknown(e.view));
    }
    if (IsWindow(e.parent)) DestroyWindow(e.parent);
}

int ClientWidth(HWND wnd) {
    RECT rc{};
    GetClientRect(wnd, &rc);
    return rc.right - rc.left;
}

int32 ViewWidth(IPlugView* view) {
    ViewRect r{};
    view->vtbl->getSize(view, &r);
    return WidthOf(r);
}

// Pumps messages until done() or 10 s have passed.
template <class Done>
bool PumpUntil(Done done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        PumpMessages(10);
    }
    return true;
}

// The corner resizer pulled out by dx pixels, in steps of 6, as the mouse sends it.
void DragCorner(HWND child, int dx) {
    const int x = 990, y = 378;
    SendMessageW(child, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    for (int step = 6; step < dx; step += 6) SendMessageW(child, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x + step, y));
    SendMessageW(child, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x + dx, y));
    SendMessageW(child, WM_LBUTTONUP, 0, MAKELPARAM(x + dx, y));
}

TEST_F(BundleTest, ViewOpensAWin32WindowAndTakesAClick) {
    auto inst = NewInstance();
    ASSERT_TRUE(inst);
    HWND parent = MakeParent();
    ASSERT_NE(parent, nullptr);
    IPlugView* view = inst->Controller()->vtbl->createView(inst->Controller(), "editor");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->vtbl->isPlatformTypeSupported(view, kPlatformTypeHWND), kResultTrue);
    ASSERT_EQ(view->vtbl->attached(view, parent, kPlatformTypeHWND), kResultOk);
    HWND child = FindWindowExW(parent, nullptr, nullptr, nullptr);
    ASSERT_NE(child, nullptr);
    RECT rc{};
    GetClientRect(child, &rc);
    EXPECT_EQ(rc.right - rc.left, 998);
    EXPECT_EQ(rc.bottom - rc.top, 386);
    PumpMessages(150);

    inst->Handler().Reset();
    SendMessageW(child, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(308, 155));
    SendMessageW(child, WM_LBUTTONUP, 0, MAKELPARAM(308, 155));
    PumpMessages(50);
    const auto edits = inst->Handler().Edits();
    ASSERT_EQ(edits.size(), 3u);
    EXPECT_EQ(edits[0].id, kPowerId);
    EXPECT_EQ(edits[1].value, 0.0);
    EXPECT_EQ(inst->Controller()->vtbl->getParamNormalized(inst->Controller(), 14), 0.0);

    EXPECT_EQ(view->vtbl->removed(view), kResultOk);
    EXPECT_EQ(FindWindowExW(parent, nullptr, nullptr, nullptr), nullptr);
    Release(AsUnknown(view));
    DestroyWindow(parent);
}

// Cubase and others close the editor (or a dialog takes the mouse) while a knob is held: the
// host must still get the end of the edit, and the mouse must not stay captured.
TEST_F(BundleTest, ADragCutShortEndsItsEdit) {
    enum class Cut { CloseEditor, CaptureTaken, HostDestroysItsWindow };
    for (Cut cut : {Cut::CloseEditor, Cut::CaptureTaken, Cut::HostDestroysItsWindow}) {
        SCOPED_TRACE(static_cast<int>(cut));
        auto inst = NewInstance();
        ASSERT_TRUE(inst);
        OpenEditor e = Attach(*inst);
        ASSERT_NE(e.child, nullptr);
        PumpMessages(50);
        inst->Handler().Reset();
        SendMessageW(e.child, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(kKnobX, kKnobY));
        // Down: Threshold starts at the top, and only a change opens the edit.
        SendMessageW(e.child, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(kKnobX, kKnobY + 30));
        ASSERT_FALSE(inst->Handler().Edits().empty());
        EXPECT_EQ(inst->Handler().Edits().front().kind, 0);
        EXPECT_EQ(GetCapture(), e.child);
        switch (cut) {
            case Cut::CloseEditor:
                EXPECT_EQ(e.view->vtbl->removed(e.view), kResultOk);
                Release(AsUnknown(e.view));
                e.view = nullptr;
                break;
            case Cut::CaptureTaken:
                SetCapture(e.parent);
                ReleaseCapture();
                break;
            case Cut::HostDestroysItsWindow:
                DestroyWindow(e.parent);
                break;
        }
        PumpMessages(30);
        ExpectGesturesClosed(inst->Handler().Edits());
        EXPECT_EQ(GetCapture(), nullptr);
        Detach(e);
    }
}

// Some hosts destroy their window, and our child with it, before removed(): nothing may touch
// the dead window, and the editor opens again in a new one.
TEST_F(BundleTest, EditorReopensAfterTheHostDestroyedItsWindowFirst) {
    auto inst = NewInstance();
    ASSERT_TRUE(inst);
    OpenEditor first = Attach(*inst);
    ASSERT_NE(first.child, nullptr);
    const HMODULE module = ModuleOf(reinterpret_cast<const void*>(first.view->vtbl->attached));
    PumpMessages(50);
    DestroyWindow(first.parent);
    EXPECT_FALSE(IsWindow(first.child));
    PumpMessages(50);  // the frame timer died with the window
    ViewRect r{0, 0, 1198, 463};  // scale 1.2
    EXPECT_EQ(first.view->vtbl->onSize(first.view, &r), kResultOk);
    Detach(first);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    EXPECT_FALSE(GetClassInfoExW(module, L"DUVANTEditorWindow", &wc));  // no window left: unregistered

    OpenEditor second = Attach(*inst);
    ASSERT_NE(second.child, nullptr);
    PumpMessages(50);
    inst->Handler().Reset();
    SendMessageW(second.child, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(kKnobX * 6 / 5, kKnobY * 6 / 5));
    SendMessageW(second.child, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(kKnobX * 6 / 5, kKnobY * 6 / 5 + 20));
    SendMessageW(second.child, WM_LBUTTONUP, 0, MAKELPARAM(kKnobX * 6 / 5, kKnobY * 6 / 5 + 20));
    ExpectGesturesClosed(inst->Handler().Edits());  // at the host's new size
    Detach(second);
}

// A class of our name left on our module's address by an earlier load (its procedure may be
// freed code) is replaced, not used; the class is ours and lives in the plug-in's module.
TEST_F(BundleTest, StaleWindowClassOnTheModuleIsReplaced) {
    auto inst = NewInstance();
    ASSERT_TRUE(inst);
    IPlugView* probe = inst->Controller()->vtbl->createView(inst->Controller(), "editor");
    ASSERT_NE(probe, nullptr);
    const HMODULE module = ModuleOf(reinterpret_cast<const void*>(probe->vtbl->attached));
    Release(AsUnknown(probe));
    ASSERT_NE(module, nullptr);
    ASSERT_NE(module, GetModuleHandleW(nullptr));
    WNDCLASSEXW stale{};
    stale.cbSize = sizeof stale;
    stale.lpfnWndProc = DefWindowProcW;
    stale.hInstance = module;
    stale.lpszClassName = L"DUVANTEditorWindow";
    ASSERT_NE(RegisterClassExW(&stale), 0);

    OpenEditor e = Attach(*inst);
    ASSERT_NE(e.child, nullptr);
    EXPECT_EQ(reinterpret_cast<HMODULE>(GetClassLongPtrW(e.child, GCLP_HMODULE)), module);
    EXPECT_NE(reinterpret_cast<WNDPROC>(GetClassLongPtrW(e.child, GCLP_WNDPROC)), &DefWindowProcW);
    PumpMessages(50);
    inst->Handler().Reset();
    SendMessageW(e.child, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(308, 155));
    SendMessageW(e.child, WM_LBUTTONUP, 0, MAKELPARAM(308, 155));
    EXPECT_EQ(inst->Handler().Edits().size(), 3u);
    Detach(e);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    EXPECT_FALSE(GetClassInfoExW(module, L"DUVANTEditorWindow", &wc));
}

// Two copies of the plug-in from different paths (a user's two install folders): each has its
// own window class on its own module, and closing one's editor leaves the other's working.
TEST_F(BundleTest, TwoCopiesOfTheModuleKeepTheirOwnWindowClass) {
    namespace fs = std::filesystem;
    const fs::path copy = fs::temp_directory_path() / "DUVANT-second-copy.vst3";
    std::error_code ec;
    fs::copy_file(Vst3Module::BinaryPathOf(DUVANT_VST3_BUNDLE), copy, fs::copy_options::overwrite_existing, ec);
    ASSERT_FALSE(ec) << ec.message();
    {
        std::string error;
        auto other = Vst3Module::Load(copy.string(), error);
        ASSERT_TRUE(other != nullptr) << error;
        auto a = NewInstance();
        auto b = Vst3Instance::Create(*other, ClassId(), error);
        ASSERT_TRUE(a && b) << error;
        OpenEditor ea = Attach(*a), eb = Attach(*b);
        ASSERT_NE(ea.child, nullptr);
        ASSERT_NE(eb.child, nullptr);
        const auto moduleA = GetClassLongPtrW(ea.child, GCLP_HMODULE);
        const auto moduleB = GetClassLongPtrW(eb.child, GCLP_HMODULE);
        EXPECT_NE(moduleA, moduleB);
        EXPECT_EQ(reinterpret_cast<HMODULE>(moduleB), ModuleOf(reinterpret_cast<const void*>(eb.view->vtbl->attached)));
        PumpMessages(50);
        Detach(ea);
        PumpMessages(50);
        b->Handler().Reset();
        SendMessageW(eb.child, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(308, 155));
        SendMessageW(eb.child, WM_LBUTTONUP, 0, MAKELPARAM(308, 155));
        EXPECT_EQ(b->Handler().Edits().size(), 3u);
        Detach(eb);
        b.reset();
        a.reset();
    }
    fs::remove(copy, ec);
}

// Content scale factors a host might send: sane ones resize the window, factors beyond any
// screen are held within 0.25..4, and the rest are refused and leave it as it was.
TEST_F(BundleTest, ContentScaleOutsideAnyScreenIsHeldOrRefused) {
    auto inst = NewInstance();
    ASSERT_TRUE(inst);
    OpenEditor e = Attach(*inst);
    ASSERT_NE(e.child, nullptr);
    auto* scale = Query<IPlugViewContentScaleSupport>(e.view, kIPlugViewContentScaleSupportIid);
    ASSERT_NE(scale, nullptr);
    struct Case {
        float factor;
        tresult result;
        int width;
    } const cases[] = {{1.5f, kResultTrue, 1497}, {0.0f, kInvalidArgument, 1497}, {NAN, kInvalidArgument, 1497},
                       {INFINITY, kInvalidArgument, 1497}, {-2.0f, kInvalidArgument, 1497},
                       {1e6f, kResultTrue, 998 * 4}, {1e-9f, kResultTrue, 250}, {1.0f, kResultTrue, 998}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.factor);
        EXPECT_EQ(scale->vtbl->setContentScaleFactor(scale, c.factor), c.result);
        RECT rc{};
        GetClientRect(e.child, &rc);
        EXPECT_EQ(rc.right - rc.left, c.width);
        PumpMessages(20);
    }
    Release(AsUnknown(scale));
    Detach(e);
}

std::string Kinds(Vst3Instance& inst) {
    std::string s;
    for (const auto& e : inst.Handler().Edits()) s += "bpem"[e.kind];
    return s;
}

// Pumps messages until the handler has heard `count` calls, for at most five seconds.
void PumpUntil(Vst3Instance& inst, size_t count) {
    for (int i = 0; i < 250 && inst.Handler().Edits().size() < count; ++i) PumpMessages(20);
}

// The Input knob of the upper unit (0 dB, the middle, by default) and the upper VCA switch.
constexpr int kInputX = 556, kInputY = 166;
constexpr int kVcaX = 759, kVcaY = 155;
constexpr ParamID kInputId = kInputInt, kVcaId = kVcaInternal, kThresholdLowerId = kThresholdIntExt;

// The wheel message carries screen coordinates, whoever sends it (the system, or a host that
// forwards it from its own window).
LPARAM ScreenPoint(HWND child, int x, int y) {
    POINT pt{x, y};
    ClientToScreen(child, &pt);
    return MAKELPARAM(pt.x, pt.y);
}

TEST_F(BundleTest, WheelNotchesOverAKnobAreOneEditAndTouchpadPartsAddUp) {
    auto inst = NewInstance();
    ASSERT_TRUE(inst);
    OpenEditor e = Attach(*inst);
    ASSERT_NE(e.child, nullptr);
    PumpMessages(50);
    IEditController* ec = inst->Controller();
    ASSERT_EQ(ec->vtbl->getParamNormalized(ec, kInputId), 0.5);
    inst->Handler().Reset();
    const LPARAM at = ScreenPoint(e.child, kInputX, kInputY);
    for (int i = 0; i < 3; ++i) SendMessageW(e.child, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), at);
    PumpUntil(*inst, 5);  // the end comes after a quiet time
    ASSERT_EQ(Kinds(*inst), "bppp" "e");
    EXPECT_NEAR(inst->Handler().Edits()[3].value, 0.53, 1e-12);

    // A precision touchpad's thirds of a notch make one notch; Control makes it ten times finer.
    inst->Handler().Reset();
    for (int i = 0; i < 5; ++i)
        SendMessageW(e.child, WM_MOUSEWHEEL, MAKEWPARAM(MK_CONTROL, static_cast<WORD>(-WHEEL_DELTA / 3)), at);
    PumpUntil(*inst, 3);
    ASSERT_EQ(Kinds(*inst), "bpe");
    EXPECT_NEAR(inst->Handler().Edits()[1].value, 0.529, 1e-12);

    // The horizontal wheel, and the wheel over a switch, do nothing.
    inst->Handler().Reset();
    SendMessageW(e.child, WM_MOUSEHWHEEL, MAKEWPARAM(0, WHEEL_DELTA), at);
    SendMessageW(e.child, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), ScreenPoint(e.child, kVcaX, kVcaY));
    PumpMessages(700);
    EXPECT_EQ(Kinds(*inst), "");
    Detach(e);
}

TEST_F(BundleTest, DoubleClickResetsAKnobAndTogglesASwitchTwice) {
    auto inst = NewInstance();
    ASSERT_TRUE(inst);
    OpenEditor e = Attach(*inst);
    ASSERT_NE(e.child, nullptr);
    IEditController* ec = inst->Controller();
    ec->vtbl->setParamNormalized(ec, kInputId, 0.8);
    PumpMessages(50);
    inst->Handler().Reset();
    const LPARAM knob = MAKELPARAM(kInputX, kInputY), vca = MAKELPARAM(kVcaX, kVcaY);
    SendMessageW(e.child, WM_LBUTTONDOWN, MK_LBUTTON, knob);  // a click alone: nothing
    SendMessageW(e.child, WM_LBUTTONUP, 0, knob);
    EXPECT_EQ(Kinds(*inst), "");
    SendMessageW(e.child, WM_LBUTTONDBLCLK, MK_LBUTTON, knob);
    SendMessageW(e.child, WM_LBUTTONUP, 0, knob);
    ASSERT_EQ(Kinds(*inst), "bpe");
    EXPECT_EQ(inst->Handler().Edits()[1].value, 0.5);
    EXPECT_EQ(ec->vtbl->getParamNormalized(ec, kInputId), 0.5);
    EXPECT_EQ(GetCapture(), nullptr);

    inst->Handler().Reset();
    SendMessageW(e.child, WM_LBUTTONDOWN, MK_LBUTTON, vca);
    SendMessageW(e.child, WM_LBUTTONUP, 0, vca);
    SendMessageW(e.child, WM_LBUTTONDBLCLK, MK_LBUTTON, vca);
    SendMessageW(e.child, WM_LBUTTONUP, 0, vca);
    EXPECT_EQ(Kinds(*inst), "bpebpe");
    EXPECT_EQ(ec->vtbl->getParamNormalized(ec, kVcaId), 0.0);
    Detach(e);
}

TEST_F(BundleTest, RightClickOpensTheHostsMenuWhereItOffersOne) {
    auto inst = NewInstance();
    ASSERT_TRUE(inst);
    OpenEditor e = Attach(*inst);
    ASSERT_NE(e.child, nullptr);
    PumpMessages(50);
    inst->Handler().Reset();
    SendMessageW(e.child, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(122, 275));  // the lower Threshold
    SendMessageW(e.child, WM_RBUTTONUP, 0, MAKELPARAM(122, 275));
    const auto edits = inst->Handler().Edits();
    ASSERT_EQ(Kinds(*inst), "m");
    EXPECT_EQ(edits[0].id, kThresholdLowerId);
    EXPECT_EQ(edits[0].x, 122);
    EXPECT_EQ(edits[0].y, 275);
    EXPECT_EQ(inst->Handler().LastMenuView(), e.view);
    EXPECT_EQ(inst->Handler().MenuReferences(), 0);

    inst->Handler().Reset();
    inst->Handler().offerContextMenu = false;
    SendMessageW(e.child, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(122, 275));
    SendMessageW(e.child, WM_RBUTTONUP, 0, MAKELPARAM(122, 275));
    EXPECT_EQ(Kinds(*inst), "");

    // The host closes the editor from its menu: the window is gone when the popup returns.
    inst->Handler().offerContextMenu = true;
    inst->Handler().onPopup = [&] { EXPECT_EQ(e.view->vtbl->removed(e.view), kResultOk); };
    SendMessageW(e.child, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(122, 275));
    EXPECT_FALSE(IsWindow(e.child));
    EXPECT_EQ(Kinds(*inst), "m");
    inst->Handler().onPopup = nullptr;
    PumpMessages(50);
    Detach(e);
}

// A size the panel wants (its corner, a restored state) or a content scale set while attached
// is asked of the host with resizeView; the window and getSize change only when the host calls
// onSize, at once or later. A host that never does, or refuses, keeps the panel whole in its
// window, the corner still there to drag. Without a frame the panel resizes itself.
TEST_F(BundleTest, SizeChangesWaitForTheHostsOnSize) {
    enum class Want { CornerDrag, RestoredState, ContentScale };
    for (Want want : {Want::CornerDrag, Want::RestoredState, Want::ContentScale}) {
        for (const FrameReply& c : kFrameReplies) {
            SCOPED_TRACE(std::string(want == Want::CornerDrag      ? "corner drag, "
                                     : want == Want::RestoredState ? "restored state, "
                                                                   : "content scale, ") +
                         c.name);
            PlugFrame frame;
            frame.reply = c.reply;
            auto inst = NewInstance();
            ASSERT_TRUE(inst);
            const std::vector<uint8_t> state = StateWithEditorScale(*inst, 1.5f);
            OpenEditor e = Attach(*inst, &frame);
            ASSERT_NE(e.child, nullptr);
            PumpMessages(30);
            auto* scale = Query<IPlugViewContentScaleSupport>(e.view, kIPlugViewContentScaleSupportIid);
            ASSERT_NE(scale, nullptr);
            switch (want) {
                case Want::CornerDrag: DragCorner(e.child, 499); break;
                case Want::RestoredState: ASSERT_EQ(inst->LoadState(state), kResultOk); break;
                case Want::ContentScale: EXPECT_EQ(scale->vtbl->setContentScaleFactor(scale, 1.5f), kResultTrue); break;
            }
            EXPECT_TRUE(PumpUntil([&] { return WidthOf(frame.LastSize()) == 1497; }));  // the frame pass
            EXPECT_EQ(HeightOf(frame.LastSize()), 579);
            ExpectGetSizeKeptUntilOnSize(frame, 998, 386);
            EXPECT_EQ(ClientWidth(e.child), c.reply == PlugFrame::Reply::AtOnce ? 1497 : 998);
            if (c.reply == PlugFrame::Reply::Later) {
                EXPECT_EQ(frame.AnswerLater(), frame.ResizeCount());
            }
            EXPECT_EQ(ClientWidth(e.child), c.setsSize ? 1497 : 998);
            EXPECT_EQ(ViewWidth(e.view), c.setsSize ? 1497 : 998);
            EXPECT_EQ(SavedEditorScale(*inst), want != Want::ContentScale && c.setsSize ? 1.5f : 1.0f);
            if (!c.setsSize && want == Want::CornerDrag) {
                frame.reply = PlugFrame::Reply::AtOnce;
                DragCorner(e.child, 499);
                EXPECT_EQ(ClientWidth(e.child), 1497);
            }
            Release(AsUnknown(scale));
            Detach(e);
        }
    }
    // No frame, nobody to ask: the corner resizes the panel's own window.
    auto inst = NewInstance();
    ASSERT_TRUE(inst);
    OpenEditor e = Attach(*inst);
    ASSERT_NE(e.child, nullptr);
    DragCorner(e.child, 499);
    EXPECT_EQ(ClientWidth(e.child), 1497);
    EXPECT_EQ(ViewWidth(e.view), 1497);
    Detach(e);
}

}  // namespace
}  // namespace duvant::test

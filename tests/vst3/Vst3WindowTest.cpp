// The editor in a real X11 window (under Xvfb in CI): the view embeds its window in a parent
// of ours, and synthetic X events click a switch, drag a knob and pull the corner resizer.
// The host must hear every edit as begin/perform/end and every resize through its frame.
#include "plugin/ParamIndex.h"
#include "tests/vst3/BundleFixture.h"
#include "tests/vst3/FrameReplies.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

namespace duvant::test {
namespace {

class WindowTest : public BundleTest {
public:
    void SetUp() override {
        BundleTest::SetUp();
        display = XOpenDisplay(nullptr);
        if (display == nullptr) GTEST_SKIP() << "no X display (run under xvfb-run)";
        const int screen = DefaultScreen(display);
        parent = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, 998, 386, 0, 0, BlackPixel(display, screen));
        XSelectInput(display, parent, StructureNotifyMask);
        XMapWindow(display, parent);
        for (XEvent e;;) {
            XNextEvent(display, &e);
            if (e.type == MapNotify) break;
        }
    }
    void TearDown() override {
        if (display == nullptr) return;
        if (parent != 0) XDestroyWindow(display, parent);
        XCloseDisplay(display);
    }

    Window Child() { return ChildOf(parent); }
    Window ChildOf(Window w) {
        Window root = 0, par = 0, *children = nullptr;
        unsigned int n = 0;
        XQueryTree(display, w, &root, &par, &children, &n);
        const Window child = n == 1 ? children[0] : 0;
        if (children) XFree(children);
        return n == 1 ? child : 0;
    }
    void Pump(HostRunLoop& loop, int passes = 6) {
        for (int i = 0; i < passes; ++i) loop.RunOnce(20);
    }
    // Runs the loop until done() or 10 s have passed: the X server delivers when it can.
    template <class Done>
    bool PumpUntil(HostRunLoop& loop, Done done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            loop.RunOnce(20);
        }
        return true;
    }
    void Button(Window w, int type, int x, int y, unsigned state = 0, unsigned button = Button1, Time time = CurrentTime) {
        XEvent e{};
        e.xbutton.type = type;
        e.xbutton.display = display;
        e.xbutton.window = w;
        e.xbutton.root = DefaultRootWindow(display);
        e.xbutton.x = x;
        e.xbutton.y = y;
        e.xbutton.state = state;
        e.xbutton.button = button;
        e.xbutton.time = time;
        e.xbutton.same_screen = True;
        XSendEvent(display, w, False, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &e);
        XFlush(display);
    }
    void Motion(Window w, int x, int y, unsigned state) {
        XEvent e{};
        e.xmotion.type = MotionNotify;
        e.xmotion.display = display;
        e.xmotion.window = w;
        e.xmotion.root = DefaultRootWindow(display);
        e.xmotion.x = x;
        e.xmotion.y = y;
        e.xmotion.state = state;
        e.xmotion.same_screen = True;
        XSendEvent(display, w, False, PointerMotionMask, &e);
        XFlush(display);
    }
    // Presses at (x, y), moves by dy in steps of 6 pixels, releases.
    void Drag(HostRunLoop& loop, Window w, int x, int y, int dx, int dy) {
        Button(w, ButtonPress, x, y);
        const int steps = std::max(std::abs(dx), std::abs(dy)) / 6 + 1;
        for (int i = 1; i <= steps; ++i) Motion(w, x + dx * i / steps, y + dy * i / steps, Button1Mask);
        Button(w, ButtonRelease, x + dx, y + dy, Button1Mask);
        Pump(loop);
    }
    // Press and release of one button (the wheel's notches are presses of 4 to 7).
    void Click(Window w, int x, int y, unsigned button = Button1, Time time = CurrentTime, unsigned state = 0) {
        Button(w, ButtonPress, x, y, state, button, time);
        Button(w, ButtonRelease, x, y, state | (button == Button1 ? Button1Mask : 0u), button, time + 50);
    }
    // Runs the loop until the handler has heard `count` calls, for at most five seconds.
    void PumpUntil(HostRunLoop& loop, Vst3Instance& inst, size_t count) {
        for (int i = 0; i < 250 && inst.Handler().Edits().size() < count; ++i) loop.RunOnce(20);
    }
    // The editor opened in `parent` with the frame's run loop; its child window, or 0.
    Window OpenEditor(Vst3Instance& inst, HostRunLoop& loop, PlugFrame& frame, IPlugView*& view) {
        frame.SetRunLoop(&loop);
        view = inst.Controller()->vtbl->createView(inst.Controller(), "editor");
        if (view == nullptr) return 0;
        view->vtbl->setFrame(view, frame.Frame());
        if (view->vtbl->attached(view, reinterpret_cast<void*>(parent), kPlatformTypeX11EmbedWindowID) != kResultOk) return 0;
        Pump(loop);
        inst.Handler().Reset();
        return Child();
    }
    void CloseEditor(IPlugView* view) { Detach(view); }
    int WidthOfWindow(Window w) {
        XSync(display, False);
        XWindowAttributes attrs{};
        XGetWindowAttributes(display, w, &attrs);
        return attrs.width;
    }
    // The plug-in resizes its window on a connection of its own: the server gets to it soon.
    void ExpectWindowWidth(HostRunLoop& loop, Window w, int width) {
        PumpUntil(loop, [&] { return WidthOfWindow(w) == width; });
        EXPECT_EQ(WidthOfWindow(w), width);
    }
    int32 ViewWidth(IPlugView* view) {
        ViewRect size{};
        view->vtbl->getSize(view, &size);
        return WidthOf(size);
    }
    // A view of inst attached to parent, with frame set first (when not null).
    IPlugView* Attach(Vst3Instance& inst, PlugFrame* frame) {
        IPlugView* view = inst.Controller()->vtbl->createView(inst.Controller(), "editor");
        if (view == nullptr) return nullptr;
        if (frame != nullptr) view->vtbl->setFrame(view, frame->Frame());
        EXPECT_EQ(view->vtbl->attached(view, reinterpret_cast<void*>(parent), kPlatformTypeX11EmbedWindowID), kResultOk);
        return view;
    }
    void Detach(IPlugView* view) {
        view->vtbl->setFrame(view, nullptr);
        EXPECT_EQ(view->vtbl->removed(view), kResultOk);
        Release(AsUnknown(view));
    }
    std::string Kinds(Vst3Instance& inst) {
        std::string s;
        for (const auto& e : inst.Handler().Edits()) s += "bpem"[e.kind];
        return s;
    }
    unsigned long PixelAt(Window w, int x, int y) {
        XImage* img = XGetImage(display, w, x, y, 1, 1, AllPlanes, ZPixmap);
        if (img == nullptr) return 0;
        const unsigned long p = XGetPixel(img, 0, 0);
        XDestroyImage(img);
        return p;
    }
    std::vector<ComponentHandler::Edit> EditsOf(Vst3Instance& inst, ParamID id) {
        std::vector<ComponentHandler::Edit> out;
        for (const auto& e : inst.Handler().Edits())
            if (e.id == id) out.push_back(e);
        return out;
    }

    Display* display = nullptr;
    Window parent = 0;
};

TEST_F(WindowTest, PanelInAnX11WindowTakesClicksDragsAndResizes) {
    HostRunLoop loop;
    PlugFrame frame;
    frame.SetRunLoop(&loop);
    auto inst = NewInstance();
    ASSERT_TRUE(inst);
    IPlugView* view = inst->Controller()->vtbl->createView(inst->Controller(), "editor");
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->vtbl->setFrame(view, frame.Frame()), kResultOk);
    ASSERT_EQ(view->vtbl->attached(view, reinterpret_cast<void*>(parent), kPlatformTypeX11EmbedWindowID), kResultOk);
    // A second view cannot show the same editor at the same time.
    IPlugView* second = inst->Controller()->vtbl->createView(inst->Controller(), "editor");
    EXPECT_EQ(second->vtbl->attached(second, reinterpret_cast<void*>(parent), kPlatformTypeX11EmbedWindowID), kResultFalse);
    Release(AsUnknown(second));

    EXPECT_EQ(loop.HandlerCount(), 1u);  // the X connection
    EXPECT_EQ(loop.TimerCount(), 2u);    // frames, and the restart timer moved to the frame's loop
    const Window child = Child();
    ASSERT_NE(child, 0u);
    XWindowAttributes attrs{};
    XGetWindowAttributes(display, child, &attrs);
    EXPECT_EQ(attrs.width, 998);
    EXPECT_EQ(attrs.height, 386);
    EXPECT_EQ(attrs.map_state, IsViewable);
    Pump(loop);

    // Power on: its switch is lit. One click turns it off, through the host.
    const unsigned long lit = PixelAt(child, 308, 155);
    inst->Handler().Reset();
    Button(child, ButtonPress, 308, 155);
    Button(child, ButtonRelease, 308, 155);
    Pump(loop);
    const auto power = EditsOf(*inst, 14);
    ASSERT_EQ(power.size(), 3u);
    EXPECT_EQ(power[0].kind, 0);
    EXPECT_EQ(power[1].kind, 1);
    EXPECT_EQ(power[1].value, 0.0);
    EXPECT_EQ(power[2].kind, 2);
    EXPECT_EQ(inst->Controller()->vtbl->getParamNormalized(inst->Controller(), 14), 0.0);
    EXPECT_NE(PixelAt(child, 308, 155), lit);

    // The lower Threshold knob starts at the top (+10 dB); two knob heights down is half way.
    Drag(loop, child, 122, 275, 0, 146);
    const auto threshold = EditsOf(*inst, 1);
    ASSERT_GE(threshold.size(), 3u);
    EXPECT_EQ(threshold.front().kind, 0);
    EXPECT_EQ(threshold.back().kind, 2);
    EXPECT_NEAR(threshold[threshold.size() - 2].value, 0.5, 1e-9);
    EXPECT_NEAR(inst->Controller()->vtbl->getParamNormalized(inst->Controller(), 1), 0.5, 0.002);

    // The corner resizer, dragged out by half the width, asks the frame for 1.5 times the size.
    Drag(loop, child, 990, 378, 499, 0);
    EXPECT_GE(frame.ResizeCount(), 1);
    EXPECT_EQ(frame.LastSize().right - frame.LastSize().left, 1497);
    EXPECT_EQ(frame.LastSize().bottom - frame.LastSize().top, 579);
    XSync(display, False);
    XGetWindowAttributes(display, child, &attrs);
    EXPECT_EQ(attrs.width, 1497);
    ViewRect size{};
    view->vtbl->getSize(view, &size);
    EXPECT_EQ(size.right, 1497);

    view->vtbl->setFrame(view, nullptr);
    EXPECT_EQ(view->vtbl->removed(view), kResultOk);
    XSync(display, False);
    EXPECT_EQ(Child(), 0u);
    EXPECT_EQ(loop.HandlerCount(), 0u);
    EXPECT_EQ(loop.TimerCount(), 0u);
    Release(AsUnknown(view));

    // Reopened, the editor comes back at the size it had.
    view = inst->Controller()->vtbl->createView(inst->Controller(), "editor");
    view->vtbl->getSize(view, &size);
    EXPECT_EQ(size.right, 1497);
    Release(AsUnknown(view));
}

// A size the panel wants, from its corner or from a restored state, is asked of the host with
// resizeView; the window and getSize change only when the host calls onSize (within resizeView,
// as Ardour does, or later). A host that never does, or refuses, leaves the panel at its size,
// its corner still in the window for the next drag.
TEST_F(WindowTest, SizeThePanelWantsWaitsForTheHostsOnSize) {
    enum class Want { CornerDrag, RestoredState };
    for (Want want : {Want::CornerDrag, Want::RestoredState}) {
        for (const FrameReply& c : kFrameReplies) {
            SCOPED_TRACE(std::string(want == Want::CornerDrag ? "corner drag, " : "restored state, ") + c.name);
            HostRunLoop loop;
            PlugFrame frame;
            frame.SetRunLoop(&loop);
            frame.reply = c.reply;
            auto inst = NewInstance();
            ASSERT_TRUE(inst);
            const std::vector<uint8_t> state = StateWithEditorScale(*inst, 1.5f);
            IPlugView* view = Attach(*inst, &frame);
            ASSERT_NE(view, nullptr);
            const Window child = Child();
            ASSERT_NE(child, 0u);
            Pump(loop);
            if (want == Want::CornerDrag) {
                Drag(loop, child, 990, 378, 499, 0);  // out by half the width: scale 1.5
            } else {
                ASSERT_EQ(inst->LoadState(state), kResultOk);  // the next frame pass takes it up
            }
            EXPECT_TRUE(PumpUntil(loop, [&] { return WidthOf(frame.LastSize()) == 1497; }));
            EXPECT_EQ(HeightOf(frame.LastSize()), 579);
            ExpectGetSizeKeptUntilOnSize(frame, 998, 386);
            EXPECT_EQ(ViewWidth(view), c.reply == PlugFrame::Reply::AtOnce ? 1497 : 998);
            if (c.reply == PlugFrame::Reply::Later) {
                EXPECT_EQ(frame.AnswerLater(), frame.ResizeCount());
            }
            const int32 expected = c.setsSize ? 1497 : 998;
            ExpectWindowWidth(loop, child, expected);
            ViewRect size{};
            view->vtbl->getSize(view, &size);
            EXPECT_EQ(WidthOf(size), expected);
            EXPECT_EQ(HeightOf(size), c.setsSize ? 579 : 386);
            EXPECT_EQ(SavedEditorScale(*inst), c.setsSize ? 1.5f : 1.0f);
            if (!c.setsSize) {
                frame.reply = PlugFrame::Reply::AtOnce;
                Drag(loop, child, 990, 378, 499, 0);
                ExpectWindowWidth(loop, child, 1497);
            }
            Detach(view);
        }
    }
}

// The host's content scale. Before attached, getSize answers the size at that scale and the
// window opens at it. Attached, the panel asks for the window of the new scale and draws at
// it only once the host set that size: drawn at 1.5 in a window the host keeps at 1, a third
// of it would be cut off. With no frame there is nobody to ask, and the window follows at once.
TEST_F(WindowTest, ContentScaleWhileAttachedWaitsForTheHostsOnSize) {
    auto inst = NewInstance();
    ASSERT_TRUE(inst);
    {
        HostRunLoop loop;
        PlugFrame frame;
        frame.SetRunLoop(&loop);
        IPlugView* view = inst->Controller()->vtbl->createView(inst->Controller(), "editor");
        auto* scale = Query<IPlugViewContentScaleSupport>(view, kIPlugViewContentScaleSupportIid);
        ASSERT_NE(scale, nullptr);
        view->vtbl->setFrame(view, frame.Frame());
        EXPECT_EQ(scale->vtbl->setContentScaleFactor(scale, 1.5f), kResultTrue);
        ViewRect size{};
        view->vtbl->getSize(view, &size);
        EXPECT_EQ(WidthOf(size), 1497);
        EXPECT_EQ(HeightOf(size), 579);
        ASSERT_EQ(view->vtbl->attached(view, reinterpret_cast<void*>(parent), kPlatformTypeX11EmbedWindowID), kResultOk);
        ExpectWindowWidth(loop, Child(), 1497);
        EXPECT_EQ(frame.ResizeCount(), 0);
        Release(AsUnknown(scale));
        Detach(view);
    }
    for (const FrameReply& c : kFrameReplies) {
        SCOPED_TRACE(c.name);
        HostRunLoop loop;
        PlugFrame frame;
        frame.SetRunLoop(&loop);
        frame.reply = c.reply;
        IPlugView* view = Attach(*inst, &frame);
        ASSERT_NE(view, nullptr);
        const Window child = Child();
        auto* scale = Query<IPlugViewContentScaleSupport>(view, kIPlugViewContentScaleSupportIid);
        ASSERT_NE(scale, nullptr);
        EXPECT_EQ(scale->vtbl->setContentScaleFactor(scale, 1.5f), kResultTrue);
        ASSERT_EQ(frame.ResizeCount(), 1);
        EXPECT_EQ(WidthOf(frame.LastSize()), 1497);
        EXPECT_EQ(HeightOf(frame.LastSize()), 579);
        ExpectGetSizeKeptUntilOnSize(frame, 998, 386);
        EXPECT_EQ(ViewWidth(view), c.reply == PlugFrame::Reply::AtOnce ? 1497 : 998);
        if (c.reply == PlugFrame::Reply::Later) {
            EXPECT_EQ(frame.AnswerLater(), 1);
        }
        EXPECT_EQ(ViewWidth(view), c.setsSize ? 1497 : 998);
        ExpectWindowWidth(loop, child, c.setsSize ? 1497 : 998);
        EXPECT_EQ(SavedEditorScale(*inst), 1.0f);  // the panel's own scale is the user's, not the screen's
        Release(AsUnknown(scale));
        Detach(view);
    }
    IPlugView* view = Attach(*inst, nullptr);
    ASSERT_NE(view, nullptr);
    auto* scale = Query<IPlugViewContentScaleSupport>(view, kIPlugViewContentScaleSupportIid);
    ASSERT_NE(scale, nullptr);
    EXPECT_EQ(scale->vtbl->setContentScaleFactor(scale, 1.5f), kResultTrue);
    EXPECT_EQ(ViewWidth(view), 1497);
    HostRunLoop idle;
    ExpectWindowWidth(idle, Child(), 1497);
    Release(AsUnknown(scale));
    Detach(view);
}

TEST_F(WindowTest, TwoInstancesShowTheirOwnEditors) {
    HostRunLoop loop;
    PlugFrame frameA, frameB;
    frameA.SetRunLoop(&loop);
    frameB.SetRunLoop(&loop);
    auto a = NewInstance();
    auto b = NewInstance();
    ASSERT_TRUE(a && b);
    const Window parentB = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 400, 998, 386, 0, 0, 0);
    XMapWindow(display, parentB);
    XSync(display, False);
    IPlugView* va = a->Controller()->vtbl->createView(a->Controller(), "editor");
    IPlugView* vb = b->Controller()->vtbl->createView(b->Controller(), "editor");
    va->vtbl->setFrame(va, frameA.Frame());
    vb->vtbl->setFrame(vb, frameB.Frame());
    ASSERT_EQ(va->vtbl->attached(va, reinterpret_cast<void*>(parent), kPlatformTypeX11EmbedWindowID), kResultOk);
    ASSERT_EQ(vb->vtbl->attached(vb, reinterpret_cast<void*>(parentB), kPlatformTypeX11EmbedWindowID), kResultOk);
    EXPECT_EQ(loop.HandlerCount(), 2u);
    Pump(loop);
    a->Handler().Reset();
    b->Handler().Reset();
    const Window childA = Child();
    Button(childA, ButtonPress, 759, 155);  // VCA of the upper unit
    Button(childA, ButtonRelease, 759, 155);
    Pump(loop);
    EXPECT_EQ(EditsOf(*a, 16).size(), 3u);
    EXPECT_TRUE(b->Handler().Edits().empty());
    EXPECT_EQ(a->Controller()->vtbl->getParamNormalized(a->Controller(), 16), 1.0);
    EXPECT_EQ(b->Controller()->vtbl->getParamNormalized(b->Controller(), 16), 0.0);
    for (IPlugView* v : {va, vb}) {
        v->vtbl->setFrame(v, nullptr);
        v->vtbl->removed(v);
        Release(AsUnknown(v));
    }
    EXPECT_EQ(loop.HandlerCount(), 0u);
    XDestroyWindow(display, parentB);
}

// Hosts call setFrame before attached or only after it, and may replace the frame or clear it
// while the editor is open. The editor's handlers are on the current frame's loop alone: the
// panel takes clicks through it, and once the frame is cleared nothing is registered anywhere.
TEST_F(WindowTest, HandlersFollowTheFrameWhenItComesAfterAttachedOrChanges) {
    for (bool frameFirst : {true, false}) {
        SCOPED_TRACE(frameFirst ? "setFrame, then attached" : "attached, then setFrame");
        HostRunLoop loopA, loopB;
        PlugFrame frameA, frameB;
        frameA.SetRunLoop(&loopA);
        frameB.SetRunLoop(&loopB);
        auto inst = NewInstance();
        ASSERT_TRUE(inst);
        IPlugView* view = inst->Controller()->vtbl->createView(inst->Controller(), "editor");
        if (frameFirst) view->vtbl->setFrame(view, frameA.Frame());
        ASSERT_EQ(view->vtbl->attached(view, reinterpret_cast<void*>(parent), kPlatformTypeX11EmbedWindowID), kResultOk);
        if (!frameFirst) {
            EXPECT_EQ(loopA.HandlerCount() + loopA.TimerCount(), 0u);
            view->vtbl->setFrame(view, frameA.Frame());
        }
        EXPECT_EQ(loopA.HandlerCount(), 1u);
        EXPECT_EQ(loopA.TimerCount(), 2u);  // frames, and the restart timer
        const Window child = Child();
        ASSERT_NE(child, 0u);
        // Power off, then on again, each through the loop of the frame the view has then.
        struct Step {
            HostRunLoop* loop;
            double power;
        };
        for (const Step& step : {Step{&loopA, 0.0}, Step{&loopB, 1.0}}) {
            if (step.loop == &loopB) {
                view->vtbl->setFrame(view, frameB.Frame());
                EXPECT_EQ(loopA.HandlerCount() + loopA.TimerCount(), 0u);
                EXPECT_EQ(loopB.HandlerCount(), 1u);
                EXPECT_EQ(loopB.TimerCount(), 2u);
            }
            inst->Handler().Reset();
            Button(child, ButtonPress, 308, 155);
            Button(child, ButtonRelease, 308, 155);
            Pump(*step.loop);
            EXPECT_EQ(EditsOf(*inst, 14).size(), 3u);
            EXPECT_EQ(inst->Controller()->vtbl->getParamNormalized(inst->Controller(), 14), step.power);
        }

        view->vtbl->setFrame(view, nullptr);
        EXPECT_EQ(loopA.HandlerCount() + loopA.TimerCount() + loopB.HandlerCount() + loopB.TimerCount(), 0u);
        inst->Handler().Reset();
        Button(child, ButtonPress, 308, 155);
        Button(child, ButtonRelease, 308, 155);
        Pump(loopA, 3);
        Pump(loopB, 3);
        EXPECT_TRUE(inst->Handler().Edits().empty());
        EXPECT_EQ(view->vtbl->removed(view), kResultOk);
        Release(AsUnknown(view));
    }
}

TEST_F(WindowTest, WithoutARunLoopTheViewStillOpensAndDraws) {
    auto inst = NewInstance();
    ASSERT_TRUE(inst);
    IPlugView* view = inst->Controller()->vtbl->createView(inst->Controller(), "editor");
    ASSERT_EQ(view->vtbl->attached(view, reinterpret_cast<void*>(parent), kPlatformTypeX11EmbedWindowID), kResultOk);
    const Window child = Child();
    ASSERT_NE(child, 0u);
    XSync(display, False);
    // The first frame was shown at once: the panel is not the window's black ground.
    EXPECT_NE(PixelAt(child, 500, 20), 0ul);
    EXPECT_EQ(view->vtbl->removed(view), kResultOk);
    Release(AsUnknown(view));
}

// Some hosts destroy their window, and with it ours, before they call removed(). The X errors
// that follow must stay inside the plug-in: Xlib's default handler would end the host.
TEST_F(WindowTest, AParentDestroyedBeforeRemovedLeavesTheHostRunning) {
    HostRunLoop loop;
    PlugFrame frame;
    frame.SetRunLoop(&loop);
    auto inst = NewInstance();
    ASSERT_TRUE(inst);
    IPlugView* view = inst->Controller()->vtbl->createView(inst->Controller(), "editor");
    ASSERT_EQ(view->vtbl->setFrame(view, frame.Frame()), kResultOk);
    ASSERT_EQ(view->vtbl->attached(view, reinterpret_cast<void*>(parent), kPlatformTypeX11EmbedWindowID), kResultOk);
    Pump(loop);
    XDestroyWindow(display, parent);
    XSync(display, False);
    parent = 0;
    inst->Controller()->vtbl->setParamNormalized(inst->Controller(), 14, 0.0);  // Power off: a redraw
    Pump(loop);
    EXPECT_EQ(view->vtbl->removed(view), kResultOk);
    Release(AsUnknown(view));

    // A parent that never existed: the view says no, and the host goes on. Errors on the host's
    // own connection still reach the host's handler while an editor is open.
    static int hostErrors = 0;
    const XErrorHandler hostHandler = XSetErrorHandler([](Display*, XErrorEvent*) { return ++hostErrors, 0; });
    IPlugView* again = inst->Controller()->vtbl->createView(inst->Controller(), "editor");
    EXPECT_EQ(again->vtbl->attached(again, reinterpret_cast<void*>(0x7ffffff0ul), kPlatformTypeX11EmbedWindowID),
              kResultFalse);
    IPlugView* open = inst->Controller()->vtbl->createView(inst->Controller(), "editor");
    const Window other = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 998, 386, 0, 0, 0);
    XSync(display, False);  // the server knows the parent before the plug-in's connection names it
    ASSERT_EQ(open->vtbl->attached(open, reinterpret_cast<void*>(other), kPlatformTypeX11EmbedWindowID), kResultOk);
    XDestroyWindow(display, 0x7ffffff0ul);
    XSync(display, False);
    EXPECT_EQ(hostErrors, 1);
    open->vtbl->removed(open);
    Release(AsUnknown(open));
    Release(AsUnknown(again));
    XDestroyWindow(display, other);
    XSetErrorHandler(hostHandler);
}

// Hosts call the view in every order: removed() before attached() or twice, attached() twice,
// and terminate() and release of the plug-in while the editor is still attached. The view
// keeps the plug-in alive, the window and the loop's handlers go at terminate(), and the
// calls that follow find nothing to touch (ASan checks the memory).
TEST_F(WindowTest, HostCallOrdersLeaveNothingBehind) {
    HostRunLoop loop;
    PlugFrame frame;
    frame.SetRunLoop(&loop);
    auto inst = NewInstance();
    ASSERT_TRUE(inst);
    IPlugView* view = inst->Controller()->vtbl->createView(inst->Controller(), "editor");
    void* parentId = reinterpret_cast<void*>(parent);
    view->vtbl->setFrame(view, frame.Frame());
    EXPECT_EQ(view->vtbl->removed(view), kResultOk);
    ASSERT_EQ(view->vtbl->attached(view, parentId, kPlatformTypeX11EmbedWindowID), kResultOk);
    EXPECT_EQ(view->vtbl->attached(view, parentId, kPlatformTypeX11EmbedWindowID), kResultFalse);
    EXPECT_EQ(view->vtbl->removed(view), kResultOk);
    EXPECT_EQ(view->vtbl->removed(view), kResultOk);
    XSync(display, False);
    EXPECT_EQ(Child(), 0u);

    ASSERT_EQ(view->vtbl->attached(view, parentId, kPlatformTypeX11EmbedWindowID), kResultOk);
    // Extreme sizes from the host while attached: the window takes the nearest real one.
    constexpr int32 kMax = std::numeric_limits<int32>::max(), kMin = std::numeric_limits<int32>::min();
    ViewRect all{kMin, kMin, kMax, kMax};
    EXPECT_EQ(view->vtbl->onSize(view, &all), kResultOk);
    // An empty rectangle (a host hiding or minimising its window) asks for no size at all:
    // the panel stays as it was rather than dropping to half size, remembered in the state.
    for (ViewRect empty : {ViewRect{5, 5, 5, 5}, ViewRect{0, 0, 1996, 0}, ViewRect{10, 10, 0, 0}})
        EXPECT_EQ(view->vtbl->onSize(view, &empty), kResultOk);
    XSync(display, False);
    XWindowAttributes attrs{};
    XGetWindowAttributes(display, Child(), &attrs);
    EXPECT_EQ(attrs.width, 1996);
    auto* scale = Query<IPlugViewContentScaleSupport>(view, kIPlugViewContentScaleSupportIid);
    ASSERT_NE(scale, nullptr);
    EXPECT_EQ(scale->vtbl->setContentScaleFactor(scale, 1e30f), kResultTrue);
    Pump(loop, 2);
    XSync(display, False);
    XGetWindowAttributes(display, Child(), &attrs);
    EXPECT_EQ(attrs.width, 998 * 2 * 4);
    EXPECT_EQ(attrs.height, 386 * 2 * 4);
    EXPECT_EQ(scale->vtbl->setContentScaleFactor(scale, 1.0f), kResultTrue);
    inst.reset();  // setComponentHandler(null), terminate and release, editor still attached
    XSync(display, False);
    EXPECT_EQ(Child(), 0u);
    EXPECT_EQ(loop.HandlerCount() + loop.TimerCount(), 0u);
    Pump(loop, 2);
    ViewRect r{0, 0, 1497, 579};
    EXPECT_EQ(view->vtbl->onSize(view, &r), kResultOk);
    EXPECT_EQ(view->vtbl->getSize(view, &r), kResultOk);
    EXPECT_EQ(scale->vtbl->setContentScaleFactor(scale, 2.0f), kResultTrue);
    Release(AsUnknown(scale));
    EXPECT_EQ(view->vtbl->removed(view), kResultOk);
    view->vtbl->setFrame(view, nullptr);
    EXPECT_EQ(Release(AsUnknown(view)), 0u);  // the plug-in goes with it
}

// The editor cannot always open: no DISPLAY, an X server that is not there. The view says
// no and can be attached once X is back. A host loop that refuses every handler and timer
// still gets a drawn panel, and nothing is unregistered that was never registered.
TEST_F(WindowTest, NoDisplayOrARefusingRunLoopLeavesTheViewUsable) {
    HostRunLoop loop;
    PlugFrame frame;
    frame.SetRunLoop(&loop);
    auto inst = NewInstance();
    ASSERT_TRUE(inst);
    IPlugView* view = inst->Controller()->vtbl->createView(inst->Controller(), "editor");
    view->vtbl->setFrame(view, frame.Frame());
    void* parentId = reinterpret_cast<void*>(parent);
    const std::string displayName = std::getenv("DISPLAY");
    for (const char* bad : {static_cast<const char*>(nullptr), ":64999"}) {
        SCOPED_TRACE(bad ? bad : "unset");
        if (bad != nullptr) {
            setenv("DISPLAY", bad, 1);
        } else {
            unsetenv("DISPLAY");
        }
        EXPECT_EQ(view->vtbl->attached(view, parentId, kPlatformTypeX11EmbedWindowID), kResultFalse);
        EXPECT_EQ(view->vtbl->removed(view), kResultOk);
    }
    setenv("DISPLAY", displayName.c_str(), 1);
    EXPECT_EQ(loop.HandlerCount(), 0u);
    ASSERT_EQ(view->vtbl->attached(view, parentId, kPlatformTypeX11EmbedWindowID), kResultOk);
    EXPECT_NE(Child(), 0u);
    EXPECT_EQ(view->vtbl->removed(view), kResultOk);
    view->vtbl->setFrame(view, nullptr);

    loop.refuse = true;
    view->vtbl->setFrame(view, frame.Frame());
    ASSERT_EQ(view->vtbl->attached(view, parentId, kPlatformTypeX11EmbedWindowID), kResultOk);
    XSync(display, False);
    const Window child = Child();
    ASSERT_NE(child, 0u);
    EXPECT_NE(PixelAt(child, 500, 20), 0ul);
    EXPECT_EQ(loop.HandlerCount() + loop.TimerCount(), 0u);
    EXPECT_EQ(view->vtbl->removed(view), kResultOk);
    view->vtbl->setFrame(view, nullptr);
    Release(AsUnknown(view));
}

// A host's window need not be on the default screen nor have the default visual: a parent on
// a second screen (the visual and colormap must be that screen's, or X answers BadMatch and
// the editor cannot open) and a parent with a 32-bit ARGB visual both hold the panel.
TEST_F(WindowTest, ParentsOnAnotherScreenOrVisualHoldThePanel) {
    struct Parent {
        const char* what;
        Window window;
    };
    std::vector<Parent> parents;
    if (ScreenCount(display) > 1) {
        parents.push_back({"screen 1", XCreateSimpleWindow(display, RootWindow(display, 1), 0, 0, 998, 386, 0, 0, 0)});
    } else {
        ADD_FAILURE() << "the server has one screen: run under xvfb-run with -screen 1";
    }
    XVisualInfo argb{};
    Colormap argbMap = 0;
    if (XMatchVisualInfo(display, DefaultScreen(display), 32, TrueColor, &argb)) {
        argbMap = XCreateColormap(display, DefaultRootWindow(display), argb.visual, AllocNone);
        XSetWindowAttributes a{};
        a.colormap = argbMap;
        parents.push_back({"32-bit visual", XCreateWindow(display, DefaultRootWindow(display), 0, 0, 998, 386, 0, 32,
                                                          InputOutput, argb.visual,
                                                          CWColormap | CWBorderPixel | CWBackPixel, &a)});
    }
    for (const Parent& p : parents) {
        SCOPED_TRACE(p.what);
        XMapWindow(display, p.window);
        XSync(display, False);
        HostRunLoop loop;
        PlugFrame frame;
        frame.SetRunLoop(&loop);
        auto inst = NewInstance();
        ASSERT_TRUE(inst);
        IPlugView* view = inst->Controller()->vtbl->createView(inst->Controller(), "editor");
        view->vtbl->setFrame(view, frame.Frame());
        EXPECT_EQ(view->vtbl->attached(view, reinterpret_cast<void*>(p.window), kPlatformTypeX11EmbedWindowID),
                  kResultOk);
        Pump(loop);
        const Window child = ChildOf(p.window);
        EXPECT_NE(child, 0u);
        if (child != 0) {
            EXPECT_NE(PixelAt(child, 500, 20), 0ul);
        }
        view->vtbl->setFrame(view, nullptr);
        EXPECT_EQ(view->vtbl->removed(view), kResultOk);
        Release(AsUnknown(view));
        XDestroyWindow(display, p.window);
    }
    if (argbMap != 0) XFreeColormap(display, argbMap);
}

// The panel's centres, in window pixels at scale 1.
constexpr int kInputX = 556, kInputY = 166;          // Input of the upper unit
constexpr int kThresholdLowX = 122, kThresholdLowY = 275;
constexpr int kVcaX = 759, kVcaY = 155;

TEST_F(WindowTest, WheelNotchesOverAKnobAreOneEditAndOtherWheelsNone) {
    HostRunLoop loop;
    PlugFrame frame;
    auto inst = NewInstance();
    ASSERT_TRUE(inst);
    IPlugView* view = nullptr;
    const Window child = OpenEditor(*inst, loop, frame, view);
    ASSERT_NE(child, 0u);
    IEditController* ec = inst->Controller();
    ASSERT_EQ(ec->vtbl->getParamNormalized(ec, kInputInt), 0.5);

    for (int i = 0; i < 5; ++i) Click(child, kInputX, kInputY, Button4);
    PumpUntil(loop, *inst, 7);  // the end comes after a quiet time
    ASSERT_EQ(Kinds(*inst), "bppppp" "e");
    for (const auto& e : inst->Handler().Edits()) EXPECT_EQ(e.id, static_cast<ParamID>(kInputInt));
    EXPECT_NEAR(inst->Handler().Edits()[5].value, 0.55, 1e-12);
    EXPECT_NEAR(ec->vtbl->getParamNormalized(ec, kInputInt), 0.55, 1e-12);

    // Down with Shift: ten times finer.
    inst->Handler().Reset();
    Click(child, kInputX, kInputY, Button5, CurrentTime, ShiftMask);
    PumpUntil(loop, *inst, 3);
    ASSERT_EQ(Kinds(*inst), "bpe");
    EXPECT_NEAR(inst->Handler().Edits()[1].value, 0.549, 1e-12);

    // The horizontal wheel, and any wheel over a switch, do nothing.
    inst->Handler().Reset();
    Click(child, kInputX, kInputY, 6);
    Click(child, kInputX, kInputY, 7);
    Click(child, kVcaX, kVcaY, Button4);
    Pump(loop, 40);
    EXPECT_EQ(Kinds(*inst), "");
    CloseEditor(view);
}

TEST_F(WindowTest, OnlyTwoQuickClosePressesResetAKnob) {
    HostRunLoop loop;
    PlugFrame frame;
    auto inst = NewInstance();
    ASSERT_TRUE(inst);
    IPlugView* view = nullptr;
    const Window child = OpenEditor(*inst, loop, frame, view);
    ASSERT_NE(child, 0u);
    IEditController* ec = inst->Controller();
    ec->vtbl->setParamNormalized(ec, kInputInt, 0.8);
    Pump(loop);

    // Too slow, then too far apart: single clicks, which on a knob tell the host nothing.
    Click(child, kInputX, kInputY, Button1, 10000);
    Click(child, kInputX, kInputY, Button1, 10600);
    Click(child, kInputX, kInputY, Button1, 20000);
    Click(child, kInputX + 10, kInputY, Button1, 20100);
    Pump(loop);
    EXPECT_EQ(Kinds(*inst), "");
    EXPECT_EQ(ec->vtbl->getParamNormalized(ec, kInputInt), 0.8);

    // Quick and within a few pixels: the default, as one complete edit.
    Click(child, kInputX, kInputY, Button1, 30000);
    Click(child, kInputX + 2, kInputY - 2, Button1, 30250);
    Pump(loop);
    ASSERT_EQ(Kinds(*inst), "bpe");
    EXPECT_EQ(inst->Handler().Edits()[1].value, 0.5);
    EXPECT_EQ(ec->vtbl->getParamNormalized(ec, kInputInt), 0.5);

    // A double click on a switch toggles it twice.
    inst->Handler().Reset();
    Click(child, kVcaX, kVcaY, Button1, 40000);
    Click(child, kVcaX, kVcaY, Button1, 40200);
    Pump(loop);
    EXPECT_EQ(Kinds(*inst), "bpebpe");
    EXPECT_EQ(ec->vtbl->getParamNormalized(ec, kVcaInternal), 0.0);
    CloseEditor(view);
}

TEST_F(WindowTest, RightClickOpensTheHostsMenuWhereItOffersOne) {
    HostRunLoop loop;
    PlugFrame frame;
    auto inst = NewInstance();
    ASSERT_TRUE(inst);
    IPlugView* view = nullptr;
    const Window child = OpenEditor(*inst, loop, frame, view);
    ASSERT_NE(child, 0u);

    Click(child, kThresholdLowX, kThresholdLowY, Button3);
    Pump(loop);
    auto edits = inst->Handler().Edits();
    ASSERT_EQ(Kinds(*inst), "m");
    EXPECT_EQ(edits[0].id, static_cast<ParamID>(kThresholdIntExt));
    EXPECT_EQ(edits[0].x, kThresholdLowX);
    EXPECT_EQ(edits[0].y, kThresholdLowY);
    EXPECT_EQ(inst->Handler().LastMenuView(), view);
    EXPECT_EQ(inst->Handler().MenuReferences(), 0);  // popped up, then released

    // The background has no parameter; a host without IComponentHandler3 gets nothing.
    inst->Handler().Reset();
    Click(child, 5, 5, Button3);
    inst->Handler().offerContextMenu = false;
    Click(child, kThresholdLowX, kThresholdLowY, Button3);
    Pump(loop);
    EXPECT_EQ(Kinds(*inst), "");

    // The host closes the editor from its menu: the panel is gone when the popup returns.
    inst->Handler().offerContextMenu = true;
    inst->Handler().onPopup = [&] { EXPECT_EQ(view->vtbl->removed(view), kResultOk); };
    Click(child, kThresholdLowX, kThresholdLowY, Button3);
    Click(child, kThresholdLowX, kThresholdLowY, Button4);  // already queued: must go nowhere
    // Both sent before the panel runs: otherwise its window may go while the server still
    // holds our sends, and the error for them would end this program.
    XSync(display, False);
    Pump(loop);
    EXPECT_EQ(Kinds(*inst), "m");
    EXPECT_EQ(loop.HandlerCount(), 0u);
    inst->Handler().onPopup = nullptr;
    CloseEditor(view);
}

TEST_F(WindowTest, AClickOnThePanelLeavesTheKeyboardWithTheHost) {
    HostRunLoop loop;
    PlugFrame frame;
    auto inst = NewInstance();
    ASSERT_TRUE(inst);
    IPlugView* view = nullptr;
    const Window child = OpenEditor(*inst, loop, frame, view);
    ASSERT_NE(child, 0u);
    IEditController* ec = inst->Controller();
    ec->vtbl->setParamNormalized(ec, kInputInt, 0.8);
    Pump(loop);
    XSetInputFocus(display, parent, RevertToParent, CurrentTime);
    XSync(display, False);

    Click(child, kVcaX, kVcaY);
    Click(child, kInputX, kInputY, Button1, 50000);
    Click(child, kInputX, kInputY, Button1, 50100);
    Pump(loop);
    EXPECT_EQ(Kinds(*inst), "bpe" "bpe");
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    EXPECT_EQ(focus, parent);
    // Nobody selects key or focus events on the panel: key presses go on to the host's window.
    XWindowAttributes attrs{};
    XGetWindowAttributes(display, child, &attrs);
    EXPECT_EQ(attrs.all_event_masks & (KeyPressMask | KeyReleaseMask | FocusChangeMask), 0);
    CloseEditor(view);
}

// A view lent its frame's run loop, then another view came to show the editor: when the first
// view's frame goes, the restart timer leaves that frame's loop all the same.
TEST_F(WindowTest, RestartTimerLeavesTheLoopOfAFrameThatWent) {
    auto inst = NewInstance();
    ASSERT_TRUE(inst);
    IPlugView* lender = inst->Controller()->vtbl->createView(inst->Controller(), "editor");
    IPlugView* shown = inst->Controller()->vtbl->createView(inst->Controller(), "editor");
    {
        HostRunLoop loop;
        PlugFrame frame;
        frame.SetRunLoop(&loop);
        lender->vtbl->setFrame(lender, frame.Frame());
        EXPECT_EQ(loop.TimerCount(), 1u);
        ASSERT_EQ(shown->vtbl->attached(shown, reinterpret_cast<void*>(parent), kPlatformTypeX11EmbedWindowID),
                  kResultOk);
        lender->vtbl->setFrame(lender, nullptr);
        EXPECT_EQ(loop.TimerCount(), 0u);
    }
    // With no loop left the restart follows the block, as before any frame.
    ASSERT_EQ(inst->Start(kSample64, 128, 48000.0, kRealtime), kResultOk);
    std::vector<double> buf(128, 0.1);
    inst->QueueChange(24, 1.0);
    ASSERT_EQ(inst->Process(128, Buses64{{buf.data(), buf.data()}}, Buses64{{buf.data(), buf.data()}}), kResultOk);
    EXPECT_EQ(inst->Handler().RestartCount(), 1);
    EXPECT_EQ(shown->vtbl->removed(shown), kResultOk);
    Release(AsUnknown(shown));
    Release(AsUnknown(lender));
}

}  // namespace
}  // namespace duvant::test

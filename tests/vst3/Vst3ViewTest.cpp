// The editor view through the built bundle, without a window: creation, sizes and limits,
// content scale, the size carried in the state, and the run loops a host may offer for the
// latency restart.
#include "tests/vst3/BundleFixture.h"

#include <cstdint>
#include <limits>
#include <vector>

namespace duvant::test {
namespace {

#ifdef _WIN32
// kOurs is the platform type this build embeds into, and kOther is the one its view must refuse.
constexpr const char* kOurs = kPlatformTypeHWND;
constexpr const char* kOther = kPlatformTypeX11EmbedWindowID;
#else
constexpr const char* kOurs = kPlatformTypeX11EmbedWindowID;
constexpr const char* kOther = kPlatformTypeHWND;
#endif

IPlugView* MakeView(Vst3Instance& inst) {
    // "editor" is the only view name the controller answers.
    return inst.Controller()->vtbl->createView(inst.Controller(), "editor");
}

ViewRect SizeOf(IPlugView* v) {
    ViewRect r{};
    // If getSize fails, the test records the failure and the caller gets an all-zero rectangle.
    EXPECT_EQ(v->vtbl->getSize(v, &r), kResultOk);
    return r;
}

TEST_F(BundleTest, ViewsAreCheapToMakeAndDropUnattached) {
    auto inst = NewInstance();
    ASSERT_TRUE(inst);
    std::vector<IPlugView*> views;
    // Several views from one instance can exist at once, as long as none of them is attached.
    for (int i = 0; i < 3; ++i) views.push_back(MakeView(*inst));
    for (IPlugView* v : views) {
        ASSERT_NE(v, nullptr);
        const ViewRect r = SizeOf(v);
        // 998 x 386 is the panel's size at scale 1, which every expected size in these tests is a
        // multiple of.
        EXPECT_EQ(r.right - r.left, 998);
        EXPECT_EQ(r.bottom - r.top, 386);
        EXPECT_EQ(v->vtbl->isPlatformTypeSupported(v, kOurs), kResultTrue);
        EXPECT_EQ(v->vtbl->isPlatformTypeSupported(v, kOther), kResultFalse);
        EXPECT_EQ(v->vtbl->canResize(v), kResultFalse);  // the corner resizer drives the size
        // A null parent is refused, and so is a real-looking parent given with the wrong platform
        // type.
        EXPECT_EQ(v->vtbl->attached(v, nullptr, kOurs), kInvalidArgument);
        EXPECT_EQ(v->vtbl->attached(v, reinterpret_cast<void*>(1), kOther), kInvalidArgument);
        auto* scale = Query<IPlugViewContentScaleSupport>(v, kIPlugViewContentScaleSupportIid);
        ASSERT_NE(scale, nullptr);
        Release(AsUnknown(scale));
    }
    // Views that were never attached must be releasable with nothing to undo.
    for (IPlugView* v : views) Release(AsUnknown(v));
}

TEST_F(BundleTest, ViewSizeConstraintsKeepThePanelShape) {
    auto inst = NewInstance();
    ASSERT_TRUE(inst);
    IPlugView* v = MakeView(*inst);
    ASSERT_NE(v, nullptr);
    struct Case {
        int32 w, h, expectW, expectH;
    } const cases[] = {{3000, 1000, 1996, 772}, {100, 50, 499, 193}, {1497, 10, 1497, 579}, {998, 386, 998, 386}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.w);
        ViewRect r{10, 20, 10 + c.w, 20 + c.h};
        EXPECT_EQ(v->vtbl->checkSizeConstraint(v, &r), kResultTrue);
        // The left edge stays where it was, and only the right and bottom edges move.
        EXPECT_EQ(r.left, 10);
        EXPECT_EQ(r.right - r.left, c.expectW);
        EXPECT_EQ(r.bottom - r.top, c.expectH);
    }
    auto* scale = Query<IPlugViewContentScaleSupport>(v, kIPlugViewContentScaleSupportIid);
    ASSERT_NE(scale, nullptr);
    EXPECT_EQ(scale->vtbl->setContentScaleFactor(scale, 2.0f), kResultTrue);
    // Content scale 2 doubles what getSize reports, from 998 to 1996. The negative factor after it
    // is refused.
    EXPECT_EQ(SizeOf(v).right, 1996);
    EXPECT_EQ(scale->vtbl->setContentScaleFactor(scale, -1.0f), kInvalidArgument);
    Release(AsUnknown(scale));
    Release(AsUnknown(v));
}

// Whatever rectangle or scale a host sends, the view answers a size it can really have: the
// panel's shape, inside int32, at most 4 x 2 x the panel. Without 64-bit arithmetic the
// extreme rectangles overflow (UBSan), and an unbounded content scale asked for a frame buffer
// of billions of pixels at the next attach.
TEST_F(BundleTest, ExtremeRectsAndScalesGiveSaneSizes) {
    auto inst = NewInstance();
    ASSERT_TRUE(inst);
    IPlugView* v = MakeView(*inst);
    ASSERT_NE(v, nullptr);
    constexpr int32 kMax = std::numeric_limits<int32>::max(), kMin = std::numeric_limits<int32>::min();
    // These rectangles are inverted, empty or negative, or so wide that right minus left overflows
    // int32.
    const ViewRect rects[] = {{kMin, kMin, kMax, kMax}, {kMax, kMax, kMin, kMin}, {kMax - 5, 0, kMax, 10},
                              {0, 0, 0, 0},           {5, 5, -5, -5},           {kMin, 0, kMin + 1, 1}};
    for (const ViewRect& in : rects) {
        ViewRect r = in;
        SCOPED_TRACE(testing::Message() << in.left << "," << in.top << "," << in.right << "," << in.bottom);
        EXPECT_EQ(v->vtbl->checkSizeConstraint(v, &r), kResultTrue);
        // The widths and heights are computed in 64 bits so the test's own arithmetic cannot
        // overflow on these rectangles.
        const int64_t w = int64_t{r.right} - r.left, h = int64_t{r.bottom} - r.top;
        // Every rectangle here lands on one end of the clamp, either 499 x 193 or 1996 x 772.
        EXPECT_TRUE(w == 499 || w == 1996) << w;
        EXPECT_EQ(h, w == 499 ? 193 : 772);
        // The left edge may move left: in {kMax-5, 0, kMax, 10}, a width of 499 cannot fit to the
        // right of kMax-5. It must never move right.
        EXPECT_LE(r.left, in.left);
    }
    EXPECT_EQ(v->vtbl->onSize(v, nullptr), kInvalidArgument);
    EXPECT_EQ(v->vtbl->getSize(v, nullptr), kInvalidArgument);
    EXPECT_EQ(v->vtbl->checkSizeConstraint(v, nullptr), kInvalidArgument);
    ViewRect huge{kMin, kMin, kMax, kMax};
    EXPECT_EQ(v->vtbl->onSize(v, &huge), kResultOk);  // not attached: nothing to do

    auto* scale = Query<IPlugViewContentScaleSupport>(v, kIPlugViewContentScaleSupportIid);
    ASSERT_NE(scale, nullptr);
    // Each expected width depends on the case before it, because a refused factor leaves the last
    // accepted scale in place. 1e30 is held at 4 (3992), and the invalid factors after it keep
    // 3992. 1e-30 is held at 0.25 (998 x 0.25 = 249.5, reported as 250).
    struct Case {
        float factor;
        tresult result;
        int32 viewW;
    } const cases[] = {
        {1e30f, kResultTrue, 3992},  // held at 4
        {0.0f, kInvalidArgument, 3992},
        {-2.0f, kInvalidArgument, 3992},
        {std::numeric_limits<float>::quiet_NaN(), kInvalidArgument, 3992},
        {std::numeric_limits<float>::infinity(), kInvalidArgument, 3992},
        {1e-30f, kResultTrue, 250},  // held at 0.25
        {1.5f, kResultTrue, 1497},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.factor);
        EXPECT_EQ(scale->vtbl->setContentScaleFactor(scale, c.factor), c.result);
        EXPECT_EQ(SizeOf(v).right, c.viewW);
    }
    Release(AsUnknown(scale));
    Release(AsUnknown(v));
}

// This takes a real saved state and overwrites its first 12 bytes, which hold the editor's width,
// height and scale in host byte order, one 4-byte field each.
std::vector<uint8_t> StateWithEditor(Vst3Instance& inst, int32_t w, int32_t h, float scale) {
    std::vector<uint8_t> bytes;
    EXPECT_EQ(inst.SaveState(bytes), kResultOk);
    std::memcpy(&bytes[0], &w, 4);
    std::memcpy(&bytes[4], &h, 4);
    std::memcpy(&bytes[8], &scale, 4);
    return bytes;
}

TEST_F(BundleTest, EditorSizeInTheStateSetsTheViewSize) {
    auto inst = NewInstance();
    ASSERT_TRUE(inst);
    struct Case {
        const char* what;
        int32_t w, h;
        float scale;
        int32 viewW, viewH;
    } const cases[] = {
        {"scale 3 is clamped to 2", 998, 386, 3.0f, 1996, 772},
        {"zeros give the default", 0, 0, 0.0f, 998, 386},
        {"scale 1.5", 998, 386, 1.5f, 1497, 579},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case builds its state from the instance's current state, so only the editor fields
        // differ from the case before.
        ASSERT_EQ(inst->LoadState(StateWithEditor(*inst, c.w, c.h, c.scale)), kResultOk);
        IPlugView* v = MakeView(*inst);
        const ViewRect r = SizeOf(v);
        EXPECT_EQ(r.right, c.viewW);
        EXPECT_EQ(r.bottom, c.viewH);
        Release(AsUnknown(v));
        // The state saved now carries what was loaded.
        std::vector<uint8_t> saved;
        ASSERT_EQ(inst->SaveState(saved), kResultOk);
        float s = 0;
        std::memcpy(&s, &saved[8], 4);
        // The saved state keeps the scale exactly as it was loaded, so 3.0 stays 3.0 and 0 stays
        // 0, even though the view used a clamped or default value.
        EXPECT_EQ(s, c.scale);
    }
}

// The latency restart goes through a timer of whichever run loop the host offers.
enum class Offer { Context, Handler, Frame };

TEST_F(BundleTest, RestartComesFromTheRunLoopOfferedAnyWay) {
    for (Offer offer : {Offer::Context, Offer::Handler, Offer::Frame}) {
        SCOPED_TRACE(static_cast<int>(offer));
        HostRunLoop loop;
        HostOffers offers;
        // With Frame, neither run loop is offered at creation, and the loop reaches the plug-in
        // only through setFrame below.
        if (offer == Offer::Context) offers.contextRunLoop = &loop;
        if (offer == Offer::Handler) offers.handlerRunLoop = &loop;
        std::string error;
        auto inst = Vst3Instance::Create(*module, ClassId(), error, offers);
        ASSERT_TRUE(inst) << error;
        PlugFrame frame;
        frame.SetRunLoop(&loop);
        IPlugView* view = nullptr;
        if (offer == Offer::Frame) {
            // Before any view has a frame there is no loop to put the timer on.
            EXPECT_EQ(loop.TimerCount(), 0u);
            view = MakeView(*inst);
            ASSERT_EQ(view->vtbl->setFrame(view, frame.Frame()), kResultOk);
        }
        // In all three cases, exactly one restart timer is on the loop by this point.
        EXPECT_EQ(loop.TimerCount(), 1u);
        ASSERT_EQ(inst->Start(kSample64, 128, 48000.0, kRealtime), kResultOk);
        std::vector<double> buf(128, 0.1);
        // A change to parameter 24 leads to a latency restart, as the flags checked after the tick
        // show.
        inst->QueueChange(24, 1.0);
        ASSERT_EQ(inst->Process(128, Buses64{{buf.data(), buf.data()}}, Buses64{{buf.data(), buf.data()}}), kResultOk);
        EXPECT_EQ(inst->Handler().RestartCount(), 0);  // not from the audio thread
        // The tick runs the timer, which is what delivers the pending restart to the handler.
        loop.Tick();
        EXPECT_EQ(inst->Handler().RestartFlags(), kLatencyChanged);
        EXPECT_EQ(inst->Handler().RestartCount(), 1);
        if (view != nullptr) {
            // The frame goes: no run loop is left, so the next restart follows the block (on
            // Windows, our window sends it from the host's message loop).
            view->vtbl->setFrame(view, nullptr);
            Release(AsUnknown(view));
            EXPECT_EQ(loop.TimerCount(), 0u);
            inst->QueueChange(24, 0.0);
            ASSERT_EQ(inst->Process(128, Buses64{{buf.data(), buf.data()}}, Buses64{{buf.data(), buf.data()}}), kResultOk);
            DispatchWaitingMessages();
            EXPECT_EQ(inst->Handler().RestartCount(), 2);
        }
        inst->Stop();
        // The instance is destroyed while the loop still exists, so the check below can see that
        // the timer was unregistered.
        inst.reset();
        EXPECT_EQ(loop.TimerCount(), 0u);
    }
}

TEST_F(BundleTest, RestartTimerMovesToTheFrameWhileAViewLives) {
    HostRunLoop contextLoop, frameLoop;
    HostOffers offers;
    offers.contextRunLoop = &contextLoop;
    std::string error;
    auto inst = Vst3Instance::Create(*module, ClassId(), error, offers);
    ASSERT_TRUE(inst) << error;
    // The timer sits on the context loop as soon as the instance exists.
    EXPECT_EQ(contextLoop.TimerCount(), 1u);
    PlugFrame frame;
    frame.SetRunLoop(&frameLoop);
    IPlugView* view = MakeView(*inst);
    view->vtbl->setFrame(view, frame.Frame());
    // Giving the view a frame moves the timer to the frame's loop, so it is never on both loops at
    // once.
    EXPECT_EQ(contextLoop.TimerCount(), 0u);
    EXPECT_EQ(frameLoop.TimerCount(), 1u);
    view->vtbl->setFrame(view, nullptr);
    Release(AsUnknown(view));
    // Clearing the frame moves the timer back to the context loop.
    EXPECT_EQ(contextLoop.TimerCount(), 1u);
    EXPECT_EQ(frameLoop.TimerCount(), 0u);
}

}  // namespace
}  // namespace duvant::test

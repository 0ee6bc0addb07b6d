// The editor's window procedure seen directly, with a plug-in instance of the test's own: a
// control that throws must not unwind into the system's message dispatch, and painting keeps
// no GDI object or device context behind.
#include "framework/graphics/IControl.h"
#include "framework/graphics/IGraphics.h"
#include "framework/graphics/IGraphicsWin.h"
#include "plugin/DUVANT.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <stdexcept>

namespace duvant::test {
namespace {

class Throwing : public IControl {
public:
    explicit Throwing(const IRECT& r) : IControl(r) {}
    bool IsInteractive() const override { return true; }
    void Draw(IGraphics&) override {
        if (throwOnDraw) throw std::runtime_error("draw");
    }
    void OnMouseDown(float, float, const IMouseMod&) override { throw std::bad_alloc(); }
    bool throwOnDraw = false;
};

HWND MakeHostWindow() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"DuvantGuardHost";
    RegisterClassW(&wc);
    return CreateWindowExW(0, L"DuvantGuardHost", L"host", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0, 1100, 500,
                           nullptr, nullptr, wc.hInstance, nullptr);
}

TEST(WindowProc, ExceptionsStayInsideAndPaintingLeaksNothing) {
    DUVANT plug{InstanceInfo{}};
    HWND parent = MakeHostWindow();
    ASSERT_NE(parent, nullptr);
    auto* g = dynamic_cast<IGraphicsWin*>(plug.OpenWindow(parent));
    ASSERT_NE(g, nullptr);
    HWND child = static_cast<HWND>(g->WindowHandle());
    ASSERT_NE(child, nullptr);
    auto* bomb = g->AddControl(new Throwing(IRECT{0, 0, 40, 40}));

    EXPECT_EQ(SendMessageW(child, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10)), 0);
    SendMessageW(child, WM_LBUTTONUP, 0, MAKELPARAM(10, 10));
    bomb->throwOnDraw = true;
    bomb->SetDirty(false);
    EXPECT_EQ(SendMessageW(child, WM_TIMER, 1, 0), 0);
    EXPECT_TRUE(IsWindow(child));
    bomb->throwOnDraw = false;

    // Every frame paints: the GDI count must not climb (Wine may count nothing, then 0 == 0).
    const DWORD before = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
    for (int i = 0; i < 300; ++i) {
        InvalidateRect(child, nullptr, FALSE);
        SendMessageW(child, WM_TIMER, 1, 0);
        UpdateWindow(child);
    }
    EXPECT_LE(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS), before + 2);
    plug.CloseWindow();
    EXPECT_FALSE(IsWindow(child));
    DestroyWindow(parent);
}

}  // namespace
}  // namespace duvant::test

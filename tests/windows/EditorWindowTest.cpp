// The editor under Windows (Wine in CI): the view opens a child window in a window of ours,
// paints from its own timer, takes a click on Power and tells the host.
#include "tests/vst3/BundleFixture.h"

#include <windows.h>

#include <chrono>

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
    EXPECT_EQ(edits[0].id, 14u);
    EXPECT_EQ(edits[1].value, 0.0);
    EXPECT_EQ(inst->Controller()->vtbl->getParamNormalized(inst->Controller(), 14), 0.0);

    EXPECT_EQ(view->vtbl->removed(view), kResultOk);
    EXPECT_EQ(FindWindowExW(parent, nullptr, nullptr, nullptr), nullptr);
    Release(AsUnknown(view));
    DestroyWindow(parent);
}

}  // namespace
}  // namespace duvant::test

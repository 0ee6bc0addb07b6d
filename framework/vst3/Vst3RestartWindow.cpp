// Vst3RestartWindow on Windows: one message-only window per plug-in instance, of a class this
// module load registers under a name of its own and removes again when the module goes.
#include "framework/vst3/Vst3RestartWindow.h"

#if defined(_WIN32)

#include "framework/core/ModuleHandle.h"
#include "framework/vst3/IPlugVST3.h"

#include <windows.h>

#include <cwchar>
#include <vector>

namespace duvant {

namespace {

// Guards the class, the window list and every window's owner pointer. Taken on UI threads only,
// never around a host call.
SRWLOCK gLock = SRWLOCK_INIT;
ATOM gClassAtom = 0;
wchar_t gClassName[96] = {};
std::atomic<UINT> gWakeMessage{0};
// Every window this module made that may still exist, on whatever thread: the module's unload
// must leave none with a procedure in freed code.
std::vector<HWND> gWindows;

struct Hold {
    Hold() { AcquireSRWLockExclusive(&gLock); }
    ~Hold() { ReleaseSRWLockExclusive(&gLock); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
};

// The wake-up message's wParam: send what is pending, or destroy the window (asked by another
// thread; not WM_CLOSE, which a host's message loop might take for one of its own windows).
constexpr WPARAM kWake = 0, kRetire = 1;

LRESULT CALLBACK RestartWindowProc(HWND wnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != 0 && message == gWakeMessage.load(std::memory_order_relaxed)) {
        if (wParam == kRetire) DestroyWindow(wnd);
        else Vst3RestartWindow::OnWake(wnd);
        return 0;
    }
    return DefWindowProcW(wnd, message, wParam, lParam);
}

HINSTANCE OwnModule() {
    return static_cast<HINSTANCE>(ModuleOfAddress(reinterpret_cast<const void*>(&RestartWindowProc)));
}

bool Ours(HWND wnd) {
    return IsWindow(wnd) && static_cast<ATOM>(GetClassLongPtrW(wnd, GCW_ATOM)) == gClassAtom;
}

// Under the lock. The name carries the module's address and the time of this load: two copies of
// the DLL, or a copy loaded again where an earlier one left a class behind, never meet.
bool RegisterClassOnce() {
    if (gClassAtom != 0) return true;
    const HINSTANCE module = OwnModule();
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    std::swprintf(gClassName, sizeof gClassName / sizeof gClassName[0], L"DUVANT.Restart.%p.%llx",
                  static_cast<void*>(module), static_cast<unsigned long long>(now.QuadPart));
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = RestartWindowProc;
    wc.hInstance = module;
    wc.lpszClassName = gClassName;
    gClassAtom = RegisterClassExW(&wc);
    if (gClassAtom == 0) return false;
    if (gWakeMessage.load() == 0) gWakeMessage.store(RegisterWindowMessageW(L"DUVANT.RestartWake"));
    return gWakeMessage.load() != 0;
}

// Under the lock: forget windows that are gone, so the list stays as long as the live ones.
void PruneWindows() {
    std::erase_if(gWindows, [](HWND w) { return !Ours(w); });
}

// Only the owning thread may destroy a window; another thread's window is asked to close when
// that thread next reads its messages (or goes with the thread).
void Retire(HWND wnd, DWORD thread) {
    {
        Hold hold;
        SetWindowLongPtrW(wnd, GWLP_USERDATA, 0);
    }
    if (thread == GetCurrentThreadId()) DestroyWindow(wnd);
    else PostMessageW(wnd, gWakeMessage.load(), kRetire, 0);
}

// At unload (or process exit): windows of this thread are destroyed; those of other threads get
// the system's default procedure, and so does the class if it cannot be removed yet.
struct UnloadCleanup {
    ~UnloadCleanup() {
        std::vector<HWND> windows;  // taken over, not copied: nothing here may throw
        {
            Hold hold;
            if (gClassAtom == 0) return;
            windows.swap(gWindows);
            for (HWND w : windows)
                if (Ours(w)) SetWindowLongPtrW(w, GWLP_USERDATA, 0);
        }
        HWND survivor = nullptr;
        for (HWND w : windows) {
            if (!Ours(w)) continue;
            if (GetWindowThreadProcessId(w, nullptr) == GetCurrentThreadId()) {
                DestroyWindow(w);
            } else {
                SetWindowLongPtrW(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&DefWindowProcW));
                survivor = w;
            }
        }
        if (!UnregisterClassW(gClassName, OwnModule()) && survivor != nullptr)
            SetClassLongPtrW(survivor, GCLP_WNDPROC, reinterpret_cast<LONG_PTR>(&DefWindowProcW));
        gClassAtom = 0;
    }
} gUnloadCleanup;

}  // namespace

void Vst3RestartWindow::Settle() {
    const DWORD me = GetCurrentThreadId();
    HWND old = static_cast<HWND>(mWnd.load());
    if (old != nullptr && IsWindow(old) && (mWndThread == me || mAudioThread.load() == me)) return;
    {
        Hold hold;
        PruneWindows();
        if (!RegisterClassOnce()) return;
    }
    // Made outside the lock: creation sends messages to the new window.
    HWND wnd = CreateWindowExW(0, gClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, OwnModule(), nullptr);
    if (wnd == nullptr) return;
    bool tracked = true;
    {
        Hold hold;
        try {
            gWindows.push_back(wnd);
            SetWindowLongPtrW(wnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        } catch (...) {
            tracked = false;
        }
    }
    if (!tracked) {
        DestroyWindow(wnd);  // untracked, it could outlive the module's code: keep the old one
        return;
    }
    const DWORD oldThread = mWndThread;
    mWndThread = me;
    mWnd.store(wnd);
    if (old != nullptr) Retire(old, oldThread);
    // A wake-up posted to the old window is lost with it.
    mPosted.store(true);
    if (!PostMessageW(wnd, gWakeMessage.load(), kWake, 0)) mPosted.store(false);
}

bool Vst3RestartWindow::Request() {
    HWND wnd = static_cast<HWND>(mWnd.load());
    if (wnd == nullptr) return false;
    if (mPosted.exchange(true)) return true;  // the one on its way will see this change too
    // A full queue, or a window that went with its thread: tried again after the next block.
    if (!PostMessageW(wnd, gWakeMessage.load(std::memory_order_relaxed), kWake, 0)) mPosted.store(false);
    return true;
}

void Vst3RestartWindow::NoteAudioThread() { mAudioThread.store(GetCurrentThreadId(), std::memory_order_relaxed); }

void Vst3RestartWindow::Close() {
    HWND wnd = static_cast<HWND>(mWnd.exchange(nullptr));
    if (wnd != nullptr) Retire(wnd, mWndThread);
    mWndThread = 0;
    mPosted.store(false);
}

void Vst3RestartWindow::OnWake(void* handle) {
    HWND wnd = static_cast<HWND>(handle);
    IPlugVST3* owner = nullptr;
    {
        Hold hold;
        auto* self = reinterpret_cast<Vst3RestartWindow*>(GetWindowLongPtrW(wnd, GWLP_USERDATA));
        if (self == nullptr) return;
        // Cleared before sending: a change made from here on posts a new wake-up.
        self->mPosted.store(false);
        // An owner whose last reference is gone is being destroyed: its Close waits for the lock.
        if (self->mOwner.TryAddRef()) owner = &self->mOwner;
    }
    if (owner == nullptr) return;
    owner->DeliverPendingRestart();
    owner->Release();  // may be the last: Close destroys this window from inside its procedure
}

}  // namespace duvant

#endif  // _WIN32

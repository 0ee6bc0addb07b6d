// The thread and the two system waits. The state the thread reads lives on the heap with a
// reference count of its own, so a thread that outlives its window (a stuck wait) still reads
// valid memory.
#include "framework/graphics/VblankThreadWin.h"

#include "framework/graphics/FramePacer.h"

#include <cstdint>

namespace duvant {

namespace {

// gdi32's kernel-mode display calls, declared from their documented layouts.
struct KmtOpenAdapterFromHdc {  // D3DKMT_OPENADAPTERFROMHDC
    HDC hdc;
    UINT adapter;
    LUID adapterLuid;
    UINT vidPnSourceId;
};
// The size is checked because gdi32 reads this structure by its documented layout. On 64-bit it is
// an 8-byte HDC + 4 UINT + 8 LUID (4-byte aligned) + 4 UINT = 24. On 32-bit it is 4 + 4 + 8 + 4 =
// 20.
static_assert(sizeof(KmtOpenAdapterFromHdc) == (sizeof(void*) == 8 ? 24 : 20), "D3DKMT_OPENADAPTERFROMHDC layout");
struct KmtWaitForVerticalBlankEvent {  // D3DKMT_WAITFORVERTICALBLANKEVENT
    UINT adapter;
    UINT device;
    UINT vidPnSourceId;
};
struct KmtCloseAdapter {  // D3DKMT_CLOSEADAPTER
    UINT adapter;
};
using KmtOpenFn = LONG(APIENTRY*)(KmtOpenAdapterFromHdc*);
using KmtWaitFn = LONG(APIENTRY*)(const KmtWaitForVerticalBlankEvent*);
using KmtCloseFn = LONG(APIENTRY*)(const KmtCloseAdapter*);
using DwmFlushFn = HRESULT(WINAPI*)();
using DwmIsCompositionEnabledFn = HRESULT(WINAPI*)(BOOL*);

// Whole seconds and the remainder are scaled apart, so ticks * 1e9 cannot overflow 64 bits. For
// example, with frequency 10,000,000 and ticks 25,000,003: 2 * 1e9 + 5,000,003 * 1e9 / 1e7 =
// 2,500,000,300 ns.
int64_t NowNs() {
    static const int64_t frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<int64_t>(f.QuadPart);
    }();
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    const int64_t ticks = static_cast<int64_t>(c.QuadPart);
    return ticks / frequency * 1'000'000'000 + ticks % frequency * 1'000'000'000 / frequency;
}

template <class Fn>
Fn Lookup(HMODULE module, const char* name) {
    // A null module or a missing export both give null, so callers need to test only the returned
    // pointer. The cast goes through void* to turn GetProcAddress's pointer into the typed
    // function pointer.
    return module != nullptr ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

}  // namespace

// Raised in Start before CreateThread and lowered by the thread just before it exits, or by Start
// when the thread could not be created.
std::atomic<int> VblankThread::sLive{0};

struct VblankThread::Shared {
    // One reference belongs to the VblankThread object and one to the running thread. Whichever
    // drops the last one deletes the state.
    std::atomic<int> refs{1};
    std::atomic<bool> stop{false};
    std::atomic<bool> posted{false};  // a frame message is on its way and not yet taken
    HWND window = nullptr;
    UINT frameMessage = 0, fallbackMessage = 0;
    int fps = 60;
    HMODULE module = nullptr;  // ours, referenced for the thread's lifetime

    // The waits, tried in this order.
    Wait testWait = nullptr;
    HMODULE dwmapi = nullptr;
    DwmFlushFn dwmFlush = nullptr;
    KmtWaitFn kmtWait = nullptr;
    KmtCloseFn kmtClose = nullptr;
    // An adapter of 0 means none was opened, and the destructor closes only a nonzero one.
    UINT adapter = 0, vidPnSourceId = 0;

    // Runs on whichever side drops the last reference: the UI thread in Stop, or the vblank thread
    // in Run after an abandoned Stop.
    ~Shared() {
        if (adapter != 0 && kmtClose != nullptr) {
            const KmtCloseAdapter close{adapter};
            kmtClose(&close);
        }
        if (dwmapi != nullptr) FreeLibrary(dwmapi);
    }
    void Unref() {
        // acq_rel makes the other side's last writes visible before the delete.
        if (refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }

    void FindSystemWaits() {
        // dwmapi stays loaded until the destructor, because dwmFlush points into it. A failed load
        // leaves it null, and Lookup then returns null.
        dwmapi = LoadLibraryW(L"dwmapi.dll");
        auto compositionEnabled = Lookup<DwmIsCompositionEnabledFn>(dwmapi, "DwmIsCompositionEnabled");
        BOOL on = FALSE;
        // DwmFlush is taken only when composition is on at start. With composition off it would
        // not pace to the display.
        if (compositionEnabled != nullptr && SUCCEEDED(compositionEnabled(&on)) && on)
            dwmFlush = Lookup<DwmFlushFn>(dwmapi, "DwmFlush");

        // GetModuleHandleW takes no reference. If gdi32 is not loaded in the process, the lookups
        // get null and the adapter wait is dropped.
        HMODULE gdi = GetModuleHandleW(L"gdi32.dll");
        auto open = Lookup<KmtOpenFn>(gdi, "D3DKMTOpenAdapterFromHdc");
        kmtWait = Lookup<KmtWaitFn>(gdi, "D3DKMTWaitForVerticalBlankEvent");
        kmtClose = Lookup<KmtCloseFn>(gdi, "D3DKMTCloseAdapter");
        // All three calls are needed, since an adapter that is opened must also be closed. With
        // any one missing, the adapter wait is not used.
        if (open == nullptr || kmtWait == nullptr || kmtClose == nullptr) {
            kmtWait = nullptr;
            return;
        }
        // The adapter output that shows the window's monitor.
        MONITORINFOEXW info{};
        info.cbSize = sizeof info;
        // MONITOR_DEFAULTTOPRIMARY: a window that lies on no monitor waits for the primary
        // display.
        if (!GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &info)) {
            kmtWait = nullptr;
            return;
        }
        // The display's DC is needed only to open the adapter. It is deleted right after, whether
        // the open succeeded or not.
        HDC dc = CreateDCW(info.szDevice, info.szDevice, nullptr, nullptr);
        KmtOpenAdapterFromHdc request{};
        request.hdc = dc;
        if (dc == nullptr || open(&request) != 0) {
            kmtWait = nullptr;
        } else {
            adapter = request.adapter;
            vidPnSourceId = request.vidPnSourceId;
        }
        if (dc != nullptr) DeleteDC(dc);
    }
    bool HasWait() const { return testWait != nullptr || dwmFlush != nullptr || kmtWait != nullptr; }
};

bool VblankThread::Start(HWND window, UINT frameMessage, UINT fallbackMessage, int fps, Wait wait) {
    // A second Start replaces the running thread instead of leaving two threads posting to the
    // window.
    Stop();
    auto* shared = new Shared;
    shared->window = window;
    shared->frameMessage = frameMessage;
    shared->fallbackMessage = fallbackMessage;
    shared->fps = fps;
    shared->testWait = wait;
    // A test wait replaces the system waits entirely, so tests never touch DWM or the adapter.
    if (wait == nullptr) shared->FindSystemWaits();
    // The thread's own reference on the module: FreeLibraryAndExitThread drops it.
    if (!shared->HasWait() ||
        !GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&VblankThread::Run),
                            &shared->module)) {
        // refs is still 1 here, so this deletes the state, and its destructor frees dwmapi and
        // closes any opened adapter.
        shared->Unref();
        return false;
    }
    // The thread's reference is added before CreateThread, because the new thread may run to its
    // own Unref before CreateThread returns.
    shared->refs.store(2);
    // Counted before the thread exists, so its decrement in Run can never come before this
    // increment.
    sLive.fetch_add(1);
    HANDLE thread = CreateThread(nullptr, 0, &VblankThread::Run, shared, 0, nullptr);
    if (thread == nullptr) {
        sLive.fetch_sub(1);
        // The thread never ran, so its module reference and its share of refs are taken back here.
        // Unref then deletes the state.
        FreeLibrary(shared->module);
        shared->refs.store(1);
        shared->Unref();
        return false;
    }
    mShared = shared;
    mThread = thread;
    return true;
}

void VblankThread::Stop() {
    if (mThread == nullptr) return;
    mShared->stop.store(true);
    // The wait is bounded at one second. After it, the handle and this object's reference are
    // dropped either way. A thread still inside a driver wait keeps its own reference on Shared
    // and on the module.
    WaitForSingleObject(mThread, 1000);
    CloseHandle(mThread);
    mThread = nullptr;
    mShared->Unref();
    mShared = nullptr;
}

void VblankThread::FrameTaken() {
    // Lets the next Frame verdict in Run post again. Without this call, no second frame message is
    // ever posted.
    if (mShared != nullptr) mShared->posted.store(false);
}

DWORD WINAPI VblankThread::Run(void* p) {
    auto* s = static_cast<Shared*>(p);
    // The module handle is copied out, because Unref below may delete s before
    // FreeLibraryAndExitThread needs it.
    const HMODULE module = s->module;
    // One wait after the other: a wait found broken is not used again by this window.
    enum { kTest, kDwm, kKmt, kCount };
    // The sources run in the order test, DWM, adapter. Null ones are skipped. Each source's inner
    // loop ends only on a Broken verdict or on stop, and the next source then takes over.
    for (int source = kTest; source < kCount && !s->stop.load(); ++source) {
        if ((source == kTest && s->testWait == nullptr) || (source == kDwm && s->dwmFlush == nullptr) ||
            (source == kKmt && s->kmtWait == nullptr))
            continue;
        // A fresh pacer for each source, so a new wait is judged only on its own timings.
        VblankPacer pacer(s->fps);
        for (bool broken = false; !broken && !s->stop.load();) {
            bool ok = false;
            if (source == kTest) {
                ok = s->testWait();
            } else if (source == kDwm) {
                ok = SUCCEEDED(s->dwmFlush());
            } else {
                const KmtWaitForVerticalBlankEvent wait{s->adapter, 0, s->vidPnSourceId};
                ok = s->kmtWait(&wait) == 0;
            }
            // Checked again after the wait returns, so a wait that ends after Stop posts nothing
            // to a window that may be gone.
            if (s->stop.load()) break;
            switch (pacer.OnVblank(NowNs(), ok)) {
                case VblankPacer::Verdict::Frame:
                    // Coalesced: a UI thread that is busy gets one message, not a queue of them.
                    if (!s->posted.exchange(true) && !PostMessageW(s->window, s->frameMessage, 0, 0))
                        s->posted.store(false);
                    break;
                case VblankPacer::Verdict::Skip:
                    break;
                case VblankPacer::Verdict::Broken:
                    broken = true;
                    break;
            }
        }
    }
    // Sent only when every source broke or none was usable. A thread ended by Stop stays silent.
    if (!s->stop.load()) PostMessageW(s->window, s->fallbackMessage, 0, 0);
    s->Unref();
    sLive.fetch_sub(1);
    // Drops the thread's module reference and ends the thread without returning into code that may
    // already be unloaded. The return below is never reached.
    FreeLibraryAndExitThread(module, 0);
    return 0;
}

}  // namespace duvant

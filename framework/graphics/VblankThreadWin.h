// VblankThread: a thread of the editor window's own that waits for the display's vertical
// blank and posts the window one frame message at a time, never more than one unhandled. The
// waits are looked up at run time, so the DLL loads on every Windows: the compositor's
// (DwmFlush, dwmapi.dll) while composition is on, then the adapter's
// (D3DKMTWaitForVerticalBlankEvent, gdi32). A wait that returns at once or fails (a stub, a
// remote session, an emulator) is dropped for the next; when none is left the window is told
// to use its timer. The UI thread never waits for a vblank.
#pragma once

#include <windows.h>

#include <atomic>

namespace duvant {

class VblankThread {
public:
    // One vblank wait in place of the system's (tests): false when it failed.
    using Wait = bool (*)();

    VblankThread() = default;
    ~VblankThread() { Stop(); }
    VblankThread(const VblankThread&) = delete;
    VblankThread& operator=(const VblankThread&) = delete;

    // [UI thread] starts waiting for window's display: frameMessage for a frame, fallbackMessage
    // once no wait is usable (the thread has then ended). False when there is no wait at all.
    bool Start(HWND window, UINT frameMessage, UINT fallbackMessage, int fps, Wait wait = nullptr);
    // [UI thread] ends the thread and waits for it. A wait stuck in a driver (a display switched
    // off) does not hang the host: after a second the thread is left to end on its own; it holds
    // a reference on the module, so the code stays loaded until it has.
    void Stop();
    // [UI thread] the frame message was taken: the next vblank may post another.
    void FrameTaken();
    bool Running() const { return mThread != nullptr; }

    // Threads of this module that have not ended yet (tests).
    static int LiveThreads() { return sLive.load(); }

private:
    struct Shared;
    static DWORD WINAPI Run(void* shared);
    static std::atomic<int> sLive;

    Shared* mShared = nullptr;
    HANDLE mThread = nullptr;
};

}  // namespace duvant

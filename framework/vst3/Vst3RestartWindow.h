// Vst3RestartWindow: on Windows, a message-only window on the host's UI thread through which the
// audio thread has the latency restart sent from there. Elsewhere it does nothing.
#pragma once

#include <atomic>

namespace duvant {

class IPlugVST3;

class Vst3RestartWindow {
public:
    // Windows only: no other platform has a message queue that needs no host help.
    static constexpr bool kAvailable =
#if defined(_WIN32)
        true;
#else
        false;
#endif

#if defined(_WIN32)
    explicit Vst3RestartWindow(IPlugVST3& owner) : mOwner(owner) {}
#else
    explicit Vst3RestartWindow(IPlugVST3&) {}
#endif
    ~Vst3RestartWindow() { Close(); }
    Vst3RestartWindow(const Vst3RestartWindow&) = delete;
    Vst3RestartWindow& operator=(const Vst3RestartWindow&) = delete;

    // [UI thread: setupProcessing, setActive] makes the window on the calling thread, or moves it
    // here from the thread that had it, unless this thread is the one that processes. Then wakes
    // it once, so that a restart asked of a window that is gone is not lost.
    void Settle();
    // [audio thread] has the owner's DeliverPendingRestart run on the window's thread: one posted
    // message at a time, never waits. False when there is no window yet.
    bool Request();
    // [audio thread] once per block: Settle never moves the window onto this thread.
    void NoteAudioThread();
    // [UI thread] no owner call follows. The window is destroyed here, or by its own thread.
    void Close();

#if defined(_WIN32)
    // [the window's thread] the window procedure's wake-up: the owner sends what is pending.
    static void OnWake(void* wnd);

private:
    IPlugVST3& mOwner;
    std::atomic<void*> mWnd{nullptr};          // HWND; read by the audio thread
    std::atomic<bool> mPosted{false};          // a wake-up is on its way
    std::atomic<unsigned long> mAudioThread{0};  // thread id of the last process call
    unsigned long mWndThread = 0;              // UI thread only: the thread that owns mWnd
#endif
};

#if !defined(_WIN32)
inline void Vst3RestartWindow::Settle() {}
inline bool Vst3RestartWindow::Request() { return false; }
inline void Vst3RestartWindow::NoteAudioThread() {}
inline void Vst3RestartWindow::Close() {}
#endif

}  // namespace duvant

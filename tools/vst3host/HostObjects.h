// Host-side objects handed to a plug-in: a memory stream, parameter change lists, a component
// handler that records what the plug-in asks for, and the host application context.
// They belong to the host: reference counts are tracked but never delete the object.
#pragma once

#include "framework/vst3/abi/Vst3Interfaces.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace duvant::host {

using namespace duvant::vst3;

// IBStream (and ISizeableStream) over a byte vector, one shared read/write position.
class MemoryStream {
public:
    MemoryStream();
    explicit MemoryStream(std::vector<uint8_t> bytes);
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;

    IBStream* Stream() { return &stream_.iface; }
    std::vector<uint8_t>& Bytes() { return bytes_; }
    int64 Position() const { return pos_; }
    void Rewind() { pos_ = 0; }

    // Imitations of awkward hosts: short reads, refused reads or writes.
    int32 maxBytesPerRead = 0;  // 0: no limit
    bool shortReadIsFalse = false;  // a read that ends early answers kResultFalse, bytes and all
    bool failReads = false;
    bool failWrites = false;

private:
    tresult Read(void* buffer, int32 numBytes, int32* numRead);
    tresult Write(const void* buffer, int32 numBytes, int32* numWritten);
    tresult Seek(int64 pos, int32 mode, int64* result);

    static const IBStreamVtbl kStreamTable;
    static const ISizeableStreamVtbl kSizeTable;
    Face<IBStream, MemoryStream> stream_;
    Face<ISizeableStream, MemoryStream> size_;
    std::vector<uint8_t> bytes_;
    int64 pos_ = 0;
};

// IParameterChanges with a fixed number of queues and points, filled by the host before process.
class ParameterChangeList {
public:
    explicit ParameterChangeList(int32 maxQueues = 64, int32 maxPoints = 64);
    ParameterChangeList(const ParameterChangeList&) = delete;
    ParameterChangeList& operator=(const ParameterChangeList&) = delete;

    IParameterChanges* Changes() { return &changes_.iface; }
    void Clear();
    // Appends a point to the queue of id (made on first use); false when full.
    bool Add(ParamID id, int32 sampleOffset, ParamValue value);
    int32 QueueCount() const { return used_; }

private:
    struct Queue {
        Face<IParamValueQueue, Queue> face;
        ParamID id = 0;
        int32 count = 0;
        std::vector<int32> offsets;
        std::vector<ParamValue> values;
    };
    IParamValueQueue* AddQueue(ParamID id, int32* index);

    static const IParameterChangesVtbl kChangesTable;
    static const IParamValueQueueVtbl kQueueTable;
    Face<IParameterChanges, ParameterChangeList> changes_;
    std::vector<Queue> queues_;
    int32 used_ = 0;
    int32 maxPoints_;
};

class HostRunLoop;

// IComponentHandler that records every call and the thread each came from. With a run loop set,
// it answers IRunLoop too. It answers IComponentHandler3 unless told not to: its context menus
// record where they pop up and show nothing.
class ComponentHandler {
public:
    ComponentHandler();
    ~ComponentHandler();
    void SetRunLoop(HostRunLoop* loop) { runLoop_ = loop; }
    ComponentHandler(const ComponentHandler&) = delete;
    ComponentHandler& operator=(const ComponentHandler&) = delete;

    IComponentHandler* Handler() { return &face_.iface; }

    struct Edit {
        int kind;  // 0 begin, 1 perform, 2 end, 3 a context menu asked for
        ParamID id;  // kind 3: kNoParamId for a menu of no parameter
        ParamValue value;
        int32 x = -1, y = -1;  // kind 3: where the menu popped up, -1 until it did
    };
    // Off: a host without IComponentHandler3.
    bool offerContextMenu = true;
    // Runs inside a menu's popup, as the host's menu would run (it may close the editor).
    std::function<void()> onPopup;
    // References the plug-in still holds on the menus it was given.
    int32 MenuReferences() const;
    // The view the last menu was asked for.
    IPlugView* LastMenuView() const;
    enum CallKind { kBeginEdit, kPerformEdit, kEndEdit, kRestart };
    struct Call {
        CallKind kind;
        std::thread::id thread;
    };
    int32 RestartFlags() const { return restartFlags_.load(); }
    int RestartCount() const { return restartCount_.load(); }
    std::thread::id LastRestartThread() const;
    std::vector<Edit> Edits() const;
    // Every call since the last Reset, in order.
    std::vector<Call> Calls() const;
    void Reset();
    int32 References() const { return refs_.load(); }
    // Runs inside restartComponent, on the calling thread, as a host's answer would.
    std::function<void(int32 flags)> onRestart;

private:
    class Menu;
    void Record(CallKind kind);

    static const IComponentHandlerVtbl kTable;
    static const IComponentHandler3Vtbl kTable3;
    Face<IComponentHandler, ComponentHandler> face_;
    Face<IComponentHandler3, ComponentHandler> face3_;
    std::vector<std::unique_ptr<Menu>> menus_;  // host-owned: never deleted by a release
    IPlugView* lastMenuView_ = nullptr;
    std::atomic<int32> restartFlags_{0};
    std::atomic<int> restartCount_{0};
    std::atomic<int32> refs_{0};
    mutable std::mutex mutex_;
    std::thread::id restartThread_;
    std::vector<Edit> edits_;
    std::vector<Call> calls_;
    HostRunLoop* runLoop_ = nullptr;
};

// [UI thread] Windows: dispatches every message already waiting for this thread's windows, as a
// host's message loop does; elsewhere it does nothing.
void DispatchWaitingMessages();
// [UI thread] Windows: runs this thread's message loop until done() or the ceiling; answers
// done(). Elsewhere it only answers done().
bool RunMessagesUntil(const std::function<bool()>& done, int ceilingMs);

// IRunLoop (Linux hosts lend one to plug-ins): timers run when the host calls Tick or
// RunOnce; descriptors are watched by RunOnce (Linux).
class HostRunLoop {
public:
    HostRunLoop();
    HostRunLoop(const HostRunLoop&) = delete;
    HostRunLoop& operator=(const HostRunLoop&) = delete;

    IRunLoop* RunLoop() { return &face_.iface; }
    // Calls every registered timer once, on the calling thread.
    void Tick();
    // Waits up to maxWaitMs for a watched descriptor or the next due timer, then calls the
    // handlers of ready descriptors and the timers that are due.
    void RunOnce(int maxWaitMs);
    size_t TimerCount() const { return timers_.size(); }
    size_t HandlerCount() const { return watches_.size(); }
    // The interval the timer was registered with, 0 if it is not.
    uint64 IntervalOf(ITimerHandler* handler) const;
    // A host whose loop takes no handlers and no timers of plug-ins: every register fails.
    bool refuse = false;

private:
    struct Timer {
        ITimerHandler* handler;  // holds a reference
        uint64 intervalMs;
        int64_t dueNs;
    };
    struct Watch {
        IEventHandler* handler;  // holds a reference
        int fd;
    };
    bool Registered(ITimerHandler* handler) const;
    bool Registered(IEventHandler* handler) const;

    static const IRunLoopVtbl kTable;
    Face<IRunLoop, HostRunLoop> face_;
    std::vector<Timer> timers_;
    std::vector<Watch> watches_;
};

// IPlugFrame as a host has it: resizeView resizes the host's window (onResize) and then calls
// the view's onSize, in the same call, as the VST3 documentation has it. For tests it also
// answers the other ways hosts do: later, never, or no. Every request is recorded with the
// size the view's getSize answered at that moment. With a run loop set, answers IRunLoop.
class PlugFrame {
public:
    enum class Reply {
        AtOnce,  // window, then onSize, within resizeView
        Later,   // kResultTrue now; window and onSize at AnswerLater()
        Never,   // kResultTrue, and nothing follows
        Refuse,  // kResultFalse
    };
    struct Request {
        ViewRect asked;  // what the view asked for
        ViewRect seen;   // the view's getSize inside resizeView, before any onSize
    };

    PlugFrame();
    PlugFrame(const PlugFrame&) = delete;
    PlugFrame& operator=(const PlugFrame&) = delete;

    IPlugFrame* Frame() { return &face_.iface; }
    void SetRunLoop(HostRunLoop* loop) { runLoop_ = loop; }
    Reply reply = Reply::AtOnce;
    // The host's window takes the size (before onSize).
    std::function<void(const ViewRect&)> onResize;
    // Later: the requests held back get their window and onSize, oldest first. The view must
    // still be alive. Returns how many were answered.
    int AnswerLater();
    int ResizeCount() const { return static_cast<int>(requests_.size()); }
    ViewRect LastSize() const { return requests_.empty() ? ViewRect{} : requests_.back().asked; }
    const std::vector<Request>& Requests() const { return requests_; }

private:
    struct Held {
        IPlugView* view;
        size_t request;
    };
    tresult SetSize(IPlugView* view, size_t request);

    static const IPlugFrameVtbl kTable;
    Face<IPlugFrame, PlugFrame> face_;
    HostRunLoop* runLoop_ = nullptr;
    std::vector<Request> requests_;
    std::vector<Held> held_;
};

// IHostApplication: the context given to initialize and to the factory. With a run loop set,
// it answers IRunLoop too.
class HostApplication {
public:
    HostApplication();
    HostApplication(const HostApplication&) = delete;
    HostApplication& operator=(const HostApplication&) = delete;

    FUnknown* Context() { return reinterpret_cast<FUnknown*>(&face_.iface); }
    void SetRunLoop(HostRunLoop* loop) { runLoop_ = loop; }

private:
    static const IHostApplicationVtbl kTable;
    Face<IHostApplication, HostApplication> face_;
    HostRunLoop* runLoop_ = nullptr;
};

}  // namespace duvant::host

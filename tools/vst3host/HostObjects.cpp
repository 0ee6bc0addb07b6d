// Host-side objects handed to a plug-in.
#include "tools/vst3host/HostObjects.h"

#include "framework/vst3/abi/Vst3Text.h"

#include <algorithm>
#include <chrono>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <poll.h>
#endif
#include <cstring>

namespace duvant::host {

namespace {

// Answers one of the given identifiers with the matching interface pointer.
struct Offer {
    const Uid* iid;
    void* object;
};

template <size_t N>
tresult Answer(const char* iid, void** obj, const Offer (&answers)[N]) {
    if (obj == nullptr) return kInvalidArgument;
    for (const auto& a : answers) {
        if (SameUid(iid, *a.iid)) {
            *obj = a.object;
            return kResultOk;
        }
    }
    *obj = nullptr;
    return kNoInterface;
}

uint32 NoCount(void*) { return 1; }

}  // namespace

// MemoryStream

const IBStreamVtbl MemoryStream::kStreamTable = {
    [](IBStream* self, const char* iid, void** obj) -> tresult {
        auto* s = OwnerOf<MemoryStream>(self);
        return Answer(iid, obj, {{&kFUnknownIid, &s->stream_}, {&kIBStreamIid, &s->stream_},
                                 {&kISizeableStreamIid, &s->size_}});
    },
    [](IBStream* self) { return NoCount(self); },
    [](IBStream* self) { return NoCount(self); },
    [](IBStream* self, void* buffer, int32 numBytes, int32* numRead) {
        return OwnerOf<MemoryStream>(self)->Read(buffer, numBytes, numRead);
    },
    [](IBStream* self, void* buffer, int32 numBytes, int32* numWritten) {
        return OwnerOf<MemoryStream>(self)->Write(buffer, numBytes, numWritten);
    },
    [](IBStream* self, int64 pos, int32 mode, int64* result) {
        return OwnerOf<MemoryStream>(self)->Seek(pos, mode, result);
    },
    [](IBStream* self, int64* pos) -> tresult {
        if (pos == nullptr) return kInvalidArgument;
        *pos = OwnerOf<MemoryStream>(self)->pos_;
        return kResultOk;
    },
};

const ISizeableStreamVtbl MemoryStream::kSizeTable = {
    [](ISizeableStream* self, const char* iid, void** obj) -> tresult {
        auto* s = OwnerOf<MemoryStream>(self);
        return Answer(iid, obj, {{&kFUnknownIid, &s->stream_}, {&kIBStreamIid, &s->stream_},
                                 {&kISizeableStreamIid, &s->size_}});
    },
    [](ISizeableStream* self) { return NoCount(self); },
    [](ISizeableStream* self) { return NoCount(self); },
    [](ISizeableStream* self, int64* size) -> tresult {
        if (size == nullptr) return kInvalidArgument;
        *size = static_cast<int64>(OwnerOf<MemoryStream>(self)->bytes_.size());
        return kResultOk;
    },
    [](ISizeableStream* self, int64 size) -> tresult {
        if (size < 0) return kInvalidArgument;
        OwnerOf<MemoryStream>(self)->bytes_.resize(static_cast<size_t>(size));
        return kResultOk;
    },
};

MemoryStream::MemoryStream() : stream_{{&kStreamTable}, this}, size_{{&kSizeTable}, this} {}

MemoryStream::MemoryStream(std::vector<uint8_t> bytes) : MemoryStream() { bytes_ = std::move(bytes); }

tresult MemoryStream::Read(void* buffer, int32 numBytes, int32* numRead) {
    if (numRead != nullptr) *numRead = 0;
    if (failReads) return kResultFalse;
    if (buffer == nullptr || numBytes < 0) return kInvalidArgument;
    int64 available = static_cast<int64>(bytes_.size()) - pos_;
    if (available < 0) available = 0;
    int64 n = std::min<int64>(numBytes, available);
    if (maxBytesPerRead > 0) n = std::min<int64>(n, maxBytesPerRead);
    if (n > 0) std::memcpy(buffer, bytes_.data() + pos_, static_cast<size_t>(n));
    pos_ += n;
    if (numRead != nullptr) *numRead = static_cast<int32>(n);
    return shortReadIsFalse && n < numBytes ? kResultFalse : kResultOk;
}

tresult MemoryStream::Write(const void* buffer, int32 numBytes, int32* numWritten) {
    if (numWritten != nullptr) *numWritten = 0;
    if (failWrites) return kResultFalse;
    if (buffer == nullptr || numBytes < 0) return kInvalidArgument;
    const size_t end = static_cast<size_t>(pos_) + static_cast<size_t>(numBytes);
    if (bytes_.size() < end) bytes_.resize(end);
    std::memcpy(bytes_.data() + pos_, buffer, static_cast<size_t>(numBytes));
    pos_ += numBytes;
    if (numWritten != nullptr) *numWritten = numBytes;
    return kResultOk;
}

tresult MemoryStream::Seek(int64 pos, int32 mode, int64* result) {
    int64 base = 0;
    if (mode == kIBSeekCur) base = pos_;
    else if (mode == kIBSeekEnd) base = static_cast<int64>(bytes_.size());
    else if (mode != kIBSeekSet) return kInvalidArgument;
    if (base + pos < 0) return kInvalidArgument;
    pos_ = base + pos;
    if (result != nullptr) *result = pos_;
    return kResultOk;
}

// ParameterChangeList

const IParameterChangesVtbl ParameterChangeList::kChangesTable = {
    [](IParameterChanges* self, const char* iid, void** obj) -> tresult {
        auto* s = OwnerOf<ParameterChangeList>(self);
        return Answer(iid, obj, {{&kFUnknownIid, &s->changes_}, {&kIParameterChangesIid, &s->changes_}});
    },
    [](IParameterChanges* self) { return NoCount(self); },
    [](IParameterChanges* self) { return NoCount(self); },
    [](IParameterChanges* self) { return OwnerOf<ParameterChangeList>(self)->used_; },
    [](IParameterChanges* self, int32 index) -> IParamValueQueue* {
        auto* s = OwnerOf<ParameterChangeList>(self);
        if (index < 0 || index >= s->used_) return nullptr;
        return &s->queues_[static_cast<size_t>(index)].face.iface;
    },
    [](IParameterChanges* self, const ParamID* id, int32* index) -> IParamValueQueue* {
        if (id == nullptr) return nullptr;
        return OwnerOf<ParameterChangeList>(self)->AddQueue(*id, index);
    },
};

const IParamValueQueueVtbl ParameterChangeList::kQueueTable = {
    [](IParamValueQueue* self, const char* iid, void** obj) -> tresult {
        auto* q = OwnerOf<Queue>(self);
        return Answer(iid, obj, {{&kFUnknownIid, &q->face}, {&kIParamValueQueueIid, &q->face}});
    },
    [](IParamValueQueue* self) { return NoCount(self); },
    [](IParamValueQueue* self) { return NoCount(self); },
    [](IParamValueQueue* self) { return OwnerOf<Queue>(self)->id; },
    [](IParamValueQueue* self) { return OwnerOf<Queue>(self)->count; },
    [](IParamValueQueue* self, int32 index, int32* sampleOffset, ParamValue* value) -> tresult {
        auto* q = OwnerOf<Queue>(self);
        if (index < 0 || index >= q->count || sampleOffset == nullptr || value == nullptr)
            return kInvalidArgument;
        *sampleOffset = q->offsets[static_cast<size_t>(index)];
        *value = q->values[static_cast<size_t>(index)];
        return kResultOk;
    },
    [](IParamValueQueue* self, int32 sampleOffset, ParamValue value, int32* index) -> tresult {
        auto* q = OwnerOf<Queue>(self);
        if (q->count >= static_cast<int32>(q->offsets.size())) return kResultFalse;
        q->offsets[static_cast<size_t>(q->count)] = sampleOffset;
        q->values[static_cast<size_t>(q->count)] = value;
        if (index != nullptr) *index = q->count;
        ++q->count;
        return kResultOk;
    },
};

ParameterChangeList::ParameterChangeList(int32 maxQueues, int32 maxPoints)
    : changes_{{&kChangesTable}, this}, queues_(static_cast<size_t>(maxQueues)), maxPoints_(maxPoints) {
    for (auto& q : queues_) {
        q.face = {{&kQueueTable}, &q};
        q.offsets.resize(static_cast<size_t>(maxPoints_));
        q.values.resize(static_cast<size_t>(maxPoints_));
    }
}

void ParameterChangeList::Clear() {
    for (int32 i = 0; i < used_; ++i) queues_[static_cast<size_t>(i)].count = 0;
    used_ = 0;
}

IParamValueQueue* ParameterChangeList::AddQueue(ParamID id, int32* index) {
    for (int32 i = 0; i < used_; ++i) {
        if (queues_[static_cast<size_t>(i)].id == id) {
            if (index != nullptr) *index = i;
            return &queues_[static_cast<size_t>(i)].face.iface;
        }
    }
    if (used_ >= static_cast<int32>(queues_.size())) return nullptr;
    Queue& q = queues_[static_cast<size_t>(used_)];
    q.id = id;
    q.count = 0;
    if (index != nullptr) *index = used_;
    ++used_;
    return &q.face.iface;
}

bool ParameterChangeList::Add(ParamID id, int32 sampleOffset, ParamValue value) {
    IParamValueQueue* q = AddQueue(id, nullptr);
    if (q == nullptr) return false;
    int32 index = 0;
    return q->vtbl->addPoint(q, sampleOffset, value, &index) == kResultOk;
}

// ComponentHandler

const IComponentHandlerVtbl ComponentHandler::kTable = {
    [](IComponentHandler* self, const char* iid, void** obj) -> tresult {
        auto* h = OwnerOf<ComponentHandler>(self);
        if (h->runLoop_ != nullptr && SameUid(iid, kIRunLoopIid) && obj != nullptr) {
            *obj = h->runLoop_->RunLoop();
            return kResultOk;
        }
        if (h->offerContextMenu && SameUid(iid, kIComponentHandler3Iid) && obj != nullptr) {
            *obj = &h->face3_;
            h->refs_.fetch_add(1);
            return kResultOk;
        }
        const tresult r = Answer(iid, obj, {{&kFUnknownIid, &h->face_}, {&kIComponentHandlerIid, &h->face_}});
        if (r == kResultOk) h->refs_.fetch_add(1);
        return r;
    },
    [](IComponentHandler* self) { return static_cast<uint32>(OwnerOf<ComponentHandler>(self)->refs_.fetch_add(1) + 1); },
    [](IComponentHandler* self) { return static_cast<uint32>(OwnerOf<ComponentHandler>(self)->refs_.fetch_sub(1) - 1); },
    [](IComponentHandler* self, ParamID id) -> tresult {
        auto* h = OwnerOf<ComponentHandler>(self);
        std::lock_guard<std::mutex> lock(h->mutex_);
        h->edits_.push_back({0, id, 0.0});
        h->calls_.push_back({kBeginEdit, std::this_thread::get_id()});
        return kResultOk;
    },
    [](IComponentHandler* self, ParamID id, ParamValue value) -> tresult {
        auto* h = OwnerOf<ComponentHandler>(self);
        std::lock_guard<std::mutex> lock(h->mutex_);
        h->edits_.push_back({1, id, value});
        h->calls_.push_back({kPerformEdit, std::this_thread::get_id()});
        return kResultOk;
    },
    [](IComponentHandler* self, ParamID id) -> tresult {
        auto* h = OwnerOf<ComponentHandler>(self);
        std::lock_guard<std::mutex> lock(h->mutex_);
        h->edits_.push_back({2, id, 0.0});
        h->calls_.push_back({kEndEdit, std::this_thread::get_id()});
        return kResultOk;
    },
    [](IComponentHandler* self, int32 flags) -> tresult {
        auto* h = OwnerOf<ComponentHandler>(self);
        {
            std::lock_guard<std::mutex> lock(h->mutex_);
            h->restartThread_ = std::this_thread::get_id();
            h->calls_.push_back({kRestart, h->restartThread_});
        }
        // The answer runs before the call counts, so a waiter sees what it did.
        if (h->onRestart) h->onRestart(flags);
        h->restartFlags_.fetch_or(flags);
        h->restartCount_.fetch_add(1);
        return kResultOk;
    },
};

// A menu with no items that records its popup in the handler's edit list.
class ComponentHandler::Menu {
public:
    Menu(ComponentHandler& owner, size_t editIndex) : face_{{&kTable}, this}, owner_(owner), editIndex_(editIndex) {}
    IContextMenu* Get() { return &face_.iface; }
    int32 References() const { return refs_.load(); }

private:
    static const IContextMenuVtbl kTable;
    Face<IContextMenu, Menu> face_;
    ComponentHandler& owner_;
    size_t editIndex_;
    std::atomic<int32> refs_{1};
};

const IContextMenuVtbl ComponentHandler::Menu::kTable = {
    [](IContextMenu* self, const char* iid, void** obj) -> tresult {
        auto* m = OwnerOf<Menu>(self);
        const tresult r = Answer(iid, obj, {{&kFUnknownIid, &m->face_}, {&kIContextMenuIid, &m->face_}});
        if (r == kResultOk) m->refs_.fetch_add(1);
        return r;
    },
    [](IContextMenu* self) { return static_cast<uint32>(OwnerOf<Menu>(self)->refs_.fetch_add(1) + 1); },
    [](IContextMenu* self) { return static_cast<uint32>(OwnerOf<Menu>(self)->refs_.fetch_sub(1) - 1); },
    [](IContextMenu*) -> int32 { return 0; },
    [](IContextMenu*, int32, IContextMenuItem*, IContextMenuTarget**) -> tresult { return kInvalidArgument; },
    [](IContextMenu*, const IContextMenuItem*, IContextMenuTarget*) -> tresult { return kResultOk; },
    [](IContextMenu*, const IContextMenuItem*, IContextMenuTarget*) -> tresult { return kResultFalse; },
    [](IContextMenu* self, UCoord x, UCoord y) -> tresult {
        auto* m = OwnerOf<Menu>(self);
        {
            std::lock_guard<std::mutex> lock(m->owner_.mutex_);
            std::vector<Edit>& edits = m->owner_.edits_;
            if (m->editIndex_ < edits.size() && edits[m->editIndex_].kind == 3) {
                edits[m->editIndex_].x = x;
                edits[m->editIndex_].y = y;
            }
        }
        if (m->owner_.onPopup) m->owner_.onPopup();
        return kResultOk;
    },
};

const IComponentHandler3Vtbl ComponentHandler::kTable3 = {
    [](IComponentHandler3* self, const char* iid, void** obj) -> tresult {
        IComponentHandler* h = OwnerOf<ComponentHandler>(self)->Handler();
        return h->vtbl->queryInterface(h, iid, obj);
    },
    [](IComponentHandler3* self) { return static_cast<uint32>(OwnerOf<ComponentHandler>(self)->refs_.fetch_add(1) + 1); },
    [](IComponentHandler3* self) { return static_cast<uint32>(OwnerOf<ComponentHandler>(self)->refs_.fetch_sub(1) - 1); },
    [](IComponentHandler3* self, IPlugView* view, const ParamID* id) -> IContextMenu* {
        auto* h = OwnerOf<ComponentHandler>(self);
        std::lock_guard<std::mutex> lock(h->mutex_);
        h->lastMenuView_ = view;
        h->edits_.push_back({3, id != nullptr ? *id : kNoParamId, 0.0});
        h->menus_.push_back(std::make_unique<Menu>(*h, h->edits_.size() - 1));
        return h->menus_.back()->Get();
    },
};

ComponentHandler::ComponentHandler() : face_{{&kTable}, this}, face3_{{&kTable3}, this} {
    // Restarts may be heard inside a process call: recording them must not allocate there.
    calls_.reserve(1024);
}

ComponentHandler::~ComponentHandler() = default;

int32 ComponentHandler::MenuReferences() const {
    std::lock_guard<std::mutex> lock(mutex_);
    int32 refs = 0;
    for (const auto& m : menus_) refs += m->References();
    return refs;
}

IPlugView* ComponentHandler::LastMenuView() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastMenuView_;
}

std::thread::id ComponentHandler::LastRestartThread() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return restartThread_;
}

std::vector<ComponentHandler::Edit> ComponentHandler::Edits() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return edits_;
}

std::vector<ComponentHandler::Call> ComponentHandler::Calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

void ComponentHandler::Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    edits_.clear();
    calls_.clear();
    restartFlags_ = 0;
    restartCount_ = 0;
    restartThread_ = {};
}

// Message loop

void DispatchWaitingMessages() {
#ifdef _WIN32
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
#endif
}

bool RunMessagesUntil(const std::function<bool()>& done, int ceilingMs) {
#ifdef _WIN32
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ceilingMs);
    while (!done()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        // Sleeps until a message arrives for this thread, then dispatches; wakes now and then
        // for a done() that other threads decide.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(std::min<int64_t>(left.count(), 20)),
                                  QS_ALLINPUT);
        DispatchWaitingMessages();
    }
#else
    (void)ceilingMs;
#endif
    return done();
}

// HostApplication

const IHostApplicationVtbl HostApplication::kTable = {
    [](IHostApplication* self, const char* iid, void** obj) -> tresult {
        auto* h = OwnerOf<HostApplication>(self);
        if (h->runLoop_ != nullptr && SameUid(iid, kIRunLoopIid) && obj != nullptr) {
            *obj = h->runLoop_->RunLoop();
            return kResultOk;
        }
        return Answer(iid, obj, {{&kFUnknownIid, &h->face_}, {&kIHostApplicationIid, &h->face_}});
    },
    [](IHostApplication* self) { return NoCount(self); },
    [](IHostApplication* self) { return NoCount(self); },
    [](IHostApplication*, TChar* name) -> tresult {
        if (name == nullptr) return kInvalidArgument;
        Utf8ToUtf16("DUVANT offline host", name, 128);
        return kResultOk;
    },
    [](IHostApplication*, char*, char*, void** obj) -> tresult {
        if (obj != nullptr) *obj = nullptr;
        return kNotImplemented;  // no messages: this host connects no separate objects by message
    },
};

HostApplication::HostApplication() : face_{{&kTable}, this} {}

// HostRunLoop

namespace {

int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

const IRunLoopVtbl HostRunLoop::kTable = {
    [](IRunLoop* self, const char* iid, void** obj) -> tresult {
        auto* r = OwnerOf<HostRunLoop>(self);
        return Answer(iid, obj, {{&kFUnknownIid, &r->face_}, {&kIRunLoopIid, &r->face_}});
    },
    [](IRunLoop* self) { return NoCount(self); },
    [](IRunLoop* self) { return NoCount(self); },
    [](IRunLoop* self, IEventHandler* handler, int fd) -> tresult {
        auto* r = OwnerOf<HostRunLoop>(self);
        if (handler == nullptr || fd < 0) return kInvalidArgument;
        if (r->refuse) return kResultFalse;
        for (const Watch& w : r->watches_)
            if (w.handler == handler || w.fd == fd) return kInvalidArgument;
        handler->vtbl->addRef(handler);
        r->watches_.push_back({handler, fd});
        return kResultOk;
    },
    [](IRunLoop* self, IEventHandler* handler) -> tresult {
        auto* r = OwnerOf<HostRunLoop>(self);
        auto it = std::find_if(r->watches_.begin(), r->watches_.end(), [&](const Watch& w) { return w.handler == handler; });
        if (it == r->watches_.end()) return kInvalidArgument;
        r->watches_.erase(it);
        handler->vtbl->release(handler);
        return kResultOk;
    },
    [](IRunLoop* self, ITimerHandler* handler, uint64 ms) -> tresult {
        auto* r = OwnerOf<HostRunLoop>(self);
        if (handler == nullptr || ms == 0) return kInvalidArgument;
        if (r->refuse) return kResultFalse;
        if (r->Registered(handler)) return kInvalidArgument;
        handler->vtbl->addRef(handler);
        r->timers_.push_back({handler, ms, NowNs() + static_cast<int64_t>(ms) * 1000000});
        return kResultOk;
    },
    [](IRunLoop* self, ITimerHandler* handler) -> tresult {
        auto* r = OwnerOf<HostRunLoop>(self);
        auto it = std::find_if(r->timers_.begin(), r->timers_.end(), [&](const Timer& t) { return t.handler == handler; });
        if (it == r->timers_.end()) return kInvalidArgument;
        r->timers_.erase(it);
        handler->vtbl->release(handler);
        return kResultOk;
    },
};

HostRunLoop::HostRunLoop() : face_{{&kTable}, this} {}

bool HostRunLoop::Registered(ITimerHandler* handler) const {
    return std::any_of(timers_.begin(), timers_.end(), [&](const Timer& t) { return t.handler == handler; });
}

bool HostRunLoop::Registered(IEventHandler* handler) const {
    return std::any_of(watches_.begin(), watches_.end(), [&](const Watch& w) { return w.handler == handler; });
}

uint64 HostRunLoop::IntervalOf(ITimerHandler* handler) const {
    for (const Timer& t : timers_)
        if (t.handler == handler) return t.intervalMs;
    return 0;
}

void HostRunLoop::Tick() {
    std::vector<ITimerHandler*> now;
    for (const Timer& t : timers_) now.push_back(t.handler);
    // A callback may unregister others: call only those still registered.
    for (ITimerHandler* t : now)
        if (Registered(t)) t->vtbl->onTimer(t);
}

void HostRunLoop::RunOnce(int maxWaitMs) {
    int64_t waitNs = static_cast<int64_t>(std::max(0, maxWaitMs)) * 1000000;
    const int64_t start = NowNs();
    for (const Timer& t : timers_) waitNs = std::min(waitNs, std::max<int64_t>(0, t.dueNs - start));
#ifndef _WIN32
    std::vector<pollfd> fds;
    for (const Watch& w : watches_) fds.push_back({w.fd, POLLIN, 0});
    // Rounded up: a timer due in under a millisecond must not turn this into a busy loop.
    const int ready = poll(fds.data(), fds.size(), static_cast<int>((waitNs + 999999) / 1000000));
    if (ready > 0) {
        std::vector<Watch> now = watches_;
        for (size_t i = 0; i < fds.size(); ++i)
            if ((fds[i].revents & (POLLIN | POLLHUP)) != 0 && Registered(now[i].handler))
                now[i].handler->vtbl->onFDIsSet(now[i].handler, now[i].fd);
    }
#else
    std::this_thread::sleep_for(std::chrono::nanoseconds(waitNs));
#endif
    const int64_t now = NowNs();
    std::vector<ITimerHandler*> due;
    for (Timer& t : timers_) {
        if (t.dueNs > now) continue;
        due.push_back(t.handler);
        // Missed ticks are dropped, as GUI toolkits do.
        t.dueNs = std::max(t.dueNs + static_cast<int64_t>(t.intervalMs) * 1000000, now);
    }
    for (ITimerHandler* t : due)
        if (Registered(t)) t->vtbl->onTimer(t);
}

// PlugFrame

const IPlugFrameVtbl PlugFrame::kTable = {
    [](IPlugFrame* self, const char* iid, void** obj) -> tresult {
        auto* f = OwnerOf<PlugFrame>(self);
        if (f->runLoop_ != nullptr && SameUid(iid, kIRunLoopIid) && obj != nullptr) {
            *obj = f->runLoop_->RunLoop();
            return kResultOk;
        }
        return Answer(iid, obj, {{&kFUnknownIid, &f->face_}, {&kIPlugFrameIid, &f->face_}});
    },
    [](IPlugFrame* self) { return NoCount(self); },
    [](IPlugFrame* self) { return NoCount(self); },
    [](IPlugFrame* self, IPlugView* view, ViewRect* size) -> tresult {
        auto* f = OwnerOf<PlugFrame>(self);
        if (view == nullptr || size == nullptr) return kInvalidArgument;
        ViewRect seen{};
        view->vtbl->getSize(view, &seen);
        f->requests_.push_back({*size, seen});
        const size_t request = f->requests_.size() - 1;
        switch (f->reply) {
            case PlugFrame::Reply::AtOnce: return f->SetSize(view, request);
            case PlugFrame::Reply::Later: f->held_.push_back({view, request}); return kResultTrue;
            case PlugFrame::Reply::Never: return kResultTrue;
            case PlugFrame::Reply::Refuse: return kResultFalse;
        }
        return kResultFalse;
    },
};

PlugFrame::PlugFrame() : face_{{&kTable}, this} {}

tresult PlugFrame::SetSize(IPlugView* view, size_t request) {
    ViewRect r = requests_[request].asked;
    if (onResize) onResize(r);
    return view->vtbl->onSize(view, &r);
}

int PlugFrame::AnswerLater() {
    std::vector<Held> held;
    held.swap(held_);
    for (const Held& h : held) SetSize(h.view, h.request);
    return static_cast<int>(held.size());
}

}  // namespace duvant::host

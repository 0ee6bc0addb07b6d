// The fuzz targets' plug-in instance and misbehaving host objects.
#include "fuzz/FuzzSupport.h"

#include "vst3/Vst3Entry.h"

#include <algorithm>

namespace duvant::fuzz {

namespace {

IPluginFactory* Factory() {
    // Made once and kept: hosts keep theirs for as long as the module is loaded.
    static IPluginFactory* factory = GetPluginFactory();
    return factory;
}

template <class T>
T* Query(FUnknown* object, const Uid& iid) {
    void* out = nullptr;
    if (object->vtbl->queryInterface(object, iid.bytes, &out) != kResultOk || out == nullptr)
        Fail("the plug-in lacks an interface");
    return static_cast<T*>(out);
}

}  // namespace

// Creates the component through the shared factory with the class id from Vst3ClassId, then
// queries the processor and controller from that same object, so all three pointers refer to one
// instance. Initialize runs last, with no host context. Any failure ends the run through Fail, so
// a constructed PluginUnderTest always holds three usable pointers.
PluginUnderTest::PluginUnderTest() {
    uint8_t cid[16];
    Vst3ClassId(cid);
    IPluginFactory* f = Factory();
    void* obj = nullptr;
    if (f->vtbl->createInstance(f, reinterpret_cast<const char*>(cid), kIComponentIid.bytes, &obj) != kResultOk)
        Fail("createInstance");
    comp = static_cast<IComponent*>(obj);
    FUnknown* unknown = reinterpret_cast<FUnknown*>(comp);
    proc = Query<IAudioProcessor>(unknown, kIAudioProcessorIid);
    ctrl = Query<IEditController>(unknown, kIEditControllerIid);
    if (comp->vtbl->initialize(comp, nullptr) != kResultOk) Fail("initialize");
}

// Processing stops and the instance deactivates before terminate. The three pointers are then
// released, the component, whose reference came from createInstance, last of all.
PluginUnderTest::~PluginUnderTest() {
    proc->vtbl->setProcessing(proc, 0);
    comp->vtbl->setActive(comp, 0);
    comp->vtbl->terminate(comp);
    ctrl->vtbl->release(ctrl);
    proc->vtbl->release(proc);
    comp->vtbl->release(comp);
}

// HostileStream

bool HostileStream::OutOfCalls() { return failAfterCalls >= 0 && mCalls++ >= failAfterCalls; }

// Switches are checked in order: reportNegative turns 4 moved bytes into -5, and reportTooMany
// turns them into 2147483643 (0 stays 0). Otherwise the true count is written, and nullResults
// leaves the caller's value as it was. The result is kResultFalse only for a short move with
// shortIsFalse on, so a short move otherwise looks like success.
tresult HostileStream::Report(int32* out, int32 asked, int32 moved) {
    if (out != nullptr && !nullResults) {
        if (reportNegative) *out = -1 - moved;
        else if (reportTooMany) *out = moved == 0 ? 0 : std::numeric_limits<int32>::max() - moved;
        else *out = moved;
    }
    return moved < asked && shortIsFalse ? kResultFalse : kResultOk;
}

tresult HostileStream::Read(void* buffer, int32 numBytes, int32* numRead) {
    // A spent call budget fails before the arguments are checked and moves nothing.
    if (OutOfCalls()) {
        if (numRead != nullptr) *numRead = 0;
        return kResultFalse;
    }
    if (numBytes < 0 || buffer == nullptr) return kInvalidArgument;
    int32 n = numBytes;
    // With maxPerCall 5, a request for 64 bytes moves 5, and Report then sees it as short.
    if (maxPerCall > 0) n = std::min(n, maxPerCall);
    int32 moved = 0;
    auto* out = static_cast<uint8_t*>(buffer);
    // Endless reads wrap: with 10 bytes and mPos 8, a 5-byte read copies 2 bytes, then 3 from the
    // start. mPos keeps growing and the modulo keeps the index in range. An empty stream takes the
    // plain path, which moves nothing.
    if (endless && !mBytes.empty()) {
        const auto size = static_cast<int64>(mBytes.size());
        while (moved < n) {
            const int64 at = mPos % size;
            const int32 k = static_cast<int32>(std::min<int64>(n - moved, size - at));
            std::memcpy(out + moved, mBytes.data() + at, static_cast<size_t>(k));
            moved += k;
            mPos += k;
        }
    } else {
        // A seek can leave mPos past the end, so the remainder is clamped at 0 and nothing is
        // copied.
        const int64 left = std::max<int64>(0, static_cast<int64>(mBytes.size()) - mPos);
        moved = static_cast<int32>(std::min<int64>(n, left));
        if (moved > 0) std::memcpy(out, mBytes.data() + mPos, static_cast<size_t>(moved));
        mPos += moved;
    }
    return Report(numRead, numBytes, moved);
}

tresult HostileStream::Write(const void* buffer, int32 numBytes, int32* numWritten) {
    if (OutOfCalls()) {
        if (numWritten != nullptr) *numWritten = 0;
        return kResultFalse;
    }
    if (numBytes < 0 || buffer == nullptr) return kInvalidArgument;
    int32 n = numBytes;
    if (maxPerCall > 0) n = std::min(n, maxPerCall);
    const auto* in = static_cast<const uint8_t*>(buffer);
    // Writing after a seek past the end grows the vector, and the gap fills with zeros. Only the
    // capped n bytes are stored, but Report compares them with numBytes.
    if (mBytes.size() < static_cast<size_t>(mPos) + static_cast<size_t>(n)) mBytes.resize(static_cast<size_t>(mPos) + static_cast<size_t>(n));
    std::memcpy(mBytes.data() + mPos, in, static_cast<size_t>(n));
    mPos += n;
    return Report(numWritten, numBytes, n);
}

// Offsets beyond ±2^40 are refused before the addition, so base + pos cannot overflow. The target
// must lie in 0..2^32, and any refusal leaves mPos unchanged.
tresult HostileStream::Seek(int64 pos, int32 mode, int64* result) {
    if (seekFails) return kResultFalse;
    int64 base = 0;
    if (mode == kIBSeekCur) base = mPos;
    else if (mode == kIBSeekEnd) base = static_cast<int64>(mBytes.size());
    else if (mode != kIBSeekSet) return kInvalidArgument;
    // A careful host: no overflow, no position before the start or far past the end.
    if (pos > (int64{1} << 40) || pos < -(int64{1} << 40)) return kInvalidArgument;
    const int64 to = base + pos;
    if (to < 0 || to > (int64{1} << 32)) return kInvalidArgument;
    mPos = to;
    if (result != nullptr) *result = mPos;
    return kResultOk;
}

tresult HostileStream::Tell(int64* pos) {
    if (tellFails) return kResultFalse;
    // Because tellLie 0 means no lie, a position of 0 can never be reported falsely.
    if (pos != nullptr) *pos = tellLie != 0 ? tellLie : mPos;
    return kResultOk;
}

// Each entry maps the interface pointer back to its HostileStream through OwnerOf. addRef and
// release always answer 1 and free nothing, so the stream lives exactly as long as its owner.
const IBStreamVtbl HostileStream::kTable = {
    [](IBStream* self, const char* iid, void** obj) -> tresult {
        if (SameUid(iid, kIBStreamIid) || SameUid(iid, kFUnknownIid)) {
            *obj = self;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    },
    [](IBStream*) -> uint32 { return 1; },
    [](IBStream*) -> uint32 { return 1; },
    [](IBStream* self, void* buffer, int32 n, int32* done) { return OwnerOf<HostileStream>(self)->Read(buffer, n, done); },
    [](IBStream* self, void* buffer, int32 n, int32* done) { return OwnerOf<HostileStream>(self)->Write(buffer, n, done); },
    [](IBStream* self, int64 pos, int32 mode, int64* result) { return OwnerOf<HostileStream>(self)->Seek(pos, mode, result); },
    [](IBStream* self, int64* pos) { return OwnerOf<HostileStream>(self)->Tell(pos); },
};

// HostileChanges

bool HostileChanges::AddFrom(FuzzReader& in) {
    // Clear only resets mUsed, so slots are reused and each face is rebuilt to point at its own
    // slot. For example, shape 0xC3 gives 4 points, a claimed count read from the next four bytes,
    // and failing points.
    if (mUsed >= kQueues) return false;
    Queue& q = mQueues[mUsed++];
    q.face = {{&kQueueTable}, &q};
    q.id = in.Id();
    const uint8_t shape = in.Byte();
    q.count = 1 + shape % kPoints;
    q.claimed = (shape & 0x80) ? static_cast<int32>(in.U32()) : q.count;  // may lie, even negative
    q.failPoints = (shape & 0x40) != 0;
    for (int32 i = 0; i < q.count; ++i) {
        const uint8_t o = in.Byte();
        // Offsets in order, out of order, negative, or far past the block.
        q.offsets[i] = o < 200 ? o * 40 : o < 230 ? -static_cast<int32>(o) : static_cast<int32>(in.U32());
        q.values[i] = in.Value();
    }
    return true;
}

const IParameterChangesVtbl HostileChanges::kChangesTable = {
    [](IParameterChanges*, const char*, void** obj) -> tresult {
        *obj = nullptr;
        return kNoInterface;
    },
    [](IParameterChanges*) -> uint32 { return 1; },
    [](IParameterChanges*) -> uint32 { return 1; },
    [](IParameterChanges* self) -> int32 {
        HostileChanges* c = OwnerOf<HostileChanges>(self);
        // A claimed count above mUsed makes the host ask for indices that the next entry answers
        // with null.
        return c->claimedCount != -1 ? c->claimedCount : c->mUsed;
    },
    [](IParameterChanges* self, int32 index) -> IParamValueQueue* {
        HostileChanges* c = OwnerOf<HostileChanges>(self);
        if (index < 0 || index >= c->mUsed) return nullptr;  // a count that lied ends in nulls
        return &c->mQueues[index].face.iface;
    },
    [](IParameterChanges*, const ParamID*, int32* index) -> IParamValueQueue* {
        // This entry never adds a queue: it reports index -1 and returns null.
        if (index != nullptr) *index = -1;
        return nullptr;
    },
};

const IParamValueQueueVtbl HostileChanges::kQueueTable = {
    [](IParamValueQueue*, const char*, void** obj) -> tresult {
        *obj = nullptr;
        return kNoInterface;
    },
    [](IParamValueQueue*) -> uint32 { return 1; },
    [](IParamValueQueue*) -> uint32 { return 1; },
    [](IParamValueQueue* self) -> ParamID { return OwnerOf<Queue>(self)->id; },
    [](IParamValueQueue* self) -> int32 { return OwnerOf<Queue>(self)->claimed; },
    [](IParamValueQueue* self, int32 index, int32* offset, ParamValue* value) -> tresult {
        Queue* q = OwnerOf<Queue>(self);
        // With failPoints set, every index is refused, even the valid ones.
        if (q->failPoints || index < 0 || index >= q->count) return kInvalidArgument;
        if (offset != nullptr) *offset = q->offsets[index];
        if (value != nullptr) *value = q->values[index];
        return kResultOk;
    },
    [](IParamValueQueue*, int32, ParamValue, int32* index) -> tresult {
        // Adding a point always fails with index -1, so the queues stay exactly as the fuzzer
        // built them.
        if (index != nullptr) *index = -1;
        return kResultFalse;
    },
};

}  // namespace duvant::fuzz

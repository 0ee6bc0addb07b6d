// Vst3Factory: the adapter first, the raw function table after it.
#include "framework/vst3/Vst3Factory.h"

#include <mutex>
#include <new>

namespace duvant {

using namespace vst3;

namespace {

// The host's run loop is shared by every instance the module makes, whichever factory they
// came from; the factory that set it clears it when it goes.
std::mutex gRunLoopLock;
IRunLoop* gRunLoop = nullptr;
const Vst3Factory* gRunLoopOwner = nullptr;

void SetRunLoop(IRunLoop* loop, const Vst3Factory* owner) {
    std::lock_guard<std::mutex> hold(gRunLoopLock);
    if (gRunLoop != nullptr) gRunLoop->vtbl->release(gRunLoop);
    gRunLoop = loop;
    gRunLoopOwner = loop != nullptr ? owner : nullptr;
}

}  // namespace

IRunLoop* Vst3Factory::AcquireHostRunLoop() {
    std::lock_guard<std::mutex> hold(gRunLoopLock);
    if (gRunLoop != nullptr) gRunLoop->vtbl->addRef(gRunLoop);
    return gRunLoop;
}

Vst3Factory::Vst3Factory(const PFactoryInfo& info, OnDestroy onDestroy)
    : mFace{{&kTable}, this}, mInfo(info), mOnDestroy(onDestroy) {}

Vst3Factory::~Vst3Factory() {
    if (mHostContext != nullptr) vst3::Release(mHostContext);
    bool owned = false;
    {
        std::lock_guard<std::mutex> hold(gRunLoopLock);
        owned = gRunLoopOwner == this;
    }
    if (owned) SetRunLoop(nullptr, nullptr);
}

bool Vst3Factory::AddFactoryClass(const PClassInfo2& info, CreateFunction create, void* context) {
    try {
        mClasses.push_back({info, create, context});
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

uint32 Vst3Factory::AddRef() { return mRefCount.fetch_add(1, std::memory_order_relaxed) + 1; }

uint32 Vst3Factory::Release() {
    const uint32 left = mRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) {
        if (mOnDestroy != nullptr) mOnDestroy();
        delete this;
    }
    return left;
}

tresult Vst3Factory::QueryInterface(const char* iid, void** obj) {
    if (SameUid(iid, kFUnknownIid) || SameUid(iid, kIPluginFactoryIid) || SameUid(iid, kIPluginFactory2Iid) ||
        SameUid(iid, kIPluginFactory3Iid)) {
        *obj = &mFace;
        AddRef();
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

tresult Vst3Factory::GetFactoryInfo(PFactoryInfo& info) const {
    info = mInfo;
    return kResultOk;
}

int32 Vst3Factory::CountClasses() const { return static_cast<int32>(mClasses.size()); }

namespace {

// The fields every class record shares, the rest zeroed.
template <class Record>
void CopyCommonFields(const PClassInfo2& from, Record& to) {
    std::memset(&to, 0, sizeof to);
    std::memcpy(to.cid, from.cid, sizeof to.cid);
    to.cardinality = from.cardinality;
    std::memcpy(to.category, from.category, sizeof to.category);
}

}  // namespace

tresult Vst3Factory::GetClassInfo(int32 index, PClassInfo& info) const {
    if (index < 0 || index >= CountClasses()) return kInvalidArgument;
    const PClassInfo2& c = mClasses[static_cast<size_t>(index)].info;
    CopyCommonFields(c, info);
    std::memcpy(info.name, c.name, sizeof info.name);
    return kResultOk;
}

tresult Vst3Factory::GetClassInfo2(int32 index, PClassInfo2& info) const {
    if (index < 0 || index >= CountClasses()) return kInvalidArgument;
    info = mClasses[static_cast<size_t>(index)].info;
    return kResultOk;
}

tresult Vst3Factory::GetClassInfoUnicode(int32 index, PClassInfoW& info) const {
    if (index < 0 || index >= CountClasses()) return kInvalidArgument;
    const PClassInfo2& c = mClasses[static_cast<size_t>(index)].info;
    CopyCommonFields(c, info);
    std::memcpy(info.subCategories, c.subCategories, sizeof info.subCategories);
    info.classFlags = c.classFlags;
    // The 8-bit texts are ASCII: widened byte by byte.
    for (size_t i = 0; i < 64; ++i) {
        info.name[i] = static_cast<unsigned char>(c.name[i]);
        info.vendor[i] = static_cast<unsigned char>(c.vendor[i]);
        info.version[i] = static_cast<unsigned char>(c.version[i]);
        info.sdkVersion[i] = static_cast<unsigned char>(c.sdkVersion[i]);
    }
    return kResultOk;
}

tresult Vst3Factory::CreateInstance(const char* cid, const char* iid, void** obj) {
    *obj = nullptr;
    for (const Entry& e : mClasses) {
        if (std::memcmp(cid, e.info.cid, 16) != 0) continue;
        FUnknown* created = nullptr;
        try {
            created = e.create(e.context);
        } catch (const std::bad_alloc&) {
            return kOutOfMemory;
        } catch (...) {
            return kInternalError;
        }
        if (created == nullptr) return kInternalError;
        const tresult r = created->vtbl->queryInterface(created, iid, obj);
        vst3::Release(created);
        if (r != kResultOk) {
            *obj = nullptr;
            return kNoInterface;
        }
        return kResultOk;
    }
    return kNoInterface;
}

tresult Vst3Factory::SetHostContext(FUnknown* context) {
    if (context != nullptr) vst3::AddRef(context);
    if (mHostContext != nullptr) vst3::Release(mHostContext);
    mHostContext = context;
    SetRunLoop(Query<IRunLoop>(context, kIRunLoopIid), this);
    return kResultOk;
}

namespace {

Vst3Factory* Self(IPluginFactory* self) { return OwnerOf<Vst3Factory>(self); }

}  // namespace

const IPluginFactoryVtbl Vst3Factory::kTable = {
    [](IPluginFactory* self, const char* iid, void** obj) {
        if (obj == nullptr) return kInvalidArgument;
        if (iid == nullptr) {
            *obj = nullptr;
            return kInvalidArgument;
        }
        return Self(self)->QueryInterface(iid, obj);
    },
    [](IPluginFactory* self) { return Self(self)->AddRef(); },
    [](IPluginFactory* self) { return Self(self)->Release(); },
    [](IPluginFactory* self, PFactoryInfo* info) {
        if (info == nullptr) return kInvalidArgument;
        return Self(self)->GetFactoryInfo(*info);
    },
    [](IPluginFactory* self) { return Self(self)->CountClasses(); },
    [](IPluginFactory* self, int32 index, PClassInfo* info) {
        if (info == nullptr) return kInvalidArgument;
        return Self(self)->GetClassInfo(index, *info);
    },
    [](IPluginFactory* self, FIDString cid, FIDString iid, void** obj) {
        if (obj == nullptr) return kInvalidArgument;
        if (cid == nullptr || iid == nullptr) {
            *obj = nullptr;
            return kInvalidArgument;
        }
        return Self(self)->CreateInstance(cid, iid, obj);
    },
    [](IPluginFactory* self, int32 index, PClassInfo2* info) {
        if (info == nullptr) return kInvalidArgument;
        return Self(self)->GetClassInfo2(index, *info);
    },
    [](IPluginFactory* self, int32 index, PClassInfoW* info) {
        if (info == nullptr) return kInvalidArgument;
        return Self(self)->GetClassInfoUnicode(index, *info);
    },
    [](IPluginFactory* self, FUnknown* context) { return Self(self)->SetHostContext(context); },
};

}  // namespace duvant

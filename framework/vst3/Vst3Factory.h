// Vst3Factory: the module's plug-in factory. Lists registered classes to the host and creates
// instances through each class's create function; answers IPluginFactory, 2 and 3.
#pragma once

#include "framework/vst3/abi/Vst3Interfaces.h"

#include <atomic>
#include <vector>

namespace duvant {

class Vst3Factory {
public:
    // Returns the new object with one reference (to its IAudioProcessor or any interface), or
    // throws. The factory asks it for the interface the host wants and drops that reference.
    using CreateFunction = vst3::FUnknown* (*)(void* context);
    // Runs when the last reference goes, before the factory is freed.
    using OnDestroy = void (*)();

    // Reference count 1, empty class table.
    Vst3Factory(const vst3::PFactoryInfo& info, OnDestroy onDestroy);
    Vst3Factory(const Vst3Factory&) = delete;
    Vst3Factory& operator=(const Vst3Factory&) = delete;

    vst3::IPluginFactory* Interface() { return &mFace.iface; }

    // False only when the class table cannot grow.
    bool AddFactoryClass(const vst3::PClassInfo2& info, CreateFunction create, void* context);

    // [any thread]
    vst3::uint32 AddRef();
    vst3::uint32 Release();
    vst3::tresult QueryInterface(const char* iid, void** obj);
    // [main thread]
    vst3::tresult GetFactoryInfo(vst3::PFactoryInfo& info) const;
    vst3::int32 CountClasses() const;
    vst3::tresult GetClassInfo(vst3::int32 index, vst3::PClassInfo& info) const;
    vst3::tresult GetClassInfo2(vst3::int32 index, vst3::PClassInfo2& info) const;
    vst3::tresult GetClassInfoUnicode(vst3::int32 index, vst3::PClassInfoW& info) const;
    // [any thread] instances may be created from several threads at once.
    vst3::tresult CreateInstance(const char* cid, const char* iid, void** obj);
    vst3::tresult SetHostContext(vst3::FUnknown* context);

    // [main thread] the run loop of the last host context that offered one (Linux hosts do),
    // with a reference for the caller; null when there is none.
    static vst3::IRunLoop* AcquireHostRunLoop();

private:
    struct Entry {
        vst3::PClassInfo2 info;
        CreateFunction create;
        void* context;
    };
    ~Vst3Factory();

    static const vst3::IPluginFactoryVtbl kTable;
    vst3::Face<vst3::IPluginFactory, Vst3Factory> mFace;
    vst3::PFactoryInfo mInfo;
    OnDestroy mOnDestroy;
    std::atomic<vst3::uint32> mRefCount{1};
    std::vector<Entry> mClasses;
    vst3::FUnknown* mHostContext = nullptr;
};

}  // namespace duvant

// A loaded VST3 module.
#include "tools/vst3host/Vst3Module.h"

#include "framework/vst3/abi/Vst3Text.h"

#include <filesystem>

#if !defined(_WIN32)
#include <sys/utsname.h>
#endif

namespace duvant::host {

namespace {

using GetFactoryFn = IPluginFactory* (*)();
using EntryFn = bool (*)(void*);
using PlainFn = bool (*)();

std::string Utf16ToText(const char16* s, size_t n) { return Utf16ToUtf8(s, n); }

std::filesystem::path PathFromUtf8(const std::string& s) { return std::u8string(s.begin(), s.end()); }

std::string Utf8FromPath(const std::filesystem::path& p) {
    const std::u8string u = p.u8string();
    return std::string(u.begin(), u.end());
}

}  // namespace

std::string Vst3Module::BinaryPathOf(const std::string& bundle) {
    namespace fs = std::filesystem;
    const fs::path p = PathFromUtf8(bundle);
    if (!fs::is_directory(p)) return bundle;
    fs::path name = p.filename();
    if (name.empty()) name = p.parent_path().filename();
#if defined(_WIN32)
    return Utf8FromPath(p / "Contents" / "x86_64-win" / name);
#else
    utsname u{};
    std::string machine = uname(&u) == 0 ? u.machine : "x86_64";
    return Utf8FromPath(p / "Contents" / (machine + "-linux") / (name.stem().string() + ".so"));
#endif
}

std::unique_ptr<Vst3Module> Vst3Module::Load(const std::string& path, std::string& error) {
    std::unique_ptr<Vst3Module> m(new Vst3Module());
    m->binaryPath_ = BinaryPathOf(path);
    if (!m->library_.Open(m->binaryPath_, error)) return nullptr;

    auto getFactory = reinterpret_cast<GetFactoryFn>(m->library_.Symbol("GetPluginFactory"));
    if (getFactory == nullptr) {
        error = "no GetPluginFactory export in " + m->binaryPath_;
        return nullptr;
    }
#if defined(_WIN32)
    if (auto init = reinterpret_cast<PlainFn>(m->library_.Symbol("InitDll"))) {
        if (!init()) {
            error = "InitDll failed";
            return nullptr;
        }
    }
#else
    auto entry = reinterpret_cast<EntryFn>(m->library_.Symbol("ModuleEntry"));
    if (entry == nullptr || m->library_.Symbol("ModuleExit") == nullptr) {
        error = "ModuleEntry/ModuleExit missing in " + m->binaryPath_;
        return nullptr;
    }
    if (!entry(m->library_.Handle())) {
        error = "ModuleEntry failed";
        return nullptr;
    }
#endif
    m->entered_ = true;
    m->factory_ = getFactory();
    if (m->factory_ == nullptr) {
        error = "GetPluginFactory returned null";
        return nullptr;
    }
    m->factory2_ = Query<IPluginFactory>(m->factory_, kIPluginFactory2Iid);
    m->factory3_ = Query<IPluginFactory>(m->factory_, kIPluginFactory3Iid);
    return m;
}

Vst3Module::~Vst3Module() {
    if (factory3_ != nullptr) Release(AsUnknown(factory3_));
    if (factory2_ != nullptr) Release(AsUnknown(factory2_));
    if (factory_ != nullptr) Release(AsUnknown(factory_));
    if (entered_) {
#if defined(_WIN32)
        if (auto exitDll = reinterpret_cast<PlainFn>(library_.Symbol("ExitDll"))) exitDll();
#else
        if (auto exitModule = reinterpret_cast<PlainFn>(library_.Symbol("ModuleExit"))) exitModule();
#endif
    }
    library_.Close();
}

PFactoryInfo Vst3Module::FactoryInfo() const {
    PFactoryInfo info{};
    factory_->vtbl->getFactoryInfo(factory_, &info);
    return info;
}

std::vector<ClassEntry> Vst3Module::Classes() const {
    std::vector<ClassEntry> out;
    const int32 n = factory_->vtbl->countClasses(factory_);
    for (int32 i = 0; i < n; ++i) {
        ClassEntry e;
        e.index = i;
        PClassInfoW w{};
        PClassInfo2 c2{};
        PClassInfo c{};
        if (factory3_ != nullptr && factory3_->vtbl->getClassInfoUnicode(factory3_, i, &w) == kResultOk) {
            std::memcpy(e.cid.bytes, w.cid, 16);
            e.cardinality = w.cardinality;
            e.category.assign(w.category, strnlen(w.category, sizeof w.category));
            e.name = Utf16ToText(w.name, 64);
            e.classFlags = w.classFlags;
            e.subCategories.assign(w.subCategories, strnlen(w.subCategories, sizeof w.subCategories));
            e.vendor = Utf16ToText(w.vendor, 64);
            e.version = Utf16ToText(w.version, 64);
            e.sdkVersion = Utf16ToText(w.sdkVersion, 64);
        } else if (factory2_ != nullptr && factory2_->vtbl->getClassInfo2(factory2_, i, &c2) == kResultOk) {
            std::memcpy(e.cid.bytes, c2.cid, 16);
            e.cardinality = c2.cardinality;
            e.category.assign(c2.category, strnlen(c2.category, sizeof c2.category));
            e.name.assign(c2.name, strnlen(c2.name, sizeof c2.name));
            e.classFlags = c2.classFlags;
            e.subCategories.assign(c2.subCategories, strnlen(c2.subCategories, sizeof c2.subCategories));
            e.vendor.assign(c2.vendor, strnlen(c2.vendor, sizeof c2.vendor));
            e.version.assign(c2.version, strnlen(c2.version, sizeof c2.version));
            e.sdkVersion.assign(c2.sdkVersion, strnlen(c2.sdkVersion, sizeof c2.sdkVersion));
        } else if (factory_->vtbl->getClassInfo(factory_, i, &c) == kResultOk) {
            std::memcpy(e.cid.bytes, c.cid, 16);
            e.cardinality = c.cardinality;
            e.category.assign(c.category, strnlen(c.category, sizeof c.category));
            e.name.assign(c.name, strnlen(c.name, sizeof c.name));
        } else {
            continue;
        }
        if (e.vendor.empty()) {
            const PFactoryInfo f = FactoryInfo();
            e.vendor.assign(f.vendor, strnlen(f.vendor, sizeof f.vendor));
        }
        out.push_back(std::move(e));
    }
    return out;
}

}  // namespace duvant::host

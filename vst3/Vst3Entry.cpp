// The VST3 module entry: GetPluginFactory, FillVst3ClassInfo, CreateVst3Instance and the
// platform's module entry and exit.
#include "vst3/Vst3Entry.h"

#include "framework/core/ModuleHandle.h"
#include "framework/graphics/Bitmap.h"
#include "framework/vst3/IPlugVST3.h"
#include "framework/vst3/Vst3Factory.h"
#include "framework/vst3/abi/Vst3Text.h"
#include "plugin/DUVANT.h"
#include "plugin/PluginConfig.h"

#include <atomic>
#include <mutex>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#define DUVANT_VST3_EXPORT  // exported by name through DUVANT.def
#else
#define DUVANT_VST3_EXPORT __attribute__((visibility("default")))
#endif

namespace duvant {

using namespace vst3;

namespace {

// The web and e-mail fields are ours to choose.
constexpr const char* kMakerUrl = "https://www.zephirokantwell.com";
constexpr const char* kMakerEmail = "info@zephirokantwell.com";
constexpr const char* kSubCategories = "Fx|Dynamics";
constexpr const char* kSdkVersion = "VST 3.7.6";

// Null until the first GetPluginFactory; cleared when the host releases the factory.
Vst3Factory* gFactory = nullptr;
std::atomic<int> gEntryCount{0};
void* gModuleHandle = nullptr;

PFactoryInfo MakeFactoryInfo() {
    PFactoryInfo info{};
    CopyField(info.vendor, MakePluginConfig().makerName);
    CopyField(info.url, kMakerUrl);
    CopyField(info.email, kMakerEmail);
    info.flags = kUnicode;
    return info;
}

std::string VersionText(int32_t code) {
    return std::to_string((code >> 16) & 0xFFFF) + "." + std::to_string((code >> 8) & 0xFF) + "." +
           std::to_string(code & 0xFF);
}

std::mutex& CreationLock() {
    static std::mutex lock;  // lives until the module is unloaded
    return lock;
}

}  // namespace

void Vst3ClassId(uint8_t (&classId)[16]) {
    const PluginConfig config = MakePluginConfig();
    const uint8_t head[8] = {0x0D, 0xE7, 0xAE, 0xF2, 0xDE, 0x00, 0x4E, 0x4F};
    for (int i = 0; i < 8; ++i) classId[i] = head[i];
    // Each four-character code in reading order: the first character is the top byte.
    for (int i = 0; i < 4; ++i) {
        classId[8 + i] = static_cast<uint8_t>(static_cast<uint32_t>(config.makerId) >> (24 - 8 * i));
        classId[12 + i] = static_cast<uint8_t>(static_cast<uint32_t>(config.pluginId) >> (24 - 8 * i));
    }
}

const PClassInfo2& FillVst3ClassInfo(const uint8_t (&classId)[16]) {
    static PClassInfo2 info;
    const PluginConfig config = MakePluginConfig();
    std::memset(&info, 0, sizeof info);
    std::memcpy(info.cid, classId, 16);
    info.cardinality = kManyInstances;
    CopyField(info.category, kVstAudioEffectClass);
    CopyField(info.name, config.pluginName);
    info.classFlags = kSimpleModeSupported;  // not distributable: one object is both halves
    CopyField(info.subCategories, kSubCategories);
    CopyField(info.version, VersionText(config.versionCode));
    CopyField(info.sdkVersion, kSdkVersion);
    return info;
}

FUnknown* CreateVst3Instance(void*) {
    IPlugVST3* object = nullptr;
    {
        std::lock_guard<std::mutex> hold(CreationLock());
        auto plugin = std::make_unique<DUVANT>(InstanceInfo{});
        object = new IPlugVST3(std::move(plugin));
    }
    return reinterpret_cast<FUnknown*>(object->AudioProcessor());
}

void* Vst3ModuleHandle() { return gModuleHandle; }

}  // namespace duvant

using namespace duvant;

// Not safe against two first calls at once from different threads; hosts call it from one.
extern "C" DUVANT_VST3_EXPORT vst3::IPluginFactory* GetPluginFactory() {
    if (gFactory != nullptr) {
        gFactory->AddRef();
        return gFactory->Interface();
    }
    gFactory = new Vst3Factory(MakeFactoryInfo(), [] { gFactory = nullptr; });
    static const vst3::PClassInfo2& classInfo = [] () -> const vst3::PClassInfo2& {
        uint8_t id[16];
        Vst3ClassId(id);
        return FillVst3ClassInfo(id);
    }();
    gFactory->AddFactoryClass(classInfo, CreateVst3Instance, nullptr);
    return gFactory->Interface();
}

#if defined(_WIN32)

extern "C" DUVANT_VST3_EXPORT bool InitDll() {
    if (gEntryCount.fetch_add(1) == 0) {
        gModuleHandle = Vst3LoadedModule();
        SetPluginModuleHandle(gModuleHandle);
    }
    return true;
}

extern "C" DUVANT_VST3_EXPORT bool ExitDll() {
    if (gEntryCount.load() > 0 && gEntryCount.fetch_sub(1) == 1) {
        gModuleHandle = nullptr;
        StopBitmapWorkers();  // none may run once the host unloads us
    }
    return true;
}

#else

extern "C" DUVANT_VST3_EXPORT bool ModuleEntry(void* sharedLibraryHandle) {
    if (gEntryCount.fetch_add(1) == 0) {
        gModuleHandle = sharedLibraryHandle;
        SetPluginModuleHandle(sharedLibraryHandle);
    }
    return true;
}

extern "C" DUVANT_VST3_EXPORT bool ModuleExit() {
    if (gEntryCount.load() > 0 && gEntryCount.fetch_sub(1) == 1) {
        gModuleHandle = nullptr;
        StopBitmapWorkers();  // none may run once the host unloads us
    }
    return true;
}

#endif

// The stand-in library's answers to the module entry points an AAX host calls.
#include "framework/aax/AaxExports.h"

#include "framework/aax/AaxLibrary.h"
#include "framework/core/ModuleHandle.h"

#include <cstdio>
#include <exception>

using namespace duvant;

extern "C" DUVANT_AAX_EXPORT AAX_Result ACFRegisterPlugin(IACFUnknown* host, IACFUnknown** definition) {
    if (definition) *definition = nullptr;
    if (!host) return AAX_ERROR_NULL_ARGUMENT;
    void* found = nullptr;
    if (host->QueryInterface(kIID_AAX_ICollection, &found) != AAX_SUCCESS || !found)
        return AAX_ERROR_NULL_OBJECT;
    try {
        return DescribeAaxEffect(static_cast<AAX_ICollection*>(found));
    } catch (const AaxResultException& e) {
        char line[256];
        std::snprintf(line, sizeof line, "AAXRegisterPlugin exception caught: %s", e.what());
        AaxTrace(0, line);
        return e.Result();
    } catch (const std::exception& e) {
        char line[256];
        std::snprintf(line, sizeof line, "AAXRegisterPlugin exception caught: %s", e.what());
        AaxTrace(0, line);
        return AAX_ERROR_NULL_OBJECT;
    }
}

extern "C" DUVANT_AAX_EXPORT AAX_Result ACFRegisterComponent(IACFUnknown*, uint32_t, IACFUnknown** component) {
    if (component) *component = nullptr;
    return AAX_ERROR_UNIMPLEMENTED;
}

extern "C" DUVANT_AAX_EXPORT AAX_Result ACFGetClassFactory(IACFUnknown*, const char*, const char*, void** factory) {
    if (factory) *factory = nullptr;
    return AAX_ERROR_UNIMPLEMENTED;
}

extern "C" DUVANT_AAX_EXPORT AAX_Result ACFCanUnloadNow(IACFUnknown*) {
    return AaxLiveObjectCount() == 0 ? AAX_SUCCESS : kAcfObjectsAlive;
}

extern "C" DUVANT_AAX_EXPORT AAX_Result ACFStartup(IACFUnknown* host) {
    SetPluginModuleHandle(AaxModuleHandle());
    void* services = nullptr;
    if (host && host->QueryInterface(kIID_AAX_IHostServices, &services) == AAX_SUCCESS)
        SetAaxHostServices(static_cast<AAX_IHostServices*>(services));
    return AAX_SUCCESS;
}

extern "C" DUVANT_AAX_EXPORT AAX_Result ACFShutdown(IACFUnknown*) {
    SetAaxHostServices(nullptr);
    return AAX_SUCCESS;
}

extern "C" DUVANT_AAX_EXPORT AAX_Result ACFGetSDKVersion(uint64_t* version) {
    if (!version) return AAX_ERROR_NULL_ARGUMENT;
    *version = kAaxStandInSdkVersion;
    return AAX_SUCCESS;
}

// The module's own handle for the framework: DllMain's HMODULE on Windows, a dlopen handle of
// the loaded library itself elsewhere.
#include "framework/aax/AaxExports.h"

#if defined(_WIN32)
#include <windows.h>

namespace {
HMODULE gLoadedModule = nullptr;
}

void* duvant::AaxModuleHandle() { return gLoadedModule; }

// The runtime's DLL start-up calls it by this exact name.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        gLoadedModule = instance;
        DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}

#else
#include <dlfcn.h>

void* duvant::AaxModuleHandle() {
    // The library that holds this function, without loading anything or keeping a reference.
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&duvant::AaxModuleHandle), &info) == 0 || !info.dli_fname)
        return nullptr;
    void* handle = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
    if (handle) dlclose(handle);  // the host's own reference keeps it loaded
    return handle;
}

#endif

// The DLL's entry routine on Windows: keeps the handle the system gives the module at load,
// before any host call, for InitDll to hand to the framework.
#include "vst3/Vst3Entry.h"

#include <windows.h>

namespace {
HMODULE gLoadedModule = nullptr;
}

void* duvant::Vst3LoadedModule() { return gLoadedModule; }

// The runtime's DLL start-up calls it by this exact name; a misspelt one links and never runs.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        gLoadedModule = instance;
        DisableThreadLibraryCalls(instance);  // no per-thread work to do
    }
    return TRUE;
}

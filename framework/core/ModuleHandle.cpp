// The framework's copy of the plug-in library's handle.
#include "framework/core/ModuleHandle.h"

#include <atomic>

#ifdef _WIN32
#include <windows.h>
#endif

namespace duvant {

namespace {
std::atomic<void*> gPluginModule{nullptr};
}

void* PluginModuleHandle() { return gPluginModule.load(std::memory_order_acquire); }

void SetPluginModuleHandle(void* handle) { gPluginModule.store(handle, std::memory_order_release); }

#ifdef _WIN32
void* ModuleOfAddress(const void* address) {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       static_cast<LPCWSTR>(address), &module);
    return module;
}
#endif

}  // namespace duvant

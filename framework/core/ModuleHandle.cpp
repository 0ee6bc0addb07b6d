// The framework's copy of the plug-in library's handle.
#include "framework/core/ModuleHandle.h"

#include <atomic>

namespace duvant {

namespace {
std::atomic<void*> gPluginModule{nullptr};
}

void* PluginModuleHandle() { return gPluginModule.load(std::memory_order_acquire); }

void SetPluginModuleHandle(void* handle) { gPluginModule.store(handle, std::memory_order_release); }

}  // namespace duvant

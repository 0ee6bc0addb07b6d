// Resource lookup in the module, or through a provider that tests install.
#include "framework/graphics/Resources.h"

#include <atomic>
#include <cctype>
#include <mutex>

#ifdef _WIN32
#include <windows.h>
#endif

#ifndef _WIN32
// Defined by the module's linked-in resource table; absent (null) in programs without one.
extern "C" const duvant::EmbeddedResource* DuvantEmbeddedResources(int* count) __attribute__((weak));
#endif

namespace duvant {

namespace {

// Guards gProvider. FindModuleResource holds it for the whole provider call, so
// SetResourceProvider cannot replace or destroy the function while a lookup is still running it.
std::mutex gProviderLock;
ResourceProvider gProvider;
// Goes up by one on each provider change. Readers compare it with the value they saw when they
// cached a lookup result.
std::atomic<uint32_t> gGeneration{0};

#ifndef _WIN32
bool SameNoCase(const std::string& a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && b[i] != '\0'; ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return i == a.size() && b[i] == '\0';
}
#endif

}  // namespace

void SetResourceProvider(ResourceProvider provider) {
    std::lock_guard<std::mutex> hold(gProviderLock);
    gProvider = std::move(provider);
    // The count goes up under the lock, after the swap, so a generation read after this returns
    // belongs to the new provider.
    gGeneration.fetch_add(1, std::memory_order_acq_rel);
}

uint32_t ResourceGeneration() { return gGeneration.load(std::memory_order_acquire); }

bool FindModuleResource(void* moduleHandle, const char* type, const std::string& name, ResourceData& out) {
    {
        std::lock_guard<std::mutex> hold(gProviderLock);
        // While a provider is installed, it alone answers. Its false is final, and the module is
        // not searched.
        if (gProvider) return gProvider(type, name, out);
    }
#ifdef _WIN32
    std::string upper = name;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    HMODULE module = static_cast<HMODULE>(moduleHandle);
    HRSRC info = FindResourceA(module, upper.c_str(), type);
    if (info == nullptr) return false;
    HGLOBAL handle = LoadResource(module, info);
    if (handle == nullptr) return false;
    out.data = static_cast<const uint8_t*>(LockResource(handle));
    out.size = SizeofResource(module, info);
    return out.data != nullptr && out.size > 0;
#else
    (void)moduleHandle;
    // The table symbol is weak, so its address is null in a program linked without a table.
    // Calling it would then jump to address zero.
    if (DuvantEmbeddedResources == nullptr) return false;
    int count = 0;
    const EmbeddedResource* table = DuvantEmbeddedResources(&count);
    for (int i = 0; i < count; ++i) {
        // The first entry matching both name and type wins. A zero-size match ends the search with
        // false rather than going on to later entries.
        if (SameNoCase(name, table[i].name) && SameNoCase(type, table[i].type)) {
            out.data = table[i].data;
            out.size = table[i].size;
            return out.size > 0;
        }
    }
    return false;
#endif
}

}  // namespace duvant

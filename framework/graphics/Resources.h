// Resource lookup: the PNG and TTF data embedded in the plug-in module.
// Windows finds them in the module's resource section through its handle; Linux builds link
// them in as a data table. Tests may install a provider of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace duvant {

struct ResourceData {
    const uint8_t* data = nullptr;
    size_t size = 0;
};

// One entry of the linked-in table (Linux builds).
struct EmbeddedResource {
    const char* type;  // "PNG", "TTF"
    const char* name;  // upper case, e.g. "KNOB@2X.PNG"
    const uint8_t* data;
    size_t size;
};

// [UI thread] type and name as stored ("PNG", "BG@2X.PNG"; compared without case). False when
// the module holds no such resource. The data lives as long as the module.
bool FindModuleResource(void* moduleHandle, const char* type, const std::string& name, ResourceData& out);

// Tests and tools: answers lookups in place of the module; an empty function restores it.
using ResourceProvider = std::function<bool(const char* type, const std::string& name, ResourceData& out)>;
void SetResourceProvider(ResourceProvider provider);

// [any thread] Counts SetResourceProvider calls: what was found before a change is stale.
uint32_t ResourceGeneration();

}  // namespace duvant

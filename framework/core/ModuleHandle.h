// The handle of the loaded plug-in library, kept for finding its embedded resources later.
#pragma once

namespace duvant {

// [any thread] The framework's copy of the module handle: the HMODULE on Windows, the dlopen
// handle on Linux. Null until the module's entry call (InitDll / ModuleEntry) stores it.
void* PluginModuleHandle();

// [main thread] Called by the module entry; the value never changes while the library is loaded.
void SetPluginModuleHandle(void* handle);

#ifdef _WIN32
// [any thread] The module whose code or data holds address (no reference taken): a window
// class belongs to the module of its procedure, whatever handle the host passed us.
void* ModuleOfAddress(const void* address);
#endif

}  // namespace duvant

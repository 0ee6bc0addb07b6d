// The VST3 module entry: the factory, the one class description and the create function.
#pragma once

#include "framework/vst3/abi/Vst3Interfaces.h"

#include <cstdint>

namespace duvant {

// Builds the class record for the 16 identifier bytes: texts zero-filled, vendor empty so the
// factory's applies. Built once per module load.
const vst3::PClassInfo2& FillVst3ClassInfo(const uint8_t (&classId)[16]);

// [any thread] a new DUVANT inside the single-component layer, constructed under the module's
// creation lock. Returns its IAudioProcessor with one reference; the context is ignored.
vst3::FUnknown* CreateVst3Instance(void* context);

// The class identifier: 0D E7 AE F2 DE 00 4E 4F, then the maker code and the plug-in code.
void Vst3ClassId(uint8_t (&classId)[16]);

// The handle the platform gave at load (dlopen handle or HMODULE); null before entry.
void* Vst3ModuleHandle();

#if defined(_WIN32)
// The HMODULE that DllMain received when the system loaded the DLL.
void* Vst3LoadedModule();
#endif

}  // namespace duvant

extern "C" {
duvant::vst3::IPluginFactory* GetPluginFactory();
#if defined(_WIN32)
bool InitDll();
bool ExitDll();
#else
bool ModuleEntry(void* sharedLibraryHandle);
bool ModuleExit();
#endif
}

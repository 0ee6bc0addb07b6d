// A DLL around the plug-in's entry routine alone, so a test can see the handle DllMain kept.
#include "vst3/Vst3Entry.h"

extern "C" __declspec(dllexport) void* ProbeLoadedModule() { return duvant::Vst3LoadedModule(); }

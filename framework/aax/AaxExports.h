// The entry points an AAX host looks up by name in a plug-in module, as our stand-in library
// answers them, and the two routines the library expects the module to define.
#pragma once

#include "framework/aax/AaxInterfaces.h"

#include <cstdint>

#if defined(_WIN32)
#define DUVANT_AAX_EXPORT  // exported by name through the module's .def file
#else
#define DUVANT_AAX_EXPORT __attribute__((visibility("default")))
#endif

namespace duvant {

// Defined by the module: describes its effects into the host's collection (link-time bound).
AAX_Result DescribeAaxEffect(AAX_ICollection* collection);
// Defined by the module: its platform handle (HMODULE or dlopen handle), null when unknown.
void* AaxModuleHandle();

// The stand-in's version, as ACFGetSDKVersion reports it.
inline constexpr uint64_t kAaxStandInSdkVersion = 0x0001000000000000ull;

// The exports' types, for hosts that look them up.
using ACFRegisterPluginProc = AAX_Result (*)(IACFUnknown* host, IACFUnknown** definition);
using ACFRegisterComponentProc = AAX_Result (*)(IACFUnknown* host, uint32_t index, IACFUnknown** component);
using ACFGetClassFactoryProc = AAX_Result (*)(IACFUnknown* host, const char* classId, const char* iid,
                                              void** factory);
using ACFCanUnloadNowProc = AAX_Result (*)(IACFUnknown* host);
using ACFStartupProc = AAX_Result (*)(IACFUnknown* host);
using ACFShutdownProc = AAX_Result (*)(IACFUnknown* host);
using ACFGetSDKVersionProc = AAX_Result (*)(uint64_t* version);

// Result of ACFCanUnloadNow while objects of the module are alive.
inline constexpr AAX_Result kAcfObjectsAlive = 1;

}  // namespace duvant

extern "C" {
// [host thread] the host's collection (its QueryInterface answers AAX_ICollection) receives the
// module's description. The library catches a failed step's exception, traces
// "AAXRegisterPlugin exception caught: <what>" and returns its code. *definition becomes null:
// everything went to the collection.
DUVANT_AAX_EXPORT duvant::AAX_Result ACFRegisterPlugin(duvant::IACFUnknown* host,
                                                       duvant::IACFUnknown** definition);
// The module registers no components and no class factories beyond the description: both
// answer AAX_ERROR_UNIMPLEMENTED with a null object.
DUVANT_AAX_EXPORT duvant::AAX_Result ACFRegisterComponent(duvant::IACFUnknown* host, uint32_t index,
                                                          duvant::IACFUnknown** component);
DUVANT_AAX_EXPORT duvant::AAX_Result ACFGetClassFactory(duvant::IACFUnknown* host, const char* classId,
                                                        const char* iid, void** factory);
// AAX_SUCCESS when no object of the module is alive, else kAcfObjectsAlive.
DUVANT_AAX_EXPORT duvant::AAX_Result ACFCanUnloadNow(duvant::IACFUnknown* host);
// Keeps the host's services (for assertion reports and trace) and the module handle.
DUVANT_AAX_EXPORT duvant::AAX_Result ACFStartup(duvant::IACFUnknown* host);
DUVANT_AAX_EXPORT duvant::AAX_Result ACFShutdown(duvant::IACFUnknown* host);
DUVANT_AAX_EXPORT duvant::AAX_Result ACFGetSDKVersion(uint64_t* version);
}

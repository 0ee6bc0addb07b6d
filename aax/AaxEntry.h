// The AAX module entry: the effect description and the two create procedures.
#pragma once

#include "framework/aax/AaxLibrary.h"
#include "framework/core/ChannelLayouts.h"

namespace duvant {

inline constexpr const char* kAaxEffectId = "com.Zephirokantwell.aax.DUVANT";
inline constexpr const char* kAaxMakerDisplayName = "Zephiro Kantwell";

// [host thread] names, category, one component per single-input-bus configuration (each with
// a side-chain input), the two create procedures, then the effect, maker and revision. Failed
// steps' codes are OR-merged; the effect is registered only when everything before succeeded.
AAX_Result DescribeAaxEffect(AAX_ICollection* collection);

// Fills setup (holding the defaults) for one channel configuration and its type ids.
void FillAaxSetup(const ChannelIOConfig& config, AAX_CTypeID nativeId, AAX_CTypeID audioSuiteId,
                  AaxSetupRecord& setup);

// The stem format for the channel count of bus busIndex on one side (0 input, 1 output);
// AAX_eStemFormat_None for counts without a format and for a bus that does not exist.
AAX_EStemFormat StemFormatForChannels(const ChannelIOConfig& config, int direction, int busIndex);

// [any thread] a new DUVANT inside the AAX layer, made under the plug-in's creation lock: its
// AAX_CIPlugParameters part with one reference, or null when it cannot be made.
IACFUnknown* CreateAaxInstance();
// [main thread] a new AAX_CEffectGUI_IPLUG with one reference, or null.
IACFUnknown* CreateAaxEditor();

}  // namespace duvant

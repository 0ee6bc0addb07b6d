// The AAX library's interfaces as our stand-in declares them: reference-counted objects, the
// host's services and controller, the description interfaces (collection, effect and component
// descriptors, property maps) and the effect's parameter and GUI objects.
// Hosts and plug-ins pass only plain types through them, so they work across the module boundary.
#pragma once

#include "framework/aax/AaxTypes.h"

#include <cstdint>

namespace duvant {

// Interface names for QueryInterface.
inline constexpr const char* kIID_IACFUnknown = "IACFUnknown";
inline constexpr const char* kIID_AAX_IHostServices = "AAX_IHostServices";
inline constexpr const char* kIID_AAX_ICollection = "AAX_ICollection";
inline constexpr const char* kIID_AAX_IEffectParameters = "AAX_IEffectParameters";
inline constexpr const char* kIID_AAX_IEffectGUI = "AAX_IEffectGUI";

// [any thread] reference counting; the last Release destroys the object.
class IACFUnknown {
public:
    // Answers the named interface with a reference added, or AAX_ERROR_UNIMPLEMENTED and null.
    virtual AAX_Result QueryInterface(const char* iid, void** out) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

protected:
    ~IACFUnknown() = default;
};

// What the host offers a plug-in module for diagnostics.
class AAX_IHostServices {
public:
    virtual AAX_Result HandleAssertFailure(const char* file, int32_t line, const char* condition,
                                           int32_t flags) = 0;
    virtual AAX_Result Trace(int32_t priority, const char* message) = 0;

protected:
    ~AAX_IHostServices() = default;
};

// The host's side of one effect instance.
class AAX_IController {
public:
    virtual AAX_Result GetSampleRate(double* sampleRate) const = 0;
    virtual AAX_Result GetInputStemFormat(AAX_EStemFormat* format) const = 0;
    virtual AAX_Result GetOutputStemFormat(AAX_EStemFormat* format) const = 0;
    // [any thread, render included] the effect's latency changed.
    virtual AAX_Result SetSignalLatency(int32_t samples) = 0;
    // [main thread] an edit on the plug-in's own editor, so the host can record it: the
    // gesture starts, each value the effect has already taken, the gesture ends.
    virtual AAX_Result PostTouchRequest(const char* paramId) = 0;
    virtual AAX_Result PostCurrentValue(const char* paramId, double normalized) = 0;
    virtual AAX_Result PostReleaseRequest(const char* paramId) = 0;

protected:
    ~AAX_IController() = default;
};

class AAX_IPropertyMap {
public:
    virtual AAX_Result AddProperty(AAX_EProperty property, AAX_CPropertyValue value) = 0;

protected:
    ~AAX_IPropertyMap() = default;
};

// One processing component: its audio, side-chain, MIDI, transport and meter nodes, its
// properties and its render procedure. Created and owned by its effect descriptor.
class AAX_IComponentDescriptor {
public:
    virtual AAX_Result AddAudioIn() = 0;
    virtual AAX_Result AddAudioOut() = 0;
    virtual AAX_Result AddSideChainIn() = 0;
    virtual AAX_Result AddMIDINode(AAX_EMIDINodeType type, const char* name, uint32_t channelMask) = 0;
    virtual AAX_Result AddTransportNode(const char* name) = 0;
    virtual AAX_Result AddMeters(const AAX_CTypeID* meterIds, uint32_t count) = 0;
    virtual AAX_Result AddAuxOutputStem(const char* name, AAX_EStemFormat format) = 0;
    // Owned by the component descriptor; null when none can be made.
    virtual AAX_IPropertyMap* NewPropertyMap() = 0;
    virtual AAX_Result AddProcessProc(AAX_CRenderProc proc, AAX_IPropertyMap* properties) = 0;

protected:
    ~AAX_IComponentDescriptor() = default;
};

// One effect: titles, category, components and create procedures. Owned by the collection.
class AAX_IEffectDescriptor {
public:
    virtual AAX_Result AddEffectTitle(const char* name) = 0;
    virtual AAX_Result AddEffectCategory(uint32_t categoryBits) = 0;
    virtual AAX_Result RegisterCreateCallback(AAX_CCreateProc proc, AAX_EProcPtrID id) = 0;
    // Owned by this descriptor; null when none can be made.
    virtual AAX_IComponentDescriptor* NewComponentDescriptor() = 0;
    virtual AAX_Result AddComponent(AAX_IComponentDescriptor* component) = 0;

protected:
    ~AAX_IEffectDescriptor() = default;
};

// [host thread] the host's collection of the effects a plug-in module describes.
class AAX_ICollection {
public:
    // A new descriptor owned by the collection, or null.
    virtual AAX_IEffectDescriptor* CreateEffectDescriptor() = 0;
    virtual AAX_Result AddPackageTitle(const char* name) = 0;
    virtual AAX_Result RegisterEffect(const char* effectId, AAX_IEffectDescriptor* descriptor) = 0;
    virtual AAX_Result SetMakerName(const char* name) = 0;
    virtual AAX_Result SetPackageRevision(uint32_t version) = 0;

protected:
    ~AAX_ICollection() = default;
};

// The effect's parameters object, as the host drives it. Parameter ids are texts.
class AAX_IEffectParameters : public IACFUnknown {
public:
    // [host thread] before anything else; the controller outlives the object's use of it.
    virtual AAX_Result Initialize(AAX_IController* controller) = 0;
    virtual AAX_Result Uninitialize() = 0;

    virtual AAX_Result GetNumberOfParameters(int32_t* count) const = 0;
    virtual AAX_Result GetMasterBypassParameter(char* id, int32_t capacity) const = 0;
    virtual AAX_Result GetParameterIDFromIndex(int32_t index, char* id, int32_t capacity) const = 0;
    virtual AAX_Result GetParameterIndex(const char* id, int32_t* index) const = 0;
    virtual AAX_Result GetParameterName(const char* id, char* name, int32_t capacity) const = 0;
    virtual AAX_Result GetParameterNumberOfSteps(const char* id, int32_t* steps) const = 0;
    virtual AAX_Result GetParameterIsAutomatable(const char* id, bool* automatable) const = 0;
    virtual AAX_Result GetParameterDefaultNormalizedValue(const char* id, double* value) const = 0;
    virtual AAX_Result GetParameterNormalizedValue(const char* id, double* value) const = 0;
    // [host thread] the change reaches the effect on the calling thread.
    virtual AAX_Result SetParameterNormalizedValue(const char* id, double value) = 0;
    virtual AAX_Result GetParameterValueString(const char* id, double normalized, char* text,
                                               int32_t capacity) const = 0;
    virtual AAX_Result GetParameterValueFromString(const char* id, const char* text,
                                                   double* normalized) const = 0;

    virtual AAX_Result GetNumberOfChunks(int32_t* count) const = 0;
    virtual AAX_Result GetChunkIDFromIndex(int32_t index, AAX_CTypeID* chunkId) const = 0;
    virtual AAX_Result GetChunkSize(AAX_CTypeID chunkId, uint32_t* size) const = 0;
    virtual AAX_Result GetChunk(AAX_CTypeID chunkId, AAX_SPlugInChunk* chunk) const = 0;
    virtual AAX_Result SetChunk(AAX_CTypeID chunkId, const AAX_SPlugInChunk* chunk) = 0;

    // [render thread] one block, from the component's render procedure.
    virtual void RenderAudio(const AAX_SIPlugRenderInfo& info) = 0;

protected:
    ~AAX_IEffectParameters() = default;
};

// The effect's GUI object. The host gives it the effect's parameters object, then a native
// parent view to open in (null closes).
class AAX_IEffectGUI : public IACFUnknown {
public:
    virtual AAX_Result Initialize(AAX_IEffectParameters* effect) = 0;
    virtual AAX_Result Uninitialize() = 0;
    virtual AAX_Result SetViewContainer(void* nativeParent) = 0;
    virtual AAX_Result GetViewSize(int32_t* width, int32_t* height) const = 0;

protected:
    ~AAX_IEffectGUI() = default;
};

}  // namespace duvant

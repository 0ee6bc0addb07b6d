// The stand-in AAX library's object counting, reports to the host, and component description.
#include "framework/aax/AaxLibrary.h"

#include <cstring>

namespace duvant {

namespace {

// Counts objects built on CACFUnknown and not yet destroyed; the constructor adds one, the
// destructor takes one away, and AaxLiveObjectCount reads it.
std::atomic<int32_t> gLiveObjects{0};
// Null until SetAaxHostServices stores the host's services. ReportAaxAssertion and AaxTrace load
// it on each call, so storing null again makes both do nothing.
std::atomic<AAX_IHostServices*> gHostServices{nullptr};

// Turns any result other than AAX_SUCCESS into a thrown AaxResultException that carries the result
// and the step's name. DescribeAaxComponent therefore stops at the first failed step, and nodes
// already added stay on the component.
void Check(AAX_Result result, const char* what) {
    if (result != AAX_SUCCESS) throw AaxResultException(result, what);
}

// Ids and stem formats are uint32_t, but property values are int32_t. A value above 0x7FFFFFFF
// comes out negative with the same bits.
AAX_CPropertyValue AsProperty(uint32_t value) { return static_cast<AAX_CPropertyValue>(value); }

}  // namespace

CACFUnknown::CACFUnknown() { gLiveObjects.fetch_add(1); }
CACFUnknown::~CACFUnknown() { gLiveObjects.fetch_sub(1); }

// fetch_add returns the count before the add, so +1 gives the new count: a fresh object at 1
// returns 2.
uint32_t CACFUnknown::InternalAddRef() { return mRefCount.fetch_add(1) + 1; }

// Returns the count after the decrement; 0 tells the caller's Release to delete the object.
uint32_t CACFUnknown::InternalRelease() { return mRefCount.fetch_sub(1) - 1; }

int32_t AaxLiveObjectCount() { return gLiveObjects.load(); }

void SetAaxHostServices(AAX_IHostServices* services) { gHostServices.store(services); }

// The flags reach the host unchanged; without services the report is dropped.
void ReportAaxAssertion(const char* file, int32_t line, const char* condition, int32_t flags) {
    if (AAX_IHostServices* services = gHostServices.load())
        services->HandleAssertFailure(file, line, condition, flags);
}

void AaxTrace(int32_t priority, const char* message) {
    if (AAX_IHostServices* services = gHostServices.load()) services->Trace(priority, message);
}

// The struct gives mAuxOutputStemFormats no default, so all kMaxAuxOutputStems entries start as
// mono here. The names default to null.
AaxSetupRecord::AaxSetupRecord() {
    for (AAX_EStemFormat& format : mAuxOutputStemFormats) format = AAX_eStemFormat_Mono;
}

// All checks on setup run before NewComponentDescriptor, so a bad record throws without making a
// component.
AAX_Result DescribeAaxComponent(AAX_IEffectDescriptor* descriptor, const AaxSetupRecord& setup) {
    if (!descriptor) throw AaxResultException(AAX_ERROR_NULL_OBJECT, "no effect descriptor");

    const bool hybridIn = setup.mHybridInputStemFormat != AAX_eStemFormat_None;
    const bool hybridOut = setup.mHybridOutputStemFormat != AAX_eStemFormat_None;
    // The hybrid formats must be set together: the mismatch is reported to the host as an
    // assertion, then thrown.
    if (hybridIn != hybridOut) {
        ReportAaxAssertion(__FILE__, __LINE__, "hybrid input and output stem formats both set or both none", 1);
        throw AaxResultException(AAX_ERROR_INVALID_ARGUMENT, "hybrid stem formats half set");
    }
    if (setup.mNumAdditionalInputMIDINodes < 0 || setup.mNumAdditionalInputMIDINodes > kMaxAdditionalMIDINodes)
        throw AaxResultException(AAX_ERROR_INVALID_ARGUMENT, "too many additional MIDI nodes");
    if (setup.mNumAuxOutputStems < 0 || setup.mNumAuxOutputStems > kMaxAuxOutputStems)
        throw AaxResultException(AAX_ERROR_INVALID_ARGUMENT, "too many auxiliary output stems");
    // Zero meters may come with null ids. A negative count, or a positive count without ids, is
    // rejected.
    if (setup.mNumMeters < 0 || (setup.mNumMeters > 0 && !setup.mMeterIDs))
        throw AaxResultException(AAX_ERROR_INVALID_ARGUMENT, "meter identifiers missing");

    AAX_IComponentDescriptor* component = descriptor->NewComponentDescriptor();
    if (!component) throw AaxResultException(AAX_ERROR_NULL_OBJECT, "no component descriptor");

    Check(component->AddAudioIn(), "AddAudioIn");
    Check(component->AddAudioOut(), "AddAudioOut");
    if (setup.mWantsSideChain) Check(component->AddSideChainIn(), "AddSideChainIn");

    // The node names and masks mean something only for the nodes asked for.
    if (setup.mNeedsGlobalMIDI)
        Check(component->AddMIDINode(AAX_eMIDINodeType_Global, setup.mGlobalMIDINodeName,
                                     setup.mGlobalMIDIEventMask), "AddMIDINode");
    if (setup.mNeedsInputMIDI)
        Check(component->AddMIDINode(AAX_eMIDINodeType_LocalInput, setup.mInputMIDINodeName,
                                     setup.mInputMIDIChannelMask), "AddMIDINode");
    // The extra input nodes reuse the input node's name and mask, and are added even when
    // mNeedsInputMIDI is false. With mNeedsInputMIDI and 2 extra nodes, the component gets three
    // local-input nodes named "InputMIDI".
    for (int i = 0; i < setup.mNumAdditionalInputMIDINodes; ++i)
        Check(component->AddMIDINode(AAX_eMIDINodeType_LocalInput, setup.mInputMIDINodeName,
                                     setup.mInputMIDIChannelMask), "AddMIDINode");
    if (setup.mNeedsOutputMIDI)
        Check(component->AddMIDINode(AAX_eMIDINodeType_LocalOutput, setup.mOutputMIDINodeName,
                                     setup.mOutputMIDIChannelMask), "AddMIDINode");
    if (setup.mNeedsTransport)
        Check(component->AddTransportNode(setup.mTransportMIDINodeName), "AddTransportNode");
    if (setup.mNumMeters > 0)
        Check(component->AddMeters(setup.mMeterIDs, static_cast<uint32_t>(setup.mNumMeters)), "AddMeters");
    for (int i = 0; i < setup.mNumAuxOutputStems; ++i) {
        // A null stem name is passed as an empty text.
        const char* name = setup.mAuxOutputStemNames[i] ? setup.mAuxOutputStemNames[i] : "";
        Check(component->AddAuxOutputStem(name, setup.mAuxOutputStemFormats[i]), "AddAuxOutputStem");
    }

    AAX_IPropertyMap* properties = component->NewPropertyMap();
    if (!properties) throw AaxResultException(AAX_ERROR_NULL_OBJECT, "no property map");
    auto add = [properties](AAX_EProperty property, AAX_CPropertyValue value) {
        Check(properties->AddProperty(property, value), "AddProperty");
    };
    // Manufacturer and product ids are always added, even when they are AAX_cTypeID_None; the
    // native and AudioSuite ids are added only when given.
    add(AAX_eProperty_ManufacturerID, AsProperty(setup.mManufacturerID));
    add(AAX_eProperty_ProductID, AsProperty(setup.mProductID));
    if (setup.mPluginID != AAX_cTypeID_None) add(AAX_eProperty_PlugInID_Native, AsProperty(setup.mPluginID));
    if (setup.mAudiosuiteID != AAX_cTypeID_None)
        add(AAX_eProperty_PlugInID_AudioSuite, AsProperty(setup.mAudiosuiteID));
    add(AAX_eProperty_InputStemFormat, AsProperty(setup.mInputStemFormat));
    add(AAX_eProperty_OutputStemFormat, AsProperty(setup.mOutputStemFormat));
    // The earlier check made hybridIn equal hybridOut, so here both hybrid formats are set.
    if (hybridIn) {
        add(AAX_eProperty_HybridInputStemFormat, AsProperty(setup.mHybridInputStemFormat));
        add(AAX_eProperty_HybridOutputStemFormat, AsProperty(setup.mHybridOutputStemFormat));
    }
    // The bool fields become 0 or 1.
    add(AAX_eProperty_CanBypass, setup.mCanBypass);
    add(AAX_eProperty_UsesClientGUI, setup.mUseHostGeneratedGUI);
    add(AAX_eProperty_SupportsSideChainInput, setup.mWantsSideChain);
    add(AAX_eProperty_Constraint_MultiMonoSupport, setup.mMultiMonoSupport);
    add(AAX_eProperty_LatencyContribution, setup.mLatency);

    // AddComponent comes last, so the descriptor only receives a component whose every step
    // succeeded.
    Check(component->AddProcessProc(AaxRenderCallback, properties), "AddProcessProc");
    Check(descriptor->AddComponent(component), "AddComponent");
    return AAX_SUCCESS;
}

// The host gives an array of instance pointers ending at the address end, compared as raw
// addresses. Null slots and entries without an effect are skipped.
void AaxRenderCallback(AAX_SIPlugRenderInfo* const begin[], const void* end) {
    if (!begin) return;
    for (AAX_SIPlugRenderInfo* const* it = begin; static_cast<const void*>(it) < end; ++it) {
        AAX_SIPlugRenderInfo* info = *it;
        if (info && info->mEffect) info->mEffect->RenderAudio(*info);
    }
}

namespace {

// Clears *out before checking iid, so a failed query leaves null. The own interface id and
// IACFUnknown both return the same interface pointer with a reference added.
template <class Interface>
AAX_Result Answer(Interface* self, const char* iid, const char* ownIid, void** out) {
    if (!out) return AAX_ERROR_NULL_ARGUMENT;
    *out = nullptr;
    if (!iid) return AAX_ERROR_NULL_ARGUMENT;
    if (std::strcmp(iid, ownIid) == 0 || std::strcmp(iid, kIID_IACFUnknown) == 0) {
        self->AddRef();
        *out = self;
        return AAX_SUCCESS;
    }
    return AAX_ERROR_UNIMPLEMENTED;
}

}  // namespace

// Converting this to the interface pointer before it goes into void* matters, because the class
// has two bases. The caller casts the void* back to AAX_IEffectParameters.
AAX_Result AAX_CEffectParameters::QueryInterface(const char* iid, void** out) {
    AAX_IEffectParameters* self = this;
    return Answer(self, iid, kIID_AAX_IEffectParameters, out);
}

// CACFUnknown's destructor is virtual, so delete this also destroys any class derived from this
// one.
uint32_t AAX_CEffectParameters::Release() {
    const uint32_t left = InternalRelease();
    if (left == 0) delete this;
    return left;
}

uint32_t AAX_CEffectGUI::Release() {
    const uint32_t left = InternalRelease();
    if (left == 0) delete this;
    return left;
}

// Uses the AAX_IEffectGUI subobject's address, for the same reason as the parameters object.
AAX_Result AAX_CEffectGUI::QueryInterface(const char* iid, void** out) {
    AAX_IEffectGUI* self = this;
    return Answer(self, iid, kIID_AAX_IEffectGUI, out);
}

}  // namespace duvant

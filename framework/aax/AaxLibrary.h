// The parts of the AAX library our stand-in provides to plug-in code: reference counting, the
// result exception, assertion reports and trace to the host, the component set-up record and
// DescribeAaxComponent, and the bases of the effect's parameter and GUI objects.
#pragma once

#include "framework/aax/AaxInterfaces.h"

#include <atomic>
#include <cstdint>
#include <exception>

namespace duvant {

// The library's reference-counting base. Objects start with one reference; the class that
// implements Release deletes the object when InternalRelease reaches 0. Every live object
// counts towards ACFCanUnloadNow.
class CACFUnknown {
public:
    CACFUnknown(const CACFUnknown&) = delete;
    CACFUnknown& operator=(const CACFUnknown&) = delete;

protected:
    CACFUnknown();
    virtual ~CACFUnknown();
    uint32_t InternalAddRef();
    uint32_t InternalRelease();  // the references left

private:
    std::atomic<uint32_t> mRefCount{1};
};

// [any thread] objects created by this module and not yet destroyed.
int32_t AaxLiveObjectCount();

// What a failed library step throws; caught by the module's registration entry.
class AaxResultException : public std::exception {
public:
    AaxResultException(AAX_Result result, const char* what) : mResult(result), mWhat(what) {}
    AAX_Result Result() const { return mResult; }
    const char* what() const noexcept override { return mWhat; }

private:
    AAX_Result mResult;
    const char* mWhat;  // a string literal
};

// [host thread] the host's services, from ACFStartup; null clears them.
void SetAaxHostServices(AAX_IHostServices* services);
// Passes a failed check to the host's services; does nothing when the host gave none.
void ReportAaxAssertion(const char* file, int32_t line, const char* condition, int32_t flags);
// A line for the host's trace, when the host gave services.
void AaxTrace(int32_t priority, const char* message);

inline constexpr int kMaxAdditionalMIDINodes = 15;
inline constexpr int kMaxAuxOutputStems = 32;

// One processing component as DescribeAaxComponent turns it into nodes and properties.
struct AaxSetupRecord {
    bool mNeedsGlobalMIDI = false;
    const char* mGlobalMIDINodeName = "GlobalMIDI";
    uint32_t mGlobalMIDIEventMask = 0xFFFF;
    bool mNeedsInputMIDI = false;
    const char* mInputMIDINodeName = "InputMIDI";
    uint32_t mInputMIDIChannelMask = 0xFFFF;
    int32_t mNumAdditionalInputMIDINodes = 0;   // at most kMaxAdditionalMIDINodes
    bool mNeedsOutputMIDI = false;
    const char* mOutputMIDINodeName = "OutputMIDI";
    uint32_t mOutputMIDIChannelMask = 0xFFFF;
    bool mNeedsTransport = false;
    const char* mTransportMIDINodeName = "Transport";
    int32_t mNumMeters = 0;
    const AAX_CTypeID* mMeterIDs = nullptr;
    int32_t mNumAuxOutputStems = 0;             // at most kMaxAuxOutputStems
    const char* mAuxOutputStemNames[kMaxAuxOutputStems] = {};
    AAX_EStemFormat mAuxOutputStemFormats[kMaxAuxOutputStems];
    AAX_EStemFormat mHybridInputStemFormat = AAX_eStemFormat_None;
    AAX_EStemFormat mHybridOutputStemFormat = AAX_eStemFormat_None;
    AAX_EStemFormat mInputStemFormat = AAX_eStemFormat_Mono;
    AAX_EStemFormat mOutputStemFormat = AAX_eStemFormat_Mono;
    bool mUseHostGeneratedGUI = false;
    bool mCanBypass = true;
    bool mWantsSideChain = false;
    AAX_CTypeID mManufacturerID = AAX_cTypeID_None;
    AAX_CTypeID mProductID = AAX_cTypeID_None;
    AAX_CTypeID mPluginID = AAX_cTypeID_None;             // native plug-in type
    AAX_CTypeID mAudiosuiteID = AAX_cTypeID_None;         // AudioSuite plug-in type
    bool mMultiMonoSupport = true;
    int32_t mLatency = 0;                                 // samples

    AaxSetupRecord();
};

// [host thread] adds one component built from setup to the descriptor, with the framework's
// render procedure. Returns AAX_SUCCESS; a failed step throws AaxResultException instead.
AAX_Result DescribeAaxComponent(AAX_IEffectDescriptor* descriptor, const AaxSetupRecord& setup);

// [render thread] the framework's render procedure: each instance renders its block.
void AaxRenderCallback(AAX_SIPlugRenderInfo* const begin[], const void* end);

// Base of an effect's parameters object: reference counting and QueryInterface.
class AAX_CEffectParameters : public AAX_IEffectParameters, public CACFUnknown {
public:
    AAX_Result QueryInterface(const char* iid, void** out) override;
    uint32_t AddRef() override { return InternalAddRef(); }
    uint32_t Release() override;
};

// Base of an effect's GUI object: reference counting and QueryInterface.
class AAX_CEffectGUI : public AAX_IEffectGUI, public CACFUnknown {
public:
    AAX_Result QueryInterface(const char* iid, void** out) override;
    uint32_t AddRef() override { return InternalAddRef(); }
    uint32_t Release() override;
};

}  // namespace duvant

// The AAX library's plain types as our stand-in declares them: result codes, four-character
// type ids, stem formats, component properties, procedure ids, the chunk and the render context.
// The AAX SDK is proprietary and absent; these are written from what our calling code passes
// and relies on, not from its headers. Values our code does not rely on are the stand-in's own.
#pragma once

#include <cstdint>

namespace duvant {

class AAX_IEffectParameters;
class IACFUnknown;

using AAX_Result = int32_t;
using AAX_CTypeID = uint32_t;          // four characters, the first in the top byte
using AAX_CPropertyValue = int32_t;
using AAX_EStemFormat = uint32_t;      // low 16 bits: the channel count

enum : AAX_Result {
    AAX_SUCCESS = 0,
    AAX_ERROR_INVALID_PARAMETER_ID = -20001,
    AAX_ERROR_NULL_OBJECT = -20004,
    AAX_ERROR_INVALID_CHUNK_INDEX = -20006,
    AAX_ERROR_INVALID_CHUNK_ID = -20007,
    AAX_ERROR_INCORRECT_CHUNK_SIZE = -20008,
    AAX_ERROR_UNIMPLEMENTED = -20009,
    AAX_ERROR_INVALID_PARAMETER_INDEX = -20010,
    AAX_ERROR_NOT_INITIALIZED = -20011,
    AAX_ERROR_NULL_ARGUMENT = -20012,
    AAX_ERROR_INVALID_ARGUMENT = -20013,
};

constexpr AAX_CTypeID AaxFourChar(const char (&code)[5]) {
    return (static_cast<AAX_CTypeID>(static_cast<uint8_t>(code[0])) << 24) |
           (static_cast<AAX_CTypeID>(static_cast<uint8_t>(code[1])) << 16) |
           (static_cast<AAX_CTypeID>(static_cast<uint8_t>(code[2])) << 8) |
           static_cast<AAX_CTypeID>(static_cast<uint8_t>(code[3]));
}

// "none": no identifier given.
constexpr AAX_CTypeID AAX_cTypeID_None = 0x6E6F6E65;

constexpr AAX_EStemFormat AAX_eStemFormat_Mono = 0x00000001;
constexpr AAX_EStemFormat AAX_eStemFormat_Stereo = 0x00010002;
constexpr AAX_EStemFormat AAX_eStemFormat_None = 0xFF9C0000;
constexpr int AaxStemChannelCount(AAX_EStemFormat format) { return static_cast<int>(format & 0xFFFF); }

// Effect category bits.
enum : uint32_t { AAX_ePlugInCategory_Dynamics = 2 };

// The procedures an effect registers, by what they create.
enum AAX_EProcPtrID : int32_t {
    AAX_eProcPtrID_Create_EffectParameters = 0,
    AAX_eProcPtrID_Create_EffectGUI = 1,
};

// Properties of one processing component.
enum AAX_EProperty : int32_t {
    AAX_eProperty_ManufacturerID = 1,
    AAX_eProperty_ProductID,
    AAX_eProperty_PlugInID_Native,
    AAX_eProperty_PlugInID_AudioSuite,
    AAX_eProperty_InputStemFormat,
    AAX_eProperty_OutputStemFormat,
    AAX_eProperty_HybridInputStemFormat,
    AAX_eProperty_HybridOutputStemFormat,
    AAX_eProperty_CanBypass,
    AAX_eProperty_UsesClientGUI,           // the host draws a generic GUI
    AAX_eProperty_SupportsSideChainInput,
    AAX_eProperty_Constraint_MultiMonoSupport,
    AAX_eProperty_LatencyContribution,     // samples
};

enum AAX_EMIDINodeType : int32_t {
    AAX_eMIDINodeType_LocalInput = 0,
    AAX_eMIDINodeType_LocalOutput,
    AAX_eMIDINodeType_Global,
};

// A chunk as the host hands it over: the host points fData at fSize bytes of its own memory
// (the size it was told); GetChunk writes the data and sets fSize to the bytes written.
struct AAX_SPlugInChunk {
    int32_t fSize = 0;
    int32_t fVersion = 0;
    AAX_CTypeID fManufacturerID = 0;
    AAX_CTypeID fProductID = 0;
    AAX_CTypeID fChunkID = 0;
    char fName[32] = {};
    uint8_t* fData = nullptr;
};

// One instance's audio for one render call, filled by the host. The side-chain arrives as one
// channel, whatever the host's side-chain bus carries.
struct AAX_SIPlugRenderInfo {
    const float* const* mAudioInputs = nullptr;   // mNumInputs main input channels
    float* const* mAudioOutputs = nullptr;        // mNumOutputs channels
    const float* mSideChain = nullptr;            // null when no side-chain is connected
    int32_t mNumInputs = 0;
    int32_t mNumOutputs = 0;
    int32_t mNumSamples = 0;
    AAX_IEffectParameters* mEffect = nullptr;     // the instance's effect-parameters object
};

// The component's render entry: every instance in [begin, end) renders one block.
using AAX_CRenderProc = void (*)(AAX_SIPlugRenderInfo* const begin[], const void* end);
// A create procedure, registered by its identifier: a new object with one reference, or null.
using AAX_CCreateProc = IACFUnknown* (*)();

}  // namespace duvant

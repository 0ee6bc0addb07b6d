// IPlugAAX: the AAX layer. The effect's parameters object (the AAX_CIPlugParameters part an AAX
// host drives) wraps a framework plug-in and translates host calls into the framework's:
// initialisation, host parameters, the one state chunk and the render calls.
#pragma once

#include "framework/aax/AaxLibrary.h"
#include "framework/core/DryDelayLine.h"
#include "framework/core/IPlugAPIBase.h"
#include "framework/core/StateBuffer.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace duvant {

// The plug-in's one chunk, shared by IPlugAAX and anything that needs the AAX chunk of a
// plug-in: its id is the plug-in's four-character id, its bytes exactly what WriteState writes.
AAX_CTypeID AaxChunkId(const IPlugAPIBase& plugin);
// AAX_ERROR_INVALID_CHUNK_ID for another id, or when WriteState fails.
AAX_Result WriteAaxChunk(IPlugAPIBase& plugin, AAX_CTypeID chunkId, StateBuffer& bytes);
// AAX_ERROR_INVALID_CHUNK_ID for another id (nothing changes); otherwise ReadState from 0,
// whatever it returns (short data restores what it holds).
AAX_Result RestoreAaxChunk(IPlugAPIBase& plugin, AAX_CTypeID chunkId, const uint8_t* data, int32_t size);

class IPlugAAX final : public AAX_CEffectParameters {
public:
    static constexpr const char* kMasterBypassID = "MasterBypassID";
    static constexpr const char* kMasterBypassName = "Master Bypass";
    // Host blocks run through the plug-in in pieces of at most this many frames.
    static constexpr int kRenderPieceFrames = 1024;
    // Longest plug-in latency the bypass path can match, in samples (a power of two).
    static constexpr int kMaxBypassDelay = 8192;

    // QueryInterface answers this name with the IPlugAAX itself, so the framework's own GUI
    // object finds the plug-in behind a parameters object the host hands it.
    static constexpr const char* kIID_IPlugAAX = "duvant.IPlugAAX";

    // Takes the plug-in; the new object holds one reference.
    explicit IPlugAAX(std::unique_ptr<IPlugAPIBase> plugin);

    AAX_Result QueryInterface(const char* iid, void** out) override;

    IPlugAPIBase& Plugin() { return *mPlugin; }
    const IPlugAPIBase& Plugin() const { return *mPlugin; }
    // The largest block seen so far (the framework's default size before any render call).
    int GetMaxBlockSize() const { return mMaxBlockSize; }

    // [host thread] stores the host's sample rate, creates the host parameters (Master Bypass,
    // then "1".. for every declared parameter) and resets the plug-in. No parameter pass.
    AAX_Result InitAaxEffect();
    // [render thread] one host block: a block longer than any before resets the plug-in first.
    void RenderAaxBlock(const AAX_SIPlugRenderInfo& info);
    // [the host's calling thread] stores the value and tells the plug-in (source Host).
    AAX_Result ApplyAaxParamUpdate(const char* id, double normalized);
    // [host thread] the chunk's size, its bytes, and the restore.
    AAX_Result ReadAaxChunkSize(AAX_CTypeID chunkId, uint32_t* size) const;
    AAX_Result ReadAaxChunk(AAX_CTypeID chunkId, AAX_SPlugInChunk* chunk) const;
    AAX_Result LoadAaxChunk(AAX_CTypeID chunkId, const AAX_SPlugInChunk* chunk);

    // AAX_IEffectParameters. [host thread] except RenderAudio, on the render thread.
    AAX_Result Initialize(AAX_IController* controller) override;
    AAX_Result Uninitialize() override;
    AAX_Result GetNumberOfParameters(int32_t* count) const override;
    AAX_Result GetMasterBypassParameter(char* id, int32_t capacity) const override;
    AAX_Result GetParameterIDFromIndex(int32_t index, char* id, int32_t capacity) const override;
    AAX_Result GetParameterIndex(const char* id, int32_t* index) const override;
    AAX_Result GetParameterName(const char* id, char* name, int32_t capacity) const override;
    // Stepped parameters answer their number of values (2 for a switch), continuous ones 0.
    AAX_Result GetParameterNumberOfSteps(const char* id, int32_t* steps) const override;
    AAX_Result GetParameterIsAutomatable(const char* id, bool* automatable) const override;
    AAX_Result GetParameterDefaultNormalizedValue(const char* id, double* value) const override;
    AAX_Result GetParameterNormalizedValue(const char* id, double* value) const override;
    AAX_Result SetParameterNormalizedValue(const char* id, double value) override;
    // The parameter's display text and its label ("-10.0 dB", "Oversampling On").
    AAX_Result GetParameterValueString(const char* id, double normalized, char* text,
                                       int32_t capacity) const override;
    AAX_Result GetParameterValueFromString(const char* id, const char* text,
                                           double* normalized) const override;
    AAX_Result GetNumberOfChunks(int32_t* count) const override;
    AAX_Result GetChunkIDFromIndex(int32_t index, AAX_CTypeID* chunkId) const override;
    AAX_Result GetChunkSize(AAX_CTypeID chunkId, uint32_t* size) const override;
    AAX_Result GetChunk(AAX_CTypeID chunkId, AAX_SPlugInChunk* chunk) const override;
    AAX_Result SetChunk(AAX_CTypeID chunkId, const AAX_SPlugInChunk* chunk) override;
    void RenderAudio(const AAX_SIPlugRenderInfo& info) override { RenderAaxBlock(info); }

private:
    struct HostParam {
        std::string id;
        int paramIdx;                   // -1: Master Bypass
        std::atomic<double> normalized;
    };

    ~IPlugAAX() override;
    const HostParam* FindHostParam(const char* id) const;
    HostParam* FindHostParam(const char* id);
    HostParam* HostParamOf(int paramIdx);
    // [main thread] an edit on the editor: the plug-in has stored the value (source UI); the
    // host parameter follows it and the host hears touch, value and release.
    void TouchFromEditor(int paramIdx);
    void ValueFromEditor(int paramIdx);
    void ReleaseFromEditor(int paramIdx);
    // [host thread] every host parameter takes its parameter's value; the editor follows.
    void SyncHostParamsFromPlugin();
    void RefreshEditorFromParams();
    // [render thread] one piece of at most kRenderPieceFrames frames, from offset on.
    void RunBlockOnBuffers(const AAX_SIPlugRenderInfo& info, int offset, int frames);

    std::unique_ptr<IPlugAPIBase> mPlugin;
    AAX_IController* mController = nullptr;
    std::atomic<bool> mInitialized{false};
    std::vector<std::unique_ptr<HostParam>> mHostParams;  // Master Bypass first
    int mMaxBlockSize;      // render thread once rendering runs
    int mSideChainChannel;  // the plug-in input that carries the side-chain

    // The plug-in's channel buffers in float64, zeros for what the host leaves out, the dry
    // delay lines of the bypass path.
    std::vector<std::vector<double>> mInBuffers;
    std::vector<std::vector<double>> mOutBuffers;
    std::vector<double> mZeros;
    std::vector<double*> mInPtrs;
    std::vector<double*> mOutPtrs;
    DryDelayLine mDry;
};

// An AAX host's view of the plug-in's parameters object; the framework class plays the role.
using AAX_CIPlugParameters = IPlugAAX;

}  // namespace duvant

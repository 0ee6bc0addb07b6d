// IPlugAAX: the AAX layer over a framework plug-in.
#include "framework/aax/IPlugAAX.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace duvant {

namespace {

// The cached normalized values are plain numbers read alone, so no ordering with other memory is
// needed.
constexpr auto kRelaxed = std::memory_order_relaxed;

// Copies text with its terminator; a text that does not fit is cut.
AAX_Result CopyText(char* out, int32_t capacity, const std::string& text) {
    // Fails on a null buffer or a capacity of zero or less, without writing anything.
    if (!out || capacity <= 0) return AAX_ERROR_NULL_ARGUMENT;
    // Leaves room for the terminator: capacity 4 and text "Bypass" give "Byp".
    const size_t n = std::min(text.size(), static_cast<size_t>(capacity - 1));
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
    return AAX_SUCCESS;
}

// Main input channels of the widest layout: the side-chain channel follows them.
int MainInputChannels(const IPlugAPIBase& plugin) {
    // Takes the largest first-bus input count over all channel configs; configs with no input bus
    // are ignored. Configs 1-1 and 2-2 give 2, so the side-chain lands in the plug-in's input
    // channel 2.
    int widest = 0;
    for (const ChannelIOConfig& config : plugin.GetChannelIOConfigs())
        if (!config.inputBuses.empty()) widest = std::max(widest, config.inputBuses[0]);
    return widest;
}

}  // namespace

// The chunk is keyed by the plug-in's unique id, and it is the only chunk the effect answers.
AAX_CTypeID AaxChunkId(const IPlugAPIBase& plugin) {
    return static_cast<AAX_CTypeID>(plugin.GetUniqueID());
}

// A wrong id is refused before the buffer is cleared; a failed WriteState is reported as
// AAX_ERROR_INVALID_CHUNK_ID too.
AAX_Result WriteAaxChunk(IPlugAPIBase& plugin, AAX_CTypeID chunkId, StateBuffer& bytes) {
    if (chunkId != AaxChunkId(plugin)) return AAX_ERROR_INVALID_CHUNK_ID;
    bytes.Clear();
    return plugin.WriteState(bytes) ? AAX_SUCCESS : AAX_ERROR_INVALID_CHUNK_ID;
}

AAX_Result RestoreAaxChunk(IPlugAPIBase& plugin, AAX_CTypeID chunkId, const uint8_t* data, int32_t size) {
    if (chunkId != AaxChunkId(plugin)) return AAX_ERROR_INVALID_CHUNK_ID;
    // A negative size, or null data, gives an empty buffer. Once the id matches, the result is
    // success whatever ReadState does.
    const StateBuffer bytes(data, data ? std::max(0, size) : 0);
    plugin.ReadState(bytes, 0);
    return AAX_SUCCESS;
}

IPlugAAX::IPlugAAX(std::unique_ptr<IPlugAPIBase> plugin)
    : mPlugin(std::move(plugin)),
      mMaxBlockSize(mPlugin->GetBlockSize()),
      mSideChainChannel(MainInputChannels(*mPlugin)) {
    // Scratch is sized to one render piece per channel, not to the host's block. mOutBuffers is
    // never resized afterwards, so the output pointers are set once; input pointers are set again
    // for each piece.
    const size_t piece = static_cast<size_t>(kRenderPieceFrames);
    mInBuffers.assign(static_cast<size_t>(mPlugin->NInChannels()), std::vector<double>(piece, 0.0));
    mOutBuffers.assign(static_cast<size_t>(mPlugin->NOutChannels()), std::vector<double>(piece, 0.0));
    mZeros.assign(piece, 0.0);
    mInPtrs.resize(mInBuffers.size());
    mOutPtrs.resize(mOutBuffers.size());
    for (size_t c = 0; c < mOutBuffers.size(); ++c) mOutPtrs[c] = mOutBuffers[c].data();
    // The dry delay holds up to kMaxBypassDelay frames per output channel, as well as a piece.
    mDry.Prepare(mOutBuffers.size(), piece, static_cast<size_t>(kMaxBypassDelay));
    // Edits on the panel reach the host as touch, value, release: automatable, like its own.
    EditorHostHooks hooks;
    // The hooks capture this, so the editor must stop calling them before the object goes; the
    // destructor closes the window for that.
    hooks.beginEdit = [this](int idx) { TouchFromEditor(idx); };
    hooks.performEdit = [this](int idx, double) { ValueFromEditor(idx); };
    hooks.endEdit = [this](int idx) { ReleaseFromEditor(idx); };
    mPlugin->SetEditorHostHooks(std::move(hooks));
}

IPlugAAX::~IPlugAAX() {
    // Its controls' edits come back here: close it while the host parameters still exist.
    mPlugin->CloseWindow();
}

AAX_Result IPlugAAX::QueryInterface(const char* iid, void** out) {
    // Answers the IPlugAAX id with this as IPlugAAX*; every other id goes to the base.
    if (out && iid && std::strcmp(iid, kIID_IPlugAAX) == 0) {
        AddRef();
        *out = this;
        return AAX_SUCCESS;
    }
    return AAX_CEffectParameters::QueryInterface(iid, out);
}

AAX_Result IPlugAAX::Initialize(AAX_IController* controller) {
    // A null controller is refused and nothing is stored.
    if (!controller) return AAX_ERROR_NULL_ARGUMENT;
    mController = controller;
    return InitAaxEffect();
}

AAX_Result IPlugAAX::Uninitialize() {
    // The latency hook captures the controller, so it is cleared before the controller is
    // forgotten. With mInitialized false, render outputs silence; the host parameters are kept.
    mPlugin->SetLatencyHook(nullptr);
    mController = nullptr;
    mInitialized.store(false);
    return AAX_SUCCESS;
}

AAX_Result IPlugAAX::InitAaxEffect() {
    if (!mController) return AAX_ERROR_NOT_INITIALIZED;
    double sampleRate = 0.0;
    const AAX_Result rateResult = mController->GetSampleRate(&sampleRate);
    if (rateResult != AAX_SUCCESS) return rateResult;
    // !(sampleRate > 0.0) also rejects NaN.
    if (!(sampleRate > 0.0) || !std::isfinite(sampleRate)) return AAX_ERROR_INVALID_ARGUMENT;

    // Scratch is sized once here; longer host blocks run in pieces, so rendering never allocates.
    mPlugin->SetSampleRateAndBlockSize(sampleRate, mMaxBlockSize);

    AAX_EStemFormat in = AAX_eStemFormat_None, out = AAX_eStemFormat_None;
    // Connected channels are set only when both queries succeed and neither format is None.
    // Stereo, 0x00010002, gives 2 from its low 16 bits.
    if (mController->GetInputStemFormat(&in) == AAX_SUCCESS &&
        mController->GetOutputStemFormat(&out) == AAX_SUCCESS && in != AAX_eStemFormat_None &&
        out != AAX_eStemFormat_None)
        mPlugin->SetConnectedChannels(AaxStemChannelCount(in), AaxStemChannelCount(out));

    // Built only once, so a second Initialize keeps the ids and cached values. Entry 0 is the
    // bypass, with paramIdx -1.
    if (mHostParams.empty()) {
        auto bypass = std::make_unique<HostParam>();
        bypass->id = kMasterBypassID;
        bypass->paramIdx = -1;
        bypass->normalized.store(0.0);
        mHostParams.push_back(std::move(bypass));
        // Only the declared parameters: slots never set up stay the plug-in's own.
        for (int i = 0; i < mPlugin->NParams(); ++i) {
            const IParam* param = mPlugin->GetParam(i);
            // Skipping kTypeNone slots lets host indexes drift from plug-in indexes: if parameter
            // 1 is skipped, host index 2 is parameter 2 with id "3".
            if (param->Type() == IParam::kTypeNone) continue;
            auto host = std::make_unique<HostParam>();
            host->id = std::to_string(i + 1);
            host->paramIdx = i;
            host->normalized.store(param->GetNormalized());
            mHostParams.push_back(std::move(host));
        }
    }

    // The hook captures a copy of the pointer, not mController. The current latency is reported
    // right away, because the hook only reports later changes.
    AAX_IController* controller = mController;
    mPlugin->SetLatencyHook([controller](int samples) { controller->SetSignalLatency(samples); });
    controller->SetSignalLatency(mPlugin->GetLatency());

    // The DSP is reset before the flag is set, so render only runs on a reset plug-in.
    mPlugin->ResetDsp();
    mInitialized.store(true);
    return AAX_SUCCESS;
}

const IPlugAAX::HostParam* IPlugAAX::FindHostParam(const char* id) const {
    if (!id) return nullptr;
    for (const auto& param : mHostParams)
        if (param->id == id) return param.get();
    return nullptr;
}

IPlugAAX::HostParam* IPlugAAX::FindHostParam(const char* id) {
    return const_cast<HostParam*>(static_cast<const IPlugAAX*>(this)->FindHostParam(id));
}

// The paramIdx >= 0 test keeps the bypass entry from ever matching an editor index.
IPlugAAX::HostParam* IPlugAAX::HostParamOf(int paramIdx) {
    for (const auto& param : mHostParams)
        if (param->paramIdx == paramIdx && paramIdx >= 0) return param.get();
    return nullptr;
}

void IPlugAAX::TouchFromEditor(int paramIdx) {
    const HostParam* host = HostParamOf(paramIdx);
    if (host && mController) mController->PostTouchRequest(host->id.c_str());
}

void IPlugAAX::ValueFromEditor(int paramIdx) {
    HostParam* host = HostParamOf(paramIdx);
    if (!host) return;
    // The plug-in already has the value: going through ApplyAaxParamUpdate would tell it twice.
    const double stored = mPlugin->GetParam(paramIdx)->GetNormalized();
    host->normalized.store(stored);
    if (mController) mController->PostCurrentValue(host->id.c_str(), stored);
}

void IPlugAAX::ReleaseFromEditor(int paramIdx) {
    const HostParam* host = HostParamOf(paramIdx);
    if (host && mController) mController->PostReleaseRequest(host->id.c_str());
}

AAX_Result IPlugAAX::ApplyAaxParamUpdate(const char* id, double normalized) {
    HostParam* host = FindHostParam(id);
    if (!host) return AAX_ERROR_INVALID_PARAMETER_ID;
    // NaN is refused, and other values are clamped to [0, 1]. The bypass snaps at 0.5, so 0.7 is
    // stored as 1.0.
    if (std::isnan(normalized)) return AAX_ERROR_INVALID_ARGUMENT;
    normalized = std::clamp(normalized, 0.0, 1.0);
    if (host->paramIdx < 0) {
        host->normalized.store(normalized >= 0.5 ? 1.0 : 0.0);
        return AAX_SUCCESS;
    }
    mPlugin->SetParameterNormalized(host->paramIdx, normalized, kHost);
    // Reads back what the plug-in kept, which may differ from the request, then caches it and
    // shows it in the editor.
    const double stored = mPlugin->GetParam(host->paramIdx)->GetNormalized();
    host->normalized.store(stored);
    mPlugin->PushParamValueToEditor(host->paramIdx, stored, true);
    return AAX_SUCCESS;
}

AAX_Result IPlugAAX::GetNumberOfParameters(int32_t* count) const {
    if (!count) return AAX_ERROR_NULL_ARGUMENT;
    *count = static_cast<int32_t>(mHostParams.size());
    return AAX_SUCCESS;
}

AAX_Result IPlugAAX::GetMasterBypassParameter(char* id, int32_t capacity) const {
    return CopyText(id, capacity, kMasterBypassID);
}

AAX_Result IPlugAAX::GetParameterIDFromIndex(int32_t index, char* id, int32_t capacity) const {
    if (index < 0 || index >= static_cast<int32_t>(mHostParams.size())) return AAX_ERROR_INVALID_PARAMETER_INDEX;
    return CopyText(id, capacity, mHostParams[static_cast<size_t>(index)]->id);
}

AAX_Result IPlugAAX::GetParameterIndex(const char* id, int32_t* index) const {
    if (!index) return AAX_ERROR_NULL_ARGUMENT;
    // A null id finds nothing, and index is set to -1.
    for (size_t i = 0; id && i < mHostParams.size(); ++i) {
        if (mHostParams[i]->id == id) {
            *index = static_cast<int32_t>(i);
            return AAX_SUCCESS;
        }
    }
    *index = -1;
    return AAX_ERROR_INVALID_PARAMETER_ID;
}

AAX_Result IPlugAAX::GetParameterName(const char* id, char* name, int32_t capacity) const {
    const HostParam* host = FindHostParam(id);
    if (!host) return AAX_ERROR_INVALID_PARAMETER_ID;
    if (host->paramIdx < 0) return CopyText(name, capacity, kMasterBypassName);
    return CopyText(name, capacity, mPlugin->GetParam(host->paramIdx)->GetName());
}

AAX_Result IPlugAAX::GetParameterNumberOfSteps(const char* id, int32_t* steps) const {
    const HostParam* host = FindHostParam(id);
    if (!host) return AAX_ERROR_INVALID_PARAMETER_ID;
    if (!steps) return AAX_ERROR_NULL_ARGUMENT;
    if (host->paramIdx < 0) {
        *steps = 2;
        return AAX_SUCCESS;
    }
    const IParam* param = mPlugin->GetParam(host->paramIdx);
    *steps = param->GetStepped() ? param->GetStepCount() + 1 : 0;
    return AAX_SUCCESS;
}

AAX_Result IPlugAAX::GetParameterIsAutomatable(const char* id, bool* automatable) const {
    const HostParam* host = FindHostParam(id);
    if (!host) return AAX_ERROR_INVALID_PARAMETER_ID;
    if (!automatable) return AAX_ERROR_NULL_ARGUMENT;
    *automatable = host->paramIdx < 0 || mPlugin->GetParam(host->paramIdx)->GetCanAutomate();
    return AAX_SUCCESS;
}

AAX_Result IPlugAAX::GetParameterDefaultNormalizedValue(const char* id, double* value) const {
    const HostParam* host = FindHostParam(id);
    if (!host) return AAX_ERROR_INVALID_PARAMETER_ID;
    if (!value) return AAX_ERROR_NULL_ARGUMENT;
    *value = host->paramIdx < 0 ? 0.0 : mPlugin->GetParam(host->paramIdx)->GetDefault(true);
    return AAX_SUCCESS;
}

AAX_Result IPlugAAX::GetParameterNormalizedValue(const char* id, double* value) const {
    const HostParam* host = FindHostParam(id);
    if (!host) return AAX_ERROR_INVALID_PARAMETER_ID;
    if (!value) return AAX_ERROR_NULL_ARGUMENT;
    *value = host->normalized.load(kRelaxed);
    return AAX_SUCCESS;
}

AAX_Result IPlugAAX::SetParameterNormalizedValue(const char* id, double value) {
    return ApplyAaxParamUpdate(id, value);
}

AAX_Result IPlugAAX::GetParameterValueString(const char* id, double normalized, char* text,
                                             int32_t capacity) const {
    const HostParam* host = FindHostParam(id);
    if (!host) return AAX_ERROR_INVALID_PARAMETER_ID;
    if (host->paramIdx < 0) return CopyText(text, capacity, normalized >= 0.5 ? "On" : "Off");
    const IParam* param = mPlugin->GetParam(host->paramIdx);
    // Normalized to plain, constrained, then turned to text; a non-empty label is appended after a
    // space, so label "dB" adds " dB".
    std::string shown = param->DisplayText(param->Constrain(param->FromNormalized(normalized)));
    if (!param->GetLabel().empty()) shown += " " + param->GetLabel();
    return CopyText(text, capacity, shown);
}

AAX_Result IPlugAAX::GetParameterValueFromString(const char* id, const char* text, double* normalized) const {
    const HostParam* host = FindHostParam(id);
    if (!host) return AAX_ERROR_INVALID_PARAMETER_ID;
    if (!text || !normalized) return AAX_ERROR_NULL_ARGUMENT;
    std::string shown = text;
    if (host->paramIdx < 0) {
        if (shown != "On" && shown != "Off") return AAX_ERROR_INVALID_ARGUMENT;
        *normalized = shown == "On" ? 1.0 : 0.0;
        return AAX_SUCCESS;
    }
    const IParam* param = mPlugin->GetParam(host->paramIdx);
    // The " label" suffix is removed only when the text is longer than it, which mirrors
    // GetParameterValueString. The bypass accepts exactly "On" or "Off".
    const std::string suffix = " " + param->GetLabel();
    if (!param->GetLabel().empty() && shown.size() > suffix.size() &&
        shown.compare(shown.size() - suffix.size(), suffix.size(), suffix) == 0)
        shown.resize(shown.size() - suffix.size());
    double plain = 0.0;
    if (!param->ParseDisplayText(shown, plain)) return AAX_ERROR_INVALID_ARGUMENT;
    *normalized = param->ToNormalized(param->Constrain(plain));
    return AAX_SUCCESS;
}

AAX_Result IPlugAAX::GetNumberOfChunks(int32_t* count) const {
    if (!count) return AAX_ERROR_NULL_ARGUMENT;
    *count = 1;
    return AAX_SUCCESS;
}

AAX_Result IPlugAAX::GetChunkIDFromIndex(int32_t index, AAX_CTypeID* chunkId) const {
    if (!chunkId) return AAX_ERROR_NULL_ARGUMENT;
    if (index != 0) return AAX_ERROR_INVALID_CHUNK_INDEX;
    *chunkId = AaxChunkId(*mPlugin);
    return AAX_SUCCESS;
}

AAX_Result IPlugAAX::GetChunkSize(AAX_CTypeID chunkId, uint32_t* size) const { return ReadAaxChunkSize(chunkId, size); }
AAX_Result IPlugAAX::GetChunk(AAX_CTypeID chunkId, AAX_SPlugInChunk* chunk) const { return ReadAaxChunk(chunkId, chunk); }
AAX_Result IPlugAAX::SetChunk(AAX_CTypeID chunkId, const AAX_SPlugInChunk* chunk) { return LoadAaxChunk(chunkId, chunk); }

AAX_Result IPlugAAX::ReadAaxChunkSize(AAX_CTypeID chunkId, uint32_t* size) const {
    if (!size) return AAX_ERROR_NULL_ARGUMENT;
    // The size comes from writing the whole state; on failure the size is 0.
    StateBuffer bytes;
    const AAX_Result result = WriteAaxChunk(*mPlugin, chunkId, bytes);
    *size = result == AAX_SUCCESS ? static_cast<uint32_t>(bytes.Size()) : 0;
    return result;
}

AAX_Result IPlugAAX::ReadAaxChunk(AAX_CTypeID chunkId, AAX_SPlugInChunk* chunk) const {
    if (!chunk) return AAX_ERROR_NULL_ARGUMENT;
    StateBuffer bytes;
    const AAX_Result result = WriteAaxChunk(*mPlugin, chunkId, bytes);
    if (result != AAX_SUCCESS) return result;
    // fSize comes in as the host's capacity and goes out as the bytes written.
    if (!chunk->fData || chunk->fSize < bytes.Size()) return AAX_ERROR_INCORRECT_CHUNK_SIZE;
    std::memcpy(chunk->fData, bytes.GetData(), static_cast<size_t>(bytes.Size()));
    chunk->fSize = bytes.Size();
    chunk->fVersion = mPlugin->GetPluginVersion();
    chunk->fManufacturerID = static_cast<AAX_CTypeID>(mPlugin->GetMfrID());
    chunk->fProductID = static_cast<AAX_CTypeID>(mPlugin->GetUniqueID());
    chunk->fChunkID = chunkId;
    // The name is cut to fit fName's 32 bytes, terminator included.
    CopyText(chunk->fName, sizeof chunk->fName, mPlugin->GetPluginName());
    return AAX_SUCCESS;
}

AAX_Result IPlugAAX::LoadAaxChunk(AAX_CTypeID chunkId, const AAX_SPlugInChunk* chunk) {
    if (!chunk) return AAX_ERROR_NULL_ARGUMENT;
    if (chunkId != AaxChunkId(*mPlugin)) return AAX_ERROR_INVALID_CHUNK_ID;
    // Null data is allowed only with a size of zero or less, which restores from an empty buffer.
    if (chunk->fSize > 0 && !chunk->fData) return AAX_ERROR_NULL_ARGUMENT;
    const AAX_Result result = RestoreAaxChunk(*mPlugin, chunkId, chunk->fData, chunk->fSize);
    if (result != AAX_SUCCESS) return result;
    // The cache and the editor are refreshed only after a successful restore; the bypass cache is
    // left as it was.
    SyncHostParamsFromPlugin();
    RefreshEditorFromParams();
    return AAX_SUCCESS;
}

void IPlugAAX::SyncHostParamsFromPlugin() {
    for (const auto& host : mHostParams)
        if (host->paramIdx >= 0) host->normalized.store(mPlugin->GetParam(host->paramIdx)->GetNormalized());
}

void IPlugAAX::RefreshEditorFromParams() {
    // Pushes every plug-in parameter, including the ones the host was never given, using its plain
    // Value.
    for (int i = 0; i < mPlugin->NParams(); ++i)
        mPlugin->PushParamValueToEditor(i, mPlugin->GetParam(i)->Value(), false);
}

void IPlugAAX::RenderAaxBlock(const AAX_SIPlugRenderInfo& info) {
    const int frames = info.mNumSamples;
    // A negative count is ignored. With zero frames, the do-while still runs once, on an empty
    // piece.
    if (frames < 0) return;
    if (!mInitialized.load()) {
        // Nothing is prepared yet: the host hears silence.
        for (int c = 0; info.mAudioOutputs && c < info.mNumOutputs; ++c)
            if (float* out = info.mAudioOutputs[c]) std::fill(out, out + frames, 0.0f);
        return;
    }
    // A block larger than any seen so far raises mMaxBlockSize and resets the DSP. Scratch is not
    // reallocated, because work is done in pieces.
    if (frames > mMaxBlockSize) {
        mMaxBlockSize = frames;
        mPlugin->ResetDsp();
    }
    int offset = 0;
    do {
        // A block 2.5 pieces long runs as two full pieces and a half piece, each at its own
        // offset.
        const int n = std::min(kRenderPieceFrames, frames - offset);
        RunBlockOnBuffers(info, offset, n);
        offset += n;
    } while (offset < frames);
}

void IPlugAAX::RunBlockOnBuffers(const AAX_SIPlugRenderInfo& info, int offset, int frames) {
    const size_t n = static_cast<size_t>(frames);
    // Main inputs stop at the side-chain slot, so an extra host channel never takes the
    // side-chain's place. Channels with no source read the shared silent buffer.
    const int mainIn = std::clamp(info.mNumInputs, 0, mSideChainChannel);
    for (size_t c = 0; c < mInBuffers.size(); ++c) {
        const float* src = nullptr;
        if (static_cast<int>(c) < mainIn && info.mAudioInputs) src = info.mAudioInputs[c];
        else if (static_cast<int>(c) == mSideChainChannel) src = info.mSideChain;
        if (src) {
            double* dst = mInBuffers[c].data();
            for (size_t i = 0; i < n; ++i) dst[i] = static_cast<double>(src[static_cast<size_t>(offset) + i]);
            mInPtrs[c] = dst;
        } else {
            mInPtrs[c] = mZeros.data();
        }
    }

    // The dry signal of each output runs through a delay of the current latency, so bypassing
    // keeps the host's latency compensation right.
    const size_t latency = static_cast<size_t>(std::clamp(mPlugin->GetLatency(), 0, kMaxBypassDelay));
    for (size_t c = 0; c < mDry.Channels(); ++c)
        mDry.Write(c, mInPtrs[static_cast<int>(c) < mainIn ? c : 0], n);  // mono feeds both

    // Bypass is read from the host's entry 0, not from the plug-in.
    const bool bypassed = !mHostParams.empty() && mHostParams[0]->normalized.load(kRelaxed) >= 0.5;
    if (bypassed) {
        for (size_t c = 0; c < mOutBuffers.size(); ++c)
            for (size_t i = 0; i < n; ++i)
                mOutBuffers[c][i] = mDry.Read(c, i, latency);
    } else {
        mPlugin->RenderBlock(mInPtrs.data(), mOutPtrs.data(), frames);
    }
    // Advanced after reading, so Read sees this piece's writes at their delay.
    mDry.Advance(n);

    // Null host outputs are skipped; outputs beyond the plug-in's channels are filled with silence
    // at this piece's offset.
    for (int c = 0; info.mAudioOutputs && c < info.mNumOutputs; ++c) {
        float* out = info.mAudioOutputs[c];
        if (!out) continue;
        out += offset;
        if (c < static_cast<int>(mOutBuffers.size())) {
            const double* src = mOutBuffers[static_cast<size_t>(c)].data();
            for (size_t i = 0; i < n; ++i) out[i] = static_cast<float>(src[i]);
        } else {
            std::fill(out, out + frames, 0.0f);
        }
    }
}

}  // namespace duvant

// IPlugAPIBase: the one base a plug-in class derives from, and what a host-format layer calls.
//
// How a format layer drives a plug-in (it wraps the object and never needs its concrete type):
//   1. Construct the plug-in (through its factory). Parameters hold their defaults.
//   2. [host thread] Optionally SetLatencyHook(...) and SetConnectedChannels(in, out) to match
//      the host's buses.
//   3. [host thread] NotifyAllParamsChanged(kReset) once after initialisation, so every
//      parameter-derived value in the plug-in exists before the first block.
//   4. [host thread, not processing] SetupProcessing(sampleRate, maxBlockSize): stores both and
//      calls ResetDsp. Call ResetDsp() again when the host switches processing off.
//   5. [audio thread] per block: apply the block's parameter changes with SetParameterValue or
//      SetParameterNormalized (source kHost; they store, then call OnParamChange), then
//      RenderBlock with NInChannels()/NOutChannels() buffers, or ProcessBlock with the host's
//      buffers of whatever width. GetLatency() answers the host's latency query; the latency
//      hook fires from inside the block when it changes.
//   6. [any thread] editor edits come in through SetParameterValue(..., kUI).
//   7. [host thread] save: WriteState(buffer) and hand over buffer's bytes; restore: copy the
//      bytes into a StateBuffer and call ReadState(buffer, 0), which returns the position after
//      the plug-in's data, or -1 when the data ended early. The restore already reports every
//      parameter to OnParamChange (source kPresetRecall).
#pragma once

#include "framework/core/IGEditorDelegate.h"
#include "framework/core/IPlugProcessor.h"
#include "framework/core/IPluginBase.h"
#include "framework/core/StateBuffer.h"

namespace duvant {

class IPlugAPIBase : public IPluginBase, public IGEditorDelegate, public IPlugProcessor {
public:
    IPlugAPIBase(const InstanceInfo& info, const PluginConfig& config);
    ~IPlugAPIBase() override;

    using IEditorDelegate::OnParamChange;

    // [thread of the change] stores the constrained value, then OnParamChange(idx, source, 0).
    // An index without a parameter does nothing.
    void SetParameterValue(int paramIdx, double plain, EParamSource source = kHost);
    void SetParameterNormalized(int paramIdx, double normalized, EParamSource source = kHost);
    // [thread of the change] OnParamChange for every index in order.
    void NotifyAllParamsChanged(EParamSource source);

    // [host thread, not processing] stores the rate and block size, then ResetDsp.
    void SetupProcessing(double sampleRate, int blockSize);

    // Each parameter's plain value as float64, index 0 first; false on the first failed append.
    bool SerializeParams(StateBuffer& chunk) const;
    // Reads a float64 per parameter while the position is not negative; with fewer than 8
    // bytes left the parameter takes 0.0 (constrained) and the position becomes -1. Values are
    // stored constrained. Then NotifyAllParamsChanged(kPresetRecall), even if nothing was read.
    int UnserializeParams(const StateBuffer& chunk, int startPos);

    // [host thread] the plug-in's state; by default the parameter values alone.
    virtual bool WriteState(StateBuffer& chunk) { return SerializeParams(chunk); }
    // Returns the position after the plug-in's data, or -1 when the data ended early.
    virtual int ReadState(const StateBuffer& chunk, int startPos) {
        return UnserializeParams(chunk, startPos);
    }

    // Editor side.
    double GetParamNormalizedForEditor(int paramIdx) const override;
    double GetParamDefaultNormalizedForEditor(int paramIdx) const override;
    std::string ParamDisplayTextForEditor(int paramIdx) const override;
    void GetEditorSizeLimits(int& minW, int& maxW, int& minH, int& maxH) const override;

protected:
    double NormalizeForEditor(int paramIdx, double plain) const override;
    // Stores an editor edit (source kUI).
    void SetParameterFromEditor(int paramIdx, double normalized) override;
};

}  // namespace duvant

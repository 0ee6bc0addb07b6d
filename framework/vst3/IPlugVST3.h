// IPlugVST3: the VST3 single-component effect. One object is component, audio processor and
// edit controller; it wraps a framework plug-in and translates host calls into the framework's.
#pragma once

#include "framework/core/DryDelayLine.h"
#include "framework/core/IPlugAPIBase.h"
#include "framework/vst3/Vst3RestartWindow.h"
#include "framework/vst3/abi/Vst3Interfaces.h"

#include <atomic>
#include <memory>
#include <vector>

namespace duvant {

class Vst3View;

class IPlugVST3 {
public:
    // The layer's own bypass parameter, listed before the plug-in's parameters.
    static constexpr vst3::ParamID kBypassParamId = 0x10000;
    // Longest plug-in latency the bypass path can match, in samples.
    static constexpr int kMaxBypassDelay = 8192;

    // Takes the plug-in; the new object holds one reference.
    explicit IPlugVST3(std::unique_ptr<IPlugAPIBase> plugin);
    ~IPlugVST3();
    IPlugVST3(const IPlugVST3&) = delete;
    IPlugVST3& operator=(const IPlugVST3&) = delete;

    IPlugAPIBase& Plugin() { return *mPlugin; }
    // Interface pointers without an added reference.
    vst3::IAudioProcessor* AudioProcessor() { return &mProcessor.iface; }
    vst3::IComponent* Component() { return &mComponent.iface; }

    // [any thread]
    vst3::tresult QueryInterface(const char* iid, void** obj);
    vst3::uint32 AddRef();
    vst3::uint32 Release();
    // A reference only while the object is not being destroyed (for the restart window).
    bool TryAddRef();

    // [main thread] initialize ends with every parameter reported to the plug-in (source Reset).
    vst3::tresult Initialize(vst3::FUnknown* context);
    vst3::tresult Terminate();

    // IComponent. [main thread]
    vst3::int32 GetBusCount(vst3::MediaType type, vst3::BusDirection dir) const;
    vst3::tresult GetBusInfo(vst3::MediaType type, vst3::BusDirection dir, vst3::int32 index,
                             vst3::BusInfo& info) const;
    vst3::tresult ActivateBus(vst3::MediaType type, vst3::BusDirection dir, vst3::int32 index, bool state);
    vst3::tresult SetActive(bool state);
    // [main thread, or the offline render thread] the plug-in's bytes, then an int32 bypass flag.
    vst3::tresult Vst3SetState(vst3::IBStream& stream);
    vst3::tresult Vst3GetState(vst3::IBStream& stream);

    // IAudioProcessor.
    // [main thread, not active] accepts exactly the plug-in's channel configurations.
    vst3::tresult SetBusArrangements(const vst3::SpeakerArrangement* inputs, vst3::int32 numIns,
                                     const vst3::SpeakerArrangement* outputs, vst3::int32 numOuts);
    vst3::tresult GetBusArrangement(vst3::BusDirection dir, vst3::int32 index,
                                    vst3::SpeakerArrangement& arrangement) const;
    vst3::uint32 GetLatencySamples() const;
    // [main thread, not processing] stores rate and block size, sizes every buffer, ResetDsp.
    vst3::tresult Vst3SetupProcessing(const vst3::ProcessSetup& setup);
    // [main or audio thread] switching off resets the plug-in; never allocates.
    vst3::tresult SetProcessing(bool state);
    // [audio thread] once per block; no allocation, no lock.
    vst3::tresult Vst3Process(vst3::ProcessData& data);

    // IEditController. [main thread]
    vst3::int32 GetParameterCount() const;
    vst3::tresult GetParameterInfo(vst3::int32 index, vst3::ParameterInfo& info) const;
    vst3::tresult GetParamStringByValue(vst3::ParamID id, vst3::ParamValue normalized, vst3::TChar* text) const;
    vst3::tresult GetParamValueByString(vst3::ParamID id, const vst3::TChar* text,
                                        vst3::ParamValue& normalized) const;
    vst3::ParamValue NormalizedParamToPlain(vst3::ParamID id, vst3::ParamValue normalized) const;
    vst3::ParamValue PlainParamToNormalized(vst3::ParamID id, vst3::ParamValue plain) const;
    vst3::ParamValue GetParamNormalized(vst3::ParamID id) const;
    // Updates the parameter for the controller's view only; the plug-in hears of it when the
    // same change arrives in a process call.
    vst3::tresult Vst3SetParamNormalized(vst3::ParamID id, vst3::ParamValue normalized);
    vst3::tresult SetComponentHandler(vst3::IComponentHandler* handler);
    // [main thread] a new editor view for "editor", null for any other name or no editor.
    vst3::IPlugView* CreateView(vst3::FIDString name);

    // For the view. [main thread]
    // Only one view shows the editor at a time: false while another one does.
    bool AttachView(Vst3View* view);
    void DetachView(Vst3View* view);
    // The view's frame offers this run loop (null when it goes away). A loop is taken only from
    // the view that shows the editor, or from any while none does; its lender's null always counts.
    void SetFrameRunLoop(Vst3View* view, vst3::IRunLoop* loop);
    // The run loop that sends restarts now, or null (tests).
    vst3::IRunLoop* RestartRunLoop() const { return mRunLoop; }

private:
    friend class Vst3RestartWindow;

    struct BusState {
        vst3::SpeakerArrangement arrangement;
        std::atomic<bool> active;
    };
    struct Layout {
        int mainIn, sidechainIn, out;  // channel counts; sidechainIn 0 when the layout has none
    };

    bool LayoutAllowed(const Layout& layout) const;
    void UpdateConnectedChannels();
    void Prepare(double sampleRate, int maxBlock);
    // [audio thread] the last point of each queue, before the block.
    void ApplyVst3ParamChanges(vst3::IParameterChanges* changes);
    // [audio thread] one piece of at most the prepared block size, from offset on.
    template <class Sample>
    void RunVst3Audio(vst3::ProcessData& data, int offset, int frames);
    void MixBypass(int frames);
    void DeliverPendingRestart();
    // [main thread] moves the restart timer to the best run loop the host offers: the attached
    // view's frame, the component handler, the initialize context, the factory's context.
    void UpdateRunLoop();
    void StopMainThreadTimer();
    void ReleaseRunLoops();

    static const vst3::IComponentVtbl kComponentTable;
    static const vst3::IAudioProcessorVtbl kProcessorTable;
    static const vst3::IEditControllerVtbl kControllerTable;
    static const vst3::IEditController2Vtbl kController2Table;
    static const vst3::IProcessContextRequirementsVtbl kContextTable;
    static const vst3::ITimerHandlerVtbl kTimerTable;

    vst3::Face<vst3::IComponent, IPlugVST3> mComponent;
    vst3::Face<vst3::IAudioProcessor, IPlugVST3> mProcessor;
    vst3::Face<vst3::IEditController, IPlugVST3> mController;
    vst3::Face<vst3::IEditController2, IPlugVST3> mController2;
    vst3::Face<vst3::IProcessContextRequirements, IPlugVST3> mContextRequirements;
    vst3::Face<vst3::ITimerHandler, IPlugVST3> mTimer;

    std::unique_ptr<IPlugAPIBase> mPlugin;
    std::atomic<vst3::uint32> mRefCount{1};
    bool mInitialized = false;

    // Buses: main input, side-chain input (when a layout has one), main output.
    int mMaxMainIn = 0, mMaxSidechainIn = 0, mMaxOut = 0;
    BusState mMainIn{0, true};
    BusState mSidechainIn{0, false};
    BusState mOut{0, true};

    std::atomic<bool> mActive{false};
    std::atomic<bool> mProcessing{false};
    bool mPrepared = false;
    int mMaxBlock = 0;

    // Audio buffers, sized in Prepare: the plug-in's inputs and outputs in float64, zeros for
    // what the host leaves out, and the dry delay lines of the bypass path.
    std::vector<std::vector<double>> mInBuffers;
    std::vector<std::vector<double>> mOutBuffers;
    std::vector<double> mZeros;
    std::vector<double*> mInPtrs;
    std::vector<double*> mOutPtrs;
    DryDelayLine mDry;

    // Bypass: the value the host sees, the value the audio path follows, and the crossfade
    // position (1 = processed, 0 = bypassed) with its step per frame.
    std::atomic<double> mBypassShown{0.0};
    std::atomic<bool> mBypassed{false};
    double mWetGain = 1.0;
    double mFadeStep = 1.0;

    // Latency restarts go to the host from its main thread: through a run loop it lends us
    // (Linux hosts do, on one object or another), else on Windows through our own message-only
    // window on the thread that sets up processing, else right after the block.
    std::atomic<vst3::IComponentHandler*> mHandler{nullptr};
    std::atomic<bool> mLatencyRestartPending{false};
    vst3::IRunLoop* mRunLoop = nullptr;  // the one the timer runs on, with a reference
    vst3::IRunLoop* mFrameRunLoop = nullptr;
    Vst3View* mFrameRunLoopView = nullptr;  // the view whose frame lent mFrameRunLoop
    vst3::IRunLoop* mHandlerRunLoop = nullptr;
    vst3::IRunLoop* mContextRunLoop = nullptr;
    std::atomic<bool> mMainThreadTimer{false};
    Vst3RestartWindow mRestartWindow{*this};

    Vst3View* mAttachedView = nullptr;
};

}  // namespace duvant

// IPlugVST3: the adapter first, the raw function tables after it.
#include "framework/vst3/IPlugVST3.h"

#include "framework/vst3/Vst3Factory.h"
#include "framework/vst3/Vst3View.h"
#include "framework/vst3/abi/Vst3Text.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace duvant {

using namespace vst3;

namespace {

// Debug builds say which host call was refused and why; release builds stay silent.
#ifndef NDEBUG
#define DUVANT_VST3_REFUSE(result, why) \
    (std::fprintf(stderr, "%s:%d: VST3 call refused: %s\n", __FILE__, __LINE__, why), (result))
#else
// In release builds the macro yields only the result code, so the reason string is not kept.
#define DUVANT_VST3_REFUSE(result, why) (result)
#endif

// Only mono and stereo map to a count. Callers treat the -1 as a layout to refuse.
int ChannelsOf(SpeakerArrangement a) {
    if (a == kArrMono) return 1;
    if (a == kArrStereo) return 2;
    return -1;  // any other arrangement is refused
}

// Any other count, 0 included, gives kArrEmpty, whose bit count is 0. A bus the plug-in never
// declares therefore reports no channels.
SpeakerArrangement ArrangementOf(int channels) {
    return channels == 1 ? kArrMono : channels == 2 ? kArrStereo : kArrEmpty;
}

bool IsUnit(double v) { return v >= 0.0 && v <= 1.0; }  // false for NaN too

// setState reads the host's stream in pieces of this many bytes.
constexpr int32 kStateReadPiece = 128;
// Sample rates accepted from hosts, far beyond audio on both sides. The plug-in sizes buffers
// and sample counts from the rate, so a rate of 1e12 would overflow them.
constexpr double kMinSampleRate = 1.0;
constexpr double kMaxSampleRate = 4.0e6;

// Far more parameter queues than one block can carry for our parameters.
constexpr int32 kMaxParamQueues = 1024;

// Far more than any state of ours: a stream that never ends is read no further.
constexpr int kMaxStateBytes = 1 << 16;

}  // namespace

// Each interface face pairs its function table with this object. The table entries recover the
// object through Self, so one object answers for all six interfaces.
IPlugVST3::IPlugVST3(std::unique_ptr<IPlugAPIBase> plugin)
    : mComponent{{&kComponentTable}, this},
      mProcessor{{&kProcessorTable}, this},
      mController{{&kControllerTable}, this},
      mController2{{&kController2Table}, this},
      mContextRequirements{{&kContextTable}, this},
      mTimer{{&kTimerTable}, this},
      mPlugin(std::move(plugin)) {
    // Each bus starts at the widest count any configuration declares. For example, configs {in
    // [2], out [2]} and {in [1, 1], out [2]} give main 2, side-chain 1 and output 2.
    for (const ChannelIOConfig& c : mPlugin->GetChannelIOConfigs()) {
        if (!c.inputBuses.empty()) mMaxMainIn = std::max(mMaxMainIn, c.inputBuses[0]);
        if (c.inputBuses.size() > 1) mMaxSidechainIn = std::max(mMaxSidechainIn, c.inputBuses[1]);
        if (!c.outputBuses.empty()) mMaxOut = std::max(mMaxOut, c.outputBuses[0]);
    }
    mMainIn.arrangement = ArrangementOf(mMaxMainIn);
    mSidechainIn.arrangement = ArrangementOf(mMaxSidechainIn);
    mOut.arrangement = ArrangementOf(mMaxOut);
    // The plug-in learns its starting channel counts before any host call.
    UpdateConnectedChannels();
    // The plug-in may report latency inside a block; the host hears of it off the block's path.
    mPlugin->SetLatencyHook([this](int) { mLatencyRestartPending.store(true, std::memory_order_release); });
    // Edits on the panel reach the host as begin, perform, end: automatable and undoable.
    EditorHostHooks hooks;
    hooks.beginEdit = [this](int idx) {
        // The handler is loaded on each edit. Before SetComponentHandler, or after Terminate, it
        // is null and the edit goes nowhere.
        if (IComponentHandler* h = mHandler.load()) h->vtbl->beginEdit(h, static_cast<ParamID>(idx));
    };
    hooks.performEdit = [this](int idx, double normalized) {
        if (IComponentHandler* h = mHandler.load()) h->vtbl->performEdit(h, static_cast<ParamID>(idx), normalized);
    };
    hooks.endEdit = [this](int idx) {
        if (IComponentHandler* h = mHandler.load()) h->vtbl->endEdit(h, static_cast<ParamID>(idx));
    };
    // The host sizes its window: the editor asks through the attached view's frame.
    hooks.resizeRequest = [this](int width, int height, float scale) {
        // Without an attached view there is no frame to ask, and the request fails.
        return mAttachedView != nullptr && mAttachedView->RequestSizeFromEditor(width, height, scale);
    };
    // The host's menu for a parameter (automation, MIDI learn...), where its handler offers one.
    hooks.contextMenu = [this](int idx, int x, int y) {
        IComponentHandler* h = mHandler.load();
        if (h == nullptr || mAttachedView == nullptr) return false;
        // IComponentHandler3 is optional for a handler. The queried reference is released once the
        // menu is made, whether a menu came back or not.
        auto* h3 = Query<IComponentHandler3>(h, kIComponentHandler3Iid);
        if (h3 == nullptr) return false;
        const ParamID id = static_cast<ParamID>(idx);
        // The menu is made for the attached view and this one parameter id. The popup is shown,
        // then its reference is dropped.
        IContextMenu* menu = h3->vtbl->createContextMenu(h3, mAttachedView->View(), &id);
        h3->vtbl->release(h3);
        if (menu == nullptr) return false;
        menu->vtbl->popup(menu, x, y);
        menu->vtbl->release(menu);
        return true;
    };
    mPlugin->SetEditorHostHooks(std::move(hooks));
}

// The restart window and the editor close first, because they call back into this object. The
// run-loop timer and the handler reference are dropped after them.
IPlugVST3::~IPlugVST3() {
    mRestartWindow.Close();
    mPlugin->CloseWindow();
    ReleaseRunLoops();
    if (IComponentHandler* h = mHandler.exchange(nullptr)) h->vtbl->release(h);
}

// All faces share one reference count, so a success on any face adds a reference to the whole
// object. An unknown iid writes null and adds none.
tresult IPlugVST3::QueryInterface(const char* iid, void** obj) {
    void* answer = nullptr;
    // FUnknown and IPluginBase always through the component's face, so the pointer is canonical.
    if (SameUid(iid, kFUnknownIid) || SameUid(iid, kIPluginBaseIid) || SameUid(iid, kIComponentIid))
        answer = &mComponent;
    else if (SameUid(iid, kIAudioProcessorIid))
        answer = &mProcessor;
    else if (SameUid(iid, kIEditControllerIid))
        answer = &mController;
    else if (SameUid(iid, kIEditController2Iid))
        answer = &mController2;
    else if (SameUid(iid, kIProcessContextRequirementsIid))
        answer = &mContextRequirements;
    else if (SameUid(iid, kITimerHandlerIid))
        answer = &mTimer;
    *obj = answer;
    if (answer == nullptr) return kNoInterface;
    AddRef();
    return kResultOk;
}

uint32 IPlugVST3::AddRef() { return mRefCount.fetch_add(1, std::memory_order_relaxed) + 1; }

// Adds a reference only while the count is above zero, so an object already on its way to deletion
// is not revived. A failed compare_exchange reloads n, and the loop retries.
bool IPlugVST3::TryAddRef() {
    uint32 n = mRefCount.load(std::memory_order_relaxed);
    while (n != 0)
        if (mRefCount.compare_exchange_weak(n, n + 1, std::memory_order_relaxed)) return true;
    return false;
}

// acq_rel makes every earlier release's writes visible to the thread that deletes.
uint32 IPlugVST3::Release() {
    const uint32 left = mRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
}

tresult IPlugVST3::Initialize(FUnknown* context) {
    // Of the host context only its run loop is used: no messages, no other host services.
    if (mInitialized) return kResultOk;  // one object, reached through two IPluginBase paths
    mInitialized = true;
    // Any run loop kept from an earlier context is released before the new one is queried.
    if (mContextRunLoop != nullptr) mContextRunLoop->vtbl->release(mContextRunLoop);
    // Null when the context offers no IRunLoop. UpdateRunLoop then looks to the other sources.
    mContextRunLoop = Query<IRunLoop>(context, kIRunLoopIid);
    UpdateRunLoop();
    // The host re-reads every parameter after initialization.
    mPlugin->NotifyAllParamsChanged(kReset);
    return kResultOk;
}

tresult IPlugVST3::Terminate() {
    // Cleared so that a later Initialize runs in full again.
    mInitialized = false;
    mPlugin->CloseWindow();
    // A restart still pending is for a host that is done with us.
    mRestartWindow.Close();
    // A latency change noted before termination is dropped rather than reported to the next host.
    mLatencyRestartPending.store(false);
    ReleaseRunLoops();
    // exchange gives the reference to exactly one caller, so the destructor does not release it
    // again.
    if (IComponentHandler* h = mHandler.exchange(nullptr)) h->vtbl->release(h);
    return kResultOk;
}

// Buses

int32 IPlugVST3::GetBusCount(MediaType type, BusDirection dir) const {
    // Only audio buses exist. The input count is 1, or 2 with a side-chain, and input index 1 is
    // always the side-chain.
    if (type != kAudio) return 0;
    if (dir == kInput) return (mMaxMainIn > 0 ? 1 : 0) + (mMaxSidechainIn > 0 ? 1 : 0);
    if (dir == kOutput) return mMaxOut > 0 ? 1 : 0;
    return 0;
}

tresult IPlugVST3::GetBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& info) const {
    if (index < 0 || index >= GetBusCount(type, dir)) return DUVANT_VST3_REFUSE(kInvalidArgument, "no such bus");
    // Zeroed so that unused fields are 0 and the UTF-16 name ends in a terminator.
    std::memset(&info, 0, sizeof info);
    info.mediaType = kAudio;
    info.direction = dir;
    const bool sidechain = dir == kInput && index == 1;
    const BusState& bus = dir == kOutput ? mOut : sidechain ? mSidechainIn : mMainIn;
    // The channel count is the number of speaker bits. Stereo has two bits set, so it reports 2.
    info.channelCount = std::popcount(bus.arrangement);
    Utf8ToUtf16(dir == kOutput ? "Output" : sidechain ? "Sidechain" : "Input", info.name);
    info.busType = sidechain ? kAux : kMain;
    // The side-chain starts inactive, and the host must activate it. Main buses are active by
    // default.
    info.flags = sidechain ? 0u : static_cast<uint32>(kDefaultActive);
    return kResultOk;
}

tresult IPlugVST3::ActivateBus(MediaType type, BusDirection dir, int32 index, bool state) {
    if (index < 0 || index >= GetBusCount(type, dir)) return DUVANT_VST3_REFUSE(kInvalidArgument, "no such bus");
    BusState& bus = dir == kOutput ? mOut : index == 1 ? mSidechainIn : mMainIn;
    bus.active.store(state, std::memory_order_relaxed);
    // Every activation change re-sends the channel counts to the plug-in.
    UpdateConnectedChannels();
    return kResultOk;
}

// A configuration matches only with exactly one output bus of l.out channels, a first input bus of
// l.mainIn channels, and a side-chain count equal to l.sidechainIn. A config with a single input
// bus counts as side-chain 0.
bool IPlugVST3::LayoutAllowed(const Layout& l) const {
    for (const ChannelIOConfig& c : mPlugin->GetChannelIOConfigs()) {
        if (c.outputBuses.size() != 1 || c.outputBuses[0] != l.out) continue;
        if (c.inputBuses.empty() || c.inputBuses[0] != l.mainIn) continue;
        const int sidechain = c.inputBuses.size() > 1 ? c.inputBuses[1] : 0;
        if (sidechain == l.sidechainIn) return true;
    }
    return false;
}

tresult IPlugVST3::SetBusArrangements(const SpeakerArrangement* inputs, int32 numIns,
                                      const SpeakerArrangement* outputs, int32 numOuts) {
    if (numIns < 0 || numOuts < 0 || (numIns > 0 && inputs == nullptr) || (numOuts > 0 && outputs == nullptr))
        return DUVANT_VST3_REFUSE(kInvalidArgument, "bad arrangement arrays");
    // Arrangements are refused while active, because the buffers and the connected channel counts
    // were sized for the current ones.
    if (mActive.load()) return DUVANT_VST3_REFUSE(kResultFalse, "arrangements change only while inactive");
    // Exactly one output bus, and between one input bus and as many as the plug-in exposes.
    // Anything else is declined without a change.
    if (numIns < 1 || numIns > GetBusCount(kAudio, kInput) || numOuts != 1) return kResultFalse;
    Layout l{ChannelsOf(inputs[0]), 0, ChannelsOf(outputs[0])};
    // The host may leave the side-chain out or send it empty: the layout then has none.
    if (numIns > 1 && inputs[1] != kArrEmpty) l.sidechainIn = ChannelsOf(inputs[1]);
    // A stereo input, mono side-chain and stereo output give Layout {2, 1, 2}. This is accepted
    // only if some config has inputBuses {2, 1} and outputBuses {2}. A surround arrangement gives
    // -1 and is declined.
    if (l.mainIn < 0 || l.sidechainIn < 0 || l.out < 0 || !LayoutAllowed(l)) return kResultFalse;
    mMainIn.arrangement = inputs[0];
    // The side-chain bus is touched only when the plug-in declares one.
    if (mMaxSidechainIn > 0) {
        // Without a side-chain in the layout the bus keeps a valid width and stays unused.
        mSidechainIn.arrangement = l.sidechainIn > 0 ? inputs[1] : ArrangementOf(mMaxSidechainIn);
        // With no side-chain in the accepted layout, the bus is switched off, so its channels read
        // as zeros.
        if (l.sidechainIn == 0) mSidechainIn.active.store(false);
    }
    mOut.arrangement = outputs[0];
    UpdateConnectedChannels();
    return kResultTrue;
}

tresult IPlugVST3::GetBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arrangement) const {
    if (index < 0 || index >= GetBusCount(kAudio, dir)) return DUVANT_VST3_REFUSE(kInvalidArgument, "no such bus");
    arrangement = dir == kOutput ? mOut.arrangement : index == 1 ? mSidechainIn.arrangement : mMainIn.arrangement;
    return kResultOk;
}

// Side-chain channels sit after mMaxMainIn main slots, so an active side-chain sets the input
// count to those slots plus its own width. For example, with max main 2, a mono main and a stereo
// side-chain give 2 + 2 = 4.
void IPlugVST3::UpdateConnectedChannels() {
    const int out = mOut.active.load() ? std::popcount(mOut.arrangement) : 0;
    int in = mMainIn.active.load() ? std::popcount(mMainIn.arrangement) : 0;
    if (mSidechainIn.active.load()) in = mMaxMainIn + std::popcount(mSidechainIn.arrangement);
    mPlugin->SetConnectedChannels(in, out);
}

// Processing set-up

uint32 IPlugVST3::GetLatencySamples() const { return static_cast<uint32>(std::max(0, mPlugin->GetLatency())); }

// Every allocation for processing happens here, off the audio path. mInPtrs starts null and is set
// on each block.
void IPlugVST3::Prepare(double sampleRate, int maxBlock) {
    const size_t n = static_cast<size_t>(maxBlock);
    mInBuffers.assign(static_cast<size_t>(mPlugin->NInChannels()), std::vector<double>(n, 0.0));
    mOutBuffers.assign(static_cast<size_t>(mPlugin->NOutChannels()), std::vector<double>(n, 0.0));
    mZeros.assign(n, 0.0);
    mInPtrs.assign(mInBuffers.size(), nullptr);
    mOutPtrs.assign(mOutBuffers.size(), nullptr);
    for (size_t c = 0; c < mOutBuffers.size(); ++c) mOutPtrs[c] = mOutBuffers[c].data();
    // Keeps up to kMaxBypassDelay frames of dry history per output channel for the latency-aligned
    // bypass.
    mDry.Prepare(mOutBuffers.size(), n, static_cast<size_t>(kMaxBypassDelay));
    // A 10 ms crossfade between processed and bypassed audio.
    mFadeStep = 1.0 / std::max(1.0, std::round(sampleRate * 0.01));
    // The gain starts at its target, so a newly prepared plug-in does not fade in or out.
    mWetGain = mBypassed.load() ? 0.0 : 1.0;
    mMaxBlock = maxBlock;
    mPlugin->SetupProcessing(sampleRate, maxBlock);
    mPrepared = true;
}

tresult IPlugVST3::Vst3SetupProcessing(const ProcessSetup& setup) {
    if (mProcessing.load()) return DUVANT_VST3_REFUSE(kResultFalse, "setupProcessing while processing");
    if (setup.symbolicSampleSize != kSample32 && setup.symbolicSampleSize != kSample64)
        return DUVANT_VST3_REFUSE(kInvalidArgument, "unknown sample size");
    // Written as a negation so that a NaN rate fails the test. Blocks are limited to 1 << 20 =
    // 1,048,576 samples.
    if (!(setup.sampleRate >= kMinSampleRate && setup.sampleRate <= kMaxSampleRate) ||
        setup.maxSamplesPerBlock <= 0 || setup.maxSamplesPerBlock > (1 << 20))
        return DUVANT_VST3_REFUSE(kInvalidArgument, "bad sample rate or block size");
    Prepare(setup.sampleRate, setup.maxSamplesPerBlock);
    mRestartWindow.Settle();  // this is the host's UI thread
    return kResultOk;
}

tresult IPlugVST3::SetActive(bool state) {
    // Activation without a prior setupProcessing prepares at the plug-in's own current rate and
    // block size.
    if (state && !mPrepared) Prepare(mPlugin->GetSampleRate(), mPlugin->GetBlockSize());
    if (state) mRestartWindow.Settle();  // this is the host's UI thread
    // Deactivating also ends processing, so process calls are refused until the host starts again.
    if (!state) mProcessing.store(false);
    mActive.store(state);
    return kResultOk;
}

tresult IPlugVST3::SetProcessing(bool state) {
    if (state && !mActive.load()) return DUVANT_VST3_REFUSE(kNotInitialized, "setProcessing before setActive");
    mProcessing.store(state);
    // At an unchanged sample rate the reset allocates nothing, so the audio thread may call this.
    if (!state && mPrepared) mPlugin->ResetDsp();
    return kResultOk;
}

// Processing

void IPlugVST3::ApplyVst3ParamChanges(IParameterChanges* changes) {
    if (changes == nullptr) return;
    // A host sends at most one queue per parameter; a count far beyond that is a broken host,
    // and looping through it would stall the audio thread.
    const int32 count = std::min(changes->vtbl->getParameterCount(changes), kMaxParamQueues);
    for (int32 i = 0; i < count; ++i) {
        IParamValueQueue* q = changes->vtbl->getParameterData(changes, i);
        if (q == nullptr) continue;
        const int32 points = q->vtbl->getPointCount(q);
        int32 offset = 0;
        ParamValue value = 0.0;
        // Only the last point of each queue is read, and it applies from the start of the block.
        // Points at offsets 0, 128 and 300 give just the value at 300.
        if (points <= 0 || q->vtbl->getPoint(q, points - 1, &offset, &value) != kResultOk) continue;
        if (std::isnan(value)) continue;
        // Values outside 0..1 are pulled into range. A NaN was dropped just above, because
        // clamping it would not give a number in range.
        value = std::clamp(value, 0.0, 1.0);
        const ParamID id = q->vtbl->getParameterId(q);
        // mBypassShown keeps the host's exact value for display. mBypassed is the audio switch, on
        // at 0.5 and above.
        if (id == kBypassParamId) {
            mBypassShown.store(value, std::memory_order_relaxed);
            mBypassed.store(value >= 0.5, std::memory_order_relaxed);
        } else if (id < static_cast<ParamID>(mPlugin->NParams())) {
            const int index = static_cast<int>(id);
            if (!mPlugin->GetParam(index)->GetIsMeter()) mPlugin->SetParameterNormalized(index, value, kHost);
        }
        // Unknown ids and the read-only meters are ignored.
    }
}

template <class Sample>
void IPlugVST3::RunVst3Audio(ProcessData& data, int offset, int frames) {
    // Fills out[0..wanted) with channel pointers of one host bus, leaving the rest null. A missing
    // bus array, an index past the count, or a null pointer array leaves all of them null. The 32-
    // or 64-bit array is chosen by the sample size.
    auto channelsOf = [](AudioBusBuffers* buses, int32 count, int32 index, int wanted, Sample** out) {
        for (int c = 0; c < wanted; ++c) out[c] = nullptr;
        if (buses == nullptr || index >= count) return;
        const AudioBusBuffers& bus = buses[index];
        Sample** ptrs = sizeof(Sample) == 4 ? reinterpret_cast<Sample**>(bus.channelBuffers32)
                                            : reinterpret_cast<Sample**>(bus.channelBuffers64);
        if (ptrs == nullptr) return;
        // A negative channel count counts as 0. For example, wanted 2 with numChannels 1 gives
        // out[0] from the host and out[1] null.
        const int n = std::min<int>(wanted, std::max<int32>(0, bus.numChannels));
        for (int c = 0; c < n; ++c) out[c] = ptrs[c];
    };

    Sample* mainIn[2] = {nullptr, nullptr};
    Sample* sideIn[2] = {nullptr, nullptr};
    Sample* out[2] = {nullptr, nullptr};
    const int mainCh = mMainIn.active.load(std::memory_order_relaxed) ? std::popcount(mMainIn.arrangement) : 0;
    const int sideCh = mSidechainIn.active.load(std::memory_order_relaxed) ? std::popcount(mSidechainIn.arrangement) : 0;
    const int outCh = mOut.active.load(std::memory_order_relaxed) ? std::popcount(mOut.arrangement) : 0;
    // At most two channels per bus, to fit the fixed arrays above.
    channelsOf(data.inputs, data.numInputs, 0, std::min(mainCh, 2), mainIn);
    if (mMaxSidechainIn > 0) channelsOf(data.inputs, data.numInputs, 1, std::min(sideCh, 2), sideIn);
    channelsOf(data.outputs, data.numOutputs, 0, std::min(outCh, 2), out);

    // Four inputs: main left/right, side-chain left/right; missing ones read zeros.
    Sample* const sources[4] = {mainIn[0], mainIn[1], sideIn[0], sideIn[1]};
    const size_t nIn = mInPtrs.size();
    // Plug-in input c reads sources[c]. Inputs past four, or with no host buffer, read the shared
    // zero buffer.
    for (size_t c = 0; c < nIn; ++c) {
        Sample* src = c < 4 ? sources[c] : nullptr;
        if (src == nullptr) {
            mInPtrs[c] = mZeros.data();
        } else if constexpr (sizeof(Sample) == 8) {
            mInPtrs[c] = src + offset;
        } else {
            double* dst = mInBuffers[c].data();
            for (int i = 0; i < frames; ++i) dst[i] = static_cast<double>(src[offset + i]);
            mInPtrs[c] = dst;
        }
    }

    // The dry signal for bypass is kept before anything is written, so in-place buffers work.
    const size_t nOut = mOutPtrs.size();
    for (size_t c = 0; c < nOut; ++c) {
        // Output c takes its dry signal from main input c, or from the last main channel when
        // there are fewer. A mono input feeding a stereo output gives both outputs input 0. With
        // no main input, the dry signal is zeros.
        const double* dry = mainCh == 0 ? mZeros.data() : mInPtrs[std::min<size_t>(c, static_cast<size_t>(mainCh) - 1)];
        mDry.Write(c, dry, static_cast<size_t>(frames));
    }

    // The plug-in writes into the mOutBuffers arrays, never into host memory. The host's output is
    // written only in the copy-back loop below.
    mPlugin->RenderBlock(mInPtrs.data(), mOutPtrs.data(), frames);
    MixBypass(frames);
    // Advance comes after the mix, so Read's frame index counts from the start of this block.
    mDry.Advance(static_cast<size_t>(frames));

    // Each output channel is copied back at the block's offset and narrowed to the host's sample
    // type. Outputs the host left null are skipped.
    for (int c = 0; c < std::min<int>(outCh, static_cast<int>(nOut)); ++c) {
        if (out[c] == nullptr) continue;
        const double* src = mOutPtrs[static_cast<size_t>(c)];
        for (int i = 0; i < frames; ++i) out[c][offset + i] = static_cast<Sample>(src[i]);
    }
}

void IPlugVST3::MixBypass(int frames) {
    const double target = mBypassed.load(std::memory_order_relaxed) ? 0.0 : 1.0;
    // Fully wet and staying wet: the processed output is left untouched, and no dry history is
    // read.
    if (mWetGain == 1.0 && target == 1.0) return;
    // The dry path is delayed by the plug-in's latency so that bypass keeps the timing.
    const size_t latency = static_cast<size_t>(std::clamp(mPlugin->GetLatency(), 0, kMaxBypassDelay));
    for (int i = 0; i < frames; ++i) {
        // The gain moves one step per frame toward the target. With a step of 1/480, a full switch
        // takes 480 frames.
        if (mWetGain < target) mWetGain = std::min(target, mWetGain + mFadeStep);
        else if (mWetGain > target) mWetGain = std::max(target, mWetGain - mFadeStep);
        for (size_t c = 0; c < mOutPtrs.size(); ++c) {
            const double dry = mDry.Read(c, static_cast<size_t>(i), latency);
            double& o = mOutPtrs[c][i];
            // At zero gain the output is exactly the dry sample, with no residue of the processed
            // one.
            o = mWetGain == 0.0 ? dry : mWetGain * o + (1.0 - mWetGain) * dry;
        }
    }
}

tresult IPlugVST3::Vst3Process(ProcessData& data) {
    if (!mPrepared || !mActive.load(std::memory_order_relaxed))
        return DUVANT_VST3_REFUSE(kNotInitialized, "process before setupProcessing/setActive");
    if (data.numSamples < 0 || data.numInputs < 0 || data.numOutputs < 0)
        return DUVANT_VST3_REFUSE(kInvalidArgument, "negative counts");
    if (data.symbolicSampleSize != kSample32 && data.symbolicSampleSize != kSample64)
        return DUVANT_VST3_REFUSE(kInvalidArgument, "unknown sample size");

    // Only blocks with audio mark the audio thread. Zero-sample calls carry parameter changes and
    // may come from another thread.
    if (data.numSamples > 0) mRestartWindow.NoteAudioThread();  // not a UI thread's parameter flush
    ApplyVst3ParamChanges(data.inputParameterChanges);

    // A block longer than announced runs in pieces of the prepared size.
    int done = 0;
    // do-while runs at least once, so a zero-sample block still passes through RunVst3Audio with 0
    // frames. For example, 1000 samples with mMaxBlock 512 run as 512 then 488.
    do {
        const int n = std::min(mMaxBlock, data.numSamples - done);
        if (data.symbolicSampleSize == kSample32) RunVst3Audio<float>(data, done, n);
        else RunVst3Audio<double>(data, done, n);
        done += n;
    } while (done < data.numSamples);

    // A flag of 0 tells the host that every output channel may hold sound.
    if (data.outputs != nullptr)
        for (int32 b = 0; b < data.numOutputs; ++b) data.outputs[b].silenceFlags = 0;
    // Hosts want restartComponent from their main thread. With the host's run loop the timer
    // sends it from there. On Windows our window on the UI thread does, woken here: a host that
    // answers at once deactivates us from that thread, never from inside its audio callback.
    // Elsewhere, without a run loop, nothing guarantees a main-thread call soon, so it leaves
    // right after the block, once per change, outside RenderBlock.
    if (!mMainThreadTimer.load(std::memory_order_relaxed) && mLatencyRestartPending.load(std::memory_order_relaxed)) {
        if constexpr (Vst3RestartWindow::kAvailable) mRestartWindow.Request();  // no window yet: kept pending
        else DeliverPendingRestart();
    }
    return kResultOk;
}

void IPlugVST3::DeliverPendingRestart() {
    // exchange makes one restart per pending change, even if the timer and the audio path both
    // reach this call.
    if (!mLatencyRestartPending.exchange(false, std::memory_order_acq_rel)) return;
    if (IComponentHandler* h = mHandler.load(std::memory_order_acquire)) h->vtbl->restartComponent(h, kLatencyChanged);
}

// The preferred loop is the frame's, then the handler's, then the context's, and last the
// factory's. The timer is registered anew only when the choice changed or no timer runs. If
// registration fails, no timer runs, and Vst3Process takes the other restart path.
void IPlugVST3::UpdateRunLoop() {
    IRunLoop* factoryLoop = nullptr;
    IRunLoop* best = mFrameRunLoop ? mFrameRunLoop : mHandlerRunLoop ? mHandlerRunLoop : mContextRunLoop;
    if (best == nullptr) best = factoryLoop = Vst3Factory::AcquireHostRunLoop();
    if (best != mRunLoop || !mMainThreadTimer.load()) {
        StopMainThreadTimer();
        if (best != nullptr && best->vtbl->registerTimer(best, &mTimer.iface, 20) == kResultOk) {
            // This object's own reference, kept while the timer is registered. The factory's
            // acquired reference is released below either way.
            best->vtbl->addRef(best);
            mRunLoop = best;
            mMainThreadTimer.store(true);
        }
    }
    if (factoryLoop != nullptr) factoryLoop->vtbl->release(factoryLoop);
}

void IPlugVST3::ReleaseRunLoops() {
    StopMainThreadTimer();
    for (IRunLoop** loop : {&mFrameRunLoop, &mHandlerRunLoop, &mContextRunLoop}) {
        if (*loop != nullptr) (*loop)->vtbl->release(*loop);
        *loop = nullptr;
    }
    // With the frame's loop gone, no view counts as its lender.
    mFrameRunLoopView = nullptr;
}

void IPlugVST3::SetFrameRunLoop(Vst3View* view, IRunLoop* loop) {
    // A frame's run loop lives no longer than the frame: when the view that lent it loses its
    // frame, the loop goes too, whichever view shows the editor by then.
    const bool lender = view == mFrameRunLoopView;
    // A view that did not lend the current loop may only install one, and only while it is the
    // attached view or no view is attached. A null loop from any view but the lender is ignored.
    if (!lender && (loop == nullptr || (mAttachedView != nullptr && mAttachedView != view))) return;
    // The reference is added before the old one is released, so passing the same loop again never
    // drops it to zero.
    if (loop != nullptr) loop->vtbl->addRef(loop);
    if (mFrameRunLoop != nullptr) mFrameRunLoop->vtbl->release(mFrameRunLoop);
    mFrameRunLoop = loop;
    mFrameRunLoopView = loop != nullptr ? view : nullptr;
    // Before Initialize the loop is only stored. Initialize then chooses among the stored loops.
    if (mInitialized) UpdateRunLoop();
}

bool IPlugVST3::AttachView(Vst3View* view) {
    // Only one view shows the editor at a time. Others are refused until it detaches.
    if (mAttachedView != nullptr && mAttachedView != view) return false;
    mAttachedView = view;
    return true;
}

void IPlugVST3::DetachView(Vst3View* view) {
    if (mAttachedView == view) mAttachedView = nullptr;
}

IPlugView* IPlugVST3::CreateView(FIDString name) {
    if (name == nullptr || std::strcmp(name, "editor") != 0) return nullptr;
    if (!mPlugin->HasUI() || !mPlugin->graphicsFactory) return nullptr;
    return (new Vst3View(*this))->View();
}

void IPlugVST3::StopMainThreadTimer() {
    // The flag is cleared first, so Vst3Process stops counting on the timer before it is
    // unregistered.
    mMainThreadTimer.store(false);
    if (mRunLoop == nullptr) return;
    mRunLoop->vtbl->unregisterTimer(mRunLoop, &mTimer.iface);
    mRunLoop->vtbl->release(mRunLoop);
    mRunLoop = nullptr;
}

// State

tresult IPlugVST3::Vst3GetState(IBStream& stream) {
    // The state is the plug-in's own bytes followed by a 32-bit bypass flag of 1 or 0.
    StateBuffer chunk;
    if (!mPlugin->WriteState(chunk)) return kResultFalse;
    if (!chunk.Put<int32_t>(mBypassShown.load() >= 0.5 ? 1 : 0)) return kResultFalse;
    int32 done = 0;
    // A stream may take fewer bytes than offered, so writing loops until all are taken. A write
    // that takes nothing or fails ends it with an error, instead of looping for ever.
    while (done < chunk.Size()) {
        int32 written = 0;
        const tresult r = stream.vtbl->write(&stream, chunk.GetData() + done, chunk.Size() - done, &written);
        if (r != kResultOk || written <= 0) return DUVANT_VST3_REFUSE(kResultFalse, "stream refused the state");
        done += std::min(written, chunk.Size() - done);  // a count above what was asked is a lie
    }
    return kResultOk;
}

tresult IPlugVST3::Vst3SetState(IBStream& stream) {
    StateBuffer chunk;
    uint8_t piece[kStateReadPiece] = {};
    while (chunk.Size() < kMaxStateBytes) {
        // Some hosts answer a read that ends early with kResultFalse: the bytes it delivered
        // still count, and the first read that delivers nothing ends the state.
        int32 got = 0;
        stream.vtbl->read(&stream, piece, kStateReadPiece, &got);
        if (got <= 0) break;
        // The count is capped at the piece size, so a host reporting more bytes than asked cannot
        // make the copy read past the buffer.
        if (!chunk.PutBytes(piece, std::min(got, kStateReadPiece))) return kOutOfMemory;
    }
    // ReadState returns the position just after its own data, or a negative value when the data is
    // damaged or short.
    const int end = mPlugin->ReadState(chunk, 0);
    int32_t flag = 0;
    // The bypass flag must follow, so the state needs four more bytes past end.
    if (end < 0 || chunk.Get(&flag, end) < 0) return DUVANT_VST3_REFUSE(kResultFalse, "state ended early");
    // Leave the stream just after our data, in case the host packed more behind it. Relative to
    // where reading stopped, so a stream whose tell lies or fails cannot send it elsewhere.
    const int unread = chunk.Size() - (end + 4);
    if (unread > 0) stream.vtbl->seek(&stream, -static_cast<int64>(unread), kIBSeekCur, nullptr);
    mBypassShown.store(flag != 0 ? 1.0 : 0.0);
    mBypassed.store(flag != 0);
    return kResultOk;
}

// Parameters

int32 IPlugVST3::GetParameterCount() const { return mPlugin->NParams() + 1; }

// Index 0 is the bypass. Plug-in parameter i is listed at index i + 1 with id i.
tresult IPlugVST3::GetParameterInfo(int32 index, ParameterInfo& info) const {
    if (index < 0 || index >= GetParameterCount()) return DUVANT_VST3_REFUSE(kInvalidArgument, "no such parameter");
    std::memset(&info, 0, sizeof info);
    info.unitId = kRootUnitId;
    if (index == 0) {
        info.id = kBypassParamId;
        Utf8ToUtf16("Bypass", info.title);
        Utf8ToUtf16("Bypass", info.shortTitle);
        // One step makes it a two-state switch.
        info.stepCount = 1;
        info.defaultNormalizedValue = 0.0;
        info.flags = kCanAutomate | kIsBypass;
        return kResultOk;
    }
    const IParam& p = *mPlugin->GetParam(index - 1);
    info.id = static_cast<ParamID>(index - 1);
    Utf8ToUtf16(p.GetName(), info.title);
    Utf8ToUtf16(p.GetName(), info.shortTitle);
    Utf8ToUtf16(p.GetLabel(), info.units);
    info.stepCount = p.GetStepCount();
    info.defaultNormalizedValue = p.GetDefault(true);
    // Meters are outputs: hosts neither list them as controls nor automate them.
    if (p.GetIsMeter()) info.flags = kIsReadOnly | kIsHidden;
    else info.flags = p.GetCanAutomate() ? kCanAutomate : kIsReadOnly;
    return kResultOk;
}

tresult IPlugVST3::GetParamStringByValue(ParamID id, ParamValue normalized, TChar* text) const {
    if (!IsUnit(normalized)) return DUVANT_VST3_REFUSE(kInvalidArgument, "value outside 0..1");
    if (id == kBypassParamId) {
        Utf8ToUtf16(normalized >= 0.5 ? "On" : "Off", text, 128);
        return kResultOk;
    }
    // Ids above the int range are capped, so they reach GetParam as a large positive index instead
    // of turning negative in the cast. An unknown id gives null and is refused.
    const IParam* p = mPlugin->GetParam(static_cast<int>(std::min<ParamID>(id, 0x7FFFFFFF)));
    if (p == nullptr) return DUVANT_VST3_REFUSE(kInvalidArgument, "unknown parameter id");
    // 128 UTF-16 units is the size of the host's text buffer.
    Utf8ToUtf16(p->DisplayText(p->Constrain(p->FromNormalized(normalized))), text, 128);
    return kResultOk;
}

tresult IPlugVST3::GetParamValueByString(ParamID id, const TChar* text, ParamValue& normalized) const {
    const std::string s = Utf16ToUtf8(text, 128);
    if (id == kBypassParamId) {
        // Only these four spellings are understood for the bypass. Anything else is declined.
        if (s == "On" || s == "1") normalized = 1.0;
        else if (s == "Off" || s == "0") normalized = 0.0;
        else return kResultFalse;
        return kResultOk;
    }
    const IParam* p = mPlugin->GetParam(static_cast<int>(std::min<ParamID>(id, 0x7FFFFFFF)));
    if (p == nullptr) return DUVANT_VST3_REFUSE(kInvalidArgument, "unknown parameter id");
    double plain = 0.0;
    // Text that does not parse, or parses to NaN, is declined. A number out of range is
    // constrained before normalizing.
    if (!p->ParseDisplayText(s, plain) || std::isnan(plain)) return kResultFalse;
    normalized = p->ToNormalized(p->Constrain(plain));
    return kResultOk;
}

ParamValue IPlugVST3::NormalizedParamToPlain(ParamID id, ParamValue normalized) const {
    if (id == kBypassParamId) return normalized >= 0.5 ? 1.0 : 0.0;
    const IParam* p = mPlugin->GetParam(static_cast<int>(std::min<ParamID>(id, 0x7FFFFFFF)));
    // An unknown id or a NaN value gives 0 rather than an error, because these calls return a bare
    // value.
    if (p == nullptr || std::isnan(normalized)) return 0.0;
    return p->Constrain(p->FromNormalized(normalized));
}

ParamValue IPlugVST3::PlainParamToNormalized(ParamID id, ParamValue plain) const {
    if (id == kBypassParamId) return plain >= 0.5 ? 1.0 : 0.0;
    const IParam* p = mPlugin->GetParam(static_cast<int>(std::min<ParamID>(id, 0x7FFFFFFF)));
    if (p == nullptr || std::isnan(plain)) return 0.0;
    return p->ToNormalized(p->Constrain(plain));
}

ParamValue IPlugVST3::GetParamNormalized(ParamID id) const {
    // The host's own last value, which may lie between 0 and 1.
    if (id == kBypassParamId) return mBypassShown.load();
    const IParam* p = mPlugin->GetParam(static_cast<int>(std::min<ParamID>(id, 0x7FFFFFFF)));
    return p == nullptr ? 0.0 : p->GetNormalized();
}

tresult IPlugVST3::Vst3SetParamNormalized(ParamID id, ParamValue normalized) {
    if (!IsUnit(normalized)) return DUVANT_VST3_REFUSE(kInvalidArgument, "value outside 0..1");
    if (id == kBypassParamId) {
        // Only the shown value changes. The audio bypass follows only the process queue and
        // setState.
        mBypassShown.store(normalized);
        return kResultOk;
    }
    IParam* p = mPlugin->GetParam(static_cast<int>(std::min<ParamID>(id, 0x7FFFFFFF)));
    if (p == nullptr) return DUVANT_VST3_REFUSE(kInvalidArgument, "unknown parameter id");
    if (p->GetIsMeter()) return DUVANT_VST3_REFUSE(kResultFalse, "meters are read-only");
    p->SetNormalized(normalized);
    // The editor gets the value after the parameter's own normalization, which may differ from the
    // one the host sent.
    mPlugin->PushParamValueToEditor(static_cast<int>(id), p->GetNormalized(), true);
    return kResultOk;
}

tresult IPlugVST3::SetComponentHandler(IComponentHandler* handler) {
    // The new handler's reference is added before the old one is released, so handing in the same
    // handler twice keeps it alive.
    if (handler != nullptr) handler->vtbl->addRef(handler);
    if (IComponentHandler* old = mHandler.exchange(handler)) old->vtbl->release(old);
    // Some hosts lend their run loop through the handler.
    if (mHandlerRunLoop != nullptr) mHandlerRunLoop->vtbl->release(mHandlerRunLoop);
    // Null when the handler lends no run loop.
    mHandlerRunLoop = Query<IRunLoop>(handler, kIRunLoopIid);
    if (mInitialized) UpdateRunLoop();
    return kResultOk;
}

// Raw function tables. Each entry recovers the object, checks what the host passed, and makes
// one call. No exception and no null pointer reaches the host.

namespace {

template <class Interface>
IPlugVST3* Self(Interface* face) {
    return OwnerOf<IPlugVST3>(face);
}

// Exceptions never cross into the host. Allocation failure becomes kOutOfMemory, and anything else
// becomes kInternalError.
template <class F>
tresult Guarded(F&& f) {
    try {
        return f();
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    } catch (...) {
        return kInternalError;
    }
}

template <class Interface>
tresult QueryEntry(Interface* self, const char* iid, void** obj) {
    // A null obj is refused before anything is written. A null iid clears *obj before refusing.
    if (obj == nullptr) return kInvalidArgument;
    if (iid == nullptr) {
        *obj = nullptr;
        return kInvalidArgument;
    }
    return Self(self)->QueryInterface(iid, obj);
}

}  // namespace

// The three FUnknown entries shared by every table. All of them lead to the one object's
// QueryInterface and reference count.
#define DUVANT_VST3_UNKNOWN_ENTRIES(Iface)                                                            \
    [](Iface* self, const char* iid, void** obj) { return QueryEntry(self, iid, obj); },              \
        [](Iface* self) { return Self(self)->AddRef(); }, [](Iface* self) { return Self(self)->Release(); }

// The entries follow the interface's function order. Each table is a constant shared by every
// instance.
const IComponentVtbl IPlugVST3::kComponentTable = {
    DUVANT_VST3_UNKNOWN_ENTRIES(IComponent),
    [](IComponent* self, FUnknown* context) { return Self(self)->Initialize(context); },
    [](IComponent* self) { return Self(self)->Terminate(); },
    // One object is processor and controller: there is no separate controller class.
    [](IComponent*, char*) { return kNotImplemented; },
    [](IComponent*, IoMode) { return kNotImplemented; },
    [](IComponent* self, MediaType type, BusDirection dir) { return Self(self)->GetBusCount(type, dir); },
    [](IComponent* self, MediaType type, BusDirection dir, int32 index, BusInfo* bus) {
        if (bus == nullptr) return kInvalidArgument;
        return Self(self)->GetBusInfo(type, dir, index, *bus);
    },
    [](IComponent*, RoutingInfo*, RoutingInfo*) { return kNotImplemented; },
    [](IComponent* self, MediaType type, BusDirection dir, int32 index, TBool state) {
        return Self(self)->ActivateBus(type, dir, index, state != 0);
    },
    [](IComponent* self, TBool state) { return Guarded([&] { return Self(self)->SetActive(state != 0); }); },
    [](IComponent* self, IBStream* state) {
        // A null stream is refused before the object is reached.
        if (state == nullptr) return kInvalidArgument;
        return Guarded([&] { return Self(self)->Vst3SetState(*state); });
    },
    [](IComponent* self, IBStream* state) {
        if (state == nullptr) return kInvalidArgument;
        return Guarded([&] { return Self(self)->Vst3GetState(*state); });
    },
};

const IAudioProcessorVtbl IPlugVST3::kProcessorTable = {
    DUVANT_VST3_UNKNOWN_ENTRIES(IAudioProcessor),
    [](IAudioProcessor* self, SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
       int32 numOuts) { return Self(self)->SetBusArrangements(inputs, numIns, outputs, numOuts); },
    [](IAudioProcessor* self, BusDirection dir, int32 index, SpeakerArrangement* arr) {
        if (arr == nullptr) return kInvalidArgument;
        return Self(self)->GetBusArrangement(dir, index, *arr);
    },
    [](IAudioProcessor*, int32 size) { return size == kSample32 || size == kSample64 ? kResultTrue : kResultFalse; },
    [](IAudioProcessor* self) { return Self(self)->GetLatencySamples(); },
    [](IAudioProcessor* self, ProcessSetup* setup) {
        // A null setup is refused before Guarded and setupProcessing run.
        if (setup == nullptr) return kInvalidArgument;
        return Guarded([&] { return Self(self)->Vst3SetupProcessing(*setup); });
    },
    [](IAudioProcessor* self, TBool state) { return Self(self)->SetProcessing(state != 0); },
    [](IAudioProcessor* self, ProcessData* data) {
        // A null ProcessData is refused here, so Vst3Process can take it by reference.
        if (data == nullptr) return kInvalidArgument;
        return Self(self)->Vst3Process(*data);
    },
    [](IAudioProcessor*) { return static_cast<uint32>(kNoTail); },
};

const IEditControllerVtbl IPlugVST3::kControllerTable = {
    DUVANT_VST3_UNKNOWN_ENTRIES(IEditController),
    [](IEditController* self, FUnknown* context) { return Self(self)->Initialize(context); },
    [](IEditController* self) { return Self(self)->Terminate(); },
    // The component's own setState already applied these bytes to the same object.
    [](IEditController*, IBStream* state) { return state == nullptr ? kInvalidArgument : kResultOk; },
    // The controller keeps no state of its own.
    [](IEditController*, IBStream* state) { return state == nullptr ? kInvalidArgument : kResultOk; },
    [](IEditController*, IBStream* state) { return state == nullptr ? kInvalidArgument : kResultOk; },
    [](IEditController* self) { return Self(self)->GetParameterCount(); },
    [](IEditController* self, int32 index, ParameterInfo* info) {
        if (info == nullptr) return kInvalidArgument;
        return Self(self)->GetParameterInfo(index, *info);
    },
    [](IEditController* self, ParamID id, ParamValue value, TChar* text) {
        if (text == nullptr) return kInvalidArgument;
        return Guarded([&] { return Self(self)->GetParamStringByValue(id, value, text); });
    },
    [](IEditController* self, ParamID id, TChar* text, ParamValue* value) {
        if (text == nullptr || value == nullptr) return kInvalidArgument;
        return Guarded([&] { return Self(self)->GetParamValueByString(id, text, *value); });
    },
    [](IEditController* self, ParamID id, ParamValue value) { return Self(self)->NormalizedParamToPlain(id, value); },
    [](IEditController* self, ParamID id, ParamValue value) { return Self(self)->PlainParamToNormalized(id, value); },
    [](IEditController* self, ParamID id) { return Self(self)->GetParamNormalized(id); },
    [](IEditController* self, ParamID id, ParamValue value) { return Self(self)->Vst3SetParamNormalized(id, value); },
    [](IEditController* self, IComponentHandler* handler) { return Self(self)->SetComponentHandler(handler); },
    [](IEditController* self, FIDString name) -> IPlugView* {
        // CreateView returns a pointer, not a result code, so any exception becomes a null view.
        try {
            return Self(self)->CreateView(name);
        } catch (...) {
            return nullptr;
        }
    },
};

const IEditController2Vtbl IPlugVST3::kController2Table = {
    DUVANT_VST3_UNKNOWN_ENTRIES(IEditController2),
    [](IEditController2*, KnobMode) { return kResultFalse; },
    [](IEditController2*, TBool) { return kResultFalse; },
    [](IEditController2*, TBool) { return kResultFalse; },
};

// The run loop calls this on the main thread every 20 ms. It sends a pending latency restart from
// there.
const ITimerHandlerVtbl IPlugVST3::kTimerTable = {
    DUVANT_VST3_UNKNOWN_ENTRIES(ITimerHandler),
    // [main thread] the run loop's tick.
    [](ITimerHandler* self) { Self(self)->DeliverPendingRestart(); },
};

// Returning 0 asks the host for no process-context fields.
const IProcessContextRequirementsVtbl IPlugVST3::kContextTable = {
    DUVANT_VST3_UNKNOWN_ENTRIES(IProcessContextRequirements),
    // Nothing of the transport is needed.
    [](IProcessContextRequirements*) { return 0u; },
};

}  // namespace duvant

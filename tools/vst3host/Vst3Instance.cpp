// One plug-in instance driven the way hosts drive it.
#include "tools/vst3host/Vst3Instance.h"

#include "framework/vst3/abi/Vst3Text.h"

#include <bit>
#include <chrono>
#include <cstdlib>

namespace duvant::host {

std::unique_ptr<Vst3Instance> Vst3Instance::Create(Vst3Module& module, const Uid& cid, std::string& error,
                                                   const HostOffers& offers) {
    std::unique_ptr<Vst3Instance> inst(new Vst3Instance());
    inst->host_.SetRunLoop(offers.contextRunLoop);
    inst->handler_.SetRunLoop(offers.handlerRunLoop);
    IPluginFactory* f = module.Factory();
    void* obj = nullptr;
    if (f->vtbl->createInstance(f, cid.bytes, kIComponentIid.bytes, &obj) != kResultOk || obj == nullptr) {
        error = "createInstance refused the class";
        return nullptr;
    }
    inst->component_ = static_cast<IComponent*>(obj);
    if (inst->component_->vtbl->initialize(inst->component_, inst->host_.Context()) != kResultOk) {
        Release(AsUnknown(inst->component_));
        inst->component_ = nullptr;
        error = "initialize failed";
        return nullptr;
    }
    inst->processor_ = Query<IAudioProcessor>(inst->component_, kIAudioProcessorIid);
    if (inst->processor_ == nullptr) {
        error = "the component has no IAudioProcessor";
        return nullptr;
    }
    inst->controller_ = Query<IEditController>(inst->component_, kIEditControllerIid);
    inst->single_ = inst->controller_ != nullptr;
    if (!inst->single_) {
        TUID controllerCid{};
        if (inst->component_->vtbl->getControllerClassId(inst->component_, controllerCid) == kResultOk) {
            void* c = nullptr;
            if (f->vtbl->createInstance(f, controllerCid, kIEditControllerIid.bytes, &c) == kResultOk && c) {
                inst->controller_ = static_cast<IEditController*>(c);
                if (inst->controller_->vtbl->initialize(inst->controller_, inst->host_.Context()) == kResultOk) {
                    inst->controllerInitialized_ = true;
                    inst->componentPoint_ = Query<IConnectionPoint>(inst->component_, kIConnectionPointIid);
                    inst->controllerPoint_ = Query<IConnectionPoint>(inst->controller_, kIConnectionPointIid);
                    if (inst->componentPoint_ && inst->controllerPoint_) {
                        inst->componentPoint_->vtbl->connect(inst->componentPoint_, inst->controllerPoint_);
                        inst->controllerPoint_->vtbl->connect(inst->controllerPoint_, inst->componentPoint_);
                    }
                } else {
                    Release(AsUnknown(inst->controller_));
                    inst->controller_ = nullptr;
                }
            }
        }
    }
    if (inst->controller_ != nullptr) {
        inst->controller_->vtbl->setComponentHandler(inst->controller_, inst->handler_.Handler());
        // Hosts sync the controller with the component's state, one object or two.
        MemoryStream s;
        if (inst->component_->vtbl->getState(inst->component_, s.Stream()) == kResultOk) {
            s.Rewind();
            inst->controller_->vtbl->setComponentState(inst->controller_, s.Stream());
        }
    }
    return inst;
}

Vst3Instance::~Vst3Instance() {
    Stop();
    if (componentPoint_ && controllerPoint_) {
        componentPoint_->vtbl->disconnect(componentPoint_, controllerPoint_);
        controllerPoint_->vtbl->disconnect(controllerPoint_, componentPoint_);
    }
    if (componentPoint_) Release(AsUnknown(componentPoint_));
    if (controllerPoint_) Release(AsUnknown(controllerPoint_));
    if (controller_ != nullptr) {
        controller_->vtbl->setComponentHandler(controller_, nullptr);
        if (controllerInitialized_) controller_->vtbl->terminate(controller_);
        Release(AsUnknown(controller_));
    }
    if (processor_ != nullptr) Release(AsUnknown(processor_));
    if (component_ != nullptr) {
        component_->vtbl->terminate(component_);
        Release(AsUnknown(component_));
    }
}

std::vector<AudioBus> Vst3Instance::Buses(BusDirection dir) const {
    std::vector<AudioBus> out;
    const int32 n = component_->vtbl->getBusCount(component_, kAudio, dir);
    for (int32 i = 0; i < n; ++i) {
        AudioBus b;
        component_->vtbl->getBusInfo(component_, kAudio, dir, i, &b.info);
        b.active = (b.info.flags & kDefaultActive) != 0;
        out.push_back(b);
    }
    return out;
}

tresult Vst3Instance::ActivateBus(BusDirection dir, int32 index, bool on) {
    return component_->vtbl->activateBus(component_, kAudio, dir, index, on ? 1 : 0);
}

tresult Vst3Instance::SetArrangements(std::vector<SpeakerArrangement> in, std::vector<SpeakerArrangement> out) {
    return processor_->vtbl->setBusArrangements(processor_, in.data(), static_cast<int32>(in.size()), out.data(),
                                                 static_cast<int32>(out.size()));
}

SpeakerArrangement Vst3Instance::Arrangement(BusDirection dir, int32 index) const {
    SpeakerArrangement a = 0;
    if (processor_->vtbl->getBusArrangement(processor_, dir, index, &a) != kResultOk) return 0;
    return a;
}

std::vector<ParameterInfo> Vst3Instance::Parameters() const {
    std::vector<ParameterInfo> out;
    if (controller_ == nullptr) return out;
    const int32 n = controller_->vtbl->getParameterCount(controller_);
    for (int32 i = 0; i < n; ++i) {
        ParameterInfo p{};
        if (controller_->vtbl->getParameterInfo(controller_, i, &p) == kResultOk) out.push_back(p);
    }
    return out;
}

std::optional<ParamID> Vst3Instance::FindParameter(const std::string& key) const {
    const auto params = Parameters();
    for (const auto& p : params)
        if (Utf16FieldToUtf8(p.title) == key) return p.id;
    if (!key.empty()) {
        char* end = nullptr;
        const unsigned long v = std::strtoul(key.c_str(), &end, 0);
        if (end != nullptr && *end == 0) {
            for (const auto& p : params)
                if (p.id == static_cast<ParamID>(v)) return p.id;
        }
    }
    return std::nullopt;
}

std::string Vst3Instance::ValueText(ParamID id, ParamValue normalized) const {
    String128 text{};
    if (controller_ == nullptr ||
        controller_->vtbl->getParamStringByValue(controller_, id, normalized, text) != kResultOk)
        return {};
    return Utf16FieldToUtf8(text);
}

tresult Vst3Instance::Start(int32 sampleSize, int32 maxBlock, double sampleRate, int32 processMode) {
    Stop();
    ProcessSetup setup{processMode, sampleSize, maxBlock, sampleRate};
    tresult r = processor_->vtbl->setupProcessing(processor_, &setup);
    if (r != kResultOk) return r;
    r = component_->vtbl->setActive(component_, 1);
    if (r != kResultOk) return r;
    processor_->vtbl->setProcessing(processor_, 1);  // kNotImplemented is allowed here
    running_ = true;
    processMode_ = processMode;
    sampleSize_ = sampleSize;
    processNs_ = 0;
    processedFrames_ = 0;
    return kResultOk;
}

void Vst3Instance::Stop() {
    if (!running_) return;
    processor_->vtbl->setProcessing(processor_, 0);
    component_->vtbl->setActive(component_, 0);
    running_ = false;
}

void Vst3Instance::QueueChange(ParamID id, ParamValue normalized, int32 sampleOffset) {
    changes_.Add(id, sampleOffset, normalized);
    if (controller_ != nullptr) controller_->vtbl->setParamNormalized(controller_, id, normalized);
}

template <class Sample>
tresult Vst3Instance::ProcessAny(int32 frames, const std::vector<std::vector<Sample*>>& in,
                                 const std::vector<std::vector<Sample*>>& out, int32 sampleSize) {
    // Per instance, not thread_local: MinGW's thread-exit destructors of thread_local objects
    // race with the heap when many threads end at once.
    const size_t need = static_cast<size_t>(frames > 0 ? frames : 1);
    if (silence_.size() < need) silence_.assign(need, 0.0);  // all-zero bytes: silence at 32 or 64 bit
    Sample* const silence = reinterpret_cast<Sample*>(silence_.data());
    auto fill = [&](BusDirection dir, const std::vector<std::vector<Sample*>>& given,
                    std::vector<AudioBusBuffers>& buffers, std::vector<std::vector<void*>>& pointers) {
        const auto buses = Buses(dir);
        buffers.assign(buses.size(), AudioBusBuffers{});
        pointers.resize(buses.size());
        for (size_t b = 0; b < buses.size(); ++b) {
            const int32 channels = std::popcount(Arrangement(dir, static_cast<int32>(b)));
            pointers[b].assign(static_cast<size_t>(channels), nullptr);
            for (int32 c = 0; c < channels; ++c) {
                Sample* p = nullptr;
                if (b < given.size() && static_cast<size_t>(c) < given[b].size()) p = given[b][static_cast<size_t>(c)];
                if (p == nullptr && dir == kInput) p = silence;
                if (p == nullptr && dir == kOutput) {
                    if (scratch_.size() < need) scratch_.resize(need);
                    p = reinterpret_cast<Sample*>(scratch_.data());
                }
                pointers[b][static_cast<size_t>(c)] = p;
            }
            buffers[b].numChannels = channels;
            buffers[b].silenceFlags = 0;
            if constexpr (sizeof(Sample) == 4)
                buffers[b].channelBuffers32 = reinterpret_cast<float**>(pointers[b].data());
            else
                buffers[b].channelBuffers64 = reinterpret_cast<double**>(pointers[b].data());
        }
    };
    fill(kInput, in, inBuffers_, inPointers_);
    fill(kOutput, out, outBuffers_, outPointers_);

    ProcessData data{};
    data.processMode = processMode_;
    data.symbolicSampleSize = sampleSize;
    data.numSamples = frames;
    data.numInputs = static_cast<int32>(inBuffers_.size());
    data.numOutputs = static_cast<int32>(outBuffers_.size());
    data.inputs = inBuffers_.data();
    data.outputs = outBuffers_.data();
    data.inputParameterChanges = changes_.Changes();

    const auto t0 = std::chrono::steady_clock::now();
    const tresult r = processor_->vtbl->process(processor_, &data);
    const auto t1 = std::chrono::steady_clock::now();
    processNs_ += static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count());
    if (r == kResultOk && frames > 0) processedFrames_ += static_cast<uint64_t>(frames);
    changes_.Clear();
    return r;
}

tresult Vst3Instance::Process(int32 frames, const std::vector<std::vector<float*>>& in,
                              const std::vector<std::vector<float*>>& out) {
    return ProcessAny(frames, in, out, kSample32);
}

tresult Vst3Instance::Process(int32 frames, const std::vector<std::vector<double*>>& in,
                              const std::vector<std::vector<double*>>& out) {
    return ProcessAny(frames, in, out, kSample64);
}

tresult Vst3Instance::SaveState(std::vector<uint8_t>& bytes) {
    MemoryStream s;
    const tresult r = component_->vtbl->getState(component_, s.Stream());
    bytes = s.Bytes();
    return r;
}

tresult Vst3Instance::LoadState(const std::vector<uint8_t>& bytes) {
    MemoryStream s(bytes);
    const tresult r = component_->vtbl->setState(component_, s.Stream());
    if (controller_ != nullptr) {
        MemoryStream again(bytes);
        controller_->vtbl->setComponentState(controller_, again.Stream());
    }
    return r;
}

}  // namespace duvant::host

// One plug-in instance driven the way hosts drive it: create, initialize, find the controller,
// set up buses, process in 32 or 64 bit with parameter changes, save and load state.
#pragma once

#include "tools/vst3host/HostObjects.h"
#include "tools/vst3host/Vst3Module.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace duvant::host {

// Channel pointers per bus, for Process.
using Buses32 = std::vector<std::vector<float*>>;
using Buses64 = std::vector<std::vector<double*>>;

struct AudioBus {
    BusInfo info{};
    bool active = false;
};

// Run loops the host offers: through the initialize context and through the handler.
struct HostOffers {
    HostRunLoop* contextRunLoop = nullptr;
    HostRunLoop* handlerRunLoop = nullptr;
};

class Vst3Instance {
public:
    // Creates the class cid, initializes it with a host context and finds its controller: the
    // same object for a single-component effect, else the controller class the component names.
    static std::unique_ptr<Vst3Instance> Create(Vst3Module& module, const Uid& cid, std::string& error,
                                                const HostOffers& offers = {});
    ~Vst3Instance();
    Vst3Instance(const Vst3Instance&) = delete;
    Vst3Instance& operator=(const Vst3Instance&) = delete;

    IComponent* Component() const { return component_; }
    IAudioProcessor* Processor() const { return processor_; }
    IEditController* Controller() const { return controller_; }
    bool SingleObject() const { return single_; }
    ComponentHandler& Handler() { return handler_; }

    // Buses.
    std::vector<AudioBus> Buses(BusDirection dir) const;
    tresult ActivateBus(BusDirection dir, int32 index, bool on);
    tresult SetArrangements(std::vector<SpeakerArrangement> in, std::vector<SpeakerArrangement> out);
    SpeakerArrangement Arrangement(BusDirection dir, int32 index) const;

    // Parameters.
    std::vector<ParameterInfo> Parameters() const;
    // By decimal or 0x id, or by title (case-sensitive).
    std::optional<ParamID> FindParameter(const std::string& idOrTitle) const;
    std::string ValueText(ParamID id, ParamValue normalized) const;

    // Processing: setupProcessing, setActive(true), setProcessing(true); Stop undoes it.
    tresult Start(int32 sampleSize, int32 maxBlock, double sampleRate, int32 processMode = kOffline);
    void Stop();
    bool Running() const { return running_; }
    uint32 Latency() const { return processor_->vtbl->getLatencySamples(processor_); }

    // Queues a change for the next Process call; also shows it to the controller.
    void QueueChange(ParamID id, ParamValue normalized, int32 sampleOffset = 0);
    // One process call. in/out hold one channel list per bus (fewer buses than the plug-in has
    // are passed as unconnected). Returns the plug-in's result.
    tresult Process(int32 frames, const std::vector<std::vector<float*>>& in,
                    const std::vector<std::vector<float*>>& out);
    tresult Process(int32 frames, const std::vector<std::vector<double*>>& in,
                    const std::vector<std::vector<double*>>& out);

    // Time spent inside process calls and frames processed since Start.
    uint64_t ProcessNanoseconds() const { return processNs_; }
    uint64_t ProcessedFrames() const { return processedFrames_; }

    // State as the host saves it (component state) and restores it (setState, then
    // setComponentState on a separate controller or the same object).
    tresult SaveState(std::vector<uint8_t>& bytes);
    tresult LoadState(const std::vector<uint8_t>& bytes);

private:
    Vst3Instance() = default;
    template <class Sample>
    tresult ProcessAny(int32 frames, const std::vector<std::vector<Sample*>>& in,
                       const std::vector<std::vector<Sample*>>& out, int32 sampleSize);

    HostApplication host_;
    ComponentHandler handler_;
    ParameterChangeList changes_;
    IComponent* component_ = nullptr;
    IAudioProcessor* processor_ = nullptr;
    IEditController* controller_ = nullptr;
    IConnectionPoint* componentPoint_ = nullptr;
    IConnectionPoint* controllerPoint_ = nullptr;
    bool single_ = false;
    bool controllerInitialized_ = false;
    bool running_ = false;
    int32 processMode_ = kOffline;
    int32 sampleSize_ = kSample32;
    uint64_t processNs_ = 0;
    uint64_t processedFrames_ = 0;
    std::vector<AudioBusBuffers> inBuffers_, outBuffers_;
    std::vector<double> silence_, scratch_;  // stand-ins for buffers a caller leaves out
    std::vector<std::vector<void*>> inPointers_, outPointers_;
};

}  // namespace duvant::host

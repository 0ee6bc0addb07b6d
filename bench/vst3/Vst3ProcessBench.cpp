// Time of one process call through the built VST3 bundle, per block of 512 frames, with both
// units active: 32- and 64-bit processing, oversampling off and on. Run by hand:
//   build-*/bench/vst3/vst3_bench
#include "tools/vst3host/Vst3Instance.h"
#include "tools/vst3host/Vst3Module.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace duvant::host;
using namespace duvant::vst3;

constexpr int32 kBlock = 512;

template <class Sample>
void ProcessBlock(benchmark::State& state) {
    const bool oversampling = state.range(0) != 0;
    std::string error;
    auto module = Vst3Module::Load(DUVANT_VST3_BUNDLE, error);
    if (!module) {
        state.SkipWithError(error.c_str());
        return;
    }
    auto inst = Vst3Instance::Create(*module, module->Classes().at(0).cid, error);
    const int32 size = sizeof(Sample) == 4 ? kSample32 : kSample64;
    if (!inst || inst->Start(size, kBlock, 48000.0, kRealtime) != kResultOk) {
        state.SkipWithError("cannot start the plug-in");
        return;
    }
    for (ParamID id : {16u, 17u, 19u, 21u}) inst->QueueChange(id, 1.0);  // character switches
    inst->QueueChange(0, 0.3);
    inst->QueueChange(1, 0.5);
    inst->QueueChange(24, oversampling ? 1.0 : 0.0);

    std::vector<Sample> bufs[4];
    for (auto& b : bufs) b.resize(kBlock);
    for (int32 i = 0; i < kBlock; ++i) {
        bufs[0][static_cast<size_t>(i)] = static_cast<Sample>(0.8 * std::sin(0.05 * i));
        bufs[1][static_cast<size_t>(i)] = static_cast<Sample>(0.7 * std::sin(0.031 * i));
    }
    std::vector<std::vector<Sample*>> in{{bufs[0].data(), bufs[1].data()}}, out{{bufs[2].data(), bufs[3].data()}};
    inst->Process(kBlock, in, out);  // applies the settings

    Sample* inPtrs[2] = {bufs[0].data(), bufs[1].data()};
    Sample* outPtrs[2] = {bufs[2].data(), bufs[3].data()};
    AudioBusBuffers inBus{}, outBus{};
    inBus.numChannels = outBus.numChannels = 2;
    if constexpr (sizeof(Sample) == 4) {
        inBus.channelBuffers32 = inPtrs;
        outBus.channelBuffers32 = outPtrs;
    } else {
        inBus.channelBuffers64 = inPtrs;
        outBus.channelBuffers64 = outPtrs;
    }
    ProcessData data{};
    data.symbolicSampleSize = size;
    data.numSamples = kBlock;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &inBus;
    data.outputs = &outBus;
    IAudioProcessor* ap = inst->Processor();
    for (auto _ : state) {
        ap->vtbl->process(ap, &data);
        benchmark::DoNotOptimize(bufs[2].data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

BENCHMARK_TEMPLATE(ProcessBlock, float)->Arg(0)->Arg(1)->ArgName("oversampling");
BENCHMARK_TEMPLATE(ProcessBlock, double)->Arg(0)->Arg(1)->ArgName("oversampling");

}  // namespace

BENCHMARK_MAIN();

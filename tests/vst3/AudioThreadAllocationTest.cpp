// Nothing on the audio path allocates: process in both sample sizes with every kind of host
// change, blocks longer than announced, empty blocks, bypass and processing switched off and on.
// This executable counts allocations made while the plug-in runs.
#include "tests/vst3/BundleFixture.h"

#include "CountingAllocator.h"

namespace duvant::test {
namespace {

template <class Sample>
int AllocationsWhileProcessing(BundleTest& t, int32 sampleSize) {
    constexpr int32 kBlock = 128;
    auto inst = t.NewInstance();
    if (!inst) return -1;
    inst->ActivateBus(kInput, 1, true);
    if (inst->Start(sampleSize, kBlock, 48000.0, kRealtime) != kResultOk) return -1;
    IAudioProcessor* ap = inst->Processor();

    std::vector<Sample> bufs[6];
    for (auto& b : bufs) b.assign(4 * kBlock, Sample(0.3));
    Sample* in[2] = {bufs[0].data(), bufs[1].data()};
    Sample* side[2] = {bufs[2].data(), bufs[3].data()};
    Sample* out[2] = {bufs[4].data(), bufs[5].data()};
    AudioBusBuffers inputs[2]{}, output{};
    inputs[0].numChannels = 2;
    inputs[1].numChannels = 2;
    output.numChannels = 2;
    if constexpr (sizeof(Sample) == 4) {
        inputs[0].channelBuffers32 = in;
        inputs[1].channelBuffers32 = side;
        output.channelBuffers32 = out;
    } else {
        inputs[0].channelBuffers64 = in;
        inputs[1].channelBuffers64 = side;
        output.channelBuffers64 = out;
    }
    ParameterChangeList changes;  // its storage is made here, before counting
    ProcessData data{};
    data.processMode = kRealtime;
    data.symbolicSampleSize = sampleSize;
    data.numInputs = 2;
    data.numOutputs = 1;
    data.inputs = inputs;
    data.outputs = &output;
    data.inputParameterChanges = changes.Changes();

    const int32 frames[] = {kBlock, 0, 77, 4 * kBlock, kBlock};
    gAllocations = 0;
    for (int round = 0; round < 12; ++round) {
        changes.Clear();
        for (ParamID id = 0; id < 27; ++id) changes.Add(id, 0, (round % 3) * 0.5);
        changes.Add(0x10000, 0, round % 4 == 3 ? 1.0 : 0.0);
        changes.Add(999, 0, 0.5);
        data.numSamples = frames[round % 5];
        gCounting = true;
        ap->vtbl->process(ap, &data);
        if (round % 4 == 2) {
            ap->vtbl->setProcessing(ap, 0);
            ap->vtbl->setProcessing(ap, 1);
        }
        gCounting = false;
    }
    return gAllocations.load();
}

TEST_F(BundleTest, ProcessingNeverAllocates) {
    EXPECT_EQ(AllocationsWhileProcessing<float>(*this, kSample32), 0);
    EXPECT_EQ(AllocationsWhileProcessing<double>(*this, kSample64), 0);
}

}  // namespace
}  // namespace duvant::test

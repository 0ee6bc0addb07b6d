// Fuzz target: process driven by a script of host calls in any order: bus arrangements, bus
// activation (side-chain on and off), set-up with any rate and block size, activation,
// processing on and off, and process calls with 0..8192 frames (more than announced too),
// 32 or 64 bit, missing or null buffers and bus arrays, silence flags, in-place buffers and
// parameter queues with odd offsets and values.
//
// Input: operations, one byte each followed by their arguments. As long as every input so far
// was finite and within the audio range, the output must be finite. Once a block carried any
// other value (say 1.8e308) the filters may hold it for a while, and a 32-bit host then gets
// the huge result as infinity: that is the host's own garbage, so the check stops there.
#include "fuzz/FuzzSupport.h"

#include <cmath>
#include <memory>

using namespace duvant::fuzz;

namespace {

constexpr int kMaxFramesPerRun = 1 << 16;  // keeps one run short

SpeakerArrangement Arrangement(FuzzReader& in) {
    static const SpeakerArrangement kArr[] = {kArrMono, kArrStereo, kArrEmpty, kArrMono, kArrStereo,
                                              0x7, 0x3F, kSpeakerL, ~SpeakerArrangement{0}};
    const uint8_t b = in.Byte();
    return b < sizeof kArr / sizeof kArr[0] ? kArr[b] : kArr[b % 2];
}

int32 BlockSize(FuzzReader& in) {
    static const int32 kSizes[] = {0, 1, 2, 3, 31, 32, 33, 63, 64, 65, 127, 128, 255, 256, 441, 511,
                                   512, 1000, 1024, 2048, 4096, 8191, 8192, -1};
    const uint8_t b = in.Byte();
    if (b < sizeof kSizes / sizeof kSizes[0]) return kSizes[b];
    return in.U16() % 8193;
}

double Rate(FuzzReader& in) {
    static const double kRates[] = {44100, 48000, 96000, 192000, 8000, 11025, 22050, 88200, 176400,
                                    352800, 384000, 768000, 1, 100, 1e-300, 0, -48000,
                                    std::numeric_limits<double>::quiet_NaN(),
                                    std::numeric_limits<double>::infinity(), 1e7, 1e12, 1e300};
    const uint8_t b = in.Byte();
    if (b < sizeof kRates / sizeof kRates[0]) return kRates[b];
    return in.RawDouble();
}

// Buffers for one bus as a host lays them out, with the channel count it claims.
template <class Sample>
struct BusStore {
    std::vector<std::vector<Sample>> channels;
    std::vector<Sample*> pointers;
};

template <class Sample>
struct Block {
    std::vector<BusStore<Sample>> ins, outs;
    std::vector<AudioBusBuffers> inBuses, outBuses;
    bool audioFinite = true;  // every input sample finite and within the audio range
};

template <class Sample>
void FillBus(FuzzReader& in, BusStore<Sample>& store, AudioBusBuffers& bus, int32 frames, bool input,
             bool& audioFinite) {
    const uint8_t shape = in.Byte();
    const int channels = shape % 4;  // 0..3, whatever the arrangement says
    bus.numChannels = channels;
    bus.silenceFlags = (shape & 0x10) ? in.U64() : 0;
    store.channels.assign(static_cast<size_t>(channels), std::vector<Sample>(static_cast<size_t>(frames), Sample(0)));
    store.pointers.assign(static_cast<size_t>(channels), nullptr);
    const uint8_t signal = in.Byte();
    for (int c = 0; c < channels; ++c) {
        std::vector<Sample>& ch = store.channels[static_cast<size_t>(c)];
        if (input) {
            if (signal & 0x80) {
                // Samples straight from the fuzzer: any value, NaN and infinities included.
                for (Sample& s : ch) {
                    s = static_cast<Sample>(in.Value());
                    if (!(std::fabs(s) <= 4.0)) audioFinite = false;
                }
            } else {
                const double step = 0.001 + 0.01 * (signal & 0x3F);
                const double level = (signal & 0x40) ? 1.0 : 0.25;
                for (size_t i = 0; i < ch.size(); ++i) ch[i] = static_cast<Sample>(level * std::sin(step * static_cast<double>(i) + c));
            }
        }
        if (!(shape & (0x20 << (c & 1)))) store.pointers[static_cast<size_t>(c)] = ch.data();  // else a null channel
    }
    if (channels > 0 && (shape & 0x80)) {
        bus.channelBuffers64 = nullptr;  // a bus with channels but no pointer array
    } else if constexpr (sizeof(Sample) == 4) {
        bus.channelBuffers32 = reinterpret_cast<Sample32**>(store.pointers.data());
    } else {
        bus.channelBuffers64 = reinterpret_cast<Sample64**>(store.pointers.data());
    }
}

template <class Sample>
void RunProcess(FuzzReader& in, PluginUnderTest& p, int32 frames, int32 sampleSize, HostileChanges& changes,
                int& framesLeft, bool& heardGarbage) {
    auto block = std::make_unique<Block<Sample>>();
    const uint8_t layout = in.Byte();
    const int32 numIns = layout % 4;
    const int32 numOuts = (layout >> 2) % 3;
    const int32 storeFrames = std::max<int32>(0, frames);
    block->ins.resize(static_cast<size_t>(numIns));
    block->outs.resize(static_cast<size_t>(numOuts));
    block->inBuses.assign(static_cast<size_t>(numIns), AudioBusBuffers{});
    block->outBuses.assign(static_cast<size_t>(numOuts), AudioBusBuffers{});
    for (int32 b = 0; b < numIns; ++b)
        FillBus(in, block->ins[static_cast<size_t>(b)], block->inBuses[static_cast<size_t>(b)], storeFrames, true, block->audioFinite);
    for (int32 b = 0; b < numOuts; ++b)
        FillBus(in, block->outs[static_cast<size_t>(b)], block->outBuses[static_cast<size_t>(b)], storeFrames, false, block->audioFinite);
    // In place: the main output writes over the main input.
    if ((layout & 0x20) && numIns > 0 && numOuts > 0) {
        const size_t n = std::min(block->ins[0].pointers.size(), block->outs[0].pointers.size());
        for (size_t c = 0; c < n; ++c) block->outs[0].pointers[c] = block->ins[0].pointers[c];
    }

    changes.Clear();
    changes.claimedCount = -1;
    const uint8_t queues = in.Byte();
    for (int q = 0; q < (queues & 7); ++q) changes.AddFrom(in);
    if (queues & 0x40) changes.claimedCount = static_cast<int32>(in.U32());

    ProcessContext context;
    std::memset(&context, 0xEE, sizeof context);

    ProcessData data{};
    data.processMode = (layout & 0x80) ? static_cast<int32>(in.Byte()) : kRealtime;
    data.symbolicSampleSize = sampleSize;
    data.numSamples = frames;
    data.numInputs = numIns;
    data.numOutputs = numOuts;
    data.inputs = (queues & 0x08) && numIns > 0 ? nullptr : block->inBuses.data();
    data.outputs = (queues & 0x10) && numOuts > 0 ? nullptr : block->outBuses.data();
    if (numIns == 0) data.inputs = nullptr;
    if (numOuts == 0) data.outputs = nullptr;
    data.inputParameterChanges = (queues & 0x80) ? nullptr : changes.Changes();
    data.processContext = (queues & 0x20) ? &context : nullptr;

    p.proc->vtbl->process(p.proc, &data);
    framesLeft -= storeFrames;

    // Finite audio in gives finite audio out, in every buffer the plug-in may have written.
    if (!block->audioFinite) heardGarbage = true;
    if (heardGarbage) return;
    for (const BusStore<Sample>& bus : block->outs)
        for (const Sample* ptr : bus.pointers)
            if (ptr != nullptr)
                for (int32 i = 0; i < storeFrames; ++i) DUVANT_FUZZ_CHECK(std::isfinite(ptr[i]));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzReader in(data, size);
    PluginUnderTest p;
    HostileChanges changes;
    int framesLeft = kMaxFramesPerRun;
    bool heardGarbage = false;
    int ops = 0;
    while (!in.Empty() && framesLeft > 0 && ops++ < 64) {
        const uint8_t op = in.Byte();
        switch (op % 12) {
            case 0: {
                SpeakerArrangement ins[3], outs[2];
                for (SpeakerArrangement& a : ins) a = Arrangement(in);
                for (SpeakerArrangement& a : outs) a = Arrangement(in);
                const uint8_t counts = in.Byte();
                const int32 numIns = counts % 4;
                const int32 numOuts = (counts >> 2) % 3;
                p.proc->vtbl->setBusArrangements(p.proc, (counts & 0x40) ? nullptr : ins, numIns,
                                                 (counts & 0x80) ? nullptr : outs, numOuts);
                break;
            }
            case 1: {
                const uint8_t b = in.Byte();
                // Mostly the side-chain (audio input 1), sometimes any bus that may not exist.
                const int32 type = (b & 0x80) ? (b >> 5) % 3 : kAudio;
                const int32 dir = (b & 0x80) ? (b >> 3) % 3 : kInput;
                const int32 index = (b & 0x80) ? (b % 5) - 1 : 1;
                p.comp->vtbl->activateBus(p.comp, type, dir, index, static_cast<TBool>(b & 0x01 ? 1 : (b & 0x02 ? 0 : 2)));
                break;
            }
            case 2: {
                ProcessSetup setup{};
                const uint8_t b = in.Byte();
                setup.processMode = b % 4;
                setup.symbolicSampleSize = (b >> 2) % 3;
                setup.maxSamplesPerBlock = BlockSize(in);
                setup.sampleRate = Rate(in);
                p.proc->vtbl->setupProcessing(p.proc, &setup);
                break;
            }
            case 3: p.comp->vtbl->setActive(p.comp, in.Bool()); break;
            case 4: p.proc->vtbl->setProcessing(p.proc, in.Bool()); break;
            case 5:
            case 6:
            case 7:
            case 8: {
                const int32 frames = BlockSize(in);
                const uint8_t size = in.Byte();
                const int32 sampleSize = size < 250 ? size % 2 : size;
                if (sampleSize == kSample64) RunProcess<double>(in, p, frames, sampleSize, changes, framesLeft, heardGarbage);
                else RunProcess<float>(in, p, frames, sampleSize, changes, framesLeft, heardGarbage);
                break;
            }
            case 9: {
                // The controller's own edits, on the host's main thread between blocks.
                const ParamID id = in.Id();
                p.ctrl->vtbl->setParamNormalized(p.ctrl, id, in.Value());
                break;
            }
            case 10: {
                // Queries a host makes at any time.
                p.proc->vtbl->getLatencySamples(p.proc);
                p.proc->vtbl->getTailSamples(p.proc);
                SpeakerArrangement arr = 0;
                const uint8_t b = in.Byte();
                p.proc->vtbl->getBusArrangement(p.proc, b % 3, (b >> 2) % 5 - 1, &arr);
                BusInfo info;
                p.comp->vtbl->getBusInfo(p.comp, (b >> 5) % 2, b % 2, (b >> 1) % 4 - 1, &info);
                break;
            }
            default: {
                // A state restored while active: Oversampling and Power flipped, as a preset would.
                HostileStream saved;
                if (p.comp->vtbl->getState(p.comp, saved.Stream()) != kResultOk) break;
                std::vector<uint8_t>& bytes = saved.Bytes();
                const uint8_t b = in.Byte();
                const double oversampling = (b & 1) ? 1.0 : 0.0, power = (b & 2) ? 1.0 : 0.0;
                if (bytes.size() >= 12 + 8 * 27) {
                    std::memcpy(bytes.data() + 12 + 8 * 24, &oversampling, 8);
                    std::memcpy(bytes.data() + 12 + 8 * 14, &power, 8);
                }
                HostileStream load(bytes);
                p.comp->vtbl->setState(p.comp, load.Stream());
                break;
            }
        }
    }
    return 0;
}

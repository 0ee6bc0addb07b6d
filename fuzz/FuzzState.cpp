// Fuzz target: the component and controller state readers, fed through misbehaving streams.
//
// Input: two mode bytes that pick the stream's faults, a byte for its read size and one for the
// call after which it fails, then either raw state bytes or (mode bit 7) edits of a valid state:
// NaN, infinities, denormals and any bits in any field, the state cut short or made longer.
// Whatever the bytes, the plug-in must keep every value in range, save a state that reads back
// the same, and process finite audio into finite audio.
#include "fuzz/FuzzSupport.h"

#include <cmath>

using namespace duvant::fuzz;

namespace {

constexpr int kParams = 27;
constexpr size_t kStateSize = 12 + 8 * kParams + 4;

std::vector<uint8_t> SaveState(PluginUnderTest& p) {
    HostileStream s;
    if (p.comp->vtbl->getState(p.comp, s.Stream()) != kResultOk) Fail("getState into a good stream");
    return s.Bytes();
}

const std::vector<uint8_t>& FreshState() {
    static const std::vector<uint8_t> state = [] {
        PluginUnderTest p;
        return SaveState(p);
    }();
    return state;
}

void PutBytes(std::vector<uint8_t>& v, size_t at, const void* src, size_t n) {
    if (at + n <= v.size()) std::memcpy(v.data() + at, src, n);
}

// A valid state with fields overwritten, then cut or extended.
std::vector<uint8_t> EditedState(FuzzReader& in) {
    std::vector<uint8_t> state = FreshState();
    const int edits = in.Byte() % 16;
    for (int e = 0; e < edits; ++e) {
        const uint8_t field = in.Byte() % 32;
        if (field < kParams) {
            const double v = in.Value();
            PutBytes(state, 12 + 8 * static_cast<size_t>(field), &v, 8);
        } else if (field < 29) {
            const int32_t v = static_cast<int32_t>(in.U32());  // editor width or height
            PutBytes(state, 4 * static_cast<size_t>(field - kParams), &v, 4);
        } else if (field == 29) {
            const float v = static_cast<float>(in.Value());  // editor scale
            PutBytes(state, 8, &v, 4);
        } else {
            const int32_t v = static_cast<int32_t>(in.U32());  // bypass flag
            PutBytes(state, kStateSize - 4, &v, 4);
        }
    }
    const uint8_t cut = in.Byte();
    if (cut & 0x80) state.resize(std::min<size_t>(state.size(), (cut & 0x7F) * 2u));
    if (cut & 0x40) {
        uint8_t extra[64];
        const size_t n = in.Bytes(extra, sizeof extra);
        state.insert(state.end(), extra, extra + n);
    }
    return state;
}

double PlainAt(const std::vector<uint8_t>& state, int index) {
    double v = 0.0;
    std::memcpy(&v, state.data() + 12 + 8 * index, 8);
    return v;
}

// Instances live across runs, as in a host, and start each run from the fresh state: making
// a new one costs more than the run itself.
struct Instances {
    PluginUnderTest tested;
    PluginUnderTest again;
    Instances() {
        ProcessSetup setup{kRealtime, kSample64, 64, 48000.0};
        if (tested.proc->vtbl->setupProcessing(tested.proc, &setup) != kResultOk) Fail("setupProcessing");
        tested.comp->vtbl->setActive(tested.comp, 1);
        tested.proc->vtbl->setProcessing(tested.proc, 1);
    }
};

void Restore(PluginUnderTest& p, const std::vector<uint8_t>& state) {
    HostileStream s(state);
    if (p.comp->vtbl->setState(p.comp, s.Stream()) != kResultOk) Fail("setState of a good state");
}

void ProcessFinite(PluginUnderTest& p) {
    double left[64], right[64], outL[64], outR[64];
    for (int i = 0; i < 64; ++i) {
        left[i] = 0.8 * std::sin(0.05 * i);
        right[i] = -left[i];
    }
    double* in[2] = {left, right};
    double* out[2] = {outL, outR};
    AudioBusBuffers inBus{}, outBus{};
    inBus.numChannels = 2;
    inBus.channelBuffers64 = in;
    outBus.numChannels = 2;
    outBus.channelBuffers64 = out;
    ProcessData data{};
    data.symbolicSampleSize = kSample64;
    data.numSamples = 64;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &inBus;
    data.outputs = &outBus;
    for (int block = 0; block < 4; ++block) {
        if (p.proc->vtbl->process(p.proc, &data) != kResultOk) Fail("process");
        for (int i = 0; i < 64; ++i) DUVANT_FUZZ_CHECK(std::isfinite(outL[i]) && std::isfinite(outR[i]));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzReader in(data, size);
    const uint8_t mode = in.Byte();
    const uint8_t mode2 = in.Byte();
    const uint8_t piece = in.Byte();
    const uint8_t calls = in.Byte();
    std::vector<uint8_t> payload;
    if (mode & 0x80) {
        payload = EditedState(in);
    } else {
        payload.resize(in.Left());
        in.Bytes(payload.data(), payload.size());
    }

    HostileStream stream(payload);
    stream.maxPerCall = (mode & 1) ? 1 + piece % 64 : 0;
    stream.shortIsFalse = (mode & 2) != 0;
    stream.failAfterCalls = (mode & 4) ? calls % 8 : -1;
    stream.endless = (mode & 8) != 0 && (mode2 & 0xC0) == 0xC0;  // rare: each such run reads 64 KiB
    stream.reportTooMany = (mode & 0x30) == 0x10;
    stream.reportNegative = (mode & 0x30) == 0x20;
    stream.nullResults = (mode & 0x30) == 0x30;
    stream.tellFails = (mode2 & 1) != 0;
    if (mode2 & 2) stream.tellLie = (mode2 & 4) ? std::numeric_limits<int64>::max() - piece : -1 - piece;
    stream.seekFails = (mode2 & 8) != 0;

    static Instances* instances = new Instances;
    PluginUnderTest& p = instances->tested;
    Restore(p, FreshState());
    p.proc->vtbl->setProcessing(p.proc, 0);  // clears the signal path's memory
    p.proc->vtbl->setProcessing(p.proc, 1);
    // Hosts hand the same bytes to the component, then to the controller, then its own state.
    switch ((mode2 >> 4) & 3) {
        case 0: p.comp->vtbl->setState(p.comp, stream.Stream()); break;
        case 1: p.ctrl->vtbl->setComponentState(p.ctrl, stream.Stream()); break;
        case 2: p.ctrl->vtbl->setState(p.ctrl, stream.Stream()); break;
        default:
            p.comp->vtbl->setState(p.comp, stream.Stream());
            p.ctrl->vtbl->setComponentState(p.ctrl, stream.Stream());
            p.ctrl->vtbl->setState(p.ctrl, stream.Stream());
            break;
    }

    // Every value in range; the saved state reads back bit for bit into a new instance.
    for (ParamID id = 0; id < kParams; ++id) {
        const double n = p.ctrl->vtbl->getParamNormalized(p.ctrl, id);
        DUVANT_FUZZ_CHECK(n >= 0.0 && n <= 1.0);
    }
    const double bypass = p.ctrl->vtbl->getParamNormalized(p.ctrl, 0x10000);
    DUVANT_FUZZ_CHECK(bypass == 0.0 || bypass == 1.0);
    const std::vector<uint8_t> saved = SaveState(p);
    DUVANT_FUZZ_CHECK(saved.size() == kStateSize);
    for (int i = 0; i < kParams; ++i) DUVANT_FUZZ_CHECK(std::isfinite(PlainAt(saved, i)));
    Restore(instances->again, FreshState());
    Restore(instances->again, saved);
    DUVANT_FUZZ_CHECK(SaveState(instances->again) == saved);

    // Saving into a stream that misbehaves the same way fails cleanly or succeeds.
    HostileStream out;
    out.maxPerCall = stream.maxPerCall;
    out.shortIsFalse = stream.shortIsFalse;
    out.failAfterCalls = stream.failAfterCalls;
    out.reportTooMany = stream.reportTooMany;
    out.reportNegative = stream.reportNegative;
    out.nullResults = stream.nullResults;
    p.comp->vtbl->getState(p.comp, out.Stream());

    ProcessFinite(p);
    return 0;
}

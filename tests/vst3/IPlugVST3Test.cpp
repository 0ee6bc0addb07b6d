// The single-component layer through the built bundle: parameters as hosts list them, bus
// arrangements, processing against RenderBlock, host queues, latency, state, bypass, and a host
// that misbehaves.
#include "framework/vst3/abi/Vst3Text.h"
#include "plugin/DUVANT.h"
#include "tests/support/Tolerance.h"
#include "tests/vst3/BundleFixture.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace duvant::test {
namespace {

constexpr ParamID kBypass = 0x10000;
constexpr double kRate = 48000.0;

std::vector<double> Noise(size_t n, unsigned seed, double level) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> d(-level, level);
    std::vector<double> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = d(rng) + 0.5 * level * std::sin(0.01 * static_cast<double>(i));
    return v;
}

String128* Text(String128& s, const char* utf8) {
    Utf8ToUtf16(utf8, s);
    return &s;
}

// Parameters

struct ParamCase {
    int32 index;
    ParamID id;
    const char* title;
    const char* units;
    int32 stepCount;
    double defaultNormalized;
    int32 flags;
};

TEST_F(BundleTest, ParametersAsHostsListThem) {
    auto inst = NewInstance();
    ASSERT_TRUE(inst);
    const auto params = inst->Parameters();
    ASSERT_EQ(params.size(), 28u);
    EXPECT_EQ(params[0].id, kBypass);
    EXPECT_EQ(Utf16FieldToUtf8(params[0].title), "Bypass");
    EXPECT_EQ(params[0].flags, kCanAutomate | kIsBypass);
    EXPECT_EQ(params[0].stepCount, 1);
    EXPECT_EQ(params[0].defaultNormalizedValue, 0.0);

    const int32 meter = kIsReadOnly | kIsHidden;
    const ParamCase cases[] = {
        {1, 0, "Threshold Int", "dB", 0, 1.0, kCanAutomate},
        {3, 2, "Ratio Int", ":1", 0, 0.2921, kCanAutomate},
        {6, 5, "Attack Int/Ext", "ms", 0, 0.3402, kCanAutomate},
        {7, 6, "Release Int", "sec", 0, 0.1233, kCanAutomate},
        {13, 12, "Mix Int", "%", 0, 1.0, kCanAutomate},
        {15, 14, "Power", "", 1, 1.0, kCanAutomate},
        {22, 21, "Opto Int/Ext", "", 1, 0.0, kCanAutomate},
        {24, 23, "HPF Int/Ext", "Hz", 0, 0.0, kCanAutomate},
        {25, 24, "Oversampling", "", 1, 0.0, kCanAutomate},
        {26, 25, "Meter Int", "", 1, 0.0, meter},
        {27, 26, "Meter Int/Ext", "", 1, 0.0, meter},
    };
    for (const ParamCase& c : cases) {
        SCOPED_TRACE(c.title);
        const ParameterInfo& p = params[static_cast<size_t>(c.index)];
        EXPECT_EQ(p.id, c.id);
        EXPECT_EQ(Utf16FieldToUtf8(p.title), c.title);
        EXPECT_EQ(Utf16FieldToUtf8(p.units), c.units);
        EXPECT_EQ(p.stepCount, c.stepCount);
        EXPECT_NEAR(p.defaultNormalizedValue, c.defaultNormalized, 5e-5);
        EXPECT_EQ(p.flags, c.flags);
        EXPECT_EQ(p.unitId, kRootUnitId);
    }
    for (int32 i = 1; i < 28; ++i) EXPECT_EQ(params[static_cast<size_t>(i)].id, static_cast<ParamID>(i - 1));
}

// What the official validator checks of every parameter: a title, at most one bypass, and
// read-only or hidden parameters that do not offer automation.
TEST_F(BundleTest, EveryParameterPassesTheValidatorsRules) {
    auto inst = NewInstance();
    ASSERT_TRUE(inst);
    const auto params = inst->Parameters();
    ASSERT_EQ(params.size(), 28u);
    int bypasses = 0;
    for (const ParameterInfo& p : params) {
        SCOPED_TRACE(testing::Message() << "id " << p.id);
        EXPECT_FALSE(Utf16FieldToUtf8(p.title).empty());
        EXPECT_FALSE(Utf16FieldToUtf8(p.shortTitle).empty());
        if (p.flags & kIsBypass) ++bypasses;
        if (p.flags & (kIsReadOnly | kIsHidden)) {
            EXPECT_EQ(p.flags & kCanAutomate, 0);
        }
        if (p.flags & kIsHidden) {
            EXPECT_NE(p.flags & kIsReadOnly, 0);
        }
        EXPECT_GE(p.defaultNormalizedValue, 0.0);
        EXPECT_LE(p.defaultNormalizedValue, 1.0);
        EXPECT_GE(p.stepCount, 0);
    }
    EXPECT_EQ(bypasses, 1);
}

TEST_F(BundleTest, ParameterConversionsGoThroughShapesAndTexts) {
    auto inst = NewInstance();
    ASSERT_TRUE(inst);
    IEditController* ec = inst->Controller();
    EXPECT_EQ(ec->vtbl->normalizedParamToPlain(ec, 22, 0.25), 65.625);  // HPF, power curve 2
    EXPECT_DIGITS(ec->vtbl->plainParamToNormalized(ec, 2, 4.0), 0.2921);
    EXPECT_EQ(ec->vtbl->normalizedParamToPlain(ec, 14, 0.6), 1.0);  // stepped: nearest step
    EXPECT_EQ(ec->vtbl->normalizedParamToPlain(ec, 0, 0.5), -5.0);

    struct TextCase {
        ParamID id;
        double normalized;
        const char* text;
    };
    const TextCase texts[] = {
        {24, 1.0, "Oversampling On"}, {24, 0.0, "Oversampling Off"}, {0, 0.5, "-5.0"},
        {12, 0.5, "50"},              {kBypass, 1.0, "On"},          {kBypass, 0.0, "Off"},
    };
    for (const TextCase& t : texts) {
        SCOPED_TRACE(t.text);
        String128 s{};
        ASSERT_EQ(ec->vtbl->getParamStringByValue(ec, t.id, t.normalized, s), kResultOk);
        EXPECT_EQ(Utf16FieldToUtf8(s), t.text);
        ParamValue back = -1.0;
        ASSERT_EQ(ec->vtbl->getParamValueByString(ec, t.id, s, &back), kResultOk);
        EXPECT_EQ(back, t.normalized);
    }
    String128 s{};
    const double releaseDefault = ec->vtbl->plainParamToNormalized(ec, 6, 0.1);
    ASSERT_EQ(ec->vtbl->getParamStringByValue(ec, 6, releaseDefault, s), kResultOk);
    EXPECT_EQ(Utf16FieldToUtf8(s), "0.10");
    ParamValue v = 0.0;
    EXPECT_EQ(ec->vtbl->getParamValueByString(ec, 0, *Text(s, "loud"), &v), kResultFalse);

    // The controller's view follows setParamNormalized; the bypass too.
    ASSERT_EQ(ec->vtbl->setParamNormalized(ec, 0, 0.5), kResultOk);
    EXPECT_EQ(ec->vtbl->getParamNormalized(ec, 0), 0.5);
    ASSERT_EQ(ec->vtbl->setParamNormalized(ec, kBypass, 1.0), kResultOk);
    EXPECT_EQ(ec->vtbl->getParamNormalized(ec, kBypass), 1.0);
}

// Buses

TEST_F(BundleTest, BusesComeFromTheChannelLayouts) {
    auto inst = NewInstance();
    ASSERT_TRUE(inst);
    const auto in = inst->Buses(kInput);
    const auto out = inst->Buses(kOutput);
    ASSERT_EQ(in.size(), 2u);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(in[0].info.busType, kMain);
    EXPECT_EQ(in[0].info.flags, static_cast<uint32>(kDefaultActive));
    EXPECT_EQ(in[0].info.channelCount, 2);
    EXPECT_EQ(in[1].info.busType, kAux);
    EXPECT_EQ(in[1].info.flags, 0u);  // the side-chain starts inactive
    EXPECT_EQ(Utf16FieldToUtf8(in[1].info.name), "Sidechain");
    EXPECT_EQ(out[0].info.channelCount, 2);
    EXPECT_EQ(inst->Component()->vtbl->getBusCount(inst->Component(), kEvent, kInput), 0);

    struct ArrCase {
        const char* what;
        std::vector<SpeakerArrangement> in, out;
        bool accepted;
    };
    constexpr SpeakerArrangement M = kArrMono, S = kArrStereo;
    const ArrCase cases[] = {
        {"1-1", {M}, {M}, true},
        {"2-2", {S}, {S}, true},
        {"1.1-1", {M, M}, {M}, true},
        {"1.2-1", {M, S}, {M}, true},
        {"1.2-2", {M, S}, {S}, true},
        {"2.1-1", {S, M}, {M}, true},
        {"2.1-2", {S, M}, {S}, true},
        {"2.2-2", {S, S}, {S}, true},
        {"2 with empty side-chain", {S, kArrEmpty}, {S}, true},
        {"1-2", {M}, {S}, false},
        {"2-1", {S}, {M}, false},
        {"1.1-2", {M, M}, {S}, false},
        {"2.2-1", {S, S}, {M}, false},
        {"centre speaker as mono", {1u << 2}, {1u << 2}, false},
        {"5.1", {0x3F}, {0x3F}, false},
        {"two outputs", {S}, {S, S}, false},
        {"three inputs", {S, S, S}, {S}, false},
    };
    SpeakerArrangement lastIn = S, lastOut = S;
    for (const ArrCase& c : cases) {
        SCOPED_TRACE(c.what);
        const tresult r = inst->SetArrangements(c.in, c.out);
        EXPECT_EQ(r, c.accepted ? kResultTrue : kResultFalse);
        if (c.accepted) {
            lastIn = c.in[0];
            lastOut = c.out[0];
        }
        // A refusal keeps the last accepted arrangement, which the host then reads back.
        EXPECT_EQ(inst->Arrangement(kInput, 0), lastIn);
        EXPECT_EQ(inst->Arrangement(kOutput, 0), lastOut);
        EXPECT_EQ(inst->Buses(kOutput)[0].info.channelCount, std::popcount(lastOut));
    }

    ASSERT_EQ(inst->Start(kSample32, 128, kRate), kResultOk);
    EXPECT_EQ(inst->SetArrangements({M}, {M}), kResultFalse);  // not while active
}

// Processing against RenderBlock

struct Block {
    int32 frames;
    std::vector<std::pair<ParamID, std::vector<double>>> changes;  // points at offsets 0, 1, ...
    bool restartBefore = false;                                       // setProcessing off, set-up again
    bool pauseBefore = false;                                         // setProcessing off and on only
};

// One plan of blocks with changes, a stop/start, a block longer than announced and Power off.
std::vector<Block> Plan() {
    return {
        {256, {{16, {1.0}}, {0, {0.9, 0.5, 0.2}}, {20, {1.0}}, {15, {1.0}}, {1, {0.3}}, {12345, {0.5}}}},
        {100, {{2, {0.6}}, {6, {0.05}}}},
        {0, {{24, {1.0}}}},
        {256, {}},
        {600, {{12, {0.5}}}, true},
        {37, {{14, {0.0}}}},
        {256, {{14, {1.0}}, {19, {1.0}}}},
        {200, {}, false, true},
    };
}

struct LayoutCase {
    const char* what;
    int mainCh, sideCh, outCh;
    int32 sampleSize;
};

template <class Sample>
void ExpectEqualToRenderBlock(BundleTest& t, const LayoutCase& c) {
    constexpr int32 kMaxBlock = 256;
    auto inst = t.NewInstance();
    ASSERT_TRUE(inst);
    auto arr = [](int ch) { return ch == 1 ? kArrMono : kArrStereo; };
    std::vector<SpeakerArrangement> ins{arr(c.mainCh)};
    if (c.sideCh > 0) ins.push_back(arr(c.sideCh));
    ASSERT_EQ(inst->SetArrangements(ins, {arr(c.outCh)}), kResultTrue);
    if (c.sideCh > 0) {
        ASSERT_EQ(inst->ActivateBus(kInput, 1, true), kResultOk);
    }
    ASSERT_EQ(inst->Start(c.sampleSize, kMaxBlock, kRate, kRealtime), kResultOk);

    DUVANT ref{InstanceInfo{}};
    ref.NotifyAllParamsChanged(kReset);
    ref.SetConnectedChannels(c.sideCh > 0 ? 2 + c.sideCh : c.mainCh, c.outCh);
    ref.SetupProcessing(kRate, kMaxBlock);

    const size_t total = 2048;
    std::vector<std::vector<double>> src = {Noise(total, 1, 0.8), Noise(total, 2, 0.6), Noise(total, 3, 0.9),
                                            Noise(total, 4, 0.3)};
    // The samples the plug-in really receives: float inputs are what the reference reads too.
    for (auto& ch : src)
        for (double& v : ch) v = static_cast<double>(static_cast<Sample>(v));
    std::vector<double> zeros(total, 0.0), discard(total, 0.0);

    size_t at = 0;
    for (const Block& b : Plan()) {
        SCOPED_TRACE(testing::Message() << "block at frame " << at << " of " << b.frames);
        if (b.restartBefore) {
            inst->Stop();
            ASSERT_EQ(inst->Start(c.sampleSize, kMaxBlock, kRate, kRealtime), kResultOk);
            ref.ResetDsp();
            ref.SetupProcessing(kRate, kMaxBlock);
        }
        if (b.pauseBefore) {
            IAudioProcessor* ap = inst->Processor();
            ASSERT_EQ(ap->vtbl->setProcessing(ap, 0), kResultOk);
            ASSERT_EQ(ap->vtbl->setProcessing(ap, 1), kResultOk);
            ref.ResetDsp();
        }
        for (const auto& [id, points] : b.changes) {
            for (size_t p = 0; p < points.size(); ++p) inst->QueueChange(id, points[p], static_cast<int32>(p));
            if (id < 27) ref.SetParameterNormalized(static_cast<int>(id), points.back(), kHost);
        }
        // Host side.
        std::vector<std::vector<Sample>> hostIn(4, std::vector<Sample>(static_cast<size_t>(b.frames)));
        std::vector<std::vector<Sample>> hostOut(2, std::vector<Sample>(static_cast<size_t>(b.frames), Sample(7)));
        for (size_t ch = 0; ch < 4; ++ch)
            for (int32 i = 0; i < b.frames; ++i) hostIn[ch][static_cast<size_t>(i)] = static_cast<Sample>(src[ch][at + static_cast<size_t>(i)]);
        std::vector<std::vector<Sample*>> ins(c.sideCh > 0 ? 2 : 1), outs(1);
        for (int ch = 0; ch < c.mainCh; ++ch) ins[0].push_back(hostIn[static_cast<size_t>(ch)].data());
        for (int ch = 0; ch < c.sideCh; ++ch) ins[1].push_back(hostIn[static_cast<size_t>(2 + ch)].data());
        for (int ch = 0; ch < c.outCh; ++ch) outs[0].push_back(hostOut[static_cast<size_t>(ch)].data());
        ASSERT_EQ(inst->Process(b.frames, ins, outs), kResultOk);

        // Reference: four inputs (missing ones zero), two outputs, in pieces of the set-up size.
        std::vector<std::vector<double>> refOut(2, std::vector<double>(static_cast<size_t>(b.frames)));
        int32 done = 0;
        do {
            const int32 n = std::min(kMaxBlock, b.frames - done);
            const size_t from = at + static_cast<size_t>(done);
            double* in4[4] = {src[0].data() + from, c.mainCh > 1 ? src[1].data() + from : zeros.data(),
                              c.sideCh > 0 ? src[2].data() + from : zeros.data(),
                              c.sideCh > 1 ? src[3].data() + from : zeros.data()};
            double* out2[2] = {refOut[0].data() + done, c.outCh > 1 ? refOut[1].data() + done : discard.data()};
            ref.RenderBlock(in4, out2, n);
            done += n;
        } while (done < b.frames);

        using Bits = std::conditional_t<sizeof(Sample) == 4, uint32_t, uint64_t>;
        for (int ch = 0; ch < c.outCh; ++ch) {
            for (int32 i = 0; i < b.frames; ++i) {
                const auto expected = static_cast<Sample>(refOut[static_cast<size_t>(ch)][static_cast<size_t>(i)]);
                const Sample actual = hostOut[static_cast<size_t>(ch)][static_cast<size_t>(i)];
                ASSERT_EQ(std::bit_cast<Bits>(actual), std::bit_cast<Bits>(expected))
                    << "channel " << ch << " frame " << i;
            }
        }
        at += static_cast<size_t>(b.frames);
    }
    EXPECT_EQ(inst->Latency(), 64u);  // oversampling went on in the 0-frame block
}

TEST_F(BundleTest, ProcessingEqualsRenderBlockInBothSampleSizes) {
    const LayoutCase cases[] = {
        {"2.2-2, 32-bit", 2, 2, 2, kSample32}, {"2.2-2, 64-bit", 2, 2, 2, kSample64},
        {"1-1, 32-bit", 1, 0, 1, kSample32},   {"1.2-2, 64-bit", 1, 2, 2, kSample64},
        {"2.1-1, 32-bit", 2, 1, 1, kSample32},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.sampleSize == kSample32) {
            ExpectEqualToRenderBlock<float>(*this, c);
        } else {
            ExpectEqualToRenderBlock<double>(*this, c);
        }
        if (HasFatalFailure()) return;
    }
}

// Latency and the restart request

// One thread is UI and audio thread here. On Windows the restart waits for the host's message
// loop; elsewhere, with no run loop lent, it follows the block.
TEST_F(BundleTest, OversamplingReportsLatencyAndAsksForARestart) {
    auto inst = NewInstance();
    ASSERT_TRUE(inst);
    ASSERT_EQ(inst->Start(kSample64, 128, kRate, kRealtime), kResultOk);
    std::vector<double> buf(128, 0.1);
    auto run = [&] {
        const tresult r = inst->Process(128, Buses64{{buf.data(), buf.data()}}, Buses64{{buf.data(), buf.data()}});
        DispatchWaitingMessages();
        return r;
    };
    EXPECT_EQ(inst->Latency(), 0u);

    inst->QueueChange(24, 1.0);
    ASSERT_EQ(run(), kResultOk);
    EXPECT_EQ(inst->Latency(), 64u);
    EXPECT_EQ(inst->Handler().RestartFlags(), kLatencyChanged);
    EXPECT_EQ(inst->Handler().RestartCount(), 1);
    ASSERT_EQ(run(), kResultOk);
    EXPECT_EQ(inst->Handler().RestartCount(), 1);  // once per change

    inst->QueueChange(14, 0.0);  // Power off: no latency
    ASSERT_EQ(run(), kResultOk);
    EXPECT_EQ(inst->Latency(), 0u);
    EXPECT_EQ(inst->Handler().RestartCount(), 2);

    // The host re-activates and reads the latency again, as after any restart.
    inst->QueueChange(14, 1.0);
    ASSERT_EQ(run(), kResultOk);
    inst->Stop();
    ASSERT_EQ(inst->Start(kSample64, 128, kRate, kRealtime), kResultOk);
    EXPECT_EQ(inst->Latency(), 64u);
}

TEST_F(BundleTest, WithTheHostsRunLoopTheRestartComesFromItsTimer) {
    HostRunLoop loop;
    HostApplication context;
    context.SetRunLoop(&loop);
    IPluginFactory* f3 = module->Factory3();
    ASSERT_EQ(f3->vtbl->setHostContext(f3, context.Context()), kResultOk);
    {
        auto inst = NewInstance();
        ASSERT_TRUE(inst);
        EXPECT_EQ(loop.TimerCount(), 1u);
        ASSERT_EQ(inst->Start(kSample64, 128, kRate, kRealtime), kResultOk);
        std::vector<double> buf(128, 0.1);
        inst->QueueChange(24, 1.0);
        ASSERT_EQ(inst->Process(128, Buses64{{buf.data(), buf.data()}}, Buses64{{buf.data(), buf.data()}}), kResultOk);
        EXPECT_EQ(inst->Latency(), 64u);
        EXPECT_EQ(inst->Handler().RestartCount(), 0);  // not from the audio thread
        loop.Tick();
        EXPECT_EQ(inst->Handler().RestartFlags(), kLatencyChanged);
        EXPECT_EQ(inst->Handler().RestartCount(), 1);
        loop.Tick();
        EXPECT_EQ(inst->Handler().RestartCount(), 1);
    }
    EXPECT_EQ(loop.TimerCount(), 0u);  // unregistered at terminate
    ASSERT_EQ(f3->vtbl->setHostContext(f3, nullptr), kResultOk);
}

// State

std::vector<uint8_t> StateOf(Vst3Instance& inst) {
    std::vector<uint8_t> bytes;
    EXPECT_EQ(inst.SaveState(bytes), kResultOk);
    return bytes;
}

double PlainAt(const std::vector<uint8_t>& state, int index) {
    double v = 0.0;
    std::memcpy(&v, state.data() + 12 + 8 * index, 8);  // little-endian machines only
    return v;
}

TEST_F(BundleTest, StateIsThePluginBytesAndTheBypassFlag) {
    auto inst = NewInstance();
    ASSERT_TRUE(inst);
    const auto fresh = StateOf(*inst);
    ASSERT_EQ(fresh.size(), 232u);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(fresh[static_cast<size_t>(i)], 0) << i;  // editor never opened
    EXPECT_EQ(PlainAt(fresh, 0), 10.0);
    EXPECT_EQ(PlainAt(fresh, 14), 1.0);
    EXPECT_EQ(std::vector<uint8_t>(fresh.end() - 4, fresh.end()), (std::vector<uint8_t>{0, 0, 0, 0}));

    ASSERT_EQ(inst->Start(kSample32, 64, kRate), kResultOk);
    inst->QueueChange(kBypass, 1.0);
    inst->QueueChange(2, 0.75);
    inst->QueueChange(17, 1.0);
    ASSERT_EQ(inst->Process(0, Buses32{}, Buses32{}), kResultOk);
    const auto saved = StateOf(*inst);
    ASSERT_EQ(saved.size(), 232u);
    EXPECT_EQ(std::vector<uint8_t>(saved.end() - 4, saved.end()), (std::vector<uint8_t>{1, 0, 0, 0}));

    // Round trip into another instance, read back in awkward pieces.
    auto other = NewInstance();
    ASSERT_TRUE(other);
    MemoryStream s(saved);
    s.maxBytesPerRead = 7;
    ASSERT_EQ(other->Component()->vtbl->setState(other->Component(), s.Stream()), kResultOk);
    EXPECT_EQ(s.Position(), 232);
    EXPECT_EQ(StateOf(*other), saved);
    IEditController* ec = other->Controller();
    EXPECT_EQ(ec->vtbl->getParamNormalized(ec, kBypass), 1.0);
    EXPECT_EQ(ec->vtbl->getParamNormalized(ec, 17), 1.0);

    // A host may keep the state inside a larger stream: read from where it stands, and left
    // just after the 232 bytes.
    // Filled in place: GCC 12 sees a false array-bounds fault in vector::insert here.
    std::vector<uint8_t> packed(3 + saved.size() + 2, 7);
    std::fill_n(packed.begin(), 3, 9);
    std::copy(saved.begin(), saved.end(), packed.begin() + 3);
    MemoryStream inside(packed);
    inside.Stream()->vtbl->seek(inside.Stream(), 3, kIBSeekSet, nullptr);
    auto third = NewInstance();
    ASSERT_TRUE(third);
    ASSERT_EQ(third->Component()->vtbl->setState(third->Component(), inside.Stream()), kResultOk);
    EXPECT_EQ(inside.Position(), 3 + 232);
    EXPECT_EQ(StateOf(*third), saved);

    // The controller's own state calls change nothing.
    MemoryStream junk(std::vector<uint8_t>(40, 0xFF));
    EXPECT_EQ(ec->vtbl->setState(ec, junk.Stream()), kResultOk);
    MemoryStream empty;
    EXPECT_EQ(ec->vtbl->getState(ec, empty.Stream()), kResultOk);
    EXPECT_TRUE(empty.Bytes().empty());
    EXPECT_EQ(StateOf(*other), saved);
}

// Some hosts' streams answer a read that ends early, or the one that reaches the end, with
// kResultFalse and still deliver its bytes: those bytes are part of the state.
TEST_F(BundleTest, StateKeepsBytesFromReadsThatSayFalse) {
    auto source = NewInstance();
    ASSERT_TRUE(source);
    ASSERT_EQ(source->Start(kSample32, 64, kRate), kResultOk);
    source->QueueChange(kBypass, 1.0);
    source->QueueChange(2, 0.75);
    ASSERT_EQ(source->Process(0, Buses32{}, Buses32{}), kResultOk);
    const auto saved = StateOf(*source);
    for (int32 piece : {0, 100}) {
        SCOPED_TRACE(testing::Message() << "at most " << piece << " bytes a read");
        auto inst = NewInstance();
        ASSERT_TRUE(inst);
        MemoryStream s(saved);
        s.shortReadIsFalse = true;
        s.maxBytesPerRead = piece;
        EXPECT_EQ(inst->Component()->vtbl->setState(inst->Component(), s.Stream()), kResultOk);
        EXPECT_EQ(StateOf(*inst), saved);
    }
}

TEST_F(BundleTest, ShortOrBrokenStreamsFailCleanly) {
    auto source = NewInstance();
    ASSERT_TRUE(source);
    ASSERT_EQ(source->Start(kSample32, 64, kRate), kResultOk);
    for (ParamID id = 0; id < 14; ++id) source->QueueChange(id, 0.25);
    source->QueueChange(18, 1.0);
    ASSERT_EQ(source->Process(0, Buses32{}, Buses32{}), kResultOk);
    const auto full = StateOf(*source);

    struct Case {
        const char* what;
        size_t bytes;
        tresult result;
        int restoredUpTo;  // parameters 0..restoredUpTo-1 take the stored values
    };
    const Case cases[] = {
        {"empty", 0, kResultFalse, 0},
        {"editor state only", 12, kResultFalse, 0},
        {"ends inside Power", 124, kResultFalse, 14},
        {"no bypass flag", 228, kResultFalse, 27},
        {"complete", 232, kResultOk, 27},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto inst = NewInstance();
        ASSERT_TRUE(inst);
        const auto before = StateOf(*inst);
        MemoryStream s(std::vector<uint8_t>(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(c.bytes)));
        EXPECT_EQ(inst->Component()->vtbl->setState(inst->Component(), s.Stream()), c.result);
        const auto after = StateOf(*inst);
        for (int i = 0; i < 27; ++i) {
            const double expected = i < c.restoredUpTo ? PlainAt(full, i)
                                    : i == c.restoredUpTo && c.bytes >= 12 ? 0.0  // where the data ended
                                                                          : PlainAt(before, i);
            EXPECT_EQ(PlainAt(after, i), expected) << "parameter " << i;
        }
    }

    auto inst = NewInstance();
    ASSERT_TRUE(inst);
    MemoryStream refusing(full);
    refusing.failReads = true;
    EXPECT_EQ(inst->Component()->vtbl->setState(inst->Component(), refusing.Stream()), kResultFalse);
    MemoryStream full2;
    full2.failWrites = true;
    EXPECT_EQ(inst->Component()->vtbl->getState(inst->Component(), full2.Stream()), kResultFalse);
    EXPECT_EQ(inst->Component()->vtbl->setState(inst->Component(), nullptr), kInvalidArgument);
    EXPECT_EQ(inst->Component()->vtbl->getState(inst->Component(), nullptr), kInvalidArgument);
}

// The meters are outputs: a host that writes them anyway changes neither the sound, nor the
// value hosts read back, nor the state.
TEST_F(BundleTest, HostWritesToTheMetersChangeNothing) {
    auto quiet = NewInstance();
    auto poked = NewInstance();
    ASSERT_TRUE(quiet && poked);
    IEditController* ec = poked->Controller();
    EXPECT_EQ(ec->vtbl->setParamNormalized(ec, 25, 0.75), kResultFalse);
    EXPECT_EQ(ec->vtbl->setParamNormalized(ec, 26, 1.0), kResultFalse);

    const std::vector<double> in = Noise(512, 7, 0.5);
    std::vector<float> inF(in.begin(), in.end());
    std::vector<float> outQuiet(512), outPoked(512);
    for (Vst3Instance* inst : {quiet.get(), poked.get()}) {
        ASSERT_EQ(inst->Start(kSample32, 128, kRate), kResultOk);
        inst->QueueChange(16, 1.0);  // VCA Internal on, so the meters move
        inst->QueueChange(0, 0.2);
    }
    for (int block = 0; block < 4; ++block) {
        const int32 at = block * 128;
        poked->QueueChange(25, block % 2 ? 1.0 : 0.3, 5);
        poked->QueueChange(26, 0.9, 127);
        float* q = inF.data() + at;
        ASSERT_EQ(quiet->Process(128, Buses32{{q, q}}, Buses32{{outQuiet.data() + at, outQuiet.data() + at}}), kResultOk);
        ASSERT_EQ(poked->Process(128, Buses32{{q, q}}, Buses32{{outPoked.data() + at, outPoked.data() + at}}), kResultOk);
    }
    EXPECT_EQ(outPoked, outQuiet);
    EXPECT_EQ(ec->vtbl->getParamNormalized(ec, 25), 0.0);
    EXPECT_EQ(ec->vtbl->getParamNormalized(ec, 26), 0.0);
    const auto state = StateOf(*poked);
    EXPECT_EQ(PlainAt(state, 25), 0.0);
    EXPECT_EQ(PlainAt(state, 26), 0.0);
    EXPECT_EQ(StateOf(*quiet), state);
}

// Bypass

TEST_F(BundleTest, BypassPassesTheInputDelayedByTheLatency) {
    struct Case {
        const char* what;
        bool oversampling;
        size_t delay;
    };
    for (const Case& c : {Case{"no latency", false, 0}, Case{"oversampling", true, 64}}) {
        SCOPED_TRACE(c.what);
        auto inst = NewInstance();
        ASSERT_TRUE(inst);
        ASSERT_EQ(inst->Start(kSample64, 256, kRate), kResultOk);
        const size_t total = 4096;
        const auto in = Noise(total, 9, 0.9);
        std::vector<double> out(total);
        inst->QueueChange(16, 1.0);  // the compressor would change the signal
        inst->QueueChange(0, 0.0);
        if (c.oversampling) inst->QueueChange(24, 1.0);
        inst->QueueChange(kBypass, 1.0);
        for (size_t at = 0; at < total; at += 256) {
            std::vector<double> left(in.begin() + static_cast<std::ptrdiff_t>(at),
                                     in.begin() + static_cast<std::ptrdiff_t>(at + 256));
            // In place, as many hosts do.
            ASSERT_EQ(inst->Process(256, Buses64{{left.data(), left.data()}}, Buses64{{left.data(), left.data()}}), kResultOk);
            std::copy(left.begin(), left.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
        }
        EXPECT_EQ(inst->Latency(), c.delay);
        // After the 10 ms crossfade the output is the input, delayed, bit for bit.
        for (size_t i = 1024; i < total; ++i) ASSERT_EQ(out[i], in[i - c.delay]) << "frame " << i;
    }
}

// A host that misbehaves gets an error code, never a crash.

TEST_F(BundleTest, MisbehavingHostGetsErrorCodes) {
    auto inst = NewInstance();
    ASSERT_TRUE(inst);
    IAudioProcessor* ap = inst->Processor();
    IComponent* comp = inst->Component();
    IEditController* ec = inst->Controller();

    ProcessData data{};
    data.numSamples = 64;
    data.symbolicSampleSize = kSample32;
    EXPECT_EQ(ap->vtbl->process(ap, &data), kNotInitialized);  // before set-up
    EXPECT_EQ(ap->vtbl->process(ap, nullptr), kInvalidArgument);
    EXPECT_EQ(ap->vtbl->setProcessing(ap, 1), kNotInitialized);

    const ProcessSetup badSetups[] = {
        {kRealtime, kSample32, 512, 0.0},
        {kRealtime, kSample32, 512, std::numeric_limits<double>::quiet_NaN()},
        {kRealtime, kSample32, 512, std::numeric_limits<double>::infinity()},
        {kRealtime, kSample32, 512, 1e300},  // would overflow the plug-in's sample counts
        {kRealtime, kSample32, 512, 1e12},
        {kRealtime, kSample32, 512, 1e-300},
        {kRealtime, kSample32, 512, -48000.0},
        {kRealtime, kSample32, 0, kRate},
        {kRealtime, 7, 512, kRate},
    };
    for (ProcessSetup s : badSetups) EXPECT_EQ(ap->vtbl->setupProcessing(ap, &s), kInvalidArgument);
    EXPECT_EQ(ap->vtbl->setupProcessing(ap, nullptr), kInvalidArgument);
    EXPECT_EQ(ap->vtbl->canProcessSampleSize(ap, kSample64), kResultTrue);
    EXPECT_EQ(ap->vtbl->canProcessSampleSize(ap, 2), kResultFalse);

    ASSERT_EQ(inst->Start(kSample32, 64, kRate, kRealtime), kResultOk);
    inst->QueueChange(16, 1.0);
    // No buffers at all, null pointers, too few channels, 0 frames, unknown sample size.
    data = ProcessData{};
    data.symbolicSampleSize = kSample32;
    data.numSamples = 64;
    data.numInputs = 2;
    data.numOutputs = 1;
    EXPECT_EQ(ap->vtbl->process(ap, &data), kResultOk);
    AudioBusBuffers inBus[2]{}, outBus{};
    float* nullChannels[2] = {nullptr, nullptr};
    inBus[0].numChannels = 2;
    inBus[0].channelBuffers32 = nullChannels;
    outBus.numChannels = 2;
    outBus.channelBuffers32 = nullChannels;
    data.inputs = inBus;
    data.outputs = &outBus;
    EXPECT_EQ(ap->vtbl->process(ap, &data), kResultOk);
    std::vector<float> one(64, 0.5f), result(64, 9.0f);
    float* oneChannel[1] = {one.data()};
    float* outChannel[1] = {result.data()};
    inBus[0].numChannels = 1;
    inBus[0].channelBuffers32 = oneChannel;
    outBus.numChannels = 1;
    outBus.channelBuffers32 = outChannel;
    EXPECT_EQ(ap->vtbl->process(ap, &data), kResultOk);
    EXPECT_NE(result[10], 9.0f);
    data.numSamples = 0;
    EXPECT_EQ(ap->vtbl->process(ap, &data), kResultOk);
    data.numSamples = -1;
    EXPECT_EQ(ap->vtbl->process(ap, &data), kInvalidArgument);
    data.numSamples = 64;
    data.symbolicSampleSize = 3;
    EXPECT_EQ(ap->vtbl->process(ap, &data), kInvalidArgument);

    // A block far longer than announced runs in pieces.
    std::vector<float> longIn(1000, 0.25f), longOut(1000, 9.0f);
    EXPECT_EQ(inst->Process(1000, Buses32{{longIn.data(), longIn.data()}}, Buses32{{longOut.data(), longOut.data()}}),
              kResultOk);
    EXPECT_NE(longOut[999], 9.0f);

    // Unknown ids, indexes, buses and values.
    ParameterInfo info{};
    EXPECT_EQ(ec->vtbl->getParameterInfo(ec, -1, &info), kInvalidArgument);
    EXPECT_EQ(ec->vtbl->getParameterInfo(ec, 28, &info), kInvalidArgument);
    EXPECT_EQ(ec->vtbl->getParameterInfo(ec, 0, nullptr), kInvalidArgument);
    String128 s{};
    EXPECT_EQ(ec->vtbl->getParamStringByValue(ec, 999, 0.5, s), kInvalidArgument);
    EXPECT_EQ(ec->vtbl->getParamStringByValue(ec, 0, 1.5, s), kInvalidArgument);
    EXPECT_EQ(ec->vtbl->setParamNormalized(ec, 999, 0.5), kInvalidArgument);
    EXPECT_EQ(ec->vtbl->setParamNormalized(ec, 0, std::numeric_limits<double>::quiet_NaN()), kInvalidArgument);
    EXPECT_EQ(ec->vtbl->getParamNormalized(ec, 999), 0.0);
    BusInfo bus{};
    EXPECT_EQ(comp->vtbl->getBusInfo(comp, kAudio, kInput, 2, &bus), kInvalidArgument);
    EXPECT_EQ(comp->vtbl->getBusInfo(comp, kEvent, kInput, 0, &bus), kInvalidArgument);
    EXPECT_EQ(comp->vtbl->activateBus(comp, kAudio, kOutput, 1, 1), kInvalidArgument);
    SpeakerArrangement arr = 0;
    EXPECT_EQ(ap->vtbl->getBusArrangement(ap, kOutput, 3, &arr), kInvalidArgument);
    EXPECT_EQ(ap->vtbl->setupProcessing(ap, nullptr), kInvalidArgument);
    ProcessSetup whileProcessing{kRealtime, kSample32, 64, kRate};
    EXPECT_EQ(ap->vtbl->setupProcessing(ap, &whileProcessing), kResultFalse);
}

}  // namespace
}  // namespace duvant::test

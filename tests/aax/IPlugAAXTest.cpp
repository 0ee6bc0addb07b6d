// The AAX layer: host parameters, initialisation without a parameter pass, changes on the host's
// thread, rendering (first block, block growth, side-chain, bypass, latency) and the chunk.
#include "AaxInstance.h"
#include "plugin/PluginConfig.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace duvant {
namespace {

using namespace aaxtest;

// A small plug-in that records what the layer does to it.
class RecordingPlugin final : public IPlugAPIBase {
public:
    // `paramCount` says 3 but the constructor sets up only indices 0 and 1, which lets the tests
    // check how the layer treats a declared parameter that was never set up.
    static PluginConfig Config() {
        PluginConfig c;
        c.paramCount = 3;  // the last one is never set up
        c.ioLayouts = "1-1 2-2";
        c.pluginName = "Recorder";
        c.pluginId = FourCharCode("Rec1");
        c.makerId = FourCharCode("Test");
        c.editorWidth = 300;
        c.editorHeight = 200;
        return c;
    }
    // Parameters are set up here, after the base constructor, so the layer sees them only once it
    // wraps this object.
    RecordingPlugin() : IPlugAPIBase(InstanceInfo{}, Config()) {
        GetParam(0)->SetupDouble("Gain", 0.0, -10.0, 10.0, 0.1, "dB");
        GetParam(1)->SetupInt("Switch", 0, 0, 1);
    }
    // The thread id is kept alongside the index so a test can check which thread delivered each
    // change.
    void OnParamChange(int idx) override {
        changes.push_back(idx);
        threads.push_back(std::this_thread::get_id());
    }
    void ResetDsp() override { ++resets; }
    // Doubles channels 0 and 1 so processed output is easy to tell from input. `blocks` counts
    // calls, which shows how the layer splits a long host block.
    void RenderBlock(double** in, double** out, int n) override {
        ++blocks;
        for (int i = 0; i < n; ++i) {
            out[0][i] = in[0][i] * 2.0;
            out[1][i] = in[1][i] * 2.0;
        }
    }
    std::vector<int> changes;
    std::vector<std::thread::id> threads;
    int resets = 0, blocks = 0;
};

// `plug` is kept as a raw pointer after ownership moves into the layer. It stays valid until the
// destructor's `Release`, which is the last use. The controller runs at 44100 so the sample rate
// the plug-in reports can only have come from it.
struct RecordingLayer {
    RecordingPlugin* plug = new RecordingPlugin;
    IPlugAAX* layer = new IPlugAAX(std::unique_ptr<IPlugAPIBase>(plug));
    TestController controller{44100.0};
    ~RecordingLayer() { layer->Release(); }
};

// After `Initialize` there must be no `OnParamChange`, exactly one `ResetDsp`, the controller's
// rate, three host parameters and a latency report of 0. A null controller is refused.
TEST(IPlugAAX, InitialisesWithoutAParameterPass) {
    RecordingLayer r;
    ASSERT_EQ(r.layer->Initialize(&r.controller), AAX_SUCCESS);
    EXPECT_TRUE(r.plug->changes.empty());
    EXPECT_EQ(r.plug->resets, 1);
    EXPECT_EQ(r.plug->GetSampleRate(), 44100.0);
    int32_t count = 0;
    r.layer->GetNumberOfParameters(&count);
    EXPECT_EQ(count, 3);  // Master Bypass and the two declared ones
    EXPECT_EQ(r.controller.latency.load(), 0);
    EXPECT_EQ(r.layer->Initialize(nullptr), AAX_ERROR_NULL_ARGUMENT);
}

// Host id "1" maps to plug-in index 0. The normalized 0.75 on the -10..10 range gives -10 + 0.75 ×
// 20 = 5 dB, delivered on the host's own thread.
TEST(IPlugAAX, HostChangesReachThePlugInOnTheCallingThread) {
    RecordingLayer r;
    r.layer->Initialize(&r.controller);
    std::thread::id hostThread;
    std::thread host([&] {
        hostThread = std::this_thread::get_id();
        EXPECT_EQ(r.layer->SetParameterNormalizedValue("1", 0.75), AAX_SUCCESS);
    });
    host.join();
    ASSERT_EQ(r.plug->changes, std::vector<int>{0});
    EXPECT_EQ(r.plug->threads[0], hostThread);
    EXPECT_EQ(r.plug->GetParam(0)->Value(), 5.0);

    // Id "3" would be index 2, the parameter never set up, and id "0" is below the first
    // parameter. Neither these, the null id nor the NaN value may reach the plug-in, so `changes`
    // stays at one entry.
    EXPECT_EQ(r.layer->SetParameterNormalizedValue("3", 0.5), AAX_ERROR_INVALID_PARAMETER_ID);  // never set up
    EXPECT_EQ(r.layer->SetParameterNormalizedValue("0", 0.5), AAX_ERROR_INVALID_PARAMETER_ID);
    EXPECT_EQ(r.layer->SetParameterNormalizedValue(nullptr, 0.5), AAX_ERROR_INVALID_PARAMETER_ID);
    EXPECT_EQ(r.layer->SetParameterNormalizedValue("1", std::nan("")), AAX_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(r.plug->changes.size(), 1u);
}

TEST(IPlugAAX, ResetsWhenABlockIsLongerThanAnyBefore) {
    RecordingLayer r;
    r.layer->Initialize(&r.controller);
    // Each step gives the block length, then the reset count and largest block expected after it.
    // The 512 step leaves the maximum at 1024, so the layer starts from 1024.
    struct Step {
        int frames, resetsAfter, maxBlock;
    };
    const Step kSteps[] = {{512, 1, 1024}, {1024, 1, 1024}, {1500, 2, 1500}, {1500, 2, 1500},
                           {700, 2, 1500}, {3000, 3, 3000}, {0, 3, 3000}};
    for (const Step& s : kSteps) {
        SCOPED_TRACE(s.frames);
        RenderBuffers b(2, 2, s.frames, false);
        b.Render(r.layer, AaxRenderCallback);
        EXPECT_EQ(r.plug->resets, s.resetsAfter);
        EXPECT_EQ(r.layer->GetMaxBlockSize(), s.maxBlock);
    }
    // 3000 frames ran in pieces of at most 1024; the empty block still reached the plug-in.
    EXPECT_EQ(r.plug->blocks, 1 + 1 + 2 + 2 + 1 + 3 + 1);
}

// Without `Initialize` the plug-in must not be called and the outputs must be zeros; because they
// start at -99, a zero proves the layer wrote them.
TEST(IPlugAAX, RendersSilenceBeforeInitialisation) {
    RecordingLayer r;
    RenderBuffers b(2, 2, 64, false);
    b.in[0].assign(64, 0.5f);
    b.Render(r.layer, AaxRenderCallback);
    EXPECT_EQ(r.plug->blocks, 0);
    EXPECT_EQ(b.out[0], std::vector<float>(64, 0.0f));
}

// Host index 0 is Master Bypass and indices 1..25 carry ids "1".."25" for plug-in parameters
// 0..24, which gives 26 in all; ids past "25" are not parameters.
TEST(IPlugAAX, PublishesMasterBypassThenTheDeclaredParameters) {
    AaxInstance a;
    int32_t count = 0;
    ASSERT_EQ(a.effect->GetNumberOfParameters(&count), AAX_SUCCESS);
    ASSERT_EQ(count, 26);
    char id[32], name[64], bypassId[32];
    ASSERT_EQ(a.effect->GetMasterBypassParameter(bypassId, sizeof bypassId), AAX_SUCCESS);
    ASSERT_EQ(a.effect->GetParameterIDFromIndex(0, id, sizeof id), AAX_SUCCESS);
    EXPECT_STREQ(id, bypassId);
    ASSERT_EQ(a.effect->GetParameterName(id, name, sizeof name), AAX_SUCCESS);
    EXPECT_STREQ(name, "Master Bypass");
    for (int i = 0; i < 25; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(a.effect->GetParameterIDFromIndex(i + 1, id, sizeof id), AAX_SUCCESS);
        EXPECT_EQ(std::string(id), std::to_string(i + 1));
        a.effect->GetParameterName(id, name, sizeof name);
        EXPECT_EQ(std::string(name), a.Plug().GetParam(i)->GetName());
        int32_t index = -1;
        a.effect->GetParameterIndex(id, &index);
        EXPECT_EQ(index, i + 1);
        bool automatable = false;
        a.effect->GetParameterIsAutomatable(id, &automatable);
        EXPECT_TRUE(automatable);
    }
    EXPECT_EQ(a.effect->GetParameterIDFromIndex(26, id, sizeof id), AAX_ERROR_INVALID_PARAMETER_INDEX);
    for (const char* meter : {"26", "27"}) EXPECT_EQ(a.effect->GetParameterName(meter, name, sizeof name),
                                                     AAX_ERROR_INVALID_PARAMETER_ID);

    struct Case {
        const char* id;
        int32_t steps;
        double defaultNormalized;
        double normalized;
        const char* text;
    };
    // The Threshold Int texts fix its range: "-10.0 dB" at 1/3 and "-5.0 dB" at 1/2 differ by 5 dB
    // over 1/6, so the span is 30 dB starting at -20 dB.
    const Case kCases[] = {
        {"1", 0, 1.0, 1.0 / 3.0, "-10.0 dB"},         // Threshold Int
        {"7", 0, 0.1233, 0.0, "0.05 sec"},            // Release Int, power curve 1.75
        {"13", 0, 1.0, 0.5, "50 %"},                  // Mix Int
        {"15", 2, 1.0, 0.0, "0"},                     // Power
        {"25", 2, 0.0, 1.0, "Oversampling On"},       // Oversampling
        {"24", 0, 0.0, 0.25, "66 Hz"},                // HPF Int/Ext: 65.625 Hz, shown to the step
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.id);
        int32_t steps = -1;
        a.effect->GetParameterNumberOfSteps(c.id, &steps);
        EXPECT_EQ(steps, c.steps);
        double d = -1;
        a.effect->GetParameterDefaultNormalizedValue(c.id, &d);
        EXPECT_NEAR(d, c.defaultNormalized, 5e-5);
        char text[64];
        a.effect->GetParameterValueString(c.id, c.normalized, text, sizeof text);
        EXPECT_STREQ(text, c.text);
    }
    char text[64];
    a.effect->GetParameterValueString(bypassId, 1.0, text, sizeof text);
    EXPECT_STREQ(text, "On");
    double n = -1;
    EXPECT_EQ(a.effect->GetParameterValueFromString("25", "Oversampling On", &n), AAX_SUCCESS);
    EXPECT_EQ(n, 1.0);
    EXPECT_EQ(a.effect->GetParameterValueFromString("1", "-5.0 dB", &n), AAX_SUCCESS);
    EXPECT_DOUBLE_EQ(n, 0.5);
    EXPECT_EQ(a.effect->GetParameterValueFromString("1", "loud", &n), AAX_ERROR_INVALID_ARGUMENT);
    char tiny[4];
    a.effect->GetParameterName("1", tiny, sizeof tiny);
    // A 4-byte buffer holds three characters and the terminator.
    EXPECT_STREQ(tiny, "Thr");  // cut, terminated
}

// Threshold Int at 0 is -20 dB on the host scale, yet the member reads -50: by the mapping checked
// in the restore test, (-20 + 20) / 30 × 50 - 50 = -50.
TEST(IPlugAAX, HostValuesBecomeTheMappedMembers) {
    AaxInstance a;
    a.effect->SetParameterNormalizedValue("1", 0.0);    // Threshold Int -20 dB
    a.effect->SetParameterNormalizedValue("24", 0.25);  // HPF Int/Ext
    a.effect->SetParameterNormalizedValue("15", 0.6);   // Power: stepped to 1
    a.effect->SetParameterNormalizedValue("25", 1.0);   // Oversampling
    EXPECT_EQ(a.Plug().thresholdDbInt.load(), -50.0);
    EXPECT_EQ(a.Plug().hpfHzIntExt.load(), 65.625);
    EXPECT_EQ(a.Plug().powerOn.load(), 1);
    EXPECT_EQ(a.Plug().oversamplingLatency.load(), 64);
    double n = -1;
    a.effect->GetParameterNormalizedValue("15", &n);
    EXPECT_EQ(n, 1.0);  // the host sees the stored, stepped value
    a.effect->SetParameterNormalizedValue("15", 0.4);
    a.effect->GetParameterNormalizedValue("15", &n);
    EXPECT_EQ(n, 0.0);
    EXPECT_EQ(a.Plug().powerOn.load(), 0);
    EXPECT_EQ(a.Plug().GetEditorParamValue(kPower), 0.0);
}

// Noise on the main input and a louder key on the side-chain, for each render test.
struct Signal {
    std::vector<std::vector<float>> in4;  // main left, main right, side-chain left, right
    Signal(int frames, bool stereoMain, bool sideChain, unsigned seed) {
        std::mt19937 rng(seed);
        in4.assign(4, std::vector<float>(static_cast<size_t>(frames), 0.0f));
        FillNoise(in4[0], rng, 0.5f);
        if (stereoMain) FillNoise(in4[1], rng, 0.5f);
        if (sideChain) FillNoise(in4[2], rng, 0.9f);
    }
    // Only `in4[2]` goes to the single side-chain buffer. Its pointer is reset after the
    // assignment, and `Render` refreshes it again for the returned copy.
    RenderBuffers Buffers(int nMain) const {
        const int frames = static_cast<int>(in4[0].size());
        RenderBuffers b(nMain, nMain, frames, true);
        for (int c = 0; c < nMain; ++c) b.in[static_cast<size_t>(c)] = in4[static_cast<size_t>(c)];
        b.sideChain = in4[2];
        b.info.mSideChain = b.sideChain.data();
        return b;
    }
};

// The reference receives an explicit full parameter pass while the AAX instance receives none, so
// matching output proves the constructor had already mapped every parameter. Sample 300 differing
// from its input rules out both paths merely copying the input through.
TEST(IPlugAAX, FirstBlockIsAlreadyMappedAndMatchesTheReference) {
    // No parameter reaches the plug-in before this block: the constructor's mapping must do.
    AaxInstance a;
    Reference ref;
    ref.plug.NotifyAllParamsChanged(kReset);  // the pass the VST3 layer makes
    const Signal s(512, true, false, 1);
    RenderBuffers b = s.Buffers(2);
    a.Render(b);
    const auto want = ref.Render(s.in4, 512);
    EXPECT_EQ(FirstDifference(b.out[0], want[0]), -1);
    EXPECT_EQ(FirstDifference(b.out[1], want[1]), -1);
    EXPECT_NE(b.out[0][300], s.in4[0][300]);  // processed, not the Power-off copy
}

// Settings that keep the compressors and the oversampling filters busy.
const std::pair<int, double> kBusySettings[] = {
    {kVcaInternal, 1}, {kThresholdInt, -20}, {kOptoIntExt, 1}, {kThresholdIntExt, -15},
    {kExternalSidechain, 1}, {kOversampling, 1}};

// Host-side route: each setting goes through the AAX instance's `SetPlain`.
void Compress(AaxInstance& a) {
    for (auto [idx, v] : kBusySettings) a.SetPlain(idx, v);
}
// Same settings applied directly as host changes on the reference plug-in.
void Compress(Reference& ref) {
    for (auto [idx, v] : kBusySettings) ref.plug.SetParameterValue(idx, v, kHost);
}

// `ref` gets zeros on channel 3, matching what the layer should feed. `refBothKeys` gets the key
// on both detectors; its right output must differ from the layer's, proving the difference is
// audible.
TEST(IPlugAAX, MonoSideChainArrivesOnChannelTwoOnly) {
    AaxInstance a;
    Reference ref, refBothKeys;
    Compress(a);
    Compress(ref);
    Compress(refBothKeys);
    Signal s(2048, true, true, 2);
    RenderBuffers b = s.Buffers(2);
    a.Render(b);
    const auto want = ref.Render(s.in4, 2048);
    EXPECT_EQ(FirstDifference(b.out[0], want[0]), -1);
    EXPECT_EQ(FirstDifference(b.out[1], want[1]), -1);
    // Keying the right detector too would sound different, so channel 3 really read zeros.
    Signal both = s;
    both.in4[3] = both.in4[2];
    const auto other = refBothKeys.Render(both.in4, 2048);
    EXPECT_NE(FirstDifference(b.out[1], other[1]), -1);
}

// The reference is narrowed to one connected channel to match the mono stem, and only the left
// output is compared.
TEST(IPlugAAX, MonoInstanceRendersTheLeftPath) {
    AaxInstance a(AAX_eStemFormat_Mono);
    Reference ref;
    Compress(a);
    Compress(ref);
    ref.plug.SetConnectedChannels(1, 1);
    const Signal s(700, false, true, 3);
    RenderBuffers b = s.Buffers(1);
    a.Render(b);
    const auto want = ref.Render(s.in4, 700);
    EXPECT_EQ(FirstDifference(b.out[0], want[0]), -1);
}

// `reset` is reset just before the long block, as the layer should do, while `noReset` carries
// straight on. The layer must match the first everywhere, and must first depart from the second at
// sample 4 × 256 = 1024, where the long block begins.
TEST(IPlugAAX, AGrowingBlockRestartsOversamplersAndCompressors) {
    AaxInstance a;
    Reference reset, noReset;
    Compress(a);
    Compress(reset);
    Compress(noReset);
    const Signal s(256 * 4 + 2048, true, true, 4);
    // Four blocks of 256, then one of 2048: longer than any before.
    std::vector<std::vector<float>> got(2);
    std::vector<std::vector<float>> wantReset(2), wantNoReset(2);
    int at = 0;
    for (int frames : {256, 256, 256, 256, 2048}) {
        Signal piece = s;
        // Each piece is the next `frames` samples from offset `at` on all four channels, so the
        // three renderers see one continuous signal.
        for (auto& c : piece.in4) c = std::vector<float>(c.begin() + at, c.begin() + at + frames);
        RenderBuffers b = piece.Buffers(2);
        a.Render(b);
        if (frames == 2048) reset.plug.ResetDsp();
        const auto r = reset.Render(piece.in4, frames);
        const auto n = noReset.Render(piece.in4, frames);
        for (size_t c = 0; c < 2; ++c) {
            got[c].insert(got[c].end(), b.out[c].begin(), b.out[c].end());
            wantReset[c].insert(wantReset[c].end(), r[c].begin(), r[c].end());
            wantNoReset[c].insert(wantNoReset[c].end(), n[c].begin(), n[c].end());
        }
        at += frames;
    }
    EXPECT_EQ(a.layer->GetMaxBlockSize(), 2048);
    EXPECT_EQ(FirstDifference(got[0], wantReset[0]), -1);
    EXPECT_EQ(FirstDifference(got[1], wantReset[1]), -1);
    EXPECT_EQ(FirstDifference(got[0], wantNoReset[0]), 1024);  // the reset shows from the long block on
}

// The controller sees the new latency only after a render, which shows the report comes from the
// render path rather than from `SetPlain`.
TEST(IPlugAAX, ReportsLatencyToTheController) {
    AaxInstance a;
    EXPECT_EQ(a.controller.latency.load(), 0);
    a.SetPlain(kOversampling, 1);
    RenderBuffers b(2, 2, 32, true);
    a.Render(b);
    EXPECT_EQ(a.controller.latency.load(), 64);
    a.SetPlain(kOversampling, 0);
    a.Render(b);
    EXPECT_EQ(a.controller.latency.load(), 0);
}

// With bypass on, output sample i must equal input sample i - latency (64 with oversampling, 0
// without). The first `latency` samples are not checked.
TEST(IPlugAAX, MasterBypassPassesTheInputDelayedByTheLatency) {
    for (int oversampling : {0, 1}) {
        SCOPED_TRACE(oversampling);
        AaxInstance a;
        a.SetPlain(kOversampling, oversampling);
        a.SetPlain(kVcaInternal, 1);
        RenderBuffers warm(2, 2, 16, true);
        a.Render(warm);  // the latency follows Oversampling from the first block
        char bypass[32];
        a.effect->GetMasterBypassParameter(bypass, sizeof bypass);
        ASSERT_EQ(a.effect->SetParameterNormalizedValue(bypass, 1.0), AAX_SUCCESS);
        const int latency = a.Plug().GetLatency();
        EXPECT_EQ(latency, oversampling ? 64 : 0);
        const Signal s(300, true, true, 5);
        RenderBuffers b = s.Buffers(2);
        a.Render(b);
        for (size_t c = 0; c < 2; ++c)
            for (int i = latency; i < 300; ++i)
                ASSERT_EQ(b.out[c][static_cast<size_t>(i)], s.in4[c][static_cast<size_t>(i - latency)]) << c << " " << i;
    }
}

// The chunk a host would read: size first, then the bytes.
std::vector<uint8_t> GetChunk(AAX_IEffectParameters* effect, AAX_CTypeID id, AAX_Result* result = nullptr) {
    uint32_t size = 0;
    effect->GetChunkSize(id, &size);
    std::vector<uint8_t> bytes(size);
    AAX_SPlugInChunk chunk;
    chunk.fSize = static_cast<int32_t>(size);
    chunk.fData = bytes.data();
    const AAX_Result r = effect->GetChunk(id, &chunk);
    if (result) *result = r;
    bytes.resize(static_cast<size_t>(std::max(0, chunk.fSize)));
    return bytes;
}

// `bytes` is taken by value so `fData` can point at writable storage owned by this call.
AAX_Result SetChunk(AAX_IEffectParameters* effect, AAX_CTypeID id, std::vector<uint8_t> bytes) {
    AAX_SPlugInChunk chunk;
    chunk.fSize = static_cast<int32_t>(bytes.size());
    chunk.fData = bytes.data();
    return effect->SetChunk(id, &chunk);
}

constexpr AAX_CTypeID kDvt1 = AaxFourChar("DVT1");

// The chunk is 228 bytes for this state. An unknown id reports a size of 0 and
// `AAX_ERROR_INVALID_CHUNK_ID`, both for the size query and for reading.
TEST(IPlugAAX, HasOneChunkIdentifiedByThePlugInCode) {
    AaxInstance a;
    int32_t count = 0;
    a.effect->GetNumberOfChunks(&count);
    EXPECT_EQ(count, 1);
    AAX_CTypeID id = 0;
    EXPECT_EQ(a.effect->GetChunkIDFromIndex(0, &id), AAX_SUCCESS);
    EXPECT_EQ(id, kDvt1);
    EXPECT_EQ(a.effect->GetChunkIDFromIndex(1, &id), AAX_ERROR_INVALID_CHUNK_INDEX);
    EXPECT_EQ(a.effect->GetChunkIDFromIndex(-1, &id), AAX_ERROR_INVALID_CHUNK_INDEX);

    uint32_t size = 99;
    EXPECT_EQ(a.effect->GetChunkSize(kDvt1, &size), AAX_SUCCESS);
    EXPECT_EQ(size, 228u);
    EXPECT_EQ(a.effect->GetChunkSize(AaxFourChar("DVT2"), &size), AAX_ERROR_INVALID_CHUNK_ID);
    EXPECT_EQ(size, 0u);
    AAX_Result result = AAX_SUCCESS;
    GetChunk(a.effect, AaxFourChar("Zpkw"), &result);
    EXPECT_EQ(result, AAX_ERROR_INVALID_CHUNK_ID);

    // Exactly the plug-in's state bytes, nothing before or after.
    a.SetPlain(kRatioInt, 3.14);
    a.Plug().SetSavedEditorSize(1200, 464, 1.25f);
    StateBuffer state;
    ASSERT_TRUE(a.Plug().WriteState(state));
    const std::vector<uint8_t> chunk = GetChunk(a.effect, kDvt1, &result);
    EXPECT_EQ(result, AAX_SUCCESS);
    EXPECT_EQ(chunk, std::vector<uint8_t>(state.GetData(), state.GetData() + state.Size()));

    // A host buffer too small for the chunk is refused, not overrun.
    std::vector<uint8_t> small(100, 0xAB);
    AAX_SPlugInChunk shortChunk;
    shortChunk.fSize = 100;
    shortChunk.fData = small.data();
    EXPECT_EQ(a.effect->GetChunk(kDvt1, &shortChunk), AAX_ERROR_INCORRECT_CHUNK_SIZE);
    EXPECT_EQ(small, std::vector<uint8_t>(100, 0xAB));
    EXPECT_EQ(a.effect->GetChunk(kDvt1, nullptr), AAX_ERROR_NULL_ARGUMENT);
}

// Threshold Int/Ext at -12.5 dB maps to (-12.5 + 20) / 30 × 50 - 50 = -37.5. The restored chunk
// must come back byte for byte, and the same values must be visible to the host and the editor.
TEST(IPlugAAX, RestoresAChunkIntoParametersHostValuesAndEditor) {
    AaxInstance source, target;
    source.SetPlain(kThresholdIntExt, -12.5);
    source.SetPlain(kFetInternal, 1);
    source.SetPlain(kOversampling, 1);
    const std::vector<uint8_t> chunk = GetChunk(source.effect, kDvt1);

    ASSERT_EQ(SetChunk(target.effect, kDvt1, chunk), AAX_SUCCESS);
    EXPECT_EQ(GetChunk(target.effect, kDvt1), chunk);
    EXPECT_EQ(target.Plug().thresholdDbIntExt.load(), (-12.5 + 20) / 30 * 50 - 50);
    EXPECT_EQ(target.Plug().fetInt.load(), 5);
    double n = -1;
    target.effect->GetParameterNormalizedValue("2", &n);  // Threshold Int/Ext
    EXPECT_EQ(n, target.Plug().GetParam(kThresholdIntExt)->GetNormalized());
    target.effect->GetParameterNormalizedValue("25", &n);
    EXPECT_EQ(n, 1.0);
    EXPECT_EQ(target.Plug().GetEditorParamValue(kOversampling), 1.0);

    // Another id changes nothing.
    std::vector<uint8_t> other = GetChunk(AaxInstance().effect, kDvt1);
    EXPECT_EQ(SetChunk(target.effect, AaxFourChar("DVT2"), other), AAX_ERROR_INVALID_CHUNK_ID);
    EXPECT_EQ(GetChunk(target.effect, kDvt1), chunk);
}

TEST(IPlugAAX, AShortChunkRestoresWhatItHolds) {
    // 124 bytes: parameters 0..13, Power takes 0, the rest keep their values.
    AaxInstance source, target;
    source.SetPlain(kMixInt, 40);
    target.SetPlain(kOversampling, 1);
    // The target starts with Oversampling on so the test can show that a parameter beyond the cut
    // keeps its value. Power falls inside the cut-down chunk, yet reads 0 there.
    std::vector<uint8_t> chunk = GetChunk(source.effect, kDvt1);
    chunk.resize(124);
    EXPECT_EQ(SetChunk(target.effect, kDvt1, chunk), AAX_SUCCESS);
    EXPECT_EQ(target.Plug().GetParam(kMixInt)->Value(), 40.0);
    EXPECT_EQ(target.Plug().GetParam(kPower)->Value(), 0.0);
    EXPECT_EQ(target.Plug().powerOn.load(), 0);
    EXPECT_EQ(target.Plug().GetParam(kOversampling)->Value(), 1.0);
    double n = -1;
    target.effect->GetParameterNormalizedValue("15", &n);
    EXPECT_EQ(n, 0.0);
    EXPECT_EQ(SetChunk(target.effect, kDvt1, {}), AAX_SUCCESS);  // empty: nothing read
}

// An `AddRef`/`Release` pair must leave the instance alive, and only the instance's own final
// release at scope end may bring the count back.
TEST(IPlugAAX, LastReleaseDestroysThePlugIn) {
    const int32_t before = AaxLiveObjectCount();
    {
        AaxInstance a;
        EXPECT_EQ(AaxLiveObjectCount(), before + 1);
        a.effect->AddRef();
        a.effect->Release();
        EXPECT_EQ(AaxLiveObjectCount(), before + 1);
    }
    EXPECT_EQ(AaxLiveObjectCount(), before);
}

}  // namespace
}  // namespace duvant

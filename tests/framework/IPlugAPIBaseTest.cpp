// IPlugAPIBase: construction from a config, parameter entry points, state and block adapter.
#include "framework/core/IPlugAPIBase.h"

#include "Tolerance.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace duvant {
namespace {

PluginConfig TestConfig() {
    PluginConfig c;
    c.paramCount = 3;
    c.presetCount = 1;
    c.ioLayouts = "1-1 2.2-2";
    c.pluginName = "Test";
    c.productName = "Test";
    c.makerName = "Maker";
    c.versionCode = 0x00010203;
    c.pluginId = FourCharCode("DVT1");
    c.makerId = FourCharCode("Zpkw");
    c.initialLatency = 7;
    c.editorWidth = 100;
    c.editorHeight = 50;
    c.editorMinWidth = 200;  // given the wrong way round on purpose
    c.editorMaxWidth = 50;
    c.editorMinHeight = 25;
    c.editorMaxHeight = 100;
    return c;
}

// Records what the framework calls; the block copies input 0 to output 0 scaled by the gain.
class Recorder : public IPlugAPIBase {
public:
    Recorder() : IPlugAPIBase(InstanceInfo{}, TestConfig()) {
        GetParam(0)->SetupDouble("Gain", 1.0, 0.0, 2.0, 0.1);
        GetParam(1)->SetupInt("Switch", 0, 0, 1);
    }
    void OnParamChange(int idx) override { changes.emplace_back(idx, GetParam(idx)->Value()); }
    void ResetDsp() override { ++resets; }
    void RenderBlock(double** in, double** out, int nFrames) override {
        blocks.push_back(nFrames);
        for (int i = 0; i < nFrames; ++i) {
            out[0][i] = in[0][i] * GetParam(0)->Value();
            out[1][i] = in[2][i] + in[3][i];
        }
    }

    std::vector<std::pair<int, double>> changes;
    std::vector<int> blocks;
    int resets = 0;
};

TEST(IPlugAPIBase, ConstructionKeepsTheConfiguration) {
    Recorder p;
    EXPECT_EQ(p.NParams(), 3);
    EXPECT_EQ(p.GetParam(3), nullptr);
    EXPECT_EQ(p.GetParam(-1), nullptr);
    EXPECT_EQ(p.GetParam(2)->Type(), IParam::kTypeNone);
    EXPECT_EQ(p.NPresets(), 1);
    EXPECT_EQ(p.GetPresetName(0), "empty");
    EXPECT_EQ(p.GetUniqueID(), 0x44565431);
    EXPECT_EQ(p.GetMfrID(), 0x5A706B77);
    EXPECT_EQ(p.GetPluginVersionString(), "v1.2.3");
    EXPECT_EQ(p.GetMinEditorWidth(), 50);
    EXPECT_EQ(p.GetMaxEditorWidth(), 200);
    EXPECT_EQ(p.GetMinEditorHeight(), 25);
    EXPECT_EQ(p.GetMaxEditorHeight(), 100);
    EXPECT_EQ(p.GetChannelIOConfigs().size(), 2u);
    EXPECT_EQ(p.NInChannels(), 4);
    EXPECT_EQ(p.NOutChannels(), 2);
    EXPECT_EQ(p.CountConnectedOutputs(), 2);
    EXPECT_EQ(p.GetSampleRate(), 48000.0);
    EXPECT_EQ(p.GetLatency(), 7);
    EXPECT_FALSE(p.EditorIsOpen());
    EXPECT_FALSE(p.graphicsFactory);
}

TEST(IPlugAPIBase, HostChangesStoreConstrainedValuesThenNotify) {
    Recorder p;
    p.SetParameterValue(0, 5.0);
    p.SetParameterNormalized(1, 0.7);
    p.SetParameterValue(9, 1.0);  // no such parameter: nothing happens
    const std::vector<std::pair<int, double>> expected = {{0, 2.0}, {1, 1.0}};
    EXPECT_EQ(p.changes, expected);

    p.changes.clear();
    p.NotifyAllParamsChanged(kReset);
    EXPECT_EQ(p.changes.size(), 3u);
    EXPECT_EQ(p.changes[2].first, 2);
}

TEST(IPlugAPIBase, SetupProcessingStoresThenResets) {
    Recorder p;
    p.SetupProcessing(96000.0, 64);
    EXPECT_EQ(p.GetSampleRate(), 96000.0);
    EXPECT_EQ(p.GetBlockSize(), 64);
    EXPECT_EQ(p.resets, 1);
}

TEST(IPlugAPIBase, ReportLatencyStoresAndCallsTheHook) {
    Recorder p;
    std::vector<int> heard;
    p.SetLatencyHook([&](int n) { heard.push_back(n); });
    p.ReportLatency(64);
    p.ReportLatency(0);
    EXPECT_EQ(p.GetLatency(), 0);
    EXPECT_EQ(heard, (std::vector<int>{64, 0}));
}

TEST(IPlugAPIBase, ParamsRoundTripThroughTheStateBitForBit) {
    Recorder a;
    a.SetParameterValue(0, 0.3);
    a.SetParameterValue(1, 1.0);
    a.SetParameterValue(2, 0.123456789);
    StateBuffer chunk;
    ASSERT_TRUE(a.WriteState(chunk));
    ASSERT_EQ(chunk.Size(), 24);

    Recorder b;
    EXPECT_EQ(b.ReadState(chunk, 0), 24);
    for (int i = 0; i < 3; ++i) EXPECT_SAME_BITS(b.GetParam(i)->Value(), a.GetParam(i)->Value());
    ASSERT_EQ(b.changes.size(), 3u);  // every index reported after the restore
}

TEST(IPlugAPIBase, ShortStateSetsTheCutParamToZeroAndLeavesTheRest) {
    Recorder p;
    p.SetParameterValue(1, 1.0);
    p.SetParameterValue(2, 0.5);
    p.changes.clear();
    StateBuffer chunk;
    chunk.Put<double>(1.5);
    chunk.Put<int32_t>(0);  // half a value
    EXPECT_EQ(p.UnserializeParams(chunk, 0), -1);
    EXPECT_EQ(p.GetParam(0)->Value(), 1.5);
    EXPECT_EQ(p.GetParam(1)->Value(), 0.0);
    EXPECT_EQ(p.GetParam(2)->Value(), 0.5);
    EXPECT_EQ(p.changes.size(), 3u);

    p.changes.clear();
    EXPECT_EQ(p.UnserializeParams(chunk, -1), -1);  // nothing read, all still reported
    EXPECT_EQ(p.GetParam(0)->Value(), 1.5);
    EXPECT_EQ(p.changes.size(), 3u);
}

TEST(IPlugAPIBase, EditorStateIsTheRememberedSize) {
    Recorder p;
    StateBuffer fresh;
    ASSERT_TRUE(p.WriteEditorState(fresh));
    EXPECT_EQ(std::vector<uint8_t>(fresh.GetData(), fresh.GetData() + fresh.Size()),
              std::vector<uint8_t>(12, 0));

    StateBuffer chunk;
    chunk.Put<int32_t>(998);
    chunk.Put<int32_t>(386);
    chunk.Put<float>(1.5f);
    EXPECT_EQ(p.ReadEditorState(chunk, 0), 12);
    EXPECT_EQ(p.GetSavedWidth(), 998);
    EXPECT_EQ(p.GetSavedHeight(), 386);
    EXPECT_EQ(p.GetSavedScale(), 1.5f);

    const StateBuffer cut(chunk.GetData(), 6);  // width, then half a height
    EXPECT_EQ(p.ReadEditorState(cut, 0), -1);
    EXPECT_EQ(p.GetSavedWidth(), 998);
    EXPECT_EQ(p.GetSavedHeight(), 0);
    EXPECT_EQ(p.GetSavedScale(), 0.0f);
}

TEST(IPlugAPIBase, PushedValuesWaitForTheEditorNormalised) {
    Recorder p;
    p.PushParamValueToEditor(2, 0.25, false);
    p.PushParamValueToEditor(0, 1.0, false);  // gain 0..2 -> 0.5
    p.PushParamValueToEditor(1, 0.75, true);
    p.PushParamValueToEditor(5, 1.0, false);  // ignored
    EXPECT_EQ(p.GetEditorParamValue(2), 0.25);
    EXPECT_EQ(p.GetEditorParamValue(0), 0.5);
    EXPECT_EQ(p.GetEditorParamValue(1), 0.75);
    EXPECT_EQ(p.GetEditorParamValue(5), 0.0);
}

TEST(IPlugAPIBase, ProcessBlockFillsMissingChannelsAndSplitsLongBlocks) {
    Recorder p;
    p.SetupProcessing(48000.0, 4);
    std::vector<double> in = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    std::vector<double> out(10, -1.0);
    const double* ins[] = {in.data()};
    double* outs[] = {out.data()};
    p.ProcessBlock(ins, 1, outs, 1, 10);  // mono in, mono out
    EXPECT_EQ(p.blocks, (std::vector<int>{4, 4, 2}));
    EXPECT_EQ(out, in);  // gain 1

    p.blocks.clear();
    p.ProcessBlock(ins, 1, outs, 1, 0);  // an empty block still reaches RenderBlock
    EXPECT_EQ(p.blocks, (std::vector<int>{0}));

    // side-chain present, read through channels 2 and 3; null entries read zeros
    std::vector<double> sc = {0.5, 0.5, 0.5};
    std::vector<double> l(3), r(3);
    const double* ins4[] = {in.data(), nullptr, sc.data(), sc.data()};
    double* outs2[] = {l.data(), r.data()};
    p.ProcessBlock(ins4, 4, outs2, 2, 3);
    EXPECT_EQ(r, (std::vector<double>{1, 1, 1}));
}

}  // namespace
}  // namespace duvant

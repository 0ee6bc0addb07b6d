// One DUVANT driven through both layers' state formats: the VST3 component state is the AAX
// chunk followed by the bypass flag, and either layer restores what the other saved.
#include "AaxInstance.h"
#include "framework/vst3/IPlugVST3.h"
#include "tools/vst3host/HostObjects.h"

#include <gtest/gtest.h>

namespace duvant {
namespace {

using namespace aaxtest;

constexpr AAX_CTypeID kDvt1 = AaxFourChar("DVT1");

std::vector<uint8_t> Vst3State(IPlugVST3& vst3) {
    host::MemoryStream stream;
    EXPECT_EQ(vst3.Vst3GetState(*stream.Stream()), vst3::kResultOk);
    return stream.Bytes();
}

std::vector<uint8_t> AaxChunk(IPlugAPIBase& plugin) {
    StateBuffer bytes;
    EXPECT_EQ(WriteAaxChunk(plugin, kDvt1, bytes), AAX_SUCCESS);
    return {bytes.GetData(), bytes.GetData() + bytes.Size()};
}

TEST(StateAcrossLayers, Vst3StateIsTheAaxChunkThenTheBypassFlag) {
    IPlugVST3* vst3 = new IPlugVST3(std::make_unique<DUVANT>(InstanceInfo{}));
    IPlugAPIBase& plugin = vst3->Plugin();
    plugin.SetParameterValue(kThresholdInt, -7.25, kHost);
    plugin.SetParameterValue(kOptoIntExt, 1, kHost);
    plugin.SetParameterValue(kReleaseIntExt, 1.2345, kHost);
    plugin.SetSavedEditorSize(1200, 464, 1.25f);

    const std::vector<uint8_t> chunk = AaxChunk(plugin);
    const std::vector<uint8_t> state = Vst3State(*vst3);
    ASSERT_EQ(chunk.size(), 228u);
    ASSERT_EQ(state.size(), 232u);
    EXPECT_EQ(std::vector<uint8_t>(state.begin(), state.begin() + 228), chunk);
    EXPECT_EQ(std::vector<uint8_t>(state.begin() + 228, state.end()), (std::vector<uint8_t>{0, 0, 0, 0}));

    // The same instance takes an AAX chunk saved elsewhere; its VST3 state then carries it.
    AaxInstance a;
    a.SetPlain(kMixIntExt, 35);
    a.SetPlain(kOversampling, 1);
    StateBuffer aaxBytes;
    ASSERT_EQ(WriteAaxChunk(a.layer->Plugin(), kDvt1, aaxBytes), AAX_SUCCESS);
    ASSERT_EQ(RestoreAaxChunk(plugin, kDvt1, aaxBytes.GetData(), aaxBytes.Size()), AAX_SUCCESS);
    const std::vector<uint8_t> after = Vst3State(*vst3);
    EXPECT_EQ(std::vector<uint8_t>(after.begin(), after.begin() + 228),
              std::vector<uint8_t>(aaxBytes.GetData(), aaxBytes.GetData() + aaxBytes.Size()));
    EXPECT_EQ(static_cast<DUVANT&>(plugin).mixIntExt.load(), 0.35);

    // And an AAX instance restores the VST3 state's first 228 bytes as its chunk.
    AAX_SPlugInChunk c;
    std::vector<uint8_t> first(state.begin(), state.begin() + 228);
    c.fSize = 228;
    c.fData = first.data();
    ASSERT_EQ(a.effect->SetChunk(kDvt1, &c), AAX_SUCCESS);
    EXPECT_EQ(AaxChunk(a.layer->Plugin()), chunk);
    vst3->Release();
}

}  // namespace
}  // namespace duvant

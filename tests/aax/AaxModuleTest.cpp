// The built AAX module, loaded the way a host loads it: its entry points looked up by name,
// the description received into the host's collection, and instances made by the procedures
// the description registered.
#include "framework/aax/AaxExports.h"
#include "tools/vst3host/SharedLibrary.h"
#include "AaxTestHost.h"

#include <gtest/gtest.h>

#include <cmath>

namespace duvant {
namespace {

using namespace aaxtest;

// Opens the built module from the DUVANT_AAX_BINARY path and looks up each entry point by its
// exported name. A symbol that is not found leaves its pointer null, which the first test checks.
struct Module {
    host::SharedLibrary library;
    ACFRegisterPluginProc registerPlugin = nullptr;
    ACFRegisterComponentProc registerComponent = nullptr;
    ACFGetClassFactoryProc getClassFactory = nullptr;
    ACFCanUnloadNowProc canUnloadNow = nullptr;
    ACFStartupProc startup = nullptr;
    ACFShutdownProc shutdown = nullptr;
    ACFGetSDKVersionProc sdkVersion = nullptr;

    Module() {
        std::string error;
        // EXPECT rather than ASSERT, so a failed open prints the loader's error text and leaves
        // the pointers to be checked by each test.
        EXPECT_TRUE(library.Open(DUVANT_AAX_BINARY, error)) << error;
        registerPlugin = reinterpret_cast<ACFRegisterPluginProc>(library.Symbol("ACFRegisterPlugin"));
        registerComponent = reinterpret_cast<ACFRegisterComponentProc>(library.Symbol("ACFRegisterComponent"));
        getClassFactory = reinterpret_cast<ACFGetClassFactoryProc>(library.Symbol("ACFGetClassFactory"));
        canUnloadNow = reinterpret_cast<ACFCanUnloadNowProc>(library.Symbol("ACFCanUnloadNow"));
        startup = reinterpret_cast<ACFStartupProc>(library.Symbol("ACFStartup"));
        shutdown = reinterpret_cast<ACFShutdownProc>(library.Symbol("ACFShutdown"));
        sdkVersion = reinterpret_cast<ACFGetSDKVersionProc>(library.Symbol("ACFGetSDKVersion"));
    }
};

TEST(AaxModule, ExportsTheSevenEntryPointsByName) {
    Module m;
    EXPECT_NE(m.registerPlugin, nullptr);
    EXPECT_NE(m.registerComponent, nullptr);
    EXPECT_NE(m.getClassFactory, nullptr);
    EXPECT_NE(m.canUnloadNow, nullptr);
    EXPECT_NE(m.startup, nullptr);
    EXPECT_NE(m.shutdown, nullptr);
    ASSERT_NE(m.sdkVersion, nullptr);
    uint64_t version = 0;
    EXPECT_EQ(m.sdkVersion(&version), AAX_SUCCESS);
    EXPECT_EQ(version, kAaxStandInSdkVersion);
    // Nothing else leaves the module: not the VST3 entry, not the description routine.
    EXPECT_EQ(m.library.Symbol("GetPluginFactory"), nullptr);
    EXPECT_EQ(m.library.Symbol("DescribeAaxEffect"), nullptr);
}

TEST(AaxModule, DescribesTheEffectAndCreatesWorkingInstances) {
    Module m;
    ASSERT_NE(m.registerPlugin, nullptr);
    TestHost host;
    // Startup comes before registration so the host's services are in place to receive any reports
    // during the description.
    ASSERT_EQ(m.startup(&host), AAX_SUCCESS);
    ASSERT_EQ(m.registerPlugin(&host, nullptr), AAX_SUCCESS);
    const RecordingEffect* effect = host.collection.Effect();
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(host.collection.effectId, "com.Zephirokantwell.aax.DUVANT");
    ASSERT_EQ(effect->components.size(), 2u);
    ASSERT_EQ(effect->procs.size(), 2u);
    // No reports means every step of the description succeeded inside the loaded module.
    EXPECT_TRUE(host.services.asserts.empty());

    // The parameters object, from procedure 0.
    IACFUnknown* unknown = effect->procs.at(AAX_eProcPtrID_Create_EffectParameters)();
    ASSERT_NE(unknown, nullptr);
    void* found = nullptr;
    ASSERT_EQ(unknown->QueryInterface(kIID_AAX_IEffectParameters, &found), AAX_SUCCESS);
    // The queried interface holds its own reference, so releasing the IACFUnknown leaves
    // parameters alive, which the unload check confirms.
    unknown->Release();
    auto* parameters = static_cast<AAX_IEffectParameters*>(found);
    EXPECT_EQ(m.canUnloadNow(&host), kAcfObjectsAlive);

    TestController controller(44100.0);
    ASSERT_EQ(parameters->Initialize(&controller), AAX_SUCCESS);
    int32_t count = 0;
    parameters->GetNumberOfParameters(&count);
    // Host parameter IDs are the index plus one as decimal text (see SetPlain in AaxInstance.h),
    // so "17" and "1" address indices 16 and 0.
    EXPECT_EQ(count, 26);
    EXPECT_EQ(parameters->SetParameterNormalizedValue("17", 1.0), AAX_SUCCESS);  // VCA Internal
    EXPECT_EQ(parameters->SetParameterNormalizedValue("1", 0.0), AAX_SUCCESS);   // Threshold Int
    uint32_t size = 0;
    EXPECT_EQ(parameters->GetChunkSize(AaxFourChar("DVT1"), &size), AAX_SUCCESS);
    // The state chunk requested under the product ID must be 228 bytes.
    EXPECT_EQ(size, 228u);

    // A block through the stereo component's render procedure.
    RenderBuffers block(2, 2, 512, true);
    // A sine of amplitude 0.8 on both channels, advancing 0.05 radians per sample.
    for (int i = 0; i < 512; ++i) block.in[0][static_cast<size_t>(i)] = block.in[1][static_cast<size_t>(i)] =
        0.8f * static_cast<float>(std::sin(i * 0.05));
    // components[1] is the stereo component, per the order checked in the entry test.
    block.Render(parameters, effect->components[1]->renderProc);
    double peak = 0.0;
    for (float v : block.out[0]) {
        ASSERT_TRUE(std::isfinite(v));
        peak = std::max(peak, std::fabs(static_cast<double>(v)));
    }
    EXPECT_GT(peak, 0.05);
    // A peak above 0.05 but below the 0.8 input shows the signal passed through and was reduced.
    EXPECT_LT(peak, 0.79);  // compressed

    // The GUI object, from procedure 1.
    IACFUnknown* guiUnknown = effect->procs.at(AAX_eProcPtrID_Create_EffectGUI)();
    ASSERT_NE(guiUnknown, nullptr);
    ASSERT_EQ(guiUnknown->QueryInterface(kIID_AAX_IEffectGUI, &found), AAX_SUCCESS);
    guiUnknown->Release();
    auto* gui = static_cast<AAX_IEffectGUI*>(found);
    // The editor is bound to the parameters object created above.
    ASSERT_EQ(gui->Initialize(parameters), AAX_SUCCESS);
    int32_t w = 0, h = 0;
    gui->GetViewSize(&w, &h);
    EXPECT_EQ(w, 998);
    EXPECT_EQ(h, 386);
    int parent = 0;
    // A container is attached through an opaque pointer and then detached with null; both calls
    // must succeed.
    EXPECT_EQ(gui->SetViewContainer(&parent), AAX_SUCCESS);
    EXPECT_EQ(gui->SetViewContainer(nullptr), AAX_SUCCESS);

    gui->Release();
    parameters->Release();
    // With both objects released, nothing is alive, so the module reports it can unload and then
    // shuts down.
    EXPECT_EQ(m.canUnloadNow(&host), AAX_SUCCESS);
    EXPECT_EQ(m.shutdown(&host), AAX_SUCCESS);
}

}  // namespace
}  // namespace duvant

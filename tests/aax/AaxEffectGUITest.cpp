// The framework's AAX GUI object: it finds the plug-in behind the host's parameters object and
// opens and closes the editor through the delegate's factory and layout hooks.
#include "AaxInstance.h"
#include "framework/aax/AaxEffectGUI.h"

#include <gtest/gtest.h>

namespace duvant {
namespace {

using namespace aaxtest;

struct Gui {
    AAX_IEffectGUI* gui = nullptr;
    AAX_CEffectGUI_IPLUG* object = nullptr;

    Gui() {
        IACFUnknown* unknown = CreateAaxEditor();
        void* found = nullptr;
        EXPECT_EQ(unknown->QueryInterface(kIID_AAX_IEffectGUI, &found), AAX_SUCCESS);
        unknown->Release();
        gui = static_cast<AAX_IEffectGUI*>(found);
        object = static_cast<AAX_CEffectGUI_IPLUG*>(gui);
    }
    ~Gui() { gui->Release(); }
};

// Stands in for the editor's graphics object; only its address is used.
alignas(16) char gFakeGraphics[16];
IGraphics* FakeGraphics() { return reinterpret_cast<IGraphics*>(gFakeGraphics); }

TEST(AaxEffectGUI, EachOpenRunsTheFactoryThenTheLayoutOnce) {
    AaxInstance a;
    int factoryCalls = 0;
    std::vector<IGraphics*> laidOut;
    a.Plug().graphicsFactory = [&] {
        ++factoryCalls;
        return FakeGraphics();
    };
    a.Plug().layoutFunction = [&](IGraphics* g) { laidOut.push_back(g); };

    Gui g;
    EXPECT_EQ(g.gui->SetViewContainer(&a), AAX_ERROR_NOT_INITIALIZED);
    ASSERT_EQ(g.gui->Initialize(a.effect), AAX_SUCCESS);
    int parent = 0;
    EXPECT_EQ(g.gui->SetViewContainer(&parent), AAX_SUCCESS);
    EXPECT_EQ(factoryCalls, 1);
    EXPECT_EQ(laidOut, std::vector<IGraphics*>{FakeGraphics()});
    EXPECT_TRUE(g.object->IsOpen());
    EXPECT_EQ(g.object->Graphics(), FakeGraphics());

    EXPECT_EQ(g.gui->SetViewContainer(nullptr), AAX_SUCCESS);  // close: no hook runs
    EXPECT_FALSE(g.object->IsOpen());
    EXPECT_EQ(g.object->Graphics(), nullptr);
    EXPECT_EQ(factoryCalls, 1);

    g.gui->SetViewContainer(&parent);  // reopen
    g.gui->SetViewContainer(&parent);  // a new parent while open: closes, then opens again
    EXPECT_EQ(factoryCalls, 3);
    EXPECT_EQ(laidOut.size(), 3u);
}

TEST(AaxEffectGUI, EmptyHooksOpenNothing) {
    AaxInstance a;  // the editor does not exist yet: both hooks are empty
    ASSERT_FALSE(a.Plug().graphicsFactory);
    Gui g;
    ASSERT_EQ(g.gui->Initialize(a.effect), AAX_SUCCESS);
    int parent = 0;
    EXPECT_EQ(g.gui->SetViewContainer(&parent), AAX_SUCCESS);
    EXPECT_EQ(g.object->Graphics(), nullptr);

    // A layout without a factory has nothing to lay out.
    bool laidOut = false;
    a.Plug().layoutFunction = [&](IGraphics*) { laidOut = true; };
    g.gui->SetViewContainer(&parent);
    EXPECT_FALSE(laidOut);
    IGEditorDelegate& delegate = a.Plug();
    EXPECT_EQ(OpenOrCloseAaxEditor(delegate, &parent, nullptr), nullptr);
}

TEST(AaxEffectGUI, ReportsTheEditorSizeAndKeepsThePlugInAlive) {
    const int32_t before = AaxLiveObjectCount();
    Gui g;
    int32_t w = 0, h = 0;
    EXPECT_EQ(g.gui->GetViewSize(&w, &h), AAX_ERROR_NOT_INITIALIZED);
    {
        AaxInstance a;
        ASSERT_EQ(g.gui->Initialize(a.effect), AAX_SUCCESS);
        EXPECT_EQ(g.gui->GetViewSize(&w, &h), AAX_SUCCESS);
        EXPECT_EQ(w, 998);
        EXPECT_EQ(h, 386);
        a.Plug().SetSavedEditorSize(1497, 579, 1.5f);  // the size the editor last had
        g.gui->GetViewSize(&w, &h);
        EXPECT_EQ(w, 1497);
        EXPECT_EQ(h, 579);
    }
    EXPECT_EQ(AaxLiveObjectCount(), before + 2);  // the GUI holds the parameters object
    g.gui->Uninitialize();
    EXPECT_EQ(AaxLiveObjectCount(), before + 1);
}

TEST(AaxEffectGUI, RefusesAParametersObjectThatIsNotTheFrameworks) {
    struct Foreign : AAX_IEffectParameters {
        AAX_Result QueryInterface(const char*, void** out) override { *out = nullptr; return AAX_ERROR_UNIMPLEMENTED; }
        uint32_t AddRef() override { return 1; }
        uint32_t Release() override { return 1; }
        AAX_Result Initialize(AAX_IController*) override { return 0; }
        AAX_Result Uninitialize() override { return 0; }
        AAX_Result GetNumberOfParameters(int32_t*) const override { return 0; }
        AAX_Result GetMasterBypassParameter(char*, int32_t) const override { return 0; }
        AAX_Result GetParameterIDFromIndex(int32_t, char*, int32_t) const override { return 0; }
        AAX_Result GetParameterIndex(const char*, int32_t*) const override { return 0; }
        AAX_Result GetParameterName(const char*, char*, int32_t) const override { return 0; }
        AAX_Result GetParameterNumberOfSteps(const char*, int32_t*) const override { return 0; }
        AAX_Result GetParameterIsAutomatable(const char*, bool*) const override { return 0; }
        AAX_Result GetParameterDefaultNormalizedValue(const char*, double*) const override { return 0; }
        AAX_Result GetParameterNormalizedValue(const char*, double*) const override { return 0; }
        AAX_Result SetParameterNormalizedValue(const char*, double) override { return 0; }
        AAX_Result GetParameterValueString(const char*, double, char*, int32_t) const override { return 0; }
        AAX_Result GetParameterValueFromString(const char*, const char*, double*) const override { return 0; }
        AAX_Result GetNumberOfChunks(int32_t*) const override { return 0; }
        AAX_Result GetChunkIDFromIndex(int32_t, AAX_CTypeID*) const override { return 0; }
        AAX_Result GetChunkSize(AAX_CTypeID, uint32_t*) const override { return 0; }
        AAX_Result GetChunk(AAX_CTypeID, AAX_SPlugInChunk*) const override { return 0; }
        AAX_Result SetChunk(AAX_CTypeID, const AAX_SPlugInChunk*) override { return 0; }
        void RenderAudio(const AAX_SIPlugRenderInfo&) override {}
    } foreign;
    Gui g;
    EXPECT_EQ(g.gui->Initialize(&foreign), AAX_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(g.gui->Initialize(nullptr), AAX_ERROR_NULL_ARGUMENT);
}

}  // namespace
}  // namespace duvant

// The framework's AAX GUI object: it finds the plug-in behind the host's parameters object,
// opens and closes the plug-in's real panel through the editor's own OpenWindow/CloseWindow,
// reports its size, and passes edits on the panel to the AAX host.
#include "AaxInstance.h"
#include "editor/DUVANTEditor.h"
#include "framework/aax/AaxEffectGUI.h"
#include "framework/core/ModuleHandle.h"
#include "framework/graphics/IGraphics.h"
#include "plugin/ParamIndex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <string>
#include <utility>
#include <vector>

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

    std::pair<int32_t, int32_t> ViewSize() const {
        int32_t w = 0, h = 0;
        EXPECT_EQ(gui->GetViewSize(&w, &h), AAX_SUCCESS);
        return {w, h};
    }
};

// The plug-in's own layout and artwork in the base graphics object, which takes any parent and
// draws off screen: no display and no window. Counts what the factory builds and what dies.
class AaxEditor : public ::testing::Test {
protected:
    struct CountedGraphics : IGraphics {
        CountedGraphics(IGEditorDelegate& delegate, int& destroyed)
            : IGraphics(delegate, kEditorWidth, kEditorHeight, kEditorFPS, kEditorScale), mDestroyed(destroyed) {
            moduleHandle = PluginModuleHandle();
        }
        ~CountedGraphics() override { ++mDestroyed; }
        int& mDestroyed;
    };

    void SetUp() override {
        DUVANT& plug = a.Plug();
        plug.graphicsFactory = [this, &plug]() -> IGraphics* {
            ++built;
            return new CountedGraphics(plug, destroyed);
        };
        ASSERT_EQ(g.gui->Initialize(a.effect), AAX_SUCCESS);
    }

    IGraphics& Ui() { return *a.Plug().GetUI(); }

    int built = 0, destroyed = 0;  // outlive the instance, whose end may close the editor
    AaxInstance a;
    Gui g;
    int parent = 0;  // the host's view; the off-screen graphics only check that it is there
};

TEST_F(AaxEditor, EachOpenBuildsThePanelOnceAndEachCloseDestroysIt) {
    Gui uninitialised;
    EXPECT_EQ(uninitialised.gui->SetViewContainer(&parent), AAX_ERROR_NOT_INITIALIZED);

    ASSERT_EQ(g.gui->SetViewContainer(&parent), AAX_SUCCESS);
    ASSERT_TRUE(g.object->IsOpen());
    EXPECT_EQ(g.object->Graphics(), a.Plug().GetUI());
    EXPECT_EQ(Ui().NControls(), 29);
    EXPECT_EQ(built, 1);

    EXPECT_EQ(g.gui->SetViewContainer(nullptr), AAX_SUCCESS);
    EXPECT_FALSE(g.object->IsOpen());
    EXPECT_FALSE(a.Plug().EditorIsOpen());
    EXPECT_EQ(destroyed, 1);

    g.gui->SetViewContainer(&parent);  // reopen
    g.gui->SetViewContainer(&parent);  // a new parent while open: closes, then opens again
    EXPECT_EQ(built, 3);
    EXPECT_EQ(destroyed, 2);
    EXPECT_EQ(Ui().NControls(), 29);

    // A second GUI of the same effect cannot take the open editor, nor close it.
    {
        Gui second;
        ASSERT_EQ(second.gui->Initialize(a.effect), AAX_SUCCESS);
        EXPECT_EQ(second.gui->SetViewContainer(&parent), AAX_SUCCESS);
        EXPECT_FALSE(second.object->IsOpen());
        second.gui->SetViewContainer(nullptr);
    }
    EXPECT_TRUE(a.Plug().EditorIsOpen());
    EXPECT_EQ(built, 3);

    g.gui->Uninitialize();
    EXPECT_FALSE(a.Plug().EditorIsOpen());
    EXPECT_EQ(destroyed, 3);
}

TEST_F(AaxEditor, ReportsTheRealSizeAndReopensAtTheRememberedOne) {
    using Size = std::pair<int32_t, int32_t>;
    EXPECT_EQ(g.ViewSize(), (Size{998, 386}));
    g.gui->SetViewContainer(&parent);
    EXPECT_EQ(g.ViewSize(), (Size{998, 386}));
    // The corner pulled out by half the width: no AAX host sizes the window, the panel does.
    const IRECT corner = Ui().GetCornerResizer()->GetRECT();
    Ui().OnMouseDown(corner.R - 1.f, corner.B - 1.f, {});
    Ui().OnMouseDrag(corner.R - 1.f + 499.f, corner.B - 1.f, {});
    Ui().OnMouseUp(corner.R - 1.f + 499.f, corner.B - 1.f, {});
    EXPECT_EQ(g.ViewSize(), (Size{1497, 579}));

    g.gui->SetViewContainer(nullptr);
    EXPECT_EQ(g.ViewSize(), (Size{1497, 579}));  // the size it reopens at
    g.gui->SetViewContainer(&parent);
    EXPECT_EQ(Ui().GetDrawScale(), 1.5f);
    EXPECT_EQ(g.ViewSize(), (Size{1497, 579}));
    g.gui->SetViewContainer(nullptr);

    // A restored state with scale 3: the editor opens at 2, and says so before it opens.
    a.Plug().SetSavedEditorSize(998, 386, 3.0f);
    EXPECT_EQ(g.ViewSize(), (Size{1996, 772}));
    g.gui->SetViewContainer(&parent);
    EXPECT_EQ(g.ViewSize(), (Size{1996, 772}));
}

TEST_F(AaxEditor, AnEditOnThePanelReachesTheHostParameterAndThePlugInOnce) {
    g.gui->SetViewContainer(&parent);
    IGraphics& ui = Ui();
    const std::string opto = std::to_string(kOptoIntExt + 1);
    const uint32_t stores = a.Plug().GetEditorParamPushCount(kOptoIntExt);

    ui.OnMouseDown(859, 327, {});  // the lower Opto switch
    ui.OnMouseUp(859, 327, {});
    EXPECT_EQ(a.controller.edits,
              (std::vector<std::string>{"touch " + opto, "value " + opto + " 1.000000", "release " + opto}));
    double host = 0.0;
    ASSERT_EQ(a.effect->GetParameterNormalizedValue(opto.c_str(), &host), AAX_SUCCESS);
    EXPECT_EQ(host, 1.0);
    EXPECT_NE(a.Plug().optoIntExt.load(), 0);
    // Stored once, so OnParamChange ran once: the host path did not store it again.
    EXPECT_EQ(a.Plug().GetEditorParamPushCount(kOptoIntExt), stores + 1);

    // A drag: one touch, its values, one release; the host parameter ends where the plug-in is.
    a.controller.edits.clear();
    const std::string threshold = std::to_string(kThresholdInt + 1);
    const float top = 103.5f, bottom = top + 146.f;  // the upper Threshold knob, two heights down
    ui.OnMouseDown(122.5f, top, {});
    for (float y = top; y < bottom;) ui.OnMouseDrag(122.5f, y = std::min(bottom, y + 7.f), {});
    ui.OnMouseUp(122.5f, bottom, {});
    const std::vector<std::string>& edits = a.controller.edits;
    ASSERT_GE(edits.size(), 3u);
    EXPECT_EQ(edits.front(), "touch " + threshold);
    EXPECT_EQ(edits.back(), "release " + threshold);
    for (size_t i = 1; i + 1 < edits.size(); ++i) EXPECT_EQ(edits[i].rfind("value " + threshold + " ", 0), 0u);
    const double plugin = a.Plug().GetParam(kThresholdInt)->GetNormalized();
    EXPECT_NEAR(plugin, 0.5, 0.002);  // 0.1 dB steps
    ASSERT_EQ(a.effect->GetParameterNormalizedValue(threshold.c_str(), &host), AAX_SUCCESS);
    EXPECT_EQ(host, plugin);
}

TEST_F(AaxEditor, EmptyHooksOpenNothing) {
    bool laidOut = false;
    a.Plug().graphicsFactory = nullptr;
    a.Plug().layoutFunction = [&](IGraphics*) { laidOut = true; };
    EXPECT_EQ(g.gui->SetViewContainer(&parent), AAX_SUCCESS);
    EXPECT_FALSE(g.object->IsOpen());
    EXPECT_FALSE(a.Plug().EditorIsOpen());
    EXPECT_FALSE(laidOut);  // a layout without a factory has nothing to lay out
    EXPECT_EQ(g.ViewSize(), (std::pair<int32_t, int32_t>{998, 386}));
}

// Building the panel throws (out of memory in the factory or the layout): the host gets an
// error, not the exception, no half-built panel stays open, and the next opening works.
TEST_F(AaxEditor, AThrowingOpenReachesTheHostAsAnErrorAndLeavesNothingOpen) {
    DUVANT& plug = a.Plug();
    auto factory = plug.graphicsFactory;
    auto layout = plug.layoutFunction;
    for (bool inLayout : {false, true}) {
        SCOPED_TRACE(inLayout);
        if (inLayout) plug.layoutFunction = [](IGraphics*) { throw std::bad_alloc(); };
        else plug.graphicsFactory = []() -> IGraphics* { throw std::bad_alloc(); };
        EXPECT_NE(g.gui->SetViewContainer(&parent), AAX_SUCCESS);
        EXPECT_FALSE(g.object->IsOpen());
        EXPECT_EQ(plug.GetUI(), nullptr);
        EXPECT_FALSE(plug.EditorIsOpen());
        plug.graphicsFactory = factory;
        plug.layoutFunction = layout;
        EXPECT_EQ(g.gui->SetViewContainer(&parent), AAX_SUCCESS);
        EXPECT_TRUE(g.object->IsOpen());
        EXPECT_EQ(g.gui->SetViewContainer(nullptr), AAX_SUCCESS);
    }
    EXPECT_EQ(built, destroyed);
}

TEST(AaxEffectGUI, KeepsThePlugInAliveUntilUninitialised) {
    const int32_t before = AaxLiveObjectCount();
    Gui g;
    int32_t w = 0, h = 0;
    EXPECT_EQ(g.gui->GetViewSize(&w, &h), AAX_ERROR_NOT_INITIALIZED);
    {
        AaxInstance a;
        ASSERT_EQ(g.gui->Initialize(a.effect), AAX_SUCCESS);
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

// A VST3 view whose editor fails to build must let go of the plug-in: the host may release it
// unattached, and the next view must still be able to show the editor.
#include "framework/graphics/IGraphics.h"
#include "framework/vst3/IPlugVST3.h"
#include "plugin/DUVANT.h"

#include <gtest/gtest.h>

#include <memory>
#include <new>

namespace duvant::test {
namespace {

using namespace vst3;

#ifdef _WIN32
constexpr const char* kOurs = kPlatformTypeHWND;
#else
constexpr const char* kOurs = kPlatformTypeX11EmbedWindowID;
#endif

TEST(ViewAttach, AFailedOpenLeavesNoClaimOnThePlugin) {
    auto* vst = new IPlugVST3(std::make_unique<DUVANT>(InstanceInfo{}));
    IGEditorDelegate& plug = vst->Plugin();
    int builds = 0;
    plug.graphicsFactory = [&]() -> IGraphics* {
        ++builds;
        throw std::bad_alloc();
    };
    void* parent = reinterpret_cast<void*>(1);
    IPlugView* first = vst->CreateView("editor");
    IPlugView* second = vst->CreateView("editor");
    ASSERT_TRUE(first != nullptr && second != nullptr);
    EXPECT_EQ(first->vtbl->attached(first, parent, kOurs), kResultFalse);
    EXPECT_EQ(builds, 1);
    EXPECT_EQ(plug.GetUI(), nullptr);

    plug.graphicsFactory = [&]() -> IGraphics* {
        ++builds;
        return nullptr;
    };
    EXPECT_EQ(second->vtbl->attached(second, parent, kOurs), kResultFalse);
    EXPECT_EQ(builds, 2);  // it tried, rather than finding the editor taken by the first view
    first->vtbl->release(first);
    EXPECT_FALSE(plug.AskHostForEditorSize(998, 386, 1.5f));  // no view attached: nobody to ask
    second->vtbl->release(second);
    EXPECT_EQ(vst->Release(), 0u);
}

}  // namespace
}  // namespace duvant::test

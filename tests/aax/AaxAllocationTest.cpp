// Nothing on the AAX render path allocates: blocks with every kind of setting, a block longer
// than any before (the reset runs on the render thread), empty blocks, bypass, latency changes.
// This executable counts allocations made while blocks render.
#include "AaxInstance.h"

#include "CountingAllocator.h"

namespace duvant {
namespace {

using namespace aaxtest;
using test::gAllocations;
using test::gCounting;

TEST(AaxAllocation, RenderingNeverAllocates) {
    AaxInstance a;
    char bypass[32];
    a.effect->GetMasterBypassParameter(bypass, sizeof bypass);
    // Every buffer the host hands over is made before counting starts.
    RenderBuffers small(2, 2, 128, true), empty(2, 2, 0, true), large(2, 2, 3000, true);
    for (RenderBuffers* b : {&small, &large}) {
        std::mt19937 rng(9);
        for (auto& c : b->in) FillNoise(c, rng, 0.7f);
        FillNoise(b->sideChain, rng, 0.7f);
    }
    struct Step {
        int idx;         // a parameter index, or -1 for Master Bypass
        double normalized;
        RenderBuffers* block;
    };
    const Step kSteps[] = {
        {kVcaInternal, 1.0, &small},   {kFetIntExt, 1.0, &small},   {kExternalSidechain, 1.0, &small},
        {kOversampling, 1.0, &small},  {kThresholdInt, 0.0, &small}, {-1, 1.0, &small},
        {-1, 0.0, &empty},             {kOptoInternal, 1.0, &large}, {kPower, 0.0, &small},
        {kPower, 1.0, &large},         {kOversampling, 0.0, &small}, {kHpfIntExt, 0.7, &small},
    };
    int allocations = 0;
    for (const Step& s : kSteps) {
        const std::string id = s.idx < 0 ? std::string(bypass) : std::to_string(s.idx + 1);
        a.effect->SetParameterNormalizedValue(id.c_str(), s.normalized);  // the host's thread
        gAllocations.store(0);
        gCounting.store(true);
        a.Render(*s.block);
        gCounting.store(false);
        allocations += gAllocations.load();
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(a.layer->GetMaxBlockSize(), 3000);
    EXPECT_EQ(a.controller.latency.load(), 0);
}

}  // namespace
}  // namespace duvant

// The AAX build's constructor maps every parameter itself, as no host pass follows.
#include "plugin/DUVANT.h"

#include <gtest/gtest.h>

namespace duvant {
namespace {

TEST(AaxBuild, FreshObjectHoldsEveryMappedDefault) {
    DUVANT p{InstanceInfo{}};
    EXPECT_EQ(p.thresholdDbInt.load(), 0.0);
    EXPECT_EQ(p.ratioIntExt.load(), 4.0);
    EXPECT_EQ(p.attackMsInt.load(), 100.0);
    EXPECT_EQ(p.releaseMsIntExt.load(), 200.0);
    EXPECT_EQ(p.makeUpGainInt.load(), 1.0);
    EXPECT_EQ(p.inputGainIntExt.load(), 1.0);
    EXPECT_EQ(p.mixInt.load(), 1.0);
    EXPECT_EQ(p.powerOn.load(), 1);
    EXPECT_EQ(p.hpfHzIntExt.load(), 20.0);
    EXPECT_EQ(p.oversamplingFactor.load(), 0.0);

    // So the very first block is a processed one, not Power-off silence.
    std::vector<double> in(16, 0.5), zero(16, 0.0), l(16), r(16);
    double* ins[4] = {in.data(), in.data(), zero.data(), zero.data()};
    double* outs[2] = {l.data(), r.data()};
    p.RenderBlock(ins, outs, 16);
    EXPECT_NE(l[15], 0.5);  // Power off would copy the input
    EXPECT_NEAR(l[15], 0.49, 0.01);  // the clipper's gain and the DC blocker's start
}

}  // namespace
}  // namespace duvant

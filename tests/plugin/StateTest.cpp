// The state chunk: layout, round trip, short data, out-of-range and NaN values.
#include "PluginHarness.h"
#include "Tolerance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace duvant::test {
namespace {

StateBuffer Save(DUVANT& p) {
    StateBuffer chunk;
    EXPECT_TRUE(p.WriteState(chunk));
    return chunk;
}

// The plain value stored at a parameter's slot.
double SlotValue(const StateBuffer& chunk, int idx) {
    double v = 0;
    chunk.Get(&v, 12 + 8 * idx);
    return v;
}

StateBuffer WithSlot(const StateBuffer& chunk, int idx, double v) {
    StateBuffer out(chunk.GetData(), chunk.Size());
    uint8_t bytes[8];
    StateBuffer tmp;
    tmp.Put<double>(v);
    std::memcpy(bytes, tmp.GetData(), 8);
    std::memcpy(out.GetData() + 12 + 8 * idx, bytes, 8);
    return out;
}

TEST(State, FreshChunkIsTwelveZeroBytesThenTheValues) {
    DUVANT p{InstanceInfo{}};
    const StateBuffer chunk = Save(p);
    ASSERT_EQ(chunk.Size(), 228);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(chunk.GetData()[i], 0) << i;
    for (int i = 0; i < kParamCount; ++i) EXPECT_EQ(SlotValue(chunk, i), p.GetParam(i)->Value()) << i;
    EXPECT_EQ(SlotValue(chunk, kThresholdInt), 10.0);
    EXPECT_EQ(SlotValue(chunk, kPower), 1.0);
    EXPECT_EQ(SlotValue(chunk, kMeterInt), 0.0);
    EXPECT_EQ(SlotValue(chunk, kMeterIntExt), 0.0);
    // little-endian: 10.0 is 0x4024000000000000
    EXPECT_EQ(chunk.GetData()[12 + 7], 0x40);
    EXPECT_EQ(chunk.GetData()[12 + 6], 0x24);
}

TEST(State, RoundTripsBitForBitAndMapsTheRestoredValues) {
    Harness a;
    a.Set(kThresholdInt, -7.123456789);
    a.Set(kReleaseIntExt, 1.2345);
    a.Set(kFetIntExt, 1);
    a.Set(kOversampling, 1);
    a.plug.SetSavedEditorSize(1200, 464, 1.25f);
    const StateBuffer chunk = Save(a.plug);

    Harness b;
    EXPECT_EQ(b.plug.ReadState(chunk, 0), 228);
    for (int i = 0; i < kParamCount; ++i)
        EXPECT_SAME_BITS(b.plug.GetParam(i)->Value(), a.plug.GetParam(i)->Value());
    EXPECT_EQ(b.plug.GetSavedWidth(), 1200);
    EXPECT_EQ(b.plug.GetSavedHeight(), 464);
    EXPECT_EQ(b.plug.GetSavedScale(), 1.25f);
    EXPECT_EQ(b.plug.fetIntExt.load(), 5);  // the restore reports every parameter
    EXPECT_EQ(b.plug.oversamplingLatency.load(), 64);
    EXPECT_EQ(b.plug.releaseMsIntExt.load(), 1.2345 * 2000.0);
    EXPECT_EQ(Save(b.plug), chunk);
}

TEST(State, ReadsFromTheStartPositionAndNoFurther) {
    Harness a;
    a.Set(kMixInt, 42);
    StateBuffer chunk;
    chunk.Put<int32_t>(777);  // a host's own header in front
    ASSERT_TRUE(a.plug.WriteState(chunk));
    chunk.Put<int32_t>(1);    // and a trailing flag
    Harness b;
    EXPECT_EQ(b.plug.ReadState(chunk, 4), 4 + 228);
    EXPECT_EQ(b.plug.GetParam(kMixInt)->Value(), 42.0);
}

TEST(State, ShortDataRestoresWhatIsThere) {
    Harness a;
    for (int i = 0; i <= kMixIntExt; ++i) a.Set(i, a.plug.GetParam(i)->GetMin());
    const StateBuffer full = Save(a.plug);

    Harness b;
    b.Set(kExternalSidechain, 1);
    b.Set(kVcaInternal, 1);
    const StateBuffer cut(full.GetData(), 124);  // parameters 0..13 only
    EXPECT_EQ(b.plug.ReadState(cut, 0), -1);
    for (int i = 0; i <= kMixIntExt; ++i) EXPECT_EQ(b.plug.GetParam(i)->Value(), a.plug.GetParam(i)->Value()) << i;
    EXPECT_EQ(b.plug.GetParam(kPower)->Value(), 0.0);  // the data ends here: 0
    EXPECT_EQ(b.plug.powerOn.load(), 0);
    EXPECT_EQ(b.plug.GetParam(kExternalSidechain)->Value(), 1.0);  // the rest stays
    EXPECT_EQ(b.plug.GetParam(kVcaInternal)->Value(), 1.0);

    Harness c;
    c.Set(kRatioInt, 9);
    const StateBuffer tiny(full.GetData(), 8);  // not even the editor state
    EXPECT_EQ(c.plug.ReadState(tiny, 0), -1);
    EXPECT_EQ(c.plug.GetParam(kRatioInt)->Value(), 9.0);
    EXPECT_EQ(c.plug.ratioInt.load(), 9.0);
}

TEST(State, OutOfRangeValuesAreConstrained) {
    Harness a;
    StateBuffer chunk = Save(a.plug);
    chunk = WithSlot(chunk, kRatioInt, 50.0);
    chunk = WithSlot(chunk, kThresholdIntExt, -INFINITY);
    chunk = WithSlot(chunk, kPower, 0.4);
    chunk = WithSlot(chunk, kOversampling, 0.5);  // halves round away from zero
    Harness b;
    EXPECT_EQ(b.plug.ReadState(chunk, 0), 228);
    EXPECT_EQ(b.plug.GetParam(kRatioInt)->Value(), 20.0);
    EXPECT_EQ(b.plug.GetParam(kThresholdIntExt)->Value(), -20.0);
    EXPECT_EQ(b.plug.thresholdDbIntExt.load(), -50.0);
    EXPECT_EQ(b.plug.GetParam(kPower)->Value(), 0.0);
    EXPECT_EQ(b.plug.GetParam(kOversampling)->Value(), 1.0);
    EXPECT_EQ(b.plug.oversamplingFactor.load(), 2.0);
}

TEST(State, NaNKeepsTheParametersPreviousValue) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Harness a;
    StateBuffer chunk = Save(a.plug);
    chunk = WithSlot(chunk, kAttackInt, nan);
    chunk = WithSlot(chunk, kVcaIntExt, nan);
    chunk = WithSlot(chunk, kMixInt, 25.0);
    Harness b;
    b.Set(kAttackInt, 3.5);
    b.Set(kVcaIntExt, 1);
    EXPECT_EQ(b.plug.ReadState(chunk, 0), 228);
    EXPECT_EQ(b.plug.GetParam(kAttackInt)->Value(), 3.5);
    EXPECT_EQ(b.plug.attackMsInt.load(), 35.0);
    EXPECT_EQ(b.plug.GetParam(kVcaIntExt)->Value(), 1.0);
    EXPECT_EQ(b.plug.GetParam(kMixInt)->Value(), 25.0);  // its neighbours still restore

    // Even a NaN that does reach a parameter leaves the processing values alone.
    b.plug.GetParam(kRatioInt)->Set(nan);
    b.plug.OnParamChange(kRatioInt);
    EXPECT_EQ(b.plug.ratioInt.load(), 4.0);
}

}  // namespace
}  // namespace duvant::test

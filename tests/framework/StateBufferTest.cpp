// StateBuffer: byte order, positioned reads and the end of the data.
#include "framework/core/StateBuffer.h"

#include "Tolerance.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace duvant {
namespace {

TEST(StateBuffer, Put_WritesLittleEndianWhateverTheMachine) {
    StateBuffer b;
    ASSERT_TRUE(b.Put<int32_t>(0x01020304));
    ASSERT_TRUE(b.Put<float>(1.0f));    // 0x3F800000
    ASSERT_TRUE(b.Put<double>(-2.0));   // 0xC000000000000000
    const std::vector<uint8_t> expected = {0x04, 0x03, 0x02, 0x01, 0x00, 0x00, 0x80, 0x3F,
                                           0, 0, 0, 0, 0, 0, 0x00, 0xC0};
    EXPECT_EQ(std::vector<uint8_t>(b.GetData(), b.GetData() + b.Size()), expected);
}

TEST(StateBuffer, Get_ReadsAtPositionAndAdvances) {
    StateBuffer b;
    b.Put<int32_t>(-7);
    b.Put<double>(0.1);
    int32_t i = 0;
    double d = 0.0;
    int pos = b.Get(&i, 0);
    EXPECT_EQ(pos, 4);
    EXPECT_EQ(i, -7);
    pos = b.Get(&d, pos);
    EXPECT_EQ(pos, 12);
    EXPECT_SAME_BITS(d, 0.1);
}

TEST(StateBuffer, Get_PastTheEndGivesMinusOneAndZero) {
    StateBuffer b;
    b.Put<int32_t>(5);
    struct Case { const char* what; int pos; };
    for (const Case c : {Case{"partly past the end", 2}, Case{"at the end", 4}, Case{"far past", 100},
                         Case{"negative", -1}}) {
        SCOPED_TRACE(c.what);
        double d = 123.0;
        EXPECT_EQ(b.Get(&d, c.pos), -1);
        EXPECT_EQ(d, 0.0);
    }
}

TEST(StateBuffer, ConstructFromBytesCopiesThem) {
    const uint8_t raw[] = {1, 0, 0, 0};
    const StateBuffer b(raw, 4);
    int32_t v = 0;
    EXPECT_EQ(b.Get(&v, 0), 4);
    EXPECT_EQ(v, 1);
}

}  // namespace
}  // namespace duvant

// ParseChannelLayouts: the layout grammar and its rejects.
#include "framework/core/ChannelLayouts.h"

#include <gtest/gtest.h>

namespace duvant {
namespace {

TEST(ParseChannelLayouts, ReadsEveryConfigurationWithItsBuses) {
    const auto configs = ParseChannelLayouts("1-1 1.1-1 1.2-1 1.2-2 2.1-1 2.1-2 2-2 2.2-2");
    const std::vector<ChannelIOConfig> expected = {
        {{1}, {1}},    {{1, 1}, {1}}, {{1, 2}, {1}}, {{1, 2}, {2}},
        {{2, 1}, {1}}, {{2, 1}, {2}}, {{2}, {2}},    {{2, 2}, {2}},
    };
    EXPECT_EQ(configs, expected);
    EXPECT_EQ(MaxInputChannels(configs), 4);
    EXPECT_EQ(MaxOutputChannels(configs), 2);
    EXPECT_FALSE(configs[0].HasSidechain());
    EXPECT_TRUE(configs[7].HasSidechain());
    EXPECT_EQ(configs[2].NInputChannels(), 3);
}

TEST(ParseChannelLayouts, ExtraBlanksAreSeparatorsOnly) {
    EXPECT_EQ(ParseChannelLayouts("  2-2   1-1 ").size(), 2u);
    EXPECT_TRUE(ParseChannelLayouts("").empty());
}

TEST(ParseChannelLayouts, AnyMalformedConfigurationRejectsTheWholeText) {
    for (const char* text : {"2-2 2", "2-2 -2", "2-2 2-", "2-2 2..1-2", "2-2 0-2", "2-2 a-2",
                             "2-2 2-2-2", "2-2 2.-2"}) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(ParseChannelLayouts(text).empty());
    }
}

}  // namespace
}  // namespace duvant

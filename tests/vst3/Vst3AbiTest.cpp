// The VST3 declarations on their own: identifier bytes in both platform layouts, result codes
// and text helpers. Sizes, offsets and slots are checked by static_asserts in the headers.
#include "framework/vst3/abi/Vst3Interfaces.h"
#include "framework/vst3/abi/Vst3Text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace duvant::vst3;

// Checks the VST3 declarations against fixed expectations: identifier bytes built from four 32-bit
// words in both platform layouts, whole-identifier comparison, result code values, and the
// fixed-size text field helpers. Hex turns an identifier's sixteen bytes into one 32-character
// uppercase string, high nibble first, going through unsigned char so a byte like 0xC0 gives "C0"
// whatever the signedness of char.
std::string Hex(const Uid& u) {
    static const char* digits = "0123456789ABCDEF";
    std::string s;
    for (char c : u.bytes) {
        const auto b = static_cast<unsigned char>(c);
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

// In the Windows strings the first word and each 16-bit half of the second appear byte-reversed
// while the last two words keep their order: IComponent's E831FF31 F2D54301 becomes 31FF31E8
// D5F20143.
struct IidCase {
    const char* what;
    uint32 l1, l2, l3, l4;
    const char* linuxBytes;
    const char* windowsBytes;
};

const IidCase kIids[] = {
    {"FUnknown", 0x00000000, 0x00000000, 0xC0000000, 0x00000046, "0000000000000000C000000000000046",
     "0000000000000000C000000000000046"},
    {"IComponent", 0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802, "E831FF31F2D54301928EBBEE25697802",
     "31FF31E8D5F20143928EBBEE25697802"},
    {"IAudioProcessor", 0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D, "42043F99B7DA453CA569E79D9AAEC33D",
     "993F0442DAB73C45A569E79D9AAEC33D"},
    {"IEditController", 0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E, "DCD7BBE37742448DA874AACC979C759E",
     "E3BBD7DC42778D44A874AACC979C759E"},
    {"IPluginFactory2", 0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB, "0007B650F24B4C0BA464EDB9F00B2ABB",
     "50B607004BF20B4CA464EDB9F00B2ABB"},
    {"IParamValueQueue", 0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA, "01263A18ED074F6F98C9D3564686F9BA",
     "183A260107ED6F4F98C9D3564686F9BA"},
    {"IComponentHandler3", 0x69F11617, 0xD26B400D, 0xA4B6B964, 0x7B6EBBAB, "69F11617D26B400DA4B6B9647B6EBBAB",
     "1716F1696BD20D40A4B6B9647B6EBBAB"},
    {"IContextMenu", 0x2E93C863, 0x0C9C4588, 0x97DBECF5, 0xAD17817D, "2E93C8630C9C458897DBECF5AD17817D",
     "63C8932E9C0C884597DBECF5AD17817D"},
    {"IContextMenuTarget", 0x3CDF2E75, 0x85D34144, 0xBF86D36B, 0xD7C4894D, "3CDF2E7585D34144BF86D36BD7C4894D",
     "752EDF3CD3854441BF86D36BD7C4894D"},
};

// MakeUidIn takes the layout as its first argument (true gives the Windows strings), so both
// layouts are checked on every platform, while the compiled-in constants are checked only in the
// layout being built.
TEST(Vst3Abi, IdentifiersHaveEachPlatformsByteOrder) {
    for (const IidCase& c : kIids) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Hex(MakeUidIn(false, c.l1, c.l2, c.l3, c.l4)), c.linuxBytes);
        EXPECT_EQ(Hex(MakeUidIn(true, c.l1, c.l2, c.l3, c.l4)), c.windowsBytes);
    }
#if defined(_WIN32)
    EXPECT_EQ(Hex(kIComponentIid), "31FF31E8D5F20143928EBBEE25697802");
    EXPECT_EQ(Hex(kIComponentHandler3Iid), "1716F1696BD20D40A4B6B9647B6EBBAB");
    EXPECT_EQ(Hex(kIContextMenuIid), "63C8932E9C0C884597DBECF5AD17817D");
#else
    EXPECT_EQ(Hex(kIComponentIid), "E831FF31F2D54301928EBBEE25697802");
    EXPECT_EQ(Hex(kIComponentHandler3Iid), "69F11617D26B400DA4B6B9647B6EBBAB");
    EXPECT_EQ(Hex(kIContextMenuIid), "2E93C8630C9C458897DBECF5AD17817D");
#endif
}

// Flipping the lowest bit of the last byte makes the identifiers differ in byte 15 alone, so a
// comparison that stopped early would call them equal.
TEST(Vst3Abi, IdentifiersCompareAllSixteenBytes) {
    Uid other = kIComponentIid;
    other.bytes[15] ^= 1;
    EXPECT_TRUE(SameUid(kIComponentIid.bytes, kIComponentIid));
    EXPECT_FALSE(SameUid(other.bytes, kIComponentIid));
    EXPECT_FALSE(SameUid(nullptr, kIComponentIid));
}

// On Windows the codes are HRESULT values, compared as unsigned so the set high bit does not make
// the literal negative.
TEST(Vst3Abi, ResultCodesFollowThePlatform) {
    EXPECT_EQ(kResultOk, 0);
    EXPECT_EQ(kResultFalse, 1);
#if defined(_WIN32)
    EXPECT_EQ(static_cast<uint32>(kNoInterface), 0x80004002u);
    EXPECT_EQ(static_cast<uint32>(kInvalidArgument), 0x80070057u);
    EXPECT_EQ(static_cast<uint32>(kNotImplemented), 0x80004001u);
#else
    EXPECT_EQ(kNoInterface, -1);
    EXPECT_EQ(kInvalidArgument, 2);
    EXPECT_EQ(kNotImplemented, 3);
    EXPECT_EQ(kNotInitialized, 5);
#endif
}

TEST(Vst3Abi, TextHelpersZeroFillAndRoundTripUtf16) {
    char8 field[8];
    // Filling with 'x' first makes any byte CopyField leaves unwritten show up.
    std::memset(field, 'x', sizeof field);
    CopyField(field, "abcdefghij");
    EXPECT_STREQ(field, "abcdefg");  // truncated, last byte stays 0
    // The shorter copy must clear every byte after "ab", not just write one terminator, so nothing
    // of the earlier text survives.
    CopyField(field, "ab");
    for (size_t i = 2; i < sizeof field; ++i) EXPECT_EQ(field[i], 0) << i;

    String128 wide;
    const std::string text = "Make-Up Int \xC2\xB5s \xF0\x9D\x84\x9E";  // µ and a surrogate pair
    Utf8ToUtf16(text, wide);
    EXPECT_EQ(Utf16FieldToUtf8(wide), text);

    // Four units leave room for three characters and a terminator, hence "abc".
    char16 small[4];
    Utf8ToUtf16("abcdef", small);
    EXPECT_EQ(Utf16FieldToUtf8(small), "abc");
}

}  // namespace

// Shared comparison helpers: exact bit patterns and agreement to a given number of digits.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace duvant::test {

// Significant digits of a decimal literal such as "-0.00231215057742" or "3.77913683543e-5".
inline int SignificantDigits(const char* text) {
    int digits = 0;
    bool leading = true;
    for (const char* p = text; *p && *p != 'e' && *p != 'E'; ++p) {
        if (*p < '0' || *p > '9') continue;
        if (leading && *p == '0') continue;
        leading = false;
        ++digits;
    }
    return digits == 0 ? 1 : digits;
}

// Passes when actual, rounded to the digits that the reference text gives, reads as the reference.
// Half a unit of the last given digit is allowed, plus a little for the reference's own rounding.
inline ::testing::AssertionResult AgreesToDigits(double actual, const char* reference) {
    const double ref = std::strtod(reference, nullptr);
    if (ref == 0.0) {
        if (actual == 0.0) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << actual << " is not 0";
    }
    const int digits = SignificantDigits(reference);
    const double unit = std::pow(10.0, std::floor(std::log10(std::fabs(ref))) - (digits - 1));
    if (std::fabs(actual - ref) <= 0.5 * unit * 1.0001) return ::testing::AssertionSuccess();
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", actual);
    return ::testing::AssertionFailure() << buf << " does not agree with " << reference << " to "
                                         << digits << " digits";
}

inline uint64_t Bits(double v) { return std::bit_cast<uint64_t>(v); }
inline uint32_t Bits(float v) { return std::bit_cast<uint32_t>(v); }

}  // namespace duvant::test

// Compares with the digits of the reference as written: EXPECT_DIGITS(f.a0, 0.997986812578).
#define EXPECT_DIGITS(actual, reference) EXPECT_TRUE(::duvant::test::AgreesToDigits((actual), #reference))

// Bit-for-bit equality of two float64 (distinguishes -0.0 and compares NaN payloads).
#define EXPECT_SAME_BITS(a, b) EXPECT_EQ(::duvant::test::Bits(a), ::duvant::test::Bits(b))

// Text helpers for the VST3 interface: zero-filled 8-bit fields and UTF-16 strings.
#pragma once

#include "framework/vst3/abi/Vst3Types.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace duvant::vst3 {

// Copies text into a fixed field and zero-fills the rest; the last byte always stays 0.
template <size_t N>
inline void CopyField(char8 (&field)[N], std::string_view text) {
    std::memset(field, 0, N);
    const size_t n = text.size() < N - 1 ? text.size() : N - 1;
    std::memcpy(field, text.data(), n);
}

// UTF-8 into a zero-terminated UTF-16 buffer of `capacity` units (truncated at a whole character).
inline void Utf8ToUtf16(std::string_view in, char16* out, size_t capacity) {
    if (capacity == 0) return;
    size_t o = 0;
    for (size_t i = 0; i < in.size();) {
        const auto c = static_cast<unsigned char>(in[i]);
        uint32 cp = 0xFFFD;
        size_t len = 1;
        if (c < 0x80) {
            cp = c;
        } else if ((c >> 5) == 0x6 && i + 1 < in.size()) {
            cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(in[i + 1]) & 0x3Fu);
            len = 2;
        } else if ((c >> 4) == 0xE && i + 2 < in.size()) {
            cp = ((c & 0x0Fu) << 12) | ((static_cast<unsigned char>(in[i + 1]) & 0x3Fu) << 6) |
                 (static_cast<unsigned char>(in[i + 2]) & 0x3Fu);
            len = 3;
        } else if ((c >> 3) == 0x1E && i + 3 < in.size()) {
            cp = ((c & 0x07u) << 18) | ((static_cast<unsigned char>(in[i + 1]) & 0x3Fu) << 12) |
                 ((static_cast<unsigned char>(in[i + 2]) & 0x3Fu) << 6) |
                 (static_cast<unsigned char>(in[i + 3]) & 0x3Fu);
            len = 4;
        }
        i += len;
        const size_t units = cp >= 0x10000 ? 2 : 1;
        if (o + units >= capacity) break;
        if (units == 2) {
            cp -= 0x10000;
            out[o++] = static_cast<char16>(0xD800 + (cp >> 10));
            out[o++] = static_cast<char16>(0xDC00 + (cp & 0x3FF));
        } else {
            out[o++] = static_cast<char16>(cp);
        }
    }
    out[o] = 0;
}

template <size_t N>
inline void Utf8ToUtf16(std::string_view in, char16 (&out)[N]) {
    Utf8ToUtf16(in, out, N);
}

// A zero-terminated UTF-16 string, read at most `capacity` units, as UTF-8.
inline std::string Utf16ToUtf8(const char16* in, size_t capacity = 4096) {
    std::string out;
    if (in == nullptr) return out;
    for (size_t i = 0; i < capacity && in[i] != 0; ++i) {
        uint32 cp = in[i];
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < capacity && in[i + 1] >= 0xDC00 && in[i + 1] < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (in[i + 1] - 0xDC00);
            ++i;
        }
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

template <size_t N>
inline std::string Utf16FieldToUtf8(const char16 (&in)[N]) {
    return Utf16ToUtf8(in, N);
}

}  // namespace duvant::vst3

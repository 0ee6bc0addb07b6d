// StateBuffer: the growable byte block that plug-in state is written into and read from.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

namespace duvant {

// Appends at the end, reads at a position. Values are stored little-endian whatever the
// machine, so a chunk saved on one host reads back on any other.
class StateBuffer {
public:
    StateBuffer() = default;
    StateBuffer(const void* data, int size) { PutBytes(data, size); }

    // [any thread, not the audio thread] false when the buffer cannot grow.
    bool PutBytes(const void* data, int size);

    // Copies size bytes from pos into out. Returns pos + size, or -1 (out zeroed) when the
    // bytes run past the end or pos is negative.
    int GetBytes(void* out, int size, int pos) const;

    // Little-endian int32, uint32, float, double and the like.
    template <typename T>
    bool Put(T value) {
        static_assert(std::is_arithmetic_v<T>, "plain numbers only");
        uint8_t bytes[sizeof(T)];
        ToLittleEndian(value, bytes);
        return PutBytes(bytes, sizeof(T));
    }

    // Reads a T at pos. Returns pos + sizeof(T), or -1 with *value = 0 past the end.
    template <typename T>
    int Get(T* value, int pos) const {
        static_assert(std::is_arithmetic_v<T>, "plain numbers only");
        uint8_t bytes[sizeof(T)];
        const int next = GetBytes(bytes, sizeof(T), pos);
        *value = next < 0 ? T{} : FromLittleEndian<T>(bytes);
        return next;
    }

    int Size() const { return static_cast<int>(mBytes.size()); }
    const uint8_t* GetData() const { return mBytes.data(); }
    uint8_t* GetData() { return mBytes.data(); }
    void Clear() { mBytes.clear(); }

    bool operator==(const StateBuffer&) const = default;

private:
    template <typename T>
    static auto AsUnsigned(T value) {
        if constexpr (sizeof(T) == 1) return std::bit_cast<uint8_t>(value);
        else if constexpr (sizeof(T) == 2) return std::bit_cast<uint16_t>(value);
        else if constexpr (sizeof(T) == 4) return std::bit_cast<uint32_t>(value);
        else return std::bit_cast<uint64_t>(value);
    }

    template <typename T>
    static void ToLittleEndian(T value, uint8_t* out) {
        auto u = AsUnsigned(value);
        for (size_t i = 0; i < sizeof(T); ++i) out[i] = static_cast<uint8_t>(u >> (8 * i));
    }

    template <typename T>
    static T FromLittleEndian(const uint8_t* in) {
        decltype(AsUnsigned(T{})) u = 0;
        for (size_t i = 0; i < sizeof(T); ++i) u |= static_cast<decltype(u)>(static_cast<decltype(u)>(in[i]) << (8 * i));
        return std::bit_cast<T>(u);
    }

    std::vector<uint8_t> mBytes;
};

}  // namespace duvant

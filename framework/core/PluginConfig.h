// PluginConfig: the fixed description a plug-in hands to its framework base; InstanceInfo.
#pragma once

#include <cstdint>
#include <string>

namespace duvant {

// Per-instance record from the host layer. Nothing needs it yet; it keeps the constructor
// signature the same for every format.
struct InstanceInfo {};

// Four characters packed with the first in the most significant byte: "DVT1" -> 0x44565431.
constexpr int32_t FourCharCode(const char (&code)[5]) {
    return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint8_t>(code[0])) << 24) |
                                (static_cast<uint32_t>(static_cast<uint8_t>(code[1])) << 16) |
                                (static_cast<uint32_t>(static_cast<uint8_t>(code[2])) << 8) |
                                static_cast<uint32_t>(static_cast<uint8_t>(code[3])));
}

struct PluginConfig {
    int32_t paramCount = 0;
    int32_t presetCount = 0;
    std::string ioLayouts;        // e.g. "1-1 2.2-2": see ParseChannelLayouts
    std::string pluginName;
    std::string productName;
    std::string makerName;
    int32_t versionCode = 0;      // major << 16 | minor << 8 | patch
    int32_t pluginId = 0;         // FourCharCode
    int32_t makerId = 0;          // FourCharCode
    int32_t initialLatency = 0;   // samples
    bool midiIn = false;
    bool midiOut = false;
    bool midiPolyExpression = false;
    bool stateChunks = false;
    int32_t pluginType = 0;       // 0: effect
    bool hasEditor = false;
    int32_t editorWidth = 0;      // pixels at scale 1
    int32_t editorHeight = 0;
    int32_t editorMinWidth = 0;   // the base orders each min/max pair
    int32_t editorMaxWidth = 0;
    int32_t editorMinHeight = 0;
    int32_t editorMaxHeight = 0;
    bool hostResize = false;
    std::string bundleId;
};

}  // namespace duvant

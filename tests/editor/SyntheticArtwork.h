// Stand-in artwork for editor tests: every bitmap at its stored size, each frame one solid
// colour that names it (red: which bitmap, green: 2 x frame index), so a pixel probe reads
// which frame of which strip is drawn. Frame 2 of the lamp overlay is transparent.
#pragma once

#include "framework/graphics/Resources.h"
#include "framework/graphics/StbLibs.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace duvant::test {

struct ArtSpec {
    const char* resource;
    int id, width, height, frames;
};

inline const ArtSpec kArt[] = {
    {"BG@2X.PNG", 1, 1996, 772, 1},       {"KNOB@2X.PNG", 2, 146, 14746, 101},
    {"SCREW@2X.PNG", 3, 84, 8484, 101},   {"SWITCH@2X.PNG", 4, 92, 104, 2},
    {"NEEDLE@2X.PNG", 5, 265, 14140, 101}, {"OFF@2X.PNG", 6, 316, 1084, 2},
    {"OVER@2X.PNG", 7, 314, 68, 2},
};

inline uint8_t ArtRed(int id) { return static_cast<uint8_t>(id * 30); }

inline std::vector<uint8_t> EncodePng(const std::vector<uint8_t>& rgba, int w, int h) {
    std::vector<uint8_t> out;
    stbi_write_png_to_func(
        [](void* ctx, void* data, int size) {
            auto* v = static_cast<std::vector<uint8_t>*>(ctx);
            v->insert(v->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
        },
        &out, w, h, 4, rgba.data(), w * 4);
    return out;
}

inline std::vector<uint8_t> MakeStrip(const ArtSpec& a) {
    std::vector<uint8_t> px(static_cast<size_t>(a.width) * a.height * 4);
    const int fh = a.height / a.frames;
    for (int y = 0; y < a.height; ++y) {
        const int frame = std::min(y / fh, a.frames - 1);
        const bool clear = a.id == 6 && frame == 1;
        for (int x = 0; x < a.width; ++x) {
            uint8_t* p = &px[(static_cast<size_t>(y) * a.width + x) * 4];
            p[0] = ArtRed(a.id);
            p[1] = static_cast<uint8_t>(2 * frame);
            p[2] = 200;
            p[3] = clear ? 0 : 255;
        }
    }
    return EncodePng(px, a.width, a.height);
}

// Serves the artwork above (minus the names in `missing`) and, where the system has it,
// the Roboto font.
inline ResourceProvider SyntheticArtwork(std::set<std::string> missing = {}) {
    static std::map<std::string, std::vector<uint8_t>> cache;
    if (cache.empty()) {
        for (const ArtSpec& a : kArt) cache[a.resource] = MakeStrip(a);
        std::ifstream font("/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf", std::ios::binary);
        if (font) cache["ROBOTO-REGULAR.TTF"].assign(std::istreambuf_iterator<char>(font), {});
    }
    return [missing](const char*, const std::string& name, ResourceData& out) {
        if (missing.count(name)) return false;
        auto it = cache.find(name);
        if (it == cache.end() || it->second.empty()) return false;
        out.data = it->second.data();
        out.size = it->second.size();
        return true;
    };
}

// Which strip and frame (1-based) a pixel shows: {id, frame}.
struct Probe {
    int id, frame;
    bool operator==(const Probe&) const = default;
};

inline Probe ReadProbe(uint32_t px) {
    const int r = static_cast<int>((px >> 16) & 0xFF), g = static_cast<int>((px >> 8) & 0xFF);
    return {(r + 15) / 30, (g + 1) / 2 + 1};
}

}  // namespace duvant::test
